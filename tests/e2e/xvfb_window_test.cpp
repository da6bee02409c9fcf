// End to end on a real X server: Xvfb started for the test, a program on the
// SDL2 backend with a topmost tool window and a dialog, real pointer clicks
// from xdotool reaching the window procedures, and an X screen capture that
// shows the tool window's pixels where the window is. A second program shows
// owned windows staying above their owner, minimise and the desktop's
// restore, and the window text as the desktop's name of the window.
#include "automation_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

#include <stb/stb_image.h>

namespace {

const std::string DEMO = OW_BINARY_DIR "/tests/programs/xvfb_window_demo";
const std::string STATES_DEMO = OW_BINARY_DIR "/tests/programs/xvfb_states_demo";
// The last capture of each test stays here for whoever wants to look at it;
// one file per test, since the tests may run at the same time.
std::string CapturePath()
{
    return std::string(OW_BINARY_DIR "/tests/xvfb_capture_")
        + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
}
constexpr uint32_t TOOL_COLOUR = 0xC828A0; // Rgb(200, 40, 160)

struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int CentreX() const { return (left + right) / 2; }
    int CentreY() const { return (top + bottom) / 2; }
};

bool ParseRect(const std::string& line, const std::string& name, ScreenRect& r)
{
    // Strings here are built with append: GCC 12 at -O3 warns falsely about
    // "literal" + temporary string.
    std::string key = std::string(" ").append(name).append("=");
    size_t at = line.find(key);
    if (at == std::string::npos)
        return false;
    return std::sscanf(line.c_str() + at + key.size(), "%d,%d,%d,%d", &r.left, &r.top, &r.right, &r.bottom)
        == 4;
}

// Reads one pixel of a PNG as 0xRRGGBB; false when unreadable or outside.
bool PixelOf(const std::string& path, int x, int y, uint32_t& out, int* width = nullptr)
{
    int w = 0, h = 0, channels = 0;
    stbi_uc* rgb = stbi_load(path.c_str(), &w, &h, &channels, 3);
    if (!rgb)
        return false;
    bool inside = x >= 0 && y >= 0 && x < w && y < h;
    if (inside) {
        const stbi_uc* p = rgb + (static_cast<size_t>(y) * w + x) * 3;
        out = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    if (width)
        *width = w;
    stbi_image_free(rgb);
    return inside;
}

class XvfbServer {
public:
    // Starts Xvfb on a display number it picks itself (-displayfd).
    bool Start(const std::string& xvfb)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        bool started = m_process.Start(
            { xvfb, "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-br" },
            e2e::EnvironmentWith({}), fds[1]);
        close(fds[1]);
        if (!started) {
            close(fds[0]);
            return false;
        }
        std::string number;
        pollfd p { fds[0], POLLIN, 0 };
        auto deadline = e2e::Clock::now() + std::chrono::seconds(15);
        while (number.find('\n') == std::string::npos && e2e::Clock::now() < deadline) {
            if (poll(&p, 1, 200) <= 0)
                continue;
            char chunk[32];
            ssize_t n = read(fds[0], chunk, sizeof(chunk));
            if (n <= 0)
                break;
            number.append(chunk, static_cast<size_t>(n));
        }
        close(fds[0]);
        if (number.empty() || number.find('\n') == std::string::npos)
            return false;
        m_display = std::string(":").append(number, 0, number.find('\n'));
        return true;
    }
    const std::string& Display() const { return m_display; }
    void Stop() { m_process.Stop(3000); }
    std::string Errors() const { return m_process.Errors(); }

private:
    e2e::ChildProcess m_process;
    std::string m_display;
};

