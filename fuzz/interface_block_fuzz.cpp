// Fuzzes both directions of the interface block with arbitrary bytes: the
// input's start becomes the block's header words (flags, out size, ids) and
// out area, fed through the game-send pass into a packet; its rest becomes an
// incoming game packet of arbitrary size handed to the delivery step. The
// block is an exact-size heap allocation, so any write or read past it is
// caught, and the game's bytes after m_InData must never change.
#include "agent/state/gpd.h"
#include "agent/state/interface_block.h"
#include "agent/state/interface_services.h"
#include "agent/window/interface_threads.h"
#include "protocol/wire/packet.h"
#include "platform/base/byte_io.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace agent::core;
using agent::packet::WdlPacket;

namespace {

// Largest incoming packet the harness builds: well past the block's in area.
constexpr uint32_t INCOMING_MAX = 3 * INTERFACE_DATA_SIZE;

InterfaceBlock* s_block = nullptr;
WdlPacket s_incoming;
bool s_hasIncoming = false;

void InstallServices()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    UpdateInterfaceServices([](InterfaceServices& s) {
        s.sendPacket = [](WdlPacket& packet, uint32_t) {
            if (packet.dwSize > INTERFACE_DATA_SIZE || packet.hData.size() != packet.dwSize)
                std::abort();
            if (packet.dwSize > 0 && std::memcmp(packet.hData.data(), s_block->m_OutData, packet.dwSize) != 0)
                std::abort();
            return 0;
        };
        s.takeNextInOrder = [](WdlPacket& packet, uint32_t) {
            if (!s_hasIncoming)
                return 4;
            packet = s_incoming;
            s_hasIncoming = false;
            return 0;
        };
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InstallServices();
    gpd.m_nThreadRun = 1;

    auto storage = std::make_unique<uint8_t[]>(sizeof(InterfaceBlock));
    std::memset(storage.get(), 0, sizeof(InterfaceBlock));
    s_block = reinterpret_cast<InterfaceBlock*>(storage.get());

    // Header words and the start of the out area straight from the input.
    size_t headerBytes = std::min<size_t>(size, offsetof(InterfaceBlock, m_OutData) + 64);
    if (headerBytes > 0)
        std::memcpy(storage.get(), data, headerBytes);
    size_t rest = size - headerBytes;
    const uint8_t* tail = data + headerBytes;
    if (rest > 0)
        std::memcpy(s_block->m_OutData + 64, tail, std::min<size_t>(rest, INTERFACE_DATA_SIZE - 64));
    std::memset(s_block->m_GameArea, 0xA5, INTERFACE_GAME_AREA_SIZE);

    bool outReady = TestBlockFlags(*s_block, OUTPACKETREADY);
    RunGameSendPass(*s_block);
    if (TestBlockFlags(*s_block, OUTPACKETREADY)
        || (outReady && TestBlockFlags(*s_block, INTERFACE_FLAG_0100)))
        std::abort();

    // The incoming packet: a size word, then its bytes repeated from the input.
    ClearBlockFlags(*s_block, INPACKETREADY);
    uint32_t incomingSize = rest >= 4 ? platform::base::LoadU32(tail) % (INCOMING_MAX + 1) : 0;
    s_incoming = WdlPacket {};
    s_incoming.dwID = s_block->m_dwOutID;
    s_incoming.AppID = s_block->m_dwOutAppID;
    if (!agent::packet::AllocPacketData(s_incoming, incomingSize))
        return 0;
    for (uint32_t i = 0; i < incomingSize; ++i)
        s_incoming.hData[i] = rest > 0 ? tail[i % rest] : 0;
    s_hasIncoming = true;
    uint32_t before = gpd.m_dwNextRecvSeq.load();

    DeliverIncomingPacket(*s_block);

    for (size_t i = 0; i < INTERFACE_GAME_AREA_SIZE; ++i) {
        if (s_block->m_GameArea[i] != 0xA5)
            std::abort();
    }
    bool delivered = TestBlockFlags(*s_block, INPACKETREADY);
    if (delivered != (incomingSize <= INTERFACE_DATA_SIZE))
        std::abort();
    if (delivered
        && (s_block->m_dwInSize != incomingSize
            || (incomingSize > 0
                && std::memcmp(s_block->m_InData, s_incoming.hData.data(), incomingSize) != 0)))
        std::abort();
    if (gpd.m_dwNextRecvSeq.load() != before + 1)
        std::abort();
    return 0;
}
