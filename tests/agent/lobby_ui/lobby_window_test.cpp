// The lobby window on the headless display, without a session unless a test
// marks the network up: opening and closing through ShowLobby, the two
// states and their lists, the timer, the refresh step, column sort and
// widths, the stored-message commands and the status toggles' rule.
#include "agent/state/debug_log.h"
#include "agent/state/gpd.h"
#include "agent/window/notice_bar.h"
#include "agent/state/notices.h"
#include "agent/state/text_table.h"
#include "agent/window/wardling.h"
#include "agent/messages/message_record.h"
#include "agent/messages/message_store.h"
#include "agent/resources/dialogs.h"
#include "agent/lobby_ui/lobby_window.h"
#include "agent/lobby_ui/user_list.h"
#include "platform/window/controls.h"
#include "platform/window/dialog.h"
#include "tests/agent/state/temp_dir_fixture.h"
#include "tests/agent/window/window_fixture.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace agent::test {
namespace {

    using agent::core::gpd;
    using namespace platform::window;
    using namespace agent::resources;
    using agent::ui::ConnectionType;

    // Fixture for the lobby tests. Each test starts with the lobby installed, the data file
    // copied, no queued notices and the agent window created and shown. Tear-down closes any
    // lobby, clears the session flags in the global gpd and destroys the shared windows.
    class LobbyWindowTest : public TempDirTest {
    protected:
        void SetUp() override
        {
            // The base set-up runs first, so the relative copy below lands in the folder it leaves
            // as the working folder.
            TempDirTest::SetUp();
            EnsureAgentWindowClasses();
            RegisterDialogResources();
            agent::ui::InstallLobbyWindow();
            std::filesystem::copy_file(OW_SOURCE_DIR "/data/Orbweave.txt", "Orbweave.txt");
            // Notices left from an earlier test would make NoticeQueued match text this test never
            // raised.
            agent::core::ClearNotices();
            // A failed ASSERT here ends set-up, and the test body does not run on a half-built
            // agent window.
            ASSERT_EQ(agent::core::CreateAgentWindows(nullptr), 0);
            // The agent window must be visible so that the opening test can see the lobby hide it
            // and bring it back.
            agent::core::ShowAgentWindow(1);
        }

        void TearDown() override
        {
            // The lobby closes before the shared windows go. Closing also stores the column widths
            // in gpd, as the width test shows.
            agent::core::ShowLobby(0);
            // Resets the user list view's state, such as the sort column that the column-click
            // test shows outliving a closed lobby, so that it does not carry into the next test.
            agent::ui::ResetUserListView();
            // gpd is one global object, so flags a test raised would leak into the next test
            // unless they are cleared here.
            gpd.m_bIsDPRunning = 0;
            gpd.m_bRunning = 0;
            // The notice timer stops before the notice bar it serves is destroyed.
            agent::core::StopNoticeTimer();
            // Each shared window that still exists is destroyed, and its stored handle is cleared
            // either way. This keeps the next set-up from finding a handle to a dead window.
            for (auto which : { agent::core::SharedWindow::Agent, agent::core::SharedWindow::NoticeBar }) {
                if (Hwnd window = agent::core::GetSharedWindow(which))
                    DestroyWindow(window);
                agent::core::SetSharedWindow(which, nullptr);
            }
            // Pumps with a condition that is met at once, to give messages left by the destroyed
            // windows a chance to be handled before the next test.
            PumpUntil([] { return true; });
        }

        // Null when no lobby is open; the tests compare it with nullptr to tell whether the lobby
        // closed.
        static Hwnd Lobby() { return agent::ui::LobbyWindow(); }
        static Hwnd Control(int id) { return GetDlgItem(Lobby(), id); }
        static Hwnd List() { return Control(IDC_LOBBY_USERS); }

        // Collects the column 0 text of each row in list order. The zeroed 256-byte buffer makes a
        // row with no text read as an empty string.
        static std::vector<std::string> RowTexts(Hwnd list)
        {
            std::vector<std::string> rows;
            for (int i = 0; i < ListViewGetItemCount(list); ++i) {
                char text[256] {};
                ListViewItem item;
                item.mask = LVIF_TEXT;
                item.item = i;
                item.text = text;
                item.textMax = sizeof text;
                ListViewGetItem(list, item);
                rows.push_back(text);
            }
            return rows;
        }

