// Numbering, keeping, in-order hand-over and resend requests of game packets,
// and the synchronisation handshake with the opponent.
#include "agent/transport/reliable.h"

#include "agent/state/debug_log.h"
#include "agent/state/gpd.h"
#include "agent/state/interface_block.h"
#include "agent/state/interface_services.h"
#include "agent/state/notices.h"
#include "agent/state/text_table.h"
#include "agent/transport/transport.h"
#include "agent/packet_lists/packet_list.h"
#include "protocol/wire/packet_types.h"
#include "platform/kernel/named_objects.h"

#include <cstdio>
#include <mutex>

namespace agent::packet {

using agent::core::gpd;

// The limit SendPacket checks must equal the interface block's data area, so any game packet that
// passes the check fits where the game reads it.
static_assert(GAME_PACKET_MAX_DATA == agent::core::INTERFACE_DATA_SIZE);

namespace {

    constexpr agent::core::LogSource Log { "WdlThreads" };

    // Sends an agent packet, which SendPacket does not number, so a drop uses no game sequence
    // number. Nothing is sent while gpd.m_dpidOpponent is 0, and the send's result is not looked
    // at.
    void SendDuelDrop()
    {
        WdlPacket drop;
        drop.dwID = WPKT_DUEL_DROP;
        drop.AppID = WAPP_AGENT;
        uint32_t opponent = gpd.m_dpidOpponent;
        if (opponent != 0)
            (void)SendPacket(drop, opponent);
    }

    // Does nothing when the installed interface services have no showNoticeBox.
    void ShowNoticeBox(const char* text)
    {
        agent::core::InterfaceServices services = agent::core::CurrentInterfaceServices();
        if (services.showNoticeBox)
            services.showNoticeBox(text);
    }

    // Ends the duel link without telling the opponent. The link sits above
    // delivery and is reached through the services it installs
    // (agent/lobby/duel_link.h).
    void EndDuelLink()
    {
        agent::core::InterfaceServices services = agent::core::CurrentInterfaceServices();
        if (services.unregisterOpponent)
            services.unregisterOpponent(0);
    }

