// Popup menus: items with command ids, submenus, separators and check marks,
// texts that can be replaced, menus built from templates the program keeps in
// agent/resources/, and TrackPopupMenu, a modal loop on the calling thread that
// returns the command the user chose.
#pragma once

#include "platform/window/window.h"

#include <string>
#include <vector>

namespace platform::window {

struct MenuTag;
using Hmenu = MenuTag*;

// A menu template: a bar whose items are usually popups with their own items.
struct MenuTemplateItem {
    std::string text; // "&" marks the access key; a separator has none
    uint32_t id = 0; // the command id (not for popups or separators)
    uint32_t flags = MF_STRING; // MF_POPUP, MF_SEPARATOR, MF_CHECKED, MF_GRAYED
    std::vector<MenuTemplateItem> items; // MF_POPUP only
};

[[nodiscard]] Hmenu CreateMenu();
[[nodiscard]] Hmenu CreatePopupMenu();
// Builds a menu from a template; null when it is malformed.
[[nodiscard]] Hmenu LoadMenu(const std::vector<MenuTemplateItem>& items);
// The resource table of menus, as the program names them ("menu 120").
void RegisterMenuResource(int id, const std::vector<MenuTemplateItem>* items);
[[nodiscard]] Hmenu LoadMenu(int resourceId);
// Destroys the menu and its submenus. 0 success.
int DestroyMenu(Hmenu menu);
[[nodiscard]] bool IsMenu(Hmenu menu);

// `idOrPopup` is the command id, or the submenu (as an integer) with MF_POPUP.
// 0 success.
int AppendMenu(Hmenu menu, uint32_t flags, uintptr_t idOrPopup, const char* text);
int InsertMenu(Hmenu menu, uint32_t position, uint32_t flags, uintptr_t idOrPopup, const char* text);
// Replaces an item (by command id, or by position with MF_BYPOSITION): its
// text, flags and id. A popup keeps its submenu unless a new one is given.
int ModifyMenu(Hmenu menu, uint32_t item, uint32_t flags, uintptr_t idOrPopup, const char* text);
int DeleteMenu(Hmenu menu, uint32_t item, uint32_t flags);
// Returns the previous check state (MF_CHECKED or MF_UNCHECKED), or
// 0xFFFFFFFF when the item does not exist. Items are found in submenus too.
uint32_t CheckMenuItem(Hmenu menu, uint32_t item, uint32_t flags);
uint32_t EnableMenuItem(Hmenu menu, uint32_t item, uint32_t flags);
// MF_CHECKED | MF_GRAYED | MF_POPUP | MF_SEPARATOR bits, 0xFFFFFFFF when none.
[[nodiscard]] uint32_t GetMenuState(Hmenu menu, uint32_t item, uint32_t flags);
[[nodiscard]] Hmenu GetSubMenu(Hmenu menu, int position);
[[nodiscard]] int GetMenuItemCount(Hmenu menu);
[[nodiscard]] uint32_t GetMenuItemID(Hmenu menu, int position); // 0xFFFFFFFF for popups
[[nodiscard]] std::string GetMenuString(Hmenu menu, uint32_t item, uint32_t flags);

// Shows `menu` at screen point x, y and runs a modal loop until the user
// chooses an item, presses Escape or clicks elsewhere. With TPM_RETURNCMD the
// chosen command id is returned (0: none); otherwise WM_COMMAND is posted to
// `owner` and the result is non-zero when an item was chosen.
int TrackPopupMenu(Hmenu menu, uint32_t flags, int x, int y, Hwnd owner);
// Closes the menu the calling thread is tracking, as Escape would.
void EndMenu();

} // namespace platform::window
