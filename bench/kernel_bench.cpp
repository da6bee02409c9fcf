// Kernel layer costs: resolving a program path (exact case, other case), and
// an uncontended named mutex and event, each against the plain system call or
// lock it wraps, measured in the same run. Printed as ratios.
#include "platform/kernel/named_objects.h"
#include "platform/kernel/path.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace platform::kernel;

namespace {

// A run directory like the agent's: a folder of files, among them the one we look up.
class RunDirectory {
public:
    // Aborts the process if the temporary folder cannot be made, because every path benchmark
    // depends on it. It then writes 60 filler files plus GlobalMsg.dat, so the folder holds 61
    // entries.
    RunDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "owbench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        m_path = pattern;
        std::filesystem::create_directories(m_path + "/OrbWeave");
        for (int i = 0; i < 60; ++i)
            std::ofstream(m_path + "/OrbWeave/File" + std::to_string(i) + ".dat") << "x";
        std::ofstream(m_path + "/OrbWeave/GlobalMsg.dat") << "x";
    }
    // Removes the folder and everything in it when the static instance is destroyed at exit.
    ~RunDirectory() { std::filesystem::remove_all(m_path); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// This is a function-local static, built on first use by whichever path benchmark runs first and
// shared by all of them. A run filtered to the mutex and event benchmarks never creates the
// folder.
RunDirectory& Dir()
{
    static RunDirectory dir;
    return dir;
}

// The path baseline is one stat of the file by its exact slash-separated path. The result goes
// through DoNotOptimize so the call is kept.
void BM_StatBaseline(benchmark::State& state)
{
    const std::string path = Dir().Path() + "/OrbWeave/GlobalMsg.dat";
    struct stat st;
    for (auto _ : state)
        benchmark::DoNotOptimize(::stat(path.c_str(), &st));
}
BENCHMARK(BM_StatBaseline);

void BM_ResolveExactCase(benchmark::State& state)
{
    // Names the same file with backslashes and its exact case, the form handed to ResolvePath.
    const std::string path = Dir().Path() + "\\OrbWeave\\GlobalMsg.dat";
    for (auto _ : state)
        benchmark::DoNotOptimize(ResolvePath(path));
}
BENCHMARK(BM_ResolveExactCase);

void BM_ResolveOtherCase(benchmark::State& state)
{
    // Both components need a folder read: the slow path, 61 entries.
    const std::string path = Dir().Path() + "\\Orbweave\\globalmsg.dat";
    for (auto _ : state)
        benchmark::DoNotOptimize(ResolvePath(path));
}
BENCHMARK(BM_ResolveOtherCase);

// This is the baseline for the named objects: an uncontended lock and unlock of a process-local
// std::mutex.
void BM_StdMutexBaseline(benchmark::State& state)
{
    std::mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        mutex.unlock();
    }
}
BENCHMARK(BM_StdMutexBaseline);

void BM_NamedMutexWaitRelease(benchmark::State& state)
{
    // When creation fails, the benchmark is reported as skipped and the loop is never entered.
    auto mutex = NamedMutex::Create("BenchMutex", false);
    if (!mutex) {
        state.SkipWithError("no named mutex");
        return;
    }
    // Each iteration waits without a time limit and then releases. Nothing else in this program
    // holds the mutex, so the uncontended path is timed.
    for (auto _ : state) {
        benchmark::DoNotOptimize(mutex->Wait(WAIT_INFINITE));
        mutex->Release();
    }
}
BENCHMARK(BM_NamedMutexWaitRelease);

void BM_NamedEventSetWait(benchmark::State& state)
{
    auto event = NamedEvent::Create("BenchEvent", false, false);
    if (!event) {
        state.SkipWithError("no named event");
        return;
    }
    // Sets the event and then waits with a zero timeout, so each wait measures the
    // already-signalled case.
    for (auto _ : state) {
        event->Set();
        benchmark::DoNotOptimize(event->Wait(0));
    }
}
BENCHMARK(BM_NamedEventSetWait);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps each successful run's adjusted real time under its benchmark name, then prints the
    // usual table.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (!run.error_occurred)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Returns 0 for a name never recorded, and PrintRatio treats 0 as missing.
    double Time(const std::string& name) const
    {
        auto it = m_times.find(name);
        return it == m_times.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> m_times;
};

// Prints a line only when both times were recorded. For example, 450 ns over a 150 ns stat prints
// 3.0x, while a skipped or filtered-out benchmark prints nothing.
void PrintRatio(const RatioReporter& reporter, const char* name, const char* baseline)
{
    double base = reporter.Time(baseline);
    double time = reporter.Time(name);
    if (base > 0 && time > 0)
        std::printf("  %-26s %8.1fx %s\n", name, time / base, baseline);
}

} // namespace

int main(int argc, char** argv)
{
    // Objects of this run only, removed at the end.
    std::string ns = std::string("owbench-") + std::to_string(::getpid());
    ::setenv("ORBWEAVE_NS", ns.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    UnlinkNamespaceObjects();
    // These lines follow benchmark::Shutdown, so they come after the whole table.
    std::printf("\nRatios to the baseline measured in the same run:\n");
    PrintRatio(reporter, "BM_ResolveExactCase", "BM_StatBaseline");
    PrintRatio(reporter, "BM_ResolveOtherCase", "BM_StatBaseline");
    PrintRatio(reporter, "BM_NamedMutexWaitRelease", "BM_StdMutexBaseline");
    // The event is compared against the mutex baseline too, since there is no plain event
    // baseline.
    PrintRatio(reporter, "BM_NamedEventSetWait", "BM_StdMutexBaseline");
    return 0;
}
