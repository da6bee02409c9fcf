// Popup menus: the menu objects, a table of handles never reused, and
// building them from templates. Their windows are in menu_window.cpp, the
// modal loop of TrackPopupMenu in menu_tracking.cpp.
#include "platform/window/menu_internal.h"

#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform::window {
namespace detail {

    // A menu is only its ordered list of items. That order is the display order and the basis of
    // every MF_BYPOSITION index.
    struct Menu {
        std::vector<MenuItem> items;
    };

    namespace {

        // InsertMenu rejects an insert into a menu that already holds this many items, so
        // AppendMenu fails on the 4097th item.
        constexpr size_t MENU_MAX_ITEMS = 4096;

        // Guards g_menus, g_nextMenu and g_menuResources. It is a plain std::mutex, so code
        // holding it must not call anything that locks it again; LoadMenu(int), DestroyMenu and
        // DeleteMenu release it before calling on.
        std::mutex g_menuMutex;
        std::unordered_map<uint32_t, std::shared_ptr<Menu>> g_menus;
        // Ids start at 1 and only grow, so a handle is not handed out again after DestroyMenu, and
        // a null handle (id 0) never finds a menu.
        uint32_t g_nextMenu = 1;
        // Holds raw pointers: the caller of RegisterMenuResource keeps each template alive for as
        // long as it may be loaded.
        std::map<int, const std::vector<MenuTemplateItem>*> g_menuResources;

        // A handle is its id cast to a pointer; HandleOf does the reverse.
        uint32_t IdOf(Hmenu menu)
        {
            return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(menu));
        }

        // The caller must hold g_menuMutex. Returns a shared_ptr copy, or an empty one for an
        // unknown or destroyed handle.
        std::shared_ptr<Menu> FindMenuLocked(Hmenu menu)
        {
            auto it = g_menus.find(IdOf(menu));
            return it == g_menus.end() ? nullptr : it->second;
        }

