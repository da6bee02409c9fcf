// Popup menus: the menu objects (a table of handles, never reused), building
// them from templates, and TrackPopupMenu's modal loop with its menu windows
// (class "#32768"), which show the items, the check marks and the submenus.
#include "platform/window/menu.h"
#include "platform/window/dialog.h"
#include "platform/window/window_internal.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace platform::window {
namespace detail {

    struct MenuItem {
        std::string text;
        uint32_t id = 0;
        uint32_t flags = 0;
        uint32_t submenu = 0;
    };

    struct Menu {
        std::vector<MenuItem> items;
    };

    namespace {

        constexpr uint32_t NO_ITEM = 0xFFFFFFFFu;
        constexpr int ITEM_HEIGHT = 20;
        constexpr int SEPARATOR_HEIGHT = 8;
        constexpr int CHECK_COLUMN = 22;
        constexpr int ARROW_COLUMN = 20;
        // The items sit this far inside the menu's edge, on each side.
        constexpr int ITEM_INSET = 2;
        // Room after an item's text, so that its last letter never touches
        // the arrow column or the edge.
        constexpr int TEXT_END_PADDING = 6;
        constexpr size_t MENU_MAX_ITEMS = 4096;
        constexpr int MENU_MAX_DEPTH = 16;

        std::mutex g_menuMutex;
        std::unordered_map<uint32_t, std::shared_ptr<Menu>> g_menus;
        uint32_t g_nextMenu = 1;
        std::map<int, const std::vector<MenuTemplateItem>*> g_menuResources;

        uint32_t IdOf(Hmenu menu)
        {
            return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(menu));
        }

        Hmenu HandleOf(uint32_t id)
        {
            return reinterpret_cast<Hmenu>(static_cast<uintptr_t>(id));
        }

        std::shared_ptr<Menu> FindMenuLocked(Hmenu menu)
        {
            auto it = g_menus.find(IdOf(menu));
            return it == g_menus.end() ? nullptr : it->second;
        }

