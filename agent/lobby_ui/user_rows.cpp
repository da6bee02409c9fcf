// The user list's rows on the list's own thread (see user_rows.h).
#include "agent/lobby_ui/user_rows.h"

#include "agent/lobby_ui/user_list.h"
#include "agent/state/gpd.h"
#include "platform/window/controls.h"
#include "platform/window/messages.h"

#include <charconv>
#include <string>
#include <vector>

namespace agent::ui {

using agent::core::gpd;
using namespace platform::window;

namespace {

    // Returns the row's item data, or 0 when the list cannot give the row (for example an index
    // past the last row); 0 then reads as a row without a record.
    LParam ItemDataAt(Hwnd list, int index)
    {
        ListViewItem item;
        item.mask = LVIF_PARAM;
        item.item = index;
        if (!ListViewGetItem(list, item))
            return 0;
        return item.param;
    }

} // namespace

UserRow* UserRowAt(Hwnd list, int index)
{
    return UserRowOf(ItemDataAt(list, index));
}

// Each user row's item data is set to 0 before its record is released, so the list never holds a
// pointer to a released record that a later sort or UserRowAt could read. Rows without a record
// are left as they are.
void FreeUserRowsHere(Hwnd list)
{
    int count = ListViewGetItemCount(list);
    for (int i = 0; i < count; ++i) {
        LParam data = ItemDataAt(list, i);
        if (UserRowOf(data) == nullptr)
            continue;
        ListViewItem item;
        item.mask = LVIF_PARAM;
        item.item = i;
        item.param = 0;
        SendMessage(list, LVM_SETITEM, 0, reinterpret_cast<LParam>(&item));
        ReleaseItemData(data);
    }
}

// The item data is collected first because the rows can no longer be read once LVM_DELETEALLITEMS
// has run. It is released only after the delete, so the list never holds released data.
void DeleteAllRowsHere(Hwnd list)
{
    int count = ListViewGetItemCount(list);
    std::vector<LParam> data;
    data.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        data.push_back(ItemDataAt(list, i));
    SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
    for (LParam each : data)
        ReleaseItemData(each);
}

// Shown as a signed decimal, as the published value has always been printed.
void ShowRatingHere(Hwnd list, int index, uint32_t ranking)
{
    // 16 bytes hold the longest signed 32-bit value, "-2147483648" (11 chars). to_chars is given
    // one byte less, so the last zero always stays as the terminator.
    char rating[16] = {};
    // The ranking is cast to signed first: 0xFFFFFFFF shows as "-1", not "4294967295".
    std::to_chars(rating, rating + sizeof rating - 1, static_cast<int32_t>(ranking));
    ListViewSetItemText(list, index, USER_COLUMN_RATING, rating);
}

bool InsertUserRowHere(Hwnd list, int index, const UserRow& record, uint32_t badge)
{
    // Copied into a std::string because a full field has no terminator, and the list needs a
    // zero-terminated text.
    std::string name(FieldView(record.szScreenName));
    // The record is made before the insert and released if the insert fails, so a failed insert
    // leaves nothing behind.
    LParam data = NewUserRowData(record);
    ListViewItem item;
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.item = index;
    item.text = name.data();
    item.image = BadgeImageIndex(badge);
    item.param = data;
    int at = ListViewInsertItem(list, item);
    if (at < 0) {
        ReleaseItemData(data);
        return false;
    }
    // The position the list reports is used here, not `index`, because an index past the end is
    // placed at the end.
    std::string status(FieldView(record.szStatus));
    ListViewSetItemText(list, at, USER_COLUMN_STATUS, status.c_str());
    ShowRatingHere(list, at, record.dwQtlRanking);
    // The counter rises only for rows that were actually inserted.
    ++gpd.m_nListedUsers;
    return true;
}

void SetShownTextHere(Hwnd list, uint32_t id, int column, const char* text)
{
    int count = ListViewGetItemCount(list);
    for (int i = 0; i < count; ++i) {
        const UserRow* record = UserRowAt(list, i);
        if (record != nullptr && record->dpid == id) {
            ListViewSetItemText(list, i, column, text != nullptr ? text : "");
            return;
        }
    }
}

} // namespace agent::ui
