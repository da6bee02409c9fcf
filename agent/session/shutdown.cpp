// Network shutdown: tells a registered opponent this side is gone, removes
// the local player, closes and releases the session object, empties the
// packet lists and clears the network-alive marks. It runs on the main thread
// or, when the server removes us, on the receive thread.
#include "agent/session/shutdown.h"

#include "agent/state/debug_log.h"
#include "agent/state/gpd.h"
#include "agent/state/interface_block.h"
#include "agent/lobby/duel_link.h"
#include "agent/state/net_state.h"
#include "agent/lobby/players.h"
#include "agent/transport/direct_play_access.h"
#include "agent/transport/transport.h"
#include "agent/transport/network_threads.h"
#include "protocol/wire/packet_types.h"
#include "agent/transport/reliable.h"

#include <mutex>

namespace agent::net {

using namespace platform::dplay;
using agent::core::gpd;

namespace {

    constexpr agent::core::LogSource Log { "Wardling" };

    std::mutex g_chatLock;
    std::function<void()> g_closeChat;

    void CloseChat()
    {
        std::function<void()> closeChat;
        {
            std::lock_guard lock(g_chatLock);
            closeChat = g_closeChat;
        }
        if (closeChat)
            closeChat();
    }

} // namespace

void SetShutdownChatCloser(std::function<void()> closeChat)
{
    std::lock_guard lock(g_chatLock);
    g_closeChat = std::move(closeChat);
}

int ShutdownNetwork()
{
    if (gpd.m_bOpponentRegistered != 0) {
        (void)agent::lobby::PostOutcome(agent::core::GC_OUTCOME_DISCONNECT, gpd.m_dpidOpponent);
        agent::packet::WdlPacket packet;
        packet.dwID = agent::packet::WPKT_OPPONENT_DISCONNECT;
        packet.AppID = agent::packet::WAPP_AGENT;
        (void)agent::packet::SendPacket(packet, agent::packet::WDEST_OPPONENT);
        agent::lobby::UnregisterOpponent(0);
    }
    CloseChat();

    if (gpd.m_bIsDPRunning.exchange(0) != 0 && HaveDirectPlay()) {
        // The receive thread waits for a signal the session no longer sends
        // once the player is gone: wake it so it sees the cleared flag.
        agent::packet::WakeNetworkReceiveThread();
        uint32_t local = gpd.m_dpidLocal;
        if (local != 0) {
            if (WithDirectPlay([&](IDirectPlay4A& dp) { return dp.DestroyPlayer(local); }) != DP_OK)
                Log("An error occurred while deleting the player.", agent::core::LOG_ERROR, __LINE__);
            CountUserOut();
            gpd.m_dpidLocal = 0;
        }
        std::unique_lock lock(gpd.m_dpLock);
        if (gpd.m_lpDP4 != nullptr) {
            Log("Closing DirectPlay...", agent::core::LOG_PROGRESS, __LINE__);
            if (gpd.m_lpDP4->Close() != DP_OK)
                Log("Error calling IDirectPlay3A->Close()", agent::core::LOG_ERROR, __LINE__);
            Log("Releasing DirectPlay...", agent::core::LOG_PROGRESS, __LINE__);
            if (gpd.m_lpDP4->Release() != DP_OK) {
                Log("Error calling IDirectPlay3A->Release()", agent::core::LOG_ERROR, __LINE__);
                return 1;
            }
            gpd.m_lpDP4 = nullptr;
            if (gpd.m_lpDP != nullptr) {
                (void)gpd.m_lpDP->Close();
                (void)gpd.m_lpDP->Release();
                gpd.m_lpDP = nullptr;
            }
            Log("Shutdown complete.", agent::core::LOG_PROGRESS, __LINE__);
        }
    }
    gpd.m_dpidHost = 0;
    agent::packet::PacketList_Destroy(gpd.wdl_SendList);
    agent::packet::PacketList_Destroy(gpd.wdl_RecvList);
    agent::core::ClearInterfaceFlags(agent::core::ISNETALIVE | agent::core::INTERFACE_FLAG_0002);
    Log("Setting gpd.m_bIsDPRunning to FALSE", agent::core::LOG_PROGRESS, __LINE__);
    gpd.m_bIsDPRunning = 0;
    agent::packet::WakeNetworkReceiveThread();
    agent::lobby::SetNetState(agent::lobby::NETSTATE_OFFLINE);
    agent::lobby::SetPlayerData();
    return 0;
}

} // namespace agent::net
