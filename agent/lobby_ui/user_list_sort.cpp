// The user list's order: the column it is sorted by, the comparison of two
// rows and the sort itself (see user_list.h).
#include "agent/lobby_ui/user_list.h"

#include "agent/lobby_ui/list_thread.h"
#include "agent/lobby_ui/user_rows.h"
#include "platform/window/controls.h"

#include <atomic>
#include <string_view>

namespace agent::ui {

using namespace platform::window;

namespace {

    // The column the list is sorted by. Set by a column click, read by every
    // sort; it outlives the lobby window, so a new lobby keeps the order.
    std::atomic<int32_t> g_sortColumn { USER_COLUMN_NAME };

    int CompareViewsNoCase(std::string_view a, std::string_view b)
    {
        auto upper = [](unsigned char c) {
            return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 0x20) : c;
        };
        for (size_t i = 0;; ++i) {
            unsigned char ca = upper(i < a.size() ? static_cast<unsigned char>(a[i]) : 0);
            unsigned char cb = upper(i < b.size() ? static_cast<unsigned char>(b[i]) : 0);
            if (ca != cb)
                return ca < cb ? -1 : 1;
            if (ca == 0)
                return 0;
        }
    }

} // namespace

int SortColumn()
{
    return g_sortColumn;
}

void SetSortColumn(int column)
{
    g_sortColumn = column;
}

void ResetUserListView()
{
    SetSortColumn(USER_COLUMN_NAME);
    SetFilterFlags(0);
}

int CompareNoCase(const char* a, const char* b)
{
    return CompareViewsNoCase(a != nullptr ? a : "", b != nullptr ? b : "");
}

int CompareRecords(const UserRow& a, const UserRow& b, int column)
{
    switch (column) {
    case USER_COLUMN_STATUS:
        if (int byStatus = CompareViewsNoCase(FieldView(a.szStatus), FieldView(b.szStatus)); byStatus != 0)
            return byStatus;
        break;
    case USER_COLUMN_RATING:
        if (a.dwQtlRanking != b.dwQtlRanking)
            return a.dwQtlRanking < b.dwQtlRanking ? 1 : -1;
        break;
    default:
        break;
    }
    return CompareViewsNoCase(FieldView(a.szScreenName), FieldView(b.szScreenName));
}

int CompareUserRows(LParam a, LParam b, LParam)
{
    // Only user rows are compared: a connection row carries no record.
    const UserRow* rowA = UserRowOf(a);
    const UserRow* rowB = UserRowOf(b);
    if (rowA == nullptr || rowB == nullptr)
        return 0;
    return CompareRecords(*rowA, *rowB, SortColumn());
}

void SortUserList(Hwnd list)
{
    RunOnListThread(list, [list] { ListViewSortItems(list, CompareUserRows, 0); });
}

} // namespace agent::ui
