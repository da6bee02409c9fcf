// The lobby's user list: sorting, selection, row updates, the filter, the
// enumeration callback and the rebuild on its own thread.
#include "agent/lobby/players.h"
#include "agent/session/session.h"
#include "agent/state/debug_log.h"
#include "agent/state/net_state.h"
#include "agent/state/notices.h"
#include "agent/transport/transport.h"
#include "agent/lobby_ui/lobby_window.h"
#include "tests/agent/lobby_ui/user_list_fixture.h"
#include "tests/support/poll.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace agent::test {
namespace {

    using agent::core::gpd;
    using namespace agent::ui;

    // --- Sorting.

    struct CompareNoCaseCase {
        const char* name;
        const char* a;
        const char* b;
        int expected;
    };

    TEST(CompareNoCaseTest, MapsOnlyLowerCaseLetters)
    {
        // The comparison maps a to z onto upper case, not the reverse: '_' (0x5F) against 'z'
        // becomes 0x5F against 'Z' (0x5A) and sorts after, backquote (0x60) does too, and 0xE9
        // sorts above every letter because bytes compare unsigned.
        const CompareNoCaseCase cases[] = {
            { "letters ignore case", "alpha", "ALPHA", 0 },
            { "smaller letter first", "alpha", "Beta", -1 },
            { "larger letter after", "Beta", "alpha", 1 },
            { "underscore after upper-case letters", "_x", "Z", 1 },
            { "underscore after lower-case letters too", "_x", "z", 1 },
            { "backquote is not mapped", "`", "z", 1 },
            { "brace sorts after letters", "{", "a", 1 },
            { "prefix first", "ab", "abc", -1 },
            { "empty texts equal", "", "", 0 },
            { "bytes compared unsigned", "\xE9", "z", 1 },
            { "null is empty", nullptr, "", 0 },
        };
        for (const CompareNoCaseCase& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(CompareNoCase(c.a, c.b), c.expected);
        }
    }

    struct SortCase {
        const char* name;
        int32_t column;
        std::vector<std::tuple<const char*, const char*, uint32_t>> rows; // name, status, rating
        std::vector<std::string> expected;
    };

    TEST_F(UserListTest, SortsByTheChosenColumn)
    {
        // Rating sorts highest first with ties by name: Cara and bob share 1600, so after Abe's
        // 1700 bob precedes Cara. Taken as signed, 0xFFFFFFFF would be -1 and sort last. By
        // status, Amy's 'available' ties zed's 'Available' without case, so name decides, and 'Do
        // Not Disturb' sorts after both.
        const SortCase cases[] = {
            { "higher rating first, ties by name", USER_COLUMN_RATING,
                { { "Cara", "", 1600 }, { "Abe", "", 1700 }, { "bob", "", 1600 } },
                { "Abe", "bob", "Cara" } },
            { "ratings compared unsigned", USER_COLUMN_RATING,
                { { "low", "", 5 }, { "huge", "", 0xFFFFFFFFu } }, { "huge", "low" } },
            { "names without case, underscore after letters", USER_COLUMN_NAME,
                { { "_x", "", 0 }, { "Beta", "", 0 }, { "alpha", "", 0 } }, { "alpha", "Beta", "_x" } },
            { "equal statuses by name", USER_COLUMN_STATUS,
                { { "Max", "Do Not Disturb", 0 }, { "zed", "Available", 0 }, { "Amy", "available", 0 } },
                { "Amy", "zed", "Max" } },
            { "unknown column sorts by name", 7, { { "b", "a", 2 }, { "a", "b", 1 } }, { "a", "b" } },
        };
        for (const SortCase& c : cases) {
            SCOPED_TRACE(c.name);
            // Records are freed before the items are deleted, since deleting drops the params that
            // point at them.
            FreeUserRows(m_list);
            SendMessage(m_list, LVM_DELETEALLITEMS, 0, 0);
            uint32_t id = 10;
            for (const auto& [name, status, rating] : c.rows)
                Insert(Row(name, status, rating, ++id));
            agent::ui::SetSortColumn(c.column);
            SortUserList(m_list);
            EXPECT_EQ(Names(), c.expected);
        }
    }

