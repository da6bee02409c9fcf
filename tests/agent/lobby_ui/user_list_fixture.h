// Fixture of the user list tests: a lobby stand-in window with a user list
// (control 1046, three columns, badge images) on the test thread, in a fresh
// folder with the texts the list reads, and a session object whose players
// the tests choose.
#pragma once

#include "agent/state/gpd.h"
#include "agent/lobby/badges.h"
#include "protocol/wire/player_records.h"
#include "agent/lobby_ui/user_list.h"
#include "platform/dplay/dplay.h"
#include "platform/window/dialog.h"
#include "platform/window/messages.h"
#include "tests/agent/state/temp_dir_fixture.h"
#include "tests/agent/window/window_fixture.h"
#include "tests/agent/lobby_ui/players_direct_play.h"

#include <cstring>
#include <string>
#include <vector>

namespace agent::test {

using namespace platform::window;
using agent::lobby::UserRow;

// Laid out as sections of a header line, a count and that many lines (4, 1 and 15 here); the four
// status texts are the ones the filter and the status cells use, and the ERROR006 line is the
// notice a failed enumeration must post.
inline constexpr const char* USER_LIST_TEXTS
    = "@USERSTATUSSTRINGS\n4\nOffering Help\nDo Not Disturb\nIn a Duel\n"
      "Available\n"
      "@ERROR006\n1\nThe players could not be listed\n"
      "@WDLDLG_BUTTONS\n15\nMessage\nChallenge\nFriend\nFilter\nInfo\n"
      "Chat\nMute\nSeven\nDelete\nPurge\nPrefs\nUnregister\nConnect\n"
      "Disconnect\nRefresh\n";

class UserListTest : public TempDirTest {
protected:
    static constexpr const char* LOBBY_CLASS = "ow_TestLobby";

    void SetUp() override
    {
        TempDirTest::SetUp();
        EnsureAgentWindowClasses();
        // The function-local static makes the class registration run only in the first SetUp of
        // the process; later tests reuse the class.
        static const int registered = [] {
            WindowClass lobbyClass;
            lobbyClass.name = LOBBY_CLASS;
            lobbyClass.proc = DefWindowProc;
            return RegisterClass(lobbyClass);
        }();
        (void)registered;
        // Written into this test's fresh folder before any list code runs, so the status texts and
        // the notice are there when the list reads them.
        WriteFile("Orbweave.txt", USER_LIST_TEXTS);
        m_lobby = CreateWindowEx(0, LOBBY_CLASS, "lobby", WS_POPUP, 0, 0, 520, 420, nullptr, 0, nullptr);
        ASSERT_NE(m_lobby, nullptr);
        // The list is a child of the lobby under USER_LIST_CONTROL_ID, so code that finds the list
        // through the lobby window reaches this one.
        m_list = CreateWindowEx(0, CLASS_LISTVIEW, "", WS_CHILD | WS_VISIBLE, 21, 45, 324, 170, m_lobby,
            agent::ui::USER_LIST_CONTROL_ID, nullptr);
        ASSERT_NE(m_list, nullptr);
        // Three columns give the name, status and rating cells sub-items 0 to 2; the header text
        // is only a placeholder.
        for (int column = 0; column < 3; ++column) {
            ListViewColumn header;
            header.mask = LVCF_WIDTH | LVCF_TEXT;
            header.width = 100;
            header.text = const_cast<char*>("column");
            ListViewInsertColumn(m_list, column, header);
        }
        // Attached before any row is inserted, so rows can carry badge image indices; 0 is
        // success.
        ASSERT_EQ(agent::ui::CreateBadgeImageList(m_list), 0);
    }

    void TearDown() override
    {
        // Order matters: refresh threads are joined first so none still works on the list, the
        // lobby is forgotten so hooks stop reaching it, and the records are freed while the items
        // still hold them, before the window goes.
        agent::ui::JoinRefreshThreads();
        agent::ui::SetUserListLobby(nullptr);
        agent::ui::FreeUserRows(m_list);
        DestroyWindow(m_lobby);
        agent::ui::ForgetBadgeImageList();
        FakeDirectPlay::Uninstall();
        agent::core::gpd.Reset();
        agent::ui::ResetUserListView();
    }

    // Makes m_session the agent's running session.
    void StartSession()
    {
        // The fake session is installed before the running flag is set, so code that sees the flag
        // finds a session.
        m_session.Install();
        agent::core::gpd.m_bIsDPRunning = 1;
    }

    // The dpid is the id by which SetRowShownStatus, SetRowRating and the hooks find the row.
    static UserRow Row(const std::string& name, const std::string& status, uint32_t rating, uint32_t id)
    {
        UserRow row;
        agent::lobby::SetFieldText(row.szScreenName, name);
        agent::lobby::SetFieldText(row.szStatus, status);
        row.dwQtlRanking = rating;
        row.dpid = id;
        return row;
    }

    void Insert(const UserRow& row, uint32_t badge = agent::lobby::BADGE_NONE)
    {
        ASSERT_EQ(agent::ui::InsertUserRow(m_list, row, badge), 0);
    }

    std::string Cell(int index, int column) const
    {
        // Zeroed first, so a failed read yields an empty string.
        char text[256] = {};
        ListViewItem item;
        item.subItem = column;
        item.text = text;
        item.textMax = sizeof text;
        SendMessage(m_list, LVM_GETITEMTEXT, static_cast<WParam>(index), reinterpret_cast<LParam>(&item));
        return text;
    }

    // The shown names, top row first.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < ListViewGetItemCount(m_list); ++i)
            names.push_back(Cell(i, 0));
        return names;
    }

    const UserRow* RecordAt(int index) const
    {
        ListViewItem item;
        item.mask = LVIF_PARAM;
        item.item = index;
        // Returns the record kept in the row's param, or nullptr if the item cannot be read.
        if (!ListViewGetItem(m_list, item))
            return nullptr;
        return agent::ui::UserRowOf(item.param);
    }

    int ImageAt(int index) const
    {
        ListViewItem item;
        item.mask = LVIF_IMAGE;
        item.item = index;
        // -99 marks a failed read.
        return ListViewGetItem(m_list, item) ? item.image : -99;
    }

    // Writes the name and kind pairs to OrbWeave/Badges.dat in the test folder, where the
    // enumeration finds each player's badge.
    static void WriteBadges(const std::vector<std::pair<std::string, uint32_t>>& badges)
    {
        std::vector<agent::lobby::BadgeEntry> entries;
        for (const auto& [name, kind] : badges) {
            agent::lobby::BadgeEntry entry;
            agent::lobby::SetFieldText(entry.szName, name);
            entry.dwKind = kind;
            entries.push_back(entry);
        }
        std::vector<uint8_t> bytes = agent::lobby::SerialiseBadgeFile(entries);
        WriteFile("OrbWeave/Badges.dat", std::string(bytes.begin(), bytes.end()));
    }

    Hwnd m_lobby = nullptr;
    Hwnd m_list = nullptr;
    PlayersDirectPlay m_session;
};

} // namespace agent::test
