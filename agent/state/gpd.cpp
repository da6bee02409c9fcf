// The process-wide program data and its reset to start values.
#include "agent/state/gpd.h"

namespace agent::core {

ProgramData gpd;

void ProgramData::Reset()
{
    m_bAutoConnect = 1;
    m_bShowSystemMessages = 1;
    m_bPlaySounds = 1;

    m_nNetState = 0;
    m_nLastNetState = 0;
    m_bShown = 0;
    m_nLeft = 0;
    m_nTop = 0;
    m_nWidth = AGENT_WINDOW_SIZE;
    m_nHeight = AGENT_WINDOW_SIZE;
    m_nSingleColumnWidth = DEFAULT_SINGLE_COLUMN_WIDTH;
    for (size_t i = 0; i < m_nColumnWidths.size(); ++i)
        m_nColumnWidths[i] = DEFAULT_COLUMN_WIDTHS[i];
    for (auto& flag : m_dwIndicators)
        flag = 0;

    {
        std::lock_guard lock(m_noticeLock);
        m_notices.fill(NoticeSlot {});
    }

    m_bRunning = 0;
    m_bIsDPRunning = 0;
    m_nUsers = 0;
    m_nListedUsers = 0;

    // The interface block's resources stay; its data members start again.
    m_bAutoConcedeOpen = 0;
    m_dwNextSendSeq = 0;
    m_dwNextRecvSeq = 0;
    m_nSyncCode = 0;

    // A zeroed list is an invalid, empty one: destroying gives exactly that
    // (held packets freed, named mutex closed).
    agent::packet::PacketList_Destroy(wdl_SendList);
    agent::packet::PacketList_Destroy(wdl_RecvList);
    ResetNetworkMembers(*this);

    {
        std::lock_guard lock(m_chatLock);
        m_chatSeats = agent::lobby::ChatSeatTable {};
        m_chatInvited.clear();
        m_dpidChatHost = 0;
    }
    m_bChatHost = 0;
    m_bChatWindow = 0;
    m_bChatMinimised = 0;
}

} // namespace agent::core
