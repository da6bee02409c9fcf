// The menu windows (class "#32768"): where a menu's items sit, how they are
// painted (check marks, the highlighted item, the arrows of submenus), and
// what automation reads of them.
#include "platform/window/menu_internal.h"

#include <algorithm>

namespace platform::window::detail {

namespace {

    // Each item is 20 pixels high and each separator 8; LayOut stacks them with these heights.
    constexpr int ITEM_HEIGHT = 20;
    constexpr int SEPARATOR_HEIGHT = 8;
    // The check mark sits in a 22-pixel column on the left and the submenu arrow in a 20-pixel
    // column on the right, with the text between them.
    constexpr int CHECK_COLUMN = 22;
    constexpr int ARROW_COLUMN = 20;
    // The items sit this far inside the menu's edge, on each side.
    constexpr int ITEM_INSET = 2;
    // Room after an item's text, so that its last letter never touches
    // the arrow column or the edge.
    constexpr int TEXT_END_PADDING = 6;

    // Fills the whole client area and draws the edge on every paint, then draws the items over it
    // from a fresh layout.
    void PaintMenu(Hwnd hwnd, MenuWindowState& s)
    {
        PaintStruct ps;
        Hdc hdc = BeginPaint(hwnd, ps);
        // EndPaint is still called when BeginPaint yields no DC, so the two stay paired.
        if (!hdc) {
            EndPaint(hwnd, ps);
            return;
        }
        Rect client;
        GetClientRect(hwnd, client);
        hdc->FillRect(client, *gdi::GetStockBrush(gdi::StockBrush::LightGray));
        DrawEdge(hdc, client, false);
        Layout layout = LayOut(s.menu);
        hdc->SetBackgroundMode(gdi::BackgroundMode::Transparent);
        for (size_t i = 0; i < layout.items.size(); ++i) {
            const MenuItem& item = layout.items[i];
            const Rect& r = layout.rects[i];
            if (item.flags & MF_SEPARATOR) {
                // A separator is a gray line above a white line, one pixel each, across its middle
                // and inset 2 pixels on each side.
                int y = (r.top + r.bottom) / 2;
                hdc->FillRect(
                    Rect { r.left + 2, y - 1, r.right - 2, y }, *gdi::GetStockBrush(gdi::StockBrush::Gray));
                hdc->FillRect(
                    Rect { r.left + 2, y, r.right - 2, y + 1 }, *gdi::GetStockBrush(gdi::StockBrush::White));
                continue;
            }
            const bool hot = static_cast<int>(i) == s.hot;
            const bool enabled = !(item.flags & (MF_GRAYED | MF_DISABLED));
            if (hot) {
                hdc->FillRect(r, *gdi::Brush::CreateSolid(gdi::Rgb(0, 0, 128)));
            }
            // Disabled text stays gray even when highlighted. Otherwise text is white on the navy
            // highlight and black elsewhere.
            hdc->SetTextColour(
                !enabled ? gdi::Rgb(128, 128, 128) : (hot ? gdi::Rgb(255, 255, 255) : gdi::Rgb(0, 0, 0)));
            if (item.flags & MF_CHECKED) {
                Rect mark { r.left, r.top, r.left + CHECK_COLUMN, r.bottom };
                hdc->DrawText("\xD7", mark,
                    gdi::TEXT_FORMAT_CENTRE | gdi::TEXT_FORMAT_VCENTRE | gdi::TEXT_FORMAT_SINGLE_LINE);
            }
            Rect textRect { r.left + CHECK_COLUMN, r.top, r.right - ARROW_COLUMN, r.bottom };
            // NO_PREFIX is used because ShownText has already removed the "&" markers, so a
            // remaining "&" must be drawn as it is.
            hdc->DrawText(ShownText(item.text), textRect,
                gdi::TEXT_FORMAT_VCENTRE | gdi::TEXT_FORMAT_SINGLE_LINE | gdi::TEXT_FORMAT_NO_PREFIX);
            if (item.flags & MF_POPUP) {
                Rect arrow { r.right - ARROW_COLUMN, r.top, r.right, r.bottom };
                hdc->DrawText(">", arrow,
                    gdi::TEXT_FORMAT_CENTRE | gdi::TEXT_FORMAT_VCENTRE | gdi::TEXT_FORMAT_SINGLE_LINE);
            }
        }
        EndPaint(hwnd, ps);
    }

} // namespace

// The width is the widest item's need, and at least 100. Each item needs its text width plus 2*2 +
// 22 + 6 + 20 = 52, so a text 80 pixels wide gives 132. Without a default font, 7 pixels per byte
// of the raw text are assumed.
Layout LayOut(Hmenu menu)
{
    Layout layout;
    layout.items = MenuItemsOf(menu);
    auto font = gdi::Font::Default();
    int width = 100;
    for (auto& item : layout.items) {
        int w = font ? font->Extent(ShownText(item.text)).width : static_cast<int>(item.text.size()) * 7;
        width = std::max(width, 2 * ITEM_INSET + CHECK_COLUMN + w + TEXT_END_PADDING + ARROW_COLUMN);
    }
    // Items stack down from y = 2, all with the same width. Example: item, separator, item gives
    // rects 2–22, 22–30 and 30–50, and a total height of 52.
    int y = ITEM_INSET;
    for (auto& item : layout.items) {
        int h = (item.flags & MF_SEPARATOR) ? SEPARATOR_HEIGHT : ITEM_HEIGHT;
        layout.rects.push_back(Rect { ITEM_INSET, y, width - ITEM_INSET, y + h });
        y += h;
    }
    layout.size = Size { width, y + ITEM_INSET };
    return layout;
}

// This is what automation reads: texts with their markers removed, NO_ITEM as the id of a popup,
// and each item's rect in client coordinates.
std::vector<MenuItemInfo> MenuWindowState::MenuItems(Hwnd)
{
    Layout layout = LayOut(menu);
    std::vector<MenuItemInfo> out;
    for (size_t i = 0; i < layout.items.size(); ++i) {
        const MenuItem& item = layout.items[i];
        MenuItemInfo info;
        info.id = (item.flags & MF_POPUP) ? NO_ITEM : item.id;
        info.text = ShownText(item.text);
        info.checked = item.flags & MF_CHECKED;
        info.separator = item.flags & MF_SEPARATOR;
        info.popup = item.flags & MF_POPUP;
        info.enabled = !(item.flags & (MF_GRAYED | MF_DISABLED));
        info.rect = layout.rects[i];
        out.push_back(std::move(info));
    }
    return out;
}

MenuWindowState* WindowState(Hwnd hwnd)
{
    return GetExtension<MenuWindowState>(hwnd);
}

// A menu window has no owner and stays topmost. SW_SHOWNA shows it without activating it.
Hwnd OpenMenuWindow(Hmenu menu, int x, int y)
{
    Layout layout = LayOut(menu);
    int screenW = GetSystemMetrics(SM_CXSCREEN);
    int screenH = GetSystemMetrics(SM_CYSCREEN);
    // Kept on the screen, as a menu opened near an edge opens inwards.
    if (x + layout.size.width > screenW) {
        x = std::max(0, screenW - layout.size.width);
    }
    if (y + layout.size.height > screenH) {
        y = std::max(0, screenH - layout.size.height);
    }
    Hwnd hwnd = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, CLASS_MENU, "", WS_POPUP, x, y,
        layout.size.width, layout.size.height, nullptr, 0, nullptr);
    if (!hwnd) {
        return nullptr;
    }
    // WM_CREATE attaches an empty state, so the menu is set here once the window exists. Until
    // then LayOut of the null menu finds no items.
    if (auto* s = WindowState(hwnd)) {
        s->menu = menu;
    }
    ShowWindow(hwnd, SW_SHOWNA);
    return hwnd;
}

LResult MenuWindowProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
{
    // The state attached here is what WindowState, painting and tracking read.
    if (message == WM_CREATE) {
        SetExtension(hwnd, std::make_unique<MenuWindowState>());
        return 0;
    }
    auto* s = WindowState(hwnd);
    if (s && message == WM_PAINT) {
        PaintMenu(hwnd, *s);
        return 0;
    }
    // PaintMenu fills the whole client area itself, so the erase is reported as done and skipped.
    if (message == WM_ERASEBKGND) {
        return 1;
    }
    if (message == WM_ACTIVATE) {
        return 0; // a menu never takes the focus
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

} // namespace platform::window::detail
