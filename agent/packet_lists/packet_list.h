// The fixed packet list: 256 slots addressed by the low 8 bits of a sequence
// number. The agent keeps two: "wdl_SendList" (numbered packets sent, kept for
// resending) and "wdl_RecvList" (numbered packets received, not yet handed to
// the game). Each list keeps deep copies of the packets given to it.
//
// Locks: a critical section guards the slots and counters for the length of
// one operation; the named mutex that bears the list's name is a coarser lock
// a caller may hold around several operations (the receive thread does so
// around its add). Lock order: named mutex, then the critical section.
#pragma once

#include "protocol/wire/packet.h"
#include "platform/kernel/named_objects.h"
#include "platform/kernel/threads.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace agent::packet {

constexpr uint32_t PACKET_LIST_SLOTS = 256;
// The 51st NACK count of a slot reports the limit reached.
constexpr uint32_t PACKET_LIST_NACK_LIMIT = 50;
// The number a slot shows when it never held a packet since the last reset.
constexpr uint32_t PACKET_LIST_NO_NUMBER = 0xFFFFFFFF;
// How long PacketList_Lock waits for the named mutex, in ms. Only the receive
// thread takes it, around one add, so a wait this long means the holder is
// stuck; failing lets the caller drop the packet (the receiver asks again)
// instead of blocking a thread for ever.
constexpr uint32_t PACKET_LIST_LOCK_TIMEOUT_MS = 10000;

constexpr const char* SEND_LIST_NAME = "wdl_SendList";
constexpr const char* RECV_LIST_NAME = "wdl_RecvList";

struct WdlPacketSlot {
    uint32_t dwInUse = 0;
    uint32_t dwSeq = PACKET_LIST_NO_NUMBER; // number held or last held
    uint32_t dwNackCount = 0;
    // The number was filed as skipped: it arrived but cannot be handed to the
    // game, so delivery passes over it instead of asking for it again.
    uint32_t dwSkipped = 0;
    std::unique_ptr<WdlPacket> pPacket; // owned deep copy (the header alone when skipped)
};

// Not copyable. Default-constructed lists are not valid until PacketList_Init.
struct WdlPacketList {
    platform::kernel::CriticalSection m_lock;
    // Guarded by m_lock; shared so that a Lock in progress keeps the object
    // alive if another thread destroys the list meanwhile.
    std::shared_ptr<platform::kernel::NamedMutex> m_mutex;
    std::atomic<bool> m_valid { false };
    std::atomic<uint32_t> m_held { 0 }; // slots in use
    std::atomic<uint32_t> m_highest { 0 }; // largest number added since init or clear
    std::array<WdlPacketSlot, PACKET_LIST_SLOTS> m_slots; // guarded by m_lock
};

// Empties every slot, resets the counters and creates the named mutex `name`
// (not owned). Returns whether the list is now valid (the mutex was created).
bool PacketList_Init(WdlPacketList& list, const char* name);
// Clears the list and closes its mutex; the list is no longer valid.
void PacketList_Destroy(WdlPacketList& list);
// Takes the named mutex. False when the list is not valid, the wait failed,
// timed out, or found the mutex abandoned (its holder died; it is released
// again so the next caller starts clean).
[[nodiscard]] bool PacketList_Lock(WdlPacketList& list);
void PacketList_Unlock(WdlPacketList& list);
// True when the list is not valid or holds no packet.
[[nodiscard]] bool PacketList_IsEmpty(const WdlPacketList& list);
// Frees every held packet and resets all slots and counters.
void PacketList_Clear(WdlPacketList& list);
// Stores a deep copy of `packet` under `number`; the caller keeps its packet.
// False when the list is not valid, already holds `number` (the list is then
// unchanged), the packet is not consistent or memory is exhausted. A slot
// holding another number is replaced and its NACK count reset.
[[nodiscard]] bool PacketList_Add(WdlPacketList& list, const WdlPacket& packet, uint32_t number);
// Files `number` as skipped: like PacketList_Add, but keeps only the header of
// `packet` (no data) and marks the slot, so PacketList_Take reports it skipped.
[[nodiscard]] bool PacketList_AddSkipped(WdlPacketList& list, const WdlPacket& packet, uint32_t number);
// True when the list is valid and holds exactly `number`.
[[nodiscard]] bool PacketList_Contains(WdlPacketList& list, uint32_t number);
// True when the list is valid and `number` >= the highest number added.
[[nodiscard]] bool PacketList_IsAtOrPastHighest(const WdlPacketList& list, uint32_t number);
// A deep copy of the packet held under exactly `number`, or null. The copy
// stays valid however the list changes afterwards (a resend works on it while
// the game-send thread may replace the slot).
[[nodiscard]] std::unique_ptr<WdlPacket> PacketList_Find(WdlPacketList& list, uint32_t number);
// Adds 1 to the NACK count of slot(number); true once it is above the limit
// (the 51st call since the slot was last added to or cleared).
[[nodiscard]] bool PacketList_CountNack(WdlPacketList& list, uint32_t number);
// Hands the packet of slot(number) to the caller, whatever number it holds
// (check PacketList_Contains first). Null when the list is empty or the slot
// is not in use. The slot keeps its number and NACK count. When `skipped` is
// given it tells whether the slot was filed as skipped.
[[nodiscard]] std::unique_ptr<WdlPacket> PacketList_Take(
    WdlPacketList& list, uint32_t number, bool* skipped = nullptr);

// Inspection, for diagnostics and tests.
[[nodiscard]] uint32_t PacketList_HeldCount(const WdlPacketList& list);
[[nodiscard]] uint32_t PacketList_Highest(const WdlPacketList& list);
[[nodiscard]] uint32_t PacketList_NackCount(WdlPacketList& list, uint32_t number);

} // namespace agent::packet
