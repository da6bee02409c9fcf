// The agent's one process-wide record of program data, `gpd`. Every piece of
// state that lives for the whole run is a member here. Members that several
// threads touch are atomics, or are guarded by the lock named beside them, so
// the program stays free of data races; Reset() puts every member back to its
// start value (the record used to be zeroed as a whole).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "protocol/wire/chat_seats.h"
#include "protocol/wire/player_records.h"
#include "agent/packet_lists/packet_list.h"
#include "platform/kernel/named_objects.h"
#include "platform/kernel/threads.h"

namespace platform::dplay {
class IDirectPlay4A;
}

namespace agent::core {

struct InterfaceBlock;

// Notice slots shown by the notice bar.
constexpr int NOTICE_SLOT_COUNT = 8;
constexpr size_t NOTICE_TEXT_SIZE = 1024;
// How long a notice stays, in milliseconds (32 passes of the notice timer).
constexpr uint32_t NOTICE_LIFETIME_MS = 8000;

// The agent window is a fixed square of this many pixels.
constexpr int32_t AGENT_WINDOW_SIZE = 66;

// Defaults of the user options and the lobby list's column widths.
constexpr int32_t DEFAULT_SINGLE_COLUMN_WIDTH = 292;
constexpr std::array<int32_t, 3> DEFAULT_COLUMN_WIDTHS { 125, 137, 58 };

constexpr int INDICATOR_COUNT = 4;

// One queued notice. A free slot has inUse 0, an empty text and time 0.
struct NoticeSlot {
    uint32_t inUse = 0;
    std::array<char, NOTICE_TEXT_SIZE> text {};
    uint32_t remainingMs = 0;
};

struct ProgramData {
    // --- Options (0 off, 1 on). Toggled on the main thread, read everywhere.
    std::atomic<int32_t> m_bAutoConnect { 1 };
    std::atomic<int32_t> m_bShowSystemMessages { 1 };
    std::atomic<int32_t> m_bPlaySounds { 1 };

    // --- Agent window state.
    // Network state shown by the agent window (NETSTATE_* of agent/state/net_state.h).
    std::atomic<uint32_t> m_nNetState { 0 };
    // The state last asked for through SetNetState; decides whether a sound is due.
    std::atomic<uint32_t> m_nLastNetState { 0 };
    // 1 while the agent window is shown.
    std::atomic<int32_t> m_bShown { 0 };
    // Screen position and size of the agent window, in pixels.
    std::atomic<int32_t> m_nLeft { 0 };
    std::atomic<int32_t> m_nTop { 0 };
    std::atomic<int32_t> m_nWidth { AGENT_WINDOW_SIZE };
    std::atomic<int32_t> m_nHeight { AGENT_WINDOW_SIZE };
    // Width of the lobby list's one column while unconnected, and of its three
    // user list columns.
    std::atomic<int32_t> m_nSingleColumnWidth { DEFAULT_SINGLE_COLUMN_WIDTH };
    std::array<std::atomic<int32_t>, 3> m_nColumnWidths { DEFAULT_COLUMN_WIDTHS[0], DEFAULT_COLUMN_WIDTHS[1],
        DEFAULT_COLUMN_WIDTHS[2] };
    // Indicator flags: 0 chat request, 1 duel invitation, 2 friend online,
    // 3 message waiting (see SetIndicator).
    std::array<std::atomic<uint32_t>, INDICATOR_COUNT> m_dwIndicators {};

    // --- Notices. The slots are read and written only under m_noticeLock; use
    // the functions of agent/state/notices.h rather than touching them directly.
    std::mutex m_noticeLock;
    std::array<NoticeSlot, NOTICE_SLOT_COUNT> m_notices {};

    // --- Run state.
    // 1 while the message loop runs; the notice timer runs while it is set.
    std::atomic<int32_t> m_bRunning { 0 };

    // --- Network.
    // 1 while the session connection is up.
    std::atomic<int32_t> m_bIsDPRunning { 0 };
    // Players in the session as the agent counts them (the local player included).
    std::atomic<int32_t> m_nUsers { 0 };
    // Rows inserted into the lobby's user list since its last rebuild; the
    // player count sets it to the number of players counted.
    std::atomic<int32_t> m_nListedUsers { 0 };

    // --- Packet lists: numbered game packets sent (kept for resending) and
    // received (not yet handed to the game). Each guards itself.
    agent::packet::WdlPacketList wdl_SendList;
    agent::packet::WdlPacketList wdl_RecvList;

    // --- Members of later subsystems go below this line.

