// The console reporter the ratio benchmarks share: prints the usual table and
// remembers each benchmark's CPU time per iteration, so the program can print
// ratios against a baseline measured in the same run (CPU time, because the
// machine is shared and wall time counts the others).
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench_support {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.iterations > 0)
                m_nsPerIteration[run.benchmark_name()]
                    = run.GetAdjustedCPUTime() * (run.time_unit == benchmark::kMicrosecond ? 1000.0 : 1.0);
    }
    // Nanoseconds per iteration of `name`, 0 when it did not run.
    double Get(const std::string& name) const
    {
        auto it = m_nsPerIteration.find(name);
        return it == m_nsPerIteration.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> m_nsPerIteration;
};

} // namespace bench_support
