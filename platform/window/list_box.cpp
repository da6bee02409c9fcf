// The list box: strings with item data, single or multiple selection, a top
// index with vertical scrolling (wheel, keys, a scroll bar), and the
// LBN_SELCHANGE and LBN_DBLCLK notifications of LBS_NOTIFY boxes. As in the
// program's original environment, selection changes the program makes itself
// are not notified.
#include "platform/window/controls.h"
#include "platform/window/row_view.h"
#include "platform/window/window_internal.h"

#include <algorithm>
#include <cstring>

namespace platform::window::detail {

namespace {

    // Keeps a list box's rows in a ListBoxState that WM_CREATE attaches to the window and StateOf
    // fetches for every later message. ListBoxProc hands the program's LB_ messages to the
    // content, selection and view handlers, and mouse, wheel, key and focus input to the On
    // handlers. A single-selection box keeps its selection only in `current`; a multiple- or
    // extended-selection box keeps it in each Item's `selected` flag and uses `current` as the
    // caret, so readers go through IsSelected, which re-reads the style each time. Only the user's
    // paths through Choose send notifications. Any change to what shows invalidates the whole
    // client area, and Paint redraws from `top`.
    constexpr size_t LISTBOX_MAX_ITEMS = 1 << 20; // keeps a runaway caller from exhausting memory

    // One row. `data` is whatever LB_SETITEMDATA stored, 0 until then. `selected` is read only in
    // multiple-selection boxes.
    struct Item {
        std::string text;
        intptr_t data = 0;
        bool selected = false;
    };

    // The per-window state. Its Inspectable overrides report every row, scroll a row into view and
    // give the current scroll view.
    class ListBoxState : public Extension, public Inspectable {
    public:
        std::vector<Item> items;
        // -1 means no row. Insert and DeleteString shift it so it keeps naming the same item.
        int current = -1; // the selection of a single-selection box, the caret otherwise
        // Index of the first row drawn. DeleteString and SetTopIndex pass it through ClampTop;
        // Insert leaves it alone.
        int top = 0;
        // Set by WM_SETFOCUS and WM_KILLFOCUS; the focus rectangle is drawn only while it is true.
        bool focused = false;
        // Holds a press on the scroll bar from button down, through mouse moves, to release or
        // loss of capture.
        ScrollBarTracker scroll;

        std::vector<RowInfo> Rows(Hwnd hwnd) override;
        bool ShowRow(Hwnd hwnd, int index) override;
        std::optional<RowView> Scroll(Hwnd hwnd) override;
    };

    ListBoxState* StateOf(Hwnd hwnd)
    {
        return GetExtension<ListBoxState>(hwnd);
    }

    uint32_t StyleOf(Hwnd hwnd)
    {
        return static_cast<uint32_t>(GetWindowLongPtr(hwnd, GWL_STYLE));
    }

