// The agent window: edge snapping, the strip animation drawn frame by frame,
// the state texts, and the commands of the popup menu.
#include "agent/core/agent_window.h"

#include "agent/core/gpd.h"
#include "agent/graphics/theme.h"
#include "agent/lobby/player_records.h"
#include "agent/resources/menus.h"
#include "temp_dir_fixture.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace agent::core;
using platform::gdi::Pixel;

TEST(AgentWindowSnap, EdgesWithinReachSnap)
{
    // Each row is a coordinate and where it must end up on a 1024-pixel axis.
    struct Row {
        const char* name;
        int32_t value;
        int32_t expected;
    };
    // Screen 1024 wide, window 66: the far edge is reached at 1024 - 66 = 958.
    const Row rows[] = {
        { "20 from the left edge", 20, 0 },
        { "31 from the left edge", 31, 0 },
        { "32 from the left edge stays", 32, 32 },
        { "middle stays", 500, 500 },
        { "32 from the right edge stays", 958 - 32, 958 - 32 },
        { "31 from the right edge", 958 - 31, 958 },
        { "20 from the right edge", 958 - 20, 958 },
        { "past the right edge", 1000, 958 },
        { "past the left edge", -40, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Snapping reaches 31 pixels from either edge, 32 stays, and coordinates past an edge are
        // clamped to it.
        EXPECT_EQ(SnapCoordinate(row.value, 1024, AGENT_WINDOW_SIZE), row.expected);
    }
}

TEST(AgentWindowStates, TextIndexOfEachState)
{
    // States 0 to 3 map to their own texts and state 6 to text 5; states 4 and 5 have no text and
    // give -1.
    EXPECT_EQ(StateTextIndex(0), 0);
    EXPECT_EQ(StateTextIndex(1), 1);
    EXPECT_EQ(StateTextIndex(2), 2);
    EXPECT_EQ(StateTextIndex(3), 3);
    EXPECT_EQ(StateTextIndex(6), 5);
    EXPECT_EQ(StateTextIndex(4), -1);
    EXPECT_EQ(StateTextIndex(5), -1);
}

// A 24-bit bottom-up BMP whose column x has colour `colourOf(x)`.
std::string StripBmp(int32_t width, int32_t height, Pixel (*colourOf)(int32_t x))
{
    // BMP rows are padded to a multiple of four bytes: width 42 gives 126 bytes, padded to 128.
    int32_t stride = (width * 3 + 3) & ~3;
    // For the 42 by 49 strip: 128 times 49 gives 6272 bytes.
    uint32_t imageSize = static_cast<uint32_t>(stride * height);
    std::string bytes;
    auto put16 = [&](uint32_t v) { bytes += char(v & 0xFF), bytes += char((v >> 8) & 0xFF); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    // A 14-byte file header and a 40-byte info header, so the pixels start at offset 54.
    bytes += "BM";
    put32(54 + imageSize);
    put32(0);
    put32(54);
    put32(40);
    put32(static_cast<uint32_t>(width));
    put32(static_cast<uint32_t>(height));
    put16(1);
    put16(24);
    put32(0);
    put32(imageSize);
    put32(2835);
    put32(2835);
    put32(0);
    put32(0);
    // Every row is the same, so the bottom-up row order cannot change what is drawn.
    for (int32_t y = 0; y < height; ++y) {
        std::string row;
        for (int32_t x = 0; x < width; ++x) {
            Pixel p = colourOf(x);
            // Three bytes per pixel, lowest byte of the pixel first.
            row += char(p & 0xFF), row += char((p >> 8) & 0xFF), row += char((p >> 16) & 0xFF);
        }
        row.resize(static_cast<size_t>(stride), '\0');
        bytes += row;
    }
    return bytes;
}

// Frame n of the left strip (columns 7n..7n+6) is painted in grey level 40n + 20.
Pixel FrameColour(int32_t x)
{
    // x / 7 is the frame number: frame 0 gives level 20, and frame 5 (columns 35 to 41) gives 220,
    // which still fits in a byte.
    auto level = static_cast<uint8_t>(40 * (x / 7) + 20);
    return platform::gdi::MakePixel(level, level, level);
}

class AgentWindowPaint : public agent::test::TempDirTest {
protected:
    void TearDown() override
    {
        agent::graphics::UnloadTheme();
        TempDirTest::TearDown();
    }
};

TEST_F(AgentWindowPaint, StripFramesGoUpAndBackOnSuccessivePaints)
{
    // 42 columns make six frames seven pixels wide; 49 rows match the strip's destination height
    // of 58 minus 9.
    WriteFile("OrbWeave/Default/wdlq-lefdu.bmp", StripBmp(42, 49, &FrameColour));
    agent::graphics::LoadTheme(agent::graphics::DEFAULT_THEME);
    ASSERT_NE(agent::graphics::ThemePicture(agent::graphics::PICTURE_STRIP_LEFT), nullptr);
    // Resets the animation so the first paint below draws frame 0.
    ResetStripFrames();
    // The strip is drawn only while the window is shown and the first indicator is set.
    gpd.m_bShown = 1;
    gpd.m_dwIndicators[0] = 1;

    // One paint advances one frame: up to the last frame, back down to 0, then up again.
    const int expected[] = { 0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0, 1, 2 };
    for (int frame : expected) {
        auto surface = platform::gdi::Surface::Create(AGENT_WINDOW_SIZE, AGENT_WINDOW_SIZE);
        ASSERT_NE(surface, nullptr);
        platform::gdi::DeviceContext dc(surface);
        PaintAgentPicture(dc, AGENT_WINDOW_SIZE, AGENT_WINDOW_SIZE);
        // Inside the left strip's destination (3, 9)-(10, 58).
        EXPECT_EQ(surface->At(6, 20), FrameColour(7 * frame)) << "frame " << frame;
    }
}

TEST_F(AgentWindowPaint, HiddenWindowOrClearFlagDrawsNoStrip)
{
    WriteFile("OrbWeave/Default/wdlq-lefdu.bmp", StripBmp(42, 49, &FrameColour));
    agent::graphics::LoadTheme(agent::graphics::DEFAULT_THEME);
    ResetStripFrames();
    struct Row {
        const char* name;
        int32_t shown;
        uint32_t flag;
    };
    // Each row clears exactly one of the two conditions the strip needs.
    for (Row row : { Row { "hidden", 0, 1 }, Row { "flag clear", 1, 0 } }) {
        SCOPED_TRACE(row.name);
        gpd.m_bShown = row.shown;
        gpd.m_dwIndicators[0] = row.flag;
        auto surface = platform::gdi::Surface::Create(AGENT_WINDOW_SIZE, AGENT_WINDOW_SIZE);
        platform::gdi::DeviceContext dc(surface);
        PaintAgentPicture(dc, AGENT_WINDOW_SIZE, AGENT_WINDOW_SIZE);
        // Frame 0's colour is where the strip would be drawn first, so it must be absent.
        EXPECT_NE(surface->At(6, 20), FrameColour(0));
    }
    // The strip did not move while it was not drawn.
    EXPECT_EQ(AdvanceStripFrame(0), 0);
}

class AgentWindowCommands : public agent::test::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        agent::test::EnsureAgentWindowClasses();
        // A hidden popup of the agent window's class and size, so commands can be sent without
        // showing it.
        m_window = platform::window::CreateWindowEx(platform::window::WS_EX_TOOLWINDOW, AGENT_WINDOW_CLASS,
            "", platform::window::WS_POPUP, 100, 100, AGENT_WINDOW_SIZE, AGENT_WINDOW_SIZE, nullptr, 0,
            nullptr);
        ASSERT_NE(m_window, nullptr);
    }
    void TearDown() override
    {
        if (platform::window::IsWindow(m_window))
            platform::window::DestroyWindow(m_window);
        // The window's destruction posts a quit message: take it off the queue.
        platform::window::Msg msg;
        while (platform::window::PeekMessage(msg, platform::window::PM_REMOVE)) { }
        TempDirTest::TearDown();
    }
    void Command(uint32_t id)
    {
        // SendMessage returns only after the window has handled the command, so its effect can be
        // checked right away.
        platform::window::SendMessage(m_window, platform::window::WM_COMMAND, id, 0);
    }

    platform::window::Hwnd m_window = nullptr;
};

