// The baseline of the frame benchmarks: copying a frame of 32-bit pixels with
// memcpy, the least any way of putting that frame together can cost.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace bench_support {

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
