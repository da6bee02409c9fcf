// The lobby's list view: connection types while offline, user columns while
// connected, their saved widths, and the rebuild from the session.
#include "agent/lobby_ui/lobby_list.h"

#include "agent/state/gpd.h"
#include "agent/state/notices.h"
#include "agent/state/text_table.h"
#include "agent/window/wardling.h"
#include "agent/state/net_state.h"
#include "agent/transport/direct_play_access.h"
#include "agent/lobby_ui/lobby_window.h"
#include "agent/lobby_ui/user_list.h"
#include "platform/dplay/dplay.h"
#include "platform/window/controls.h"

#include <array>

namespace agent::ui {

using namespace platform::window;
using agent::core::gpd;

namespace {
    constexpr int USER_COLUMN_COUNT = 3;

    // The session provider each connection type joins through, in the order
    // the rows are inserted (each on top of the others, so the last shows
    // first). The rows' item data point at these constants.
    const std::array<ListRow, CONNECTION_TYPE_COUNT> CONNECTION_ROWS {
        ConnectionRow { ConnectionType::TcpIp, &platform::dplay::DPSPGUID_TCPIP, 1 },
        ConnectionRow { ConnectionType::Modem, &platform::dplay::DPSPGUID_MODEM, 2 },
        ConnectionRow { ConnectionType::Ipx, &platform::dplay::DPSPGUID_IPX, 3 },
    };

    // The list never holds more columns than this in either state.
    constexpr int MAX_COLUMNS = 8;

    // Counts columns by asking for each index in turn until the list view refuses one; with the
    // three user columns, indices 0 to 2 answer and index 3 returns zero, giving 3. MAX_COLUMNS
    // bounds the probe.
    int ColumnCount(Hwnd list)
    {
        int count = 0;
        for (; count < MAX_COLUMNS; ++count) {
            ListViewColumn column;
            // Only the width is asked for: the call's success is what counts, not the value.
            column.mask = LVCF_WIDTH;
            if (SendMessage(
                    list, LVM_GETCOLUMN, static_cast<WParam>(count), reinterpret_cast<LParam>(&column))
                == 0)
                break;
        }
        return count;
    }

    void InsertColumn(Hwnd list, int index, const char* header, int32_t width)
    {
        ListViewColumn column;
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.format = LVCFMT_LEFT;
        column.width = width;
        column.text = const_cast<char*>(header);
        // The subitem matches the position, so column 2 shows each row's subitem 2.
        column.subItem = index;
        ListViewInsertColumn(list, index, column);
    }
}

// Linear search over the three rows; a type with no row yields 0.
LParam ConnectionRowData(ConnectionType type)
{
    for (const ListRow& row : CONNECTION_ROWS)
        if (std::get<ConnectionRow>(row).type == type)
            return ItemDataOf(row);
    return 0;
}

// Returns false and leaves type untouched when the data names no connection row.
bool ConnectionTypeOfRow(LParam data, ConnectionType& type)
{
    const ConnectionRow* row = ConnectionRowOf(data);
    if (row == nullptr)
        return false;
    type = row->type;
    return true;
}

void ClearLobbyList(Hwnd list)
{
    if (!list)
        return;
    // The user rows' records are released while the rows still carry their item data, so this must
    // come before the rows are deleted.
    FreeUserRows(list);
    SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
    // Deleting from the last column down keeps each remaining index valid.
    for (int column = ColumnCount(list) - 1; column >= 0; --column)
        SendMessage(list, LVM_DELETECOLUMN, static_cast<WParam>(column), 0);
}

void ShowUserColumns(Hwnd list)
{
    if (!list)
        return;
    agent::core::TextSection headers = agent::core::LoadText("USERLISTCOLUMNS");
    // The text section must hold at least USER_COLUMN_COUNT headers.
    for (int column = 0; column < USER_COLUMN_COUNT; ++column)
        InsertColumn(list, column, headers[column], gpd.m_nColumnWidths[column].load());
}

void ShowConnectionTypes(Hwnd list)
{
    if (!list)
        return;
    agent::core::TextSection prompts = agent::core::LoadText("DIALOGPROMPTS");
    // String 0 is the header, so the rows' text indices start at 1.
    InsertColumn(list, 0, prompts[0], gpd.m_nSingleColumnWidth.load());
    for (const ListRow& row : CONNECTION_ROWS) {
        ListViewItem item;
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        // Each row goes in at index 0 and pushes the earlier ones down, so the last entry of
        // CONNECTION_ROWS ends on top.
        item.item = 0;
        item.text = const_cast<char*>(prompts[std::get<ConnectionRow>(row).textIndex]);
        item.image = BadgeImageIndex(BADGE_IMAGE_CONNECTION);
        item.param = ItemDataOf(row);
        ListViewInsertItem(list, item);
    }
}

bool LobbyListShowsUsers(Hwnd list)
{
    // The connection state has one column, so three columns can only mean the user list.
    return list && ColumnCount(list) == USER_COLUMN_COUNT;
}

void SaveLobbyColumnWidths(Hwnd list)
{
    if (!list)
        return;
    int columns = ColumnCount(list);
    // Any other count, such as 0 right after a clear, saves nothing, so an emptied list never
    // overwrites the saved widths.
    if (columns == USER_COLUMN_COUNT) {
        for (int column = 0; column < USER_COLUMN_COUNT; ++column)
            gpd.m_nColumnWidths[column]
                = static_cast<int32_t>(SendMessage(list, LVM_GETCOLUMNWIDTH, static_cast<WParam>(column), 0));
    } else if (columns == 1) {
        gpd.m_nSingleColumnWidth = static_cast<int32_t>(SendMessage(list, LVM_GETCOLUMNWIDTH, 0, 0));
    }
}

} // namespace agent::ui
