// The report-style list view: columns with headers and widths, rows with a
// small image, text, sub-item texts, item data and selection and focus
// states; sorting with the program's compare callback; vertical scrolling with
// a scroll bar; column widths the user changes by dragging a header divider; and
// the notifications the program handles (LVN_ITEMCHANGED, LVN_COLUMNCLICK,
// LVN_DELETEITEM, NM_CLICK, NM_DBLCLK, LVN_KEYDOWN).
#include "platform/window/controls.h"
#include "platform/window/row_view.h"
#include "platform/window/window_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform::window::detail {

namespace {

    // Keeps a report list's rows and columns in a ListViewState that WM_CREATE attaches and
    // StateOf fetches. Each row holds its cell texts by column number. Selection and focus are
    // bits in each row's state, and the program's changes and the user's both go through
    // SetRowState, which keeps a single focused row and sends LVN_ITEMCHANGED. Layout starts below
    // a header whose height depends on the style and font, so RowRect, VisibleRows, row
    // hit-testing and the scroll track all offset by HeaderHeight. A press is routed to the header
    // (a sort click, or a divider drag under capture), the scroll bar or the rows. A drag ends on
    // button up or capture loss, and WM_NCDESTROY releases the image lists unless they are shared.
    constexpr size_t LISTVIEW_MAX_ITEMS = 1 << 20;
    // InsertColumn refuses a column past this count, and SetCell ignores cells at or beyond it.
    constexpr size_t LISTVIEW_MAX_COLUMNS = 64;
    // No column is wider than the widest window the display makes, pixels.
    constexpr int LISTVIEW_MAX_COLUMN_WIDTH = display::DISPLAY_MAX_SIDE;
    // How near a header divider a press must be to grab it, pixels either side.
    constexpr int LISTVIEW_DIVIDER_GRIP = 4;
    // The narrowest a column gets by dragging, pixels: still wide enough to
    // grab again and to show that something is there.
    constexpr int LISTVIEW_MIN_DRAG_WIDTH = 10;

    // One row. `texts` may be shorter than the column count; CellText reads missing cells as
    // empty. `image` indexes the small image list, and `param` is the program's item data, used by
    // sorting and finding and sent with notifications.
    struct Row {
        std::vector<std::string> texts; // [0] the row's text, [n] column n
        int image = 0;
        LParam param = 0;
        uint32_t state = 0;
    };

    // `width` is kept within 0..LISTVIEW_MAX_COLUMN_WIDTH. `format` aligns the column's cells in
    // PaintRow; header text is always drawn left-aligned.
    struct Column {
        std::string text;
        int width = 0;
        int format = LVCFMT_LEFT;
    };

    // The per-window state. Only `smallImages` is drawn; `normalImages` is only stored, returned
    // and destroyed. `background` fills the area around the rows, and `textBackground` the cells
    // of unselected rows.
    class ListViewState : public Extension, public Inspectable {
    public:
        std::vector<Row> rows;
        std::vector<Column> columns;
        int top = 0;
        bool focused = false;
        ImageListHandle smallImages = nullptr;
        ImageListHandle normalImages = nullptr;
        gdi::ColourRef background = gdi::Rgb(255, 255, 255);
        gdi::ColourRef textColour = gdi::Rgb(0, 0, 0);
        gdi::ColourRef textBackground = gdi::Rgb(255, 255, 255);
        ScrollBarTracker scroll;
        // The header divider being dragged: the column left of it (-1: none),
        // the pointer's x and the column's width at the press.
        int dragColumn = -1;
        int dragStartX = 0;
        int dragStartWidth = 0;

        std::vector<RowInfo> Rows(Hwnd hwnd) override;
        std::vector<ColumnInfo> Columns(Hwnd) override;
        bool ShowRow(Hwnd hwnd, int index) override;
        std::optional<RowView> Scroll(Hwnd hwnd) override;
    };

    ListViewState* StateOf(Hwnd hwnd)
    {
        return GetExtension<ListViewState>(hwnd);
    }

    uint32_t StyleOf(Hwnd hwnd)
    {
        return static_cast<uint32_t>(GetWindowLongPtr(hwnd, GWL_STYLE));
    }

    // Falls back to the default font when the window has none; the result may still be null.
    std::shared_ptr<const gdi::Font> FontOf(Hwnd hwnd)
    {
        auto font = GetWindowFont(hwnd);
        return font ? font : gdi::Font::Default();
    }

    // Zero with LVS_NOCOLUMNHEADER; otherwise the font height plus 6 (16 without a font), so a 13
    // px font gives a 19 px header.
    int HeaderHeight(Hwnd hwnd)
    {
        if (StyleOf(hwnd) & LVS_NOCOLUMNHEADER) {
            return 0;
        }
        auto font = FontOf(hwnd);
        return (font ? font->Metrics().height : 16) + 6;
    }

    // The font height plus 2, raised to 17 when a small image list is set so that 16 px images
    // fit. A 13 px font gives 15, or 17 with images.
    int RowHeight(Hwnd hwnd, const ListViewState& s)
    {
        auto font = FontOf(hwnd);
        int h = (font ? font->Metrics().height : 16) + 2;
        return std::max(h, s.smallImages ? 17 : 0);
    }

    // Whole rows below the header, at least 1. A 200 px client with a 19 px header and 17 px rows
    // gives 181 / 17 = 10.
    int VisibleRows(Hwnd hwnd, const ListViewState& s)
    {
        Rect client;
        GetClientRect(hwnd, client);
        return std::max(1, (client.Height() - HeaderHeight(hwnd)) / RowHeight(hwnd, s));
    }

    RowView ViewOf(Hwnd hwnd, const ListViewState& s)
    {
        return RowView { static_cast<int>(s.rows.size()), VisibleRows(hwnd, s), s.top };
    }

    void ClampTop(Hwnd hwnd, ListViewState& s)
    {
        s.top = ClampedTop(ViewOf(hwnd, s));
    }

    // The scroll bar shows whenever there are more rows than room.
    bool HasScrollBar(Hwnd hwnd, const ListViewState& s)
    {
        // No WS_VSCROLL check is made here, unlike the list box.
        return static_cast<int>(s.rows.size()) > VisibleRows(hwnd, s);
    }

    // Negative widths become 0.
    int ClampColumnWidth(int width)
    {
        return std::clamp(width, 0, LISTVIEW_MAX_COLUMN_WIDTH);
    }

    bool ValidRow(const ListViewState& s, intptr_t index)
    {
        return index >= 0 && static_cast<size_t>(index) < s.rows.size();
    }

