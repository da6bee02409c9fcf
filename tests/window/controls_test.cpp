// Controls driven as a user drives them: the list view's sort callback,
// selection and column click; list box item data, selection and double click;
// keys, wheel and scroll bar moving through both kinds of list alike; column
// widths; edit length limits; popup menu check marks and the chosen command.
#include "tests/window/window_test_support.h"

#include "platform/gdi/gdi.h"
#include "platform/window/controls.h"
#include "platform/window/dialog.h"
#include "platform/window/menu.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace window_test {
namespace {

    // IDs of the host dialog's list view, list box and edit control.
    constexpr int ID_LIST = 1046;
    constexpr int ID_BOX = 1045;
    constexpr int ID_EDIT = 1063;

    // Records what the dialog is told. Guarded by the mutex, and copied out under it by Commands
    // and Notes.
    struct Events {
        std::mutex mutex;
        // Each pair is kept in arrival order, so tests can check the order of notifications.
        std::vector<std::pair<int, int>> commands; // id, code
        // Each notification is copied by value, so it can be read after the handler has returned.
        std::vector<NmListView> notes;
    };
    Events g_events;

    // Every WM_COMMAND is logged as an (id, code) pair. Of the WM_NOTIFY messages, only the four
    // list view codes below are copied, read as NmListView.
    intptr_t HostProc(Hwnd dialog, uint32_t message, WParam wParam, LParam lParam)
    {
        if (message == WM_COMMAND) {
            std::lock_guard lock(g_events.mutex);
            g_events.commands.push_back(
                { static_cast<int>(LoWord(wParam)), static_cast<int>(HiWord(wParam)) });
            return 1;
        }
        if (message == WM_NOTIFY) {
            auto* hdr = reinterpret_cast<const NotifyHeader*>(lParam);
            if (hdr->code == LVN_ITEMCHANGED || hdr->code == LVN_COLUMNCLICK || hdr->code == NM_CLICK
                || hdr->code == NM_DBLCLK) {
                std::lock_guard lock(g_events.mutex);
                g_events.notes.push_back(*reinterpret_cast<const NmListView*>(lParam));
            }
            return 1;
        }
        return message == WM_INITDIALOG ? 1 : 0;
    }

    class ControlsTest : public ::testing::Test {
    protected:
        static void SetUpTestSuite() { EnsureHeadless(); }
        void SetUp() override
        {
            {
                // g_events is global, so each test clears what the previous test left behind.
                std::lock_guard lock(g_events.mutex);
                g_events.commands.clear();
                g_events.notes.clear();
            }
            DialogTemplate t;
            t.style = WS_POPUP | WS_VISIBLE;
            t.caption = "host";
            t.cx = 300;
            t.cy = 200;
            t.controls = {
                { CLASS_LISTVIEW, ID_LIST, "List1", 5, 5, 200, 80,
                    WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL },
                { CLASS_LISTBOX, ID_BOX, "", 5, 90, 200, 50,
                    WS_VISIBLE | WS_TABSTOP | LBS_NOTIFY | WS_VSCROLL },
                { CLASS_EDIT, ID_EDIT, "", 5, 150, 200, 12, WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL },
            };
            // The dialog is created on the test thread, so Pump must run on this thread to deliver
            // its messages.
            m_dialog = CreateDialogParam(t, nullptr, HostProc, 0);
            ASSERT_TRUE(m_dialog);
            UpdateWindow(m_dialog);
        }
        void TearDown() override { DestroyWindow(m_dialog); }
        // Pumps until the condition holds, handing messages to the dialog first.
        bool Pump(const std::function<bool()>& done)
        {
            // Each pass drains the queue first and then checks the condition. IsDialogMessage gets
            // each message first, so dialog keys such as Tab are handled as they would be for a
            // user.
            return PumpUntil([&] {
                Msg msg;
                while (PeekMessage(msg, PM_REMOVE)) {
                    if (!IsDialogMessage(m_dialog, msg)) {
                        DispatchMessage(msg);
                    }
                }
                return done();
            });
        }
        // Returns a copy taken under the lock, so the caller can scan it without holding the
        // mutex.
        std::vector<std::pair<int, int>> Commands()
        {
            std::lock_guard lock(g_events.mutex);
            return g_events.commands;
        }
        std::vector<NmListView> Notes()
        {
            std::lock_guard lock(g_events.mutex);
            return g_events.notes;
        }
        Hwnd m_dialog = nullptr;
    };

