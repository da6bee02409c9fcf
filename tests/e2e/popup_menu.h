// The agent window's popup menu as automation shows it: finding items in
// "tree" and "list" answers (JSON lines of orbweave-ctl --json), and opening
// the Preferences submenu as a user does, with a right click and a click on
// its entry. Shared by the multi-process tests.
#pragma once

#include "automation_process.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace e2e {

// The JSON object of the menu item with this text in a tree answer, or "".
inline std::string MenuItemJson(const std::string& tree, const std::string& text)
{
    size_t at = tree.find("\"text\":\"" + text + "\"");
    if (at == std::string::npos)
        return "";
    size_t begin = tree.rfind('{', at);
    size_t end = tree.find('}', at);
    if (begin == std::string::npos || end == std::string::npos)
        return "";
    return tree.substr(begin, end - begin + 1);
}

inline std::optional<bool> MenuItemChecked(const std::string& tree, const std::string& text)
{
    std::string item = MenuItemJson(tree, text);
    if (item.find("\"checked\":true") != std::string::npos)
        return true;
    if (item.find("\"checked\":false") != std::string::npos)
        return false;
    return std::nullopt;
}

// The centre of an item's "rect":[l,t,r,b], as two words for --at.
inline std::vector<std::string> MenuItemCentre(const std::string& item)
{
    int l = 0;
    int t = 0;
    int r = 0;
    int b = 0;
    size_t at = item.find("\"rect\":[");
    if (at == std::string::npos
        || std::sscanf(item.c_str() + at, "\"rect\":[%d,%d,%d,%d]", &l, &t, &r, &b) != 4)
        return {};
    return { std::to_string((l + r) / 2), std::to_string((t + b) / 2) };
}

// The handles of the popup menu windows in a list answer.
inline std::vector<std::string> MenuHandles(const std::string& list)
{
    std::vector<std::string> handles;
    const std::string marker = "\"class\":\"#32768\"";
    for (size_t at = list.find(marker); at != std::string::npos; at = list.find(marker, at + 1)) {
        size_t handle = list.rfind("\"handle\":", at);
        if (handle == std::string::npos)
            continue;
        handle += 9;
        size_t end = list.find_first_not_of("0123456789", handle);
        handles.push_back(list.substr(handle, end - handle));
    }
    return handles;
}

// Runs orbweave-ctl with these arguments (socket and environment added).
using CtlRunner = std::function<RunResult(std::vector<std::string>)>;

// Right-clicks the agent window and opens its Preferences submenu; the two
// menu windows' handles go to `popup` and `submenu`. Returns "" on success,
// otherwise what went wrong.
inline std::string OpenPreferencesMenu(const CtlRunner& ctl, std::string& popup, std::string& submenu)
{
    auto right = ctl({ "click", "--class", "wdl_WindowClass", "--right" });
    if (right.exitCode != 0)
        return "right click: " + right.err;
    auto menu = ctl({ "wait", "window", "--class", "#32768", "--timeout", "10000" });
    if (menu.exitCode != 0)
        return "no menu: " + menu.err;
    auto tree = ctl({ "tree", "--class", "#32768", "--json" });
    std::vector<std::string> centre = MenuItemCentre(MenuItemJson(tree.out, "Preferences"));
    if (centre.size() != 2)
        return "no Preferences entry: " + tree.out;
    auto open = ctl({ "click", "--at", centre[0], centre[1] });
    if (open.exitCode != 0)
        return "click on Preferences: " + open.err;
    std::vector<std::string> handles;
    (void)WaitUntil(
        [&] {
            return (handles = MenuHandles(ctl({ "list", "--json" }).out)).size() >= 2;
        },
        WAIT_MS, 20);
    if (handles.size() != 2)
        return "the submenu did not open";
    for (const std::string& handle : handles) {
        std::string items = ctl({ "tree", "--window", handle, "--json" }).out;
        (items.find("\"text\":\"Play Sounds\"") != std::string::npos ? submenu : popup) = handle;
    }
    if (popup.empty() || submenu.empty())
        return "the two menus were not told apart";
    return "";
}

} // namespace e2e
