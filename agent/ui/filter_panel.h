// The player filter panel (152): a narrow tool window against the lobby's left
// edge with eight on/off toggles and two counts, the players in the session
// and the rows the lobby's user list shows. The toggles are bits of one word,
// the local player information record's filter flags, kept for the whole run
// (not saved); the user list shows only the rows that pass them. The panel
// opens and closes through ToggleFilterPanel (lobby_commands.h).
#pragma once

#include "platform/window/window.h"

#include <cstdint>

namespace agent::ui {

// The filter bits, one per toggle (1155 to 1162 in this order).
constexpr uint32_t FILTER_FRIENDS = 0x01; // show only: friends
constexpr uint32_t FILTER_AVAILABLE = 0x02; // show only: available
constexpr uint32_t FILTER_MUTED = 0x04; // hide: muted
constexpr uint32_t FILTER_DO_NOT_DISTURB = 0x08; // hide: do not disturb
constexpr uint32_t FILTER_REGISTERED = 0x10; // hide: in a duel
constexpr uint32_t FILTER_BEGINNER = 0x20; // skill levels
constexpr uint32_t FILTER_INTERMEDIATE = 0x40;
constexpr uint32_t FILTER_ADVANCED = 0x80;

// The control ids of the toggles and the bit each one flips.
constexpr int FILTER_TOGGLE_FIRST_ID = 1155;
constexpr int FILTER_TOGGLE_COUNT = 8;
[[nodiscard]] constexpr uint32_t FilterBitOfToggle(int id)
{
    return (id >= FILTER_TOGGLE_FIRST_ID && id < FILTER_TOGGLE_FIRST_ID + FILTER_TOGGLE_COUNT)
        ? 1u << (id - FILTER_TOGGLE_FIRST_ID)
        : 0u;
}

// The filter word. Any thread.
[[nodiscard]] uint32_t CurrentFilterFlags();
// Flips `bit` (set becomes clear and the reverse) and returns the new word.
uint32_t FlipFilterFlag(uint32_t bit);

// The lobby's user list, whose shown rows the panel counts.
constexpr int LOBBY_USER_LIST_ID = 1046;

// Makes the open panel take its two counts again (any thread; nothing when
// the panel is closed). The user list calls it when a rebuild has ended.
void UpdateFilterPanelCounts();

// Where the panel goes for a lobby at `lobby` on a screen `screenWidth` wide:
// against the lobby's left edge, or against its right edge when the screen
// has no room on the left.
[[nodiscard]] platform::window::Rect FilterPanelPlace(
    const platform::window::Rect& lobby, int32_t screenWidth);

intptr_t FilterPanelProc(platform::window::Hwnd panel, uint32_t message, platform::window::WParam wParam,
    platform::window::LParam lParam);

} // namespace agent::ui
