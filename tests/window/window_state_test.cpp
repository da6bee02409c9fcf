// Top-level window states the user sees on the screen: minimised windows
// leave the screen capture (with the windows they own) and come back when
// restored by the program or by the user's desktop; tool windows, which have
// no taskbar entry to come back from, are never minimised; owned windows stay
// in front of their owner however the owner is raised; FlashWindow's request
// for attention lasts until the window is activated.
#include "tests/window/window_test_support.h"

#include "platform/gdi/gdi.h"

#include <gtest/gtest.h>

namespace window_test {
namespace {

    namespace d = platform::display;
    namespace gdi = platform::gdi;

    // Holds the wParam of the most recent WM_ACTIVATE seen by any window of the three test
    // classes; the minimise test reads its low word (WA_INACTIVE) and its high word (minimised
    // flag) after a deactivation.
    std::atomic<WParam> g_lastActivate { 0 };

    // Records activation and otherwise leaves every message to DefWindowProc, so the windows
    // behave as default windows do.
    LResult StateProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
    {
        if (message == WM_ACTIVATE) {
            g_lastActivate = wParam;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    }

    // Dispatches until the queue is empty; per Settle's comment, WM_PAINT comes out last, so a
    // drained queue also means invalid windows have painted.
    void Drain()
    {
        Msg msg;
        while (PeekMessage(msg, PM_REMOVE)) {
            DispatchMessage(msg);
        }
    }

    // Maps 0, 1 and 2 to the red, green and blue classes registered in SetUpTestSuite; callers
    // must pass one of those three.
    const char* ClassFor(int colour)
    {
        static const char* names[] = { "ow_test_state_red", "ow_test_state_green", "ow_test_state_blue" };
        return names[colour];
    }

    class WindowStateTest : public ::testing::Test {
    protected:
        // Runs once for the suite: every window of a class paints its solid background brush,
        // which is the colour the tests then look for on the screen.
        static void SetUpTestSuite()
        {
            EnsureHeadless();
            const gdi::ColourRef colours[]
                = { gdi::Rgb(220, 0, 0), gdi::Rgb(0, 200, 0), gdi::Rgb(0, 0, 230) };
            // The same index picks both the class name and its brush colour, keeping ClassFor(i)
            // and colours[i] paired.
            for (int i = 0; i < 3; ++i) {
                WindowClass wc;
                wc.name = ClassFor(i);
                wc.proc = StateProc;
                wc.background = gdi::Brush::CreateSolid(colours[i]);
                (void)RegisterClass(wc);
            }
        }

        // Destroys whatever windows a test left in m_windows; a test that destroys its own window
        // must also remove it from the list.
        void TearDown() override
        {
            for (Hwnd w : m_windows) {
                DestroyWindow(w);
            }
        }

        // Converts the rectangle to position and size, e.g. {300, 300, 400, 380} gives a 100x80
        // popup at (300, 300). Settling before returning lets creation, activation and painting
        // finish before the test reads the screen.
        Hwnd Make(int colour, Rect r, Hwnd owner = nullptr, uint32_t exStyle = 0)
        {
            Hwnd w = CreateWindowEx(exStyle, ClassFor(colour), "", WS_POPUP | WS_VISIBLE, r.left, r.top,
                r.Width(), r.Height(), owner, 0, nullptr);
            EXPECT_TRUE(w);
            m_windows.push_back(w);
            Settle();
            return w;
        }

        // Everything queued handled and everything invalid painted (PeekMessage
        // hands out WM_PAINT once nothing else waits).
        static void Settle() { Drain(); }

        // What the screen shows at a point, and the colour `w` paints itself.
        static uint32_t ScreenAt(Point p)
        {
            // Captures the whole screen on every call, so each sample reflects the stacking at
            // that moment.
            const d::Image screen = GetBackend().CaptureScreen();
            return screen.At(p.x, p.y);
        }
        // Paints first, then samples inside the window's own capture, giving the colour in the
        // backend's pixel format so it compares directly with ScreenAt.
        static uint32_t ColourOf(Hwnd w)
        {
            UpdateWindow(w);
            return GetBackend().CaptureWindow(HandleValue(w)).At(2, 2);
        }

        std::vector<Hwnd> m_windows;
    };

    // The value ScreenAt is expected to return where no window covers the point.
    constexpr uint32_t DESKTOP = 0xFF000000;

    // As the user's desktop reports it: the backend's input path.
    void FromDesktop(Hwnd top, d::InputKind kind)
    {
        // Builds one event addressed to the top-level window and injects it through the backend;
        // its effect shows only after the queue is settled.
        d::InputEvent e;
        e.window = HandleValue(top);
        e.kind = kind;
        GetBackend().InjectInput(e);
    }

    // Each row is one way to minimise and one way to restore; backOnScreen is false only for
    // SW_SHOW, which shows the window in its current minimised state.
    TEST_F(WindowStateTest, MinimisedWindowsLeaveTheScreenAndComeBackWhenRestored)
    {
        struct Row {
            const char* name;
            std::function<void(Hwnd)> minimise;
            std::function<void(Hwnd)> restore;
            bool backOnScreen;
        };
        const Row rows[] = {
            { "SW_MINIMIZE then SW_RESTORE", [](Hwnd w) { ShowWindow(w, SW_MINIMIZE); },
                [](Hwnd w) { ShowWindow(w, SW_RESTORE); }, true },
            { "SW_SHOWMINNOACTIVE then SW_SHOWNORMAL", [](Hwnd w) { ShowWindow(w, SW_SHOWMINNOACTIVE); },
                [](Hwnd w) { ShowWindow(w, SW_SHOWNORMAL); }, true },
            { "the window's own minimise box, then the taskbar",
                [](Hwnd w) { SendMessage(w, WM_SYSCOMMAND, SC_MINIMIZE, 0); },
                [](Hwnd w) { FromDesktop(w, d::InputKind::Restored); }, true },
            { "the desktop minimises and restores", [](Hwnd w) { FromDesktop(w, d::InputKind::Minimised); },
                [](Hwnd w) { FromDesktop(w, d::InputKind::Restored); }, true },
            { "SW_SHOW shows it as it is: minimised", [](Hwnd w) { ShowWindow(w, SW_MINIMIZE); },
                [](Hwnd w) { ShowWindow(w, SW_SHOW); }, false },
        };
        const Rect place { 300, 300, 400, 380 };
        const Point inside { 350, 340 };
        // Each row gets a fresh red window at the same place, so it starts visible and active.
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            Hwnd w = Make(0, place);
            const uint32_t red = ColourOf(w);
            ASSERT_EQ(ScreenAt(inside), red);
            ASSERT_EQ(GetActiveWindow(), w);

            // After minimising, the window stays visible to the program, but the screen shows the
            // desktop, nothing is hit at the point and the window is no longer active.
            row.minimise(w);
            Settle();
            EXPECT_TRUE(IsIconic(w));
            EXPECT_TRUE(IsWindowVisible(w)) << "a minimised window is still shown for the program";
            EXPECT_EQ(ScreenAt(inside), DESKTOP);
            EXPECT_EQ(GetBackend().WindowAtPoint(inside.x, inside.y), 0u);
            EXPECT_NE(GetActiveWindow(), w);
            EXPECT_EQ(LoWord(g_lastActivate.load()), WA_INACTIVE);
            EXPECT_EQ(HiWord(g_lastActivate.load()), 1u) << "the deactivation says it is minimised";

            row.restore(w);
            Settle();
            // Iconic exactly when the row does not bring the window back.
            EXPECT_EQ(IsIconic(w), !row.backOnScreen);
            EXPECT_EQ(ScreenAt(inside), row.backOnScreen ? red : DESKTOP);
            if (row.backOnScreen) {
                EXPECT_EQ(GetActiveWindow(), w);
            }
            // Clearing the list stops TearDown from destroying this window a second time.
            DestroyWindow(w);
            m_windows.clear();
        }
    }

