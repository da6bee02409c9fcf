// The report-style list view: columns with headers and widths, rows with a
// small image, text, sub-item texts, item data and selection and focus
// states; sorting with the program's compare callback; vertical scrolling; and
// the notifications the program handles (LVN_ITEMCHANGED, LVN_COLUMNCLICK,
// LVN_DELETEITEM, NM_CLICK, NM_DBLCLK, LVN_KEYDOWN).
#include "platform/window/controls.h"
#include "platform/window/window_internal.h"

#include <algorithm>
#include <cstring>

namespace platform::window::detail {

namespace {

    constexpr size_t LISTVIEW_MAX_ITEMS = 1 << 20;
    constexpr size_t LISTVIEW_MAX_COLUMNS = 64;
    constexpr int SCROLLBAR_WIDTH = 10;

    struct Row {
        std::vector<std::string> texts; // [0] the row's text, [n] column n
        int image = 0;
        LParam param = 0;
        uint32_t state = 0;
    };

    struct Column {
        std::string text;
        int width = 0;
        int format = LVCFMT_LEFT;
    };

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

        std::vector<RowInfo> Rows(Hwnd hwnd) override;
        std::vector<ColumnInfo> Columns(Hwnd) override;
        bool ShowRow(Hwnd hwnd, int index) override;
    };

    ListViewState* StateOf(Hwnd hwnd)
    {
        return GetExtension<ListViewState>(hwnd);
    }

    uint32_t StyleOf(Hwnd hwnd)
    {
        return static_cast<uint32_t>(GetWindowLongPtr(hwnd, GWL_STYLE));
    }

    std::shared_ptr<const gdi::Font> FontOf(Hwnd hwnd)
    {
        auto font = GetWindowFont(hwnd);
        return font ? font : gdi::Font::Default();
    }

    int HeaderHeight(Hwnd hwnd)
    {
        if (StyleOf(hwnd) & LVS_NOCOLUMNHEADER) {
            return 0;
        }
        auto font = FontOf(hwnd);
        return (font ? font->Metrics().height : 16) + 6;
    }

    int RowHeight(Hwnd hwnd, const ListViewState& s)
    {
        auto font = FontOf(hwnd);
        int h = (font ? font->Metrics().height : 16) + 2;
        return std::max(h, s.smallImages ? 17 : 0);
    }

    int VisibleRows(Hwnd hwnd, const ListViewState& s)
    {
        Rect client;
        GetClientRect(hwnd, client);
        return std::max(1, (client.Height() - HeaderHeight(hwnd)) / RowHeight(hwnd, s));
    }

    void ClampTop(Hwnd hwnd, ListViewState& s)
    {
        int maxTop = std::max(0, static_cast<int>(s.rows.size()) - VisibleRows(hwnd, s));
        s.top = std::clamp(s.top, 0, maxTop);
    }

    bool ValidRow(const ListViewState& s, intptr_t index)
    {
        return index >= 0 && static_cast<size_t>(index) < s.rows.size();
    }

    const std::string& CellText(const Row& row, size_t column)
    {
        static const std::string empty;
        return column < row.texts.size() ? row.texts[column] : empty;
    }