        static int ColumnWidth(int column)
        {
            return static_cast<int>(SendMessage(List(), LVM_GETCOLUMNWIDTH, static_cast<WParam>(column), 0));
        }

        static std::string ColumnHeader(int column)
        {
            char text[64] {};
            ListViewColumn header;
            header.mask = LVCF_TEXT;
            header.text = text;
            header.textMax = sizeof text;
            if (SendMessage(
                    List(), LVM_GETCOLUMN, static_cast<WParam>(column), reinterpret_cast<LParam>(&header))
                == 0)
                return "<none>";
            return text;
        }

        static bool Enabled(int id) { return IsWindowEnabled(Control(id)); }

        // The debug log file. Tests compare its whole text before and after a message to show that
        // nothing was logged.
        static std::string Log() { return ReadFile("OW_Debug.txt"); }

        // True when a notice with string 0 of section `key` is queued.
        static bool NoticeQueued(const char* key)
        {
            // Only string 0 of the section is compared, and a slot counts only while inUse is set
            // and its text matches exactly.
            std::string text = agent::core::LoadText(key)[0];
            for (const auto& slot : agent::core::SnapshotNotices())
                if (slot.inUse != 0 && text == slot.text.data())
                    return true;
            return false;
        }

        // Writes the message file with one record per kind given.
        static void StoreMessages(const std::vector<uint32_t>& kinds)
        {
            for (uint32_t kind : kinds) {
                agent::messages::MessageRecord record;
                record.dwKind = kind;
                record.dpidFrom = 77;
                std::snprintf(record.szFrom.data(), record.szFrom.size(), "Sender%u", kind);
                std::snprintf(record.szText.data(), record.szText.size(), "text of kind %u", kind);
                ASSERT_EQ(agent::messages::LogMessage(record, agent::messages::MESSAGE_FILE_KIND_GLOBAL), 0);
            }
        }

        // The number of lines in the stored-message list box.
        static int MessageLines()
        {
            return static_cast<int>(SendMessage(Control(IDC_LOBBY_MESSAGES), LB_GETCOUNT, 0, 0));
        }
    };

    // The lobby is 520 by 420 and centred on the 1024 by 768 display. Its left edge is 512 - 260 =
    // 252 and its top is 384 - 210 = 174.
    TEST_F(LobbyWindowTest, OpeningHidesTheAgentWindowAndClosingBringsItBack)
    {
        Hwnd agent = agent::core::GetSharedWindow(agent::core::SharedWindow::Agent);
        agent::core::ShowLobby(1);
        ASSERT_NE(Lobby(), nullptr);
        EXPECT_TRUE(IsWindowVisible(Lobby()));
        EXPECT_FALSE(IsWindowVisible(agent));
        Rect rect;
        ASSERT_EQ(GetWindowRect(Lobby(), rect), WINDOW_OK);
        EXPECT_EQ(rect.Width(), 520);
        EXPECT_EQ(rect.Height(), 420);
        EXPECT_EQ(rect.left, 1024 / 2 - 260);
        EXPECT_EQ(rect.top, 768 / 2 - 210);

        // A second request keeps the one window.
        Hwnd first = Lobby();
        // A second ShowLobby(1) returns the existing window rather than making another.
        agent::core::ShowLobby(1);
        EXPECT_EQ(Lobby(), first);

        // The close box, clicked: the lobby goes while the button's own
        // procedure is still on the stack.
        SendMessage(Control(IDC_LOBBY_CLOSE), BM_CLICK, 0, 0);
        // After the click, the lobby handle reads null, the old window is destroyed and the agent
        // window is visible again.
        EXPECT_EQ(Lobby(), nullptr);
        EXPECT_FALSE(IsWindow(first));
        EXPECT_TRUE(IsWindowVisible(agent));
    }

