// The lobby's user list: the lobby it lives in, the operations that read and
// change single rows, and the hooks through which the transport and the
// identity code reach them (see user_list.h). The rebuild, the sort, the
// filter, the badge images, the rows' type and the way work reaches the
// list's thread each have a file of their own beside this one.
#include "agent/lobby_ui/user_list.h"

#include "agent/lobby/badges.h"
#include "agent/lobby_ui/list_thread.h"
#include "agent/lobby_ui/user_rows.h"
#include "agent/transport/transport.h"
#include "platform/window/controls.h"
#include "platform/window/dialog.h"
#include "platform/window/messages.h"

#include <atomic>
#include <optional>
#include <string>

namespace agent::ui {

using namespace platform::window;

namespace {

    // Atomic because the hooks read it on whatever thread calls them, while the lobby sets and
    // clears it.
    std::atomic<Hwnd> g_lobby { nullptr };

    // Looked up on each call, so the hooks follow whichever lobby window is current.
    Hwnd CurrentList()
    {
        return UserListOf(UserListLobby());
    }

} // namespace

// --- Lobby state.

void SetUserListLobby(Hwnd lobby)
{
    g_lobby = lobby;
}

Hwnd UserListLobby()
{
    return g_lobby;
}

Hwnd UserListOf(Hwnd lobby)
{
    return lobby != nullptr ? GetDlgItem(lobby, USER_LIST_CONTROL_ID) : nullptr;
}

// --- Reading and changing rows.

SelectedUserRow GetSelectedUserRow(Hwnd list)
{
    // Runs on the list's thread and scans from the top, stopping at the first selected row.
    return AskListThread<SelectedUserRow>(list, [list] {
        SelectedUserRow selected;
        int count = ListViewGetItemCount(list);
        for (int i = 0; i < count; ++i) {
            // A fresh buffer for each row; only the selected row's buffer is moved into the
            // result, and the others are freed at the end of their pass.
            auto text = std::make_unique<char[]>(SELECTED_TEXT_SIZE);
            ListViewItem item;
            item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
            item.item = i;
            item.text = text.get();
            item.textMax = SELECTED_TEXT_SIZE;
            item.stateMask = LVIS_FOCUSED | LVIS_SELECTED | LVIS_CUT | LVIS_DROPHILITED;
            if (!ListViewGetItem(list, item) || (item.state & LVIS_SELECTED) == 0)
                continue;
            // Of the four state bits, only the focus is kept, which clears the selection, cut and
            // drop-highlight bits.
            ListViewSetItemState(
                list, i, LVIS_FOCUSED, LVIS_FOCUSED | LVIS_SELECTED | LVIS_CUT | LVIS_DROPHILITED);
            selected.text = std::move(text);
            selected.image = item.image;
            selected.param = item.param;
            selected.row = UserRowOf(item.param);
            selected.state = item.state;
            selected.index = i;
            return selected;
        }
        // No selected row: a default result, with text and row null.
        return selected;
    });
}

bool TakeSelectedUserRow(Hwnd list, UserRow& out)
{
    // The record is copied inside this lambda on the list's thread, right where the selection is
    // read.
    auto taken = AskListThread<std::optional<UserRow>>(list, [list]() -> std::optional<UserRow> {
        SelectedUserRow selected = GetSelectedUserRow(list);
        if (selected.row == nullptr)
            return std::nullopt;
        return *selected.row;
    });
    if (!taken)
        return false;
    out = *taken;
    return true;
}

void FreeUserRows(Hwnd list)
{
    RunOnListThread(list, [list] { FreeUserRowsHere(list); });
}

int AnyFriendRow(Hwnd list)
{
    // The friend image index is looked up before the request, so the lambda only compares image
    // indexes.
    int friendImage = BadgeImageIndex(agent::lobby::BADGE_FRIEND);
    return AskListThread<int>(list, [list, friendImage] {
        int count = ListViewGetItemCount(list);
        for (int i = 0; i < count; ++i) {
            ListViewItem item;
            item.mask = LVIF_IMAGE;
            item.item = i;
            if (ListViewGetItem(list, item) && item.image == friendImage)
                return 1;
        }
        return 0;
    });
}

void SetRowShownName(Hwnd list, uint32_t id, const char* text)
{
    // Null becomes an empty string, and the lambda holds its own copy of the text.
    std::string shown = text != nullptr ? text : "";
    RunOnListThread(list, [list, id, shown] { SetShownTextHere(list, id, USER_COLUMN_NAME, shown.c_str()); });
}

void SetRowShownStatus(Hwnd list, uint32_t id, const char* text)
{
    std::string shown = text != nullptr ? text : "";
    RunOnListThread(
        list, [list, id, shown] { SetShownTextHere(list, id, USER_COLUMN_STATUS, shown.c_str()); });
}

void SetRowRating(Hwnd list, uint32_t id, uint32_t ranking)
{
    // Only the first row whose record has this id changes; rows without a record are skipped.
    RunOnListThread(list, [list, id, ranking] {
        int count = ListViewGetItemCount(list);
        for (int i = 0; i < count; ++i) {
            UserRow* record = UserRowAt(list, i);
            if (record != nullptr && record->dpid == id) {
                record->dwQtlRanking = ranking;
                ShowRatingHere(list, i, ranking);
                return;
            }
        }
    });
}

int ShownUserRowCount(Hwnd list)
{
    return AskListThread<int>(list, [list] {
        int shown = 0;
        int count = ListViewGetItemCount(list);
        for (int i = 0; i < count; ++i) {
            // Rows whose item data is not a user record, such as connection rows, are not counted.
            if (UserRowAt(list, i) != nullptr)
                ++shown;
        }
        return shown;
    });
}

int SelectedUserRowCount(Hwnd list)
{
    return AskListThread<int>(list, [list] { return ListViewGetSelectedCount(list); });
}

// --- Hooks.

void InstallUserListHooks()
{
    // Each hook finds the list anew when called, through the current lobby.
    agent::net::UpdateTransportWindowHooks([](agent::net::TransportWindowHooks& hooks) {
        hooks.setRowShownStatus
            = [](uint32_t id, const char* status) { SetRowShownStatus(CurrentList(), id, status); };
        hooks.setRowShownName
            = [](uint32_t id, const char* name) { SetRowShownName(CurrentList(), id, name); };
        hooks.setRowRating = [](uint32_t id, uint32_t ranking) { SetRowRating(CurrentList(), id, ranking); };
        hooks.addServerUser
            = [](const agent::packet::WdlPacket& entry) { AddServerUser(CurrentList(), entry); };
    });
}

} // namespace agent::ui
