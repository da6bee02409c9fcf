// Input routing: the "move by caption" drag of a captionless window, double
// clicks only within time and distance, capture, and clicks on disabled
// windows behind a modal dialog going nowhere.
#include "tests/window/window_test_support.h"

#include <gtest/gtest.h>

namespace window_test {
namespace {

    // Counters that DragProc bumps and each test polls through PumpUntil; they are atomics, and
    // SetUp sets them back to zero before every test and, in the double-click test, before every
    // table row.
    std::atomic<int> g_downs { 0 };
    std::atomic<int> g_doubles { 0 };
    std::atomic<int> g_ups { 0 };

    // Counts left presses, double clicks and releases. A press is turned into a move-by-caption
    // drag, sent synchronously, so the press counter goes up before the drag runs and the release
    // that ends the drag is never seen here as WM_LBUTTONUP.
    LResult DragProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
    {
        switch (message) {
        case WM_LBUTTONDOWN:
            g_downs.fetch_add(1);
            // As the agent window does: drag by the client area; returns on release.
            SendMessage(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
            return 0;
        case WM_LBUTTONDBLCLK:
            g_doubles.fetch_add(1);
            return 0;
        case WM_LBUTTONUP:
            g_ups.fetch_add(1);
            return 0;
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
        }
    }

    class InputTest : public ::testing::Test {
    protected:
        static void SetUpTestSuite()
        {
            EnsureHeadless();
            WindowClass wc;
            wc.name = "ow_test_drag";
            // Asks for WM_LBUTTONDBLCLK delivery; the double-click test counts those through
            // g_doubles.
            wc.style = CS_DBLCLKS;
            wc.proc = DragProc;
            (void)RegisterClass(wc);
        }
        void SetUp() override
        {
            g_downs = 0;
            g_doubles = 0;
            g_ups = 0;
        }
        // Injects one left-button event for a top-level window, with the screen point and the same
        // point relative to the window's rectangle as read at injection time. For a window at
        // (900, 10), the screen point (910, 20) gives x = 10, y = 10.
        static void Mouse(Hwnd top, platform::display::InputKind kind, Point screen)
        {
            Rect wr;
            GetWindowRect(top, wr);
            platform::display::InputEvent e;
            e.window = HandleValue(top);
            e.kind = kind;
            e.button = platform::display::MouseButton::Left;
            e.screenX = screen.x;
            e.screenY = screen.y;
            e.x = screen.x - wr.left;
            e.y = screen.y - wr.top;
            GetBackend().InjectInput(e);
        }
    };

    TEST_F(InputTest, MoveByCaptionDragsUntilTheButtonIsReleased)
    {
        using K = platform::display::InputKind;
        Hwnd w = CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "ow_test_drag", "", WS_POPUP | WS_VISIBLE,
            900, 10, 66, 66, nullptr, 0, nullptr);
        ASSERT_TRUE(w);
        // The pointer is moved over the window first so the press lands on it.
        Mouse(w, K::MouseMove, { 910, 20 });
        Mouse(w, K::MouseDown, { 910, 20 });
        Mouse(w, K::MouseMove, { 850, 60 });
        Mouse(w, K::MouseMove, { 800, 120 });
        Mouse(w, K::MouseUp, { 800, 120 });
        // All five events are queued before any pumping; the pump delivers the press, and the drag
        // started from it consumes the moves and the release.
        ASSERT_TRUE(PumpUntil([&] { return g_downs.load() == 1; }));
        Rect r;
        GetWindowRect(w, r);
        // The pointer went from (910, 20) to (800, 120), a shift of (-110, +100), so the window
        // moves from (900, 10) to (790, 110) and keeps its 66-pixel size.
        EXPECT_EQ(r.left, 790);
        EXPECT_EQ(r.top, 110);
        EXPECT_EQ(r.Width(), 66);
        EXPECT_EQ(g_ups.load(), 0); // the release ended the drag
        EXPECT_FALSE(GetCapture());
        DestroyWindow(w);
    }

    TEST_F(InputTest, DoubleClickNeedsTheSamePlaceAndAShortTime)
    {
        using K = platform::display::InputKind;
        Hwnd w = CreateWindowEx(
            0, "ow_test_drag", "", WS_POPUP | WS_VISIBLE, 100, 100, 66, 66, nullptr, 0, nullptr);
        // One case: where the second press lands, how long to wait before it, and how many double
        // clicks that must produce.
        struct Row {
            const char* name;
            Point second;
            int pauseMs;
            int doubles;
        };
        const Row rows[] = {
            { "same place, quick", { 120, 120 }, 0, 1 },
            { "ten pixels away", { 130, 120 }, 0, 0 },
            { "too slow", { 120, 120 }, static_cast<int>(GetDoubleClickTime()) + 100, 0 },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // Called again by hand so each row starts with zeroed counters.
            SetUp();
            // Released before the drag loop starts, so each press ends its drag at once.
            Mouse(w, K::MouseDown, { 120, 120 });
            Mouse(w, K::MouseUp, { 120, 120 });
            std::this_thread::sleep_for(std::chrono::milliseconds(row.pauseMs));
            Mouse(w, K::MouseDown, row.second);
            Mouse(w, K::MouseUp, row.second);
            // Each press is counted either as a press or as a double click, so a total of 2 means
            // both were handled; the quick row gives one of each.
            ASSERT_TRUE(PumpUntil([&] { return g_downs.load() + g_doubles.load() == 2; }));
            EXPECT_EQ(g_doubles.load(), row.doubles);
            // Puts the window back in case a drag moved it, then pumps for 20 ms with a predicate
            // that never holds, only to let that settle.
            MoveWindow(w, 100, 100, 66, 66, true);
            PumpUntil([] { return false; }, 20);
        }
        DestroyWindow(w);
    }

    TEST_F(InputTest, DisabledOwnerTakesNoClicks)
    {
        using K = platform::display::InputKind;
        Hwnd w = CreateWindowEx(
            0, "ow_test_drag", "", WS_POPUP | WS_VISIBLE, 300, 300, 66, 66, nullptr, 0, nullptr);
        EnableWindow(w, false);
        Mouse(w, K::MouseDown, { 310, 310 });
        Mouse(w, K::MouseUp, { 310, 310 });
        // Nothing can signal that a click was dropped, so this pumps for a fixed 50 ms before
        // checking that no press arrived.
        PumpUntil([] { return false; }, 50);
        EXPECT_EQ(g_downs.load(), 0);
        // With the window enabled again, the same events must reach the procedure, so the zero
        // above comes from the disabling.
        EnableWindow(w, true);
        Mouse(w, K::MouseDown, { 310, 310 });
        Mouse(w, K::MouseUp, { 310, 310 });
        EXPECT_TRUE(PumpUntil([&] { return g_downs.load() == 1; }));
        DestroyWindow(w);
    }

} // namespace
} // namespace window_test
