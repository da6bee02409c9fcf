// The player filter panel beside a stand-in lobby window (a popup with the
// user list, control 1046), driven through the automation input path: it
// opens against the lobby's left edge, shows its labels and the two counts
// (the players-online field empty when none are counted), flips one
// independent bit per toggle and asks the lobby to rebuild its list, keeps
// the bits while closed and over a new connection, and closes with Escape or
// the filter command.
#include "agent/state/gpd.h"
#include "agent/state/notices.h"
#include "agent/graphics/theme.h"
#include "protocol/wire/player_records.h"
#include "agent/session/session.h"
#include "agent/transport/transport.h"
#include "agent/lobby_ui/filter_panel.h"
#include "agent/lobby_ui/user_list.h"
#include "app/theme/theme_writer.h"
#include "platform/window/controls.h"
#include "tests/agent/state/temp_dir_fixture.h"
#include "tests/agent/lobby_ui/players_direct_play.h"
#include "tests/agent/lobby_ui/ui_test_support.h"
#include "tests/support/poll.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace agent::test {
namespace {

    using agent::core::gpd;
    using platform::window::Hwnd;
    using platform::window::Rect;
    namespace res = agent::resources;

    // Players of the fake session by name.
    std::vector<FakePlayer> Named(const std::vector<std::string>& names)
    {
        // Ids are incremented before use, so they start at 101: {"Me", "Ann"} gives Me 101 and Ann
        // 102.
        std::vector<FakePlayer> players;
        uint32_t id = 100;
        for (const std::string& name : names) {
            FakePlayer player;
            player.id = ++id;
            player.name = name;
            players.push_back(player);
        }
        return players;
    }

    // The stand-in lobby's window class: a plain window (the panel only reads
    // its rectangle and its user list).
    constexpr const char* LOBBY_CLASS = "ow_test_lobby";

    // Hands every message to the default procedure. The lobby only has to exist and carry a
    // rectangle and a child list.
    platform::window::LResult LobbyProc(
        Hwnd hwnd, uint32_t message, platform::window::WParam wParam, platform::window::LParam lParam)
    {
        return platform::window::DefWindowProc(hwnd, message, wParam, lParam);
    }

    // Installs the fake session in SetUp. TearDown destroys the panel and the lobby on the window
    // thread before the fake session is uninstalled.
    class FilterPanelTest : public DialogTest {
    protected:
        void SetUp() override
        {
            DialogTest::SetUp();
            m_session.Install();
        }
        void TearDown() override
        {
            CloseAll();
            FakeDirectPlay::Uninstall();
            DialogTest::TearDown();
        }

        // Makes the stand-in lobby at `place` with `rows` rows in its user list.
        void MakeLobby(Rect place, int rows)
        {
            // Every window is created on m_ui's thread, so the windows belong to that thread and
            // their messages are handled there.
            m_ui.Run([&] {
                using namespace platform::window;
                // A function-local static runs its initializer once per process, so the class is
                // registered once and later tests and rows reuse it.
                static const bool registered = [] {
                    WindowClass lobbyClass;
                    lobbyClass.name = LOBBY_CLASS;
                    lobbyClass.proc = &LobbyProc;
                    (void)RegisterClass(lobbyClass);
                    return true;
                }();
                (void)registered;
                m_lobby = CreateWindowEx(0, LOBBY_CLASS, "lobby", WS_POPUP | WS_VISIBLE, place.left,
                    place.top, place.Width(), place.Height(), nullptr, 0, nullptr);
                // The user list gets the control id the panel looks for. Its row count is what
                // "Players in list" shows; for example, rows = 2 gives "2".
                Hwnd list = CreateWindowEx(0, CLASS_LISTVIEW, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 10, 10,
                    300, 300, m_lobby, agent::ui::USER_LIST_CONTROL_ID, nullptr);
                for (int i = 0; i < rows; ++i) {
                    std::string name = "row" + std::to_string(i);
                    ListViewItem item;
                    item.mask = LVIF_TEXT;
                    item.item = i;
                    // item.text points into name, which is still alive while the insert runs.
                    item.text = name.data();
                    (void)ListViewInsertItem(list, item);
                }
            });
        }

