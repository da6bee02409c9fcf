// Fuzzes the packet wire decoder with arbitrary received messages. An
// accepted message must encode back to the bytes it came from (the handle
// word aside, which travels as 0) and decode to the same record again.
#include "protocol/wire/packet.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

using namespace agent::packet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so a read past the message is caught.
    std::vector<uint8_t> message(data, data + size);
    WdlPacket packet;
    int result = PacketFromWire(message, packet);
    if (result != PACKET_OK) {
        if (packet.dwSize != 0 || !packet.hData.empty() || packet.dwID != 0)
            std::abort(); // a refused message must leave an empty record
        return 0;
    }
    if (!PacketIsConsistent(packet) || size < PACKET_HEADER_SIZE + packet.dwSize)
        std::abort();

    std::vector<uint8_t> wire = PacketToWireBytes(packet);
    if (wire.size() != PACKET_HEADER_SIZE + packet.dwSize)
        std::abort();
    std::vector<uint8_t> expected(
        message.begin(), message.begin() + static_cast<std::ptrdiff_t>(wire.size()));
    std::memset(expected.data() + 44, 0, 4);
    if (wire != expected)
        std::abort();

    WdlPacket again;
    if (PacketFromWire(wire, again) != PACKET_OK || again.dwID != packet.dwID || again.AppID != packet.AppID
        || again.dwSeq != packet.dwSeq || again.hData != packet.hData || again.szName != packet.szName)
        std::abort();
    return 0;
}