        // Finds an item by command id (searching submenus) or by position.
        MenuItem* FindItemLocked(Hmenu menu, uint32_t item, uint32_t flags, int depth = 0)
        {
            auto m = FindMenuLocked(menu);
            if (!m || depth > MENU_MAX_DEPTH) {
                return nullptr;
            }
            if (flags & MF_BYPOSITION) {
                return item < m->items.size() ? &m->items[item] : nullptr;
            }
            for (auto& it : m->items) {
                if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == item) {
                    return &it;
                }
            }
            for (auto& it : m->items) {
                if (it.flags & MF_POPUP) {
                    if (MenuItem* found = FindItemLocked(HandleOf(it.submenu), item, flags, depth + 1)) {
                        return found;
                    }
                }
            }
            return nullptr;
        }

        Hmenu NewMenu()
        {
            std::lock_guard lock(g_menuMutex);
            uint32_t id = g_nextMenu++;
            g_menus[id] = std::make_shared<Menu>();
            return HandleOf(id);
        }

        MenuItem MakeItem(uint32_t flags, uintptr_t idOrPopup, const char* text)
        {
            MenuItem item;
            item.flags = flags & ~MF_BYPOSITION;
            if (flags & MF_POPUP) {
                item.submenu = static_cast<uint32_t>(idOrPopup);
            } else {
                item.id = static_cast<uint32_t>(idOrPopup);
            }
            if (text && !(flags & MF_SEPARATOR)) {
                item.text = text;
            }
            return item;
        }

        std::string ShownText(const std::string& text)
        {
            // "&x" marks an access key; "&&" is a plain ampersand.
            std::string out;
            for (size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '&' && i + 1 < text.size()) {
                    ++i;
                }
                out += text[i];
            }
            return out;
        }

        Hmenu BuildFromTemplate(const std::vector<MenuTemplateItem>& items, bool popup, int depth)
        {
            if (depth > MENU_MAX_DEPTH) {
                return nullptr;
            }
            Hmenu menu = popup ? CreatePopupMenu() : CreateMenu();
            for (const auto& t : items) {
                if (t.flags & MF_POPUP) {
                    Hmenu sub = BuildFromTemplate(t.items, true, depth + 1);
                    if (!sub) {
                        DestroyMenu(menu);
                        return nullptr;
                    }
                    AppendMenu(menu, t.flags, reinterpret_cast<uintptr_t>(sub), t.text.c_str());
                } else {
                    AppendMenu(menu, t.flags, t.id, t.text.c_str());
                }
            }
            return menu;
        }

        // ---------------------------------------------------------------------------
        // Menu windows

        struct Layout {
            std::vector<MenuItem> items;
            std::vector<Rect> rects;
            Size size;
        };

        Layout LayOut(Hmenu menu)
        {
            Layout layout;
            {
                std::lock_guard lock(g_menuMutex);
                if (auto m = FindMenuLocked(menu)) {
                    layout.items = m->items;
                }
            }
            auto font = gdi::Font::Default();
            int width = 100;
            for (auto& item : layout.items) {
                int w = font ? font->Extent(ShownText(item.text)).width
                             : static_cast<int>(item.text.size()) * 7;
                width = std::max(width, 2 * ITEM_INSET + CHECK_COLUMN + w + TEXT_END_PADDING + ARROW_COLUMN);
            }
            int y = ITEM_INSET;
            for (auto& item : layout.items) {
                int h = (item.flags & MF_SEPARATOR) ? SEPARATOR_HEIGHT : ITEM_HEIGHT;
                layout.rects.push_back(Rect { ITEM_INSET, y, width - ITEM_INSET, y + h });
                y += h;
            }
            layout.size = Size { width, y + ITEM_INSET };
            return layout;
        }

        class MenuWindowState : public Extension, public Inspectable {
        public:
            Hmenu menu = nullptr;
            int hot = -1;

            std::vector<MenuItemInfo> MenuItems(Hwnd) override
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
        };

        void PaintMenu(Hwnd hwnd, MenuWindowState& s)
        {
            PaintStruct ps;
            Hdc hdc = BeginPaint(hwnd, ps);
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
                    int y = (r.top + r.bottom) / 2;
                    hdc->FillRect(Rect { r.left + 2, y - 1, r.right - 2, y },
                        *gdi::GetStockBrush(gdi::StockBrush::Gray));
                    hdc->FillRect(Rect { r.left + 2, y, r.right - 2, y + 1 },
                        *gdi::GetStockBrush(gdi::StockBrush::White));
                    continue;
                }
                const bool hot = static_cast<int>(i) == s.hot;
                const bool enabled = !(item.flags & (MF_GRAYED | MF_DISABLED));
                if (hot) {
                    hdc->FillRect(r, *gdi::Brush::CreateSolid(gdi::Rgb(0, 0, 128)));
                }
                hdc->SetTextColour(
                    !enabled ? gdi::Rgb(128, 128, 128) : (hot ? gdi::Rgb(255, 255, 255) : gdi::Rgb(0, 0, 0)));
                if (item.flags & MF_CHECKED) {
                    Rect mark { r.left, r.top, r.left + CHECK_COLUMN, r.bottom };
                    hdc->DrawText("\xD7", mark,
                        gdi::TEXT_FORMAT_CENTRE | gdi::TEXT_FORMAT_VCENTRE | gdi::TEXT_FORMAT_SINGLE_LINE);
                }
                Rect textRect { r.left + CHECK_COLUMN, r.top, r.right - ARROW_COLUMN, r.bottom };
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

        // ---------------------------------------------------------------------------
        // Tracking

        struct Level {
            Hmenu menu = nullptr;
            Hwnd window = nullptr;
        };

        struct Tracking {
            std::vector<Level> levels;
            bool done = false;
            uint32_t chosen = 0;
        };

        thread_local Tracking* t_tracking = nullptr;

        MenuWindowState* WindowState(Hwnd hwnd)
        {
            return GetExtension<MenuWindowState>(hwnd);
        }

        void SetHot(const Level& level, int hot)
        {
            auto* s = WindowState(level.window);
            if (s && s->hot != hot) {
                s->hot = hot;
                InvalidateRect(level.window, nullptr, true);
            }
        }

        int HotOf(const Level& level)
        {
            auto* s = WindowState(level.window);
            return s ? s->hot : -1;
        }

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
            if (auto* s = WindowState(hwnd)) {
                s->menu = menu;
            }
            ShowWindow(hwnd, SW_SHOWNA);
            return hwnd;
        }

        void CloseLevelsFrom(Tracking& t, size_t first)
        {
            while (t.levels.size() > first) {
                DestroyWindow(t.levels.back().window);
                t.levels.pop_back();
            }
            if (!t.levels.empty()) {
                SetCapture(t.levels.front().window);
            }
        }

        void OpenSubmenu(Tracking& t, size_t level, int index)
        {
            Layout layout = LayOut(t.levels[level].menu);
            if (index < 0 || static_cast<size_t>(index) >= layout.items.size()) {
                return;
            }
            const MenuItem& item = layout.items[static_cast<size_t>(index)];
            if (!(item.flags & MF_POPUP) || (item.flags & (MF_GRAYED | MF_DISABLED))) {
                return;
            }
            if (t.levels.size() > level + 1 && t.levels[level + 1].menu == HandleOf(item.submenu)) {
                return; // already open
            }
            CloseLevelsFrom(t, level + 1);
            if (t.levels.size() >= MENU_MAX_DEPTH) {
                return;
            }
            Rect parentRect;
            GetWindowRect(t.levels[level].window, parentRect);
            const Rect& r = layout.rects[static_cast<size_t>(index)];
            // Without room on the right a submenu opens to the left of its
            // parent: pulled back onto the screen it would cover the item
            // that opened it, and the next click would land on the submenu.
            int x = parentRect.right - 2;
            int width = LayOut(HandleOf(item.submenu)).size.width;
            if (x + width > GetSystemMetrics(SM_CXSCREEN)) {
                x = std::max(0, parentRect.left + 2 - width);
            }
            Hwnd sub = OpenMenuWindow(HandleOf(item.submenu), x, parentRect.top + r.top - 2);
            if (sub) {
                t.levels.push_back(Level { HandleOf(item.submenu), sub });
            }
        }

        // The deepest level under a screen point and the item there (-1: none).
        bool LevelAt(const Tracking& t, Point screen, size_t& level, int& index)
        {
            for (size_t i = t.levels.size(); i-- > 0;) {
                Rect wr;
                GetWindowRect(t.levels[i].window, wr);
                if (!wr.Contains(screen)) {
                    continue;
                }
                level = i;
                index = -1;
                Layout layout = LayOut(t.levels[i].menu);
                Point p { screen.x - wr.left, screen.y - wr.top };
                for (size_t k = 0; k < layout.rects.size(); ++k) {
                    if (layout.rects[k].Contains(p) && !(layout.items[k].flags & MF_SEPARATOR)) {
                        index = static_cast<int>(k);
                    }
                }
                return true;
            }
            return false;
        }

        // Chooses item `index` of `level`: a command ends the tracking, a popup opens.
        void Activate(Tracking& t, size_t level, int index)
        {
            Layout layout = LayOut(t.levels[level].menu);
            if (index < 0 || static_cast<size_t>(index) >= layout.items.size()) {
                return;
            }
            const MenuItem& item = layout.items[static_cast<size_t>(index)];
            if (item.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR)) {
                return;
            }
            if (item.flags & MF_POPUP) {
                OpenSubmenu(t, level, index);
                if (t.levels.size() > level + 1) {
                    SetHot(t.levels[level + 1], 0);
                }
                return;
            }
            t.chosen = item.id;
            t.done = true;
        }

        void MoveHot(Tracking& t, int step)
        {
            Level& level = t.levels.back();
            Layout layout = LayOut(level.menu);
            int count = static_cast<int>(layout.items.size());
            if (count == 0) {
                return;
            }
            int hot = HotOf(level);
            for (int tries = 0; tries < count; ++tries) {
                hot = hot < 0 ? (step > 0 ? 0 : count - 1) : (hot + step + count) % count;
                if (!(layout.items[static_cast<size_t>(hot)].flags & MF_SEPARATOR)) {
                    break;
                }
            }
            SetHot(level, hot);
        }

        void HandleKey(Tracking& t, uint32_t key)
        {
            switch (key) {
            case VK_UP:
                MoveHot(t, -1);
                break;
            case VK_DOWN:
                MoveHot(t, 1);
                break;
            case VK_RIGHT: {
                size_t depth = t.levels.size();
                OpenSubmenu(t, depth - 1, HotOf(t.levels.back()));
                if (t.levels.size() > depth) {
                    MoveHot(t, 1); // a submenu opened by key shows its first item
                }
                break;
            }
            case VK_LEFT:
                if (t.levels.size() > 1) {
                    CloseLevelsFrom(t, t.levels.size() - 1);
                }
                break;
            case VK_RETURN:
                Activate(t, t.levels.size() - 1, HotOf(t.levels.back()));
                break;
            case VK_ESCAPE:
                if (t.levels.size() > 1) {
                    CloseLevelsFrom(t, t.levels.size() - 1);
                } else {
                    t.done = true;
                }
                break;
            default:
                break;
            }
        }

        bool IsOurWindow(const Tracking& t, Hwnd hwnd)
        {
            return std::any_of(
                t.levels.begin(), t.levels.end(), [&](const Level& l) { return l.window == hwnd; });
        }

    } // namespace

    LResult MenuWindowProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
    {
        if (message == WM_CREATE) {
            SetExtension(hwnd, std::make_unique<MenuWindowState>());
            return 0;
        }
        auto* s = WindowState(hwnd);
        if (s && message == WM_PAINT) {
            PaintMenu(hwnd, *s);
            return 0;
        }
        if (message == WM_ERASEBKGND) {
            return 1;
        }
        if (message == WM_ACTIVATE) {
            return 0; // a menu never takes the focus
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    }

} // namespace detail