    TEST_F(LobbyWindowTest, OfflineLobbyListsTheThreeWaysToConnectLocalNetworkOnTop)
    {
        agent::core::ShowLobby(1);
        ASSERT_NE(List(), nullptr);
        EXPECT_EQ(ColumnHeader(0), "How would you like to connect?");
        EXPECT_EQ(ColumnHeader(1), "<none>");
        // Offline there is one column, 292 wide.
        EXPECT_EQ(ColumnWidth(0), 292);
        EXPECT_EQ(RowTexts(List()),
            (std::vector<std::string> {
                "Local network", "Serial line (direct duel)", "Internet lobby (TCP/IP)" }));
        // The row order sets Local network to Ipx, Serial line to Modem and Internet lobby to
        // TcpIp. Each row's item data must decode back to its type through ConnectionTypeOfRow.
        const ConnectionType expected[]
            = { ConnectionType::Ipx, ConnectionType::Modem, ConnectionType::TcpIp };
        for (int row = 0; row < 3; ++row) {
            ListViewItem item;
            item.mask = LVIF_PARAM;
            item.item = row;
            ASSERT_TRUE(ListViewGetItem(List(), item));
            ConnectionType type;
            ASSERT_TRUE(agent::ui::ConnectionTypeOfRow(item.param, type)) << row;
            EXPECT_EQ(type, expected[row]) << row;
        }
        EXPECT_EQ(GetWindowText(Control(IDC_LOBBY_CONNECT)), "Connect");
        EXPECT_TRUE(Enabled(IDC_LOBBY_CONNECT));
        // Offline, Connect is the only enabled command among these. The user commands and
        // Unregister stay disabled until a session runs.
        for (int id :
            { IDC_LOBBY_REGISTER, IDC_LOBBY_CHAT, IDC_LOBBY_MESSAGE, IDC_LOBBY_INFO, IDC_LOBBY_FRIEND,
                IDC_LOBBY_MUTE, IDC_LOBBY_FILTER, IDC_LOBBY_REFRESH, IDC_LOBBY_UNREGISTER })
            EXPECT_FALSE(Enabled(id)) << id;
        EXPECT_EQ(Control(1048), nullptr); // no hidden control without a command
        EXPECT_EQ(GetWindowText(Control(IDC_LOBBY_OPPONENT)), "");
        EXPECT_EQ(GetWindowText(Lobby()), "OrbWeave Lobby");
        // Auto refresh is off while offline; the connected tests see it at 1.
        EXPECT_EQ(agent::ui::LobbyAutoRefresh(), 0);
    }

    // Automation and assistive tools read a button's window text: it is the
    // caption the button draws, not a placeholder of the template.
    TEST_F(LobbyWindowTest, OwnerDrawnButtonsCarryTheCaptionsTheyDraw)
    {
        agent::core::ShowLobby(1);
        ASSERT_NE(Lobby(), nullptr);
        struct Button {
            int id;
            const char* caption;
        };
        const Button buttons[] = {
            { IDC_LOBBY_MESSAGE, "Message" },
            { IDC_LOBBY_FRIEND, "Friend" },
            { IDC_LOBBY_FILTER, "Filter" },
            { IDC_LOBBY_INFO, "Info" },
            { IDC_LOBBY_CHAT, "Chat" },
            { IDC_LOBBY_MUTE, "Mute" },
            { IDC_LOBBY_DELETE, "Delete" },
            { IDC_LOBBY_PURGE, "Clear All" },
            { IDC_LOBBY_PREFERENCES, "Options" },
            { IDC_LOBBY_UNREGISTER, "Cancel Duel" },
            { IDC_LOBBY_REFRESH, "Refresh" },
            { IDC_LOBBY_REGISTER, "Challenge" },
            { IDC_LOBBY_CONNECT, "Connect" },
        };
        // Each owner-drawn button's window text is compared with the caption it draws.
        for (const Button& button : buttons)
            EXPECT_EQ(GetWindowText(Control(button.id)), button.caption) << button.id;
    }

