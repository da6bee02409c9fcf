// The agent's two threads on the game interface block: Thread_Interface
// serves the game's requests and hands it incoming duel packets in order, one
// pass every 100 ms under "wdl_InterfaceMutex"; Thread_GameSend sends each
// packet the game puts in the out area when "wdlI_SendEvent" wakes it. Both
// run while the thread run counter (gpd.m_nThreadRun) is above 0.
#pragma once

#include "agent/state/interface_block.h"

#include <cstdint>

namespace agent::core {

// Time between two passes of Thread_Interface, in ms.
constexpr uint32_t INTERFACE_PASS_MS = 100;
// How long the shutdown waits between looks at the run counter, in ms.
constexpr uint32_t INTERFACE_STOP_POLL_MS = 250;
// Longest single wait of either thread for the mutex or the send event, in
// ms. A wait that times out re-checks the run counter, so a game that holds
// the mutex for ever, or an event closed at shutdown, never keeps a thread.
constexpr uint32_t INTERFACE_WAIT_SLICE_MS = 250;

// Thread bodies.
void Thread_Interface();
void Thread_GameSend();

// Sets the run counter to 1 and starts Thread_Interface, then Thread_GameSend.
// Returns 0, or 1 when a thread could not be started (the counter is then 0).
[[nodiscard]] int StartInterfaceThreads();
// The shutdown: when the counter is above 0, sets it to 0, wakes
// Thread_GameSend, waits (polling every 250 ms) until Thread_Interface has set
// it to -1, waits for Thread_GameSend, detaches the block and sets the counter
// to 0. Returns 0, or 1 when Thread_Interface did not end within 15 s (stuck
// in a modal box or a synchronisation that never ends); the block then stays
// mapped, because the thread may still touch it.
int StopInterfaceThreads();

// One pass of each thread's work on `block`, for a caller that already holds
// the interface mutex (the threads, tests, fuzzing).
// Thread_Interface's steps 2 to 9: incoming packet, RESETLISTS, TAUNTREQUEST,
// DUELDROPREQUEST, SYNCREQUEST, IDENTITYCHANGED, POSTOUTCOME, AUTOCONCEDEREQUEST.
void RunInterfacePass(InterfaceBlock& block);
// Thread_GameSend's step 2: when OUTPACKETREADY is set, sends the out area's
// packet and clears OUTPACKETREADY and bit 0x100.
void RunGameSendPass(InterfaceBlock& block);
// The incoming-packet step alone: when INPACKETREADY is clear, asks for the
// next packet in order and places it in the block (a missing number is asked
// for again; numbers filed as skipped are passed over).
void DeliverIncomingPacket(InterfaceBlock& block);
// The same for a packet that arrived between two passes: places the next
// packet in order only when it is there, and never asks for a missing one,
// which stays the turn's pass's work (one request per turn).
void DeliverArrivedPacket(InterfaceBlock& block);

// Waits for the auto-concede dialog thread started by a pass to end (tests,
// shutdown); true when none is left running within `timeoutMs`.
bool WaitForAutoConcedeDialog(uint32_t timeoutMs);

} // namespace agent::core
