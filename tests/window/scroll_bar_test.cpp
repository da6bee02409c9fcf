// The scroll bar of the list view, the list box and the multi-line edit,
// driven with the mouse through the display backend as a user drives it:
// arrows scroll a row, the track beside the thumb a page, the thumb follows
// the pointer while held (also outside the control) and lets go on release.
// Also: keys keep the selected row of a long list in view.
#include "tests/window/window_test_support.h"

#include "platform/window/controls.h"
#include "platform/window/dialog.h"

#include <gtest/gtest.h>

#include <string>

namespace window_test {
namespace {

    namespace d = platform::display;

    // Each control gets 200 rows or lines, many more than its 200-pixel height shows.
    constexpr int ROWS = 200;
    // The arrows are BAR by BAR squares, so the track runs from BAR below the bar's top to BAR
    // above the client bottom.
    constexpr int BAR = 10; // the scroll bar's width; its arrows are squares
    constexpr int ID_LIST = 10;
    constexpr int ID_BOX = 11;
    constexpr int ID_EDIT = 12;

    // The host only holds the controls; every message goes to the default procedure.
    LResult HostProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
    {
        return DefWindowProc(hwnd, message, wParam, lParam);
    }

    // Handles everything queued so far on this thread.
    void Drain()
    {
        Msg msg;
        while (PeekMessage(msg, PM_REMOVE)) {
            DispatchMessage(msg);
        }
    }

    // A scrolling control as the test sees it: its window, its top row (or
    // first visible line) and a way to put a given row on top.
    struct Scroller {
        const char* name;
        Hwnd hwnd = nullptr;
        // Reads the control's current top row or first visible line.
        std::function<int()> top;
        // Puts the given row on top; each control does it differently.
        std::function<void(int)> setTop;
        uint32_t countMessage = 0; // answers the number of rows or lines
        int barTop = 0; // client y where the scroll bar begins (below the list view's header)
    };

    class ScrollBarTest : public ::testing::Test {
    protected:
        static void SetUpTestSuite()
        {
            EnsureHeadless();
            WindowClass wc;
            wc.name = "ow_test_scroll_host";
            wc.proc = HostProc;
            (void)RegisterClass(wc);
        }

        void SetUp() override
        {
            // The host is 600 by 300 at (100, 100); the three 180 by 200 controls sit side by side
            // at host x 10, 200 and 390.
            m_host = CreateWindowEx(0, "ow_test_scroll_host", "host", WS_POPUP | WS_VISIBLE, 100, 100, 600,
                300, nullptr, 0, nullptr);
            ASSERT_TRUE(m_host);
            m_list = CreateWindowEx(0, CLASS_LISTVIEW, "", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL,
                10, 10, 180, 200, m_host, ID_LIST, nullptr);
            m_box = CreateWindowEx(0, CLASS_LISTBOX, "", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 200, 10, 180,
                200, m_host, ID_BOX, nullptr);
            m_edit = CreateWindowEx(0, CLASS_EDIT, "",
                WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | WS_VSCROLL, 390, 10, 180, 200, m_host,
                ID_EDIT, nullptr);
            ASSERT_TRUE(m_list && m_box && m_edit);
            ListViewColumn column;
            column.mask = LVCF_TEXT | LVCF_WIDTH;
            // The column's text field takes a non-const pointer, hence the cast of the literal.
            column.text = const_cast<char*>("Name");
            column.width = 150;
            ListViewInsertColumn(m_list, 0, column);
            std::string transcript;
            // Each control gets the same rows; the edit receives them as one text with a "\r\n"
            // after each row.
            for (int i = 0; i < ROWS; ++i) {
                std::string text = "row " + std::to_string(i);
                ListViewItem item;
                item.mask = LVIF_TEXT;
                item.item = i;
                item.text = text.data();
                ListViewInsertItem(m_list, item);
                SendMessage(m_box, LB_ADDSTRING, 0, reinterpret_cast<LParam>(text.c_str()));
                transcript += text + "\r\n";
            }
            SetWindowText(m_edit, transcript);
            // Handles the messages from filling the controls before any test injects input.
            Drain();
        }

        void TearDown() override { DestroyWindow(m_host); }

