// Registering and unregistering the opponent, and posting outcomes.
#include "agent/lobby/duel_link.h"

#include "agent/core/debug_log.h"
#include "agent/core/gpd.h"
#include "agent/core/interface_block.h"
#include "agent/core/interface_services.h"
#include "agent/core/notices.h"
#include "agent/lobby/net_state.h"
#include "agent/lobby/player_records.h"
#include "agent/lobby/players.h"
#include "agent/net/transport.h"
#include "agent/packet/packet_list.h"
#include "agent/packet/packet_types.h"
#include "agent/packet/reliable.h"
#include "platform/kernel/file.h"

namespace agent::lobby {

using agent::core::gpd;

namespace {

    constexpr const char* SOURCE = "Wardling";

    void Log(const char* text, uint32_t level, int line)
    {
        agent::core::WriteDebugString(text, level, SOURCE, line);
    }

} // namespace

void RegisterOpponent(uint32_t playerId, const char* name)
{
    {
        std::lock_guard lock(gpd.m_playerLock);
        SetFieldText(gpd.m_szOpponentName, name != nullptr ? name : "");
    }
    gpd.m_dpidOpponent = playerId;
    gpd.m_bOpponentRegistered = 1;
    agent::core::SetInterfaceFlags(agent::core::ISOPPREGISTERED);
    SetNetState(NETSTATE_OPPONENT);
}

void UnregisterOpponent(int notify)
{
    if (gpd.m_bIsDPRunning != 0 && gpd.m_bOpponentRegistered != 0) {
        if (notify == 1) {
            agent::packet::WdlPacket packet;
            packet.dwID = agent::packet::WPKT_DUEL_UNREGISTER;
            packet.AppID = agent::packet::WAPP_AGENT;
            uint32_t opponent = gpd.m_dpidOpponent;
            (void)agent::packet::SendPacket(packet, opponent);
        }
        agent::core::QueueNotice("UNREGISTER", 0, agent::core::NOTICE_SYSTEM);
        agent::net::RefreshLobbyWindow();
    }
    gpd.m_dpidOpponent = 0;
    gpd.m_bAvailable = 1;
    gpd.m_bInvitePending = 0;
    gpd.m_bOpponentRegistered = 0;
    {
        std::lock_guard lock(gpd.m_playerLock);
        gpd.m_szOpponentName.fill('\0');
    }
    agent::net::RefreshLobbyWindow();
    agent::core::ClearInterfaceFlags(
        agent::core::ISOPPJOINING | agent::core::OPPRECORDREADY | agent::core::ISOPPREGISTERED);
    platform::kernel::RemoveFile(OPPONENT_RECORD_FILE);
    platform::kernel::RemoveFile(OPPONENT_PICTURE_FILE);
    SetNetState(gpd.m_nUsers > 1 ? NETSTATE_USERS : NETSTATE_CONNECTED);
    agent::packet::PacketList_Clear(gpd.wdl_SendList);
    agent::packet::PacketList_Clear(gpd.wdl_RecvList);
    SetPlayerData();
}

void ResetSequenceCounters()
{
    gpd.m_dwNextSendSeq = 0;
    gpd.m_dwNextRecvSeq = 0;
}

uint32_t PostOutcome(uint32_t code, uint32_t playerId)
{
    if (!agent::core::TestInterfaceFlags(agent::core::ISDUELACTIVE) || gpd.m_bOpponentRegistered == 0)
        return 0;
    std::lock_guard lock(gpd.m_playerLock);
    switch (code) {
    case agent::core::GC_OUTCOME_WIN:
        Log("Posting GC_OUTCOME_WIN", agent::core::LOG_PROGRESS, __LINE__);
        break;
    case agent::core::GC_OUTCOME_LOSE:
        Log("Posting GC_OUTCOME_LOSE", agent::core::LOG_PROGRESS, __LINE__);
        break;
    case agent::core::GC_OUTCOME_DRAW:
        Log("Posting GC_OUTCOME_DRAW", agent::core::LOG_PROGRESS, __LINE__);
        break;
    case agent::core::GC_OUTCOME_CONCEDE:
        Log("Posting GC_OUTCOME_CONCEDE", agent::core::LOG_PROGRESS, __LINE__);
        ++gpd.m_localInfo.byConcedeRate;
        break;
    case agent::core::GC_OUTCOME_NOTHING:
        Log("Posting NOTHING.  Nothing at all.  Sorry.", agent::core::LOG_PROGRESS, __LINE__);
        break;
    case agent::core::GC_OUTCOME_DISCONNECT:
        Log("Posting GC_OUTCOME_DISCONNECT", agent::core::LOG_PROGRESS, __LINE__);
        ++gpd.m_localInfo.byDisconnectRate;
        break;
    default:
        Log("Posting GC_OUTCOME_NONE (default case)", agent::core::LOG_PROGRESS, __LINE__);
        break;
    }
    return playerId;
}

void InstallDuelLink()
{
    agent::core::UpdateInterfaceServices([](agent::core::InterfaceServices& services) {
        services.registeredOpponent
            = []() -> uint32_t { return gpd.m_bOpponentRegistered != 0 ? gpd.m_dpidOpponent.load() : 0; };
        services.unregisterOpponent = [](int notify) { UnregisterOpponent(notify); };
        services.postOutcome
            = [](uint32_t outcome, uint32_t playerId) { return PostOutcome(outcome, playerId); };
    });
}

} // namespace agent::lobby
