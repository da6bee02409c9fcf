// Packet record codec. The header layout (little-endian, 48 bytes):
//
//   offset  width  field
//        0     16  szName     zero-terminated name
//       16      4  dwFrom
//       20      4  dwReserved
//       24      4  dwSerial
//       28      4  dwSeq
//       32      4  dwID
//       36      4  AppID
//       40      4  dwSize     data bytes that follow the header
//       44      4  hData      sender's handle: meaningless, sent as 0
//       48  dwSize data
#include "protocol/wire/packet.h"

#include "platform/base/byte_io.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace agent::packet {

using platform::base::ByteReader;
using platform::base::ByteWriter;

std::unique_ptr<WdlPacket> NewPacket()
{
    // The nothrow form yields null instead of throwing, and the unique_ptr then holds null, which
    // the caller must test.
    return std::unique_ptr<WdlPacket>(new (std::nothrow) WdlPacket {});
}

bool AllocPacketData(WdlPacket& packet, uint32_t size)
{
    // The old block is freed first, so on failure the record holds no data and dwSize 0, never the
    // old block.
    ReleasePacketData(packet);
    if (size == 0)
        return true;
    try {
        // dwSize is set only after assign succeeds, so hData.size() equals dwSize on both the
        // success path and the failure path.
        packet.hData.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    packet.dwSize = size;
    return true;
}

bool SetPacketData(WdlPacket& packet, std::span<const uint8_t> data)
{
    // This is checked before narrowing to uint32_t; otherwise a span of 0x100000001 bytes would
    // become a 1-byte block. The record is emptied to match AllocPacketData's failure state.
    if (data.size() > std::numeric_limits<uint32_t>::max()) {
        ReleasePacketData(packet);
        return false;
    }
    if (!AllocPacketData(packet, static_cast<uint32_t>(data.size())))
        return false;
    // memcpy must not be given a null pointer even for zero bytes, so an empty span skips the
    // copy.
    if (!data.empty())
        std::memcpy(packet.hData.data(), data.data(), data.size());
    return true;
}

void ReleasePacketData(WdlPacket& packet)
{
    // Swap with an empty vector so the block is really returned, as "null" promises.
    std::vector<uint8_t>().swap(packet.hData);
    packet.dwSize = 0;
}

void FreePacket(std::unique_ptr<WdlPacket> packet)
{
    if (packet)
        ReleasePacketData(*packet);
    // The record goes when `packet` leaves scope.
}

bool PacketIsConsistent(const WdlPacket& packet)
{
    // The fields are public, so dwSize can drift from the block; PacketToWire and
    // PacketToWireBytes refuse a record where the two differ.
    return packet.hData.size() == packet.dwSize;
}

void SetPacketName(WdlPacket& packet, const char* name)
{
    packet.szName.fill(0);
    if (name == nullptr)
        return;
    // At most 15 bytes are copied and the 16th stays zero from the fill, so a 20-character name
    // keeps its first 15 and stays terminated.
    size_t length = strnlen(name, PACKET_NAME_SIZE - 1);
    std::memcpy(packet.szName.data(), name, length);
}

std::string PacketName(const WdlPacket& packet)
{
    // This is bounded by the field because a received name may carry no terminator.
    size_t length = strnlen(packet.szName.data(), PACKET_NAME_SIZE);
    return std::string(packet.szName.data(), length);
}

size_t PacketWireSize(const WdlPacket& packet)
{
    return PACKET_HEADER_SIZE + packet.dwSize;
}

size_t PacketToWire(const WdlPacket& packet, std::span<uint8_t> buffer)
{
    // Testing consistency first keeps the data write below from reading past the end of hData.
    if (!PacketIsConsistent(packet))
        return 0;
    size_t total = PacketWireSize(packet);
    if (buffer.size() < total)
        return 0;
    ByteWriter writer(buffer);
    writer.Bytes(packet.szName.data(), PACKET_NAME_SIZE);
    writer.U32(packet.dwFrom);
    writer.U32(packet.dwReserved);
    writer.U32(packet.dwSerial);
    writer.U32(packet.dwSeq);
    writer.U32(packet.dwID);
    writer.U32(packet.AppID);
    writer.U32(packet.dwSize);
    writer.U32(0);
    writer.Bytes(packet.hData.data(), packet.dwSize);
    // 0 can only mean failure, since a successful image is always at least 48 bytes.
    return writer.Ok() ? total : 0;
}

std::vector<uint8_t> PacketToWireBytes(const WdlPacket& packet)
{
    std::vector<uint8_t> bytes;
    if (!PacketIsConsistent(packet))
        return bytes;
    try {
        // resize can throw for a large dwSize; catching it turns that into the empty-result
        // failure.
        bytes.resize(PacketWireSize(packet));
    } catch (const std::bad_alloc&) {
        return {};
    }
    if (PacketToWire(packet, bytes) == 0)
        bytes.clear();
    return bytes;
}

int PacketFromWire(std::span<const uint8_t> message, WdlPacket& packet)
{
    // The record is cleared first and receives `header` only at the end, so every error return
    // leaves it empty.
    packet = WdlPacket {};
    ByteReader reader(message);
    WdlPacket header;
    reader.Bytes(header.szName.data(), PACKET_NAME_SIZE);
    header.dwFrom = reader.U32();
    header.dwReserved = reader.U32();
    header.dwSerial = reader.U32();
    header.dwSeq = reader.U32();
    header.dwID = reader.U32();
    header.AppID = reader.U32();
    uint32_t size = reader.U32();
    reader.Skip(4); // the sender's handle; the receiver gives the record its own block
    // Ok() is false when the header reads ran past the message, that is, when fewer than 48 bytes
    // arrived.
    if (!reader.Ok())
        return PACKET_SHORT_HEADER;
    // Remaining counts the bytes after the 48-byte header, which keeps the subspan below in range:
    // a 50-byte message that claims dwSize 4 has 2 remaining and yields PACKET_SHORT_DATA.
    if (reader.Remaining() < size)
        return PACKET_SHORT_DATA;
    // SetPacketData takes dwSize from the subspan's length, and any bytes past 48 + size lie
    // outside the subspan.
    if (!SetPacketData(header, message.subspan(PACKET_HEADER_SIZE, size)))
        return PACKET_NO_MEMORY;
    packet = std::move(header);
    return PACKET_OK;
}

} // namespace agent::packet
