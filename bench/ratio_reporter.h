// What the ratio benchmarks share: a console reporter that prints the usual
// table and remembers each benchmark's CPU time per iteration, so the program
// can print ratios against a baseline measured in the same run (CPU time,
// because the machine is shared and wall time counts the others), and the
// frame-copy baseline.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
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

// The baseline of the frame benchmarks: copying a frame of `width` x
// `height` 32-bit pixels with memcpy.
inline void CopyFrame(benchmark::State& state, int width, int height)
{
    std::vector<uint32_t> from(static_cast<size_t>(width) * height, 0x12345678u);
    std::vector<uint32_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(uint32_t));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * height * 4);
}

} // namespace bench_support