using namespace detail;

Hmenu CreateMenu()
{
    return NewMenu();
}

Hmenu CreatePopupMenu()
{
    return NewMenu();
}

Hmenu LoadMenu(const std::vector<MenuTemplateItem>& items)
{
    return BuildFromTemplate(items, false, 0);
}

void RegisterMenuResource(int id, const std::vector<MenuTemplateItem>* items)
{
    std::lock_guard lock(g_menuMutex);
    g_menuResources[id] = items;
}

Hmenu LoadMenu(int resourceId)
{
    const std::vector<MenuTemplateItem>* items = nullptr;
    {
        std::lock_guard lock(g_menuMutex);
        auto it = g_menuResources.find(resourceId);
        if (it != g_menuResources.end()) {
            items = it->second;
        }
    }
    return items ? LoadMenu(*items) : nullptr;
}

int DestroyMenu(Hmenu menu)
{
    std::vector<uint32_t> subs;
    {
        std::lock_guard lock(g_menuMutex);
        auto m = FindMenuLocked(menu);
        if (!m) {
            return WINDOW_ERR_INVALID;
        }
        for (auto& item : m->items) {
            if (item.flags & MF_POPUP) {
                subs.push_back(item.submenu);
            }
        }
        g_menus.erase(IdOf(menu));
    }
    for (uint32_t sub : subs) {
        DestroyMenu(HandleOf(sub));
    }
    return WINDOW_OK;
}