    bool ValidColumn(const ListViewState& s, int index)
    {
        return index >= 0 && static_cast<size_t>(index) < s.columns.size();
    }

    // The static empty string lets a reference be returned for cells a row does not have.
    const std::string& CellText(const Row& row, size_t column)
    {
        static const std::string empty;
        return column < row.texts.size() ? row.texts[column] : empty;
    }

    // y = header + (index - top) * row height. With a 19 px header, 17 px rows, top 2 and index 5,
    // the row spans 70 to 87. Rows above `top` get y above the header, possibly negative.
    Rect RowRect(Hwnd hwnd, const ListViewState& s, int index)
    {
        Rect client;
        GetClientRect(hwnd, client);
        int pos = index - s.top;
        int y = HeaderHeight(hwnd) + pos * RowHeight(hwnd, s);
        return Rect { 0, y, client.right, y + RowHeight(hwnd, s) };
    }

    // With no parent, nothing is sent. Otherwise the header is filled from this window and its
    // control ID, and WM_NOTIFY is sent with SendMessage, so the parent's handler runs before this
    // returns.
    void SendNotify(Hwnd hwnd, NmListView& nm)
    {
        Hwnd parent = GetParent(hwnd);
        if (!parent) {
            return;
        }
        nm.hdr.hwndFrom = hwnd;
        nm.hdr.idFrom = static_cast<uintptr_t>(GetDlgCtrlID(hwnd));
        SendMessage(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LParam>(&nm));
    }

    // `changed` is LVIF_STATE only for LVN_ITEMCHANGED. `param` is the row's item data, or 0
    // without a row.
    void NotifyItem(Hwnd hwnd, int32_t code, int item, int subItem, const Row* row, uint32_t oldState = 0,
        uint32_t newState = 0, Point action = {})
    {
        NmListView nm;
        nm.hdr.code = code;
        nm.item = item;
        nm.subItem = subItem;
        nm.oldState = oldState;
        nm.newState = newState;
        nm.changed = code == LVN_ITEMCHANGED ? LVIF_STATE : 0;
        nm.action = action;
        nm.param = row ? row->param : 0;
        SendNotify(hwnd, nm);
    }

    // Sets the state bits of `mask` on one row and tells the parent if they changed.
    void SetRowState(Hwnd hwnd, ListViewState& s, int index, uint32_t state, uint32_t mask)
    {
        // `index` must be a valid row; no check is made here. Only the bits in `mask` change: old
        // SELECTED|FOCUSED with state 0 and mask SELECTED gives FOCUSED. If nothing changes, there
        // is no repaint and no notice.
        Row& row = s.rows[static_cast<size_t>(index)];
        uint32_t old = row.state;
        uint32_t fresh = (old & ~mask) | (state & mask);
        if (fresh == old) {
            return;
        }
        // Only one row holds the focus.
        if ((fresh & LVIS_FOCUSED) && !(old & LVIS_FOCUSED)) {
            // Other rows lose the focus first, each with its own LVN_ITEMCHANGED, before this
            // row's notice. Those calls only clear the focus bit, so they never reach this loop
            // again.
            for (size_t i = 0; i < s.rows.size(); ++i) {
                if (static_cast<int>(i) != index && (s.rows[i].state & LVIS_FOCUSED)) {
                    SetRowState(hwnd, s, static_cast<int>(i), 0, LVIS_FOCUSED);
                }
            }
        }
        // The state is stored before the parent hears, so the parent reads the new state if it
        // asks.
        row.state = fresh;
        InvalidateRect(hwnd, nullptr, true);
        NotifyItem(hwnd, LVN_ITEMCHANGED, index, 0, &row, old, fresh);
    }