    TEST_F(LobbyWindowTest, ConnectWithoutAChoiceAsksForOneAndKeepsTheLobby)
    {
        agent::core::ShowLobby(1);
        // No row is selected, so Connect queues the ERROR008 notice and the lobby stays open.
        SendMessage(Lobby(), WM_COMMAND, MakeWParam(IDC_LOBBY_CONNECT, BN_CLICKED), 0);
        ASSERT_NE(Lobby(), nullptr);
        EXPECT_TRUE(NoticeQueued("ERROR008"));
    }

    // The chosen way to connect runs with the lobby closed; when it fails the
    // user hears so and gets the lobby back, offline.
    TEST_F(LobbyWindowTest, AFailedConnectionSaysSoAndReopensTheLobbyOffline)
    {
        // Nothing listens on the reserved port: the join is refused at once.
        int reserve = ::socket(AF_INET, SOCK_STREAM, 0);
        // Port 0, left by the zeroed address, lets the system choose a free loopback port, and
        // getsockname reads the chosen port back. The socket is bound but never listens, so a
        // connection to it is refused.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(reserve, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::getsockname(reserve, reinterpret_cast<sockaddr*>(&address), &length), 0);
        WriteFile("Orbweave.ini",
            "[Orbweave]\nServer=127.0.0.1\nPort=" + std::to_string(ntohs(address.sin_port)) + "\n");

        agent::core::ShowLobby(1);
        Hwnd first = Lobby();
        // Selects row 2, the Internet lobby (TcpIp) row, which reads the server and port from the
        // ini written above.
        ListViewSetItemState(List(), 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        // The connect attempt runs inside this SendMessage, so the reserved socket is closed only
        // after the refusal has happened.
        SendMessage(Lobby(), WM_COMMAND, MakeWParam(IDC_LOBBY_CONNECT, BN_CLICKED), 0);
        ::close(reserve);
        EXPECT_TRUE(NoticeQueued("ERROR009"));
        ASSERT_NE(Lobby(), nullptr);
        // The lobby comes back as a new window after the old one is destroyed. It is offline
        // again, with the three rows and no selection.
        EXPECT_NE(Lobby(), first);
        EXPECT_FALSE(IsWindow(first));
        EXPECT_EQ(gpd.m_bIsDPRunning.load(), 0);
        EXPECT_EQ(ListViewGetItemCount(List()), 3);
        EXPECT_EQ(ListViewGetSelectedCount(List()), 0);
    }

    TEST_F(LobbyWindowTest, ConnectedLobbyShowsTheUserColumnsAndEnablesTheUserCommands)
    {
        gpd.m_bIsDPRunning = 1;
        // Only column 1's stored width is set here, to show that an opening lobby takes its widths
        // from gpd.
        gpd.m_nColumnWidths[1] = 150;
        agent::core::ShowLobby(1);
        ASSERT_NE(List(), nullptr);
        EXPECT_EQ(ColumnHeader(0), "Player");
        EXPECT_EQ(ColumnHeader(1), "Status");
        EXPECT_EQ(ColumnHeader(2), "Rating");
        EXPECT_EQ(ColumnWidth(0), 125);
        EXPECT_EQ(ColumnWidth(1), 150);
        EXPECT_EQ(ColumnWidth(2), 58);
        EXPECT_EQ(GetWindowText(Control(IDC_LOBBY_CONNECT)), "Disconnect");
        for (int id : { IDC_LOBBY_REGISTER, IDC_LOBBY_CHAT, IDC_LOBBY_MESSAGE, IDC_LOBBY_INFO,
                 IDC_LOBBY_FRIEND, IDC_LOBBY_MUTE, IDC_LOBBY_FILTER, IDC_LOBBY_REFRESH })
            EXPECT_TRUE(Enabled(id)) << id;
        // Unregister stays disabled while no opponent is registered.
        EXPECT_FALSE(Enabled(IDC_LOBBY_UNREGISTER));
        EXPECT_EQ(GetWindowText(Control(IDC_LOBBY_OPPONENT)), "No opponent yet");
        EXPECT_EQ(agent::ui::LobbyAutoRefresh(), 1);

        // Registered: the unregister button instead of register, the opponent named.
        gpd.m_bOpponentRegistered = 1;
        {
            std::lock_guard lock(gpd.m_playerLock);
            std::snprintf(gpd.m_szOpponentName.data(), gpd.m_szOpponentName.size(), "Zed");
        }
        SendMessage(Lobby(), agent::ui::WM_LOBBY_REFRESH, 0, 0);
        EXPECT_FALSE(Enabled(IDC_LOBBY_REGISTER));
        EXPECT_TRUE(Enabled(IDC_LOBBY_UNREGISTER));
        EXPECT_EQ(GetWindowText(Control(IDC_LOBBY_OPPONENT)), "Your opponent: Zed");
    }

    // Unregister, pressed in a running session, tells the user once that the
    // link has ended (the unregistering itself says so).
    TEST_F(LobbyWindowTest, UnregisterSaysOnceThatTheLinkHasEnded)
    {
        gpd.m_bIsDPRunning = 1;
        gpd.m_bOpponentRegistered = 1;
        agent::core::ShowLobby(1);
        ASSERT_NE(Lobby(), nullptr);
        ASSERT_TRUE(Enabled(IDC_LOBBY_UNREGISTER));
        SendMessage(Control(IDC_LOBBY_UNREGISTER), BM_CLICK, 0, 0);
        EXPECT_EQ(gpd.m_bOpponentRegistered.load(), 0);
        EXPECT_FALSE(Enabled(IDC_LOBBY_UNREGISTER));
        // Counts every queued slot that holds the UNREGISTER text. Exactly one means the button
        // adds no notice of its own on top of the one the unregistering raises.
        std::string text = agent::core::LoadText("UNREGISTER")[0];
        int told = 0;
        for (const auto& slot : agent::core::SnapshotNotices())
            told += slot.inUse != 0 && text == slot.text.data();
        EXPECT_EQ(told, 1);
    }

    // The session ending while the lobby is open turns the list back into
    // the ways to connect at the next refresh (and a session beginning turns
    // it into the user list).
    TEST_F(LobbyWindowTest, RefreshFollowsTheSessionBothWays)
    {
        gpd.m_bIsDPRunning = 1;
        agent::core::ShowLobby(1);
        ASSERT_EQ(ColumnHeader(2), "Rating");
        // Clearing the flag alone does not change the list; the next WM_LOBBY_REFRESH rebuilds it
        // in the offline form.
        gpd.m_bIsDPRunning = 0;
        SendMessage(Lobby(), agent::ui::WM_LOBBY_REFRESH, 0, 0);
        EXPECT_EQ(ColumnHeader(0), "How would you like to connect?");
        EXPECT_EQ(ColumnHeader(1), "<none>");
        EXPECT_EQ(ListViewGetItemCount(List()), 3);
        EXPECT_EQ(GetWindowText(Control(IDC_LOBBY_CONNECT)), "Connect");
        EXPECT_EQ(agent::ui::LobbyAutoRefresh(), 0);

        gpd.m_bIsDPRunning = 1;
        SendMessage(Lobby(), agent::ui::WM_LOBBY_REFRESH, 0, 0);
        EXPECT_EQ(ColumnHeader(2), "Rating");
        EXPECT_EQ(agent::ui::LobbyAutoRefresh(), 1);
    }

    // Disconnect, clicked: the connected lobby goes (with the button still
    // handling its click), the session ends, and a new lobby lists the ways
    // to connect again.
    TEST_F(LobbyWindowTest, DisconnectEndsTheSessionAndReturnsToTheWaysToConnect)
    {
        gpd.m_bIsDPRunning = 1;
        agent::core::ShowLobby(1);
        Hwnd connected = Lobby();
        ASSERT_EQ(ColumnHeader(2), "Rating");
        // The click on Disconnect ends the session and destroys the connected lobby while the
        // button is still handling its click.
        SendMessage(Control(IDC_LOBBY_CONNECT), BM_CLICK, 0, 0);
        EXPECT_EQ(gpd.m_bIsDPRunning.load(), 0);
        EXPECT_FALSE(IsWindow(connected));
        ASSERT_NE(Lobby(), nullptr);
        EXPECT_EQ(ColumnHeader(0), "How would you like to connect?");
        EXPECT_EQ(ListViewGetItemCount(List()), 3);
        EXPECT_EQ(GetWindowText(Control(IDC_LOBBY_CONNECT)), "Connect");
        // The agent window stays hidden, because a new lobby has opened in place of the old one.
        EXPECT_FALSE(IsWindowVisible(agent::core::GetSharedWindow(agent::core::SharedWindow::Agent)));
    }

    TEST_F(LobbyWindowTest, ColumnWidthsTheUserSetAreKeptWhenTheLobbyCloses)
    {
        agent::core::ShowLobby(1);
        // The offline single-column width is stored in m_nSingleColumnWidth when the lobby closes.
        SendMessage(List(), LVM_SETCOLUMNWIDTH, 0, 310);
        agent::core::ShowLobby(0);
        EXPECT_EQ(gpd.m_nSingleColumnWidth.load(), 310);

        gpd.m_bIsDPRunning = 1;
        agent::core::ShowLobby(1);
        SendMessage(List(), LVM_SETCOLUMNWIDTH, 0, 140);
        SendMessage(List(), LVM_SETCOLUMNWIDTH, 2, 70);
        agent::core::ShowLobby(0);
        EXPECT_EQ(gpd.m_nColumnWidths[0].load(), 140);
        // Column 1 was not resized, so it keeps 137, the width it opened with. The single-column
        // width is kept apart from the three connected widths and stays 310.
        EXPECT_EQ(gpd.m_nColumnWidths[1].load(), 137);
        EXPECT_EQ(gpd.m_nColumnWidths[2].load(), 70);
        EXPECT_EQ(gpd.m_nSingleColumnWidth.load(), 310);

        // The next lobby opens with them.
        agent::core::ShowLobby(1);
        EXPECT_EQ(ColumnWidth(0), 140);
        EXPECT_EQ(ColumnWidth(2), 70);
    }

    TEST_F(LobbyWindowTest, ColumnClickChoosesTheSortColumnForLaterLobbiesToo)
    {
        gpd.m_bIsDPRunning = 1;
        agent::core::ShowLobby(1);
        struct Row {
            int clicked;
            int32_t expected;
        };
        // Each click sets the sort column to the clicked column, for the sequence 2, 1, 0, 2. The
        // last choice, 2, is still set after the lobby closes.
        for (Row row : { Row { 2, 2 }, Row { 1, 1 }, Row { 0, 0 }, Row { 2, 2 } }) {
            // Built the way the list reports a header click to its parent; subItem carries the
            // clicked column.
            NmListView click;
            click.hdr.hwndFrom = List();
            click.hdr.idFrom = IDC_LOBBY_USERS;
            click.hdr.code = LVN_COLUMNCLICK;
            click.subItem = row.clicked;
            SendMessage(Lobby(), WM_NOTIFY, IDC_LOBBY_USERS, reinterpret_cast<LParam>(&click));
            EXPECT_EQ(agent::ui::SortColumn(), row.expected) << row.clicked;
        }
        agent::core::ShowLobby(0);
        EXPECT_EQ(agent::ui::SortColumn(), 2);
    }

    TEST_F(LobbyWindowTest, TimerTicksOfflineDoNothing)
    {
        agent::core::ShowLobby(1);
        std::string before = Log();
        // Offline, a refresh tick neither writes to the log nor changes the three rows.
        SendMessage(Lobby(), WM_TIMER, agent::ui::IDT_LOBBY_REFRESH, 0);
        EXPECT_EQ(Log(), before);
        EXPECT_EQ(ListViewGetItemCount(List()), 3);
    }

    // A tick or a click while a rebuild runs only leaves the log entry.
    TEST_F(LobbyWindowTest, RefreshWhileARebuildRunsOnlyLogs)
    {
        gpd.m_bIsDPRunning = 1;
        agent::core::ShowLobby(1);
        // Opening started a rebuild; it holds the busy flag a while after it
        // has filled the list.
        ASSERT_TRUE(PumpUntil([] { return agent::ui::IsRefreshBusy(); }));
        SendMessage(Lobby(), WM_TIMER, agent::ui::IDT_LOBBY_REFRESH, 0);
        SendMessage(Lobby(), WM_COMMAND, MakeWParam(IDC_LOBBY_REFRESH, BN_CLICKED), 0);
        std::string log = Log();
        // The second search starts one past the first match, so finding it proves two separate log
        // entries, one for the tick and one for the click.
        size_t first = log.find("Preventing happy-click!");
        ASSERT_NE(first, std::string::npos) << log;
        EXPECT_NE(log.find("Preventing happy-click!", first + 1), std::string::npos) << log;
    }

    TEST_F(LobbyWindowTest, DeleteAndPurgeOfStoredMessages)
    {
        // Three text records give three lines in the message box.
        StoreMessages({ agent::messages::MSG_TEXT, agent::messages::MSG_TEXT, agent::messages::MSG_TEXT });
        agent::core::ShowLobby(1);
        ASSERT_EQ(MessageLines(), 3);
        Hwnd box = Control(IDC_LOBBY_MESSAGES);
        EXPECT_FALSE(Enabled(IDC_LOBBY_DELETE));

        // Selecting the second line enables Delete, which deletes record 1.
        SendMessage(box, LB_SETCURSEL, 1, 0);
        // The selection is set directly and the test sends LBN_SELCHANGE itself. That notification
        // is what enables Delete.
        SendMessage(Lobby(), WM_COMMAND, MakeWParam(IDC_LOBBY_MESSAGES, LBN_SELCHANGE), 0);
        EXPECT_TRUE(Enabled(IDC_LOBBY_DELETE));
        SendMessage(Lobby(), WM_COMMAND, MakeWParam(IDC_LOBBY_DELETE, BN_CLICKED), 0);
        ASSERT_EQ(MessageLines(), 2);
        std::vector<uint32_t> kinds;
        // Record numbers start at 1, and 0 is a bad argument. The file still holds three records:
        // Delete marks record 2 as MSG_DELETED instead of removing it, and the list shows only two
        // lines.
        for (uint32_t n = 1; n <= 3; ++n) {
            agent::messages::MessageRecord record;
            ASSERT_EQ(agent::messages::ReadLoggedMessage(agent::messages::MESSAGE_FILE_GLOBAL, n, record), 0);
            kinds.push_back(record.dwKind);
        }
        EXPECT_EQ(kinds,
            (std::vector<uint32_t> {
                agent::messages::MSG_TEXT, agent::messages::MSG_DELETED, agent::messages::MSG_TEXT }));
        // Delete is disabled again once the selected line is gone.
        EXPECT_FALSE(Enabled(IDC_LOBBY_DELETE));

        SendMessage(Lobby(), WM_COMMAND, MakeWParam(IDC_LOBBY_PURGE, BN_CLICKED), 0);
        EXPECT_EQ(MessageLines(), 0);
        // Purge removes the global message file.
        EXPECT_FALSE(Exists("OrbWeave/GlobalMsg.dat"));
        // Purging again, with no file, still refreshes and changes nothing.
        SendMessage(Lobby(), WM_COMMAND, MakeWParam(IDC_LOBBY_PURGE, BN_CLICKED), 0);
        EXPECT_EQ(MessageLines(), 0);
    }

    TEST_F(LobbyWindowTest, DoubleClickOnAMessageWhoseFileIsGoneSaysSo)
    {
        StoreMessages({ agent::messages::MSG_TEXT });
        agent::core::ShowLobby(1);
        ASSERT_EQ(MessageLines(), 1);
        // The whole message folder goes after the list was filled, so the double-click finds no
        // file and queues ERROR013.
        std::filesystem::remove_all("OrbWeave");
        SendMessage(Control(IDC_LOBBY_MESSAGES), LB_SETCURSEL, 0, 0);
        SendMessage(Lobby(), WM_COMMAND, MakeWParam(IDC_LOBBY_MESSAGES, LBN_DBLCLK), 0);
        EXPECT_TRUE(NoticeQueued("ERROR013"));
    }

    // A free test without the fixture, so it makes its own temporary folder and works inside it.
    TEST(StoredMessageRead, ANumberPastTheEndReadsTheLastRecord)
    {
        test_support::TempFolder folder("ow_lobby_read");
        test_support::WorkingFolder inside(folder.Path());
        for (uint32_t kind : { agent::messages::MSG_TEXT, agent::messages::MSG_DUEL_INVITE }) {
            agent::messages::MessageRecord record;
            record.dwKind = kind;
            ASSERT_EQ(agent::messages::LogMessage(record, agent::messages::MESSAGE_FILE_KIND_GLOBAL), 0);
        }
        struct Row {
            uint32_t number;
            int result;
            uint32_t kind;
        };
        // Record 9 is past the last of the two records, and it reads the last one, a duel invite.
        // Number 0 gives STORE_BAD_ARGUMENT and leaves dwKind at 0.
        for (Row row :
            { Row { 1, 0, agent::messages::MSG_TEXT }, Row { 2, 0, agent::messages::MSG_DUEL_INVITE },
                Row { 9, 0, agent::messages::MSG_DUEL_INVITE },
                Row { 0, agent::messages::STORE_BAD_ARGUMENT, 0 } }) {
            SCOPED_TRACE(row.number);
            agent::messages::MessageRecord record;
            EXPECT_EQ(
                agent::messages::ReadLoggedMessage(agent::messages::MESSAGE_FILE_GLOBAL, row.number, record),
                row.result);
            EXPECT_EQ(record.dwKind, row.kind);
        }
        agent::messages::MessageRecord record;
        // A file that does not exist gives STORE_CANNOT_OPEN.
        EXPECT_EQ(agent::messages::ReadLoggedMessage("OrbWeave\\Missing.dat", 1, record),
            agent::messages::STORE_CANNOT_OPEN);
    }

    TEST(StatusToggles, DoNotDisturbExcludesTheOthersWhichCombine)
    {
        // Pressing Available or Help toggles its own bit and clears D, and pressing DND toggles D
        // and clears A and H. Bits outside these, such as OTHER, are kept. For example, A|H|OTHER
        // is 0x1A, and DND turns it into D|OTHER, 0x14. Any other control id returns the flags
        // unchanged.
        constexpr uint32_t A = 0x02, D = 0x04, H = 0x08, OTHER = 0x10;
        struct Row {
            const char* name;
            uint32_t flags;
            int pressed;
            uint32_t expected;
        };
        const Row rows[] = {
            { "a on", 0, IDC_LOBBY_AVAILABLE, A },
            { "a off", A | H, IDC_LOBBY_AVAILABLE, H },
            { "a on clears d", D, IDC_LOBBY_AVAILABLE, A },
            { "h on clears d", D | OTHER, IDC_LOBBY_HELP, H | OTHER },
            { "h on keeps a", A, IDC_LOBBY_HELP, A | H },
            { "h off", A | H, IDC_LOBBY_HELP, A },
            { "d on clears a and h", A | H | OTHER, IDC_LOBBY_DND, D | OTHER },
            { "d off", D, IDC_LOBBY_DND, 0 },
            { "another id", A, IDC_LOBBY_CLOSE, A },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(agent::ui::PressStatusToggle(row.flags, row.pressed), row.expected);
        }
    }

    // ConnectionRowData for each of the three types decodes back to the same type. A user row's
    // item data and 0 are both rejected.
    TEST(ConnectionRows, OnlyTheThreeConnectionReferencesAreConnectionRows)
    {
        for (ConnectionType type : { ConnectionType::TcpIp, ConnectionType::Modem, ConnectionType::Ipx }) {
            ConnectionType found;
            ASSERT_TRUE(agent::ui::ConnectionTypeOfRow(agent::ui::ConnectionRowData(type), found));
            EXPECT_EQ(found, type);
        }
        const agent::ui::ListRow user = agent::lobby::UserRow {};
        ConnectionType found;
        EXPECT_FALSE(agent::ui::ConnectionTypeOfRow(agent::ui::ItemDataOf(user), found));
        EXPECT_FALSE(agent::ui::ConnectionTypeOfRow(0, found));
    }

} // namespace
} // namespace agent::test