        // The lambdas capture the handles by value, so they do not refer back to the fixture.
        std::vector<Scroller> Scrollers() const
        {
            Hwnd list = m_list;
            Hwnd box = m_box;
            Hwnd edit = m_edit;
            Rect first;
            SendMessage(list, LVM_GETITEMRECT, 0, reinterpret_cast<LParam>(&first));
            // Row height comes from item 0, which all list view offsets below are measured in.
            const int rowHeight = first.Height();
            return {
                { "list view", list,
                    [list] { return static_cast<int>(SendMessage(list, LVM_GETTOPINDEX, 0, 0)); },
                    [list, rowHeight](int top) {
                        // LVM_SCROLL moves by pixels relative to the current position, so this
                        // first scrolls up by more than all 200 rows to reach the start, then down
                        // by top rows. For top = 5 it scrolls -200·h and then +5·h.
                        SendMessage(list, LVM_SCROLL, 0, -ROWS * rowHeight);
                        SendMessage(list, LVM_SCROLL, 0, top * rowHeight);
                    },
                    LVM_GETITEMCOUNT,
                    first.top - static_cast<int>(SendMessage(list, LVM_GETTOPINDEX, 0, 0)) * rowHeight },
                { "list box", box, [box] { return static_cast<int>(SendMessage(box, LB_GETTOPINDEX, 0, 0)); },
                    [box](int top) { SendMessage(box, LB_SETTOPINDEX, static_cast<WParam>(top), 0); },
                    LB_GETCOUNT, 0 },
                { "multi-line edit", edit,
                    [edit] { return static_cast<int>(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0)); },
                    [edit](int top) {
                        // EM_LINESCROLL is relative as well: up by 400 lines, far beyond the
                        // start, then down by top lines.
                        SendMessage(edit, EM_LINESCROLL, 0, -ROWS * 2);
                        SendMessage(edit, EM_LINESCROLL, 0, top);
                    },
                    EM_GETLINECOUNT, 0 },
            };
        }

        // Press at `from` (client coordinates of the control), move to `to` in
        // a few steps, release there; every event handled before the next.
        void Drag(Hwnd control, Point from, Point to)
        {
            // Points are converted from the control's client coordinates to screen ones, as the
            // injection helpers take screen points.
            Point a = from;
            Point b = to;
            ClientToScreen(control, a);
            ClientToScreen(control, b);
            InjectMouse(m_host, a, d::InputKind::MouseMove);
            InjectMouse(m_host, a, d::InputKind::MouseDown);
            Drain();
            constexpr int STEPS = 4;
            for (int i = 1; i <= STEPS; ++i) {
                // Four equal steps in integer arithmetic; from y 13 to y 513 the moves land at
                // 138, 263, 388 and 513.
                Point p { a.x + (b.x - a.x) * i / STEPS, a.y + (b.y - a.y) * i / STEPS };
                InjectMouse(m_host, p, d::InputKind::MouseMove);
                Drain();
            }
            InjectMouse(m_host, b, d::InputKind::MouseUp);
            Drain();
        }

        void Click(Hwnd control, Point at)
        {
            Point p = at;
            ClientToScreen(control, p);
            // A click at a single screen point, drained right away, so its effect can be read at
            // once.
            InjectClickAt(m_host, p);
            Drain();
        }

        Hwnd m_host = nullptr;
        Hwnd m_list = nullptr;
        Hwnd m_box = nullptr;
        Hwnd m_edit = nullptr;
    };

    // The largest top row, learnt as a user would: wheel down far past the end.
    int MaxTop(const Scroller& s)
    {
        // Starts from the top so the wheel can only move toward the end.
        s.setTop(0);
        // The high word carries -120·200 = -24000, that is 200 notches down, which still fits a
        // signed 16-bit delta. The control is left at its end, so callers set the top again
        // afterwards.
        SendMessage(s.hwnd, WM_MOUSEWHEEL, MakeWParam(0, static_cast<uint16_t>(-120 * ROWS)), 0);
        return s.top();
    }

    TEST_F(ScrollBarTest, ArrowsTrackAndThumbScrollEveryKindOfControl)
    {
        for (const Scroller& s : Scrollers()) {
            SCOPED_TRACE(s.name);
            Rect client;
            GetClientRect(s.hwnd, client);
            const int maxTop = MaxTop(s);
            ASSERT_GT(maxTop, 10) << "200 rows do not fit";
            // When the control shows the last row, the rows from maxTop to the end fill the view,
            // so count − maxTop is a page. For example, 200 rows and maxTop 185 give a page of 15.
            const int page = static_cast<int>(SendMessage(s.hwnd, s.countMessage, 0, 0)) - maxTop;
            // The bar's horizontal middle, 5 pixels in from the client's right edge.
            const int x = client.right - BAR / 2;
            const int trackTop = s.barTop + BAR;
            const int trackBottom = client.bottom - BAR;
            const Point upArrow { x, s.barTop + BAR / 2 };
            const Point downArrow { x, client.bottom - BAR / 2 };
            // The thumb is at least 8 pixels: these points are on it at either end.
            const Point thumbAtTop { x, trackTop + 3 };
            const Point thumbAtBottom { x, trackBottom - 3 };
            struct Row {
                const char* name;
                int fromTop;
                Point press;
                std::optional<Point> release; // a drag; none: a click
                int expectedTop;
            };
            // Rows whose start is maxTop check the end, and rows whose start is 0 check the start,
            // so both clamped ends get tested. A track press 2 pixels beside the thumb moves by
            // exactly one page.
            const Row rows[] = {
                { "down arrow: one row", 0, downArrow, {}, 1 },
                { "up arrow: one row", 5, upArrow, {}, 4 },
                { "up arrow at the first row stays", 0, upArrow, {}, 0 },
                { "down arrow at the last row stays", maxTop, downArrow, {}, maxTop },
                { "track below the thumb: a page down", 0, { x, trackBottom - 2 }, {}, page },
                { "track above the thumb: a page up", maxTop, { x, trackTop + 2 }, {}, maxTop - page },
                { "thumb dragged below the control: the end", 0, thumbAtTop, Point { x, client.bottom + 300 },
                    maxTop },
                { "thumb dragged above the control: the start", maxTop, thumbAtBottom, Point { x, -300 }, 0 },
                { "thumb dragged sideways off the bar still follows", 0, thumbAtTop,
                    Point { x - 400, client.bottom + 300 }, maxTop },
                { "thumb pressed and let go in place", 0, thumbAtTop, thumbAtTop, 0 },
            };
            for (const Row& row : rows) {
                SCOPED_TRACE(row.name);
                s.setTop(row.fromTop);
                // Checks that the start was really set, so that a failure below points at the
                // input and not at setTop.
                ASSERT_EQ(s.top(), row.fromTop);
                if (row.release) {
                    Drag(s.hwnd, row.press, *row.release);
                } else {
                    Click(s.hwnd, row.press);
                }
                EXPECT_EQ(s.top(), row.expectedTop);
                // Capture must not outlive the release, including for drags that ended far outside
                // the control.
                EXPECT_NE(GetCapture(), s.hwnd) << "the release lets the mouse go";
            }
        }
    }