bool IsMenu(Hmenu menu)
{
    std::lock_guard lock(g_menuMutex);
    return FindMenuLocked(menu) != nullptr;
}

int AppendMenu(Hmenu menu, uint32_t flags, uintptr_t idOrPopup, const char* text)
{
    return InsertMenu(menu, NO_ITEM, flags | MF_BYPOSITION, idOrPopup, text);
}

int InsertMenu(Hmenu menu, uint32_t position, uint32_t flags, uintptr_t idOrPopup, const char* text)
{
    std::lock_guard lock(g_menuMutex);
    auto m = FindMenuLocked(menu);
    if (!m || m->items.size() >= MENU_MAX_ITEMS) {
        return WINDOW_ERR_INVALID;
    }
    if ((flags & MF_POPUP)
        && (!FindMenuLocked(reinterpret_cast<Hmenu>(idOrPopup)) || IdOf(menu) == idOrPopup)) {
        return WINDOW_ERR_INVALID;
    }
    size_t at = m->items.size();
    if (flags & MF_BYPOSITION) {
        at = std::min<size_t>(position, m->items.size());
    } else {
        for (size_t i = 0; i < m->items.size(); ++i) {
            if (m->items[i].id == position && !(m->items[i].flags & MF_POPUP)) {
                at = i;
                break;
            }
        }
    }
    m->items.insert(m->items.begin() + static_cast<ptrdiff_t>(at), MakeItem(flags, idOrPopup, text));
    return WINDOW_OK;
}