    // A connection-type row's data is a provider identifier, not a record:
    // sorting and freeing must leave it alone (a record's 96 bytes read or
    // freed there would be an over-read or a bad free).
    TEST_F(UserListTest, ConnectionRowsAreNeitherComparedNorFreed)
    {
        // Inserted directly with ConnectionRowData as param, not through InsertUserRow.
        for (auto type : { agent::ui::ConnectionType::TcpIp, agent::ui::ConnectionType::Modem }) {
            ListViewItem item;
            item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
            item.text = const_cast<char*>("connection");
            item.image = BadgeImageIndex(BADGE_IMAGE_CONNECTION);
            item.param = agent::ui::ConnectionRowData(type);
            ASSERT_GE(ListViewInsertItem(m_list, item), 0);
        }
        agent::ui::SetSortColumn(USER_COLUMN_RATING);
        SortUserList(m_list);
        FreeUserRows(m_list);
        // Both items survive FreeUserRows, and neither counts as a user row.
        EXPECT_EQ(ListViewGetItemCount(m_list), 2);
        EXPECT_EQ(ShownUserRowCount(m_list), 0);
        SelectedUserRow none = GetSelectedUserRow(m_list);
        EXPECT_EQ(none.row, nullptr);
        ListViewSetItemState(m_list, 1, LVIS_SELECTED, LVIS_SELECTED);
        // A selected connection row hands back its param but no record.
        SelectedUserRow connection = GetSelectedUserRow(m_list);
        EXPECT_NE(connection.param, 0);
        EXPECT_EQ(connection.row, nullptr);
        // FreeUserRows leaves connection rows in place, so they are deleted here before TearDown.
        SendMessage(m_list, LVM_DELETEALLITEMS, 0, 0);
    }

    // --- Selection and single rows.

    TEST_F(UserListTest, ReadingTheSelectionTakesItAway)
    {
        Insert(Row("carol", "Available", 1650, 3));
        Insert(Row("bob", "", 1600, 2));
        // Each insert goes on top, so the list reads alice, bob, carol and index 1 is bob.
        Insert(Row("alice", "", 1700, 1));
        ListViewSetItemState(m_list, 1, LVIS_SELECTED, LVIS_SELECTED);

        // Reading the selection clears it but leaves the focus on the row, so the next read finds
        // nothing selected.
        SelectedUserRow first = GetSelectedUserRow(m_list);
        ASSERT_NE(first.row, nullptr);
        EXPECT_EQ(first.index, 1);
        EXPECT_STREQ(first.text.get(), "bob");
        EXPECT_EQ(first.row->dpid, 2u);
        EXPECT_NE(first.state & LVIS_SELECTED, 0u);
        EXPECT_EQ(ListViewGetSelectedCount(m_list), 0);
        EXPECT_EQ(ListViewGetNextItem(m_list, -1, LVNI_FOCUSED), 1);

        SelectedUserRow second = GetSelectedUserRow(m_list);
        EXPECT_EQ(second.row, nullptr);
        EXPECT_EQ(second.text, nullptr);
        // With nothing selected the row and text are null and the index is 0.
        EXPECT_EQ(second.index, 0);

        ListViewSetItemState(m_list, 2, LVIS_SELECTED, LVIS_SELECTED);
        UserRow copy;
        // TakeSelectedUserRow copies the selected record out and consumes the selection, so a
        // second call fails.
        ASSERT_TRUE(TakeSelectedUserRow(m_list, copy));
        EXPECT_EQ(lobby::FieldText(copy.szScreenName), "carol");
        EXPECT_FALSE(TakeSelectedUserRow(m_list, copy));
    }

    TEST_F(UserListTest, ShownTextsChangeButNotTheRecord)
    {
        Insert(Row("bob", "Available", 1600, 2));
        Insert(Row("alice", "", 1700, 1));
        // Rows are found by id: bob (id 2) sits at index 1 below alice. Only the shown cells
        // change; id 77 matches no row.
        SetRowShownStatus(m_list, 2, "In a Duel");
        SetRowShownName(m_list, 2, "robert");
        SetRowShownStatus(m_list, 77, "nobody has this id");

        EXPECT_EQ(Cell(1, USER_COLUMN_NAME), "robert");
        EXPECT_EQ(Cell(1, USER_COLUMN_STATUS), "In a Duel");
        EXPECT_EQ(Cell(0, USER_COLUMN_STATUS), "");
        const UserRow* record = RecordAt(1);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(lobby::FieldText(record->szScreenName), "bob");
        EXPECT_EQ(lobby::FieldText(record->szStatus), "Available");

        // Sorting uses the record, not the shown name.
        agent::ui::SetSortColumn(USER_COLUMN_NAME);
        SortUserList(m_list);
        EXPECT_EQ(Names(), (std::vector<std::string> { "alice", "robert" }));
    }

