// The game interface block: the 26936-byte shared memory section
// "WdlInterfaceGpd" where the agent and the game meet, its flag word, and the
// named mutex and events that go with it. The block is mapped, not parsed, so
// it is declared as a struct whose every offset is pinned below; the flag word
// is touched by both processes at once and is only ever accessed atomically.
//
//   0x0000  m_dwFlags        flag word (bits below)
//   0x0004  m_nSyncRequest   code the game wants to synchronise on
//   0x0008  m_nSyncReply     code the opponent sent back
//   0x000C  m_nDuelOutcome   GC_OUTCOME_... with POSTOUTCOME
//   0x0010  m_dwOutDest .. m_dwOutSize, 0x0020 m_OutData[13312]  game -> agent
//   0x3420  m_dwInID .. m_dwInSize,     0x342C m_InData[13312]   agent -> game
//   0x682C  265 bytes of the game's, 0x6935 version major, 0x6936 version minor,
//   0x6937  one byte of the game's
//
// docs/interface-block.md describes the handshakes for whoever writes a game.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace agent::core {

constexpr size_t INTERFACE_BLOCK_SIZE = 26936;
// Data bytes one packet may carry through the block, each way.
constexpr size_t INTERFACE_DATA_SIZE = 13312;
// The bytes at 0x682C that belong to the game.
constexpr size_t INTERFACE_GAME_AREA_SIZE = 265;

// The version bytes the game writes and the agent requires.
constexpr uint8_t INTERFACE_VERSION_MAJOR = 1;
constexpr uint8_t INTERFACE_VERSION_MINOR = 0x35;

// Bits of m_dwFlags. Who sets and clears each is in docs/interface-block.md.
constexpr uint32_t ISNETALIVE = 0x00000001;
constexpr uint32_t INTERFACE_FLAG_0002 = 0x00000002; // cleared with ISNETALIVE, never set by the agent
constexpr uint32_t ISOPPJOINING = 0x00000004;
constexpr uint32_t ISOPPREGISTERED = 0x00000008;
constexpr uint32_t SYNCDONE = 0x00000010;
constexpr uint32_t SYNCREQUEST = 0x00000020;
constexpr uint32_t OUTPACKETREADY = 0x00000040;
constexpr uint32_t INPACKETREADY = 0x00000080;
constexpr uint32_t INTERFACE_FLAG_0100 = 0x00000100; // cleared with OUTPACKETREADY, never set by the agent
constexpr uint32_t RESETLISTS = 0x00000400;
constexpr uint32_t TAUNTREQUEST = 0x00000800;
constexpr uint32_t ISAGENTRUNNING = 0x00004000;
constexpr uint32_t ISDUELACTIVE = 0x00008000;
constexpr uint32_t DUELDROPREQUEST = 0x00010000;
constexpr uint32_t IDENTITYCHANGED = 0x00020000;
constexpr uint32_t POSTOUTCOME = 0x00040000;
constexpr uint32_t OPPRECORDREADY = 0x00080000;
constexpr uint32_t AUTOCONCEDEREQUEST = 0x00100000;

// Duel outcomes in m_nDuelOutcome; any other value counts as GC_OUTCOME_NONE.
constexpr uint32_t GC_OUTCOME_WIN = 0;
constexpr uint32_t GC_OUTCOME_LOSE = 1;
constexpr uint32_t GC_OUTCOME_DRAW = 2;
constexpr uint32_t GC_OUTCOME_CONCEDE = 3;
constexpr uint32_t GC_OUTCOME_NOTHING = 4;
constexpr uint32_t GC_OUTCOME_DISCONNECT = 5;

// The names of the shared objects; the platform layer puts them into the
// namespace of ORBWEAVE_NS ("/<namespace>.<name>").
constexpr const char* INTERFACE_BLOCK_NAME = "WdlInterfaceGpd";
constexpr const char* INTERFACE_MUTEX_NAME = "wdl_InterfaceMutex";

