// The network receive thread: one per session, woken by
// "WardlingReceiveEvent", runs the dispatcher for every waiting message and
// files the game's numbered packets for in-order delivery.
#pragma once

#include "protocol/wire/packet.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace agent::packet {

// Longest single wait for the receive event, in ms: a wait that times out
// looks at gpd.m_bIsDPRunning again, so the thread ends even when nothing
// sets the event after the session is gone.
constexpr uint32_t RECEIVE_WAIT_SLICE_MS = 250;
// How long a new session waits for the previous session's receive thread to
// end before it gives up starting another, in ms.
constexpr uint32_t RECEIVE_THREAD_STOP_MS = 10000;

// Results of a PacketReceiver.
constexpr int RECEIVE_RESULT_ERROR = 1; // the transport's receive failed
constexpr int RECEIVE_RESULT_NOTHING = 4; // nothing waited
constexpr int RECEIVE_RESULT_GAME_PACKET = 6; // the record holds a game packet; still the caller's
constexpr int RECEIVE_RESULT_CONSUMED = 7; // handled; the record has been freed

// Receives and handles one waiting message into `record` (an empty record):
// the lobby's dispatcher (agent/lobby/dispatcher.h), which sits above this
// thread and is handed to it by the session that starts it.
using PacketReceiver = std::function<int(std::unique_ptr<WdlPacket>& record)>;

// The thread body: runs the receiver given to StartNetworkReceiveThread.
void Thread_NetworkReceive();
// What a thread that owns windows does while it waits for the receive thread:
// answers the messages sent to it. The receive thread may be in a send to
// that very thread (a hook that reaches a window) and ends only once that
// send is answered.
using ServeWhileWaiting = std::function<void()>;
// How often a waiting thread serves its messages, in ms: often enough that a
// send to it is answered at once, rarely enough to cost nothing.
constexpr uint32_t RECEIVE_WAIT_SERVE_MS = 5;

// Starts the thread for a new session once the previous one has ended
// (serving the caller's messages meanwhile when `serve` is given, as a
// reconnect on the main thread must); it hands each waiting message to
// `receive`. 0, or 1 when a receive thread is still running, `receive` is
// empty or no thread could be started.
[[nodiscard]] int StartNetworkReceiveThread(PacketReceiver receive, const ServeWhileWaiting& serve = {});
// Wakes the receive thread so that it looks at gpd.m_bIsDPRunning.
void WakeNetworkReceiveThread();
// Waits up to `timeoutMs` for the receive thread to end (it must have been
// told to, by clearing gpd.m_bIsDPRunning); true when none runs. With `serve`
// it is called every RECEIVE_WAIT_SERVE_MS while waiting. Called from the
// receive thread itself it returns false at once.
bool WaitForNetworkReceiveThread(uint32_t timeoutMs, const ServeWhileWaiting& serve = {});

// Files a received game packet in wdl_RecvList under its number. A packet
// larger than the block's data area cannot be handed to the game: its number
// is filed as skipped and logged, so delivery goes on with the next number
// instead of asking for this one until the duel drops. The caller keeps the
// record.
void FileGamePacket(const WdlPacket& packet);

// Waits up to `timeoutMs` for a game packet to be filed since the last call;
// true when one was (the mark is taken). Thread_Interface rests here between
// its passes, so a packet that arrives while the game waits is handed over at
// once rather than at the next turn; with nothing arriving, the passes keep
// their cadence.
bool WaitForFiledGamePacket(uint32_t timeoutMs);

// The taunt prompt: while an opponent is registered, shows the taunt bar and
// sends what was typed (WPKT_TAUNT), showing it in the notice line too. When
// the bar is already open it is brought to the top instead.
void Thread_Taunt();
// The longest taunt sent, in characters.
constexpr size_t TAUNT_TEXT_MAX = 255;
// The taunt's payload: the text cut to TAUNT_TEXT_MAX, its terminator and four
// zero bytes.
[[nodiscard]] std::vector<uint8_t> TauntPayload(const std::string& text);

} // namespace agent::packet
