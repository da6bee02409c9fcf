// The lobby's user list: one row per player of the running session, each
// owning a UserRow (name, published status, rating, player id) as its item
// data, with the player's badge as the row's icon. The list is the lobby
// window's report-style list view (control 1046); it belongs to the lobby's
// thread, and every other thread changes it only through messages sent to
// it, which run there. Rebuilds run on a worker thread of their own
// (RefreshUserList); single rows change through the operations below, which
// the transport and the identity code reach through hooks installed by
// InstallUserListHooks.
//
// The concerns live in files of their own: user_list.cpp (the lobby, single
// rows, hooks), user_list_rebuild.cpp, user_list_sort.cpp, user_filter.cpp,
// badge_images.cpp; the row type in list_rows.h, the rows on the list's own
// thread in user_rows.h, and how work reaches that thread in list_thread.h.
#pragma once

#include "agent/lobby/badges.h"
#include "agent/lobby_ui/list_rows.h"
#include "platform/window/controls.h"
#include "platform/window/window.h"
#include "protocol/wire/packet.h"
#include "protocol/wire/player_records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::dplay {
struct DPNAME;
class IDirectPlay4A;
}

namespace agent::ui {

using agent::lobby::UserRow;
using platform::window::Hwnd;
using platform::window::LParam;

// The user list's record, 96 bytes as the row's item data:
//   0 screen name [24]   24 status text [64]   88 rating (u32)   92 player id (u32)
static_assert(sizeof(UserRow) == 96);
static_assert(offsetof(UserRow, szScreenName) == 0);
static_assert(offsetof(UserRow, szStatus) == 24);
static_assert(offsetof(UserRow, dwQtlRanking) == 88);
static_assert(offsetof(UserRow, dpid) == 92);

// The user list's control id in the lobby window.
constexpr int USER_LIST_CONTROL_ID = 1046;

// Columns of the user list: name (with the badge icon), status, rating.
constexpr int USER_COLUMN_NAME = 0;
constexpr int USER_COLUMN_STATUS = 1;
constexpr int USER_COLUMN_RATING = 2;

// Image 9 of the badge image list: the connection-type rows of the lobby
// while not connected (not a badge).
constexpr uint32_t BADGE_IMAGE_CONNECTION = 9;

// How long the refresh-busy flag stays set after a rebuild has filled the
// list, in milliseconds: clicks and timer ticks that arrive meanwhile are
// refused, so a user hammering the refresh button cannot queue rebuilds.
constexpr uint32_t REFRESH_HOLD_MS = 500;

// Size of the text buffer GetSelectedUserRow hands out.
constexpr int SELECTED_TEXT_SIZE = 256;

// --- Lobby state shared with the lobby window.

// The lobby window the user list lives in; the lobby sets it when it is
// created and clears it (null) when it is destroyed. The hooks find the list
// through it. Safe from any thread.
void SetUserListLobby(Hwnd lobby);
[[nodiscard]] Hwnd UserListLobby();
// The user list of `lobby` (control 1046), null when there is none.
[[nodiscard]] Hwnd UserListOf(Hwnd lobby);

// 1 while a RefreshUserList run is in progress (until REFRESH_HOLD_MS after
// it filled the list). The refresh command and the lobby timer test it.
[[nodiscard]] bool IsRefreshBusy();

// --- Badge images.

// The badge image list's index of each badge kind 0..8 and of the
// connection-type image (9), as the badge table keeps it: the badge number
// itself before CreateBadgeImageList (the images are added in badge order),
// -1 when its icon could not be added. Badges outside 0..9 give badge 0's.
[[nodiscard]] int BadgeImageIndex(uint32_t badge);
// Builds the 16 x 16 badge image list from icon resources 149, 143, 148,
// 145, 146, 147, 151, 142, 144 and 150 (badge order 0..9) and attaches it to
// `list` as its small image list. 0 when attached; 1 when `list` is null or
// the image list could not be made.
// It also gives the list the hidden helper through which other threads hand
// it their work: call it on the list's own thread before any other thread
// touches the list (without it, work sent from other threads is dropped).
[[nodiscard]] int CreateBadgeImageList(Hwnd list);
// The lobby window was destroyed: its list view destroyed the image list
// with itself, so only the record of it is dropped.
void ForgetBadgeImageList();

// --- Rebuilding.

// Thread entry: rebuilds the user list of `lobby` from the session. Sets the
// refresh-busy flag, frees and deletes every row, and while the session runs
// counts from 0, clears indicator 2, enumerates the players (notice
// "ERROR006" when that fails), inserts a row for each player the filter lets
// through and sorts the list; then holds the busy flag REFRESH_HOLD_MS and
// clears it. Every change to the list is a message sent to the lobby's thread.
void RefreshUserList(Hwnd lobby);
// The rebuild itself, without the busy flag and its hold: frees and deletes
// every row, and while the session runs counts from 0, clears indicator 2,
// enumerates the players (notice "ERROR006" when that fails, the list then
// stays empty), inserts the rows the filter lets through and sorts the list.
// What the lobby's own refresh does on its thread; safe from any thread.
void RebuildUserList(Hwnd list);
// Starts RefreshUserList on a new thread unless a run is in progress.
// 0 started; 1 a run is in progress (nothing started); 2 no thread could be
// started.
[[nodiscard]] int StartRefreshUserList(Hwnd lobby);
// Ends the hold of any run at once and waits for every refresh thread
// started by StartRefreshUserList to end. Call it on the lobby's thread only
// after the lobby window is destroyed (a run still sending to a live window
// would wait for this very thread), or from any other thread.
void JoinRefreshThreads();

// A player the enumeration found, waiting to be inserted: its record and badge.
struct EnumeratedPlayer {
    UserRow row;
    uint32_t badge = 0;
};

// What AddEnumeratedPlayer collects when it is given a context. The rows
// are inserted after the enumeration has returned (InsertEnumeratedPlayers),
// so no lock of the session is held while the lobby's thread inserts them.
// The badge file is read once, when the collection is made, and every
// player's badge is looked up in that reading.
struct EnumeratedPlayers {
    agent::lobby::BadgeSnapshot badges = agent::lobby::BadgeSnapshot::Read();
    std::vector<EnumeratedPlayer> players;
    // The session being enumerated, when the caller holds gpd.m_dpLock for
    // the enumeration: the callback then calls it directly rather than take
    // the lock a second time. Null: the callback takes the lock for each call.
    platform::dplay::IDirectPlay4A* session = nullptr;
};

// The session's per-player enumeration callback. Skips groups; reads the
// player's 20-byte data (a failed read leaves status empty and rating 0) and
// its capabilities (a failure logs "GetPlayerCaps() returned an error" and
// skips the player); a friend sets indicator 2. Without a context it only
// counts (m_nUsers and m_nListedUsers + 1); with an EnumeratedPlayers as
// context it adds the player to it. Always answers true ("continue").
bool AddEnumeratedPlayer(
    uint32_t id, uint32_t playerType, const platform::dplay::DPNAME* name, uint32_t flags, void* context);
// Inserts the collected players that pass the current filter into `list`,
// raising m_nListedUsers per row inserted, in the order the list's sort
// would give them: the rows are sorted as values before they are inserted
// (rows that compare equal keep the order a sort of rows inserted one by one
// at the top would give). Returns the number inserted. Safe from any thread
// (it sends to the list).
int InsertEnumeratedPlayers(Hwnd list, EnumeratedPlayers& players);

// Inserts one row at position 0: text the name, image the badge's icon, a
// user row holding a copy of `row` as item data (FreeUserRows releases it),
// columns 1 and 2 the status and the rating ("%d"); m_nListedUsers + 1.
// 0 when inserted; 1 when `list` is null or the insertion failed.
[[nodiscard]] int InsertUserRow(Hwnd list, const UserRow& row, uint32_t badge);

// A server's user entry (name from szName, id from dwFrom): a row with status
// "Available", rating 1600 and the icon of badge kind 2, when the filter lets
// it through; m_nListedUsers + 1 per row inserted.
void AddServerUser(Hwnd list, const agent::packet::WdlPacket& entry);

// --- Reading and changing rows.

// What GetSelectedUserRow hands back: the selected row's text (a new
// SELECTED_TEXT_SIZE buffer the caller owns), image, item data, record, state
// (as read, before the selection was taken away) and index. All zero (text
// null, row null, index 0) when nothing is selected.
struct SelectedUserRow {
    std::unique_ptr<char[]> text;
    int image = 0;
    // The row's item data as it is (a connection row's, see list_rows.h), and
    // the record when the row is a user row (null otherwise).
    LParam param = 0;
    UserRow* row = nullptr;
    uint32_t state = 0;
    int index = 0;
};
// Finds the first selected row, takes its selection away (it keeps the
// focus) and returns it: every command that reads the selection removes it.
[[nodiscard]] SelectedUserRow GetSelectedUserRow(Hwnd list);
// The same, with a copy of the record instead of the row's own (a command
// that runs a nested loop must not keep the row's record, which a rebuild
// may free meanwhile). false when nothing was selected.
[[nodiscard]] bool TakeSelectedUserRow(Hwnd list, UserRow& out);

// Releases the record of every user row and clears its item data.
// Connection rows (constants, see list_rows.h) are left alone.
void FreeUserRows(Hwnd list);
// 1 when at least one row shows the friend icon, else 0.
[[nodiscard]] int AnyFriendRow(Hwnd list);
// Sets the shown name (column 0) or status (column 1) of the first row whose
// record has player id `id`; the record itself does not change.
void SetRowShownName(Hwnd list, uint32_t id, const char* text);
void SetRowShownStatus(Hwnd list, uint32_t id, const char* text);
// Sets the rating of the first row whose record has player id `id`, in the
// record (sorting and filters follow it) and as shown.
void SetRowRating(Hwnd list, uint32_t id, uint32_t ranking);
// Rows that carry a record (user rows, not connection-type rows).
[[nodiscard]] int ShownUserRowCount(Hwnd list);
// Rows selected, of any kind.
[[nodiscard]] int SelectedUserRowCount(Hwnd list);

// --- Sorting.

// -1, 0 or 1: bytes compared unsigned with a to z mapped to A to Z (and no
// other byte changed), so the six characters between Z and a sort after all
// letters.
[[nodiscard]] int CompareNoCase(const char* a, const char* b);
// The column the list is sorted by (USER_COLUMN_...): 0 at start-up, set by
// the lobby's column click, kept for the whole run so a new lobby window
// sorts as the last one did. Safe from any thread.
[[nodiscard]] int SortColumn();
void SetSortColumn(int column);
// The list's view as at start-up: sorted by name, no filter.
void ResetUserListView();
// Two records by `column`: 1 status then name, 2 rating (higher first) then
// name, otherwise name. Negative, 0 or positive.
[[nodiscard]] int CompareRecords(const UserRow& a, const UserRow& b, int column);
// The list's sort callback: a and b are the rows' item data (rows that are
// not user rows compare equal), compared by SortColumn().
[[nodiscard]] int CompareUserRows(LParam a, LParam b, LParam unused);
// Sorts `list` with CompareUserRows. Safe from any thread.
void SortUserList(Hwnd list);

// --- Filters. The filter word's bits, as the filter panel's toggles set them.

constexpr uint32_t FILTER_SHOW_FRIENDS = 0x01; // show only friends
constexpr uint32_t FILTER_SHOW_AVAILABLE = 0x02; // show only players available
constexpr uint32_t FILTER_HIDE_MUTED = 0x04;
constexpr uint32_t FILTER_HIDE_DO_NOT_DISTURB = 0x08;
constexpr uint32_t FILTER_HIDE_REGISTERED = 0x10; // in a duel or with an opponent registered
constexpr uint32_t FILTER_SKILL_BEGINNER = 0x20;
constexpr uint32_t FILTER_SKILL_INTERMEDIATE = 0x40;
constexpr uint32_t FILTER_SKILL_ADVANCED = 0x80;
constexpr uint32_t FILTER_SKILL_MASK
    = FILTER_SKILL_BEGINNER | FILTER_SKILL_INTERMEDIATE | FILTER_SKILL_ADVANCED;

// The filter word. Zero at start-up, not saved, kept across sessions (the
// local player information record's own copy of it is emptied at every
// session start, so the list keeps the word itself). Safe from any thread.
[[nodiscard]] uint32_t FilterFlags();
void SetFilterFlags(uint32_t flags);
// Flips `bits` of the filter word and returns the new word.
uint32_t FlipFilterFlags(uint32_t bits);

// Skill level of a published QTL ranking. The list knows no win/loss record
// of other players, only their ranking, so the levels are ranking bands
// around the 1600 every new player starts with: below 1700 beginner (new
// players and an unknown ranking of 0 included), 1700 to 1899 intermediate,
// 1900 and above advanced.
enum class SkillLevel { Beginner, Intermediate, Advanced };
constexpr uint32_t SKILL_INTERMEDIATE_FROM = 1700;
constexpr uint32_t SKILL_ADVANCED_FROM = 1900;
[[nodiscard]] SkillLevel SkillOfRanking(uint32_t ranking);

// What a published status text says. Other players' status flags never
// travel; only the text their agent composed does, from the same four
// status texts every agent loads. A text that is none of them is the name
// of a registered opponent.
enum class PublishedStatus {
    None, // empty: nothing to tell
    OfferingHelp, // status text 0 (status flag 0x8)
    DoNotDisturb, // status text 1
    InDuel, // status text 2
    Available, // status text 3 (status flag 0x2), also a server's user entries
    Registered, // an opponent's name
};
// The four status texts ("USERSTATUSSTRINGS", in order).
using StatusTexts = std::array<std::string, 4>;
[[nodiscard]] StatusTexts LoadStatusTexts();
// Compared with CompareNoCase. "Available" (a server entry's status) counts
// as available whatever the texts.
[[nodiscard]] PublishedStatus StatusOfText(const char* status, const StatusTexts& texts);

// What the filter needs besides the row: the status texts and the local
// player's id (the local player's own row always passes, so the user sees
// their own status).
struct FilterContext {
    StatusTexts statusTexts;
    uint32_t localId = 0;
};
// The context as it is now (texts loaded, local id from gpd).
[[nodiscard]] FilterContext CurrentFilterContext();
// True when a row with this record and badge is to be listed under
// `filterFlags`. Each "show only" bit set narrows (friends and available
// together: available friends); each "hide" bit removes its rows; when any
// skill bit is set, only rows of a set level pass.
[[nodiscard]] bool RowPassesFilter(
    const UserRow& row, uint32_t filterFlags, uint32_t badge, const FilterContext& context);

// --- Hooks.

// Installs the transport's row status, row name and server-user hooks (the
// lobby-refresh hook is left as it is) and the identity code's local-row
// status update. They act on the list of the lobby set by SetUserListLobby
// and do nothing while there is none. Call once at start-up.
void InstallUserListHooks();

} // namespace agent::ui
