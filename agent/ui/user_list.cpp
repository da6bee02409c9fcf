// The lobby's user list (see user_list.h).
#include "agent/ui/user_list.h"

namespace agent::ui {

void SetUserListLobby(Hwnd)
{
}
Hwnd UserListLobby()
{
    return nullptr;
}
Hwnd UserListOf(Hwnd)
{
    return nullptr;
}
bool IsRefreshBusy()
{
    return false;
}
// No id gets a badge: -1 is returned for every one.
int BadgeImageIndex(uint32_t)
{
    return -1;
}
int CreateBadgeImageList(Hwnd)
{
    return 1;
}
void ForgetBadgeImageList()
{
}
void RefreshUserList(Hwnd)
{
}
int StartRefreshUserList(Hwnd)
{
    return 2;
}
void JoinRefreshThreads()
{
}
// Returning true lets the player enumeration go on to the next player.
bool AddEnumeratedPlayer(uint32_t, uint32_t, const platform::dplay::DPNAME*, uint32_t, void*)
{
    return true;
}
int InsertEnumeratedPlayers(Hwnd, EnumeratedPlayers&)
{
    return 0;
}
// Takes ownership of `row`: it is deleted before 1 is returned, so the caller must neither use nor
// free it after the call.
int InsertUserRow(Hwnd, UserRow* row, uint32_t)
{
    delete row;
    return 1;
}
void AddServerUser(Hwnd, const agent::packet::WdlPacket&)
{
}
SelectedUserRow GetSelectedUserRow(Hwnd)
{
    return {};
}
// Always false, and `row` is left untouched.
bool TakeSelectedUserRow(Hwnd, UserRow&)
{
    return false;
}
void FreeUserRows(Hwnd)
{
}
int AnyFriendRow(Hwnd)
{
    return 0;
}
void SetRowShownName(Hwnd, uint32_t, const char*)
{
}
void SetRowShownStatus(Hwnd, uint32_t, const char*)
{
}
// The shown-row count is 0 for any list.
int ShownUserRowCount(Hwnd)
{
    return 0;
}
int CompareNoCase(const char*, const char*)
{
    return 0;
}
int CompareUserRows(LParam, LParam, LParam)
{
    return 0;
}
void SortUserList(Hwnd)
{
}
// The filter word reads as 0 here, and flipping returns 0 rather than a changed word.
uint32_t FilterFlags()
{
    return 0;
}
void SetFilterFlags(uint32_t)
{
}
uint32_t FlipFilterFlags(uint32_t)
{
    return 0;
}
SkillLevel SkillOfRanking(uint32_t)
{
    return SkillLevel::Beginner;
}
StatusTexts LoadStatusTexts()
{
    return {};
}
PublishedStatus StatusOfText(const char*, const StatusTexts&)
{
    return PublishedStatus::None;
}
FilterContext CurrentFilterContext()
{
    return {};
}
// Every row passes, whatever its flags and context.
bool RowPassesFilter(const UserRow&, uint32_t, uint32_t, const FilterContext&)
{
    return true;
}
void InstallUserListHooks()
{
}

} // namespace agent::ui
