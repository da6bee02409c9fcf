// Threads, critical sections, sleeping, local time and debugger output.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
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
