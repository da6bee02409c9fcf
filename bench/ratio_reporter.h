// The benchmarks' console reporter that also keeps each benchmark's real and
// CPU time (in seconds, whatever unit a benchmark reports in), and the ratio
// table printed after the run against a baseline measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench_support {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (!run.error_occurred) {
                m_times[run.benchmark_name()]
                    = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                m_cpuTimes[run.benchmark_name()]
                    = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            }
        ConsoleReporter::ReportRuns(runs);
    }
    const std::map<std::string, double>& Times() const { return m_times; }
    // CPU time: steadier than real time on a machine others share.
    const std::map<std::string, double>& CpuTimes() const { return m_cpuTimes; }
    // Seconds of CPU per iteration of `name`, 0 when it did not run.
    double CpuTime(const std::string& name) const
    {
        auto it = m_cpuTimes.find(name);
        return it == m_cpuTimes.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> m_times;
    std::map<std::string, double> m_cpuTimes;
};

// Prints every benchmark's time as a multiple of `baseline`'s, under `title`;
// nothing when the baseline did not run.
inline void PrintRatios(const RatioReporter& reporter, const char* baseline, const char* title)
{
    auto base = reporter.Times().find(baseline);
    if (base == reporter.Times().end() || base->second <= 0)
        return;
    std::printf("\n%s\n", title);
    for (const auto& [name, time] : reporter.Times())
        std::printf("  %-24s %10.1fx\n", name.c_str(), time / base->second);
}

} // namespace bench_support
