// Background threads that shutdown can wait for, the reader-writer lock that
// notices a second acquisition, the clocks, and debugger output that never
// mixes lines of different threads.
#include "platform/kernel/threads.h"

#include "kernel_test_support.h"

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <shared_mutex>
#include <sstream>
#include <thread>

using namespace platform::kernel;

namespace {

TEST(ThreadsTest, ShutdownWaitsForBackgroundThreads)
{
    // The three threads share this mutex, condition and flag; finished counts the threads that got
    // past the wait.
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> finished { 0 };
    for (int i = 0; i < 3; ++i) {
        // Each thread blocks until release is set, so none can finish before the first join times
        // out.
        ASSERT_TRUE(StartBackgroundThread([&] {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return release; });
            finished.fetch_add(1);
        }));
    }
    // JoinBackgroundThreads waits up to the given timeout and returns how many threads are still
    // running; here all three are still blocked.
    EXPECT_EQ(JoinBackgroundThreads(30), 3) << "all three still blocked";
    {
        // The flag is set under the mutex so that no thread can check it and only then start
        // waiting after the notify, which would leave that thread blocked.
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    // With a long timeout every woken thread has ended, so none is left running.
    EXPECT_EQ(JoinBackgroundThreads(10000), 0);
    EXPECT_EQ(finished.load(), 3);
    // An empty callable is refused rather than started.
    EXPECT_FALSE(StartBackgroundThread(nullptr));
    // With no threads left, even a zero timeout reports none running.
    EXPECT_EQ(JoinBackgroundThreads(0), 0);
}

// Only a thread that takes the lock while it already holds it counts; the
// same thread after letting go, another lock, or another thread do not.
// (Without NDEBUG a second acquisition also asserts, so the counting cases
// run in release builds only.)
TEST(ThreadsTest, ReadWriteLockCountsASecondAcquisitionByOneThread)
{
    // run gets the lock under test and a second lock; reentries is what the first lock should
    // report afterwards.
    struct Case {
        const char* name;
        std::function<void(ReadWriteLock&, ReadWriteLock&)> run;
        uint64_t reentries;
    };
    const Case cases[] = {
        { "shared, released, shared again",
            [](ReadWriteLock& lock, ReadWriteLock&) {
                {
                    // The first guard ends with this scope, so the second acquisition is not
                    // nested and does not count.
                    std::shared_lock first(lock);
                }
                std::shared_lock second(lock);
            },
            0 },
        { "exclusive, released, exclusive again",
            [](ReadWriteLock& lock, ReadWriteLock&) {
                {
                    std::unique_lock first(lock);
                }
                std::unique_lock second(lock);
            },
            0 },
        { "two locks at once",
            [](ReadWriteLock& lock, ReadWriteLock& other) {
                // Holding two different locks at once is not a second acquisition of either.
                std::shared_lock first(lock);
                std::unique_lock second(other);
            },
            0 },
        { "shared here while another thread holds it shared",
            [](ReadWriteLock& lock, ReadWriteLock&) {
                std::shared_lock mine(lock);
                // The other thread takes its shared hold while this one still holds it, and it is
                // joined before mine is released; a hold on another thread does not count.
                std::thread other([&lock] { std::shared_lock theirs(lock); });
                other.join();
            },
            0 },
#ifdef NDEBUG
        { "shared inside shared",
            [](ReadWriteLock& lock, ReadWriteLock&) {
                std::shared_lock first(lock);
                std::shared_lock second(lock);
            },
            1 },
        { "a failed try while holding it",
            [](ReadWriteLock& lock, ReadWriteLock&) {
                std::shared_lock first(lock);
                // An exclusive try on a lock this thread already holds shared fails, yet the
                // attempt still counts as a second acquisition.
                EXPECT_FALSE(lock.try_lock());
            },
            1 },
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh locks for each case, so a count from one case never carries into the next.
        ReadWriteLock lock;
        ReadWriteLock other;
        c.run(lock, other);
        EXPECT_EQ(lock.Reentries(), c.reentries);
        EXPECT_EQ(other.Reentries(), 0u);
        // Every guard has been destroyed when run returns, so the lock must no longer be marked as
        // held by this thread.
        EXPECT_FALSE(lock.HeldByThisThread());
    }
}

TEST(ThreadsTest, ClocksAndLocalTime)
{
    uint64_t before = TickCountMs();
    SleepMs(20);
    // Unsigned difference of two tick readings; a sleep of 20 must show at least 20 elapsed.
    EXPECT_GE(TickCountMs() - before, 20u) << "a sleep lasts at least its time";

    time_t now = ::time(nullptr);
    LocalTime local = GetLocalTime();
    struct tm expected;
    ::localtime_r(&now, &expected);
    // LocalTime holds the full year, while tm_year counts years from 1900.
    EXPECT_EQ(local.year, expected.tm_year + 1900);
    EXPECT_EQ(local.month, expected.tm_mon + 1) << "months count from 1";
    EXPECT_EQ(local.dayOfWeek, expected.tm_wday) << "Sunday is 0";
    EXPECT_LT(local.millisecond, 1000);
}

TEST(ThreadsTest, DebuggerOutputWritesWholeLines)
{
    // DebuggerOutput writes to standard error, which is captured from here until
    // GetCapturedStderr.
    testing::internal::CaptureStderr();
    DebuggerOutput("Wardling / 42 :*: Unknown DPARAM passed to WriteDebugString\n");
    // Text without a line feed still ends up as its own line, and an empty text as an empty line,
    // as the reads below expect.
    DebuggerOutput("no line feed");
    DebuggerOutput("");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // Four writers of 50 lines each; each line is "thread", the digit t, a space and 200
        // copies of 'a' + t, so writer 2 writes "thread 2 " followed by 200 c's.
        writers.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                DebuggerOutput(std::string("thread ")
                                   .append(std::to_string(t))
                                   .append(" ")
                                   .append(200, static_cast<char>('a' + t)));
        });
    }
    for (auto& writer : writers)
        writer.join();
    std::string output = testing::internal::GetCapturedStderr();
    std::istringstream lines(output);
    std::string line;
    // The three single-threaded lines come first because they were written before any writer
    // started.
    std::getline(lines, line);
    EXPECT_EQ(line, "Wardling / 42 :*: Unknown DPARAM passed to WriteDebugString");
    std::getline(lines, line);
    EXPECT_EQ(line, "no line feed");
    std::getline(lines, line);
    EXPECT_EQ(line, "");
    int threadLines = 0;
    while (std::getline(lines, line)) {
        ++threadLines;
        // Seven bytes of "thread ", one digit, one space and 200 fill letters make 209.
        ASSERT_EQ(line.size(), 209u) << line;
        // The last letter names the writer ('c' - 'a' = 2), so rebuilding the whole line from it
        // exposes any mixing of two threads' text.
        char fill = line.back();
        EXPECT_EQ(
            line, std::string("thread ").append(std::to_string(fill - 'a')).append(" ").append(200, fill));
    }
    // Four writers times 50 lines each.
    EXPECT_EQ(threadLines, 200);
}

} // namespace