        // The lobby's filter command, on the window thread.
        void FilterCommand()
        {
            // The same command opens the panel when it is closed and closes it when it is open, as
            // the last two tests rely on.
            m_ui.Run([this] { agent::ui::ToggleFilterPanel(m_lobby); });
        }

        void CloseAll()
        {
            // Clears m_lobby after destroying it, so a second CloseAll, as TearDown makes after a
            // test's own loop, destroys nothing twice.
            m_ui.Run([this] {
                if (Hwnd panel = agent::ui::FilterPanel())
                    platform::window::DestroyWindow(panel);
                if (m_lobby)
                    platform::window::DestroyWindow(m_lobby);
                m_lobby = nullptr;
            });
        }

        static std::string Text(int id)
        {
            // Asks automation for the text of control `id` in the panel. If the answer has no text
            // field, the result is "<no answer>", which no expected label equals.
            return Automation(
                R"({"cmd":"text",)" + PanelSelector() + R"(,"control":)" + std::to_string(id) + "}")
                .StringOr("text", "<no answer>");
        }

        // The panel named by its handle as automation reports it.
        static std::string PanelSelector()
        {
            // Takes the first visible top-level window of the dialog class "#32770" and names it
            // by its handle. If none is found it names window 0.
            for (const auto& window : TopLevelWindows())
                if (window.StringOr("class", "") == "#32770" && window.BoolOr("visible", false))
                    return R"("window":)"
                        + std::to_string(static_cast<long long>(window.NumberOr("handle", 0)));
            return R"("window":0)";
        }

        static Rect PanelRect()
        {
            // Unlike PanelSelector, this does not require the dialog to be visible.
            for (const auto& window : TopLevelWindows()) {
                if (window.StringOr("class", "") != "#32770")
                    continue;
                const auto& r = window.Find("rect")->array;
                return { int32_t(r[0].number), int32_t(r[1].number), int32_t(r[2].number),
                    int32_t(r[3].number) };
            }
            return {};
        }

        PlayersDirectPlay m_session;
        Hwnd m_lobby = nullptr;
        UiThread m_ui;
    };

    // The panel is always 120 wide and takes the lobby's top and height. It sits at lobby.left -
    // 120 when that is not negative: 400 gives 280, and 120 gives exactly 0. Otherwise it goes
    // against the lobby's right edge: 50 + 520 = 570.
    TEST_F(FilterPanelTest, OpensAgainstTheLobbysLeftEdgeWithItsLabels)
    {
        struct Row {
            const char* name;
            Rect lobby;
            Rect panel;
        };
        const Row rows[] = {
            { "room on the left", Rect::FromXywh(400, 100, 520, 420), Rect::FromXywh(280, 100, 120, 420) },
            { "exactly room", Rect::FromXywh(120, 40, 520, 420), Rect::FromXywh(0, 40, 120, 420) },
            // Partly off the screen the toggles could not be reached.
            { "no room on the left", Rect::FromXywh(50, 100, 520, 420), Rect::FromXywh(570, 100, 120, 420) },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            MakeLobby(row.lobby, 0);
            FilterCommand();
            ASSERT_NE(agent::ui::FilterPanel(), nullptr);
            Rect shown = PanelRect();
            EXPECT_EQ(shown.left, row.panel.left);
            EXPECT_EQ(shown.top, row.panel.top);
            EXPECT_EQ(shown.Width(), 120);
            EXPECT_EQ(shown.Height(), 420);
            CloseAll();
        }

        MakeLobby(Rect::FromXywh(400, 100, 520, 420), 0);
        FilterCommand();
        // Each pair is a panel control id and the label text it must show.
        const std::pair<int, const char*> labels[] = { { 1138, "Player Filters" }, { 1166, "Show only" },
            { 1139, "Friends" }, { 1141, "Available" }, { 1167, "Hide" }, { 1142, "Muted" },
            { 1143, "Do not disturb" }, { 1144, "In a duel" }, { 1145, "Beginner" }, { 1146, "Intermediate" },
            { 1147, "Advanced" }, { 1151, "Players online" }, { 1152, "Players in list" } };
        for (auto [id, text] : labels) {
            SCOPED_TRACE(id);
            EXPECT_EQ(Text(id), text);
        }
    }