int ModifyMenu(Hmenu menu, uint32_t item, uint32_t flags, uintptr_t idOrPopup, const char* text)
{
    std::lock_guard lock(g_menuMutex);
    MenuItem* it = FindItemLocked(menu, item, flags);
    if (!it) {
        return WINDOW_ERR_INVALID;
    }
    if ((flags & MF_POPUP) || (it->flags & MF_POPUP)) {
        // Replacing the text of a submenu entry keeps the submenu.
        uint32_t sub = (flags & MF_POPUP) && FindMenuLocked(reinterpret_cast<Hmenu>(idOrPopup))
            ? static_cast<uint32_t>(idOrPopup)
            : it->submenu;
        *it = MakeItem(flags | MF_POPUP, sub, text);
        return WINDOW_OK;
    }
    *it = MakeItem(flags, idOrPopup, text);
    return WINDOW_OK;
}

int DeleteMenu(Hmenu menu, uint32_t item, uint32_t flags)
{
    uint32_t sub = 0;
    {
        std::lock_guard lock(g_menuMutex);
        auto m = FindMenuLocked(menu);
        if (!m) {
            return WINDOW_ERR_INVALID;
        }
        auto pos = m->items.end();
        if (flags & MF_BYPOSITION) {
            if (item < m->items.size()) {
                pos = m->items.begin() + item;
            }
        } else {
            pos = std::find_if(m->items.begin(), m->items.end(),
                [&](const MenuItem& i) { return i.id == item && !(i.flags & MF_POPUP); });
        }
        if (pos == m->items.end()) {
            return WINDOW_ERR_INVALID;
        }
        if (pos->flags & MF_POPUP) {
            sub = pos->submenu;
        }
        m->items.erase(pos);
    }
    if (sub) {
        DestroyMenu(HandleOf(sub));
    }
    return WINDOW_OK;
}

