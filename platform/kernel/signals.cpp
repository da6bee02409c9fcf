// The termination watch: the signals are blocked everywhere and taken with
// sigwaitinfo on one thread, which can then do anything a normal thread can.
// The watcher sleeps until a signal comes; to end it, the stop flag is set and
// the watcher alone is sent SIGTERM, which it then takes as the stop.
#include "platform/kernel/signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>
#include <thread>

namespace platform::kernel {

namespace {
    std::mutex s_lock;
    std::thread s_watcher;
    std::atomic<bool> s_stop { false };

    sigset_t WatchedSignals(bool reload)
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        if (reload)
            sigaddset(&set, SIGHUP);
        return set;
    }

    void Watch(std::function<void()> onTerminate, std::function<void()> onReload)
    {
        sigset_t set = WatchedSignals(static_cast<bool>(onReload));
        while (!s_stop.load()) {
            int signal = sigwaitinfo(&set, nullptr);
            if (s_stop.load())
                break;
            if (signal == SIGTERM || signal == SIGINT)
                onTerminate();
            else if (signal == SIGHUP && onReload)
                onReload();
        }
    }
}

int StartTerminationWatch(std::function<void()> onTerminate, std::function<void()> onReload)
{
    std::lock_guard lock(s_lock);
    if (s_watcher.joinable())
        return 1;
    sigset_t set = WatchedSignals(static_cast<bool>(onReload));
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return 1;
    s_stop = false;
    s_watcher = std::thread(Watch, std::move(onTerminate), std::move(onReload));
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
    pthread_kill(watcher.native_handle(), SIGTERM);
    watcher.join();
}

} // namespace platform::kernel