    TEST_F(FilterPanelTest, CountsThePlayersOnlineAndTheRowsShown)
    {
        struct Row {
            const char* name;
            bool running;
            std::vector<std::string> players;
            bool failEnumeration;
            int rows;
            const char* online;
            const char* shown;
            bool error006;
        };
        // "online" is the session's player count. It is empty when nobody is counted, when
        // enumeration fails, or without a session. "shown" is the lobby's row count, empty without
        // a session. Only a failed enumeration queues the notice.
        const Row rows[] = {
            { "three players, two shown", true, { "Me", "Ann", "Bo" }, false, 2, "3", "2", false },
            { "none counted", true, {}, false, 0, "", "0", false },
            { "enumeration fails", true, { "Me" }, true, 1, "", "1", true },
            // Without a session the list holds the ways to connect, not players.
            { "no session", false, { "Me" }, false, 3, "", "", false },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // Reset forgets the installed session object, so it is installed again before each
            // row's players and failure flag are set on it.
            gpd.Reset(); // also forgets the session object
            m_session.Install();
            gpd.m_bIsDPRunning = row.running ? 1 : 0;
            m_session.players = Named(row.players);
            m_session.enumerationFails = row.failEnumeration;
            MakeLobby(Rect::FromXywh(400, 100, 520, 420), row.rows);
            FilterCommand();
            EXPECT_EQ(Text(res::IDC_FILTER_PLAYERS_ONLINE), row.online);
            EXPECT_EQ(Text(res::IDC_FILTER_ROWS_SHOWN), row.shown);
            EXPECT_EQ(
                NoticeQueued("The list of players could not be read. Try Refresh in a moment"), row.error006);
            CloseAll();
        }
    }

    // The counts follow the list while the panel is open: a rebuild after a
    // toggle changes the rows shown.
    TEST_F(FilterPanelTest, CountsFollowTheListWhileOpen)
    {
        gpd.m_bIsDPRunning = 1;
        m_session.players = Named({ "Me", "Ann", "Bo" });
        MakeLobby(Rect::FromXywh(400, 100, 520, 420), 3);
        FilterCommand();
        ASSERT_EQ(Text(res::IDC_FILTER_ROWS_SHOWN), "3");
        m_ui.Run([this] {
            // Deleting item 0 leaves 2 of the 3 rows, which the count must follow.
            platform::window::SendMessage(
                platform::window::GetDlgItem(m_lobby, agent::ui::USER_LIST_CONTROL_ID),
                platform::window::LVM_DELETEITEM, 0, 0);
        });
        agent::ui::UpdateFilterPanelCounts();
        // The new count may reach the panel after UpdateFilterPanelCounts returns, so automation
        // waits up to 5000 ms for the text "2".
        EXPECT_TRUE(AutomationOk(R"({"cmd":"wait","for":"text",)" + PanelSelector() + R"(,"control":)"
            + std::to_string(res::IDC_FILTER_ROWS_SHOWN) + R"(,"text":"2","timeout_ms":5000})"));
    }

    // A count drawn over the picture leaves nothing behind when it changes:
    // the panel after "3" became empty looks as one that opened empty.
    TEST_F(FilterPanelTest, AChangedCountLeavesNoTraceOfTheOldOne)
    {
        auto snap = [] {
            return Automation(R"({"cmd":"snap",)" + PanelSelector() + "}").StringOr("png", "<no picture>");
        };
        // The session has players, but it is not running yet, so the panel opens with its counts
        // empty. This picture is the reference.
        m_session.players = Named({ "Me", "Ann", "Bo" });
        MakeLobby(Rect::FromXywh(400, 100, 520, 420), 0);
        FilterCommand();
        std::string openedEmpty = snap();
        CloseAll();

        gpd.m_bIsDPRunning = 1;
        MakeLobby(Rect::FromXywh(400, 100, 520, 420), 0);
        FilterCommand();
        ASSERT_EQ(Text(res::IDC_FILTER_PLAYERS_ONLINE), "3");
        ASSERT_EQ(Text(res::IDC_FILTER_ROWS_SHOWN), "0");
        // Stopping the session and updating empties the online field again; the picture must then
        // match the reference exactly.
        gpd.m_bIsDPRunning = 0;
        agent::ui::UpdateFilterPanelCounts();
        ASSERT_TRUE(AutomationOk(R"({"cmd":"wait","for":"text",)" + PanelSelector() + R"(,"control":)"
            + std::to_string(res::IDC_FILTER_PLAYERS_ONLINE) + R"(,"text":"","timeout_ms":5000})"));
        // Waits for the panel to go idle so the repaint is finished before the second picture is
        // taken.
        ASSERT_TRUE(AutomationOk(R"({"cmd":"wait","for":"idle",)" + PanelSelector() + "}"));
        EXPECT_TRUE(snap() == openedEmpty);
    }

