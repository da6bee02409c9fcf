// The user list's rows as the list's own thread reads and changes them: the
// helpers the rebuild, the row operations and the sort share. Every function
// here runs on the thread that owns the list (see list_thread.h).
#pragma once

#include "agent/lobby_ui/list_rows.h"
#include "platform/window/window.h"

#include <array>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace agent::ui {

using platform::window::Hwnd;

// The status a server's user entries show.
constexpr const char* SERVER_USER_STATUS = "Available";

// A text field, up to its terminator or its end.
template <size_t N> std::string_view FieldView(const std::array<char, N>& field)
{
    return { field.data(), strnlen(field.data(), N) };
}

// The record of row `index`, null for a row that carries none (a
// connection row) or for no such row.
[[nodiscard]] UserRow* UserRowAt(Hwnd list, int index);
// Releases every user row's record and clears its item data.
void FreeUserRowsHere(Hwnd list);
// Deletes every row, then releases the user rows' records (cheaper than
// clearing each row's item data first, as FreeUserRowsHere must).
void DeleteAllRowsHere(Hwnd list);
// Inserts a user row holding `record` at `index` (the end when past it):
// text the name, image the badge's icon, columns 1 and 2 the status and the
// rating; m_nListedUsers + 1. True when inserted.
bool InsertUserRowHere(Hwnd list, int index, const UserRow& record, uint32_t badge);
// Shows `ranking` in row `index`'s rating column.
void ShowRatingHere(Hwnd list, int index, uint32_t ranking);
// Sets column `column`'s text of the first row whose record has player id `id`.
void SetShownTextHere(Hwnd list, uint32_t id, int column, const char* text);

} // namespace agent::ui
