// What one frame of the lobby window costs: a 520 x 420 skinned window painted
// the way the program paints it (the background picture stretched, a list view
// of 128 rows with icons and three columns, ten owner-drawn picture buttons,
// labels) and presented to the display. The baseline is a plain copy of the
// same number of bytes, measured in the same run; the ratio is printed last.
#include "platform/display/display.h"
#include "platform/gdi/gdi.h"

#include "frame_copy.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

namespace gdi = platform::gdi;
namespace display = platform::display;

// The window is 520 x 420 at 4 bytes a pixel, so a frame is 873,600 bytes, the size the baseline
// copies and the frame's bytes-processed count report.
constexpr int WIDTH = 520;
constexpr int HEIGHT = 420;
constexpr int ROWS = 128;
constexpr int ROW_HEIGHT = 16;
constexpr gdi::Rect LIST_RECT = gdi::Rect::FromXywh(21, 45, 324, 170);
// Column 0's width includes the 20 pixels taken by the icon, so the three cells end at x = 146,
// 283 and 341, inside the list's right edge at 345.
constexpr int COLUMN_WIDTHS[3] = { 125, 137, 58 };

// A bottom-up 8-bit picture with a 256-entry colour table, as the theme's are.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> table;
    std::vector<uint8_t> bits;

    // Called at every draw, so building this description is part of each measured frame.
    gdi::Dib View() const
    {
        gdi::Dib dib;
        dib.width = width;
        dib.height = height;
        dib.bitCount = 8;
        dib.colourCount = 256;
        dib.table = gdi::DibTable::Quads;
        dib.colourTable = table;
        dib.bits = bits;
        return dib;
    }
};

