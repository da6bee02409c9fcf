// The preferences dialog (130): the three user options, the AutoStart value
// the game's shell reads from the registry, and the players the user gave a
// badge. It runs modally on the main thread; while it is open, a second
// request only brings it to the top. ShowPreferencesDialog (lobby_commands.h)
// opens it from the lobby; the agent window reaches it through the hook
// InstallPreferencesHooks installs.
#pragma once

#include "platform/window/window.h"

#include <cstdint>

namespace agent::ui {

// Plugs the dialog into the agent window's "Options..." command. Call once at
// start-up, after the other start-up services are set.
void InstallPreferencesHooks();

// The open dialog, null when none is open.
[[nodiscard]] platform::window::Hwnd PreferencesDialog();

// Fills the badge list view: with `withColumns`, first its two columns
// (player, badge). One row per badge-file entry that carries a badge, in file
// order: the screen name, and the badge's label in column 1. Each row's item
// data is its badge kind.
void FillBadgeList(platform::window::Hwnd list, bool withColumns);

// The string of section "BADGE_LABELS" that names `kind` in the badge list.
[[nodiscard]] int BadgeLabelIndex(uint32_t kind);

intptr_t PreferencesDialogProc(platform::window::Hwnd dialog, uint32_t message,
    platform::window::WParam wParam, platform::window::LParam lParam);

} // namespace agent::ui
