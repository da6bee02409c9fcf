// Background threads, sleeping, clocks, local time and debugger output.
#include "platform/kernel/threads.h"

#include "platform/base/clock.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::kernel {

namespace {

    // Background threads are detached and counted; shutdown waits for the count to
    // reach zero. The tracker is never destroyed: a thread still finishing while
    // static destructors run must find its mutex alive.
    struct ThreadTracker {
        std::mutex mutex;
        std::condition_variable allEnded;
        int running = 0;
    };

    ThreadTracker& Tracker()
    {
        static ThreadTracker* tracker = new ThreadTracker;
        return *tracker;
    }

} // namespace

namespace {

    // The reader-writer locks the calling thread holds, once per acquisition.
    // A thread holds few at a time, so a short list is enough.
    thread_local std::vector<const ReadWriteLock*> t_heldLocks;

} // namespace

bool ReadWriteLock::HeldByThisThread() const
{
    return std::find(t_heldLocks.begin(), t_heldLocks.end(), this) != t_heldLocks.end();
}

void ReadWriteLock::NoteTaking()
{
    if (!HeldByThisThread())
        return;
    ++m_reentries;
    assert(false && "a ReadWriteLock was taken by a thread that already holds it");
}

void ReadWriteLock::NoteTaken()
{
    t_heldLocks.push_back(this);
}

void ReadWriteLock::NoteReleased()
{
    auto held = std::find(t_heldLocks.rbegin(), t_heldLocks.rend(), this);
    if (held != t_heldLocks.rend())
        t_heldLocks.erase(std::next(held).base());
}

void ReadWriteLock::lock()
{
    NoteTaking();
    m_mutex.lock();
    NoteTaken();
}

bool ReadWriteLock::try_lock()
{
    NoteTaking();
    if (!m_mutex.try_lock())
        return false;
    NoteTaken();
    return true;
}

void ReadWriteLock::unlock()
{
    NoteReleased();
    m_mutex.unlock();
}

void ReadWriteLock::lock_shared()
{
    NoteTaking();
    m_mutex.lock_shared();
    NoteTaken();
}

bool ReadWriteLock::try_lock_shared()
{
    NoteTaking();
    if (!m_mutex.try_lock_shared())
        return false;
    NoteTaken();
    return true;
}

void ReadWriteLock::unlock_shared()
{
    NoteReleased();
    m_mutex.unlock_shared();
}

bool StartBackgroundThread(std::function<void()> body)
{
    if (!body)
        return false;
    ThreadTracker& tracker = Tracker();
    {
        std::lock_guard lock(tracker.mutex);
        ++tracker.running;
    }
    try {
        std::thread([body = std::move(body), &tracker]() mutable {
            try {
                body();
            } catch (...) {
                DebuggerOutput("A background thread ended with an exception");
            }
            // Destroy what the body captured before the thread counts as ended.
            body = nullptr;
            std::lock_guard lock(tracker.mutex);
            if (--tracker.running == 0)
                tracker.allEnded.notify_all();
        }).detach();
    } catch (...) {
        std::lock_guard lock(tracker.mutex);
        if (--tracker.running == 0)
            tracker.allEnded.notify_all();
        return false;
    }
    return true;
}

int JoinBackgroundThreads(uint32_t timeoutMs)
{
    ThreadTracker& tracker = Tracker();
    std::unique_lock lock(tracker.mutex);
    tracker.allEnded.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [&] { return tracker.running == 0; });
    return tracker.running;
}

void SleepMs(uint32_t ms)
{
    struct timespec remaining {
        static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L
    };
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) { }
}

uint64_t TickCountMs()
{
    return platform::base::NowMs();
}

LocalTime GetLocalTime()
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm parts { };
    ::localtime_r(&now.tv_sec, &parts);
    LocalTime result {};
    result.year = static_cast<uint16_t>(parts.tm_year + 1900);
    result.month = static_cast<uint16_t>(parts.tm_mon + 1);
    result.dayOfWeek = static_cast<uint16_t>(parts.tm_wday);
    result.day = static_cast<uint16_t>(parts.tm_mday);
    result.hour = static_cast<uint16_t>(parts.tm_hour);
    result.minute = static_cast<uint16_t>(parts.tm_min);
    result.second = static_cast<uint16_t>(parts.tm_sec);
    result.millisecond = static_cast<uint16_t>(now.tv_nsec / 1000000);
    return result;
}

void DebuggerOutput(std::string_view text)
{
    std::string line(text);
    if (line.empty() || line.back() != '\n')
        line += '\n';
    // One write per line under a lock, so lines of different threads never mix.
    static std::mutex* outputMutex = new std::mutex;
    std::lock_guard lock(*outputMutex);
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        left -= static_cast<size_t>(n);
    }
}

} // namespace platform::kernel
