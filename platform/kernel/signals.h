// Termination requests from outside (SIGTERM, SIGINT), and for services a
// reload request (SIGHUP), turned into plain callbacks on a thread of our
// own, so the program can end or reload in order instead of being cut off
// inside a signal handler.
#pragma once

#include <functional>

namespace platform::kernel {

// Blocks SIGTERM and SIGINT in the calling thread and every thread started
// after it (call it first thing in main), and starts a watcher thread that
// calls `onTerminate` for each such signal. 0 success; non-zero when the
// watcher could not start (the signals then keep their default action).
// With `onReload`, SIGHUP is taken the same way and calls it (without, SIGHUP
// keeps its default action).
[[nodiscard]] int StartTerminationWatch(std::function<void()> onTerminate, std::function<void()> onReload = {});
// Ends the watcher thread (at once: it is woken). Idempotent.
void StopTerminationWatch();

} // namespace platform::kernel
