// The agent's side of the game interface block: attaching the shared block,
// its flag word on the agent's mapping, and the named mutex and events kept
// in gpd for the whole run. The block's layout, shared with the game and the
// stand-ins, is protocol/interface_block/block_layout.h.
#pragma once

#include "protocol/interface_block/block_layout.h"

#include <cstdint>
#include <memory>

namespace platform::kernel {
class NamedEvent;
class NamedMutex;
}

namespace agent::core {

// --- The agent's block.

// Maps "WdlInterfaceGpd", creating it (all zeros) or opening the one the game
// made (used unchanged, flags included). Returns 1 when mapped, 0 otherwise.
int AttachInterfaceBlock();
// Unmaps the block. Call only once Thread_Interface and Thread_GameSend have
// ended. Returns 0 (also when nothing was attached).
int DetachInterfaceBlock();
// The mapped block, or null when not attached.
[[nodiscard]] InterfaceBlock* GetInterfaceBlock();

// The flag helpers on the agent's block. While no block is attached they
// change nothing and report 0 (every bit clear).
uint32_t SetInterfaceFlags(uint32_t bits);
uint32_t ClearInterfaceFlags(uint32_t bits);
[[nodiscard]] uint32_t InterfaceFlags();
[[nodiscard]] bool TestInterfaceFlags(uint32_t bits);

// --- The named mutex and events, held in gpd for the whole run.

// Creates or opens "wdl_InterfaceMutex" (not owned). Returns 0, or 1 on failure.
[[nodiscard]] int CreateInterfaceMutex();
// The mutex handle, or null before CreateInterfaceMutex.
[[nodiscard]] std::shared_ptr<platform::kernel::NamedMutex> InterfaceMutex();
// Creates or opens the nine events in their order, not signalled; an event
// the game created first keeps its own mode and state. Returns the number that
// could not be created (0 = all).
int CreateInterfaceEvents();
// Closes the event handles (in the shutdown order). A thread still waiting on
// one keeps its own reference, so closing never pulls an event from under it.
void CloseInterfaceEvents();
// The event's handle, or null while it is not created or after it was closed.
[[nodiscard]] std::shared_ptr<platform::kernel::NamedEvent> GetInterfaceEvent(InterfaceEvent event);
// Set and reset by name; false when the event is not open or the call failed.
bool SetInterfaceEvent(InterfaceEvent event);
bool ResetInterfaceEvent(InterfaceEvent event);

} // namespace agent::core
