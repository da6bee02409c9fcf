// The player filter panel (152): a narrow tool window against the lobby's left
// edge with eight on/off toggles and two counts, the players in the session
// and the rows the lobby's user list shows. The toggles are the bits of the
// filter word (user_list.h), kept for the whole run (not saved); the user list
// shows only the rows that pass them. The panel opens and closes through
// ToggleFilterPanel (lobby_commands.h).
#pragma once

#include "platform/window/window.h"

#include <cstdint>

namespace agent::ui {

// The control ids of the toggles and the bit of the filter word (FILTER_...
// of user_list.h) each one flips.
constexpr int FILTER_TOGGLE_FIRST_ID = 1155;
constexpr int FILTER_TOGGLE_COUNT = 8;
[[nodiscard]] constexpr uint32_t FilterBitOfToggle(int id)
{
    return (id >= FILTER_TOGGLE_FIRST_ID && id < FILTER_TOGGLE_FIRST_ID + FILTER_TOGGLE_COUNT)
        ? 1u << (id - FILTER_TOGGLE_FIRST_ID)
        : 0u;
}

// Makes the open panel take its two counts again at once (any thread; nothing
// when the panel is closed), e.g. when a rebuild of the user list has ended.
// Without it the panel retakes them within a second.
void UpdateFilterPanelCounts();

// Where the panel goes for a lobby at `lobby` on a screen `screenWidth` wide:
// against the lobby's left edge, or against its right edge when the screen
// has no room on the left.
[[nodiscard]] platform::window::Rect FilterPanelPlace(
    const platform::window::Rect& lobby, int32_t screenWidth);

intptr_t FilterPanelProc(platform::window::Hwnd panel, uint32_t message, platform::window::WParam wParam,
    platform::window::LParam lParam);

} // namespace agent::ui
