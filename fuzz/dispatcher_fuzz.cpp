// Fuzzes the packet dispatcher: a received message of any bytes, from the
// opponent, the server or a stranger, in any link state. The first byte picks
// the sender, the second the state (linked, do-not-disturb, an invitation out
// to the stranger, who may then also refuse it); the rest is the message as
// it arrived. A game packet it hands back is filed for the game as the
// receive thread files it, and taken out again: one too large for the game must come back as a skipped
// number. Handlers write their files into a scratch folder of their own; the packet lists' named objects live
// in a namespace of this process.
#include "agent/state/gpd.h"
#include "agent/state/interface_block.h"
#include "agent/lobby/chat.h"
#include "agent/lobby/dispatcher.h"
#include "agent/lobby/duel_link.h"
#include "agent/lobby/invitations.h"
#include "protocol/wire/player_records.h"
#include "agent/transport/network_threads.h"
#include "protocol/wire/packet.h"
#include "agent/packet_lists/packet_list.h"
#include "protocol/wire/packet_types.h"
#include "agent/transport/reliable.h"
#include "fuzz/scratch_folder.h"
#include "platform/kernel/named_objects.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

using namespace agent;

namespace {

constexpr uint32_t OPPONENT = 0x1001;
constexpr uint32_t HOST = 0x2002;
constexpr uint32_t STRANGER = 0x3003;

constexpr uint32_t LOCAL = 0x4004;

// The chat this agent hosts, or the one it joined, as the state byte asks.
void SetUpChat(uint8_t state)
{
    if ((state & 8) != 0) {
        std::lock_guard lock(core::gpd.m_chatLock);
        core::gpd.m_bChatHost = 1;
        core::gpd.m_bChatWindow = 1;
        core::gpd.m_chatSeats[0] = { 1, { 'M', 'e' }, LOCAL };
        core::gpd.m_chatSeats[1] = { 1, { 'O', 'p', 'p' }, OPPONENT };
        core::gpd.m_chatInvited = { STRANGER };
    } else if ((state & 16) != 0) {
        std::lock_guard lock(core::gpd.m_chatLock);
        core::gpd.m_bChatWindow = 1;
        core::gpd.m_dpidChatHost = HOST;
    }
}

void UseOwnNamespace()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    std::string name = "owfuzz-dispatcher-" + std::to_string(::getpid());
    ::setenv("ORBWEAVE_NS", name.c_str(), 1);
    std::atexit([] { platform::kernel::UnlinkNamespaceObjects(); });
}

// Files the game packet as the receive thread does and takes it back out.
void FileAndTake(const packet::WdlPacket& game)
{
    if (!packet::PacketList_Init(core::gpd.wdl_RecvList, packet::RECV_LIST_NAME))
        std::abort();
    packet::FileGamePacket(game);
    bool skipped = false;
    std::unique_ptr<packet::WdlPacket> taken
        = packet::PacketList_Take(core::gpd.wdl_RecvList, game.dwSeq, &skipped);
    if (!taken || skipped != (game.dwSize > packet::GAME_PACKET_MAX_DATA))
        std::abort();
    if (skipped ? !taken->hData.empty() : taken->hData != game.hData)
        std::abort();
    packet::PacketList_Destroy(core::gpd.wdl_RecvList);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ScratchFolder scratch("dispatcher");
    UseOwnNamespace();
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
    lobby::ResetInvitations();
    if ((state & 4) != 0) {
        // Our invitation is out to the stranger, who may then answer or refuse it.
        core::gpd.m_dpidInvite = STRANGER;
        core::gpd.m_bInvitePending = 1;
        lobby::MarkInvitationOut(STRANGER);
        lobby::ExpectMutedReplyFrom(STRANGER);
    }
    core::gpd.m_dpidLocal = LOCAL;
    SetUpChat(state);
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
        FileAndTake(*record);
    } else if (result != lobby::RECEIVE_RESULT_CONSUMED || record) {
        std::abort(); // every other packet is consumed and freed
    }
    return 0;
}
