// The agent window: edge snapping, the strip animation drawn frame by frame,
// the state texts, what the window shows on screen in each network state, and
// the commands of the popup menu.
#include "agent/window/agent_window.h"

#include "agent/state/gpd.h"
#include "agent/graphics/theme.h"
#include "agent/state/net_state.h"
#include "protocol/wire/player_records.h"
#include "agent/resources/menus.h"
#include "tests/agent/state/temp_dir_fixture.h"
#include "tests/agent/graphics/bmp_builder.h"
#include "tests/agent/window/window_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace agent::core;
using platform::gdi::Pixel;

TEST(AgentWindowSnap, EdgesWithinReachSnap)
{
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
        // Each row is a left or top coordinate snapped against a 1024-wide screen. A distance
        // under 32 from either edge pulls the window onto that edge, and a distance of exactly 32
        // leaves it where it is. Values beyond an edge are clamped back, so 1000 becomes 958 and
        // -40 becomes 0.
        EXPECT_EQ(SnapCoordinate(row.value, 1024, AGENT_WINDOW_SIZE), row.expected);
    }
}

TEST(AgentWindowStates, TextIndexOfEachState)
{
    // States 0 to 3 map to text indices of the same number, and state 6 maps to index 5. States 4
    // and 5 get -1, meaning no text; the on-screen test below relies on state 4 drawing nothing.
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
    // BMP rows are padded to a multiple of four bytes, so a width of 42 gives 126 bytes, rounded
    // up to 128.
    int32_t stride = (width * 3 + 3) & ~3;
    uint32_t imageSize = static_cast<uint32_t>(stride * height);
    std::string bytes;
    // All header fields are written low byte first, as the BMP format stores them.
    auto put16 = [&](uint32_t v) { bytes += char(v & 0xFF), bytes += char((v >> 8) & 0xFF); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    bytes += "BM";
    // The file size is the 54 header bytes (a 14-byte file header plus a 40-byte info header) plus
    // the pixel data, which also makes 54 the offset to the pixels.
    put32(54 + imageSize);
    put32(0);
    put32(54);
    put32(40);
    put32(static_cast<uint32_t>(width));
    // A positive height marks the rows as stored bottom-up.
    put32(static_cast<uint32_t>(height));
    // One plane at 24 bits per pixel.
    put16(1);
    put16(24);
    // No compression. The image size is then given, and 2835 pixels per metre is used for both
    // resolutions.
    put32(0);
    put32(imageSize);
    put32(2835);
    put32(2835);
    // Zero palette entries used and zero marked important, since a 24-bit image has no palette.
    put32(0);
    put32(0);
    for (int32_t y = 0; y < height; ++y) {
        std::string row;
        for (int32_t x = 0; x < width; ++x) {
            Pixel p = colourOf(x);
            // The three colour bytes go out from the Pixel's low byte upward.
            row += char(p & 0xFF), row += char((p >> 8) & 0xFF), row += char((p >> 16) & 0xFF);
        }
        // Each row is padded with zero bytes up to the stride.
        row.resize(static_cast<size_t>(stride), '\0');
        bytes += row;
    }
    return bytes;
}

// Frame n of the left strip (columns 7n..7n+6) is painted in grey level 40n + 20.
Pixel FrameColour(int32_t x)
{
    // Column 13 is in frame 1, so its level is 60. Frame 5 gives 220, which still fits in a byte.
    auto level = static_cast<uint8_t>(40 * (x / 7) + 20);
    return platform::gdi::MakePixel(level, level, level);
}

class AgentWindowPaint : public agent::test::TempDirTest {
protected:
    // The theme is unloaded before the temporary folder holding its pictures is removed.
    void TearDown() override
    {
        agent::graphics::UnloadTheme();
        TempDirTest::TearDown();
    }
};

TEST_F(AgentWindowPaint, StripFramesGoUpAndBackOnSuccessivePaints)
{
    // 42 columns hold six 7-pixel frames, and the picture is 49 rows high.
    WriteFile("OrbWeave/Default/wdlq-lefdu.bmp", StripBmp(42, 49, &FrameColour));
    agent::graphics::LoadTheme(agent::graphics::DEFAULT_THEME);
    // A null picture here would mean the theme never found the strip file, and every later check
    // would fail for that reason.
    ASSERT_NE(agent::graphics::ThemePicture(agent::graphics::PICTURE_STRIP_LEFT), nullptr);
    ResetStripFrames();
    gpd.m_bShown = 1;
    gpd.m_dwIndicators[0] = 1;

    // Each paint of a lit strip advances it one frame: up from 0 to 5, back down to 0, then up
    // again.
    const int expected[] = { 0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0, 1, 2 };
    for (int frame : expected) {
        // A fresh surface for each paint, so no earlier frame can be left behind in the pixels.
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
    // Both rows paint with only one of the two conditions missing, so each condition on its own
    // must stop the strip.
    for (Row row : { Row { "hidden", 0, 1 }, Row { "flag clear", 1, 0 } }) {
        SCOPED_TRACE(row.name);
        gpd.m_bShown = row.shown;
        gpd.m_dwIndicators[0] = row.flag;
        auto surface = platform::gdi::Surface::Create(AGENT_WINDOW_SIZE, AGENT_WINDOW_SIZE);
        platform::gdi::DeviceContext dc(surface);
        PaintAgentPicture(dc, AGENT_WINDOW_SIZE, AGENT_WINDOW_SIZE);
        // Frame 0 is what the first paint would have drawn had the strip been drawn at all.
        EXPECT_NE(surface->At(6, 20), FrameColour(0));
    }
    // The strip did not move while it was not drawn.
    EXPECT_EQ(AdvanceStripFrame(0), 0);
}

// --- The window as the screen shows it: the real paint path (double buffer,
// palette, strips, state text) captured from the display.

// Strip s (0 left, 1 top, 2 right, 3 bottom), frame n: a colour of its own.
uint32_t StripFrameRgb(int strip, int frame)
{
    // Red follows the frame, green follows the strip, and blue is fixed at 0x90. For example,
    // strip 1 at frame 2 is 0x645090. No two strip and frame pairs share a colour.
    return uint32_t(20 + 40 * frame) << 16 | uint32_t(30 + 50 * strip) << 8 | 0x90;
}
// Its blue byte 0x8C differs from the 0x90 of every strip colour, so a pixel showing the window's
// picture can never be mistaken for a strip.
constexpr uint32_t AGENT_PICTURE_RGB = 0xC8B48C;

// A strip picture of six 7-pixel frames: side by side for the left and right
// strips; one above the other for the top and bottom strips, frame 0 at the
// bottom (rows are stored bottom-up and the stretched draw counts its source
// rows from there).
std::string StripPicture(int strip, int32_t longSide)
{
    // The left and right strips lay their frames along x; the top and bottom strips lay them along
    // y.
    bool sideBySide = strip == 0 || strip == 2;
    agent::test::BmpLayout layout;
    layout.bitCount = 24;
    // Six frames of 7 pixels make 42 along the frame axis.
    layout.width = sideBySide ? 42 : longSide;
    layout.height = sideBySide ? longSide : 42;
    for (int32_t y = 0; y < layout.height; ++y) {
        std::vector<uint32_t> row;
        for (int32_t x = 0; x < layout.width; ++x)
            row.push_back(StripFrameRgb(strip, sideBySide ? x / 7 : 5 - y / 7));
        layout.rows.push_back(row);
    }
    return agent::test::AsString(agent::test::BuildBmp(layout));
}

std::string PlainPicture(int32_t width, int32_t height, uint32_t rgb)
{
    agent::test::BmpLayout layout;
    layout.bitCount = 24;
    layout.width = width;
    layout.height = height;
    // Every row is the same single colour.
    layout.rows.assign(size_t(height), std::vector<uint32_t>(size_t(width), rgb));
    return agent::test::AsString(agent::test::BuildBmp(layout));
}

class AgentWindowOnScreen : public agent::test::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        std::filesystem::copy_file(OW_SOURCE_DIR "/data/Orbweave.txt", "Orbweave.txt");
        // The agent picture covers the whole 66 by 66 window in one flat colour.
        WriteFile("OrbWeave/Default/wdl-q-du.bmp", PlainPicture(66, 66, AGENT_PICTURE_RGB));
        WriteFile("OrbWeave/Default/wdlq-lefdu.bmp", StripPicture(0, 49));
        WriteFile("OrbWeave/Default/wdlq-topdu.bmp", StripPicture(1, 49));
        WriteFile("OrbWeave/Default/wdlq-ritdu.bmp", StripPicture(2, 49));
        WriteFile("OrbWeave/Default/wdlq-botdu.bmp", StripPicture(3, 48));
        agent::graphics::LoadTheme(agent::graphics::DEFAULT_THEME);
        agent::test::EnsureAgentWindowClasses();
        using namespace platform::window;
        // The window is placed at the top right of the 1024-wide screen, which is the region
        // Capture reads back.
        m_window = CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, AGENT_WINDOW_CLASS, "", WS_POPUP,
            1024 - AGENT_WINDOW_SIZE, 0, AGENT_WINDOW_SIZE, AGENT_WINDOW_SIZE, nullptr, 0, nullptr);
        ASSERT_NE(m_window, nullptr);
        ShowWindow(m_window, SW_SHOWNA);
    }
    void TearDown() override
    {
        using namespace platform::window;
        if (IsWindow(m_window))
            DestroyWindow(m_window);
        Msg msg;
        // Any messages left by the destroyed window are drained, so the next test starts with an
        // empty queue.
        while (PeekMessage(msg, PM_REMOVE)) { }
        agent::graphics::UnloadTheme();
        TempDirTest::TearDown();
    }

    // Repaints the window and takes what the screen shows of it.
    platform::display::Image Capture()
    {
        using namespace platform::window;
        InvalidateRect(m_window, nullptr, false);
        UpdateWindow(m_window);
        platform::display::Image screen = GetBackend().CaptureScreen();
        platform::display::Image window;
        window.width = AGENT_WINDOW_SIZE;
        window.height = AGENT_WINDOW_SIZE;
        for (int y = 0; y < AGENT_WINDOW_SIZE; ++y)
            for (int x = 0; x < AGENT_WINDOW_SIZE; ++x)
                window.pixels.push_back(screen.At(1024 - AGENT_WINDOW_SIZE + x, y) & 0xFFFFFF);
        return window;
    }

    platform::window::Hwnd m_window = nullptr;
};