    Rect RowRect(Hwnd hwnd, const ListViewState& s, int index)
    {
        Rect client;
        GetClientRect(hwnd, client);
        int pos = index - s.top;
        int y = HeaderHeight(hwnd) + pos * RowHeight(hwnd, s);
        return Rect { 0, y, client.right, y + RowHeight(hwnd, s) };
    }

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
        Row& row = s.rows[static_cast<size_t>(index)];
        uint32_t old = row.state;
        uint32_t fresh = (old & ~mask) | (state & mask);
        if (fresh == old) {
            return;
        }
        // Only one row holds the focus.
        if ((fresh & LVIS_FOCUSED) && !(old & LVIS_FOCUSED)) {
            for (size_t i = 0; i < s.rows.size(); ++i) {
                if (static_cast<int>(i) != index && (s.rows[i].state & LVIS_FOCUSED)) {
                    SetRowState(hwnd, s, static_cast<int>(i), 0, LVIS_FOCUSED);
                }
            }
        }
        row.state = fresh;
        InvalidateRect(hwnd, nullptr, true);
        NotifyItem(hwnd, LVN_ITEMCHANGED, index, 0, &row, old, fresh);
    }

    // A user's click or key on row `index`: select it (alone unless Ctrl in a
    // multiple-selection list) and give it the focus.
    void SelectByUser(Hwnd hwnd, ListViewState& s, int index, bool toggle)
    {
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
        bool select = toggle && !single ? !(s.rows[static_cast<size_t>(index)].state & LVIS_SELECTED) : true;
        SetRowState(
            hwnd, s, index, (select ? LVIS_SELECTED : 0) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }

    void EnsureVisible(Hwnd hwnd, ListViewState& s, int index)
    {
        int visible = VisibleRows(hwnd, s);
        if (index < s.top) {
            s.top = index;
        } else if (index >= s.top + visible) {
            s.top = index - visible + 1;
        }
        ClampTop(hwnd, s);
        InvalidateRect(hwnd, nullptr, true);
    }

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
                info.rect.right = std::max(0, client.right - SCROLLBAR_WIDTH);
            }
            out.push_back(std::move(info));
        }
        return out;
    }

    std::vector<ColumnInfo> ListViewState::Columns(Hwnd)
    {
        std::vector<ColumnInfo> out;
        for (auto& c : columns) {
            out.push_back(ColumnInfo { c.text, c.width });
        }
        return out;
    }

    bool ListViewState::ShowRow(Hwnd hwnd, int index)
    {
        if (!ValidRow(*this, index)) {
            return false;
        }
        EnsureVisible(hwnd, *this, index);
        return true;
    }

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
        const int rowHeight = RowHeight(hwnd, s);
        const bool scrollBar = static_cast<int>(s.rows.size()) > VisibleRows(hwnd, s);
        const int right = client.right - (scrollBar ? SCROLLBAR_WIDTH : 0);
        const uint32_t textFormat = gdi::TEXT_FORMAT_SINGLE_LINE | gdi::TEXT_FORMAT_VCENTRE
            | gdi::TEXT_FORMAT_NO_PREFIX | gdi::TEXT_FORMAT_END_ELLIPSIS;
        if (header > 0) {
            int x = 0;
            hdc->SetBackgroundMode(gdi::BackgroundMode::Transparent);
            hdc->SetTextColour(gdi::Rgb(0, 0, 0));
            for (auto& c : s.columns) {
                Rect cell { x, 0, x + c.width, header };
                hdc->FillRect(cell, *gdi::GetStockBrush(gdi::StockBrush::LightGray));
                DrawEdge(hdc, cell, false);
                Rect textRect = cell.Inflate(-4, 0);
                hdc->DrawText(c.text, textRect, textFormat);
                x += c.width;
            }
            if (x < client.right) {
                hdc->FillRect(
                    Rect { x, 0, client.right, header }, *gdi::GetStockBrush(gdi::StockBrush::LightGray));
            }
        }
        hdc->IntersectClip(Rect { 0, header, right, client.bottom });
        for (int i = s.top; i < static_cast<int>(s.rows.size()); ++i) {
            Rect rowRect = RowRect(hwnd, s, i);
            if (rowRect.top >= client.bottom) {
                break;
            }
            const Row& row = s.rows[static_cast<size_t>(i)];
            const bool selected
                = (row.state & LVIS_SELECTED) && (s.focused || (StyleOf(hwnd) & LVS_SHOWSELALWAYS));
            hdc->SetBackgroundMode(gdi::BackgroundMode::Opaque);
            hdc->SetBackgroundColour(selected ? gdi::Rgb(0, 0, 128) : s.textBackground);
            hdc->SetTextColour(selected ? gdi::Rgb(255, 255, 255) : s.textColour);
            int x = 0;
            for (size_t c = 0; c < std::max<size_t>(1, s.columns.size()); ++c) {
                int width = c < s.columns.size() ? s.columns[c].width : right;
                Rect cell { x, rowRect.top, x + width, rowRect.bottom };
                hdc->FillRect(
                    cell, *gdi::Brush::CreateSolid(selected ? gdi::Rgb(0, 0, 128) : s.textBackground));
                Rect textRect = cell.Inflate(-2, 0);
                if (c == 0 && s.smallImages) {
                    ImageListDraw(s.smallImages, row.image, hdc, cell.left + 1,
                        cell.top + (cell.Height() - 16) / 2, ILD_NORMAL);
                    textRect.left += 18;
                }
                uint32_t format = textFormat;
                if (c < s.columns.size() && s.columns[c].format == LVCFMT_RIGHT) {
                    format |= gdi::TEXT_FORMAT_RIGHT;
                } else if (c < s.columns.size() && s.columns[c].format == LVCFMT_CENTER) {
                    format |= gdi::TEXT_FORMAT_CENTRE;
                }
                hdc->DrawText(CellText(row, c), textRect, format);
                x += width;
            }
            if (s.focused && (row.state & LVIS_FOCUSED)) {
                hdc->DrawFocusRect(Rect { 0, rowRect.top, std::min(x, right), rowRect.bottom });
            }
        }
        hdc->ResetClip();
        if (scrollBar) {
            Rect track { right, header, client.right, client.bottom };
            hdc->FillRect(track, *gdi::GetStockBrush(gdi::StockBrush::LightGray));
            int count = static_cast<int>(s.rows.size());
            int visible = VisibleRows(hwnd, s);
            int span = track.Height();
            int thumbHeight = std::max(8, span * visible / count);
            int thumbTop = header + (span - thumbHeight) * s.top / std::max(1, count - visible);
            hdc->FillRect(Rect { right + 1, thumbTop, client.right - 1, thumbTop + thumbHeight },
                *gdi::GetStockBrush(gdi::StockBrush::Gray));
        }
        (void)rowHeight;
        EndPaint(hwnd, ps);
    }

    void CopyText(const std::string& text, char* buffer, int size)
    {
        if (!buffer || size <= 0) {
            return;
        }
        size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }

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
        s.rows.erase(s.rows.begin() + index);
        ClampTop(hwnd, s);
        InvalidateRect(hwnd, nullptr, true);
        return 1;
    }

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

    void OnButtonDown(Hwnd hwnd, ListViewState& s, uint32_t message, WParam wParam, LParam lParam)
    {
        SetFocus(hwnd);
        Point p { XFromLParam(lParam), YFromLParam(lParam) };
        Rect client;
        GetClientRect(hwnd, client);
        const int header = HeaderHeight(hwnd);
        if (p.y < header) {
            if (message != WM_LBUTTONDOWN && message != WM_LBUTTONDBLCLK) {
                return;
            }
            int x = 0;
            for (size_t c = 0; c < s.columns.size(); ++c) {
                if (p.x >= x && p.x < x + s.columns[c].width) {
                    if (!(StyleOf(hwnd) & LVS_NOSORTHEADER)) {
                        NotifyItem(hwnd, LVN_COLUMNCLICK, -1, static_cast<int>(c), nullptr);
                    }
                    return;
                }
                x += s.columns[c].width;
            }
            return;
        }
        if (static_cast<int>(s.rows.size()) > VisibleRows(hwnd, s) && p.x >= client.right - SCROLLBAR_WIDTH) {
            int page = VisibleRows(hwnd, s);
            s.top += p.y < (header + client.bottom) / 2 ? -page : page;
            ClampTop(hwnd, s);
            InvalidateRect(hwnd, nullptr, true);
            return;
        }
        int index = s.top + (p.y - header) / RowHeight(hwnd, s);
        if (!ValidRow(s, index)) {
            index = -1;
        }
        if (message == WM_RBUTTONDOWN) {
            if (index >= 0 && !(s.rows[static_cast<size_t>(index)].state & LVIS_SELECTED)) {
                SelectByUser(hwnd, s, index, false);
            }
            return;
        }
        SelectByUser(hwnd, s, index, (wParam & MK_CONTROL) != 0);
        const Row* row = index >= 0 ? &s.rows[static_cast<size_t>(index)] : nullptr;
        NotifyItem(hwnd, message == WM_LBUTTONDBLCLK ? NM_DBLCLK : NM_CLICK, index, 0, row, 0, 0, p);
    }

} // namespace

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
        // The list owns its image lists unless told they are shared.
        if (!(StyleOf(hwnd) & LVS_SHAREIMAGELISTS)) {
            if (s->smallImages) {
                ImageListDestroy(s->smallImages);
            }
            if (s->normalImages && s->normalImages != s->smallImages) {
                ImageListDestroy(s->normalImages);
            }
        }
        s->smallImages = s->normalImages = nullptr;
        return 0;
    case LVM_GETITEMCOUNT:
        return static_cast<LResult>(s->rows.size());
    case LVM_INSERTITEM:
        return InsertItem(hwnd, *s, reinterpret_cast<const ListViewItem*>(lParam));
    case LVM_GETITEM:
        return GetItem(*s, reinterpret_cast<ListViewItem*>(lParam));
    case LVM_SETITEM:
        return SetItem(hwnd, *s, reinterpret_cast<const ListViewItem*>(lParam));
    case LVM_SETITEMTEXT: {
        auto* item = reinterpret_cast<const ListViewItem*>(lParam);
        if (!item || !ValidRow(*s, static_cast<intptr_t>(wParam))) {
            return 0;
        }
        SetCell(s->rows[wParam], static_cast<size_t>(std::max(0, item->subItem)), item->text);
        InvalidateRect(hwnd, nullptr, true);
        return 1;
    }
    case LVM_GETITEMTEXT: {
        auto* item = reinterpret_cast<ListViewItem*>(lParam);
        if (!item || !ValidRow(*s, static_cast<intptr_t>(wParam))) {
            return 0;
        }
        const std::string& text = CellText(s->rows[wParam], static_cast<size_t>(std::max(0, item->subItem)));
        CopyText(text, item->text, item->textMax);
        return static_cast<LResult>(
            std::min(text.size(), static_cast<size_t>(std::max(0, item->textMax - 1))));
    }
    case LVM_SETITEMSTATE: {
        auto* item = reinterpret_cast<const ListViewItem*>(lParam);
        if (!item) {
            return 0;
        }
        intptr_t index = static_cast<intptr_t>(wParam);
        if (index == -1) {
            for (size_t i = 0; i < s->rows.size(); ++i) {
                SetRowState(hwnd, *s, static_cast<int>(i), item->state, item->stateMask);
            }
            return 1;
        }
        if (!ValidRow(*s, index)) {
            return 0;
        }
        SetRowState(hwnd, *s, static_cast<int>(index), item->state, item->stateMask);
        return 1;
    }
    case LVM_GETITEMSTATE:
        return ValidRow(*s, static_cast<intptr_t>(wParam))
            ? (s->rows[wParam].state & static_cast<uint32_t>(lParam))
            : 0;
    case LVM_DELETEITEM:
        return DeleteRow(hwnd, *s, static_cast<intptr_t>(wParam));
    case LVM_DELETEALLITEMS: {
        NmListView nm;
        nm.hdr.code = LVN_DELETEALLITEMS;
        nm.item = -1;
        SendNotify(hwnd, nm);
        for (intptr_t i = static_cast<intptr_t>(s->rows.size()) - 1; i >= 0; --i) {
            if (ValidRow(*s, i)) {
                NotifyItem(hwnd, LVN_DELETEITEM, static_cast<int>(i), 0, &s->rows[static_cast<size_t>(i)]);
            }
        }
        s->rows.clear();
        s->top = 0;
        InvalidateRect(hwnd, nullptr, true);
        return 1;
    }
    case LVM_GETNEXTITEM:
        return GetNextItem(*s, static_cast<intptr_t>(wParam), static_cast<uint32_t>(lParam));
    case LVM_GETSELECTEDCOUNT:
        return static_cast<LResult>(std::count_if(
            s->rows.begin(), s->rows.end(), [](const Row& r) { return r.state & LVIS_SELECTED; }));
    case LVM_FINDITEM: {
        auto* find = reinterpret_cast<const ListViewFindInfo*>(lParam);
        if (!find) {
            return -1;
        }
        intptr_t start = static_cast<intptr_t>(wParam);
        for (size_t i = start < 0 ? 0 : static_cast<size_t>(start) + 1; i < s->rows.size(); ++i) {
            if ((find->flags & LVFI_PARAM) && s->rows[i].param == find->param) {
                return static_cast<LResult>(i);
            }
            if ((find->flags & LVFI_STRING) && find->text && CellText(s->rows[i], 0) == find->text) {
                return static_cast<LResult>(i);
            }
        }
        return -1;
    }
    case LVM_SORTITEMS: {
        auto compare = reinterpret_cast<ListViewCompare>(lParam);
        if (!compare) {
            return 0;
        }
        LParam sortParam = static_cast<LParam>(wParam);
        std::stable_sort(s->rows.begin(), s->rows.end(),
            [&](const Row& a, const Row& b) { return compare(a.param, b.param, sortParam) < 0; });
        InvalidateRect(hwnd, nullptr, true);
        return 1;
    }
    case LVM_INSERTCOLUMN: {
        auto* column = reinterpret_cast<const ListViewColumn*>(lParam);
        if (!column || s->columns.size() >= LISTVIEW_MAX_COLUMNS) {
            return -1;
        }
        Column c;
        if (column->mask & LVCF_TEXT) {
            c.text = column->text ? column->text : "";
        }
        if (column->mask & LVCF_WIDTH) {
            c.width = std::clamp(column->width, 0, 8192);
        }
        if (column->mask & LVCF_FMT) {
            c.format = column->format;
        }
        size_t at = std::min(wParam, s->columns.size());
        s->columns.insert(s->columns.begin() + static_cast<ptrdiff_t>(at), std::move(c));
        InvalidateRect(hwnd, nullptr, true);
        return static_cast<LResult>(at);
    }
    case LVM_DELETECOLUMN:
        if (wParam >= s->columns.size()) {
            return 0;
        }
        s->columns.erase(s->columns.begin() + static_cast<ptrdiff_t>(wParam));
        for (auto& row : s->rows) {
            if (wParam > 0 && wParam < row.texts.size()) {
                row.texts.erase(row.texts.begin() + static_cast<ptrdiff_t>(wParam));
            }
        }
        InvalidateRect(hwnd, nullptr, true);
        return 1;
    case LVM_GETCOLUMNWIDTH:
        return wParam < s->columns.size() ? s->columns[wParam].width : 0;
    case LVM_SETCOLUMNWIDTH:
        if (wParam >= s->columns.size()) {
            return 0;
        }
        s->columns[wParam].width = std::clamp(
            static_cast<int>(static_cast<int16_t>(LoWord(static_cast<uintptr_t>(lParam)))), 0, 8192);
        InvalidateRect(hwnd, nullptr, true);
        return 1;
    case LVM_GETCOLUMN:
    case LVM_SETCOLUMN: {
        auto* column = reinterpret_cast<ListViewColumn*>(lParam);
        if (!column || wParam >= s->columns.size()) {
            return 0;
        }
        Column& c = s->columns[wParam];
        if (message == LVM_GETCOLUMN) {
            if (column->mask & LVCF_TEXT) {
                CopyText(c.text, column->text, column->textMax);
            }
            if (column->mask & LVCF_WIDTH) {
                column->width = c.width;
            }
            if (column->mask & LVCF_FMT) {
                column->format = c.format;
            }
        } else {
            if (column->mask & LVCF_TEXT) {
                c.text = column->text ? column->text : "";
            }
            if (column->mask & LVCF_WIDTH) {
                c.width = std::clamp(column->width, 0, 8192);
            }
            if (column->mask & LVCF_FMT) {
                c.format = column->format;
            }
            InvalidateRect(hwnd, nullptr, true);
        }
        return 1;
    }
    case LVM_SETIMAGELIST: {
        ImageListHandle fresh = reinterpret_cast<ImageListHandle>(lParam);
        ImageListHandle& slot = wParam == LVSIL_SMALL ? s->smallImages : s->normalImages;
        ImageListHandle old = slot;
        slot = fresh;
        InvalidateRect(hwnd, nullptr, true);
        return reinterpret_cast<LResult>(old);
    }
    case LVM_GETIMAGELIST:
        return reinterpret_cast<LResult>(wParam == LVSIL_SMALL ? s->smallImages : s->normalImages);
    case LVM_SETBKCOLOR:
        s->background = static_cast<gdi::ColourRef>(lParam);
        InvalidateRect(hwnd, nullptr, true);
        return 1;
    case LVM_GETBKCOLOR:
        return s->background;
    case LVM_SETTEXTCOLOR:
        s->textColour = static_cast<gdi::ColourRef>(lParam);
        InvalidateRect(hwnd, nullptr, true);
        return 1;
    case LVM_GETTEXTCOLOR:
        return s->textColour;
    case LVM_SETTEXTBKCOLOR:
        s->textBackground = static_cast<gdi::ColourRef>(lParam);
        InvalidateRect(hwnd, nullptr, true);
        return 1;
    case LVM_GETTEXTBKCOLOR:
        return s->textBackground;
    case LVM_GETTOPINDEX:
        return s->top;
    case LVM_GETCOUNTPERPAGE:
        return VisibleRows(hwnd, *s);
    case LVM_ENSUREVISIBLE:
        if (!ValidRow(*s, static_cast<intptr_t>(wParam))) {
            return 0;
        }
        EnsureVisible(hwnd, *s, static_cast<int>(wParam));
        return 1;
    case LVM_SCROLL: {
        int dy = static_cast<int>(lParam);
        s->top += dy / RowHeight(hwnd, *s);
        ClampTop(hwnd, *s);
        InvalidateRect(hwnd, nullptr, true);
        return 1;
    }
    case LVM_GETITEMRECT: {
        auto* rect = reinterpret_cast<Rect*>(lParam);
        if (!rect || !ValidRow(*s, static_cast<intptr_t>(wParam))) {
            return 0;
        }
        *rect = RowRect(hwnd, *s, static_cast<int>(wParam));
        return 1;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
        OnButtonDown(hwnd, *s, message, wParam, lParam);
        return 0;
    case WM_RBUTTONUP: {
        NmListView nm;
        nm.hdr.code = NM_RCLICK;
        nm.action = Point { XFromLParam(lParam), YFromLParam(lParam) };
        nm.item = static_cast<int>(GetNextItem(*s, -1, LVNI_FOCUSED));
        SendNotify(hwnd, nm);
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    case WM_MOUSEWHEEL: {
        int notches = static_cast<int16_t>(HiWord(wParam)) / display::WHEEL_NOTCH;
        s->top -= 3 * notches;
        ClampTop(hwnd, *s);
        InvalidateRect(hwnd, nullptr, true);
        return 0;
    }
    case WM_KEYDOWN: {
        NmListViewKey key;
        key.hdr.hwndFrom = hwnd;
        key.hdr.idFrom = static_cast<uintptr_t>(GetDlgCtrlID(hwnd));
        key.hdr.code = LVN_KEYDOWN;
        key.virtualKey = static_cast<uint32_t>(wParam);
        if (Hwnd parent = GetParent(hwnd)) {
            SendMessage(parent, WM_NOTIFY, key.hdr.idFrom, reinterpret_cast<LParam>(&key));
        }
        int count = static_cast<int>(s->rows.size());
        if (count == 0) {
            return 0;
        }
        int focus = static_cast<int>(GetNextItem(*s, -1, LVNI_FOCUSED));
        int index = focus;
        switch (wParam) {
        case VK_UP:
            index = std::max(0, focus - 1);
            break;
        case VK_DOWN:
            index = std::min(count - 1, focus + 1);
            break;
        case VK_HOME:
            index = 0;
            break;
        case VK_END:
            index = count - 1;
            break;
        case VK_PRIOR:
            index = std::max(0, focus - VisibleRows(hwnd, *s));
            break;
        case VK_NEXT:
            index = std::min(count - 1, focus + VisibleRows(hwnd, *s));
            break;
        default:
            return 0;
        }
        SelectByUser(hwnd, *s, index, false);
        EnsureVisible(hwnd, *s, index);
        return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focused = message == WM_SETFOCUS;
        InvalidateRect(hwnd, nullptr, true);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default:
        break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

} // namespace platform::window::detail
