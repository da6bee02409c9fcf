// The notice box (dialog 156) run on a thread of its own as a modal box: its
// texts from the text files, its place in the middle of the screen, the
// dialog background stretched over it, white on black text, and the two ways
// to close it.
#include "agent/window/notice_box.h"

#include "agent/graphics/theme.h"
#include "agent/resources/dialogs.h"
#include "platform/window/dialog.h"
#include "tests/agent/state/temp_dir_fixture.h"
#include "tests/agent/graphics/bmp_builder.h"
#include "tests/agent/window/window_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <string>

namespace {

using namespace agent::core;
using namespace platform::window;

// The dialog background: its top-left quarter in one colour, the rest in
// another, so a stretch that keeps the picture upright can be seen.
constexpr uint32_t TOP_LEFT_RGB = 0xB03020;
constexpr uint32_t ELSEWHERE_RGB = 0x2040A0;

std::string DialogBackground()
{
    agent::test::BmpLayout layout;
    layout.bitCount = 24;
    layout.width = 300;
    layout.height = 180;
    for (int32_t y = 0; y < layout.height; ++y) {
        std::vector<uint32_t> row;
        for (int32_t x = 0; x < layout.width; ++x)
            row.push_back(x < 150 && y < 90 ? TOP_LEFT_RGB : ELSEWHERE_RGB);
        layout.rows.push_back(row);
    }
    return agent::test::AsString(agent::test::BuildBmp(layout));
}

class NoticeBox : public agent::test::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        std::filesystem::copy_file(OW_SOURCE_DIR "/data/Orbweave.txt", "Orbweave.txt");
        WriteFile("OrbWeave/Default/DialogBackground.bmp", DialogBackground());
        agent::graphics::LoadTheme(agent::graphics::DEFAULT_THEME);
        agent::test::EnsureAgentWindowClasses();
        agent::resources::RegisterDialogResources();
    }
    void TearDown() override
    {
        // A box a failed check left open is closed, so the thread ends.
        if (m_box && IsWindow(m_box))
            PostMessage(m_box, WM_COMMAND, IDOK, 0);
        if (m_result.valid())
            m_result.wait_for(std::chrono::seconds(10));
        agent::graphics::UnloadTheme();
        TempDirTest::TearDown();
    }

    // Opens the box on a thread of its own and waits until it shows.
    void Open(const char* text)
    {
        m_result = std::async(std::launch::async, [text] { return ShowNoticeBox(text); });
        ASSERT_TRUE(agent::test::PumpUntil([&] {
            m_box = FindWindow("#32770", "OrbWeave");
            return m_box != nullptr && IsWindowVisible(m_box);
        }));
    }

    intptr_t Result()
    {
        if (m_result.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            return -100;
        return m_result.get();
    }

    Hwnd m_box = nullptr;
    std::future<intptr_t> m_result;
};

TEST_F(NoticeBox, ShowsItsTextsCentredOverTheStretchedBackgroundAndOkEndsWithOne)
{
    Open("The duel was dropped.");
    EXPECT_EQ(GetWindowText(m_box), "OrbWeave"); // APP_TITLE_STRING
    EXPECT_EQ(GetWindowText(GetDlgItem(m_box, IDOK)), "Close"); // string 7 of MISC_DIALOG_TITLES
    Hwnd edit = GetDlgItem(m_box, agent::resources::IDC_NOTICE_TEXT);
    EXPECT_EQ(GetWindowText(edit), "The duel was dropped.");

    Rect box;
    ASSERT_EQ(GetWindowRect(m_box, box), WINDOW_OK);
    EXPECT_NEAR(box.left + box.Width() / 2, 512, 1);
    EXPECT_NEAR(box.top + box.Height() / 2, 384, 1);

    ASSERT_EQ(UpdateWindow(m_box), WINDOW_OK);
    platform::display::Image screen = GetBackend().CaptureScreen();
    Rect client;
    ASSERT_EQ(GetClientRect(m_box, client), WINDOW_OK);
    Point origin { 0, 0 };
    ASSERT_EQ(ClientToScreen(m_box, origin), WINDOW_OK);
    auto at = [&](int x, int y) { return screen.At(origin.x + x, origin.y + y) & 0xFFFFFF; };
    EXPECT_EQ(at(2, 2), TOP_LEFT_RGB);
    EXPECT_EQ(at(client.Width() - 3, client.Height() - 3), ELSEWHERE_RGB);
    EXPECT_EQ(at(2, client.Height() - 3), ELSEWHERE_RGB);

    // The read-only text: white letters on black.
    Rect field;
    ASSERT_EQ(GetWindowRect(edit, field), WINDOW_OK);
    EXPECT_EQ(screen.At(field.left + 3, field.bottom - 3) & 0xFFFFFF, 0u);
    bool white = false;
    for (int y = field.top; y < field.top + 20; ++y)
        for (int x = field.left; x < field.left + 60; ++x)
            white = white || (screen.At(x, y) & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_TRUE(white);

    PostMessage(GetDlgItem(m_box, IDOK), WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(Result(), 1);
    EXPECT_FALSE(IsWindow(m_box));
}

TEST_F(NoticeBox, EscapeEndsWithTwo)
{
    Open("Going away");
    PostMessage(GetDlgItem(m_box, IDOK), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(Result(), 2);
}

} // namespace
