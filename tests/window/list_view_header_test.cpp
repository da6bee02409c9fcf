// Column widths the user sets by dragging a list view's header divider with
// the mouse: the column left of the divider follows the pointer (also beyond
// the control, since the list holds the mouse), never narrower than the
// minimum; a press away from a divider stays a column click; the rows repaint
// at the new width and the program reads it with LVM_GETCOLUMNWIDTH.
#include "tests/window/window_test_support.h"

#include "platform/window/controls.h"
#include "platform/window/dialog.h"

#include <gtest/gtest.h>

#include <string>

namespace window_test {
namespace {

    namespace d = platform::display;

    // The rows that drag a divider past the left edge expect exactly this width.
    constexpr int MIN_WIDTH = 10; // the narrowest a drag makes a column
    // Initial widths; they put the dividers at list client x 100, 180 and 240, the sums of the
    // widths.
    constexpr int WIDTHS[] = { 100, 80, 60 };

    // The subItem of every LVN_COLUMNCLICK the host received, in order.
    std::vector<int> g_columnClicks;

    // Answers every WM_NOTIFY with 0 and records only column clicks; everything else goes to the
    // default procedure.
    LResult HostProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
    {
        if (message == WM_NOTIFY) {
            auto* nm = reinterpret_cast<const NmListView*>(lParam);
            if (nm->hdr.code == LVN_COLUMNCLICK) {
                g_columnClicks.push_back(nm->subItem);
            }
            return 0;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    }

    // Dispatches everything already queued on this thread and returns without waiting; called
    // after each injected event so the list handles it before the next one.
    void Drain()
    {
        Msg msg;
        while (PeekMessage(msg, PM_REMOVE)) {
            DispatchMessage(msg);
        }
    }

    class ListViewHeaderTest : public ::testing::Test {
    protected:
        static void SetUpTestSuite()
        {
            EnsureHeadless();
            WindowClass wc;
            wc.name = "ow_test_header_host";
            wc.proc = HostProc;
            (void)RegisterClass(wc);
        }

        void SetUp() override
        {
            g_columnClicks.clear();
            m_host = CreateWindowEx(0, "ow_test_header_host", "host", WS_POPUP | WS_VISIBLE, 50, 50, 400, 200,
                nullptr, 0, nullptr);
            m_list = CreateWindowEx(0, CLASS_LISTVIEW, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 10, 10, 300,
                150, m_host, 1, nullptr);
            ASSERT_TRUE(m_host && m_list);
            for (int c = 0; c < 3; ++c) {
                std::string title = "Column " + std::to_string(c);
                ListViewColumn column;
                column.mask = LVCF_TEXT | LVCF_WIDTH;
                column.text = title.data();
                column.width = WIDTHS[c];
                ListViewInsertColumn(m_list, c, column);
            }
            // Five rows with long first-column text and a second column, so that narrowing the
            // first column visibly changes the drawn rows.
            for (int i = 0; i < 5; ++i) {
                std::string text = "player with a long name " + std::to_string(i);
                ListViewItem item;
                item.mask = LVIF_TEXT;
                item.item = i;
                item.text = text.data();
                ListViewInsertItem(m_list, item);
                ListViewSetItemText(m_list, i, 1, "1650");
            }
            Rect first;
            // Item 0 starts just below the header, so its top is the header's height, and half of
            // it is the header's vertical middle, where every drag presses.
            SendMessage(m_list, LVM_GETITEMRECT, 0, reinterpret_cast<LParam>(&first));
            m_headerMiddle = first.top / 2;
            ASSERT_GT(first.top, 0) << "the list shows its header";
            // Clears the messages from creation and filling so the tests start from an empty
            // queue.
            Drain();
        }

        // Destroying the host also takes the list, its child, with it.
        void TearDown() override { DestroyWindow(m_host); }

        // Reads the widths through LVM_GETCOLUMNWIDTH, as the program does, for columns 0 to 2.
        std::vector<int> Widths() const
        {
            std::vector<int> out;
            for (int c = 0; c < 3; ++c) {
                out.push_back(
                    static_cast<int>(SendMessage(m_list, LVM_GETCOLUMNWIDTH, static_cast<WParam>(c), 0)));
            }
            return out;
        }

        // Press at x on the header, move to toX in steps, release; x in the list's client coordinates.
        void DragHeader(int x, int toX)
        {
            Point from { x, m_headerMiddle };
            Point to { toX, m_headerMiddle };
            // InjectMouse takes screen points, so the list-relative points are converted first.
            ClientToScreen(m_list, from);
            ClientToScreen(m_list, to);
            InjectMouse(m_host, from, d::InputKind::MouseMove);
            InjectMouse(m_host, from, d::InputKind::MouseDown);
            Drain();
            // Three intermediate moves at a third, two thirds and all of the distance; pressing at
            // 100 and releasing at 140 moves the pointer by +13, +26 and +40, using integer
            // division.
            for (int i = 1; i <= 3; ++i) {
                InjectMouse(
                    m_host, Point { from.x + (to.x - from.x) * i / 3, to.y }, d::InputKind::MouseMove);
                Drain();
            }
            InjectMouse(m_host, to, d::InputKind::MouseUp);
            Drain();
        }

        Hwnd m_host = nullptr;
        Hwnd m_list = nullptr;
        int m_headerMiddle = 0;
    };

    TEST_F(ListViewHeaderTest, DraggingADividerSetsTheColumnWidthWithinTheMinimum)
    {
        struct Row {
            const char* name;
            int pressX;
            int releaseX;
            std::vector<int> widths;
            std::vector<int> columnClicks;
        };
        // Worked widths: the width changes by the pointer's travel, not its position, so 103→123
        // gives 100+20 = 120; 180→230 gives column 1 80+50 = 130; 240→300 gives column 2 60+60 =
        // 120; -200 clamps to MIN_WIDTH; 700 passes the 300-wide control; 50 lies inside column
        // 0's header; 280 lies past the last divider at 240.
        const Row rows[] = {
            { "first divider dragged right", 100, 140, { 140, 80, 60 }, {} },
            { "first divider dragged left", 100, 70, { 70, 80, 60 }, {} },
            { "a press a few pixels beside the divider grabs it", 103, 123, { 120, 80, 60 }, {} },
            { "second divider: only its own column changes", 180, 230, { 100, 130, 60 }, {} },
            { "the last divider", 240, 300, { 100, 80, 120 }, {} },
            { "dragged past the left edge stops at the minimum", 100, -200, { MIN_WIDTH, 80, 60 }, {} },
            { "dragged beyond the control keeps following", 100, 700, { 700, 80, 60 }, {} },
            { "a press inside a header is a column click", 50, 50, { 100, 80, 60 }, { 0 } },
            { "a press beyond the last column changes nothing", 280, 200, { 100, 80, 60 }, {} },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // The rows share one list, so every row starts from the initial widths again.
            for (int c = 0; c < 3; ++c) {
                SendMessage(m_list, LVM_SETCOLUMNWIDTH, static_cast<WParam>(c), WIDTHS[c]);
            }
            g_columnClicks.clear();
            DragHeader(row.pressX, row.releaseX);
            EXPECT_EQ(Widths(), row.widths);
            EXPECT_EQ(g_columnClicks, row.columnClicks);
            EXPECT_NE(GetCapture(), m_list) << "the release lets the mouse go";
        }
    }

    TEST_F(ListViewHeaderTest, ANarrowedColumnCanBeWidenedAgainAndTheRowsRepaint)
    {
        // Paints whatever is pending so the first capture shows the list as laid out.
        UpdateWindow(m_host);
        const d::Image before = GetBackend().CaptureWindow(HandleValue(m_host));
        // Dragging the first divider to x 0 asks for width 100 - 100 = 0, which is clamped to
        // MIN_WIDTH.
        DragHeader(100, 0);
        ASSERT_EQ(Widths()[0], MIN_WIDTH);
        UpdateWindow(m_host);
        const d::Image narrowed = GetBackend().CaptureWindow(HandleValue(m_host));
        // The second column's text now starts where the first one's did:
        // the rows below the header were drawn again.
        Rect row;
        SendMessage(m_list, LVM_GETITEMRECT, 0, reinterpret_cast<LParam>(&row));
        // Host coordinates, since the capture is of the host: the list sits at (10, 10), and the
        // probe starts 40 pixels into it at the middle of row 0. The 40 pixels scanned lay inside
        // column 0's text before and inside column 1's text, which now starts at list x 10, after.
        Point probe { 10 + 40, 10 + (row.top + row.bottom) / 2 };
        bool rowChanged = false;
        for (int x = probe.x; x < probe.x + 40; ++x) {
            rowChanged = rowChanged || before.At(x, probe.y) != narrowed.At(x, probe.y);
        }
        EXPECT_TRUE(rowChanged) << "the first row looks the same after its column shrank";
        // Its divider sits at the minimum width now, and widening starts there.
        DragHeader(MIN_WIDTH, 90);
        EXPECT_EQ(Widths(), (std::vector<int> { 90, 80, 60 }));
    }

} // namespace
} // namespace window_test