    // Rows carry pointers to records, as the program's user list does.
    struct Player {
        const char* name;
        uint32_t rating;
    };

    // A nonzero descending argument reverses the rating order. Ties are always broken by name, in
    // ascending order. For example, a 1600 against b 1700, descending: less is true, true != true
    // is false, so it returns 1 and a sorts after b.
    int CompareByRatingThenName(LParam a, LParam b, LParam descending)
    {
        auto* pa = reinterpret_cast<const Player*>(a);
        auto* pb = reinterpret_cast<const Player*>(b);
        if (pa->rating != pb->rating) {
            bool less = pa->rating < pb->rating;
            return (less != (descending != 0)) ? -1 : 1;
        }
        return std::strcmp(pa->name, pb->name);
    }

    TEST_F(ControlsTest, ListViewSortsWithTheCallbackAndReportsClicks)
    {
        // The array is static because each row stores a pointer to its record, which must stay
        // valid for the whole test.
        static const Player players[] = { { "carol", 1600 }, { "alice", 1700 }, { "bob", 1600 } };
        Hwnd list = GetDlgItem(m_dialog, ID_LIST);
        for (int c = 0; c < 2; ++c) {
            ListViewColumn col;
            col.mask = LVCF_TEXT | LVCF_WIDTH;
            col.text = const_cast<char*>(c == 0 ? "Name" : "Rating");
            col.width = 150;
            EXPECT_EQ(ListViewInsertColumn(list, c, col), c);
        }
        for (const Player& p : players) {
            ListViewItem item;
            item.mask = LVIF_TEXT | LVIF_PARAM;
            // Inserting each record at row 0 reverses the order, giving bob, alice, carol before
            // the sort.
            item.item = 0; // each at the top, as the program inserts them
            item.text = const_cast<char*>(p.name);
            item.param = reinterpret_cast<LParam>(&p);
            int row = ListViewInsertItem(list, item);
            // The index returned by the insert is where the rating text goes, in column 1.
            ListViewSetItemText(list, row, 1, std::to_string(p.rating).c_str());
        }
        // Sorting descending puts alice (1700) first, then bob before carol by name, since both
        // have 1600.
        ASSERT_TRUE(ListViewSortItems(list, CompareByRatingThenName, 1));
        std::vector<std::string> order;
        for (int i = 0; i < ListViewGetItemCount(list); ++i) {
            char text[32];
            ListViewItem item;
            item.mask = LVIF_TEXT;
            item.item = i;
            item.text = text;
            // textMax limits the copy to the 32-byte buffer.
            item.textMax = sizeof text;
            ASSERT_TRUE(ListViewGetItem(list, item));
            order.push_back(text);
        }
        EXPECT_EQ(order, (std::vector<std::string> { "alice", "bob", "carol" }));

        // A click on the second row selects it, gives it the focus and tells the parent.
        Rect rowRect;
        ASSERT_TRUE(SendMessage(list, LVM_GETITEMRECT, 1, reinterpret_cast<LParam>(&rowRect)));
        // A point 20 pixels into row 1, halfway down it, turned into screen coordinates because
        // clicks are injected at screen positions.
        Point at { rowRect.left + 20, (rowRect.top + rowRect.bottom) / 2 };
        ClientToScreen(list, at);
        InjectClickAt(m_dialog, at);
        // Injected input travels through the message queue, so the test pumps until the selection
        // shows.
        ASSERT_TRUE(Pump([&] { return ListViewGetNextItem(list, -1, LVNI_SELECTED) == 1; }));
        EXPECT_EQ(ListViewGetNextItem(list, -1, LVNI_FOCUSED), 1);
        EXPECT_EQ(ListViewGetSelectedCount(list), 1);
        // Selecting another row by program leaves one selected in a single-selection list
        // only through the user's path; the program's own change is reported too.
        ListViewSetItemState(list, 1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        EXPECT_EQ(ListViewGetNextItem(list, -1, LVNI_SELECTED), -1);

        // A click on the second column's header.
        Rect lr;
        GetWindowRect(list, lr);
        // Taking the window rectangle's left edge, 150 for the first column's width plus 20 lands
        // inside the second column. 4 pixels down falls inside the header.
        InjectClickAt(m_dialog, Point { lr.left + 150 + 20, lr.top + 4 });
        ASSERT_TRUE(Pump([&] {
            auto notes = Notes();
            return std::any_of(
                notes.begin(), notes.end(), [](auto& n) { return n.hdr.code == LVN_COLUMNCLICK; });
        }));
        auto notes = Notes();
        auto click
            = std::find_if(notes.begin(), notes.end(), [](auto& n) { return n.hdr.code == LVN_COLUMNCLICK; });
        EXPECT_EQ(click->subItem, 1);
        EXPECT_EQ(click->hdr.idFrom, static_cast<uintptr_t>(ID_LIST));
        // The LVN_ITEMCHANGED that selected row 1 came from the earlier row click. Its param
        // points to bob's record, since bob sorts into row 1.
        auto changed = std::find_if(notes.begin(), notes.end(),
            [](auto& n) { return n.hdr.code == LVN_ITEMCHANGED && (n.newState & LVIS_SELECTED); });
        ASSERT_NE(changed, notes.end());
        EXPECT_EQ(changed->item, 1);
        EXPECT_EQ(reinterpret_cast<const Player*>(changed->param)->name, std::string("bob"));
    }

    TEST_F(ControlsTest, ListBoxKeepsItemDataAndReportsSelectionAndDoubleClick)
    {
        Hwnd box = GetDlgItem(m_dialog, ID_BOX);
        for (int i = 0; i < 3; ++i) {
            std::string text = "message " + std::to_string(i);
            LResult index = SendMessage(box, LB_ADDSTRING, 0, reinterpret_cast<LParam>(text.c_str()));
            // Items are added at the end, so each gets the next index: 0, 1, 2.
            EXPECT_EQ(index, i);
            SendMessage(box, LB_SETITEMDATA, static_cast<WParam>(index), 100 + i);
        }
        // Index 7 is past the three items, so the query fails with LB_ERR.
        EXPECT_EQ(SendMessage(box, LB_GETITEMDATA, 7, 0), LB_ERR);
        // Starting from -1 searches the whole list, and the uppercase text still finds item 2.
        EXPECT_EQ(
            SendMessage(box, LB_FINDSTRING, static_cast<WParam>(-1), reinterpret_cast<LParam>("MESSAGE 2")),
            2);
        // The program's own selection is not notified.
        SendMessage(box, LB_SETCURSEL, 0, 0);
        Rect item;
        SendMessage(box, LB_GETITEMRECT, 1, reinterpret_cast<LParam>(&item));
        Point at { 10, (item.top + item.bottom) / 2 };
        ClientToScreen(box, at);
        // The trailing true makes it a double click, which the expected LBN_DBLCLK confirms.
        InjectClickAt(m_dialog, at, true);
        ASSERT_TRUE(Pump([&] { return Commands().size() >= 2; }));
        // Only the click's notifications appear, which shows the earlier LB_SETCURSEL sent none.
        EXPECT_EQ(Commands(),
            (std::vector<std::pair<int, int>> { { ID_BOX, LBN_SELCHANGE }, { ID_BOX, LBN_DBLCLK } }));
        LResult sel = SendMessage(box, LB_GETCURSEL, 0, 0);
        EXPECT_EQ(sel, 1);
        // Row 1 still carries the data 101 that was set for it.
        EXPECT_EQ(SendMessage(box, LB_GETITEMDATA, static_cast<WParam>(sel), 0), 101);
    }

    // The list box and the list view seen the same way: where the caret is, which
    // row is at the top, how many rows show.
    struct RowControl {
        const char* name;
        // The control that the key and mouse messages are sent to.
        Hwnd hwnd;
        std::function<void(int)> setCaret; // -1: no caret row
        std::function<int()> caret;
        std::function<int()> top;
        // How many rows show at once, used for page moves and to check that the caret stays in
        // view.
        int page;
        int firstRowY; // where the rows begin, below any header
    };

    // page is the client height divided by the row height, and both are kept at 1 or more. For
    // example, a 52-pixel client with 13-pixel rows gives 4.
    RowControl ListBoxRows(Hwnd box)
    {
        Rect client;
        GetClientRect(box, client);
        Rect row;
        SendMessage(box, LB_GETITEMRECT, 0, reinterpret_cast<LParam>(&row));
        return RowControl {
            "list box",
            box,
            [box](int index) { SendMessage(box, LB_SETCURSEL, static_cast<WParam>(index), 0); },
            [box] { return static_cast<int>(SendMessage(box, LB_GETCURSEL, 0, 0)); },
            [box] { return static_cast<int>(SendMessage(box, LB_GETTOPINDEX, 0, 0)); },
            std::max(1, client.Height() / std::max(1, row.Height())),
            0,
        };
    }

    RowControl ListViewRows(Hwnd list)
    {
        Rect first;
        // Scrolling row 0 into view first means the first row's top gives the header height, not a
        // scrolled offset.
        SendMessage(list, LVM_ENSUREVISIBLE, 0, 0);
        SendMessage(list, LVM_GETITEMRECT, 0, reinterpret_cast<LParam>(&first));
        return RowControl {
            "list view",
            list,
            [list](int index) {
                // Every row is cleared first (index -1), so only one row holds the caret.
                ListViewSetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
                if (index >= 0) {
                    ListViewSetItemState(
                        list, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
                    // Scrolling the new caret row into view matches what a key move does.
                    SendMessage(list, LVM_ENSUREVISIBLE, static_cast<WParam>(index), 0);
                }
            },
            [list] { return ListViewGetNextItem(list, -1, LVNI_FOCUSED); },
            [list] { return static_cast<int>(SendMessage(list, LVM_GETTOPINDEX, 0, 0)); },
            static_cast<int>(SendMessage(list, LVM_GETCOUNTPERPAGE, 0, 0)),
            first.top,
        };
    }

    constexpr int NAVIGATION_ROWS = 20;

    // Puts the same twenty rows into both controls. The list view needs one column before its rows
    // can show text.
    void FillRows(Hwnd box, Hwnd list)
    {
        ListViewColumn column;
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.text = const_cast<char*>("Name");
        column.width = 150;
        ListViewInsertColumn(list, 0, column);
        for (int i = 0; i < NAVIGATION_ROWS; ++i) {
            std::string text = "row " + std::to_string(i);
            SendMessage(box, LB_ADDSTRING, 0, reinterpret_cast<LParam>(text.c_str()));
            ListViewItem item;
            item.mask = LVIF_TEXT;
            item.item = i;
            item.text = text.data();
            ListViewInsertItem(list, item);
        }
    }

    TEST_F(ControlsTest, ListKeysMoveTheCaretWithinTheRowsAndKeepItInView)
    {
        Hwnd box = GetDlgItem(m_dialog, ID_BOX);
        Hwnd list = GetDlgItem(m_dialog, ID_LIST);
        FillRows(box, list);
        const int last = NAVIGATION_ROWS - 1;
        for (const RowControl& control : { ListBoxRows(box), ListViewRows(list) }) {
            SCOPED_TRACE(control.name);
            const int page = control.page;
            // page must lie between 2 and 9 so that every row in the table, such as 2 + page and
            // 12 - page, stays inside the twenty rows.
            ASSERT_GT(page, 1);
            ASSERT_LT(page, NAVIGATION_ROWS / 2);
            struct Row {
                const char* name;
                int from;
                uint32_t key;
                int expected;
            };
            const Row rows[] = {
                { "down with no caret takes the first", -1, VK_DOWN, 0 },
                { "up with no caret takes the first", -1, VK_UP, 0 },
                { "up at the first row stays", 0, VK_UP, 0 },
                { "down", 3, VK_DOWN, 4 },
                { "down at the last row stays", last, VK_DOWN, last },
                { "page down", 2, VK_NEXT, 2 + page },
                { "page down stops at the last", last - 1, VK_NEXT, last },
                { "page up stops at the first", 1, VK_PRIOR, 0 },
                { "page up", 12, VK_PRIOR, 12 - page },
                { "home", 9, VK_HOME, 0 },
                { "end", 0, VK_END, last },
                { "another key leaves the caret", 5, 'A', 5 },
            };
            for (const Row& row : rows) {
                SCOPED_TRACE(row.name);
                control.setCaret(row.from);
                // The key is sent straight to the control, so it is handled before SendMessage
                // returns and can be checked at once.
                SendMessage(control.hwnd, WM_KEYDOWN, row.key, 0);
                EXPECT_EQ(control.caret(), row.expected);
                // After each move, the caret row must lie within [top, top + page), which means it
                // is visible.
                if (row.expected >= 0) {
                    const int top = control.top();
                    EXPECT_LE(top, row.expected);
                    EXPECT_LT(row.expected, top + page);
                }
            }
            control.setCaret(0);
            SendMessage(control.hwnd, WM_KEYDOWN, VK_END, 0);
            // End scrolls the last row to the bottom. For example, with a page of 4, the top row
            // becomes 16.
            EXPECT_EQ(control.top(), NAVIGATION_ROWS - page) << "the last row shows at the bottom";
            SendMessage(control.hwnd, WM_KEYDOWN, VK_HOME, 0);
            EXPECT_EQ(control.top(), 0);
        }
        // A move by key is the user's choice, so the list box tells its parent.
        auto commands = Commands();
        // The key moves in the loop above count as the user's choice, so at least one
        // LBN_SELCHANGE from the box is expected.
        EXPECT_NE(std::find(commands.begin(), commands.end(), std::pair<int, int> { ID_BOX, LBN_SELCHANGE }),
            commands.end());
    }

    TEST_F(ControlsTest, ListsScrollByWheelAndScrollBarWithinTheRows)
    {
        Hwnd box = GetDlgItem(m_dialog, ID_BOX);
        Hwnd list = GetDlgItem(m_dialog, ID_LIST);
        FillRows(box, list);
        // The wheel distance goes in the high word, where -120 is one notch down. The table
        // expects each notch to scroll three rows.
        const WParam wheelDown = MakeWParam(0, static_cast<uint16_t>(-120));
        const WParam wheelUp = MakeWParam(0, 120);
        const WParam twoNotchesDown = MakeWParam(0, static_cast<uint16_t>(-240));
        for (const RowControl& control : { ListBoxRows(box), ListViewRows(list) }) {
            SCOPED_TRACE(control.name);
            const int page = control.page;
            ASSERT_GT(page, 1);
            ASSERT_LT(page, NAVIGATION_ROWS / 2);
            const int bottom = NAVIGATION_ROWS - page; // the top row when the last shows
            Rect client;
            GetClientRect(control.hwnd, client);
            // The scroll bar's arrows are squares at its ends; the track lies between.
            const int arrow = 10;
            const int barX = client.right - 2;
            // Near the bottom of the bar is the down arrow. Just below the rows' top edge is the
            // up arrow. The track points sit just inside each arrow.
            const LParam downArrow = MakeLParam(barX, client.bottom - 2);
            const LParam upArrow = MakeLParam(barX, control.firstRowY + 1);
            const LParam trackLow = MakeLParam(barX, client.bottom - arrow - 2);
            const LParam trackHigh = MakeLParam(barX, control.firstRowY + arrow + 1);
            struct Row {
                const char* name;
                int fromTop;
                uint32_t message;
                WParam wParam;
                LParam lParam;
                int expectedTop;
            };
            const Row rows[] = {
                { "one wheel notch down", 0, WM_MOUSEWHEEL, wheelDown, 0, 3 },
                { "two wheel notches down", 0, WM_MOUSEWHEEL, twoNotchesDown, 0, 6 },
                { "wheel up stops at the first row", 0, WM_MOUSEWHEEL, wheelUp, 0, 0 },
                { "wheel down stops at the bottom", bottom, WM_MOUSEWHEEL, wheelDown, 0, bottom },
                { "press on the track below the thumb pages down", 0, WM_LBUTTONDOWN, 0, trackLow, page },
                { "press on the track above the thumb pages up", bottom, WM_LBUTTONDOWN, 0, trackHigh,
                    bottom - page },
                { "press on the down arrow scrolls a row", 0, WM_LBUTTONDOWN, 0, downArrow, 1 },
                { "the down arrow stops at the bottom", bottom, WM_LBUTTONDOWN, 0, downArrow, bottom },
                { "press on the up arrow scrolls a row", bottom, WM_LBUTTONDOWN, 0, upArrow, bottom - 1 },
                { "the up arrow stops at the first row", 0, WM_LBUTTONDOWN, 0, upArrow, 0 },
            };
            for (const Row& row : rows) {
                SCOPED_TRACE(row.name);
                // Bring the wanted top row in: first the last row, then the wanted one at the top.
                control.setCaret(NAVIGATION_ROWS - 1);
                control.setCaret(row.fromTop);
                // This checks the starting position holds before the message is sent, so a failure
                // is not blamed on the scroll.
                ASSERT_EQ(control.top(), row.fromTop);
                // The caret is recorded now so the test can show the scroll left it where it was.
                const int caret = control.caret();
                SendMessage(control.hwnd, row.message, row.wParam, row.lParam);
                EXPECT_EQ(control.top(), row.expectedTop);
                EXPECT_EQ(control.caret(), caret) << "scrolling leaves the caret where it was";
            }
        }
    }

    TEST_F(ControlsTest, ListViewColumnWidthsStayWithinTheWidestWindow)
    {
        Hwnd list = GetDlgItem(m_dialog, ID_LIST);
        struct Row {
            const char* name;
            int width;
            int expected;
        };
        // Widths are clamped to the range 0 to 8192, whether the column is being inserted, set, or
        // given a new width.
        const Row rows[] = {
            { "negative", -5, 0 },
            { "ordinary", 120, 120 },
            { "the widest window", 8192, 8192 },
            { "wider than any window", 9000, 8192 },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            ListViewColumn column;
            column.mask = LVCF_WIDTH;
            column.width = row.width;
            // The column is always inserted at position 0 and deleted at the end of each row, so
            // index 0 always refers to this column.
            ASSERT_EQ(ListViewInsertColumn(list, 0, column), 0);
            EXPECT_EQ(SendMessage(list, LVM_GETCOLUMNWIDTH, 0, 0), row.expected) << "inserted";
            // Setting 50 in between means each expected value comes from the call that follows,
            // not from a width left over from before.
            column.width = 50;
            SendMessage(list, LVM_SETCOLUMN, 0, reinterpret_cast<LParam>(&column));
            column.width = row.width;
            ASSERT_TRUE(SendMessage(list, LVM_SETCOLUMN, 0, reinterpret_cast<LParam>(&column)));
            EXPECT_EQ(SendMessage(list, LVM_GETCOLUMNWIDTH, 0, 0), row.expected) << "set";
            SendMessage(list, LVM_SETCOLUMNWIDTH, 0, MakeLParam(50, 0));
            // LVM_SETCOLUMNWIDTH takes the width in the low word of lParam.
            ASSERT_TRUE(SendMessage(list, LVM_SETCOLUMNWIDTH, 0, MakeLParam(row.width, 0)));
            EXPECT_EQ(SendMessage(list, LVM_GETCOLUMNWIDTH, 0, 0), row.expected) << "width set";
            SendMessage(list, LVM_DELETECOLUMN, 0, 0);
        }
    }

    TEST_F(ControlsTest, EditRefusesTypingPastItsLimit)
    {
        Hwnd edit = GetDlgItem(m_dialog, ID_EDIT);
        SendMessage(edit, EM_LIMITTEXT, 5, 0);
        // Seven letters are typed into a box limited to five. The test waits for EN_MAXTEXT at
        // least twice, once for each letter past the limit.
        InjectClick(edit);
        InjectText("abcdefg");
        ASSERT_TRUE(Pump([&] {
            auto c = Commands();
            return std::count(c.begin(), c.end(), std::pair<int, int> { ID_EDIT, EN_MAXTEXT }) >= 2;
        }));
        EXPECT_EQ(GetWindowText(edit), "abcde");
        // Text the program sets is not cut; replacing the selection is.
        SetWindowText(edit, "123456789");
        EXPECT_EQ(GetWindowText(edit), "123456789");
        // Selecting from 0 to -1 selects all the text, so the replacement is cut back to five
        // characters.
        SendMessage(edit, EM_SETSEL, 0, -1);
        SendMessage(edit, EM_REPLACESEL, 0, reinterpret_cast<LParam>("xyz-long-text"));
        EXPECT_EQ(GetWindowText(edit), "xyz-l");
        // Both start at 9 so the test can show that EM_GETSEL writes them. Afterwards the caret
        // sits at the end of the five characters.
        uint32_t from = 9, to = 9;
        SendMessage(edit, EM_GETSEL, reinterpret_cast<WParam>(&from), reinterpret_cast<LParam>(&to));
        EXPECT_EQ(from, 5u);
        EXPECT_EQ(to, 5u);
    }

    // One popup holding Open, a Preferences submenu with two commands, a separator and Exit.
    const std::vector<MenuTemplateItem> kMenu = {
        { "popup", 0, MF_POPUP,
            {
                { "&Open", 40003, MF_STRING, {} },
                { "&Preferences", 0, MF_POPUP,
                    { { "Show Messages", 40006, MF_STRING, {} }, { "Play Sounds", 40007, MF_STRING, {} } } },
                { "", 0, MF_SEPARATOR, {} },
                { "E&xit", 40005, MF_STRING, {} },
            } },
    };

    struct MenuRow {
        const char* name;
        std::vector<uint32_t> keys;
        int expected;
    };

    TEST_F(ControlsTest, PopupMenuShowsCheckMarksAndReturnsTheChosenCommand)
    {
        Hmenu menu = LoadMenu(kMenu);
        ASSERT_TRUE(menu);
        Hmenu popup = GetSubMenu(menu, 0);
        ASSERT_TRUE(popup);
        // Text replacement and check marks, found by command inside the submenu.
        EXPECT_EQ(ModifyMenu(popup, 40003, MF_BYCOMMAND | MF_STRING, 40003, "Open lobby"), WINDOW_OK);
        EXPECT_EQ(ModifyMenu(popup, 1, MF_BYPOSITION | MF_STRING, 0, "Options"), WINDOW_OK);
        EXPECT_TRUE(GetSubMenu(popup, 1)); // the submenu survived the new text
        // CheckMenuItem returns the state the item had before, which was unchecked.
        EXPECT_EQ(CheckMenuItem(popup, 40007, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
        EXPECT_EQ(GetMenuState(popup, 40007, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
        EXPECT_EQ(GetMenuState(popup, 40006, MF_BYCOMMAND) & MF_CHECKED, 0u);
        EXPECT_EQ(GetMenuString(popup, 40003, MF_BYCOMMAND), "Open lobby");
        // An unknown command makes the call return 0xFFFFFFFF.
        EXPECT_EQ(CheckMenuItem(popup, 99999, MF_CHECKED), 0xFFFFFFFFu);

        const MenuRow rows[] = {
            { "first item", { VK_DOWN, VK_RETURN }, 40003 },
            { "into the submenu", { VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN }, 40007 },
            { "separator skipped", { VK_UP, VK_RETURN }, 40005 },
            { "escape chooses nothing", { VK_DOWN, VK_ESCAPE }, 0 },
        };
        for (const MenuRow& row : rows) {
            SCOPED_TRACE(row.name);
            // TrackPopupMenu blocks the test thread, so a helper thread types the keys. It waits
            // up to 500 times 5 ms for the menu window to appear.
            Helper driver([&] {
                for (int i = 0; i < 500 && !FindWindow(CLASS_MENU); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                for (uint32_t key : row.keys) {
                    InjectKey(key);
                }
            });
            EXPECT_EQ(
                TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, 100, 100, m_dialog), row.expected);
            // Once TrackPopupMenu returns, the menu window is gone.
            EXPECT_FALSE(FindWindow(CLASS_MENU));
        }
        // Without TPM_RETURNCMD the choice arrives as a command.
        Helper driver([&] {
            for (int i = 0; i < 500 && !FindWindow(CLASS_MENU); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            InjectKey(VK_DOWN);
            InjectKey(VK_RETURN);
        });
        // Without TPM_RETURNCMD, the call returns 1 and the command reaches the dialog as a
        // message, so the test pumps to receive it.
        EXPECT_EQ(TrackPopupMenu(popup, TPM_RIGHTBUTTON, 100, 100, m_dialog), 1);
        ASSERT_TRUE(Pump([&] { return !Commands().empty(); }));
        EXPECT_EQ(Commands().front().first, 40003);
        EXPECT_EQ(DestroyMenu(menu), WINDOW_OK);
        // Destroying the top menu also destroys the popup under it.
        EXPECT_FALSE(IsMenu(popup));
    }

    TEST_F(ControlsTest, PopupMenuIsWideEnoughForItsLongestText)
    {
        Hmenu menu = LoadMenu(kMenu);
        ASSERT_TRUE(menu);
        Hmenu popup = GetSubMenu(menu, 0);
        ASSERT_TRUE(popup);
        const std::string longest = "Open the lobby of everyone online";
        EXPECT_EQ(ModifyMenu(popup, 40003, MF_BYCOMMAND | MF_STRING, 40003, longest.c_str()), WINDOW_OK);
        auto font = platform::gdi::Font::Default();
        ASSERT_TRUE(font);
        // The text starts after the check-mark column (22) inside the item,
        // which sits inside the menu's edge; the submenu arrow column (20) ends it.
        const int needed = font->Extent(longest).width + 22 + 20 + 2 * 2;
        // The width is atomic because the helper thread writes it while the test thread reads it.
        std::atomic<int> width = 0;
        {
            Helper driver([&] {
                Hwnd shown {};
                for (int i = 0; i < 500 && !(shown = FindWindow(CLASS_MENU)); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                Rect r;
                // The width is recorded only if the menu was found and its rectangle read.
                // Otherwise it stays 0 and the check below fails.
                if (shown && GetWindowRect(shown, r) == WINDOW_OK) {
                    width = r.right - r.left;
                }
                InjectKey(VK_ESCAPE);
            });
            // Escape chooses nothing, so the call returns 0.
            EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, 100, 100, m_dialog), 0);
        }
        EXPECT_GT(width.load(), needed) << "the longest item's last letters would be cut";
        EXPECT_EQ(DestroyMenu(menu), WINDOW_OK);
    }

} // namespace
} // namespace window_test
