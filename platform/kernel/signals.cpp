// The termination watch: the signals are blocked everywhere and taken with
// sigtimedwait on one thread, which can then do anything a normal thread can.
#include "platform/kernel/signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>
#include <thread>

namespace platform::kernel {

namespace {
    // How often the watcher looks at its stop flag, in ms.
    constexpr long WATCH_SLICE_MS = 200;

    std::mutex s_lock;
    std::thread s_watcher;
    std::atomic<bool> s_stop { false };

    sigset_t TerminationSignals()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        return set;
    }

    void Watch(std::function<void()> onTerminate)
    {
        sigset_t set = TerminationSignals();
        timespec slice { 0, WATCH_SLICE_MS * 1000000L };
        while (!s_stop.load()) {
            int signal = sigtimedwait(&set, nullptr, &slice);
            if (signal == SIGTERM || signal == SIGINT)
                onTerminate();
        }
    }
}

int StartTerminationWatch(std::function<void()> onTerminate)
{
    std::lock_guard lock(s_lock);
    if (s_watcher.joinable())
        return 1;
    sigset_t set = TerminationSignals();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return 1;
    s_stop = false;
    s_watcher = std::thread(Watch, std::move(onTerminate));
    return 0;
}

void StopTerminationWatch()
{
    std::thread watcher;
    {
        std::lock_guard lock(s_lock);
        watcher = std::move(s_watcher);
    }
    if (!watcher.joinable())
        return;
    s_stop = true;
    watcher.join();
}

} // namespace platform::kernel
