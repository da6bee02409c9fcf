// Drawing layer throughput: a lobby-window-sized 8-bit picture stretched onto
// a surface, and 128 rows of text, each against a plain memcpy of the same
// number of surface bytes measured in the same run. Printed as ratios.
#include "platform/gdi/gdi.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace platform::gdi;

namespace {

// Shared by every benchmark here, so each drawing run covers the same 520 x 420 pixels that the
// memcpy baseline copies.
constexpr int32_t WIDTH = 520;
constexpr int32_t HEIGHT = 420;
// These are the rows drawn per iteration by the text benchmarks. With the 13-pixel step used
// below, they wrap over the surface height several times.
constexpr int TEXT_ROWS = 128;

// This is an 8-bit picture filled with a fixed pattern. Each benchmark builds it before its timed
// loop, so filling it is never measured.
struct Picture {
    // The colour table has 256 entries of four bytes each. The fourth byte of every entry stays 0.
    std::vector<uint8_t> table = std::vector<uint8_t>(256 * 4);
    std::vector<uint8_t> bits = std::vector<uint8_t>(size_t(WIDTH) * HEIGHT);
    Picture()
    {
        // Each entry gets three channels derived from its index. For example, entry 3 becomes 3,
        // 252, 21, and entry 40 becomes 40, 215, 24 because 280 wraps to 24.
        for (size_t i = 0; i < 256; ++i) {
            table[i * 4] = uint8_t(i);
            table[i * 4 + 1] = uint8_t(255 - i);
            table[i * 4 + 2] = uint8_t(i * 7);
        }
        // The i * 31 term wraps modulo 256, and i / WIDTH adds the row number, so consecutive rows
        // are shifted copies of the pattern rather than identical rows.
        for (size_t i = 0; i < bits.size(); ++i)
            bits[i] = uint8_t(i * 31 + i / WIDTH);
    }
    // Describes the picture as 8 bits per pixel with all 256 table colours, assigning both vectors
    // into the returned Dib.
    Dib AsDib() const
    {
        Dib d;
        d.width = WIDTH;
        d.height = HEIGHT;
        d.bitCount = 8;
        d.colourCount = 256;
        d.colourTable = table;
        d.bits = bits;
        return d;
    }
};

// This is the baseline, one copy of a WIDTH x HEIGHT surface of Pixel values. DoNotOptimize and
// ClobberMemory keep the copy from being dropped, and main divides every other time by this one.
void BM_MemcpyBaseline(benchmark::State& state)
{
    std::vector<Pixel> from(size_t(WIDTH) * HEIGHT, 0xFF102030u);
    std::vector<Pixel> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(Pixel));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyBaseline);

// Draws the whole picture at 0, 0 each iteration. The result goes through DoNotOptimize so the
// call cannot be removed.
void BM_DrawDibOneToOne(benchmark::State& state)
{
    Picture picture;
    auto surface = Surface::Create(WIDTH, HEIGHT);
    DeviceContext dc(surface);
    const Dib dib = picture.AsDib();
    for (auto _ : state) {
        benchmark::DoNotOptimize(dc.DrawDib(0, 0, WIDTH, HEIGHT, 0, 0, 0, HEIGHT, dib));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawDibOneToOne);

void BM_StretchDib(benchmark::State& state)
{
    Picture picture;
    auto surface = Surface::Create(WIDTH, HEIGHT);
    DeviceContext dc(surface);
    const Dib dib = picture.AsDib();
    // One pixel narrower than the picture: the stretching path over the whole window.
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            dc.StretchDib(0, 0, WIDTH, HEIGHT, 0, 0, WIDTH - 1, HEIGHT, dib, RasterOp::Copy));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StretchDib);

// Each iteration draws TEXT_ROWS copies of one line with a 12-high, 6-wide font on a transparent
// background. The benchmark is skipped when Font::Create gives nothing.
void BM_TextRows(benchmark::State& state)
{
    FontDesc desc;
    desc.height = 12;
    desc.width = 6;
    desc.face = "System";
    auto font = Font::Create(desc);
    if (!font) {
        state.SkipWithError("no font installed");
        return;
    }
    auto surface = Surface::Create(WIDTH, HEIGHT);
    DeviceContext dc(surface);
    dc.SelectFont(font);
    dc.SetBackgroundMode(BackgroundMode::Transparent);
    const std::string row = "PlayerName42   Ready to duel   1523   Friend";
    for (auto _ : state) {
        for (int i = 0; i < TEXT_ROWS; ++i)
            (void)dc.TextOut(4, (i * 13) % (HEIGHT - 12), row);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TextRows);

// Times the stretch and the text rows in one iteration, as one composed frame. When no font was
// created, the font check in the inner loop leaves only the stretch timed.
void BM_StretchDibAndText(benchmark::State& state)
{
    Picture picture;
    FontDesc desc;
    desc.height = 12;
    desc.face = "System";
    auto font = Font::Create(desc);
    auto surface = Surface::Create(WIDTH, HEIGHT);
    DeviceContext dc(surface);
    dc.SelectFont(font);
    dc.SetBackgroundMode(BackgroundMode::Transparent);
    const Dib dib = picture.AsDib();
    const std::string row = "PlayerName42   Ready to duel   1523   Friend";
    for (auto _ : state) {
        (void)dc.StretchDib(0, 0, WIDTH, HEIGHT, 0, 0, WIDTH - 1, HEIGHT, dib, RasterOp::Copy);
        for (int i = 0; font && i < TEXT_ROWS; ++i)
            (void)dc.TextOut(4, (i * 13) % (HEIGHT - 12), row);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StretchDibAndText);

// Prints the usual table and keeps each benchmark's time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Records each successful run's adjusted real time under its name, then prints the usual
    // table. Runs with an error are left out, so they never get a ratio line.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (!run.error_occurred)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    const std::map<std::string, double>& Times() const { return m_times; }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Without a baseline time, or with a time that is not positive, no ratios are printed, since
    // each ratio divides by it.
    auto base = reporter.Times().find("BM_MemcpyBaseline");
    if (base == reporter.Times().end() || base->second <= 0)
        return 0;
    std::printf("\nRatio to a memcpy of one %d x %d surface (same run):\n", WIDTH, HEIGHT);
    for (const auto& [name, time] : reporter.Times())
        std::printf("  %-24s %8.1fx\n", name.c_str(), time / base->second);
    return 0;
}