    TEST_F(ScrollBarTest, TheThumbMovesTheRowsInProportionAndStopsFollowingOnRelease)
    {
        for (const Scroller& s : Scrollers()) {
            SCOPED_TRACE(s.name);
            Rect client;
            GetClientRect(s.hwnd, client);
            const int maxTop = MaxTop(s);
            const int x = client.right - BAR / 2;
            const int trackTop = s.barTop + BAR;
            // The track's length in pixels between the two arrows, which the thumb travels along.
            const int span = client.bottom - BAR - trackTop;
            s.setTop(0);
            Point grab { x, trackTop + 3 };
            ClientToScreen(s.hwnd, grab);
            InjectMouse(m_host, grab, d::InputKind::MouseDown);
            Drain();
            int previous = 0;
            for (int quarter = 1; quarter <= 3; ++quarter) {
                SCOPED_TRACE(quarter);
                // The pointer moves down by another quarter of the track on each pass, with the
                // button still held.
                InjectMouse(m_host, Point { grab.x, grab.y + span * quarter / 4 }, d::InputKind::MouseMove);
                Drain();
                // The thumb's place in the track is the top row's place in the rows.
                const int expected = maxTop * quarter / 4;
                // The tolerance is a tenth of maxTop plus one, which allows for the thumb's own
                // size and rounding. With maxTop 185, quarter 1 expects 46 ± 19.
                EXPECT_NEAR(s.top(), expected, maxTop / 10 + 1);
                // Each quarter must scroll strictly further than the last.
                EXPECT_GT(s.top(), previous);
                previous = s.top();
            }
            // Released at the three-quarter point, so released holds the top row at that place.
            InjectMouse(m_host, Point { grab.x, grab.y + span * 3 / 4 }, d::InputKind::MouseUp);
            Drain();
            const int released = s.top();
            // Moving back to the grab point after the release must not scroll.
            InjectMouse(m_host, grab, d::InputKind::MouseMove);
            Drain();
            EXPECT_EQ(s.top(), released) << "after the release the pointer moves freely";
        }
    }

    TEST_F(ScrollBarTest, KeysKeepTheSelectedRowOfALongListInView)
    {
        // The injected keys go to the focused window, so the list takes the focus first.
        SetFocus(m_list);
        // Rows that fit in the view; the expected rows below are counted in it.
        const int page = static_cast<int>(SendMessage(m_list, LVM_GETCOUNTPERPAGE, 0, 0));
        struct Row {
            const char* name;
            uint32_t key;
            int presses;
            int expectedRow;
        };
        // The rows run in sequence, each starting from the selection the previous one left. With
        // page 15: End selects 199, three Page Up presses reach 154, 17 Up presses reach 137, Home
        // reaches 0 and 20 Down presses reach 20.
        const Row rows[] = {
            { "end", VK_END, 1, ROWS - 1 },
            { "page up from the end", VK_PRIOR, 3, ROWS - 1 - 3 * page },
            { "up across the top of the view", VK_UP, page + 2, ROWS - 1 - 4 * page - 2 },
            { "home", VK_HOME, 1, 0 },
            { "down across the bottom of the view", VK_DOWN, page + 5, page + 5 },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            for (int i = 0; i < row.presses; ++i) {
                InjectKey(row.key);
            }
            Drain();
            // Searching from -1 finds the first selected item, which under LVS_SINGLESEL is the
            // only one.
            ASSERT_EQ(ListViewGetNextItem(m_list, -1, LVNI_SELECTED), row.expectedRow);
            const int top = static_cast<int>(SendMessage(m_list, LVM_GETTOPINDEX, 0, 0));
            // In view means top ≤ row < top + page.
            EXPECT_LE(top, row.expectedRow);
            EXPECT_LT(row.expectedRow, top + page);
        }
    }

} // namespace
} // namespace window_test
