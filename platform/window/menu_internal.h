// The popup menus' own parts, shared by their files: the menu objects
// (menu.cpp), the menu windows of class "#32768" that show them
// (menu_window.cpp) and TrackPopupMenu's modal loop (menu_tracking.cpp).
#pragma once

#include "platform/window/menu.h"
#include "platform/window/window_internal.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::window::detail {

// No item: the id of a submenu entry, the answer for an item that is not there.
constexpr uint32_t NO_ITEM = 0xFFFFFFFFu;
// Submenus nest no deeper.
constexpr int MENU_MAX_DEPTH = 16;

struct MenuItem {
    std::string text;
    uint32_t id = 0;
    uint32_t flags = 0;
    uint32_t submenu = 0;
};

// --- The menu objects (menu.cpp)

[[nodiscard]] Hmenu HandleOf(uint32_t id);
// A copy of the menu's items (empty when the menu is gone).
[[nodiscard]] std::vector<MenuItem> MenuItemsOf(Hmenu menu);
// An item's text as shown: "&x" marks an access key, "&&" is a plain ampersand.
[[nodiscard]] std::string ShownText(const std::string& text);

// --- The menu windows (menu_window.cpp)

// The items of a menu and where they sit in its window (client coordinates).
struct Layout {
    std::vector<MenuItem> items;
    std::vector<Rect> rects;
    Size size;
};

[[nodiscard]] Layout LayOut(Hmenu menu);

class MenuWindowState : public Extension, public Inspectable {
public:
    Hmenu menu = nullptr;
    int hot = -1; // the highlighted item, -1 for none

    std::vector<MenuItemInfo> MenuItems(Hwnd) override;
};

// The state of a menu window; null for another window.
[[nodiscard]] MenuWindowState* WindowState(Hwnd hwnd);
// Shows `menu` in a new menu window at screen point (x, y), kept on the screen.
[[nodiscard]] Hwnd OpenMenuWindow(Hmenu menu, int x, int y);

} // namespace platform::window::detail