    bool IsMulti(Hwnd hwnd)
    {
        return (StyleOf(hwnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
    }

    // Row height is the window font's height, or the default font's when the window has none, and
    // 16 if there is no font at all. It is at least 1, so the divisions in VisibleCount and
    // IndexAt never divide by zero.
    int ItemHeight(Hwnd hwnd)
    {
        auto font = GetWindowFont(hwnd);
        if (!font) {
            font = gdi::Font::Default();
        }
        return font ? std::max(1, font->Metrics().height) : 16;
    }

    // Counts whole rows that fit: a 100 px client with 16 px rows gives 6. The count is at least 1
    // even in a tiny window, so the row_view helpers always get a page of at least one row.
    int VisibleCount(Hwnd hwnd)
    {
        Rect client;
        GetClientRect(hwnd, client);
        return std::max(1, client.Height() / ItemHeight(hwnd));
    }

    // Compares byte by byte after tolower. The cast to unsigned char keeps bytes above 127 from
    // reaching tolower as negative values. When one string is a prefix of the other, the shorter
    // sorts first: "ab" < "abc", and "AB" equals "ab".
    int CompareNoCase(const std::string& a, const std::string& b)
    {
        size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            int ca = std::tolower(static_cast<unsigned char>(a[i]));
            int cb = std::tolower(static_cast<unsigned char>(b[i]));
            if (ca != cb) {
                return ca < cb ? -1 : 1;
            }
        }
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }

    // Compares only the first strlen(prefix) bytes, so an empty prefix matches every row.
    bool StartsWithNoCase(const std::string& text, const char* prefix)
    {
        size_t n = std::strlen(prefix);
        return text.size() >= n && CompareNoCase(text.substr(0, n), prefix) == 0;
    }

    // In a multiple-selection box `i` must be a valid row, because it indexes `items` directly. In
    // a single-selection box it is only compared with `current`.
    bool IsSelected(Hwnd hwnd, const ListBoxState& s, int i)
    {
        return IsMulti(hwnd) ? s.items[static_cast<size_t>(i)].selected : i == s.current;
    }

    // Bundles row count, page size and top for the shared row_view helpers.
    RowView ViewOf(Hwnd hwnd, const ListBoxState& s)
    {
        return RowView { static_cast<int>(s.items.size()), VisibleCount(hwnd), s.top };
    }

    void ClampTop(Hwnd hwnd, ListBoxState& s)
    {
        s.top = ClampedTop(ViewOf(hwnd, s));
    }

    void EnsureVisible(Hwnd hwnd, ListBoxState& s, int index)
    {
        s.top = TopShowing(ViewOf(hwnd, s), index);
    }

    // The scroll bar shows only in a WS_VSCROLL box with more rows than room.
    bool HasScrollBar(Hwnd hwnd, const ListBoxState& s)
    {
        // Also decides how wide Paint draws the text and whether OnButtonDown sends a press to the
        // bar.
        return (StyleOf(hwnd) & WS_VSCROLL) && static_cast<int>(s.items.size()) > VisibleCount(hwnd);
    }

    // Always returns a view, even when no scroll bar shows.
    std::optional<RowView> ListBoxState::Scroll(Hwnd hwnd)
    {
        return ViewOf(hwnd, *this);
    }

    // Returns every item, but only those on screen get a rect. Row i is on screen when i - top is
    // in 0..visible-1: with top 3 and 5 visible, rows 3 to 7 do. Each rect reserves
    // LIST_SCROLLBAR_WIDTH on the right.
    std::vector<RowInfo> ListBoxState::Rows(Hwnd hwnd)
    {
        std::vector<RowInfo> rows;
        int height = ItemHeight(hwnd);
        int visible = VisibleCount(hwnd);
        for (size_t i = 0; i < items.size(); ++i) {
            RowInfo row;
            row.text = items[i].text;
            row.data = items[i].data;
            row.selected = IsSelected(hwnd, *this, static_cast<int>(i));
            // Only the caret row is reported as focused, and only while the box has the focus.
            row.focused = focused && static_cast<int>(i) == current;
            int pos = static_cast<int>(i) - top;
            if (pos >= 0 && pos < visible) {
                Rect client;
                GetClientRect(hwnd, client);
                row.rect = Rect { 0, pos * height, client.right - LIST_SCROLLBAR_WIDTH, (pos + 1) * height };
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

    // Returns false for an out-of-range row; otherwise scrolls the row into view and repaints.
    bool ListBoxState::ShowRow(Hwnd hwnd, int index)
    {
        if (index < 0 || index >= static_cast<int>(items.size())) {
            return false;
        }
        EnsureVisible(hwnd, *this, index);
        InvalidateRect(hwnd, nullptr, true);
        return true;
    }

    // WM_ERASEBKGND returns 1, so the fill here with the brush ControlColour gives for
    // WM_CTLCOLORLISTBOX is the only background drawn. With no brush, the background is left as it
    // is.
    void Paint(Hwnd hwnd, ListBoxState& s)
    {
        PaintStruct ps;
        Hdc hdc = BeginPaint(hwnd, ps);
        // EndPaint still runs so that it pairs with BeginPaint.
        if (!hdc) {
            EndPaint(hwnd, ps);
            return;
        }
        Rect client;
        GetClientRect(hwnd, client);
        const gdi::Brush* brush = ControlColour(hwnd, hdc, WM_CTLCOLORLISTBOX);
        if (brush) {
            hdc->FillRect(client, *brush);
        }
        const int height = ItemHeight(hwnd);
        const bool scrollBar = HasScrollBar(hwnd, s);
        const int textRight = client.right - (scrollBar ? LIST_SCROLLBAR_WIDTH : 0);
        // Draws from `top` until the rows run out or y passes the client's bottom, so the last row
        // may be only partly shown.
        for (int i = s.top, y = 0; i < static_cast<int>(s.items.size()) && y < client.bottom;
             ++i, y += height) {
            Rect row { 0, y, textRight, y + height };
            // Text is inset 2 px on each side.
            Rect textRect = row.Inflate(-2, 0);
            // A selected row is drawn white on navy. The old text colour and background mode are
            // put back so that unselected rows are drawn in the DC's own colours.
            if (IsSelected(hwnd, s, i)) {
                gdi::ColourRef oldText = hdc->SetTextColour(gdi::Rgb(255, 255, 255));
                auto mode = hdc->SetBackgroundMode(gdi::BackgroundMode::Transparent);
                hdc->FillRect(row, *gdi::Brush::CreateSolid(gdi::Rgb(0, 0, 128)));
                hdc->DrawText(s.items[static_cast<size_t>(i)].text, textRect,
                    gdi::TEXT_FORMAT_SINGLE_LINE | gdi::TEXT_FORMAT_VCENTRE | gdi::TEXT_FORMAT_NO_PREFIX);
                hdc->SetTextColour(oldText);
                hdc->SetBackgroundMode(mode);
            } else {
                hdc->DrawText(s.items[static_cast<size_t>(i)].text, textRect,
                    gdi::TEXT_FORMAT_SINGLE_LINE | gdi::TEXT_FORMAT_VCENTRE | gdi::TEXT_FORMAT_NO_PREFIX);
            }
            // The focus frame covers the whole row.
            if (s.focused && i == s.current) {
                hdc->DrawFocusRect(row);
            }
        }
        if (scrollBar) {
            // The track starts at y 0 because a list box has no header.
            PaintScrollBar(hdc, ScrollBarTrack(client, 0), ViewOf(hwnd, s));
        }
        EndPaint(hwnd, ps);
    }

    // Sends the code to the parent through NotifyParentCommand, but only for an LBS_NOTIFY box.
    void NotifyIf(Hwnd hwnd, uint32_t code)
    {
        if (StyleOf(hwnd) & LBS_NOTIFY) {
            NotifyParentCommand(hwnd, code);
        }
    }

    // A user's choice of row `index` (click or key). Returns whether the
    // selection changed.
    bool Choose(Hwnd hwnd, ListBoxState& s, int index, bool toggle)
    {
        // An out-of-range row changes nothing and sends no notice.
        if (index < 0 || index >= static_cast<int>(s.items.size())) {
            return false;
        }
        bool changed = false;
        // LBS_MULTIPLESEL: each choice flips the row, and that always counts as a change.
        if (StyleOf(hwnd) & LBS_MULTIPLESEL) {
            s.items[static_cast<size_t>(index)].selected = !s.items[static_cast<size_t>(index)].selected;
            changed = true;
        } else if (StyleOf(hwnd) & LBS_EXTENDEDSEL) {
            for (size_t i = 0; i < s.items.size(); ++i) {
                bool want = static_cast<int>(i) == index ? (toggle ? !s.items[i].selected : true)
                                                         : (toggle && s.items[i].selected);
                changed = changed || want != s.items[i].selected;
                s.items[i].selected = want;
            }
        } else {
            // Single selection: it counts as a change only when a different row is chosen.
            changed = s.current != index;
        }
        // In every style the chosen row becomes `current`, as the selection or the caret, and is
        // scrolled into view.
        s.current = index;
        EnsureVisible(hwnd, s, index);
        InvalidateRect(hwnd, nullptr, true);
        return changed;
    }

    // Finds the row under a point: top + y / row height. With y 40, 16 px rows and top 5, that is
    // 5 + 2 = 7. A negative y, or a point below the last row, gives -1, so such clicks do nothing.
    int IndexAt(Hwnd hwnd, const ListBoxState& s, LParam lParam)
    {
        int y = YFromLParam(lParam);
        if (y < 0) {
            return -1;
        }
        int index = s.top + y / ItemHeight(hwnd);
        return index < static_cast<int>(s.items.size()) ? index : -1;
    }

    // `at` is -2 only for LB_ADDSTRING. Then, with LBS_SORT, the new row goes after every row that
    // compares less than or equal to it, so equal strings keep the order they were added in:
    // adding "banana" to "apple", "Cherry" gives position 1. Without LBS_SORT, and for any other
    // negative `at`, the row is appended. An `at` past the end is LB_ERR.
    LResult Insert(Hwnd hwnd, ListBoxState& s, intptr_t at, const char* text)
    {
        if (s.items.size() >= LISTBOX_MAX_ITEMS) {
            return LB_ERRSPACE;
        }
        Item item { text ? text : "", 0, false };
        size_t pos = s.items.size();
        if (at >= 0) {
            if (static_cast<size_t>(at) > s.items.size()) {
                return LB_ERR;
            }
            pos = static_cast<size_t>(at);
        } else if (at == -2 && (StyleOf(hwnd) & LBS_SORT)) {
            pos = 0;
            while (pos < s.items.size() && CompareNoCase(s.items[pos].text, item.text) <= 0) {
                ++pos;
            }
        }
        s.items.insert(s.items.begin() + static_cast<ptrdiff_t>(pos), std::move(item));
        // A new row at or before `current` pushes the current item down one, so `current` still
        // names it. Selection flags move with their items.
        if (s.current >= static_cast<int>(pos)) {
            ++s.current;
        }
        // `top` is not changed, so the rows already showing may move down.
        InvalidateRect(hwnd, nullptr, true);
        return static_cast<LResult>(pos);
    }

    // The signed cast rejects values such as -1 passed as a WParam, which would otherwise be huge
    // unsigned numbers.
    bool ValidIndex(const ListBoxState& s, WParam index)
    {
        return static_cast<intptr_t>(index) >= 0 && index < s.items.size();
    }

    // Searches starting just after `start` and wraps round, so every row is checked once. With 5
    // rows and start 3, the order is 4, 0, 1, 2, 3. A start of -1 or out of range begins at row 0.
    // A null text or an empty list gives LB_ERR.
    LResult Find(const ListBoxState& s, WParam start, const char* text, bool exact)
    {
        if (!text || s.items.empty()) {
            return LB_ERR;
        }
        size_t n = s.items.size();
        size_t first = static_cast<intptr_t>(start) < 0 || start >= n ? 0 : start + 1;
        for (size_t k = 0; k < n; ++k) {
            size_t i = (first + k) % n;
            bool match
                = exact ? CompareNoCase(s.items[i].text, text) == 0 : StartsWithNoCase(s.items[i].text, text);
            if (match) {
                return static_cast<LResult>(i);
            }
        }
        return LB_ERR;
    }

    // ---------------------------------------------------------------------
    // The program's messages: the rows and their data

    LResult DeleteString(Hwnd hwnd, ListBoxState& s, WParam wParam)
    {
        // Returns the number of rows left. Deleting the current row leaves no row current, and
        // later rows move up one. ClampTop then brings `top` into the range ClampedTop allows for
        // the shorter list.
        if (!ValidIndex(s, wParam)) {
            return LB_ERR;
        }
        int index = static_cast<int>(wParam);
        s.items.erase(s.items.begin() + index);
        if (s.current == index) {
            s.current = -1;
        } else if (s.current > index) {
            --s.current;
        }
        ClampTop(hwnd, s);
        InvalidateRect(hwnd, nullptr, true);
        return static_cast<LResult>(s.items.size());
    }

    // Empties the box and resets the caret, the selection and the scroll position, always
    // answering 0.
    LResult ResetContent(Hwnd hwnd, ListBoxState& s)
    {
        s.items.clear();
        s.current = -1;
        s.top = 0;
        InvalidateRect(hwnd, nullptr, true);
        return 0;
    }

    // Copies the text with its terminating NUL, but the answer is the length without it. A null
    // buffer gets only the length.
    LResult GetText(const ListBoxState& s, WParam wParam, LParam lParam)
    {
        if (!ValidIndex(s, wParam)) {
            return LB_ERR;
        }
        const std::string& text = s.items[wParam].text;
        if (char* buffer = reinterpret_cast<char*>(lParam)) {
            // The caller's buffer holds at least LB_GETTEXTLEN + 1 bytes.
            std::memcpy(buffer, text.c_str(), text.size() + 1);
        }
        return static_cast<LResult>(text.size());
    }

    // Stores the value with no notice and no repaint, since item data is not drawn.
    LResult SetItemData(ListBoxState& s, WParam wParam, LParam lParam)
    {
        if (!ValidIndex(s, wParam)) {
            return LB_ERR;
        }
        s.items[wParam].data = lParam;
        return LB_OKAY;
    }

    // lParam is read as a string for every message here, but only the string messages use it that
    // way.
    LResult OnContentMessage(Hwnd hwnd, ListBoxState& s, uint32_t message, WParam wParam, LParam lParam)
    {
        const char* text = reinterpret_cast<const char*>(lParam);
        switch (message) {
        case LB_ADDSTRING:
            return Insert(hwnd, s, -2, text);
        case LB_INSERTSTRING:
            return Insert(hwnd, s, static_cast<intptr_t>(wParam), text);
        case LB_DELETESTRING:
            return DeleteString(hwnd, s, wParam);
        case LB_RESETCONTENT:
            return ResetContent(hwnd, s);
        case LB_GETCOUNT:
            return static_cast<LResult>(s.items.size());
        case LB_GETTEXT:
            return GetText(s, wParam, lParam);
        case LB_GETTEXTLEN:
            // The length excludes the terminating NUL, matching GetText's answer.
            return ValidIndex(s, wParam) ? static_cast<LResult>(s.items[wParam].text.size()) : LB_ERR;
        case LB_SETITEMDATA:
            return SetItemData(s, wParam, lParam);
        case LB_GETITEMDATA:
            return ValidIndex(s, wParam) ? s.items[wParam].data : LB_ERR;
        case LB_FINDSTRING:
            return Find(s, wParam, text, false);
        case LB_FINDSTRINGEXACT:
            return Find(s, wParam, text, true);
        default:
            return LB_ERR;
        }
    }

    // ---------------------------------------------------------------------
    // The program's messages: the selection

    LResult SetCurSel(Hwnd hwnd, ListBoxState& s, WParam wParam)
    {
        // Refused in multiple-selection boxes. A wParam of -1 clears the selection and succeeds;
        // any other invalid row also clears it but answers LB_ERR. A valid row is selected and
        // scrolled into view with no notification, and its index is the answer.
        if (IsMulti(hwnd)) {
            return LB_ERR;
        }
        if (static_cast<intptr_t>(wParam) < 0 || !ValidIndex(s, wParam)) {
            s.current = -1;
            InvalidateRect(hwnd, nullptr, true);
            return static_cast<intptr_t>(wParam) == -1 ? LB_OKAY : LB_ERR;
        }
        s.current = static_cast<int>(wParam);
        EnsureVisible(hwnd, s, s.current);
        InvalidateRect(hwnd, nullptr, true);
        return s.current;
    }

    // A multiple-selection box answers with its caret, even when that is -1.
    LResult GetCurSel(Hwnd hwnd, const ListBoxState& s)
    {
        if (IsMulti(hwnd)) {
            return s.current;
        }
        return s.current >= 0 ? s.current : LB_ERR;
    }

    // Selects (wParam != 0) or clears row lParam of a multiple-selection box; -1: every row.
    LResult SetSel(Hwnd hwnd, ListBoxState& s, WParam wParam, LParam lParam)
    {
        // Sends no notification and leaves the caret where it is.
        if (!IsMulti(hwnd)) {
            return LB_ERR;
        }
        intptr_t index = lParam;
        if (index == -1) {
            for (auto& item : s.items) {
                item.selected = wParam != 0;
            }
        } else if (index >= 0 && static_cast<size_t>(index) < s.items.size()) {
            s.items[static_cast<size_t>(index)].selected = wParam != 0;
        } else {
            return LB_ERR;
        }
        InvalidateRect(hwnd, nullptr, true);
        return LB_OKAY;
    }

    // Counts flagged rows; a single-selection box answers LB_ERR.
    LResult GetSelCount(Hwnd hwnd, const ListBoxState& s)
    {
        if (!IsMulti(hwnd)) {
            return LB_ERR;
        }
        return static_cast<LResult>(
            std::count_if(s.items.begin(), s.items.end(), [](auto& i) { return i.selected; }));
    }

    // Copies up to wParam selected row numbers to the int array at lParam.
    LResult GetSelItems(Hwnd hwnd, const ListBoxState& s, WParam wParam, LParam lParam)
    {
        // Row numbers are written in ascending order and stop at wParam entries. A null array gets
        // none, and the answer is 0.
        if (!IsMulti(hwnd)) {
            return LB_ERR;
        }
        int* out = reinterpret_cast<int*>(lParam);
        size_t max = wParam;
        size_t n = 0;
        for (size_t i = 0; i < s.items.size() && n < max && out; ++i) {
            if (s.items[i].selected) {
                out[n++] = static_cast<int>(i);
            }
        }
        return static_cast<LResult>(n);
    }

    LResult OnSelectionMessage(Hwnd hwnd, ListBoxState& s, uint32_t message, WParam wParam, LParam lParam)
    {
        switch (message) {
        case LB_SETCURSEL:
            return SetCurSel(hwnd, s, wParam);
        case LB_GETCURSEL:
            return GetCurSel(hwnd, s);
        case LB_SETSEL:
            return SetSel(hwnd, s, wParam, lParam);
        case LB_GETSEL:
            // Answers 1 or 0 through IsSelected, so both styles of box agree.
            return ValidIndex(s, wParam) ? (IsSelected(hwnd, s, static_cast<int>(wParam)) ? 1 : 0) : LB_ERR;
        case LB_GETSELCOUNT:
            return GetSelCount(hwnd, s);
        case LB_GETSELITEMS:
            return GetSelItems(hwnd, s, wParam, lParam);
        default:
            return LB_ERR;
        }
    }

    // ---------------------------------------------------------------------
    // The program's messages: what shows

    LResult SetTopIndex(Hwnd hwnd, ListBoxState& s, WParam wParam)
    {
        // wParam must be a valid row, except that 0 is allowed on an empty box. ClampTop may then
        // lower it to the largest top ClampedTop allows.
        if (!ValidIndex(s, wParam) && !(wParam == 0 && s.items.empty())) {
            return LB_ERR;
        }
        s.top = static_cast<int>(wParam);
        ClampTop(hwnd, s);
        InvalidateRect(hwnd, nullptr, true);
        return LB_OKAY;
    }

    // The rect is measured from `top`, so rows above it get negative y: with top 4, row 2 and 16
    // px rows, it spans y -32 to -16. Its right edge is the full client width, scroll bar
    // included.
    LResult GetItemRect(Hwnd hwnd, const ListBoxState& s, WParam wParam, LParam lParam)
    {
        if (!ValidIndex(s, wParam) || !lParam) {
            return LB_ERR;
        }
        Rect client;
        GetClientRect(hwnd, client);
        int h = ItemHeight(hwnd);
        int pos = static_cast<int>(wParam) - s.top;
        *reinterpret_cast<Rect*>(lParam) = Rect { 0, pos * h, client.right, (pos + 1) * h };
        return LB_OKAY;
    }

    // LB_GETTOPINDEX answers the stored top. The other two messages check their row first.
    LResult OnViewMessage(Hwnd hwnd, ListBoxState& s, uint32_t message, WParam wParam, LParam lParam)
    {
        switch (message) {
        case LB_GETTOPINDEX:
            return s.top;
        case LB_SETTOPINDEX:
            return SetTopIndex(hwnd, s, wParam);
        case LB_GETITEMRECT:
            return GetItemRect(hwnd, s, wParam, lParam);
        default:
            return LB_ERR;
        }
    }

    // ---------------------------------------------------------------------
    // The user's input

    void OnButtonDown(Hwnd hwnd, ListBoxState& s, uint32_t message, WParam wParam, LParam lParam)
    {
        // Takes the focus first. A press at or right of the track's left edge goes to the scroll
        // bar, but only while the bar shows; any other press chooses the row under it. Ctrl
        // becomes `toggle`.
        SetFocus(hwnd);
        Rect client;
        GetClientRect(hwnd, client);
        const Rect bar = ScrollBarTrack(client, 0);
        if (HasScrollBar(hwnd, s) && XFromLParam(lParam) >= bar.left) {
            Point p { XFromLParam(lParam), YFromLParam(lParam) };
            s.top = s.scroll.Press(hwnd, bar, ViewOf(hwnd, s), p);
            InvalidateRect(hwnd, nullptr, true);
            return;
        }
        // A press below the last row does nothing more.
        int index = IndexAt(hwnd, s, lParam);
        if (index < 0) {
            return;
        }
        if (Choose(hwnd, s, index, (wParam & MK_CONTROL) != 0)) {
            NotifyIf(hwnd, LBN_SELCHANGE);
        }
        // A double click is first a choice, with its possible LBN_SELCHANGE, then an LBN_DBLCLK.
        if (message == WM_LBUTTONDBLCLK) {
            NotifyIf(hwnd, LBN_DBLCLK);
        }
    }

    // A held scroll-bar thumb follows the pointer.
    void OnMouseMove(Hwnd hwnd, ListBoxState& s, LParam lParam)
    {
        // `Move` yields a top only while the thumb is held. The box repaints only when the top
        // actually changes.
        Rect client;
        GetClientRect(hwnd, client);
        Point p { XFromLParam(lParam), YFromLParam(lParam) };
        if (auto top = s.scroll.Move(ScrollBarTrack(client, 0), ViewOf(hwnd, s), p); top && *top != s.top) {
            s.top = *top;
            InvalidateRect(hwnd, nullptr, true);
        }
    }

    // The new top comes from TopAfterWheel, using the wheel data in wParam.
    void OnWheel(Hwnd hwnd, ListBoxState& s, WParam wParam)
    {
        s.top = TopAfterWheel(ViewOf(hwnd, s), wParam);
        InvalidateRect(hwnd, nullptr, true);
    }

    // A key moves the caret; in a single-selection box the selection goes with it.
    void OnKeyDown(Hwnd hwnd, ListBoxState& s, WParam wParam)
    {
        // RowForKey maps the key to a row relative to the caret; keys it does not handle give no
        // row and are ignored.
        std::optional<int> index = RowForKey(ViewOf(hwnd, s), static_cast<uint32_t>(wParam), s.current);
        if (!index) {
            return;
        }
        // In a multiple-selection box the caret moves but no selection changes and nothing is
        // notified.
        if (IsMulti(hwnd)) {
            s.current = *index;
            EnsureVisible(hwnd, s, *index);
            InvalidateRect(hwnd, nullptr, true);
            return;
        }
        // In a single-selection box the selection moves with the key and LBN_SELCHANGE follows if
        // it changed.
        if (Choose(hwnd, s, *index, false)) {
            NotifyIf(hwnd, LBN_SELCHANGE);
        }
    }

    // Only the focus frame depends on this, so the whole box is repainted.
    void OnFocusChange(Hwnd hwnd, ListBoxState& s, bool focused)
    {
        s.focused = focused;
        InvalidateRect(hwnd, nullptr, true);
    }

} // namespace

// WM_CREATE attaches the state. Messages that arrive before it, or with no state attached, go to
// DefWindowProc. WM_ERASEBKGND answers 1 because Paint fills the background itself. A capture
// change cancels a thumb drag only if the capture went to another window. WM_GETDLGCODE asks for
// arrow keys and characters, so a dialog leaves them to the box.
LResult ListBoxProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
{
    if (message == WM_CREATE) {
        SetExtension(hwnd, std::make_unique<ListBoxState>());
        return 0;
    }
    auto* s = StateOf(hwnd);
    if (!s) {
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    switch (message) {
    case WM_PAINT:
        Paint(hwnd, *s);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        OnButtonDown(hwnd, *s, message, wParam, lParam);
        return 0;
    case WM_MOUSEWHEEL:
        OnWheel(hwnd, *s, wParam);
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove(hwnd, *s, lParam);
        return 0;
    case WM_LBUTTONUP:
        s->scroll.Release(hwnd);
        return 0;
    case WM_CAPTURECHANGED:
        if (GetCapture() != hwnd) {
            s->scroll.Cancel();
        }
        return 0;
    case WM_KEYDOWN:
        OnKeyDown(hwnd, *s, wParam);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        OnFocusChange(hwnd, *s, message == WM_SETFOCUS);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
    case LB_DELETESTRING:
    case LB_RESETCONTENT:
    case LB_GETCOUNT:
    case LB_GETTEXT:
    case LB_GETTEXTLEN:
    case LB_SETITEMDATA:
    case LB_GETITEMDATA:
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
        return OnContentMessage(hwnd, *s, message, wParam, lParam);
    case LB_SETCURSEL:
    case LB_GETCURSEL:
    case LB_SETSEL:
    case LB_GETSEL:
    case LB_GETSELCOUNT:
    case LB_GETSELITEMS:
        return OnSelectionMessage(hwnd, *s, message, wParam, lParam);
    case LB_GETTOPINDEX:
    case LB_SETTOPINDEX:
    case LB_GETITEMRECT:
        return OnViewMessage(hwnd, *s, message, wParam, lParam);
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace platform::window::detail
