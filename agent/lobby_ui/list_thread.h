// How work on the user list reaches the list's own thread. The list view
// belongs to the lobby's thread. Work on it is written as plain code for that
// thread and handed to it whole: run directly when the caller is that thread,
// otherwise through a hidden helper window (a child of the list, made with
// the badge images) whose procedure runs the work. A compound step such as
// "release every record, then delete every row" therefore runs without a
// sort or a command slipping in between, and no record is ever freed while a
// row still points at it. Another thread waits for the work a bounded time
// (LIST_WORK_TIMEOUT_MS), and the work owns everything it touches (its
// captures are values and shared state), because work that has started goes
// on after a wait that gave up.
#pragma once

#include "platform/window/window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace agent::ui {

using platform::window::Hwnd;

// Gives `list` its helper window, once (later calls do nothing). On the
// list's own thread.
void CreateListHelper(Hwnd list);

// How long another thread waits for the list's thread to run its work, in
// ms: far above what any work here takes, short enough that a stalled lobby
// thread does not hold up the receive or refresh thread for good.
constexpr uint32_t LIST_WORK_TIMEOUT_MS = 5000;

// Runs `work` on the thread that owns `list`. False when it did not run (or
// did not end within LIST_WORK_TIMEOUT_MS): no list, the list is gone, it has
// no helper to carry the work, or its thread did not take it in time. Work
// that has started may still run after a false answer, so it must own what
// it captures.
bool RunOnListThread(Hwnd list, std::function<void()> work);

// Runs `work` (which returns a Result) on the list's thread and gives back
// its answer; a default Result when it did not run in time. The answer lives
// in shared state, so a late run writes into it safely.
template <typename Result, typename Work> Result AskListThread(Hwnd list, Work work)
{
    auto answer = std::make_shared<Result>();
    bool ran = RunOnListThread(list, [answer, work] { *answer = work(); });
    return ran ? std::move(*answer) : Result {};
}

} // namespace agent::ui