    TEST_F(FilterPanelTest, TogglesFlipIndependentBitsAndRebuildTheList)
    {
        gpd.m_bIsDPRunning = 1;
        m_session.players = Named({ "Me", "Ann", "Bo" });
        MakeLobby(Rect::FromXywh(400, 100, 520, 420), 2);
        FilterCommand();
        struct Step {
            int toggle;
            uint32_t flags; // the word afterwards
        };
        // "available" and "advanced" both show the letter a, but are two bits.
        const Step steps[] = {
            { 1156, agent::ui::FILTER_SHOW_AVAILABLE },
            { 1162, agent::ui::FILTER_SHOW_AVAILABLE | agent::ui::FILTER_SKILL_ADVANCED },
            { 1155,
                agent::ui::FILTER_SHOW_FRIENDS | agent::ui::FILTER_SHOW_AVAILABLE
                    | agent::ui::FILTER_SKILL_ADVANCED },
            { 1156, agent::ui::FILTER_SHOW_FRIENDS | agent::ui::FILTER_SKILL_ADVANCED },
            { 1159,
                agent::ui::FILTER_SHOW_FRIENDS | agent::ui::FILTER_HIDE_REGISTERED
                    | agent::ui::FILTER_SKILL_ADVANCED },
            { 1155, agent::ui::FILTER_HIDE_REGISTERED | agent::ui::FILTER_SKILL_ADVANCED },
        };
        int refreshes = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.toggle);
            auto answer = Automation(R"({"cmd":"click",)" + PanelSelector() + R"(,"control":)"
                + std::to_string(step.toggle) + "}");
            ASSERT_TRUE(answer.BoolOr("ok", false)) << answer.StringOr("error", "");
            EXPECT_EQ(agent::ui::FilterFlags(), step.flags);
            // Each click asks the lobby for exactly one rebuild, so the count grows by one per
            // step.
            EXPECT_EQ(m_lobbyRefreshes.load(), ++refreshes);
        }
        EXPECT_TRUE(SnapWhenAsked(PanelSelector(), "filter_panel"));

        // The bits stay while the panel is closed and over a new connection.
        FilterCommand();
        EXPECT_EQ(agent::ui::FilterPanel(), nullptr);
        (void)agent::net::CreateLocalPlayer();
        EXPECT_EQ(
            agent::ui::FilterFlags(), agent::ui::FILTER_HIDE_REGISTERED | agent::ui::FILTER_SKILL_ADVANCED);
    }

    TEST_F(FilterPanelTest, ClosesWithEscapeOrTheFilterCommand)
    {
        struct Row {
            const char* name;
            bool escape; // else the filter command again
        };
        const Row rows[] = { { "Escape key", true }, { "filter command", false } };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            MakeLobby(Rect::FromXywh(400, 100, 520, 420), 0);
            FilterCommand();
            ASSERT_NE(agent::ui::FilterPanel(), nullptr);
            if (row.escape)
                ASSERT_TRUE(AutomationOk(R"({"cmd":"key","key":"Escape",)" + PanelSelector() + "}"));
            else
                FilterCommand();
            // First the panel's handle clears, then automation confirms the dialog window itself
            // is gone before the lobby is torn down for the next row.
            EXPECT_TRUE(test_support::PollUntil([] { return agent::ui::FilterPanel() == nullptr; }));
            EXPECT_TRUE(AutomationOk(R"({"cmd":"wait","for":"gone","class":"#32770","timeout_ms":5000})"));
            CloseAll();
        }
    }

} // namespace
} // namespace agent::test
