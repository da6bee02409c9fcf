// Background threads that shutdown can wait for, the clocks, and debugger
// output that never mixes lines of different threads.
#include "platform/kernel/threads.h"

#include "kernel_test_support.h"

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <sstream>

using namespace platform::kernel;

namespace {

TEST(ThreadsTest, ShutdownWaitsForBackgroundThreads)
{
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> finished { 0 };
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(StartBackgroundThread([&] {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return release; });
            finished.fetch_add(1);
        }));
    }
    EXPECT_EQ(JoinBackgroundThreads(30), 3) << "all three still blocked";
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    EXPECT_EQ(JoinBackgroundThreads(10000), 0);
    EXPECT_EQ(finished.load(), 3);
    EXPECT_FALSE(StartBackgroundThread(nullptr));
    EXPECT_EQ(JoinBackgroundThreads(0), 0);
}

TEST(ThreadsTest, ClocksAndLocalTime)
{
    uint64_t before = TickCountMs();
    SleepMs(20);
    EXPECT_GE(TickCountMs() - before, 20u) << "a sleep lasts at least its time";

    time_t now = ::time(nullptr);
    LocalTime local = GetLocalTime();
    struct tm expected;
    ::localtime_r(&now, &expected);
    EXPECT_EQ(local.year, expected.tm_year + 1900);
    EXPECT_EQ(local.month, expected.tm_mon + 1) << "months count from 1";
    EXPECT_EQ(local.dayOfWeek, expected.tm_wday) << "Sunday is 0";
    EXPECT_LT(local.millisecond, 1000);
}

TEST(ThreadsTest, DebuggerOutputWritesWholeLines)
{
    testing::internal::CaptureStderr();
    DebuggerOutput("Wardling / 42 :*: Unknown DPARAM passed to WriteDebugString\n");
    DebuggerOutput("no line feed");
    DebuggerOutput("");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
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
    std::getline(lines, line);
    EXPECT_EQ(line, "Wardling / 42 :*: Unknown DPARAM passed to WriteDebugString");
    std::getline(lines, line);
    EXPECT_EQ(line, "no line feed");
    std::getline(lines, line);
    EXPECT_EQ(line, "");
    int threadLines = 0;
    while (std::getline(lines, line)) {
        ++threadLines;
        ASSERT_EQ(line.size(), 209u) << line;
        char fill = line.back();
        EXPECT_EQ(
            line, std::string("thread ").append(std::to_string(fill - 'a')).append(" ").append(200, fill));
    }
    EXPECT_EQ(threadLines, 200);
}

} // namespace