    // True while a synchronisation wait has a reason to go on.
    bool SyncWaitMayContinue()
    {
        return gpd.m_bIsDPRunning != 0 && gpd.m_bOpponentRegistered != 0 && gpd.m_nThreadRun > 0;
    }

} // namespace

// A game packet is numbered and kept in wdl_SendList before the running check. For example, with
// m_dwNextSendSeq at 7, it is filed under 7 and the counter becomes 8, and only then does a
// stopped session make the call return 1.
int SendPacket(WdlPacket& packet, uint32_t destination)
{
    if (packet.AppID == WAPP_GAME) {
        if (packet.dwSize > GAME_PACKET_MAX_DATA) {
            char line[128];
            std::snprintf(line, sizeof line,
                "A game packet of %lu bytes is larger than the game can take; not sent",
                static_cast<unsigned long>(packet.dwSize));
            Log(line, agent::core::LOG_ERROR, __LINE__);
            return 1;
        }
        packet.dwSeq = gpd.m_dwNextSendSeq;
        // A packet left under this number from an earlier link gives way.
        if (PacketList_Contains(gpd.wdl_SendList, packet.dwSeq))
            FreePacket(PacketList_Take(gpd.wdl_SendList, packet.dwSeq));
        (void)PacketList_Add(gpd.wdl_SendList, packet, packet.dwSeq);
        ++gpd.m_dwNextSendSeq;
    }
    if (gpd.m_bIsDPRunning == 0)
        return 1;
    return agent::net::TransportSend(packet, destination);
}

// A game packet goes through SendPacket once per destination, so with the next number at 7 and two
// destinations the copies are numbered 7 and 8. An agent packet is not numbered, and when the
// session is stopped every copy counts as failed.
int SendPacketToEach(WdlPacket& packet, std::span<const uint32_t> destinations)
{
    if (packet.AppID == WAPP_GAME) {
        int failed = 0;
        for (uint32_t destination : destinations)
            failed += SendPacket(packet, destination) != 0 ? 1 : 0;
        return failed;
    }
    if (gpd.m_bIsDPRunning == 0)
        return static_cast<int>(destinations.size());
    return agent::net::TransportSendToEach(packet, destinations);
}

// The packet keeps the dwSeq it already has and the send counter does not move, so the opponent
// files it under the number it asked for.
void ResendPacket(WdlPacket& packet, uint32_t destination)
{
    if (gpd.m_bIsDPRunning != 0)
        (void)agent::net::TransportSend(packet, destination);
}

int TakeNextInOrder(WdlPacket& packet, uint32_t number)
{
    // The record is cleared first so that every return other than TAKE_DELIVERED leaves it empty.
    packet.dwID = 0;
    packet.AppID = 0;
    ReleasePacketData(packet);
    if (gpd.m_bIsDPRunning == 0)
        return TAKE_NOTHING;
    if (!PacketList_IsEmpty(gpd.wdl_RecvList) && PacketList_Contains(gpd.wdl_RecvList, number)) {
        bool skipped = false;
        std::unique_ptr<WdlPacket> taken = PacketList_Take(gpd.wdl_RecvList, number, &skipped);
        if (taken && skipped) {
            FreePacket(std::move(taken));
            return TAKE_SKIPPED;
        }
        // The record takes the kept packet's data by move, and dwSize is set from the data's
        // length rather than copied.
        if (taken) {
            packet.dwID = taken->dwID;
            packet.AppID = taken->AppID;
            packet.dwSeq = taken->dwSeq;
            packet.hData = std::move(taken->hData);
            packet.dwSize = static_cast<uint32_t>(packet.hData.size());
            FreePacket(std::move(taken));
            return TAKE_DELIVERED;
        }
    }
    // No resend is asked while PacketList_IsAtOrPastHighest holds for this number. The caller just
    // gets TAKE_NOTHING and tries again later.
    if (PacketList_IsAtOrPastHighest(gpd.wdl_RecvList, number))
        return TAKE_NOTHING;
    // Checked again before any resend request or drop, because gpd.m_bIsDPRunning is shared and
    // may have been cleared since the first check.
    if (gpd.m_bIsDPRunning == 0)
        return TAKE_NOTHING;
    // When PacketList_CountNack reports the limit, the duel is given up. The opponent is told, the
    // error is logged and queued as a notice, and the link is ended without a resend request.
    if (PacketList_CountNack(gpd.wdl_RecvList, number)) {
        SendDuelDrop();
        char line[96];
        std::snprintf(
            line, sizeof line, "Nack count exceeded for packet number %d", static_cast<int>(number));
        Log(line, agent::core::LOG_ERROR, __LINE__);
        agent::core::QueueNotice("DUEL_DROP", 0, agent::core::NOTICE_SYSTEM);
        EndDuelLink();
        return TAKE_NOTHING;
    }
    WdlPacket request;
    request.dwID = WPKT_RESEND_REQUEST;
    request.AppID = WAPP_AGENT;
    if (!AllocPacketData(request, 4)) {
        agent::core::TextSection section = agent::core::LoadText("ERROR200");
        ShowNoticeBox(section[0]);
        Log("Out of memory!", agent::core::LOG_ERROR, __LINE__);
        return TAKE_NOTHING;
    }
    // The number goes out as four little-endian bytes: 258 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        request.hData[i] = static_cast<uint8_t>(number >> (8 * i));
    // The request is an agent packet, so it is not numbered. A failed send is handled like the
    // nack limit: the opponent is told, a box is shown and the link is ended.
    if (SendPacket(request, WDEST_OPPONENT) != 0) {
        Log("DUEL_DROP", agent::core::LOG_ERROR, __LINE__);
        agent::core::TextSection section = agent::core::LoadText("DUEL_DROP");
        SendDuelDrop();
        ShowNoticeBox(section[0]);
        EndDuelLink();
    }
    ReleasePacketData(request);
    return TAKE_NOTHING;
}

int SynchronizeWithOpponent(int32_t code)
{
    WdlPacket sync;
    sync.dwID = WPKT_SYNC;
    sync.AppID = WAPP_AGENT;
    // If the data cannot be allocated no code is sent, but the wait below still runs.
    if (AllocPacketData(sync, 4)) {
        for (int i = 0; i < 4; ++i)
            sync.hData[i] = static_cast<uint8_t>(static_cast<uint32_t>(code) >> (8 * i));
        (void)SendPacket(sync, WDEST_OPPONENT);
    }
    std::shared_ptr<platform::kernel::NamedEvent> event
        = agent::core::GetInterfaceEvent(agent::core::InterfaceEvent::Synchronize);
    if (!event) {
        Log("The wait totally failed...releasing...pray.", agent::core::LOG_ERROR, __LINE__);
        return 1;
    }
    // The code may never come (the opponent leaves, the session ends, the
    // agent shuts down): wait in slices and give up when there is no one left
    // to answer, reporting a failed synchronisation.
    platform::kernel::WaitResult result = platform::kernel::WaitResult::TimedOut;
    // Each slice lasts SYNC_WAIT_SLICE_MS. If the opponent unregisters, the next timeout (within
    // 100 ms) ends the loop with TimedOut, and the check below returns 1.
    while (true) {
        result = event->Wait(SYNC_WAIT_SLICE_MS);
        if (result != platform::kernel::WaitResult::TimedOut)
            break;
        if (!SyncWaitMayContinue())
            break;
    }
    if (result == platform::kernel::WaitResult::Abandoned) {
        Log("The wait was abandoned?  Why is this happening?", agent::core::LOG_ERROR, __LINE__);
        return 1;
    }
    if (result != platform::kernel::WaitResult::Signalled) {
        Log("The wait totally failed...releasing...pray.", agent::core::LOG_ERROR, __LINE__);
        return 1;
    }
    int32_t received = gpd.m_nSyncCode;
    char line[128];
    std::snprintf(line, sizeof line, "Releasing the block with code %d", received);
    Log(line, agent::core::LOG_PROGRESS, __LINE__);
    // The received code goes to the block with SYNCDONE even when it does not match, so the game
    // sees the opponent's code either way. atomic_ref is used because the block is shared with the
    // game.
    if (agent::core::InterfaceBlock* block = agent::core::GetInterfaceBlock()) {
        std::atomic_ref<int32_t>(block->m_nSyncReply).store(received);
        agent::core::SetBlockFlags(*block, agent::core::SYNCDONE);
    }
    {
        // The reset is done under gpd.m_csSynchronize, ordering it with any other code that holds
        // that lock around the event.
        std::lock_guard lock(gpd.m_csSynchronize);
        event->Reset();
    }
    // For example, sending 5 and receiving 5 returns 0, while receiving 6 logs the mismatch and
    // returns 1.
    if (received == code)
        return 0;
    std::snprintf(
        line, sizeof line, "The recieved code (%d) did not match the expected code (%d)", received, code);
    Log(line, agent::core::LOG_ERROR, __LINE__);
    return 1;
}

void InstallReliableDelivery()
{
    // Only these three members are assigned. Others in the services, such as showNoticeBox and
    // unregisterOpponent, keep whatever was installed elsewhere.
    agent::core::UpdateInterfaceServices([](agent::core::InterfaceServices& services) {
        services.sendPacket
            = [](WdlPacket& packet, uint32_t destination) { return SendPacket(packet, destination); };
        services.takeNextInOrder
            = [](WdlPacket& packet, uint32_t number) { return TakeNextInOrder(packet, number); };
        services.synchronizeWithOpponent = [](int32_t code) { return SynchronizeWithOpponent(code); };
    });
}

} // namespace agent::packet
