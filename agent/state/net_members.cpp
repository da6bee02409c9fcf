// Start values of the network members of gpd: the session, the duel link and
// the local identity. Kept beside the network code that owns these members.
#include "agent/state/gpd.h"

namespace agent::core {

void ResetNetworkMembers(ProgramData& data)
{
    {
        // The session object, if any, belongs to the run being reset; a reset
        // only ever happens before the network is started.
        std::unique_lock lock(data.m_dpLock);
        data.m_lpDP = nullptr;
        data.m_lpDP4 = nullptr;
    }
    data.m_bIsHost = 0;
    data.m_dpidLocal = 0;
    data.m_dpidHost = 0;
    data.m_dwSendSerial = 0;
    data.m_dpidOpponent = 0;
    data.m_bOpponentRegistered = 0;
    data.m_bInvitePending = 0;
    data.m_dpidInvite = 0;
    data.m_bAvailable = 1;
    data.m_dwStatusFlags = 0;
    {
        std::lock_guard lock(data.m_playerLock);
        data.m_szOpponentName.fill('\0');
        data.m_szLocalName.fill('\0');
        data.m_localInfo = agent::lobby::PlayerInfoRecord {};
        data.m_szFaceName.fill('\0');
        data.m_activeRecordImage.fill(0);
        data.m_recvPlayerInfo.fill(0);
        data.m_statRank.fill(0);
        data.m_szTaunt.fill('\0');
    }
    data.m_bReceiveThreadRunning = 0;
}

} // namespace agent::core
