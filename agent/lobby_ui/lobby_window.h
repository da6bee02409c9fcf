// The lobby window (dialog 119, procedure LobbyDialogProc; its log records
// name the source module "WdlDialogProc"): the program's main window
// while the user works with the lobby. A 520 x 420 captionless skinned dialog
// owned by the agent window, in one of two states chosen by whether the
// session runs: the three ways to connect, or the users online; below them
// the stored messages and the command buttons. Opened and closed through
// ShowLobby (the agent window hides while it is open); lower modules reach it
// only through the hooks InstallLobbyWindow installs.
#pragma once

#include "agent/lobby_ui/list_rows.h"
#include "platform/window/messages.h"
#include "platform/window/window.h"

#include <cstdint>

namespace agent::ui {

using platform::window::Hwnd;

// Makes the lobby refresh itself (no parameters).
constexpr uint32_t WM_LOBBY_REFRESH = platform::window::WM_USER + 100;
static_assert(WM_LOBBY_REFRESH == 1124);

// The lobby's refresh timer: its id, and its period in ms (a rebuild costs a
// round of the session's player table, so twice a minute keeps the list
// fresh without loading a busy session).
constexpr uintptr_t IDT_LOBBY_REFRESH = 4660;
constexpr uint32_t LOBBY_REFRESH_PERIOD_MS = 30000;

constexpr int32_t LOBBY_WIDTH = 520;
constexpr int32_t LOBBY_HEIGHT = 420;

// Installs the lobby into the agent: ShowLobby's work, the user list's hooks,
// the transport's and the interface threads' lobby refresh. Once at start-up,
// before the agent's entry runs.
void InstallLobbyWindow();

// ShowLobby with 1: creates the lobby (when there is none) owned by the agent
// window and hides the agent window, then shows the lobby. With 0: destroys
// it and shows the agent window again. Main thread.
void ShowLobbyWindow(int open);
// The lobby window, null when it is closed. Any thread.
[[nodiscard]] Hwnd LobbyWindow();

// The refresh step: the buttons and texts of the state the session is in,
// the list rebuilt from the session while it runs, the message list refilled.
// On the lobby's thread.
void RefreshLobby(Hwnd lobby);
// Asks the lobby, if open, to refresh: at once on the lobby's own thread,
// posted from any other (a sender there could wait on a main thread that is
// itself waiting for the caller, as a network shutdown does).
void RequestLobbyRefresh();

// Marks the whole lobby, if open, for repainting (with its background). Any thread.
void RedrawLobby();

// 1 while the lobby shows the connected state: the timer then rebuilds the
// user list.
[[nodiscard]] int LobbyAutoRefresh();

intptr_t LobbyDialogProc(
    Hwnd dialog, uint32_t message, platform::window::WParam wParam, platform::window::LParam lParam);

// --- The lobby's own commands (lobby_commands_local.cpp).

// A button or list notification of the lobby (WM_COMMAND's id and code).
void OnLobbyCommand(Hwnd lobby, int id, uint32_t code);

// The item data of a connection type's row: a reference to the constant
// that names its session provider. Never owned by the row.
[[nodiscard]] platform::window::LParam ConnectionRowData(ConnectionType type);
// The connection type a row's item data names; false for anything else
// (a user row, no row).
[[nodiscard]] bool ConnectionTypeOfRow(platform::window::LParam data, ConnectionType& type);

// The status toggles' rule: pressing toggle `id` (1137 available, 1138 do
// not disturb, 1139 offering help) with the flags `flags` gives the new
// flags. Do not disturb excludes the other two; those two combine.
[[nodiscard]] uint32_t PressStatusToggle(uint32_t flags, int id);

} // namespace agent::ui