uint32_t CheckMenuItem(Hmenu menu, uint32_t item, uint32_t flags)
{
    std::lock_guard lock(g_menuMutex);
    MenuItem* it = FindItemLocked(menu, item, flags);
    if (!it) {
        return NO_ITEM;
    }
    uint32_t old = it->flags & MF_CHECKED;
    it->flags = (it->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return old;
}

uint32_t EnableMenuItem(Hmenu menu, uint32_t item, uint32_t flags)
{
    std::lock_guard lock(g_menuMutex);
    MenuItem* it = FindItemLocked(menu, item, flags);
    if (!it) {
        return NO_ITEM;
    }
    uint32_t old = it->flags & (MF_GRAYED | MF_DISABLED);
    it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return old;
}

uint32_t GetMenuState(Hmenu menu, uint32_t item, uint32_t flags)
{
    std::lock_guard lock(g_menuMutex);
    MenuItem* it = FindItemLocked(menu, item, flags);
    return it ? (it->flags & (MF_CHECKED | MF_GRAYED | MF_DISABLED | MF_POPUP | MF_SEPARATOR)) : NO_ITEM;
}

Hmenu GetSubMenu(Hmenu menu, int position)
{
    std::lock_guard lock(g_menuMutex);
    auto m = FindMenuLocked(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) {
        return nullptr;
    }
    const MenuItem& it = m->items[static_cast<size_t>(position)];
    return (it.flags & MF_POPUP) ? HandleOf(it.submenu) : nullptr;
}

int GetMenuItemCount(Hmenu menu)
{
    std::lock_guard lock(g_menuMutex);
    auto m = FindMenuLocked(menu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

uint32_t GetMenuItemID(Hmenu menu, int position)
{
    std::lock_guard lock(g_menuMutex);
    auto m = FindMenuLocked(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) {
        return NO_ITEM;
    }
    const MenuItem& it = m->items[static_cast<size_t>(position)];
    return (it.flags & MF_POPUP) ? NO_ITEM : it.id;
}

std::string GetMenuString(Hmenu menu, uint32_t item, uint32_t flags)
{
    std::lock_guard lock(g_menuMutex);
    MenuItem* it = FindItemLocked(menu, item, flags);
    return it ? it->text : std::string();
}

int TrackPopupMenu(Hmenu menu, uint32_t flags, int x, int y, Hwnd owner)
{
    if (!IsMenu(menu) || t_tracking) {
        return 0;
    }
    Tracking t;
    Hwnd root = OpenMenuWindow(menu, x, y);
    if (!root) {
        return 0;
    }
    t.levels.push_back(Level { menu, root });
    t_tracking = &t;
    SetCapture(root);
    auto queue = CurrentQueue();
    ++queue->loopDepth;
    Msg msg;
    while (!t.done) {
        if (GetMessage(msg) != 1) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        switch (msg.message) {
        case WM_MOUSEMOVE: {
            size_t level = 0;
            int index = -1;
            if (LevelAt(t, msg.pt, level, index)) {
                SetHot(t.levels[level], index);
                if (index >= 0) {
                    OpenSubmenu(t, level, index);
                }
            }
            break;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK: {
            size_t level = 0;
            int index = -1;
            if (!LevelAt(t, msg.pt, level, index)) {
                t.done = true; // a press outside closes the menu
            }
            break;
        }
        case WM_LBUTTONUP:
        case WM_RBUTTONUP: {
            if (msg.message == WM_RBUTTONUP && !(flags & TPM_RIGHTBUTTON)) {
                break;
            }
            size_t level = 0;
            int index = -1;
            if (LevelAt(t, msg.pt, level, index) && index >= 0) {
                Activate(t, level, index);
            }
            break;
        }
        case WM_KEYDOWN:
            HandleKey(t, static_cast<uint32_t>(msg.wParam));
            break;
        case WM_CHAR:
        case WM_KEYUP:
        case WM_MOUSEWHEEL:
            break;
        case WM_CAPTURECHANGED:
            if (IsOurWindow(t, msg.hwnd) && !IsOurWindow(t, GetCapture())) {
                t.done = true;
            }
            break;
        default:
            DispatchMessage(msg);
            break;
        }
    }
    --queue->loopDepth;
    t_tracking = nullptr;
    CloseLevelsFrom(t, 0);
    {
        // Released silently: the owner never had the capture.
        std::lock_guard lock(GetState().mutex);
        if (!FindLocked(GetState().capture)) {
            GetState().capture = 0;
        }
    }
    if (flags & TPM_RETURNCMD) {
        return static_cast<int>(t.chosen);
    }
    if (t.chosen && owner) {
        PostMessage(owner, WM_COMMAND, t.chosen, 0);
    }
    return t.chosen != 0 ? 1 : 0;
}

void EndMenu()
{
    if (t_tracking) {
        t_tracking->done = true;
        PostMessage(nullptr, WM_NULL, 0, 0);
    }
}

} // namespace platform::window