// The band where the state text stands (centred at x 33, baseline y 39),
// clear of the strips.
std::vector<uint32_t> TextBand(const platform::display::Image& image)
{
    std::vector<uint32_t> band;
    // Rows 22 to 45 and columns 11 to 55 surround the text.
    for (int y = 22; y < 46; ++y)
        for (int x = 11; x < 56; ++x)
            band.push_back(image.At(x, y));
    return band;
}

TEST_F(AgentWindowOnScreen, EachStateShowsItsTextAndTheLitStripsStepOnEachPaint)
{
    struct Row {
        const char* name;
        uint32_t state;
        bool text;
    };
    const Row rows[] = {
        { "offline", agent::lobby::NETSTATE_OFFLINE, true },
        { "connected", agent::lobby::NETSTATE_CONNECTED, true },
        { "users", agent::lobby::NETSTATE_USERS, true },
        { "opponent", agent::lobby::NETSTATE_OPPONENT, true },
        { "no such state", 4, false },
        { "dropped", agent::lobby::NETSTATE_DROP, true },
    };
    // A point well inside each strip: left, top, right, bottom.
    const std::array<std::pair<int, int>, STRIP_COUNT> inside { { { 6, 14 }, { 35, 6 }, { 61, 14 },
        { 34, 61 } } };
    // Nine paints run through the whole rise to frame 5 and partway back down.
    const int frames[] = { 0, 1, 2, 3, 4, 5, 4, 3, 2 };
    std::set<std::vector<uint32_t>> texts;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gpd.m_nNetState = row.state;
        // Every strip is lit, so all four should step together.
        for (auto& indicator : gpd.m_dwIndicators)
            indicator = 1;
        // Each state restarts the strips at frame 0, so the frame expected on a given paint is the
        // same for every row.
        ResetStripFrames();
        for (size_t paint = 0; paint < std::size(frames); ++paint) {
            platform::display::Image image = Capture();
            // A point outside every strip must show the plain agent picture on each paint.
            ASSERT_EQ(image.At(33, 2), AGENT_PICTURE_RGB);
            for (int strip = 0; strip < STRIP_COUNT; ++strip) {
                auto [x, y] = inside[size_t(strip)];
                ASSERT_EQ(image.At(x, y), StripFrameRgb(strip, frames[paint]))
                    << "strip " << strip << ", paint " << paint;
            }
            // The text is checked on the first paint only; the later paints check only the strips.
            if (paint != 0)
                continue;
            std::vector<uint32_t> band = TextBand(image);
            bool drawn = false;
            for (uint32_t pixel : band)
                drawn = drawn || pixel != AGENT_PICTURE_RGB;
            // State 4 has no text index, so its band must stay plain.
            EXPECT_EQ(drawn, row.text);
            if (row.text)
                texts.insert(band);
        }
    }
    // Five states, five different words.
    EXPECT_EQ(texts.size(), 5u);
}

