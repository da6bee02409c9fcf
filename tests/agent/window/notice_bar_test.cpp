// The notice bar with its timer thread: queued notices show as one joined
// line, the bar appears across the top of the screen, a click empties it, and
// the next notice brings it back.
#include "agent/window/notice_bar.h"

#include "agent/state/gpd.h"
#include "agent/state/notices.h"
#include "tests/agent/state/temp_dir_fixture.h"
#include "tests/agent/window/window_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace agent::core;
using namespace platform::window;

class NoticeBarTest : public agent::test::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        agent::test::EnsureAgentWindowClasses();
        m_bar = CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, NOTICE_BAR_CLASS, "", WS_POPUP, 0, 0, 0, 0,
            nullptr, 0, nullptr);
        ASSERT_NE(m_bar, nullptr);
        gpd.m_bRunning = 1;
        ASSERT_TRUE(StartNoticeTimer(m_bar));
        ShowWindow(m_bar, SW_SHOWNA);
    }
    void TearDown() override
    {
        gpd.m_bRunning = 0;
        StopNoticeTimer();
        DestroyWindow(m_bar);
        TempDirTest::TearDown();
    }
    bool Visible() const { return IsWindowVisible(m_bar); }

    Hwnd m_bar = nullptr;
};

TEST_F(NoticeBarTest, EmptyBarHidesOnTheFirstPass)
{
    EXPECT_TRUE(agent::test::PumpUntil([&] { return !Visible(); }));
}

TEST_F(NoticeBarTest, ThreeNoticesShowAsOneLineAcrossTheTop)
{
    QueueNoticeText("First notice");
    QueueNoticeText("Second notice");
    QueueNoticeText("Third notice");
    // The timer may pass between two of the queueing calls and show the first
    // notice alone for one pass: wait for the pass that has all three.
    const std::string expected = "First notice. Second notice. Third notice.";
    ASSERT_TRUE(agent::test::PumpUntil([&] { return Visible() && CurrentNoticeLine() == expected; }));
    EXPECT_EQ(CurrentNoticeLine(), "First notice. Second notice. Third notice.");
    Rect rect;
    ASSERT_EQ(GetWindowRect(m_bar, rect), WINDOW_OK);
    EXPECT_EQ(rect, (Rect { 0, 0, 1024, NOTICE_BAR_HEIGHT }));
}

TEST_F(NoticeBarTest, ClickEmptiesTheBarAndTheNextNoticeShowsItAgain)
{
    QueueNoticeText("One");
    QueueNoticeText("Two!");
    ASSERT_TRUE(agent::test::PumpUntil([&] { return Visible() && CurrentNoticeLine() == "One. Two!"; }));

    SendMessage(m_bar, WM_LBUTTONUP, 0, 0);
    EXPECT_FALSE(Visible());
    for (const NoticeSlot& slot : SnapshotNotices())
        EXPECT_EQ(slot.inUse, 0u);

    // Queued at once, so the count may look unchanged to the timer: the bar
    // must come back all the same.
    QueueNoticeText("Three");
    EXPECT_TRUE(agent::test::PumpUntil([&] { return Visible() && CurrentNoticeLine() == "Three."; }));
}

// Several long notices at once wrap to more lines than the bar's usual
// height holds: the bar grows so the last (newest) one is not cut off, and
// goes back to its height when a short line follows.
TEST_F(NoticeBarTest, ALineTooLongForTheBarMakesItTaller)
{
    auto height = [&] {
        Rect rect;
        return GetWindowRect(m_bar, rect) == WINDOW_OK ? rect.bottom - rect.top : -1;
    };
    std::string words;
    for (int i = 0; i < 20; ++i)
        words += " word" + std::to_string(i);
    for (int i = 0; i < 6; ++i)
        QueueNoticeText(("Notice " + std::to_string(i) + words).c_str());
    ASSERT_TRUE(agent::test::PumpUntil([&] {
        return Visible() && CurrentNoticeLine().find("Notice 5") != std::string::npos
            && height() > NOTICE_BAR_HEIGHT;
    })) << height();
    Rect rect;
    ASSERT_EQ(GetWindowRect(m_bar, rect), WINDOW_OK);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right - rect.left, 1024);
    EXPECT_LE(rect.bottom, 768 / 2);

    SendMessage(m_bar, WM_LBUTTONUP, 0, 0);
    QueueNoticeText("Short");
    EXPECT_TRUE(agent::test::PumpUntil([&] { return Visible() && height() == NOTICE_BAR_HEIGHT; }))
        << height();
}

TEST_F(NoticeBarTest, ExpiredNoticesLeaveAndTheBarHides)
{
    QueueNoticeText("Short lived");
    ASSERT_TRUE(agent::test::PumpUntil([&] { return Visible(); }));
    // Age the notice to its last pass instead of waiting eight seconds.
    (void)AgeNotices(NOTICE_LIFETIME_MS - NOTICE_TIMER_PASS_MS);
    EXPECT_TRUE(agent::test::PumpUntil([&] { return !Visible() && CurrentNoticeLine().empty(); }));
}

TEST_F(NoticeBarTest, TimerEndsWhenTheRunningFlagClears)
{
    gpd.m_bRunning = 0;
    StopNoticeTimer(); // returns: the thread saw the flag within a pass
    SUCCEED();
}

} // namespace