// Starts openbox when installed and waits until it runs; false without one.
bool StartWindowManager(e2e::ChildProcess& openbox, const std::vector<std::string>& env)
{
    std::string openboxPath = e2e::FindOnPath("openbox");
    std::string xprop = e2e::FindOnPath("xprop");
    if (openboxPath.empty() || xprop.empty() || !openbox.Start({ openboxPath }, env))
        return false;
    auto until = e2e::Clock::now() + std::chrono::seconds(10);
    while (e2e::Clock::now() < until) {
        auto check = e2e::Run({ xprop, "-root", "_NET_SUPPORTING_WM_CHECK" }, env, 15000);
        if (check.exitCode == 0 && check.out.find("window id") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST(XvfbDisplay, RealClicksReachWindowProceduresAndTheScreenShowsTheWindow)
{
    const std::string CAPTURE = CapturePath();
    std::string xvfb = e2e::FindOnPath("Xvfb");
    std::string xdotool = e2e::FindOnPath("xdotool");
    std::string import = e2e::FindOnPath("import");
    if (xvfb.empty() || xdotool.empty() || import.empty())
        GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import (make setup installs them)";
    ASSERT_TRUE(e2e::IsExecutable(DEMO)) << DEMO << " is not built";

    XvfbServer server;
    ASSERT_TRUE(server.Start(xvfb)) << server.Errors();
    auto env = e2e::EnvironmentWith({ "DISPLAY=" + server.Display(),
        std::string("ORBWEAVE_NS=ow-xvfb-e2e-").append(std::to_string(getpid())), "SDL_AUDIODRIVER=dummy",
        "ORBWEAVE_AUTOMATION=" });
    auto x = [&](std::vector<std::string> args) { return e2e::Run(args, env, 15000); };

    // A window manager, when installed, so that stacking is real.
    e2e::ChildProcess openbox;
    bool windowManager = StartWindowManager(openbox, env);
    RecordProperty("window_manager", windowManager ? "openbox" : "none");

    e2e::ChildProcess demo;
    ASSERT_TRUE(demo.Start({ DEMO }, env));
    std::string ready;
    ASSERT_TRUE(demo.WaitForLine("ready", 20000, ready)) << demo.Output() << demo.Errors();
    ScreenRect tool;
    ScreenRect button;
    ASSERT_TRUE(ParseRect(ready, "tool", tool)) << ready;
    ASSERT_TRUE(ParseRect(ready, "button", button)) << ready;
    EXPECT_EQ(tool.right - tool.left, 66);
    EXPECT_EQ(tool.bottom - tool.top, 66);

    // The X server's own picture of the screen: mapping and the first upload
    // happen shortly after "ready", so look again until the window is there.
    uint32_t toolPixel = 0;
    uint32_t desktopPixel = 0xFFFFFFFF;
    auto deadline = e2e::Clock::now() + std::chrono::seconds(15);
    do {
        auto shot = x({ import, "-window", "root", CAPTURE });
        ASSERT_EQ(shot.exitCode, 0) << shot.err;
        ASSERT_TRUE(PixelOf(CAPTURE, tool.CentreX(), tool.CentreY(), toolPixel));
        if (toolPixel == TOOL_COLOUR)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (e2e::Clock::now() < deadline);
    EXPECT_EQ(toolPixel, TOOL_COLOUR) << "see " << CAPTURE;
    // Its corners too, so the whole 66 x 66 window sits where it should.
    uint32_t corner = 0;
    ASSERT_TRUE(PixelOf(CAPTURE, tool.left, tool.top, corner));
    EXPECT_EQ(corner, TOOL_COLOUR);
    ASSERT_TRUE(PixelOf(CAPTURE, tool.right - 1, tool.bottom - 1, corner));
    EXPECT_EQ(corner, TOOL_COLOUR);
    ASSERT_TRUE(PixelOf(CAPTURE, tool.right + 2, tool.bottom + 2, desktopPixel));
    EXPECT_NE(desktopPixel, TOOL_COLOUR);

    // A real pointer click on the push button reaches the dialog as its command.
    auto click = x({ xdotool, "mousemove", "--sync", std::to_string(button.CentreX()),
        std::to_string(button.CentreY()), "click", "1" });
    ASSERT_EQ(click.exitCode, 0) << click.err;
    std::string line;
    EXPECT_TRUE(demo.WaitForLine("button-clicked", 10000, line)) << demo.Output() << demo.Errors();

    // The dialog then moves over the tool window's lower part and comes to
    // the front. Under a window manager the topmost tool window stays above
    // it; without one, always-on-top is only a hint, so only the move shows.
    ASSERT_TRUE(demo.WaitForLine("dialog-moved", 10000, line)) << demo.Output() << demo.Errors();
    ScreenRect dialog;
    ASSERT_TRUE(ParseRect(line, "dialog", dialog)) << line;
    uint32_t dialogPixel = 0;
    uint32_t overlapPixel = 0;
    deadline = e2e::Clock::now() + std::chrono::seconds(15);
    do {
        auto shot = x({ import, "-window", "root", CAPTURE });
        ASSERT_EQ(shot.exitCode, 0) << shot.err;
        ASSERT_TRUE(PixelOf(CAPTURE, dialog.left + 5, dialog.bottom - 5, dialogPixel));
        ASSERT_TRUE(PixelOf(CAPTURE, tool.CentreX(), tool.bottom - 5, overlapPixel));
        if (dialogPixel != 0 && (!windowManager || overlapPixel == TOOL_COLOUR))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (e2e::Clock::now() < deadline);
    EXPECT_NE(dialogPixel, 0u) << "the dialog should show at its new place; see " << CAPTURE;
    if (windowManager) {
        EXPECT_EQ(overlapPixel, TOOL_COLOUR) << "the topmost window should stay above; see " << CAPTURE;
    }

    // A click on the tool window (above the dialog's top edge) reaches its
    // window procedure with client coordinates; the program then ends.
    ASSERT_LT(tool.top + 10, dialog.top);
    click = x({ xdotool, "mousemove", "--sync", std::to_string(tool.left + 10), std::to_string(tool.top + 10),
        "click", "1" });
    ASSERT_EQ(click.exitCode, 0) << click.err;
    ASSERT_TRUE(demo.WaitForLine("tool-click", 10000, line)) << demo.Output() << demo.Errors();
    EXPECT_EQ(line, "tool-click 10 10");
    EXPECT_EQ(demo.WaitExit(10000), 0) << demo.Errors();

    // The program ends before its X server.
    demo.Stop(2000);
    openbox.Stop(2000);
    server.Stop();
}

// Takes X screen captures until `holds` accepts the one taken (bounded).
bool CaptureUntil(const std::function<bool(const std::string&)>& holds, const std::vector<std::string>& env)
{
    std::string import = e2e::FindOnPath("import");
    const std::string CAPTURE = CapturePath();
    auto deadline = e2e::Clock::now() + std::chrono::seconds(15);
    do {
        auto shot = e2e::Run({ import, "-window", "root", CAPTURE }, env, 15000);
        if (shot.exitCode == 0 && holds(CAPTURE))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (e2e::Clock::now() < deadline);
    return false;
}

bool PixelIs(const std::string& path, int x, int y, uint32_t colour)
{
    uint32_t pixel = 0;
    return PixelOf(path, x, y, pixel) && pixel == colour;
}

TEST(XvfbDisplay, OwnedWindowsStayAboveAndMinimisedWindowsComeBackFromTheDesktop)
{
    const std::string CAPTURE = CapturePath();
    constexpr uint32_t RED = 0xDC0000; // the owner
    constexpr uint32_t GREEN = 0x00C800; // the window it owns
    constexpr uint32_t BLUE = 0x0000E6; // another window over both
    std::string xvfb = e2e::FindOnPath("Xvfb");
    std::string xdotool = e2e::FindOnPath("xdotool");
    std::string import = e2e::FindOnPath("import");
    std::string xprop = e2e::FindOnPath("xprop");
    if (xvfb.empty() || xdotool.empty() || import.empty() || xprop.empty())
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop and ImageMagick's import (make setup installs them)";
    ASSERT_TRUE(e2e::IsExecutable(STATES_DEMO)) << STATES_DEMO << " is not built";

    XvfbServer server;
    ASSERT_TRUE(server.Start(xvfb)) << server.Errors();
    auto env = e2e::EnvironmentWith({ "DISPLAY=" + server.Display(),
        std::string("ORBWEAVE_NS=ow-xvfb-states-").append(std::to_string(getpid())), "SDL_AUDIODRIVER=dummy",
        "ORBWEAVE_AUTOMATION=" });
    auto x = [&](std::vector<std::string> args) { return e2e::Run(args, env, 15000); };
    // Minimising and restoring are the window manager's: without one, only
    // the stacking and the attention request can be seen.
    e2e::ChildProcess openbox;
    const bool windowManager = StartWindowManager(openbox, env);
    RecordProperty("window_manager", windowManager ? "openbox" : "none");

    e2e::ChildProcess demo;
    ASSERT_TRUE(demo.Start({ STATES_DEMO }, env));
    std::string line;
    ASSERT_TRUE(demo.WaitForLine("ready", 20000, line)) << demo.Output() << demo.Errors();
    ScreenRect owner, owned, other;
    ASSERT_TRUE(
        ParseRect(line, "owner", owner) && ParseRect(line, "owned", owned) && ParseRect(line, "other", other))
        << line;
    const int ownerOnlyX = owner.left + 10;
    const int ownerOnlyY = owner.top + 10;
    const int ownerUnderOtherX = other.left + 5; // in the owner, under the other window, beside the owned one
    const int ownerUnderOtherY = owner.bottom - 5;

    // The other window, made last, covers the owned one.
    EXPECT_TRUE(CaptureUntil(
        [&](const std::string& shot) { return PixelIs(shot, owned.CentreX(), owned.CentreY(), BLUE); }, env))
        << "see " << CAPTURE;

    // A click raises the owner; the window it owns comes up above it.
    auto click = x({ xdotool, "mousemove", "--sync", std::to_string(ownerOnlyX), std::to_string(ownerOnlyY),
        "click", "1" });
    ASSERT_EQ(click.exitCode, 0) << click.err;
    ASSERT_TRUE(demo.WaitForLine("owner-click", 10000, line)) << demo.Output() << demo.Errors();
    EXPECT_TRUE(CaptureUntil(
        [&](const std::string& shot) {
            return PixelIs(shot, owned.CentreX(), owned.CentreY(), GREEN)
                && PixelIs(shot, ownerUnderOtherX, ownerUnderOtherY, RED);
        },
        env))
        << "the owned window should be above its raised owner; see " << CAPTURE;

    // The taskbar name of the owner is its window text.
    auto search = x({ xdotool, "search", "--name", "^States owner$" });
    ASSERT_EQ(search.exitCode, 0) << search.err;
    const std::string ownerId = search.out.substr(0, search.out.find('\n'));
    ASSERT_FALSE(ownerId.empty());

    // Minimised by the program (a right click): the owned window leaves with
    // it. (A move with --sync must go somewhere new, or xdotool waits for ever.)
    click = x({ xdotool, "mousemove", "--sync", std::to_string(ownerOnlyX + 5),
        std::to_string(ownerOnlyY + 5), "click", "3" });
    ASSERT_EQ(click.exitCode, 0) << click.err;
    ASSERT_TRUE(demo.WaitForLine("minimised", 10000, line)) << demo.Output() << demo.Errors();
    EXPECT_EQ(line, "minimised iconic=1");
    EXPECT_TRUE(CaptureUntil(
        [&](const std::string& shot) {
            return PixelIs(shot, owned.CentreX(), owned.CentreY(), BLUE)
                && (!windowManager || !PixelIs(shot, ownerOnlyX, ownerOnlyY, RED));
        },
        env))
        << "the minimised owner and its window should be gone; see " << CAPTURE;

    if (windowManager) {
        auto state = x({ xprop, "-id", ownerId, "WM_STATE" });
        EXPECT_NE(state.out.find("Iconic"), std::string::npos) << state.out;
        // The user brings it back through the desktop, as from a taskbar.
        auto activate = x({ xdotool, "windowactivate", ownerId });
        EXPECT_EQ(activate.exitCode, 0) << activate.err;
        ASSERT_TRUE(demo.WaitForLine("restored", 10000, line)) << demo.Output() << demo.Errors();
        EXPECT_EQ(line, "restored iconic=0");
        EXPECT_TRUE(CaptureUntil(
            [&](const std::string& shot) {
                return PixelIs(shot, ownerOnlyX, ownerOnlyY, RED)
                    && PixelIs(shot, owned.CentreX(), owned.CentreY(), GREEN);
            },
            env))
            << "the restored owner and its window should be back; see " << CAPTURE;
    }

    // A click on the other window; the program then asks for attention to
    // the owner. (What the desktop shows of it is the window manager's: under
    // openbox on Xvfb neither the urgency hint nor the demands-attention state
    // could be seen, so only the program's side is checked here.)
    const int otherOnlyX = other.right - 10;
    const int otherOnlyY = other.bottom - 10;
    click = x({ xdotool, "mousemove", "--sync", std::to_string(otherOnlyX), std::to_string(otherOnlyY),
        "click", "1" });
    ASSERT_EQ(click.exitCode, 0) << click.err;
    ASSERT_TRUE(demo.WaitForLine("flashed", 10000, line)) << demo.Output() << demo.Errors();
    EXPECT_EQ(line, "flashed asking=1");

    click = x({ xdotool, "mousemove", "--sync", std::to_string(otherOnlyX - 5),
        std::to_string(otherOnlyY - 5), "click", "1" });
    ASSERT_EQ(click.exitCode, 0) << click.err;
    EXPECT_EQ(demo.WaitExit(10000), 0) << demo.Errors();
    demo.Stop(2000);
    openbox.Stop(2000);
    server.Stop();
}

} // namespace