    // --- Game interface block (agent/state/interface_block.h, interface_threads.h).
    // These are resources with their own lifetimes (mutex created before gpd
    // is reset at start-up, block attached and events created after), so
    // Reset() leaves them alone; only the data members below are reset.
    // The mapped block, null while not attached. Written by attach and detach.
    std::atomic<InterfaceBlock*> m_pInterfaceBlock { nullptr };
    // The mapping behind m_pInterfaceBlock; touched only by attach and detach.
    std::unique_ptr<platform::kernel::SharedMemory> m_interfaceMapping;
    // Run counter of the interface threads: 1 running, 0 stop requested,
    // -1 Thread_Interface has ended.
    std::atomic<int32_t> m_nThreadRun { 0 };
    // 1 while Thread_GameSend runs (it is joined at shutdown before the detach).
    std::atomic<int32_t> m_bGameSendRunning { 0 };
    // 1 while the auto-concede count-down dialog is open.
    std::atomic<int32_t> m_bAutoConcedeOpen { 0 };
    // Sequence numbers of the game's numbered packets: the next to send and the
    // next to hand to the game. The reliable-delivery layer numbers and resets
    // them; Thread_Interface advances m_dwNextRecvSeq as it delivers.
    std::atomic<uint32_t> m_dwNextSendSeq { 0 };
    std::atomic<uint32_t> m_dwNextRecvSeq { 0 };
    // The last synchronisation code received from the opponent, and the lock
    // that orders setting "WardlingSynchronizeEvent" (dispatcher) against
    // resetting it (SynchronizeWithOpponent, start-up).
    std::atomic<int32_t> m_nSyncCode { 0 };
    platform::kernel::CriticalSection m_csSynchronize;
    // Handles of "wdl_InterfaceMutex" and the nine named events, guarded by
    // m_interfaceHandleLock (a copy is taken under it; waits run on the copy).
    std::mutex m_interfaceHandleLock;
    std::shared_ptr<platform::kernel::NamedMutex> m_hInterfaceMutex;
    std::array<std::shared_ptr<platform::kernel::NamedEvent>, 9> m_hInterfaceEvents;
    // --- End of the game interface block's members.

    // --- Network session, transport, duel link and identity (agent/transport, agent/session,
    // agent/transport/reliable, agent/lobby/duel_link, players). Reset through
    // ResetNetworkMembers (agent/state/net_members.cpp).
    // The session object and its interface. Guarded by m_dpLock: callers take
    // it shared for one call (any thread sends), the session code exclusive to
    // create, close or release, so no call ever runs on a released object.
    // Taken once: code that runs under it (an enumeration's callback) uses the
    // interface it was handed instead of taking the lock again.
    platform::kernel::ReadWriteLock m_dpLock;
    platform::dplay::IDirectPlay4A* m_lpDP = nullptr;
    platform::dplay::IDirectPlay4A* m_lpDP4 = nullptr;
    // 1 when this agent created the session.
    std::atomic<int32_t> m_bIsHost { 0 };
    // The local player's id: 0 none, 0xFFFFFFFF while being created.
    std::atomic<uint32_t> m_dpidLocal { 0 };
    // The player of the session's host (the lobby server's player when there
    // is one); 0 when unknown. Server packets are taken only from it.
    std::atomic<uint32_t> m_dpidHost { 0 };
    // Stamped into dwSerial by every transport send.
    std::atomic<uint32_t> m_dwSendSerial { 0 };
    // Duel link.
    std::atomic<uint32_t> m_dpidOpponent { 0 };
    std::atomic<uint32_t> m_bOpponentRegistered { 0 };
    std::atomic<uint32_t> m_bInvitePending { 0 };
    std::atomic<uint32_t> m_dpidInvite { 0 };
    std::atomic<uint32_t> m_bAvailable { 1 };
    // Local status flags (STATUS_FLAG_... of protocol/wire/player_records.h).
    std::atomic<uint32_t> m_dwStatusFlags { 0 };
    // Texts and records below are guarded by m_playerLock.
    std::mutex m_playerLock;
    std::array<char, 16> m_szOpponentName {};
    std::array<char, 16> m_szLocalName {};
    agent::lobby::PlayerInfoRecord m_localInfo {};
    std::array<char, 261> m_szFaceName {};
    std::array<uint8_t, agent::lobby::SCREEN_NAME_RECORD_SIZE> m_activeRecordImage {};
    // The last player information record, stat/rank data and taunt received
    // (guarded by m_playerLock).
    std::array<uint8_t, agent::lobby::PLAYER_INFO_RECORD_SIZE> m_recvPlayerInfo {};
    std::array<uint8_t, agent::lobby::PLAYER_DATA_SIZE> m_statRank {};
    std::array<char, 256> m_szTaunt {};
    // 1 while a Thread_NetworkReceive runs (at most one per session).
    std::atomic<int32_t> m_bReceiveThreadRunning { 0 };
    // --- End of the network members.

    // --- Chat (agent/lobby/chat.h). The seats, the invitations out and the
    // chat's host are guarded by m_chatLock; the flags are read without it.
    std::mutex m_chatLock;
    agent::lobby::ChatSeatTable m_chatSeats {};
    // Players this host asked to the chat and who have not joined yet.
    std::vector<uint32_t> m_chatInvited;
    // The player whose chat this agent joined (0 while hosting or chatting with nobody).
    uint32_t m_dpidChatHost = 0;
    // 1 while this agent hosts the chat.
    std::atomic<int32_t> m_bChatHost { 0 };
    // 1 while a chat window exists; 1 while it is minimised (or inactive).
    std::atomic<int32_t> m_bChatWindow { 0 };
    std::atomic<int32_t> m_bChatMinimised { 0 };
    // --- End of the chat members.

    // Puts every member back to its start value: options and column widths to
    // their defaults, the window size to 66 x 66, everything else to zero, the
    // notice slots emptied. Not meant to race with users of the record (start-up
    // and tests call it before threads run).
    void Reset();
};

// Resets the network members (called by ProgramData::Reset).
void ResetNetworkMembers(ProgramData& data);

// The one record of the process.
extern ProgramData gpd;

} // namespace agent::core