// The nine named events, in the order start-up creates them.
enum class InterfaceEvent : int {
    Receive, // "WardlingReceiveEvent", auto reset
    Synchronize, // "WardlingSynchronizeEvent"
    StatRank, // "WardlingStatRankEvent"
    PreDuel, // "WardlingPreDuelEvent"
    OppntTest, // "WardlingOppntTestEvent"
    Ping, // "WardlingPingEvent"
    Send, // "wdlI_SendEvent"
    UserCount, // "RecvBlock_UserCount"
    PlayerInfo, // "RecvBlock_PlayerInfo"
};
constexpr int INTERFACE_EVENT_COUNT = 9;
constexpr std::array<const char*, INTERFACE_EVENT_COUNT> INTERFACE_EVENT_NAMES { "WardlingReceiveEvent",
    "WardlingSynchronizeEvent", "WardlingStatRankEvent", "WardlingPreDuelEvent", "WardlingOppntTestEvent",
    "WardlingPingEvent", "wdlI_SendEvent", "RecvBlock_UserCount", "RecvBlock_PlayerInfo" };
// Only the receive event resets itself when a wait sees it.
constexpr bool InterfaceEventIsManualReset(InterfaceEvent event)
{
    return event != InterfaceEvent::Receive;
}
constexpr const char* InterfaceEventName(InterfaceEvent event)
{
    return INTERFACE_EVENT_NAMES[static_cast<int>(event)];
}

struct InterfaceBlock {
    uint32_t m_dwFlags;
    int32_t m_nSyncRequest;
    int32_t m_nSyncReply;
    uint32_t m_nDuelOutcome;
    uint32_t m_dwOutDest;
    uint32_t m_dwOutID;
    uint32_t m_dwOutAppID;
    int32_t m_dwOutSize;
    uint8_t m_OutData[INTERFACE_DATA_SIZE];
    uint32_t m_dwInID;
    uint32_t m_dwInAppID;
    uint32_t m_dwInSize;
    uint8_t m_InData[INTERFACE_DATA_SIZE];
    uint8_t m_GameArea[INTERFACE_GAME_AREA_SIZE];
    uint8_t m_byVersionMajor;
    uint8_t m_byVersionMinor;
    uint8_t m_GameByte;
};

static_assert(sizeof(InterfaceBlock) == INTERFACE_BLOCK_SIZE);
static_assert(offsetof(InterfaceBlock, m_dwFlags) == 0x0000);
static_assert(offsetof(InterfaceBlock, m_nSyncRequest) == 0x0004);
static_assert(offsetof(InterfaceBlock, m_nSyncReply) == 0x0008);
static_assert(offsetof(InterfaceBlock, m_nDuelOutcome) == 0x000C);
static_assert(offsetof(InterfaceBlock, m_dwOutDest) == 0x0010);
static_assert(offsetof(InterfaceBlock, m_dwOutID) == 0x0014);
static_assert(offsetof(InterfaceBlock, m_dwOutAppID) == 0x0018);
static_assert(offsetof(InterfaceBlock, m_dwOutSize) == 0x001C);
static_assert(offsetof(InterfaceBlock, m_OutData) == 0x0020);
static_assert(offsetof(InterfaceBlock, m_dwInID) == 0x3420);
static_assert(offsetof(InterfaceBlock, m_dwInAppID) == 0x3424);
static_assert(offsetof(InterfaceBlock, m_dwInSize) == 0x3428);
static_assert(offsetof(InterfaceBlock, m_InData) == 0x342C);
static_assert(offsetof(InterfaceBlock, m_GameArea) == 0x682C);
static_assert(offsetof(InterfaceBlock, m_byVersionMajor) == 0x6935);
static_assert(offsetof(InterfaceBlock, m_byVersionMinor) == 0x6936);
static_assert(offsetof(InterfaceBlock, m_GameByte) == 0x6937);
static_assert(std::atomic_ref<uint32_t>::required_alignment <= alignof(InterfaceBlock));

// --- The flag word of a mapped block. Each call is one atomic read-modify-
// write (or load), so single bits can be changed from any thread and from the
// game at once without taking the mutex.

// Sets `bits`; returns the word as it was before.
inline uint32_t SetBlockFlags(InterfaceBlock& block, uint32_t bits)
{
    return std::atomic_ref<uint32_t>(block.m_dwFlags).fetch_or(bits);
}
// Clears `bits`; returns the word as it was before.
inline uint32_t ClearBlockFlags(InterfaceBlock& block, uint32_t bits)
{
    return std::atomic_ref<uint32_t>(block.m_dwFlags).fetch_and(~bits);
}
inline uint32_t LoadBlockFlags(InterfaceBlock& block)
{
    return std::atomic_ref<uint32_t>(block.m_dwFlags).load();
}
// True when any of `bits` is set.
inline bool TestBlockFlags(InterfaceBlock& block, uint32_t bits)
{
    return (LoadBlockFlags(block) & bits) != 0;
}

} // namespace agent::core
