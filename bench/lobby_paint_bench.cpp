// What painting the whole lobby window costs: the real lobby (dialog 119,
// connected state, the default theme written by orbweave-theme) holding 128
// user rows, redrawn as a whole on the headless display (background, list
// view with icons and three columns, owner-drawn buttons and toggles,
// labels, message list). The baseline is a memcpy of the frame's bytes
// (520 x 420 x 4), measured in the same run; the ratio is printed last.
#include "agent/state/gpd.h"
#include "agent/window/notice_bar.h"
#include "agent/window/wardling.h"
#include "agent/graphics/theme.h"
#include "agent/resources/dialogs.h"
#include "agent/lobby_ui/lobby_window.h"
#include "agent/lobby_ui/user_list.h"
#include "platform/display/display.h"
#include "platform/kernel/threads.h"
#include "platform/window/controls.h"
#include "platform/window/window.h"
#include "tests/agent/window/window_fixture.h"
#include "tests/support/temp_folder.h"

#include "frame_copy.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace platform::window;
using agent::core::gpd;

constexpr int WIDTH = agent::ui::LOBBY_WIDTH;
constexpr int HEIGHT = agent::ui::LOBBY_HEIGHT;
constexpr int ROWS = 128;

// A run folder with the theme and texts, the lobby open and full.
class LobbyScene {
public:
    LobbyScene()
    {
        std::filesystem::copy_file(OW_SOURCE_DIR "/data/Orbweave.txt", "Orbweave.txt");
        std::string theme
            = std::string(OW_BINARY_DIR "/bin/orbweave-theme ") + m_folder.String() + " >/dev/null";
        if (std::system(theme.c_str()) != 0)
            std::fprintf(stderr, "orbweave-theme failed: the lobby is painted without its pictures\n");
        agent::test::EnsureAgentWindowClasses();
        agent::resources::RegisterDialogResources();
        agent::ui::InstallLobbyWindow();
        agent::core::CreateProgramFonts();
        agent::core::CreateProgramBrushes();
        (void)agent::core::CreateAgentWindows(nullptr);
        gpd.m_bIsDPRunning = 1; // the connected state, without a session
        agent::core::ShowLobby(1);
        m_lobby = agent::ui::LobbyWindow();
        // Opening starts a rebuild, which finds no session; the rows go in after it.
        agent::test::PumpUntil([] { return !agent::ui::IsRefreshBusy(); });
        Hwnd list = agent::ui::UserListOf(m_lobby);
        for (int i = 0; i < ROWS; ++i) {
            agent::ui::UserRow row {};
            std::snprintf(row.szScreenName.data(), row.szScreenName.size(), "Player%03d", i * 37 % 1000);
            std::snprintf(row.szStatus.data(), row.szStatus.size(), "%s", i % 3 ? "Available" : "Offering Help");
            row.dwQtlRanking = 1400 + static_cast<uint32_t>(i * 13 % 600);
            row.dpid = 1000 + static_cast<uint32_t>(i);
            (void)agent::ui::InsertUserRow(list, row, static_cast<uint32_t>(i % 9));
        }
        Paint();
    }

    ~LobbyScene()
    {
        agent::core::ShowLobby(0);
        gpd.m_bIsDPRunning = 0;
        gpd.m_bRunning = 0;
        agent::core::StopNoticeTimer();
    }

    void Paint()
    {
        RedrawWindow(m_lobby, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }

    bool Ready() const { return m_lobby != nullptr; }

private:
    test_support::TempFolder m_folder { "ow_lobby_bench" };
    test_support::WorkingFolder m_inside { m_folder.Path() };
    Hwnd m_lobby = nullptr;
};

void BM_FrameCopy(benchmark::State& state)
{
    bench_support::CopyFrame(state, WIDTH, HEIGHT);
}
BENCHMARK(BM_FrameCopy);

void BM_PaintLobby(benchmark::State& state)
{
    LobbyScene scene;
    if (!scene.Ready()) {
        state.SkipWithError("the lobby could not be opened");
        return;
    }
    for (auto _ : state) {
        scene.Paint();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * WIDTH * HEIGHT * 4);
}
BENCHMARK(BM_PaintLobby)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double copy = reporter.CpuTime("BM_FrameCopy") * 1e9;
    double frame = reporter.CpuTime("BM_PaintLobby") * 1e9;
    if (copy > 0 && frame > 0) {
        std::printf("whole lobby (520 x 420, 128 user rows): %.1f us per paint\n", frame / 1000.0);
        std::printf("ratio to a memcpy of the same %d bytes: %.1f (goal: at most 20)\n", WIDTH * HEIGHT * 4,
            frame / copy);
    }
    benchmark::Shutdown();
    return 0;
}