Picture MakePicture(int width, int height, int seed)
{
    Picture p;
    p.width = width;
    p.height = height;
    // Four bytes per entry, the fourth left zero; entry i holds i, 255 - i and (i * 7 + seed) &
    // 0xFF.
    p.table.resize(256 * 4);
    for (int i = 0; i < 256; ++i) {
        p.table[i * 4] = uint8_t(i);
        p.table[i * 4 + 1] = uint8_t(255 - i);
        p.table[i * 4 + 2] = uint8_t((i * 7 + seed) & 0xFF);
    }
    // Rows are padded to a multiple of 4 bytes: 86 becomes 88, while 260 and 16 need no padding.
    int stride = (width + 3) & ~3;
    p.bits.resize(static_cast<size_t>(stride) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.bits[static_cast<size_t>(y) * stride + x] = uint8_t((x + y * 3 + seed) & 0xFF);
    return p;
}

struct Scene {
    // 260 x 210 is exactly half of 520 x 420 in each direction.
    Picture background = MakePicture(260, 210, 1); // stretched 2x, as a low-resolution skin would be
    // 44 rows hold two 22-row button states.
    Picture buttons = MakePicture(86, 44, 2); // two states stacked, drawn 1:1
    Picture icon = MakePicture(16, 16, 3);
    std::shared_ptr<const gdi::Font> font;
    std::vector<std::string> names;
    std::shared_ptr<gdi::Surface> surface = gdi::Surface::Create(WIDTH, HEIGHT);
    // The window that Present targets is created on this headless display in the constructor as
    // native window 1.
    std::unique_ptr<display::Backend> backend = display::CreateHeadlessBackend({ 1024, 768 });

    Scene()
    {
        gdi::FontDesc desc;
        desc.height = -12;
        desc.face = "DejaVu Sans";
        font = gdi::Font::Create(desc);
        for (int i = 0; i < ROWS; ++i)
            names.push_back("Player" + std::to_string(i * 37 % 1000));
        (void)backend->CreateNativeWindow(1, { 100, 100, 100 + WIDTH, 100 + HEIGHT }, 0);
        (void)backend->ShowNativeWindow(1, true);
    }

    void PaintList(gdi::DeviceContext& dc, int firstRow, int selected)
    {
        // The clip keeps row fills and long text inside the list; the ResetClip at the end must
        // follow, or the buttons and labels painted next would be clipped away.
        dc.IntersectClip(LIST_RECT);
        dc.FillRect(LIST_RECT, *gdi::GetStockBrush(gdi::StockBrush::White));
        // 170 / 16 + 1 = 11 rows: ten whole rows and a partial one at the bottom.
        int visible = LIST_RECT.Height() / ROW_HEIGHT + 1;
        for (int row = firstRow; row < ROWS && row < firstRow + visible; ++row) {
            int y = LIST_RECT.top + (row - firstRow) * ROW_HEIGHT;
            if (row == selected)
                dc.FillRect({ LIST_RECT.left, y, LIST_RECT.right, y + ROW_HEIGHT },
                    *gdi::Brush::CreateSolid(gdi::Rgb(0, 0, 128)));
            dc.SetTextColour(row == selected ? gdi::Rgb(255, 255, 255) : gdi::Rgb(0, 0, 0));
            dc.DrawDib(LIST_RECT.left + 2, y, 16, 16, 0, 0, 0, 16, icon.View());
            int x = LIST_RECT.left + 20;
            const std::string cells[3] = { names[row], "Rating " + std::to_string(1000 + row * 7), "OK" };
            for (int column = 0; column < 3; ++column) {
                gdi::Rect cell { x, y, x + COLUMN_WIDTHS[column] - (column == 0 ? 20 : 0), y + ROW_HEIGHT };
                dc.DrawText(cells[column], cell,
                    gdi::TEXT_FORMAT_SINGLE_LINE | gdi::TEXT_FORMAT_VCENTRE | gdi::TEXT_FORMAT_END_ELLIPSIS);
                x = cell.right;
            }
        }
        dc.ResetClip();
    }

    void PaintButtons(gdi::DeviceContext& dc)
    {
        static const char* const LABELS[10] = { "Message", "Invite", "Friend", "Filter", "Info", "Chat",
            "Mute", "Refresh", "Delete", "Purge" };
        dc.SetTextColour(gdi::Rgb(255, 255, 255));
        for (int i = 0; i < 10; ++i) {
            // Four buttons per row: x = 30, 141, 252, 363 and y = 227, 263, 299, the third row
            // holding two.
            int x = 30 + (i % 4) * 111;
            int y = 227 + (i / 4) * 36;
            // The normal state is the picture's upper half (rows counted from the bottom).
            dc.DrawDib(x, y, 86, 22, 0, 22, 0, 44, buttons.View());
            gdi::Rect label = gdi::Rect::FromXywh(x, y, 86, 22);
            dc.DrawText(LABELS[i], label,
                gdi::TEXT_FORMAT_CENTRE | gdi::TEXT_FORMAT_VCENTRE | gdi::TEXT_FORMAT_SINGLE_LINE);
        }
    }

    void PaintFrame(int frame)
    {
        // A new context each frame, so the font and transparent mode must be set again;
        // transparent text draws without filling its cell.
        gdi::DeviceContext dc(surface);
        dc.SelectFont(font);
        dc.SetBackgroundMode(gdi::BackgroundMode::Transparent);
        // The stretched background covers every pixel of the surface, so nothing from the previous
        // frame survives.
        dc.StretchDib(0, 0, WIDTH, HEIGHT, 0, 0, background.width, background.height, background.View(),
            gdi::RasterOp::Copy);
        // The first row cycles through 0..117, and at 117 the last visible row is 127; the
        // selection cycles through all 128 rows, so it is often off screen (frame 130: first row
        // 12, selected row 2).
        PaintList(dc, frame % (ROWS - 10), frame % ROWS);
        PaintButtons(dc);
        dc.SetTextColour(gdi::Rgb(255, 255, 0));
        gdi::Rect status = gdi::Rect::FromXywh(21, 16, 240, 16);
        dc.DrawText("Opponent: none. 128 users online.", status, gdi::TEXT_FORMAT_SINGLE_LINE);
        gdi::Rect note = gdi::Rect::FromXywh(357, 90, 85, 60);
        // Word breaking wraps this text across lines in the 85-pixel-wide box.
        dc.DrawText("Away Do not disturb Hidden", note, gdi::TEXT_FORMAT_WORD_BREAK);
        (void)backend->Present(1, display::ViewOf(*surface), { 0, 0, WIDTH, HEIGHT });
    }
};

void BM_PlainCopy(benchmark::State& state)
{
    // Copies a frame of the same width and height, the baseline for the printed ratio.
    bench_support::CopyFrame(state, WIDTH, HEIGHT);
}
BENCHMARK(BM_PlainCopy);

void BM_ComposeLobbyFrame(benchmark::State& state)
{
    Scene scene;
    int frame = 0;
    for (auto _ : state) {
        scene.PaintFrame(frame++);
        // Keeps the compiler from treating the surface writes as unused.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * WIDTH * HEIGHT * 4);
}
BENCHMARK(BM_ComposeLobbyFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The 1e9 factor puts both times in the unit that the division by 1000 below turns into
    // microseconds and that 1e9 / frame turns into frames per second.
    double copy = reporter.CpuTime("BM_PlainCopy") * 1e9;
    double frame = reporter.CpuTime("BM_ComposeLobbyFrame") * 1e9;
    // Only prints when both times are positive, so a run that leaves out either benchmark prints
    // no ratio.
    if (copy > 0 && frame > 0) {
        std::printf("lobby frame (520 x 420, painted and presented): %.1f us per frame, %.1f frames/s\n",
            frame / 1000.0, 1e9 / frame);
        std::printf("ratio to a plain copy of the same %d bytes: %.1f\n", WIDTH * HEIGHT * 4, frame / copy);
    }
    benchmark::Shutdown();
    return 0;
}