    // The owned window lies outside the owner's rectangle, so at (450, 150) only the owned window
    // can show.
    TEST_F(WindowStateTest, OwnedWindowsLeaveAndComeBackWithTheirOwner)
    {
        Hwnd owner = Make(0, Rect { 100, 100, 300, 250 });
        Hwnd owned = Make(1, Rect { 400, 100, 500, 200 }, owner);
        const Point inOwned { 450, 150 };
        const uint32_t green = ColourOf(owned);
        ASSERT_EQ(ScreenAt(inOwned), green);
        ShowWindow(owner, SW_MINIMIZE);
        Settle();
        EXPECT_EQ(ScreenAt(inOwned), DESKTOP);
        // The owned window disappears from the screen without being hidden for the program.
        EXPECT_TRUE(IsWindowVisible(owned));
        ShowWindow(owner, SW_RESTORE);
        Settle();
        EXPECT_EQ(ScreenAt(inOwned), green);
    }

    TEST_F(WindowStateTest, ToolWindowsHaveNoTaskbarEntryAndAreNeverMinimised)
    {
        // Created without an owner and with WS_EX_TOOLWINDOW; ShowWindow(SW_MINIMIZE) must leave
        // it neither iconic nor off the screen.
        Hwnd tool = Make(2, Rect { 300, 300, 400, 380 }, nullptr, WS_EX_TOOLWINDOW);
        const Point inside { 350, 340 };
        const uint32_t blue = ColourOf(tool);
        ShowWindow(tool, SW_MINIMIZE);
        Settle();
        EXPECT_FALSE(IsIconic(tool));
        EXPECT_EQ(ScreenAt(inside), blue);
        // Minimised by the desktop all the same: the program's state wins and
        // the window comes back.
        GetBackend().MinimiseNativeWindow(HandleValue(tool), true);
        // The native window is minimised first, then the desktop reports it; after settling the
        // program's state has to restore the native window too.
        FromDesktop(tool, d::InputKind::Minimised);
        Settle();
        EXPECT_FALSE(IsIconic(tool));
        EXPECT_FALSE(GetBackend().IsNativeWindowMinimised(HandleValue(tool)));
        EXPECT_EQ(ScreenAt(inside), blue);
    }