    // A user's click or key on row `index`: select it (alone unless Ctrl in a
    // multiple-selection list) and give it the focus.
    void SelectByUser(Hwnd hwnd, ListViewState& s, int index, bool toggle)
    {
        // Other rows lose their selection unless this is a Ctrl press in a multiple-selection
        // list. An `index` of -1 (empty space) stops after that, so a plain click there clears the
        // selection.
        const bool single = (StyleOf(hwnd) & LVS_SINGLESEL) != 0;
        for (size_t i = 0; i < s.rows.size(); ++i) {
            if (static_cast<int>(i) == index) {
                continue;
            }
            if ((single || !toggle) && (s.rows[i].state & LVIS_SELECTED)) {
                SetRowState(hwnd, s, static_cast<int>(i), 0, LVIS_SELECTED);
            }
        }
        if (index < 0) {
            return;
        }
        // A Ctrl press in a multiple-selection list flips the row; otherwise the row is selected.
        // The row always takes the focus. Example: a Ctrl press on selected row 3 leaves it
        // unselected but focused, and other rows keep their state.
        bool select = toggle && !single ? !(s.rows[static_cast<size_t>(index)].state & LVIS_SELECTED) : true;
        SetRowState(
            hwnd, s, index, (select ? LVIS_SELECTED : 0) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }

    // Unlike the list box's version, this one also repaints.
    void EnsureVisible(Hwnd hwnd, ListViewState& s, int index)
    {
        s.top = TopShowing(ViewOf(hwnd, s), index);
        InvalidateRect(hwnd, nullptr, true);
    }

    // Sub-items run from column 1 to the larger of the column count and the row's text count, so
    // extra texts are still reported and missing cells come back empty. Only rows on screen get a
    // rect, its right edge pulled in by LIST_SCROLLBAR_WIDTH but not below 0.
    std::vector<RowInfo> ListViewState::Rows(Hwnd hwnd)
    {
        std::vector<RowInfo> out;
        Rect client;
        GetClientRect(hwnd, client);
        int visible = VisibleRows(hwnd, *this);
        for (size_t i = 0; i < rows.size(); ++i) {
            RowInfo info;
            info.text = CellText(rows[i], 0);
            for (size_t c = 1; c < std::max(columns.size(), rows[i].texts.size()); ++c) {
                info.subItems.push_back(CellText(rows[i], c));
            }
            info.selected = rows[i].state & LVIS_SELECTED;
            info.focused = rows[i].state & LVIS_FOCUSED;
            info.image = rows[i].image;
            info.data = rows[i].param;
            int pos = static_cast<int>(i) - top;
            if (pos >= 0 && pos < visible) {
                info.rect = RowRect(hwnd, *this, static_cast<int>(i));
                info.rect.right = std::max(0, client.right - LIST_SCROLLBAR_WIDTH);
            }
            out.push_back(std::move(info));
        }
        return out;
    }

    // Reports text and width only; format is not included.
    std::vector<ColumnInfo> ListViewState::Columns(Hwnd)
    {
        std::vector<ColumnInfo> out;
        for (auto& c : columns) {
            out.push_back(ColumnInfo { c.text, c.width });
        }
        return out;
    }

    std::optional<RowView> ListViewState::Scroll(Hwnd hwnd)
    {
        return ViewOf(hwnd, *this);
    }

    // Refuses an invalid row; otherwise scrolls it into view, and EnsureVisible repaints.
    bool ListViewState::ShowRow(Hwnd hwnd, int index)
    {
        if (!ValidRow(*this, index)) {
            return false;
        }
        EnsureVisible(hwnd, *this, index);
        return true;
    }

    // Single line, vertically centred, no & prefixes, and an ellipsis where the text is too long
    // for its cell.
    constexpr uint32_t LISTVIEW_TEXT_FORMAT = gdi::TEXT_FORMAT_SINGLE_LINE | gdi::TEXT_FORMAT_VCENTRE
        | gdi::TEXT_FORMAT_NO_PREFIX | gdi::TEXT_FORMAT_END_ELLIPSIS;

    // The column headers as raised cells, grey beyond the last one.
    void PaintHeader(Hdc hdc, const ListViewState& s, const Rect& client, int header)
    {
        int x = 0;
        hdc->SetBackgroundMode(gdi::BackgroundMode::Transparent);
        hdc->SetTextColour(gdi::Rgb(0, 0, 0));
        for (auto& c : s.columns) {
            Rect cell { x, 0, x + c.width, header };
            hdc->FillRect(cell, *gdi::GetStockBrush(gdi::StockBrush::LightGray));
            DrawEdge(hdc, cell, false);
            Rect textRect = cell.Inflate(-4, 0);
            hdc->DrawText(c.text, textRect, LISTVIEW_TEXT_FORMAT);
            x += c.width;
        }
        if (x < client.right) {
            hdc->FillRect(
                Rect { x, 0, client.right, header }, *gdi::GetStockBrush(gdi::StockBrush::LightGray));
        }
    }

    // One row's cells, its small image in the first, and its focus frame.
    // `right` is where the rows end (before the scroll bar).
    void PaintRow(Hwnd hwnd, Hdc hdc, const ListViewState& s, const Row& row, const Rect& rowRect, int right)
    {
        // A selection shows only while the list has the focus or has LVS_SHOWSELALWAYS, so an
        // unfocused list draws selected rows like any other.
        const bool selected
            = (row.state & LVIS_SELECTED) && (s.focused || (StyleOf(hwnd) & LVS_SHOWSELALWAYS));
        hdc->SetBackgroundMode(gdi::BackgroundMode::Opaque);
        hdc->SetBackgroundColour(selected ? gdi::Rgb(0, 0, 128) : s.textBackground);
        hdc->SetTextColour(selected ? gdi::Rgb(255, 255, 255) : s.textColour);
        int x = 0;
        // With no columns, one cell as wide as `right` is still drawn, so the row's text shows.
        for (size_t c = 0; c < std::max<size_t>(1, s.columns.size()); ++c) {
            int width = c < s.columns.size() ? s.columns[c].width : right;
            Rect cell { x, rowRect.top, x + width, rowRect.bottom };
            hdc->FillRect(cell, *gdi::Brush::CreateSolid(selected ? gdi::Rgb(0, 0, 128) : s.textBackground));
            Rect textRect = cell.Inflate(-2, 0);
            // The image is vertically centred for 16 px images; in a 17 px row it sits at the
            // row's top. The text moves 18 px right to clear it.
            if (c == 0 && s.smallImages) {
                ImageListDraw(s.smallImages, row.image, hdc, cell.left + 1,
                    cell.top + (cell.Height() - 16) / 2, ILD_NORMAL);
                textRect.left += 18;
            }
            uint32_t format = LISTVIEW_TEXT_FORMAT;
            // Columns that are not RIGHT or CENTER draw their cells left-aligned.
            if (c < s.columns.size() && s.columns[c].format == LVCFMT_RIGHT) {
                format |= gdi::TEXT_FORMAT_RIGHT;
            } else if (c < s.columns.size() && s.columns[c].format == LVCFMT_CENTER) {
                format |= gdi::TEXT_FORMAT_CENTRE;
            }
            hdc->DrawText(CellText(row, c), textRect, format);
            x += width;
        }
        // The frame ends at the last column's edge or at `right`, whichever is nearer.
        if (s.focused && (row.state & LVIS_FOCUSED)) {
            hdc->DrawFocusRect(Rect { 0, rowRect.top, std::min(x, right), rowRect.bottom });
        }
    }

    // WM_ERASEBKGND returns 1, so this fill is the only background drawn. The header is drawn
    // first, then rows inside a clip below the header and left of the scroll bar, so partly shown
    // rows and wide columns cannot draw over either.
    void Paint(Hwnd hwnd, ListViewState& s)
    {
        PaintStruct ps;
        Hdc hdc = BeginPaint(hwnd, ps);
        if (!hdc) {
            EndPaint(hwnd, ps);
            return;
        }
        Rect client;
        GetClientRect(hwnd, client);
        auto bg = gdi::Brush::CreateSolid(s.background);
        hdc->FillRect(client, *bg);
        hdc->SelectFont(FontOf(hwnd));
        const int header = HeaderHeight(hwnd);
        const bool scrollBar = HasScrollBar(hwnd, s);
        const int right = client.right - (scrollBar ? LIST_SCROLLBAR_WIDTH : 0);
        if (header > 0) {
            PaintHeader(hdc, s, client, header);
        }
        hdc->IntersectClip(Rect { 0, header, right, client.bottom });
        for (int i = s.top; i < static_cast<int>(s.rows.size()); ++i) {
            Rect rowRect = RowRect(hwnd, s, i);
            // Stops at the first row whose top is below the client area.
            if (rowRect.top >= client.bottom) {
                break;
            }
            PaintRow(hwnd, hdc, s, s.rows[static_cast<size_t>(i)], rowRect, right);
        }
        // The clip is reset first, because the scroll bar lies outside it.
        hdc->ResetClip();
        if (scrollBar) {
            PaintScrollBar(hdc, ScrollBarTrack(client, header), ViewOf(hwnd, s));
        }
        EndPaint(hwnd, ps);
    }

    // Copies at most size - 1 bytes and always terminates: "columns" into 5 bytes gives "colu". A
    // null buffer or a size of 0 or less is left untouched.
    void CopyText(const std::string& text, char* buffer, int size)
    {
        if (!buffer || size <= 0) {
            return;
        }
        size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }

    // Grows `texts` with empty strings up to `column`; a column at or beyond the limit is silently
    // ignored.
    void SetCell(Row& row, size_t column, const char* text)
    {
        if (column >= LISTVIEW_MAX_COLUMNS) {
            return;
        }
        if (row.texts.size() <= column) {
            row.texts.resize(column + 1);
        }
        row.texts[column] = text ? text : "";
    }

    // Only the fields in the mask are taken, and state only within stateMask. The row is inserted
    // directly, not through SetRowState, so no LVN_ITEMCHANGED is sent and a focus bit here does
    // not take the focus from other rows. A negative position becomes 0, and one past the end
    // appends. `top` is not adjusted.
    LResult InsertItem(Hwnd hwnd, ListViewState& s, const ListViewItem* item)
    {
        if (!item || s.rows.size() >= LISTVIEW_MAX_ITEMS) {
            return -1;
        }
        Row row;
        if (item->mask & LVIF_TEXT) {
            SetCell(row, 0, item->text);
        }
        if (item->mask & LVIF_IMAGE) {
            row.image = item->image;
        }
        if (item->mask & LVIF_PARAM) {
            row.param = item->param;
        }
        if (item->mask & LVIF_STATE) {
            row.state = item->state & item->stateMask;
        }
        size_t at = std::min(static_cast<size_t>(std::max(0, item->item)), s.rows.size());
        s.rows.insert(s.rows.begin() + static_cast<ptrdiff_t>(at), std::move(row));
        InvalidateRect(hwnd, nullptr, true);
        return static_cast<LResult>(at);
    }

    // A negative subItem reads cell 0. Image, param and state always come from the row itself,
    // whatever the subItem. The answer is 1, or 0 for a null item or bad row.
    LResult GetItem(const ListViewState& s, ListViewItem* item)
    {
        if (!item || !ValidRow(s, item->item)) {
            return 0;
        }
        const Row& row = s.rows[static_cast<size_t>(item->item)];
        if (item->mask & LVIF_TEXT) {
            CopyText(
                CellText(row, static_cast<size_t>(std::max(0, item->subItem))), item->text, item->textMax);
        }
        if (item->mask & LVIF_IMAGE) {
            item->image = row.image;
        }
        if (item->mask & LVIF_PARAM) {
            item->param = row.param;
        }
        if (item->mask & LVIF_STATE) {
            item->state = row.state & item->stateMask;
        }
        return 1;
    }

    // Text goes to the subItem's cell. Image, param and state apply only when subItem is 0. State
    // goes through SetRowState, so a real change is notified and may take the focus from another
    // row.
    LResult SetItem(Hwnd hwnd, ListViewState& s, const ListViewItem* item)
    {
        if (!item || !ValidRow(s, item->item)) {
            return 0;
        }
        Row& row = s.rows[static_cast<size_t>(item->item)];
        if (item->mask & LVIF_TEXT) {
            SetCell(row, static_cast<size_t>(std::max(0, item->subItem)), item->text);
        }
        if (item->subItem == 0) {
            if (item->mask & LVIF_IMAGE) {
                row.image = item->image;
            }
            if (item->mask & LVIF_PARAM) {
                row.param = item->param;
            }
        }
        InvalidateRect(hwnd, nullptr, true);
        if ((item->mask & LVIF_STATE) && item->subItem == 0) {
            SetRowState(hwnd, s, item->item, item->state, item->stateMask);
        }
        return 1;
    }

    // LVN_DELETEITEM goes out before the erase, while the parent can still read the row and its
    // param.
    LResult DeleteRow(Hwnd hwnd, ListViewState& s, intptr_t index)
    {
        if (!ValidRow(s, index)) {
            return 0;
        }
        NotifyItem(hwnd, LVN_DELETEITEM, static_cast<int>(index), 0, &s.rows[static_cast<size_t>(index)]);
        // The parent may have changed the list meanwhile.
        if (!ValidRow(s, index)) {
            return 0;
        }
        // ClampTop then brings `top` back into range for the shorter list.
        s.rows.erase(s.rows.begin() + index);
        ClampTop(hwnd, s);
        InvalidateRect(hwnd, nullptr, true);
        return 1;
    }

    // Looks forward from the row after `start` (row 0 when `start` is negative) for a row with
    // every requested bit, without wrapping. Example: start 2, LVNI_SELECTED, row 3 unselected,
    // row 4 selected: answers 4. Flags with neither bit want nothing, so the next row matches.
    LResult GetNextItem(const ListViewState& s, intptr_t start, uint32_t flags)
    {
        uint32_t want = 0;
        if (flags & LVNI_SELECTED) {
            want |= LVIS_SELECTED;
        }
        if (flags & LVNI_FOCUSED) {
            want |= LVIS_FOCUSED;
        }
        for (size_t i = start < 0 ? 0 : static_cast<size_t>(start) + 1; i < s.rows.size(); ++i) {
            if ((s.rows[i].state & want) == want) {
                return static_cast<LResult>(i);
            }
        }
        return -1;
    }

    // ---------------------------------------------------------------------
    // The program's messages: rows and their cells

    LResult SetItemText(Hwnd hwnd, ListViewState& s, WParam wParam, const ListViewItem* item)
    {
        // wParam names the row and item->subItem the cell. A negative subItem means cell 0. No
        // notification is sent.
        if (!item || !ValidRow(s, static_cast<intptr_t>(wParam))) {
            return 0;
        }
        SetCell(s.rows[wParam], static_cast<size_t>(std::max(0, item->subItem)), item->text);
        InvalidateRect(hwnd, nullptr, true);
        return 1;
    }

    // Copies a cell's text; answers how many bytes were copied.
    LResult GetItemText(const ListViewState& s, WParam wParam, ListViewItem* item)
    {
        // The answer is what CopyText actually copied, min(length, textMax - 1): 0 when textMax is
        // 0 or less.
        if (!item || !ValidRow(s, static_cast<intptr_t>(wParam))) {
            return 0;
        }
        const std::string& text = CellText(s.rows[wParam], static_cast<size_t>(std::max(0, item->subItem)));
        CopyText(text, item->text, item->textMax);
        return static_cast<LResult>(
            std::min(text.size(), static_cast<size_t>(std::max(0, item->textMax - 1))));
    }

    // Row wParam's state bits of the item's mask; -1: every row's.
    LResult SetItemState(Hwnd hwnd, ListViewState& s, WParam wParam, const ListViewItem* item)
    {
        // With -1, every row goes through SetRowState, and each row that changes sends its own
        // notice. Any other invalid row answers 0.
        if (!item) {
            return 0;
        }
        intptr_t index = static_cast<intptr_t>(wParam);
        if (index == -1) {
            for (size_t i = 0; i < s.rows.size(); ++i) {
                SetRowState(hwnd, s, static_cast<int>(i), item->state, item->stateMask);
            }
            return 1;
        }
        if (!ValidRow(s, index)) {
            return 0;
        }
        SetRowState(hwnd, s, static_cast<int>(index), item->state, item->stateMask);
        return 1;
    }

    // The parent hears of the whole list going, then of each row, last first.
    LResult DeleteAllRows(Hwnd hwnd, ListViewState& s)
    {
        // Rows are cleared even if the parent's handlers add rows meanwhile, and `top` returns to
        // 0.
        NmListView nm;
        nm.hdr.code = LVN_DELETEALLITEMS;
        nm.item = -1;
        SendNotify(hwnd, nm);
        for (intptr_t i = static_cast<intptr_t>(s.rows.size()) - 1; i >= 0; --i) {
            // Each row is checked again because the parent may shrink the list while handling an
            // earlier notice.
            if (ValidRow(s, i)) {
                NotifyItem(hwnd, LVN_DELETEITEM, static_cast<int>(i), 0, &s.rows[static_cast<size_t>(i)]);
            }
        }
        s.rows.clear();
        s.top = 0;
        InvalidateRect(hwnd, nullptr, true);
        return 1;
    }

    LResult OnItemMessage(Hwnd hwnd, ListViewState& s, uint32_t message, WParam wParam, LParam lParam)
    {
        // lParam is a ListViewItem for the item messages, except LVM_GETITEMSTATE, which uses it
        // as a mask.
        auto* item = reinterpret_cast<ListViewItem*>(lParam);
        switch (message) {
        case LVM_GETITEMCOUNT:
            return static_cast<LResult>(s.rows.size());
        case LVM_INSERTITEM:
            return InsertItem(hwnd, s, item);
        case LVM_GETITEM:
            return GetItem(s, item);
        case LVM_SETITEM:
            return SetItem(hwnd, s, item);
        case LVM_SETITEMTEXT:
            return SetItemText(hwnd, s, wParam, item);
        case LVM_GETITEMTEXT:
            return GetItemText(s, wParam, item);
        case LVM_SETITEMSTATE:
            return SetItemState(hwnd, s, wParam, item);
        case LVM_GETITEMSTATE:
            // Answers only the bits in the lParam mask; an invalid row answers 0.
            return ValidRow(s, static_cast<intptr_t>(wParam))
                ? (s.rows[wParam].state & static_cast<uint32_t>(lParam))
                : 0;
        case LVM_DELETEITEM:
            return DeleteRow(hwnd, s, static_cast<intptr_t>(wParam));
        case LVM_DELETEALLITEMS:
            return DeleteAllRows(hwnd, s);
        default:
            return 0;
        }
    }

    // ---------------------------------------------------------------------
    // The program's messages: searching and sorting the rows

    LResult FindItem(const ListViewState& s, WParam wParam, const ListViewFindInfo* find)
    {
        // Looks from the row after wParam (row 0 when negative) to the end, without wrapping.
        // LVFI_PARAM matches the item data; LVFI_STRING matches the row's own text exactly, case
        // included. Either match wins, and with neither flag the answer is -1.
        if (!find) {
            return -1;
        }
        intptr_t start = static_cast<intptr_t>(wParam);
        for (size_t i = start < 0 ? 0 : static_cast<size_t>(start) + 1; i < s.rows.size(); ++i) {
            if ((find->flags & LVFI_PARAM) && s.rows[i].param == find->param) {
                return static_cast<LResult>(i);
            }
            if ((find->flags & LVFI_STRING) && find->text && CellText(s.rows[i], 0) == find->text) {
                return static_cast<LResult>(i);
            }
        }
        return -1;
    }

    // Sorts with the program's callback, which compares the rows' item data.
    LResult SortItems(Hwnd hwnd, ListViewState& s, LParam sortParam, ListViewCompare compare)
    {
        // A stable sort, so rows the callback calls equal keep their order. A negative answer puts
        // the first row first. Rows carry their state with them; `top` stays, and no notices are
        // sent.
        if (!compare) {
            return 0;
        }
        std::stable_sort(s.rows.begin(), s.rows.end(),
            [&](const Row& a, const Row& b) { return compare(a.param, b.param, sortParam) < 0; });
        InvalidateRect(hwnd, nullptr, true);
        return 1;
    }

    // For LVM_SORTITEMS, wParam is the sort value passed to the callback and lParam the callback
    // itself.
    LResult OnSearchMessage(Hwnd hwnd, ListViewState& s, uint32_t message, WParam wParam, LParam lParam)
    {
        switch (message) {
        case LVM_GETNEXTITEM:
            return GetNextItem(s, static_cast<intptr_t>(wParam), static_cast<uint32_t>(lParam));
        case LVM_GETSELECTEDCOUNT:
            return static_cast<LResult>(std::count_if(
                s.rows.begin(), s.rows.end(), [](const Row& r) { return r.state & LVIS_SELECTED; }));
        case LVM_FINDITEM:
            return FindItem(s, wParam, reinterpret_cast<const ListViewFindInfo*>(lParam));
        case LVM_SORTITEMS:
            return SortItems(hwnd, s, static_cast<LParam>(wParam), reinterpret_cast<ListViewCompare>(lParam));
        default:
            return 0;
        }
    }

    // ---------------------------------------------------------------------
    // The program's messages: columns

    // Copies the fields of the column's mask into `c`.
    void ApplyColumn(Column& c, const ListViewColumn& column)
    {
        // A null text becomes empty, and the width is clamped.
        if (column.mask & LVCF_TEXT) {
            c.text = column.text ? column.text : "";
        }
        if (column.mask & LVCF_WIDTH) {
            c.width = ClampColumnWidth(column.width);
        }
        if (column.mask & LVCF_FMT) {
            c.format = column.format;
        }
    }

    LResult InsertColumn(Hwnd hwnd, ListViewState& s, WParam wParam, const ListViewColumn* column)
    {
        // A position past the end appends. Rows' texts are left untouched.
        if (!column || s.columns.size() >= LISTVIEW_MAX_COLUMNS) {
            return -1;
        }
        Column c;
        ApplyColumn(c, *column);
        size_t at = std::min(wParam, s.columns.size());
        s.columns.insert(s.columns.begin() + static_cast<ptrdiff_t>(at), std::move(c));
        InvalidateRect(hwnd, nullptr, true);
        return static_cast<LResult>(at);
    }

    // Column 0 holds the rows' own text, which stays when that column goes.
    LResult DeleteColumn(Hwnd hwnd, ListViewState& s, WParam wParam)
    {
        // Later cells move left with their columns, except that column 0's text stays with each
        // row.
        if (wParam >= s.columns.size()) {
            return 0;
        }
        s.columns.erase(s.columns.begin() + static_cast<ptrdiff_t>(wParam));
        for (auto& row : s.rows) {
            if (wParam > 0 && wParam < row.texts.size()) {
                row.texts.erase(row.texts.begin() + static_cast<ptrdiff_t>(wParam));
            }
        }
        InvalidateRect(hwnd, nullptr, true);
        return 1;
    }

    // The width travels as a signed 16-bit value in the low word.
    LResult SetColumnWidth(Hwnd hwnd, ListViewState& s, WParam wParam, LParam lParam)
    {
        // 0xFFFF reads as -1 and is clamped to 0. The parent is not notified.
        if (wParam >= s.columns.size()) {
            return 0;
        }
        s.columns[wParam].width
            = ClampColumnWidth(static_cast<int16_t>(LoWord(static_cast<uintptr_t>(lParam))));
        InvalidateRect(hwnd, nullptr, true);
        return 1;
    }

    // Copies the fields in the column's mask, truncating the text to textMax.
    LResult GetColumn(const ListViewState& s, WParam wParam, ListViewColumn* column)
    {
        if (!column || wParam >= s.columns.size()) {
            return 0;
        }
        const Column& c = s.columns[wParam];
        if (column->mask & LVCF_TEXT) {
            CopyText(c.text, column->text, column->textMax);
        }
        if (column->mask & LVCF_WIDTH) {
            column->width = c.width;
        }
        if (column->mask & LVCF_FMT) {
            column->format = c.format;
        }
        return 1;
    }

    // Changes only the fields in the mask, then repaints.
    LResult SetColumn(Hwnd hwnd, ListViewState& s, WParam wParam, const ListViewColumn* column)
    {
        if (!column || wParam >= s.columns.size()) {
            return 0;
        }
        ApplyColumn(s.columns[wParam], *column);
        InvalidateRect(hwnd, nullptr, true);
        return 1;
    }

    LResult OnColumnMessage(Hwnd hwnd, ListViewState& s, uint32_t message, WParam wParam, LParam lParam)
    {
        // LVM_GETCOLUMNWIDTH answers 0 for an invalid column.
        auto* column = reinterpret_cast<ListViewColumn*>(lParam);
        switch (message) {
        case LVM_INSERTCOLUMN:
            return InsertColumn(hwnd, s, wParam, column);
        case LVM_DELETECOLUMN:
            return DeleteColumn(hwnd, s, wParam);
        case LVM_GETCOLUMNWIDTH:
            return wParam < s.columns.size() ? s.columns[wParam].width : 0;
        case LVM_SETCOLUMNWIDTH:
            return SetColumnWidth(hwnd, s, wParam, lParam);
        case LVM_GETCOLUMN:
            return GetColumn(s, wParam, column);
        case LVM_SETCOLUMN:
            return SetColumn(hwnd, s, wParam, column);
        default:
            return 0;
        }
    }

    // ---------------------------------------------------------------------
    // The program's messages: images and colours

    // Answers the image list that was there before.
    LResult SetImageList(Hwnd hwnd, ListViewState& s, WParam which, ImageListHandle fresh)
    {
        // LVSIL_SMALL picks the small slot; any other value picks the normal one. The old list is
        // handed back, not destroyed.
        ImageListHandle& slot = which == LVSIL_SMALL ? s.smallImages : s.normalImages;
        ImageListHandle old = slot;
        slot = fresh;
        InvalidateRect(hwnd, nullptr, true);
        return reinterpret_cast<LResult>(old);
    }

    // Stores lParam as the colour, repaints and answers 1.
    LResult SetColour(Hwnd hwnd, gdi::ColourRef& slot, LParam colour)
    {
        slot = static_cast<gdi::ColourRef>(colour);
        InvalidateRect(hwnd, nullptr, true);
        return 1;
    }

    // The list owns its image lists unless told they are shared.
    void ReleaseImageLists(Hwnd hwnd, ListViewState& s)
    {
        // A list set in both slots is destroyed only once.
        if (!(StyleOf(hwnd) & LVS_SHAREIMAGELISTS)) {
            if (s.smallImages) {
                ImageListDestroy(s.smallImages);
            }
            if (s.normalImages && s.normalImages != s.smallImages) {
                ImageListDestroy(s.normalImages);
            }
        }
        // Emptying the slots means a second call destroys nothing.
        s.smallImages = s.normalImages = nullptr;
    }

    // The getters answer the stored values; each setter repaints.
    LResult OnLookMessage(Hwnd hwnd, ListViewState& s, uint32_t message, WParam wParam, LParam lParam)
    {
        switch (message) {
        case LVM_SETIMAGELIST:
            return SetImageList(hwnd, s, wParam, reinterpret_cast<ImageListHandle>(lParam));
        case LVM_GETIMAGELIST:
            return reinterpret_cast<LResult>(wParam == LVSIL_SMALL ? s.smallImages : s.normalImages);
        case LVM_SETBKCOLOR:
            return SetColour(hwnd, s.background, lParam);
        case LVM_GETBKCOLOR:
            return s.background;
        case LVM_SETTEXTCOLOR:
            return SetColour(hwnd, s.textColour, lParam);
        case LVM_GETTEXTCOLOR:
            return s.textColour;
        case LVM_SETTEXTBKCOLOR:
            return SetColour(hwnd, s.textBackground, lParam);
        case LVM_GETTEXTBKCOLOR:
            return s.textBackground;
        default:
            return 0;
        }
    }

    // ---------------------------------------------------------------------
    // The program's messages: what shows

    // Scrolls by lParam pixels, in whole rows.
    LResult ScrollBy(Hwnd hwnd, ListViewState& s, LParam lParam)
    {
        // Pixels become rows by integer division, truncating toward zero: 40 px with 17 px rows is
        // 2 rows, 10 px is none. Negative values scroll up.
        int dy = static_cast<int>(lParam);
        s.top += dy / RowHeight(hwnd, s);
        ClampTop(hwnd, s);
        InvalidateRect(hwnd, nullptr, true);
        return 1;
    }

    // LVM_GETITEMRECT answers RowRect at full client width, unlike Rows(), and uses the same
    // header offset.
    LResult OnViewMessage(Hwnd hwnd, ListViewState& s, uint32_t message, WParam wParam, LParam lParam)
    {
        switch (message) {
        case LVM_GETTOPINDEX:
            return s.top;
        case LVM_GETCOUNTPERPAGE:
            return VisibleRows(hwnd, s);
        case LVM_ENSUREVISIBLE:
            if (!ValidRow(s, static_cast<intptr_t>(wParam))) {
                return 0;
            }
            EnsureVisible(hwnd, s, static_cast<int>(wParam));
            return 1;
        case LVM_SCROLL:
            return ScrollBy(hwnd, s, lParam);
        case LVM_GETITEMRECT: {
            auto* rect = reinterpret_cast<Rect*>(lParam);
            if (!rect || !ValidRow(s, static_cast<intptr_t>(wParam))) {
                return 0;
            }
            *rect = RowRect(hwnd, s, static_cast<int>(wParam));
            return 1;
        }
        default:
            return 0;
        }
    }

    // ---------------------------------------------------------------------
    // The user's input

    // The column whose right edge (its divider) is within the grip of `x`;
    // -1 when none. The last such column wins, so a column dragged to its
    // narrowest can be widened again from its own divider.
    int DividerAt(const ListViewState& s, int x)
    {
        // Example: widths 100 and 4 put edges at 100 and 104, so at x 102 both are within 4 px and
        // column 1 wins.
        int found = -1;
        int edge = 0;
        for (size_t c = 0; c < s.columns.size(); ++c) {
            edge += s.columns[c].width;
            if (std::abs(x - edge) <= LISTVIEW_DIVIDER_GRIP) {
                found = static_cast<int>(c);
            }
        }
        return found;
    }

    // The pointer moved while a divider is held: the column follows it.
    void DragDivider(Hwnd hwnd, ListViewState& s, int x)
    {
        // The column may have been deleted during the drag; the drag then just ends.
        if (!ValidColumn(s, s.dragColumn)) {
            s.dragColumn = -1;
            return;
        }
        // The width is the width at the press plus the pointer's travel, clamped: from width 80
        // pressed at x 200, x 150 gives 30, and x 100 gives -20, which becomes 10.
        int width = std::clamp(
            s.dragStartWidth + (x - s.dragStartX), LISTVIEW_MIN_DRAG_WIDTH, LISTVIEW_MAX_COLUMN_WIDTH);
        if (width != s.columns[static_cast<size_t>(s.dragColumn)].width) {
            s.columns[static_cast<size_t>(s.dragColumn)].width = width;
            InvalidateRect(hwnd, nullptr, true);
        }
    }

    // A press on a divider grabs it; a press on a column's header asks the
    // parent to sort by it.
    void OnHeaderPress(Hwnd hwnd, ListViewState& s, uint32_t message, Point p)
    {
        // Right presses in the header are ignored.
        if (message != WM_LBUTTONDOWN && message != WM_LBUTTONDBLCLK) {
            return;
        }
        // The divider test runs first, so a press near a column's edge drags rather than sorts.
        // The capture keeps moves and the release coming while the pointer is outside the window.
        if (int column = DividerAt(s, p.x); column >= 0) {
            s.dragColumn = column;
            s.dragStartX = p.x;
            s.dragStartWidth = s.columns[static_cast<size_t>(column)].width;
            SetCapture(hwnd);
            return;
        }
        int x = 0;
        for (size_t c = 0; c < s.columns.size(); ++c) {
            // A press past the last column does nothing.
            if (p.x >= x && p.x < x + s.columns[c].width) {
                if (!(StyleOf(hwnd) & LVS_NOSORTHEADER)) {
                    NotifyItem(hwnd, LVN_COLUMNCLICK, -1, static_cast<int>(c), nullptr);
                }
                return;
            }
            x += s.columns[c].width;
        }
    }

    // A press on a row: the left button chooses it and tells the parent; the
    // right button selects an unselected row for the menu that follows.
    void OnRowPress(Hwnd hwnd, ListViewState& s, uint32_t message, WParam wParam, Point p)
    {
        // Finds the row under the pointer: with a 19 px header, 17 px rows and top 0, y 60 gives
        // 41 / 17 = 2. Anything not a row becomes -1.
        int index = s.top + (p.y - HeaderHeight(hwnd)) / RowHeight(hwnd, s);
        if (!ValidRow(s, index)) {
            index = -1;
        }
        // A right press on a selected row keeps the whole selection. The click notice for the
        // right button is NM_RCLICK, sent on release.
        if (message == WM_RBUTTONDOWN) {
            if (index >= 0 && !(s.rows[static_cast<size_t>(index)].state & LVIS_SELECTED)) {
                SelectByUser(hwnd, s, index, false);
            }
            return;
        }
        SelectByUser(hwnd, s, index, (wParam & MK_CONTROL) != 0);
        const Row* row = index >= 0 ? &s.rows[static_cast<size_t>(index)] : nullptr;
        // Empty space reports item -1 with no item data, along with the press point.
        NotifyItem(hwnd, message == WM_LBUTTONDBLCLK ? NM_DBLCLK : NM_CLICK, index, 0, row, 0, 0, p);
    }

    void OnButtonDown(Hwnd hwnd, ListViewState& s, uint32_t message, WParam wParam, LParam lParam)
    {
        // The header band is tested first, then the scroll bar, which takes left presses only,
        // then the rows.
        SetFocus(hwnd);
        Point p { XFromLParam(lParam), YFromLParam(lParam) };
        Rect client;
        GetClientRect(hwnd, client);
        const int header = HeaderHeight(hwnd);
        if (p.y < header) {
            OnHeaderPress(hwnd, s, message, p);
            return;
        }
        const Rect bar = ScrollBarTrack(client, header);
        if (HasScrollBar(hwnd, s) && p.x >= bar.left) {
            if (message != WM_RBUTTONDOWN) {
                s.top = s.scroll.Press(hwnd, bar, ViewOf(hwnd, s), p);
                InvalidateRect(hwnd, nullptr, true);
            }
            return;
        }
        OnRowPress(hwnd, s, message, wParam, p);
    }

    // The track starts below the header, matching Paint and OnButtonDown.
    Rect ScrollBarOf(Hwnd hwnd)
    {
        Rect client;
        GetClientRect(hwnd, client);
        return ScrollBarTrack(client, HeaderHeight(hwnd));
    }

    // A held divider or scroll-bar thumb follows the pointer.
    void OnMouseMove(Hwnd hwnd, ListViewState& s, LParam lParam)
    {
        // A divider drag takes precedence over the scroll thumb.
        Point p { XFromLParam(lParam), YFromLParam(lParam) };
        if (s.dragColumn >= 0) {
            DragDivider(hwnd, s, p.x);
            return;
        }
        if (auto top = s.scroll.Move(ScrollBarOf(hwnd), ViewOf(hwnd, s), p); top && *top != s.top) {
            s.top = *top;
            InvalidateRect(hwnd, nullptr, true);
        }
    }

    // The capture is released only if this window still holds it. The scroll thumb is released
    // either way.
    void OnLeftButtonUp(Hwnd hwnd, ListViewState& s)
    {
        if (s.dragColumn >= 0) {
            s.dragColumn = -1;
            if (GetCapture() == hwnd) {
                ReleaseCapture();
            }
        }
        s.scroll.Release(hwnd);
    }

    // Another window took the mouse: whatever was held is let go where it is.
    void OnCaptureChanged(Hwnd hwnd, ListViewState& s)
    {
        if (GetCapture() == hwnd) {
            return; // the notice of an earlier release, arriving after a new press
        }
        // Ends both kinds of drag at their current place.
        s.dragColumn = -1;
        s.scroll.Cancel();
    }

    // NM_RCLICK carries the focused row (-1 when none), not the row under the pointer, along with
    // the release point.
    void OnRightButtonUp(Hwnd hwnd, const ListViewState& s, LParam lParam)
    {
        NmListView nm;
        nm.hdr.code = NM_RCLICK;
        nm.action = Point { XFromLParam(lParam), YFromLParam(lParam) };
        nm.item = static_cast<int>(GetNextItem(s, -1, LVNI_FOCUSED));
        SendNotify(hwnd, nm);
    }

    void OnWheel(Hwnd hwnd, ListViewState& s, WParam wParam)
    {
        s.top = TopAfterWheel(ViewOf(hwnd, s), wParam);
        InvalidateRect(hwnd, nullptr, true);
    }

    // The parent hears of every key first; a navigation key then moves the
    // selection and the focus to the row it names.
    void OnKeyDown(Hwnd hwnd, ListViewState& s, WParam wParam)
    {
        // The parent hears of every key first, through SendMessage. The focused row is looked up
        // after that, so changes the parent made count.
        NmListViewKey key;
        key.hdr.hwndFrom = hwnd;
        key.hdr.idFrom = static_cast<uintptr_t>(GetDlgCtrlID(hwnd));
        key.hdr.code = LVN_KEYDOWN;
        key.virtualKey = static_cast<uint32_t>(wParam);
        if (Hwnd parent = GetParent(hwnd)) {
            SendMessage(parent, WM_NOTIFY, key.hdr.idFrom, reinterpret_cast<LParam>(&key));
        }
        const int focus = static_cast<int>(GetNextItem(s, -1, LVNI_FOCUSED));
        std::optional<int> index = RowForKey(ViewOf(hwnd, s), static_cast<uint32_t>(wParam), focus);
        if (!index) {
            return;
        }
        // The key moves the selection alone, even in a multiple-selection list.
        SelectByUser(hwnd, s, *index, false);
        EnsureVisible(hwnd, s, *index);
    }

    // Only the focus frame and the selection colours depend on this, so the whole list is
    // repainted.
    void OnFocusChange(Hwnd hwnd, ListViewState& s, bool focused)
    {
        s.focused = focused;
        InvalidateRect(hwnd, nullptr, true);
    }

} // namespace

// WM_CREATE attaches the state, and messages with no state go to DefWindowProc. WM_NCDESTROY
// releases the image lists. WM_RBUTTONUP sends NM_RCLICK and then also passes the message to
// DefWindowProc. WM_GETDLGCODE asks for arrow keys and characters, so a dialog leaves them to the
// list.
LResult ListViewProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
{
    if (message == WM_CREATE) {
        SetExtension(hwnd, std::make_unique<ListViewState>());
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
    case WM_NCDESTROY:
        ReleaseImageLists(hwnd, *s);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
        OnButtonDown(hwnd, *s, message, wParam, lParam);
        return 0;
    case WM_RBUTTONUP:
        OnRightButtonUp(hwnd, *s, lParam);
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_MOUSEMOVE:
        OnMouseMove(hwnd, *s, lParam);
        return 0;
    case WM_LBUTTONUP:
        OnLeftButtonUp(hwnd, *s);
        return 0;
    case WM_CAPTURECHANGED:
        OnCaptureChanged(hwnd, *s);
        return 0;
    case WM_MOUSEWHEEL:
        OnWheel(hwnd, *s, wParam);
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
    case LVM_GETITEMCOUNT:
    case LVM_INSERTITEM:
    case LVM_GETITEM:
    case LVM_SETITEM:
    case LVM_SETITEMTEXT:
    case LVM_GETITEMTEXT:
    case LVM_SETITEMSTATE:
    case LVM_GETITEMSTATE:
    case LVM_DELETEITEM:
    case LVM_DELETEALLITEMS:
        return OnItemMessage(hwnd, *s, message, wParam, lParam);
    case LVM_GETNEXTITEM:
    case LVM_GETSELECTEDCOUNT:
    case LVM_FINDITEM:
    case LVM_SORTITEMS:
        return OnSearchMessage(hwnd, *s, message, wParam, lParam);
    case LVM_INSERTCOLUMN:
    case LVM_DELETECOLUMN:
    case LVM_GETCOLUMNWIDTH:
    case LVM_SETCOLUMNWIDTH:
    case LVM_GETCOLUMN:
    case LVM_SETCOLUMN:
        return OnColumnMessage(hwnd, *s, message, wParam, lParam);
    case LVM_SETIMAGELIST:
    case LVM_GETIMAGELIST:
    case LVM_SETBKCOLOR:
    case LVM_GETBKCOLOR:
    case LVM_SETTEXTCOLOR:
    case LVM_GETTEXTCOLOR:
    case LVM_SETTEXTBKCOLOR:
    case LVM_GETTEXTBKCOLOR:
        return OnLookMessage(hwnd, *s, message, wParam, lParam);
    case LVM_GETTOPINDEX:
    case LVM_GETCOUNTPERPAGE:
    case LVM_ENSUREVISIBLE:
    case LVM_SCROLL:
    case LVM_GETITEMRECT:
        return OnViewMessage(hwnd, *s, message, wParam, lParam);
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace platform::window::detail
