// Packet list operations. Every slot access runs under the list's critical
// section; allocation and freeing of packet copies happen outside it, so the
// section is only ever held for a few pointer moves.
#include "agent/packet_lists/packet_list.h"

#include <mutex>
#include <new>
#include <utility>

namespace agent::packet {

namespace {

    WdlPacketSlot& SlotOf(WdlPacketList& list, uint32_t number)
    {
        return list.m_slots[number % PACKET_LIST_SLOTS];
    }

    // Empties every slot; the removed packets are moved into `freed` so the
    // caller can drop them after leaving the critical section.
    void ResetSlots(WdlPacketList& list, std::array<std::unique_ptr<WdlPacket>, PACKET_LIST_SLOTS>& freed)
    {
        for (uint32_t i = 0; i < PACKET_LIST_SLOTS; ++i) {
            WdlPacketSlot& slot = list.m_slots[i];
            freed[i] = std::move(slot.pPacket);
            slot.dwInUse = 0;
            slot.dwSeq = PACKET_LIST_NO_NUMBER;
            slot.dwNackCount = 0;
            slot.dwSkipped = 0;
        }
        list.m_held = 0;
        list.m_highest = 0;
    }

    std::unique_ptr<WdlPacket> CopyPacket(const WdlPacket& packet)
    {
        if (!PacketIsConsistent(packet))
            return nullptr;
        try {
            return std::make_unique<WdlPacket>(packet);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

} // namespace

bool PacketList_Init(WdlPacketList& list, const char* name)
{
    std::shared_ptr<platform::kernel::NamedMutex> mutex(platform::kernel::NamedMutex::Create(name, false));
    std::array<std::unique_ptr<WdlPacket>, PACKET_LIST_SLOTS> freed;
    std::shared_ptr<platform::kernel::NamedMutex> previous;
    {
        std::lock_guard guard(list.m_lock);
        ResetSlots(list, freed);
        previous = std::exchange(list.m_mutex, mutex);
        list.m_valid = (mutex != nullptr);
    }
    return mutex != nullptr;
}

void PacketList_Destroy(WdlPacketList& list)
{
    if (!list.m_valid)
        return;
    PacketList_Clear(list);
    std::shared_ptr<platform::kernel::NamedMutex> previous;
    {
        std::lock_guard guard(list.m_lock);
        previous = std::move(list.m_mutex);
        list.m_valid = false;
    }
}

bool PacketList_Lock(WdlPacketList& list)
{
    std::shared_ptr<platform::kernel::NamedMutex> mutex;
    {
        std::lock_guard guard(list.m_lock);
        if (!list.m_valid)
            return false;
        mutex = list.m_mutex;
    }
    if (!mutex)
        return false;
    switch (mutex->Wait(PACKET_LIST_LOCK_TIMEOUT_MS)) {
    case platform::kernel::WaitResult::Signalled:
        return true;
    case platform::kernel::WaitResult::Abandoned:
        // The wait made us the owner; give it back so the mutex does not stay
        // held by a caller that was told it failed.
        mutex->Release();
        return false;
    case platform::kernel::WaitResult::TimedOut:
    case platform::kernel::WaitResult::Failed:
        break;
    }
    return false;
}

void PacketList_Unlock(WdlPacketList& list)
{
    std::shared_ptr<platform::kernel::NamedMutex> mutex;
    {
        std::lock_guard guard(list.m_lock);
        if (!list.m_valid)
            return;
        mutex = list.m_mutex;
    }
    if (mutex)
        mutex->Release();
}

bool PacketList_IsEmpty(const WdlPacketList& list)
{
    return !list.m_valid || list.m_held == 0;
}

void PacketList_Clear(WdlPacketList& list)
{
    std::array<std::unique_ptr<WdlPacket>, PACKET_LIST_SLOTS> freed;
    std::lock_guard guard(list.m_lock);
    if (!list.m_valid)
        return;
    ResetSlots(list, freed);
    // `freed` is destroyed after the guard is released (declared first).
}

namespace {

    // Stores `copy` under `number`; false for a duplicate or an invalid list.
    bool StoreCopy(WdlPacketList& list, std::unique_ptr<WdlPacket> copy, uint32_t number, bool skipped)
    {
        std::unique_ptr<WdlPacket> replaced;
        std::lock_guard guard(list.m_lock);
        if (!list.m_valid)
            return false;
        WdlPacketSlot& slot = SlotOf(list, number);
        if (slot.dwInUse != 0 && slot.dwSeq == number)
            return false;
        bool wasEmpty = (slot.dwInUse == 0);
        replaced = std::exchange(slot.pPacket, std::move(copy));
        slot.dwInUse = 1;
        slot.dwSeq = number;
        slot.dwNackCount = 0;
        slot.dwSkipped = skipped ? 1 : 0;
        if (wasEmpty)
            list.m_held = list.m_held + 1;
        if (number > list.m_highest)
            list.m_highest = number;
        // `replaced` is freed after the guard is released (declared first).
        return true;
    }

} // namespace

bool PacketList_Add(WdlPacketList& list, const WdlPacket& packet, uint32_t number)
{
    if (!list.m_valid)
        return false;
    std::unique_ptr<WdlPacket> copy = CopyPacket(packet);
    if (!copy)
        return false;
    return StoreCopy(list, std::move(copy), number, false);
}

bool PacketList_AddSkipped(WdlPacketList& list, const WdlPacket& packet, uint32_t number)
{
    if (!list.m_valid)
        return false;
    std::unique_ptr<WdlPacket> header = NewPacket();
    if (!header)
        return false;
    header->szName = packet.szName;
    header->dwFrom = packet.dwFrom;
    header->dwSerial = packet.dwSerial;
    header->dwSeq = packet.dwSeq;
    header->dwID = packet.dwID;
    header->AppID = packet.AppID;
    return StoreCopy(list, std::move(header), number, true);
}

bool PacketList_Contains(WdlPacketList& list, uint32_t number)
{
    if (!list.m_valid)
        return false;
    // Read in-use and number together, so a concurrent replace cannot pair
    // one slot's flag with another packet's number.
    std::lock_guard guard(list.m_lock);
    const WdlPacketSlot& slot = SlotOf(list, number);
    return list.m_valid && slot.dwInUse != 0 && slot.dwSeq == number;
}

bool PacketList_IsAtOrPastHighest(const WdlPacketList& list, uint32_t number)
{
    return list.m_valid && number >= list.m_highest;
}

std::unique_ptr<WdlPacket> PacketList_Find(WdlPacketList& list, uint32_t number)
{
    if (PacketList_IsEmpty(list))
        return nullptr;
    try {
        std::lock_guard guard(list.m_lock);
        const WdlPacketSlot& slot = SlotOf(list, number);
        if (!list.m_valid || slot.dwInUse == 0 || slot.dwSeq != number || !slot.pPacket)
            return nullptr;
        // Copied under the section: the copy is the caller's, whatever
        // happens to the slot next.
        return std::make_unique<WdlPacket>(*slot.pPacket);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool PacketList_CountNack(WdlPacketList& list, uint32_t number)
{
    std::lock_guard guard(list.m_lock);
    if (!list.m_valid)
        return false;
    WdlPacketSlot& slot = SlotOf(list, number);
    if (slot.dwNackCount != PACKET_LIST_NO_NUMBER)
        ++slot.dwNackCount;
    return slot.dwNackCount > PACKET_LIST_NACK_LIMIT;
}

std::unique_ptr<WdlPacket> PacketList_Take(WdlPacketList& list, uint32_t number, bool* skipped)
{
    if (PacketList_IsEmpty(list))
        return nullptr;
    std::lock_guard guard(list.m_lock);
    WdlPacketSlot& slot = SlotOf(list, number);
    if (!list.m_valid || slot.dwInUse == 0)
        return nullptr;
    if (skipped != nullptr)
        *skipped = slot.dwSkipped != 0;
    slot.dwInUse = 0;
    slot.dwSkipped = 0;
    list.m_held = list.m_held - 1;
    return std::move(slot.pPacket);
}

uint32_t PacketList_HeldCount(const WdlPacketList& list)
{
    return list.m_held;
}

uint32_t PacketList_Highest(const WdlPacketList& list)
{
    return list.m_highest;
}

uint32_t PacketList_NackCount(WdlPacketList& list, uint32_t number)
{
    std::lock_guard guard(list.m_lock);
    return SlotOf(list, number).dwNackCount;
}

} // namespace agent::packet