TEST_F(AgentWindowOnScreen, OnlyTheLitStripsShowAndTheOthersKeepTheirFrame)
{
    // Only the bottom strip is lit, and the other three strips stay dark.
    gpd.m_nNetState = agent::lobby::NETSTATE_USERS;
    ResetStripFrames();
    gpd.m_dwIndicators[3] = 1; // a message waits: the bottom strip
    Capture();
    // The first capture drew frame 0, so this second one shows frame 1.
    platform::display::Image image = Capture();
    EXPECT_EQ(image.At(34, 61), StripFrameRgb(3, 1));
    // Unlit strips draw nothing, leaving the agent picture visible at their points.
    EXPECT_EQ(image.At(6, 14), AGENT_PICTURE_RGB);
    EXPECT_EQ(image.At(35, 6), AGENT_PICTURE_RGB);
    EXPECT_EQ(image.At(61, 14), AGENT_PICTURE_RGB);

    // A chat request arrives: the left strip starts at its first frame while
    // the bottom one goes on.
    gpd.m_dwIndicators[0] = 1;
    image = Capture();
    // Each strip keeps its own frame: the newly lit left strip shows frame 0 while the bottom
    // strip advances to frame 2.
    EXPECT_EQ(image.At(6, 14), StripFrameRgb(0, 0));
    EXPECT_EQ(image.At(34, 61), StripFrameRgb(3, 2));
}

// The window is created but never shown, because these tests only send it commands.
class AgentWindowCommands : public agent::test::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        agent::test::EnsureAgentWindowClasses();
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
        // SendMessage runs the window procedure before returning, so the gpd fields can be checked
        // straight after.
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

    gpd.m_dwStatusFlags = agent::lobby::STATUS_FLAG_A;
    // Do not disturb toggles only its own bit, and STATUS_FLAG_A survives both sends.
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
    // The queue is drained completely, recording whether a WM_QUIT was among the messages.
    while (platform::window::PeekMessage(msg, platform::window::PM_REMOVE))
        quit = quit || msg.message == platform::window::WM_QUIT;
    EXPECT_TRUE(quit);
}

TEST_F(AgentWindowCommands, ShowAndHideNotificationsSetTheShownFlag)
{
    using namespace platform::window;
    // Showing and hiding the window must update gpd.m_bShown, which the strip painting reads.
    ShowWindow(m_window, SW_SHOWNA);
    EXPECT_EQ(gpd.m_bShown.load(), 1);
    ShowWindow(m_window, SW_HIDE);
    EXPECT_EQ(gpd.m_bShown.load(), 0);
}

} // namespace
