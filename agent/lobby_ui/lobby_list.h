// The lobby's list view in its two uses: the three ways to connect while no
// session runs, the user list's three columns while one does; the saved
// widths of both; and the rebuild from the session that the refresh step
// runs on the lobby's own thread.
#pragma once

#include "platform/window/window.h"

#include <string>

namespace agent::ui {

using platform::window::Hwnd;

// Releases the user rows' records, deletes every row and every column.
void ClearLobbyList(Hwnd list);
// Inserts the three user columns (headers of "USERLISTCOLUMNS", the saved
// widths). The list should be cleared first.
void ShowUserColumns(Hwnd list);
// Inserts the one connection column (header string 0 of "DIALOGPROMPTS", the
// saved width) and the three connection-type rows, the local network's on
// top. The list should be cleared first.
void ShowConnectionTypes(Hwnd list);
// True while the list has the user columns rather than the connection column.
[[nodiscard]] bool LobbyListShowsUsers(Hwnd list);
// Stores the widths of the columns the list shows now into the saved widths
// (the three user columns, or the connection column).
void SaveLobbyColumnWidths(Hwnd list);

} // namespace agent::ui