        // Finds an item by command id (searching submenus) or by position.
        MenuItem* FindItemLocked(Hmenu menu, uint32_t item, uint32_t flags, int depth = 0)
        {
            auto m = FindMenuLocked(menu);
            // The depth check bounds the recursion at MENU_MAX_DEPTH + 1 levels, even when
            // submenus refer to each other in a loop.
            if (!m || depth > MENU_MAX_DEPTH) {
                return nullptr;
            }
            // By position only this menu's direct items count, never a submenu's.
            if (flags & MF_BYPOSITION) {
                return item < m->items.size() ? &m->items[item] : nullptr;
            }
            // By id, this menu's own command items are tried first, so a match at this level wins
            // over a deeper one with the same id.
            for (auto& it : m->items) {
                if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == item) {
                    return &it;
                }
            }
            // Then each submenu is searched depth-first, in item order.
            for (auto& it : m->items) {
                if (it.flags & MF_POPUP) {
                    if (MenuItem* found = FindItemLocked(HandleOf(it.submenu), item, flags, depth + 1)) {
                        return found;
                    }
                }
            }
            return nullptr;
        }

        // Registers an empty menu under the next id and returns its handle.
        Hmenu NewMenu()
        {
            std::lock_guard lock(g_menuMutex);
            uint32_t id = g_nextMenu++;
            g_menus[id] = std::make_shared<Menu>();
            return HandleOf(id);
        }

        // MF_BYPOSITION is dropped because it only says how a call addresses an item. A popup
        // keeps its submenu id and leaves id at 0, and a separator keeps no text.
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

        // Each submenu is built before its parent item is appended, because InsertMenu only
        // accepts MF_POPUP for a live submenu. Root depth is 0, so a template nested more than 17
        // levels deep fails as a whole.
        Hmenu BuildFromTemplate(const std::vector<MenuTemplateItem>& items, bool popup, int depth)
        {
            if (depth > MENU_MAX_DEPTH) {
                return nullptr;
            }
            Hmenu menu = popup ? CreatePopupMenu() : CreateMenu();
            for (const auto& t : items) {
                if (t.flags & MF_POPUP) {
                    Hmenu sub = BuildFromTemplate(t.items, true, depth + 1);
                    // A failure below destroys this menu, and with it the submenus already
                    // appended to it.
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

    } // namespace

    Hmenu HandleOf(uint32_t id)
    {
        return reinterpret_cast<Hmenu>(static_cast<uintptr_t>(id));
    }

    // The copy is taken under the lock, so layout and painting can use it without holding the
    // mutex, and later edits do not change it.
    std::vector<MenuItem> MenuItemsOf(Hmenu menu)
    {
        std::lock_guard lock(g_menuMutex);
        auto m = FindMenuLocked(menu);
        return m ? m->items : std::vector<MenuItem> {};
    }

    // Example: "Save &As" shows as "Save As" and "R&&D" as "R&D". A lone "&" at the end stays,
    // since no character follows it.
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

} // namespace detail

using namespace detail;

// CreateMenu and CreatePopupMenu create the same object. No kind is stored, so a bar and a popup
// differ only in how they are used.
Hmenu CreateMenu()
{
    return NewMenu();
}

Hmenu CreatePopupMenu()
{
    return NewMenu();
}

// The root is created with CreateMenu and each popup with CreatePopupMenu. The result is null when
// the template nests too deeply.
Hmenu LoadMenu(const std::vector<MenuTemplateItem>& items)
{
    return BuildFromTemplate(items, false, 0);
}

// A later registration under the same id replaces the earlier pointer. If the registered pointer
// is null, LoadMenu(int) returns null for that id.
void RegisterMenuResource(int id, const std::vector<MenuTemplateItem>* items)
{
    std::lock_guard lock(g_menuMutex);
    g_menuResources[id] = items;
}

Hmenu LoadMenu(int resourceId)
{
    const std::vector<MenuTemplateItem>* items = nullptr;
    {
        // Only the pointer is read under the lock. The lock is released before building, because
        // building creates menus and NewMenu takes the same mutex.
        std::lock_guard lock(g_menuMutex);
        auto it = g_menuResources.find(resourceId);
        if (it != g_menuResources.end()) {
            items = it->second;
        }
    }
    return items ? LoadMenu(*items) : nullptr;
}

// The menu is erased before its submenus are destroyed, so a loop of submenus stops when it comes
// back to an erased id. Submenus are destroyed after the lock is released, because each recursive
// call takes the lock itself. A submenu that is already gone makes that call return
// WINDOW_ERR_INVALID, and the result is ignored here.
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

// InsertMenu clamps the position NO_ITEM to the item count, which puts the new item at the end.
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
    // A popup entry must name a live menu other than this one.
    if ((flags & MF_POPUP)
        && (!FindMenuLocked(reinterpret_cast<Hmenu>(idOrPopup)) || IdOf(menu) == idOrPopup)) {
        return WINDOW_ERR_INVALID;
    }
    // By command id, the new item goes before the first non-popup item in this menu with that id;
    // submenus are not searched. Example: position 7 with ids [5, 7, 9] inserts at index 1. With
    // no match the item goes at the end.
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
    // Lookup by command id also finds items in submenus, unlike DeleteMenu.
    MenuItem* it = FindItemLocked(menu, item, flags);
    if (!it) {
        return WINDOW_ERR_INVALID;
    }
    // Once either the old or the new item is a popup, the result stays a popup. It takes the new
    // submenu if one is given and live, otherwise the old one. For example, flags without MF_POPUP
    // applied to a popup entry change only its text and flags, and idOrPopup is ignored.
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

// Lookup by command id sees only this menu's own items. A removed popup's submenu is destroyed
// after the lock is released; id 0 never names a menu, so sub == 0 means there is none.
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

// Only the MF_CHECKED bit is taken from flags; the other bits choose how the item is found.
// Checking an item returns MF_CHECKED if it was already checked and 0 if it was not.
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

// MF_GRAYED and MF_DISABLED are replaced together from flags. Example: passing MF_GRAYED for an
// item marked MF_DISABLED leaves only MF_GRAYED set and returns MF_DISABLED.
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

// Returns only the state bits; NO_ITEM when no item matches.
uint32_t GetMenuState(Hmenu menu, uint32_t item, uint32_t flags)
{
    std::lock_guard lock(g_menuMutex);
    MenuItem* it = FindItemLocked(menu, item, flags);
    return it ? (it->flags & (MF_CHECKED | MF_GRAYED | MF_DISABLED | MF_POPUP | MF_SEPARATOR)) : NO_ITEM;
}

// Returns null for a position out of range or for a command item.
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
    // Returns -1 for a handle that names no menu.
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
    // A popup has no command id, so it reports NO_ITEM.
    return (it.flags & MF_POPUP) ? NO_ITEM : it.id;
}

std::string GetMenuString(Hmenu menu, uint32_t item, uint32_t flags)
{
    std::lock_guard lock(g_menuMutex);
    MenuItem* it = FindItemLocked(menu, item, flags);
    // Returns the stored text with its "&" markers, or an empty string when no item matches.
    return it ? it->text : std::string();
}

} // namespace platform::window
