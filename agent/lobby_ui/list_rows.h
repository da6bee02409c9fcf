// What a row of the lobby's list view stands for. While no session runs the
// list holds the ways to connect; while one runs, the users online. Every
// row's item data points at a ListRow, and the row's type says which of the
// two it is: a user row's record is made for the row and released with it,
// a connection row is one of three constants and is never released.
#pragma once

#include "platform/dplay/dplay.h"
#include "platform/window/window.h"
#include "protocol/wire/player_records.h"

#include <variant>

namespace agent::ui {

using agent::lobby::UserRow;
using platform::window::LParam;

// The ways to connect, as the not-connected lobby lists them (bottom-up:
// the last is shown on top).
enum class ConnectionType : int { TcpIp, Modem, Ipx };
constexpr int CONNECTION_TYPE_COUNT = 3;

// A way to connect: the session provider it joins through and its text
// (a string of "DIALOGPROMPTS").
struct ConnectionRow {
    ConnectionType type = ConnectionType::TcpIp;
    const platform::dplay::GUID* provider = nullptr;
    int textIndex = 0;
};

using ListRow = std::variant<UserRow, ConnectionRow>;

// The item data that points at `row`.
[[nodiscard]] LParam ItemDataOf(const ListRow& row);
// The row the item data points at; null for none.
[[nodiscard]] const ListRow* ListRowOf(LParam data);
// The user record of a user row, null for any other item data.
[[nodiscard]] UserRow* UserRowOf(LParam data);
// The way to connect of a connection row, null for any other item data.
[[nodiscard]] const ConnectionRow* ConnectionRowOf(LParam data);

// A user row of its own holding `record`: the item data of a new row, which
// then owns it (ReleaseItemData gives it back).
[[nodiscard]] LParam NewUserRowData(const UserRow& record);
// Releases the item data of a user row; anything else (a connection row,
// none) is left alone. Returns true when something was released.
bool ReleaseItemData(LParam data);

} // namespace agent::ui