TEST_F(AgentWindowCommands, OptionCommandsToggle)
{
    using namespace agent::resources;
    gpd.m_bPlaySounds = 1;
    gpd.m_bShowSystemMessages = 1;
    Command(IDM_PLAY_SOUNDS);
    EXPECT_EQ(gpd.m_bPlaySounds.load(), 0);
    Command(IDM_PLAY_SOUNDS);
    EXPECT_EQ(gpd.m_bPlaySounds.load(), 1);
    Command(IDM_SHOW_MESSAGES);
    EXPECT_EQ(gpd.m_bShowSystemMessages.load(), 0);

    // Do not disturb toggles only its own bit; the other status flags are kept.
    gpd.m_dwStatusFlags = agent::lobby::STATUS_FLAG_A;
    Command(IDM_DO_NOT_DISTURB);
    EXPECT_EQ(gpd.m_dwStatusFlags.load(), agent::lobby::STATUS_FLAG_A | agent::lobby::STATUS_FLAG_DND);
    Command(IDM_DO_NOT_DISTURB);
    EXPECT_EQ(gpd.m_dwStatusFlags.load(), agent::lobby::STATUS_FLAG_A);
}

TEST_F(AgentWindowCommands, ExitDestroysTheWindowAndQuits)
{
    Command(agent::resources::IDM_EXIT);
    EXPECT_FALSE(platform::window::IsWindow(m_window));
    platform::window::Msg msg;
    bool quit = false;
    // Drains the whole queue; the quit may follow other messages.
    while (platform::window::PeekMessage(msg, platform::window::PM_REMOVE))
        quit = quit || msg.message == platform::window::WM_QUIT;
    EXPECT_TRUE(quit);
}

TEST_F(AgentWindowCommands, ShowAndHideNotificationsSetTheShownFlag)
{
    using namespace platform::window;
    // Shown without being activated; the window's own show and hide handling updates gpd.m_bShown.
    ShowWindow(m_window, SW_SHOWNA);
    EXPECT_EQ(gpd.m_bShown.load(), 1);
    ShowWindow(m_window, SW_HIDE);
    EXPECT_EQ(gpd.m_bShown.load(), 0);
}

} // namespace
