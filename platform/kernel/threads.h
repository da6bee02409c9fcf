// Threads, critical sections, the reader-writer lock, sleeping, local time and debugger output.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string_view>

namespace platform::kernel {

// A critical section: recursive within one thread, as the program expects.
class CriticalSection {
public:
    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }
    bool TryEnter() { return m_mutex.try_lock(); }
    // BasicLockable, so std::lock_guard works.
    void lock() { Enter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex m_mutex;
};

// A reader-writer lock that checks it is taken once. std::shared_mutex is not
// re-entrant in either mode: a thread that takes it again while holding it,
// shared after shared included, has undefined behaviour, and with a writer
// queued between the two acquisitions a writer-preferring lock deadlocks.
// Every acquisition looks whether the calling thread already holds this lock;
// such a second acquisition is a bug: it is counted (Reentries, which tests
// read) and asserted on in debug builds, then carried out as before. Meets
// SharedLockable, so std::shared_lock and std::unique_lock work with it.
class ReadWriteLock {
public:
    ReadWriteLock() = default;
    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    void lock();
    bool try_lock();
    void unlock();
    void lock_shared();
    bool try_lock_shared();
    void unlock_shared();

    // How often a thread took this lock while it held it already.
    [[nodiscard]] uint64_t Reentries() const { return m_reentries.load(); }
    // True while the calling thread holds this lock in either mode.
    [[nodiscard]] bool HeldByThisThread() const;

private:
    void NoteTaking();
    void NoteTaken();
    void NoteReleased();

    std::shared_mutex m_mutex;
    std::atomic<uint64_t> m_reentries { 0 };
};

// Starts a short-lived thread running `body`. It is tracked so that shutdown
// can wait for every such thread to end (JoinBackgroundThreads). False when no
// thread could be started.
bool StartBackgroundThread(std::function<void()> body);
// Waits up to `timeoutMs` for every background thread to end; returns the
// number still running.
int JoinBackgroundThreads(uint32_t timeoutMs);

void SleepMs(uint32_t ms);
// Milliseconds of the one monotonic clock (platform::base::NowMs), under the
// name the agent's calls into the platform use.
[[nodiscard]] uint64_t TickCountMs();

struct LocalTime {
    uint16_t year;
    uint16_t month; // 1-12
    uint16_t dayOfWeek; // 0 = Sunday
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t millisecond;
};
[[nodiscard]] LocalTime GetLocalTime();

// Writes one line to the debugger output (standard error). A missing final
// line feed is added.
void DebuggerOutput(std::string_view text);

} // namespace platform::kernel