    TEST_F(WindowStateTest, OwnedWindowsStayInFrontOfTheirOwnerHoweverItIsRaised)
    {
        // The owner and the other window overlap; the owned window overlaps both.
        Hwnd owner = Make(0, Rect { 100, 100, 300, 300 });
        // Geometry: owner spans 100–300, owned 200–260, other 150–400 on both axes.
        Hwnd owned = Make(1, Rect { 200, 200, 260, 260 }, owner);
        Hwnd other = Make(2, Rect { 150, 150, 400, 400 });
        // (230, 230) lies in all three windows, so it shows whichever of them is topmost.
        const Point allThree { 230, 230 };
        // (170, 170) lies in the owner and the other window but not the owned one, so red there
        // shows the owner rose above the other.
        const Point ownerAndOther { 170, 170 };
        const uint32_t red = ColourOf(owner);
        const uint32_t green = ColourOf(owned);
        const uint32_t blue = ColourOf(other);
        struct Row {
            const char* name;
            std::function<void()> raiseOwner;
        };
        const Row rows[] = {
            { "SetActiveWindow", [&] { SetActiveWindow(owner); } },
            { "BringWindowToTop", [&] { BringWindowToTop(owner); } },
            { "SetWindowPos HWND_TOP",
                [&] { SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); } },
            { "a click on the owner",
                [&] {
                    // (120, 120) lies in the owner only, since the other window starts at 150.
                    InjectClickAt(owner, Point { 120, 120 });
                } },
            { "shown again after hiding",
                [&] {
                    ShowWindow(owner, SW_HIDE);
                    ShowWindow(owner, SW_SHOW);
                } },
            { "restored from the taskbar",
                [&] {
                    // Settling between the two steps lets the minimise finish before the desktop
                    // reports the restore.
                    ShowWindow(owner, SW_MINIMIZE);
                    Settle();
                    FromDesktop(owner, d::InputKind::Restored);
                } },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // Each row starts with the other window on top; the assertion checks it covers even
            // the owned window.
            BringWindowToTop(other);
            Settle();
            ASSERT_EQ(ScreenAt(allThree), blue);
            row.raiseOwner();
            Settle();
            EXPECT_EQ(ScreenAt(ownerAndOther), red);
            EXPECT_EQ(ScreenAt(allThree), green) << "the owned window went behind its owner";
            EXPECT_EQ(GetBackend().WindowAtPoint(allThree.x, allThree.y), HandleValue(owned));
        }
    }

    // The expectations read FlashWindow's result as whether the window was flashing before the
    // call.
    TEST_F(WindowStateTest, FlashingLastsUntilTheWindowIsActivated)
    {
        Hwnd quiet = Make(0, Rect { 100, 100, 200, 200 });
        Hwnd busy = Make(1, Rect { 300, 100, 400, 200 });
        // The window made last is the active one.
        ASSERT_EQ(GetActiveWindow(), busy);
        EXPECT_FALSE(FlashWindow(busy, true));
        EXPECT_FALSE(FlashWindow(busy, true)) << "the active window already has the user's attention";
        // The inactive window starts not flashing; the second call reports the flashing the first
        // began.
        EXPECT_FALSE(FlashWindow(quiet, true));
        EXPECT_TRUE(FlashWindow(quiet, true));
        EXPECT_TRUE(FlashWindow(quiet, false));
        EXPECT_FALSE(FlashWindow(quiet, false));
        // Flashing again, then activation must clear the state without any call to FlashWindow.
        FlashWindow(quiet, true);
        SetActiveWindow(quiet);
        EXPECT_FALSE(FlashWindow(quiet, false)) << "activation ends the flashing";
    }

} // namespace
} // namespace window_test
