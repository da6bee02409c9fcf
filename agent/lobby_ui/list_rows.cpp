// The lobby list's row type and its item data (see list_rows.h).
#include "agent/lobby_ui/list_rows.h"

namespace agent::ui {

LParam ItemDataOf(const ListRow& row)
{
    return reinterpret_cast<LParam>(&row);
}

const ListRow* ListRowOf(LParam data)
{
    return reinterpret_cast<const ListRow*>(data);
}

UserRow* UserRowOf(LParam data)
{
    // Only user rows are ever made by NewUserRowData, so a user row's
    // record is never a constant; the cast gives back what was allocated.
    return const_cast<UserRow*>(data != 0 ? std::get_if<UserRow>(ListRowOf(data)) : nullptr);
}

const ConnectionRow* ConnectionRowOf(LParam data)
{
    return data != 0 ? std::get_if<ConnectionRow>(ListRowOf(data)) : nullptr;
}

LParam NewUserRowData(const UserRow& record)
{
    return ItemDataOf(*new ListRow(record));
}

bool ReleaseItemData(LParam data)
{
    if (UserRowOf(data) == nullptr)
        return false;
    delete ListRowOf(data);
    return true;
}

} // namespace agent::ui
