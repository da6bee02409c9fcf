// Attaching and detaching the game interface block, its flag helpers, and the
// handles of the interface mutex and the named events kept in gpd.
#include "agent/state/interface_block.h"

#include "agent/state/debug_log.h"
#include "agent/state/gpd.h"
#include "platform/kernel/named_objects.h"

#include <mutex>

namespace agent::core {

namespace {

    constexpr const char* LOG_SOURCE = "Wardling";

    // The shutdown order of the event handles.
    constexpr std::array<InterfaceEvent, INTERFACE_EVENT_COUNT> CLOSE_ORDER { InterfaceEvent::Send,
        InterfaceEvent::Ping, InterfaceEvent::OppntTest, InterfaceEvent::PreDuel, InterfaceEvent::StatRank,
        InterfaceEvent::PlayerInfo, InterfaceEvent::UserCount, InterfaceEvent::Receive,
        InterfaceEvent::Synchronize };

    size_t EventIndex(InterfaceEvent event)
    {
        return static_cast<size_t>(event);
    }

} // namespace

int AttachInterfaceBlock()
{
    WriteDebugString("Attaching to global program data", LOG_PROGRESS, LOG_SOURCE, __LINE__);
    if (gpd.m_pInterfaceBlock.load() != nullptr)
        return 1;

    bool existed = false;
    std::unique_ptr<platform::kernel::SharedMemory> mapping
        = platform::kernel::SharedMemory::Create(INTERFACE_BLOCK_NAME, sizeof(InterfaceBlock), &existed);
    if (!mapping) {
        WriteDebugString("hMapObject == NULL", LOG_ERROR, LOG_SOURCE, __LINE__);
        return 0;
    }
    if (mapping->Data() == nullptr || mapping->Size() != sizeof(InterfaceBlock)) {
        WriteDebugString("WdlInterfaceGpd == NULL", LOG_ERROR, LOG_SOURCE, __LINE__);
        return 0;
    }
    // A section this process created is already all zeros (the platform sizes
    // it with ftruncate). Zeroing it again here could wipe flags a game wrote
    // in the moment since it was created, so nothing more is done; a section
    // the game created is used as it is.
    (void)existed;

    gpd.m_interfaceMapping = std::move(mapping);
    gpd.m_pInterfaceBlock = reinterpret_cast<InterfaceBlock*>(gpd.m_interfaceMapping->Data());
    return 1;
}

int DetachInterfaceBlock()
{
    // Readers load the pointer first; clearing it before the unmap makes a
    // late flag change a no-op rather than a write into an unmapped page.
    gpd.m_pInterfaceBlock = nullptr;
    gpd.m_interfaceMapping.reset();
    return 0;
}

InterfaceBlock* GetInterfaceBlock()
{
    return gpd.m_pInterfaceBlock.load();
}

uint32_t SetInterfaceFlags(uint32_t bits)
{
    InterfaceBlock* block = GetInterfaceBlock();
    return block ? SetBlockFlags(*block, bits) : 0;
}

uint32_t ClearInterfaceFlags(uint32_t bits)
{
    InterfaceBlock* block = GetInterfaceBlock();
    return block ? ClearBlockFlags(*block, bits) : 0;
}

uint32_t InterfaceFlags()
{
    InterfaceBlock* block = GetInterfaceBlock();
    return block ? LoadBlockFlags(*block) : 0;
}

bool TestInterfaceFlags(uint32_t bits)
{
    return (InterfaceFlags() & bits) != 0;
}

int CreateInterfaceMutex()
{
    std::shared_ptr<platform::kernel::NamedMutex> mutex
        = platform::kernel::NamedMutex::Create(INTERFACE_MUTEX_NAME, false);
    if (!mutex)
        return 1;
    std::lock_guard lock(gpd.m_interfaceHandleLock);
    gpd.m_hInterfaceMutex = std::move(mutex);
    return 0;
}

std::shared_ptr<platform::kernel::NamedMutex> InterfaceMutex()
{
    std::lock_guard lock(gpd.m_interfaceHandleLock);
    return gpd.m_hInterfaceMutex;
}

int CreateInterfaceEvents()
{
    int failed = 0;
    for (int i = 0; i < INTERFACE_EVENT_COUNT; ++i) {
        auto event = static_cast<InterfaceEvent>(i);
        std::shared_ptr<platform::kernel::NamedEvent> handle = platform::kernel::NamedEvent::Create(
            InterfaceEventName(event), InterfaceEventIsManualReset(event), false);
        if (!handle)
            ++failed;
        std::lock_guard lock(gpd.m_interfaceHandleLock);
        gpd.m_hInterfaceEvents[EventIndex(event)] = std::move(handle);
    }
    return failed;
}

void CloseInterfaceEvents()
{
    for (InterfaceEvent event : CLOSE_ORDER) {
        std::shared_ptr<platform::kernel::NamedEvent> handle;
        {
            std::lock_guard lock(gpd.m_interfaceHandleLock);
            handle.swap(gpd.m_hInterfaceEvents[EventIndex(event)]);
        }
        // The last reference, unless a waiting thread still holds its own.
        handle.reset();
    }
}

std::shared_ptr<platform::kernel::NamedEvent> GetInterfaceEvent(InterfaceEvent event)
{
    std::lock_guard lock(gpd.m_interfaceHandleLock);
    return gpd.m_hInterfaceEvents[EventIndex(event)];
}

bool SetInterfaceEvent(InterfaceEvent event)
{
    std::shared_ptr<platform::kernel::NamedEvent> handle = GetInterfaceEvent(event);
    return handle && handle->Set();
}

bool ResetInterfaceEvent(InterfaceEvent event)
{
    std::shared_ptr<platform::kernel::NamedEvent> handle = GetInterfaceEvent(event);
    return handle && handle->Reset();
}

} // namespace agent::core
