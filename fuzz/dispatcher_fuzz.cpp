// Fuzzes the packet dispatcher: a received message of any bytes, from the
// opponent, the server or a stranger, in any link state. The first byte picks
// the sender, the second the state (linked, do-not-disturb, an invitation out
// to the stranger); the rest is the message as it arrived.
// Handlers write their files into a scratch folder of their own.
#include "agent/core/gpd.h"
#include "agent/core/interface_block.h"
#include "agent/lobby/dispatcher.h"
#include "agent/lobby/duel_link.h"
#include "agent/lobby/player_records.h"
#include "agent/packet/packet.h"
#include "agent/packet/packet_types.h"
#include "fuzz/scratch_folder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace agent;

namespace {

constexpr uint32_t OPPONENT = 0x1001;
constexpr uint32_t HOST = 0x2002;
constexpr uint32_t STRANGER = 0x3003;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ScratchFolder scratch("dispatcher");
    if (size < 2)
        return 0;
    core::gpd.Reset();
    core::gpd.m_bPlaySounds = 0;
    uint8_t state = data[1];
    core::gpd.m_dpidHost = HOST;
    if ((state & 1) != 0) {
        core::gpd.m_dpidOpponent = OPPONENT;
        core::gpd.m_bOpponentRegistered = 1;
    }
    if ((state & 2) != 0)
        core::gpd.m_dwStatusFlags = lobby::STATUS_FLAG_DND;
    if ((state & 4) != 0) {
        core::gpd.m_dpidInvite = STRANGER;
        core::gpd.m_bInvitePending = 1;
    }
    static const uint32_t SENDERS[] = { OPPONENT, HOST, STRANGER, 0 };
    uint32_t sender = SENDERS[data[0] & 3];

    auto record = packet::NewPacket();
    if (packet::PacketFromWire({ data + 2, size - 2 }, *record) != packet::PACKET_OK)
        return 0;
    int result = lobby::DispatchPacket(record, sender, "Fuzzer");
    // A count-down may have started the forfeit prompt's thread; it ends at
    // once without a window, and must before the next input resets the state.
    if (!lobby::WaitForForfeitPrompt(5000))
        std::abort();
    if (result == lobby::RECEIVE_RESULT_GAME_PACKET) {
        if (!record || record->AppID != packet::WAPP_GAME)
            std::abort();
    } else if (result != lobby::RECEIVE_RESULT_CONSUMED || record) {
        std::abort(); // every other packet is consumed and freed
    }
    return 0;
}