    // A rating published after the row was listed (a newcomer's first data)
    // reaches the row and its record, so sorting follows it too.
    TEST_F(UserListTest, APublishedRatingReachesTheRowAndItsRecord)
    {
        Insert(Row("bob", "", 0, 2));
        Insert(Row("alice", "", 1700, 1));
        // SetRowRating changes both the cell and the record, so a rating sort puts bob's 1840
        // above alice's 1700.
        SetRowRating(m_list, 2, 1840);
        SetRowRating(m_list, 77, 5); // nobody has this id

        EXPECT_EQ(Cell(0, USER_COLUMN_RATING), "1700");
        EXPECT_EQ(Cell(1, USER_COLUMN_RATING), "1840");
        const UserRow* record = RecordAt(1);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->dwQtlRanking, 1840u);
        agent::ui::SetSortColumn(USER_COLUMN_RATING);
        SortUserList(m_list);
        EXPECT_EQ(Names(), (std::vector<std::string> { "bob", "alice" }));
    }

    TEST_F(UserListTest, AnyFriendRowLooksForTheFriendIcon)
    {
        Insert(Row("muted", "", 0, 1), lobby::BADGE_MUTED);
        // A muted badge alone is not a friend row; AnyFriendRow answers 1 once any row shows the
        // friend image.
        EXPECT_EQ(AnyFriendRow(m_list), 0);
        Insert(Row("pal", "", 0, 2), lobby::BADGE_FRIEND);
        EXPECT_EQ(AnyFriendRow(m_list), 1);
        // pal went on top, so index 0 has the friend image and index 1 the muted one.
        EXPECT_EQ(ImageAt(0), BadgeImageIndex(lobby::BADGE_FRIEND));
        EXPECT_EQ(ImageAt(1), BadgeImageIndex(lobby::BADGE_MUTED));
        EXPECT_NE(BadgeImageIndex(lobby::BADGE_FRIEND), BadgeImageIndex(lobby::BADGE_MUTED));
    }

    TEST_F(UserListTest, ServerUserEntriesAreListedAsAvailableNewPlayers)
    {
        packet::WdlPacket entry;
        packet::SetPacketName(entry, "house");
        // dwFrom becomes the row's id.
        entry.dwFrom = 0x5150;
        // Preset to 4 so the result of 5 shows that a listed entry adds one.
        gpd.m_nListedUsers = 4;
        AddServerUser(m_list, entry);
        ASSERT_EQ(ListViewGetItemCount(m_list), 1);
        EXPECT_EQ(Cell(0, USER_COLUMN_NAME), "house");
        EXPECT_EQ(Cell(0, USER_COLUMN_STATUS), "Available");
        EXPECT_EQ(Cell(0, USER_COLUMN_RATING), "1600");
        EXPECT_EQ(ImageAt(0), BadgeImageIndex(lobby::BADGE_GUNSLINGER));
        ASSERT_NE(RecordAt(0), nullptr);
        EXPECT_EQ(RecordAt(0)->dpid, 0x5150u);
        EXPECT_EQ(gpd.m_nListedUsers, 5);

        // A filter that hides it keeps it out, and the count with it.
        SetFilterFlags(FILTER_SHOW_FRIENDS);
        AddServerUser(m_list, entry);
        EXPECT_EQ(ListViewGetItemCount(m_list), 1);
        EXPECT_EQ(gpd.m_nListedUsers, 5);
    }

    // --- The filter.

    struct FilterCase {
        const char* name;
        const char* status;
        uint32_t rating;
        uint32_t badge;
        uint32_t id;
        uint32_t flags;
        bool passes;
    };

    TEST(RowFilterTest, PassesWhatTheFlagsAllow)
    {
        using lobby::BADGE_FRIEND;
        using lobby::BADGE_MUTED;
        using lobby::BADGE_NONE;
        constexpr uint32_t LOCAL = 99;
        // Flag groups combine as AND, while skill flags widen each other: beginner covers below
        // 1700 including an unknown 0, intermediate 1700 to 1899, advanced 1900 up, so beginner or
        // advanced refuses 1800 but passes 2400. Hide registered hides 'In a Duel' and any status
        // not among the texts, such as an opponent's name, but keeps Offering Help and an empty
        // status. The local id passes even with all eight flag bits set.
        const FilterCase cases[] = {
            { "no flags pass everyone", "In a Duel", 0, BADGE_MUTED, 1, 0, true },
            { "friends only: a friend", "", 1600, BADGE_FRIEND, 1, FILTER_SHOW_FRIENDS, true },
            { "friends only: a stranger", "", 1600, BADGE_NONE, 1, FILTER_SHOW_FRIENDS, false },
            { "available only: available", "Available", 1600, BADGE_NONE, 1, FILTER_SHOW_AVAILABLE, true },
            { "available only: text case ignored", "AVAILABLE", 1600, BADGE_NONE, 1, FILTER_SHOW_AVAILABLE,
                true },
            { "available only: no status", "", 1600, BADGE_NONE, 1, FILTER_SHOW_AVAILABLE, false },
            { "available only: offering help", "Offering Help", 1600, BADGE_NONE, 1, FILTER_SHOW_AVAILABLE,
                false },
            { "friends and available: a busy friend", "In a Duel", 1600, BADGE_FRIEND, 1,
                FILTER_SHOW_FRIENDS | FILTER_SHOW_AVAILABLE, false },
            { "friends and available: an available friend", "Available", 1600, BADGE_FRIEND, 1,
                FILTER_SHOW_FRIENDS | FILTER_SHOW_AVAILABLE, true },
            { "hide muted: muted", "", 1600, BADGE_MUTED, 1, FILTER_HIDE_MUTED, false },
            { "hide muted: a friend", "", 1600, BADGE_FRIEND, 1, FILTER_HIDE_MUTED, true },
            { "hide do not disturb", "do not disturb", 1600, BADGE_NONE, 1, FILTER_HIDE_DO_NOT_DISTURB,
                false },
            { "hide do not disturb: available", "Available", 1600, BADGE_NONE, 1, FILTER_HIDE_DO_NOT_DISTURB,
                true },
            { "hide registered: in a duel", "In a Duel", 1600, BADGE_NONE, 1, FILTER_HIDE_REGISTERED, false },
            { "hide registered: an opponent's name", "Zorro", 1600, BADGE_NONE, 1, FILTER_HIDE_REGISTERED,
                false },
            { "hide registered: offering help", "Offering Help", 1600, BADGE_NONE, 1, FILTER_HIDE_REGISTERED,
                true },
            { "hide registered: no status", "", 1600, BADGE_NONE, 1, FILTER_HIDE_REGISTERED, true },
            { "beginner: a new player", "", 1600, BADGE_NONE, 1, FILTER_SKILL_BEGINNER, true },
            { "beginner: unknown ranking", "", 0, BADGE_NONE, 1, FILTER_SKILL_BEGINNER, true },
            { "beginner: 1700", "", 1700, BADGE_NONE, 1, FILTER_SKILL_BEGINNER, false },
            { "intermediate: 1699", "", 1699, BADGE_NONE, 1, FILTER_SKILL_INTERMEDIATE, false },
            { "intermediate: 1700", "", 1700, BADGE_NONE, 1, FILTER_SKILL_INTERMEDIATE, true },
            { "intermediate: 1899", "", 1899, BADGE_NONE, 1, FILTER_SKILL_INTERMEDIATE, true },
            { "intermediate: 1900", "", 1900, BADGE_NONE, 1, FILTER_SKILL_INTERMEDIATE, false },
            { "advanced: 1900", "", 1900, BADGE_NONE, 1, FILTER_SKILL_ADVANCED, true },
            { "beginner or advanced: 1800", "", 1800, BADGE_NONE, 1,
                FILTER_SKILL_BEGINNER | FILTER_SKILL_ADVANCED, false },
            { "beginner or advanced: 2400", "", 2400, BADGE_NONE, 1,
                FILTER_SKILL_BEGINNER | FILTER_SKILL_ADVANCED, true },
            { "the local player's own row always shows", "In a Duel", 2400, BADGE_MUTED, LOCAL, 0xFF, true },
        };
        FilterContext context;
        // Statuses match these texts without case: 'AVAILABLE' counts as available and 'do not
        // disturb' is hidden.
        context.statusTexts = { "Offering Help", "Do Not Disturb", "In a Duel", "Available" };
        context.localId = LOCAL;
        for (const FilterCase& c : cases) {
            SCOPED_TRACE(c.name);
            UserRow row;
            lobby::SetFieldText(row.szStatus, c.status);
            row.dwQtlRanking = c.rating;
            row.dpid = c.id;
            EXPECT_EQ(RowPassesFilter(row, c.flags, c.badge, context), c.passes);
        }
    }

    TEST(RowFilterTest, ServerEntriesCountAsAvailableWithoutTexts)
    {
        FilterContext noTexts;
        UserRow row;
        lobby::SetFieldText(row.szStatus, "Available");
        row.dpid = 5;
        // With no status texts loaded the literal 'Available' still counts as available and
        // anything else does not, which is how server entries pass the available filter.
        EXPECT_TRUE(RowPassesFilter(row, FILTER_SHOW_AVAILABLE, lobby::BADGE_NONE, noTexts));
        lobby::SetFieldText(row.szStatus, "Somebody");
        EXPECT_FALSE(RowPassesFilter(row, FILTER_SHOW_AVAILABLE, lobby::BADGE_NONE, noTexts));
    }

    // The filters last for the whole run: a session start, which empties the
    // local player information record, leaves them as they were.
    TEST(FilterWordTest, FlipsBitsAndOutlivesTheLocalRecord)
    {
        ResetUserListView();
        EXPECT_EQ(FilterFlags(), 0u);
        // FlipFilterFlags XORs and returns the new word: 0 ^ (available | advanced) gives 0x82,
        // and flipping available again leaves 0x80, so available is 0x02 and advanced 0x80.
        EXPECT_EQ(FlipFilterFlags(FILTER_SHOW_AVAILABLE | FILTER_SKILL_ADVANCED), 0x82u);
        EXPECT_EQ(FlipFilterFlags(FILTER_SHOW_AVAILABLE), 0x80u);
        {
            std::lock_guard lock(gpd.m_playerLock);
            gpd.m_localInfo = lobby::PlayerInfoRecord {};
        }
        EXPECT_EQ(FilterFlags(), 0x80u);
        // ResetUserListView does clear it.
        ResetUserListView();
        EXPECT_EQ(FilterFlags(), 0u);
    }

    // --- The enumeration callback.

    TEST_F(UserListTest, EnumerationSkipsUnreachablePlayersAndGroups)
    {
        // Only pal is marked a friend in the badge file.
        WriteBadges({ { "pal", lobby::BADGE_FRIEND } });
        // ghost and the group must be skipped and quiet kept although its data cannot be read, so
        // three players come back in enumeration order: ann, quiet, pal.
        m_session.players = {
            { 11, "ann", "Available", 1650 },
            { 12, "ghost", "Available", 1800, platform::dplay::DPPLAYERTYPE_PLAYER, false, true },
            { 13, "quiet", "Available", 1900, platform::dplay::DPPLAYERTYPE_PLAYER, true, false },
            { 14, "group", "", 0, platform::dplay::DPPLAYERTYPE_GROUP },
            { 15, "pal", "In a Duel", 1700 },
        };
        StartSession();
        EnumeratedPlayers found;
        // EnumPlayers calls AddEnumeratedPlayer once per player with &found as its context.
        ASSERT_EQ(gpd.m_lpDP4->EnumPlayers(nullptr, AddEnumeratedPlayer, &found, 0), platform::dplay::DP_OK);

        ASSERT_EQ(found.players.size(), 3u);
        EXPECT_EQ(lobby::FieldText(found.players[0].row.szScreenName), "ann");
        EXPECT_EQ(found.players[0].row.dwQtlRanking, 1650u);
        EXPECT_EQ(found.players[0].row.dpid, 11u);
        // Data that cannot be read leaves an empty status and rating 0, not
        // what the failed call left in the buffer.
        EXPECT_EQ(lobby::FieldText(found.players[1].row.szScreenName), "quiet");
        EXPECT_EQ(lobby::FieldText(found.players[1].row.szStatus), "");
        EXPECT_EQ(found.players[1].row.dwQtlRanking, 0u);
        // pal's badge comes from the badge file, and the callback raises the friend indicator to
        // 1.
        EXPECT_EQ(found.players[2].badge, lobby::BADGE_FRIEND);
        EXPECT_EQ(gpd.m_dwIndicators[lobby::INDICATOR_FRIEND], 1u);
        // The debug log lands in the test folder and must name both the failed caps call and the
        // callback.
        std::ifstream log("OW_Debug.txt");
        std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("GetPlayerCaps() returned an error"), std::string::npos);
        EXPECT_NE(text.find("WdlCallbacks"), std::string::npos);

        // Without a context it only counts.
        gpd.m_nUsers = 0;
        gpd.m_nListedUsers = 0;
        ASSERT_EQ(gpd.m_lpDP4->EnumPlayers(nullptr, AddEnumeratedPlayer, nullptr, 0), platform::dplay::DP_OK);
        EXPECT_EQ(gpd.m_nUsers, 3);
        EXPECT_EQ(gpd.m_nListedUsers, 3);
        EXPECT_EQ(ListViewGetItemCount(m_list), 0);

        gpd.m_nListedUsers = 0;
        // Returns the number of rows inserted and sets the listed count to it; pal's row carries
        // the friend image.
        EXPECT_EQ(InsertEnumeratedPlayers(m_list, found), 3);
        EXPECT_EQ(gpd.m_nListedUsers, 3);
        EXPECT_EQ(ShownUserRowCount(m_list), 3);
        EXPECT_EQ(AnyFriendRow(m_list), 1);
    }

    // Opening the filter panel counts the players: the rows-listed count then
    // equals the players counted, until the next rebuild.
    TEST_F(UserListTest, CountingPlayersSetsTheListedCount)
    {
        m_session.players = {
            { 11, "ann", "", 1600 },
            { 12, "ghost", "", 1600, platform::dplay::DPPLAYERTYPE_PLAYER, false, true },
            { 13, "bob", "", 1600 },
        };
        StartSession();
        // Preset to 9 so the result shows the count is replaced, not added to: ghost is skipped,
        // leaving 2.
        gpd.m_nListedUsers = 9;
        EXPECT_EQ(agent::net::CountPlayersOnline(), 2);
        EXPECT_EQ(gpd.m_nUsers, 2);
        EXPECT_EQ(gpd.m_nListedUsers, 2);
    }

    // --- The rebuild on its own thread.

    // Pumps this thread's messages until the refresh has ended.
    void WaitForRefresh()
    {
        // Pumping lets the refresh's work on the list, which belongs to this thread, go through;
        // the threads are joined once the busy flag drops.
        EXPECT_TRUE(PumpUntil([] { return !IsRefreshBusy(); }));
        JoinRefreshThreads();
    }

    TEST_F(UserListTest, RebuildOnItsThreadListsFiltersAndSortsThePlayers)
    {
        WriteBadges({ { "pal", lobby::BADGE_FRIEND }, { "noisy", lobby::BADGE_MUTED } });
        m_session.players = {
            { 21, "zoe", "Available", 1600 },
            { 22, "pal", "In a Duel", 1750 },
            { 23, "noisy", "Available", 1650 },
            { 24, "Adam", "Do Not Disturb", 2000 },
        };
        StartSession();
        // The stale row and the zeroed indicator make sure what is seen afterwards comes from the
        // rebuild.
        Insert(Row("stale", "", 0, 99));
        gpd.m_dwIndicators[lobby::INDICATOR_FRIEND] = 0;
        // Hiding muted drops noisy; the name sort without case then gives Adam, pal, zoe.
        SetFilterFlags(FILTER_HIDE_MUTED);
        agent::ui::SetSortColumn(USER_COLUMN_NAME);

        ASSERT_EQ(StartRefreshUserList(m_lobby), 0);
        // A second start while the first runs is refused with 1.
        EXPECT_EQ(StartRefreshUserList(m_lobby), 1); // refused while one runs
        // Another thread changes a row meanwhile, as the receive thread does.
        std::thread receive([this] {
            for (int i = 0; i < 50; ++i)
                SetRowShownStatus(m_list, 22, "Back soon");
        });
        WaitForRefresh();
        receive.join();

        EXPECT_EQ(Names(), (std::vector<std::string> { "Adam", "pal", "zoe" }));
        // Three rows listed because noisy was filtered out.
        EXPECT_EQ(gpd.m_nListedUsers, 3);
        EXPECT_EQ(gpd.m_dwIndicators[lobby::INDICATOR_FRIEND], 1u);
        EXPECT_EQ(AnyFriendRow(m_list), 1);
        EXPECT_EQ(Cell(0, USER_COLUMN_RATING), "2000");
        EXPECT_EQ(Cell(2, USER_COLUMN_STATUS), "Available");
        EXPECT_FALSE(IsRefreshBusy());

        // The next rebuild, without friends, clears the friend indicator.
        m_session.players = { { 21, "zoe", "Available", 1600 } };
        ASSERT_EQ(StartRefreshUserList(m_lobby), 0);
        WaitForRefresh();
        EXPECT_EQ(Names(), (std::vector<std::string> { "zoe" }));
        EXPECT_EQ(gpd.m_dwIndicators[lobby::INDICATOR_FRIEND], 0u);
        EXPECT_EQ(AnyFriendRow(m_list), 0);
    }

    // The rebuild sorts the players before it inserts them; the order is the
    // one the list's stable sort gave rows inserted one by one at the top:
    // names equal but for case come out last-enumerated first.
    TEST_F(UserListTest, RebuildInsertsInTheOrderOfTheListsOwnSort)
    {
        // ann and ANN tie by name. Name sort: Al, then ANN (32, enumerated later) before ann (31),
        // then bob. Status: bob's 'Aaa' precedes 'Available', then the same name order. Rating:
        // bob's 1700 first, then the 1600 ties by name.
        m_session.players = {
            { 31, "ann", "Available", 1600 },
            { 32, "ANN", "Available", 1600 },
            { 33, "bob", "Aaa", 1700 },
            { 34, "Al", "Available", 1600 },
        };
        StartSession();
        struct Case {
            int column;
            std::vector<uint32_t> ids;
        };
        const Case cases[] = {
            { USER_COLUMN_NAME, { 34, 32, 31, 33 } },
            { USER_COLUMN_STATUS, { 33, 34, 32, 31 } },
            { USER_COLUMN_RATING, { 33, 34, 32, 31 } },
        };
        // Reads each row's id from its record, top first.
        auto ids = [this] {
            std::vector<uint32_t> shown;
            for (int i = 0; i < ListViewGetItemCount(m_list); ++i)
                shown.push_back(RecordAt(i)->dpid);
            return shown;
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.column);
            agent::ui::SetSortColumn(c.column);
            RebuildUserList(m_list);
            EXPECT_EQ(ids(), c.ids);
            // Sorting the rebuilt list again keeps the order, so the rebuild's own order matches
            // the list's sort.
            SortUserList(m_list);
            EXPECT_EQ(ids(), c.ids);
        }
    }

    TEST_F(UserListTest, FailedEnumerationLeavesTheListEmptyWithANotice)
    {
        m_session.players = { { 21, "zoe", "Available", 1600 } };
        m_session.enumerationFails = true;
        StartSession();
        Insert(Row("stale", "", 0, 99));
        ASSERT_EQ(StartRefreshUserList(m_lobby), 0);
        WaitForRefresh();
        // The stale row is gone too: the list is emptied even when enumeration fails.
        EXPECT_EQ(ListViewGetItemCount(m_list), 0);
        int notices = 0;
        // Counts in-use notice slots holding the failure text from the texts file; exactly one
        // must be posted.
        for (const auto& slot : agent::core::SnapshotNotices())
            if (slot.inUse != 0 && std::string(slot.text.data()) == "The players could not be listed")
                ++notices;
        EXPECT_EQ(notices, 1);
    }

    TEST_F(UserListTest, RebuildWithoutSessionOnlyEmptiesTheList)
    {
        Insert(Row("stale", "", 0, 99));
        // Preset to 7 to show that a rebuild without a session leaves the listed count alone.
        gpd.m_nListedUsers = 7;
        ASSERT_EQ(StartRefreshUserList(m_lobby), 0);
        // Joining at once serves the run's work on this thread meanwhile and
        // cuts its hold short.
        JoinRefreshThreads();
        EXPECT_FALSE(IsRefreshBusy());
        EXPECT_EQ(ListViewGetItemCount(m_list), 0);
        EXPECT_EQ(gpd.m_nListedUsers, 7);
    }

    // The lobby's own refresh rebuilds on its thread, without the busy flag.
    TEST_F(UserListTest, RebuildOnTheListsThread)
    {
        m_session.players = { { 31, "yan", "", 1600 }, { 32, "Xia", "", 1600 } };
        StartSession();
        Insert(Row("stale", "", 0, 99));
        // Runs on this thread, the list's own, so no pumping or join is needed.
        RebuildUserList(m_list);
        EXPECT_EQ(Names(), (std::vector<std::string> { "Xia", "yan" }));
        EXPECT_EQ(gpd.m_nListedUsers, 2);
        EXPECT_FALSE(IsRefreshBusy());
    }

    // An enumeration holds the session's lock for its whole run; its callback
    // calls the session it was handed and never takes the lock a second time
    // (a second shared hold is undefined, and deadlocks a writer-preferring
    // lock once a disconnect waits between the two).
    TEST_F(UserListTest, EnumerationsTakeTheSessionLockOnce)
    {
        m_session.players = { { 31, "yan", "", 1600 }, { 32, "Xia", "", 1600 } };
        StartSession();
        struct Case {
            const char* name;
            std::function<void()> run;
        };
        const Case cases[] = {
            { "rebuilding the list", [this] { RebuildUserList(m_list); } },
            { "counting the players", [] { (void)agent::net::CountPlayersOnline(); } },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Reentries counts second takes of the lock; an unchanged count shows each enumeration
            // took it once.
            uint64_t before = gpd.m_dpLock.Reentries();
            c.run();
            EXPECT_EQ(gpd.m_dpLock.Reentries(), before);
        }
        EXPECT_EQ(Names(), (std::vector<std::string> { "Xia", "yan" }));
        // Counting leaves the rebuilt list alone and finds two players.
        EXPECT_EQ(gpd.m_nUsers, 2);
    }

    // The list's thread does not answer (busy, not pumping): every other
    // thread's work on the list gives up within its bound instead of waiting
    // for ever, and what it handed over is not lost or leaked.
    TEST_F(UserListTest, WorkFromOtherThreadsEndsWhileTheListsThreadIsBusy)
    {
        Insert(Row("ann", "", 1600, 11));
        // ann is selected so the selection case has something it could take.
        ListViewSetItemState(m_list, 0, LVIS_SELECTED, LVIS_SELECTED);
        packet::WdlPacket entry;
        packet::SetPacketName(entry, "house");
        entry.dwFrom = 7;
        struct Case {
            const char* name;
            std::function<void()> work;
        };
        // Each case would change or read the list; with this thread not pumping each must give up,
        // returning 0 or false where it reports a result.
        const Case cases[] = {
            { "a status from the receive thread", [this] { SetRowShownStatus(m_list, 11, "Away"); } },
            { "a rating", [this] { SetRowRating(m_list, 11, 1700); } },
            { "a server's user entry", [this, entry] { AddServerUser(m_list, entry); } },
            { "counting the rows", [this] { EXPECT_EQ(ShownUserRowCount(m_list), 0); } },
            { "the invitation's selection",
                [this] {
                    EXPECT_EQ(SelectedUserRowCount(m_list), 0);
                    UserRow row;
                    EXPECT_FALSE(TakeSelectedUserRow(m_list, row));
                } },
            { "sorting", [this] { SortUserList(m_list); } },
        };
        std::atomic<int> ended { 0 };
        std::vector<std::thread> workers;
        for (const Case& c : cases)
            workers.emplace_back([&c, &ended] {
                c.work();
                ++ended;
            });
        // This thread does not pump while it waits.
        EXPECT_TRUE(test_support::PollUntil(
            [&] { return ended == static_cast<int>(std::size(cases)); }, std::chrono::seconds(60)));
        // Let anything still waiting through, so that the workers can be joined.
        EXPECT_TRUE(PumpUntil([&] { return ended == static_cast<int>(std::size(cases)); }));
        for (std::thread& worker : workers)
            worker.join();
        // The list is as it was: the work was withdrawn, not done half.
        EXPECT_EQ(Names(), (std::vector<std::string> { "ann" }));
        // The status stays empty, the server entry was not added and the selection was not taken.
        EXPECT_EQ(Cell(0, USER_COLUMN_STATUS), "");
        EXPECT_EQ(ShownUserRowCount(m_list), 1);
        EXPECT_EQ(SelectedUserRowCount(m_list), 1);
    }

    // --- Hooks.

    TEST_F(UserListTest, HooksReachTheOpenLobbysList)
    {
        // The hooks route agent::net calls to the user list; until the lobby is set they find no
        // list and change nothing.
        InstallUserListHooks();
        Insert(Row("me", "", 1600, 42));
        // other goes on top at index 0, me below it at index 1.
        Insert(Row("other", "", 1600, 43));
        agent::net::SetRowShownStatus(43, "before the lobby is known");
        EXPECT_EQ(Cell(0, USER_COLUMN_STATUS), "");

        SetUserListLobby(m_lobby);
        agent::net::SetRowShownStatus(43, "Offering Help");
        EXPECT_EQ(Cell(0, USER_COLUMN_STATUS), "Offering Help");

        // The local player's status change shows in its own row.
        StartSession();
        // The local id and the do-not-disturb flag make SetPlayerData show the matching text in
        // the local row, while the record's status stays empty.
        gpd.m_dpidLocal = 42;
        gpd.m_dwStatusFlags = lobby::STATUS_FLAG_DND;
        lobby::SetPlayerData();
        EXPECT_EQ(Cell(1, USER_COLUMN_STATUS), "Do Not Disturb");
        EXPECT_EQ(lobby::FieldText(RecordAt(1)->szStatus), "");

        packet::WdlPacket entry;
        packet::SetPacketName(entry, "house");
        entry.dwFrom = 7;
        // The hook inserts the server entry on top.
        agent::net::AddServerUserRow(entry);
        EXPECT_EQ(Cell(0, USER_COLUMN_NAME), "house");
    }

} // namespace
} // namespace agent::test
