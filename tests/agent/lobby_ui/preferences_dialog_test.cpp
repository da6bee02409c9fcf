// The preferences dialog as a user meets it, driven through the automation
// input path: it opens with the stored options, the AutoStart value of the
// registry file and the badge list; Apply stores what the boxes show, Cancel
// and Escape change nothing; Delete and Delete All remove the user's own
// badges and keep the reputation badges; both close the friend indicator; a
// second request while it is open only raises it.
#include "agent/state/gpd.h"
#include "agent/state/notices.h"
#include "agent/state/settings.h"
#include "agent/window/wardling.h"
#include "agent/lobby/badges.h"
#include "agent/state/net_state.h"
#include "agent/transport/transport.h"
#include "agent/lobby_ui/preferences_dialog.h"
#include "platform/kernel/registry.h"
#include "tests/agent/state/temp_dir_fixture.h"
#include "tests/agent/lobby_ui/ui_test_support.h"
#include "tests/support/poll.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace agent::test {
namespace {

    using agent::core::gpd;
    using agent::lobby::BadgeEntry;
    namespace res = agent::resources;

    // Selector fields that every request below splices in to name the dialog's top-level window by
    // its class; it has no braces of its own, so it can sit among a request's other fields.
    constexpr const char* DIALOG = R"("class":"#32770")";

    // Builds a request for one control of the dialog, for example Control("click", 5) gives
    // {"cmd":"click","class":"#32770","control":5}. Anything in `more` goes straight after the id,
    // so it must begin with a comma, as the select request's ,"row":2 does.
    std::string Control(const char* cmd, int id, const std::string& more = "")
    {
        return std::string(R"({"cmd":")") + cmd + R"(",)" + DIALOG + R"(,"control":)" + std::to_string(id)
            + more + "}";
    }

    BadgeEntry Entry(const char* name, uint32_t kind)
    {
        BadgeEntry entry;
        // snprintf is bounded by the field's size, so a name longer than szName is cut short and
        // still ends in a terminator.
        std::snprintf(entry.szName.data(), entry.szName.size(), "%s", name);
        entry.dwKind = kind;
        return entry;
    }

    // The badge file's entries as (name, kind), holes included.
    std::vector<std::pair<std::string, uint32_t>> FileEntries(const std::string& bytes)
    {
        // Holes stay in the list, so the tests can see that Delete leaves a deleted slot in place,
        // as ("Alice", 0), instead of shortening the file.
        std::vector<std::pair<std::string, uint32_t>> entries;
        auto image
            = agent::lobby::ParseBadgeFile({ reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() });
        for (const BadgeEntry& entry : image.entries)
            entries.emplace_back(entry.szName.data(), entry.dwKind);
        return entries;
    }

    class PreferencesDialogTest : public DialogTest {
    protected:
        void SetUp() override
        {
            DialogTest::SetUp();
            // The old value is copied into a string before setenv runs, because setenv may
            // invalidate the pointer getenv returned; m_hadRegistry tells an unset variable apart
            // from one set to an empty value.
            const char* previous = std::getenv("ORBWEAVE_REGISTRY");
            m_hadRegistry = previous != nullptr;
            if (previous)
                m_previousRegistry = previous;
            ::setenv("ORBWEAVE_REGISTRY", (m_dir / "registry").c_str(), 1);
            // The key must exist before the tests call Open(...)->SetString, which uses Open's
            // result without checking it.
            ASSERT_TRUE(platform::kernel::RegistryKey::CreateKey(agent::core::AUTOSTART_KEY));
        }
        void TearDown() override
        {
            // After the base clears the transport hooks, the variable is restored, or removed if
            // it was absent before, so the environment is left as the test found it.
            DialogTest::TearDown();
            if (m_hadRegistry)
                ::setenv("ORBWEAVE_REGISTRY", m_previousRegistry.c_str(), 1);
            else
                ::unsetenv("ORBWEAVE_REGISTRY");
        }

        static void WriteBadges(const std::vector<BadgeEntry>& entries)
        {
            auto bytes = agent::lobby::SerialiseBadgeFile(entries);
            // The relative path lands in the test's folder, where the dialog reads and rewrites
            // the badge file.
            WriteFile("OrbWeave/Badges.dat",
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }

        static std::string StoredAutoStart()
        {
            auto key = platform::kernel::RegistryKey::Open(agent::core::AUTOSTART_KEY);
            auto value = key ? key->GetString(agent::core::AUTOSTART_VALUE, 256) : std::nullopt;
            return value ? *value : "<none>";
        }

        // Opens the dialog on the window thread and waits until it shows.
        void Open()
        {
            // Posted rather than run, because ShowPreferencesDialog's modal loop would not return
            // until the dialog closed; the automation wait then blocks for up to 10 s until the
            // window appears.
            m_ui.Post([] { agent::ui::ShowPreferencesDialog(); });
            ASSERT_TRUE(AutomationOk(
                R"({"cmd":"wait","for":"window",)" + std::string(DIALOG) + R"(,"timeout_ms":10000})"));
        }

        static void Click(int id)
        {
            auto answer = Automation(Control("click", id));
            // On failure, the assertion message carries automation's own error text.
            ASSERT_TRUE(answer.BoolOr("ok", false)) << answer.StringOr("error", "");
        }

        // Returns the checked field of the dialog child with this id from the automation tree, or
        // -1 when the window, its children, the control or the field is missing, so a missing
        // control never passes for 0 or 1.
        static int Checked(int id)
        {
            auto answer = Automation(std::string(R"({"cmd":"tree",)") + DIALOG + "}");
            const auto* window = answer.Find("window");
            const auto* children = window ? window->Find("children") : nullptr;
            if (!children)
                return -1;
            for (const auto& child : children->array)
                if (child.NumberOr("id", 0) == id)
                    return static_cast<int>(child.NumberOr("checked", -1));
            return -1;
        }

        // The badge list's rows as (name, badge text).
        static std::vector<std::pair<std::string, std::string>> ListRows()
        {
            std::vector<std::pair<std::string, std::string>> rows;
            auto answer = Automation(Control("tree", res::IDC_PREF_BADGE_LIST));
            const auto* window = answer.Find("window");
            const auto* found = window ? window->Find("rows") : nullptr;
            if (!found)
                return rows;
            for (const auto& row : found->array) {
                const auto* sub = row.Find("subitems");
                rows.emplace_back(row.StringOr("text", ""),
                    sub && !sub->array.empty() ? sub->array[0].string : std::string("<none>"));
            }
            return rows;
        }

        static bool WaitGone()
        {
            return AutomationOk(
                R"({"cmd":"wait","for":"gone",)" + std::string(DIALOG) + R"(,"timeout_ms":10000})");
        }

        // Owns the dialog's windows for the whole test; its destructor posts a quit to the loop
        // and joins the thread.
        UiThread m_ui;

    private:
        bool m_hadRegistry = false;
        std::string m_previousRegistry;
    };

    TEST_F(PreferencesDialogTest, OpensWithTheStoredOptionsTextsAndBadges)
    {
        // The stored value is in capitals, yet the checks below expect the AutoStart box to show
        // checked.
        ASSERT_TRUE(
            platform::kernel::RegistryKey::Open(agent::core::AUTOSTART_KEY)->SetString("OrbWeave", "ON"));
        // The options hold mixed values, so each box has to show its own option and cannot pass on
        // a shared default.
        gpd.m_bAutoConnect = 0;
        gpd.m_bShowSystemMessages = 1;
        gpd.m_bPlaySounds = 0;
        // A hole (kind 0) left by an earlier deletion is not listed.
        WriteBadges(
            { Entry("Alice", 1), Entry("Hole", 0), Entry("Bob", 7), Entry("Gus", 2), Entry("Staffer", 5) });
        Open();

        const std::pair<int, int> checks[]
            = { { res::IDC_PREF_AUTOSTART, 1 }, { res::IDC_PREF_AUTOCONNECT, 0 },
                  { res::IDC_PREF_SYSTEM_MESSAGES, 1 }, { res::IDC_PREF_SOUNDS, 0 } };
        for (auto [id, checked] : checks) {
            // The control id goes into any failure message from this pass of the loop.
            SCOPED_TRACE(id);
            EXPECT_EQ(Checked(id), checked);
        }
        const std::pair<int, const char*> texts[] = {
            { res::IDC_PREF_AUTOSTART, "Start OrbWeave with Quarn" },
            { res::IDC_PREF_AUTOCONNECT, "Connect to the lobby at start-up" },
            { res::IDC_PREF_SYSTEM_MESSAGES, "Show system messages" },
            { res::IDC_PREF_SOUNDS, "Play sounds" },
            { res::IDC_PREF_DELETE, "Delete" },
            { res::IDC_PREF_DELETE_ALL, "Delete All" },
            { platform::window::IDOK, "Apply" },
            { platform::window::IDCANCEL, "Cancel" },
        };
        for (auto [id, text] : texts) {
            SCOPED_TRACE(id);
            EXPECT_EQ(Automation(Control("text", id)).StringOr("text", ""), text);
        }
        // The dialog's own caption, asked for without a control field.
        EXPECT_EQ(Automation(std::string(R"({"cmd":"text",)") + DIALOG + "}").StringOr("text", ""),
            "OrbWeave Options");
        const std::vector<std::pair<std::string, std::string>> rows { { "Alice", "Friend" },
            { "Bob", "Muted" }, { "Gus", "Gunslinger" }, { "Staffer", "Game Staff" } };
        EXPECT_EQ(ListRows(), rows);
        // Always true unless a capture folder is set and the picture cannot be saved.
        EXPECT_TRUE(SnapWhenAsked(DIALOG, "preferences_dialog"));
        // Cancel closes the dialog so it is gone before the fixture's window thread is torn down.
        Click(platform::window::IDCANCEL);
        EXPECT_TRUE(WaitGone());
    }

    // From the lobby the dialog is owned by the agent window, which is hidden
    // while the lobby shows: the dialog must show all the same.
    TEST_F(PreferencesDialogTest, ShowsOverTheHiddenAgentWindow)
    {
        platform::window::Hwnd agentWindow = nullptr;
        m_ui.Run([&] {
            using namespace platform::window;
            // This popup of the helper class has no WS_VISIBLE, so it stays hidden while it is
            // registered as the agent window that owns the dialog.
            agentWindow = CreateWindowEx(
                0, "ow_test_ui_tasks", "agent", WS_POPUP, 958, 0, 66, 66, nullptr, 0, nullptr);
            agent::core::SetSharedWindow(agent::core::SharedWindow::Agent, agentWindow);
        });
        Open();
        // A non-null handle shows the dialog opened even though its owner is hidden.
        EXPECT_NE(agent::ui::PreferencesDialog(), nullptr);
        Click(platform::window::IDCANCEL);
        EXPECT_TRUE(WaitGone());
        m_ui.Run([&] {
            // The window is unregistered before it is destroyed, so no later lookup finds a dead
            // handle.
            agent::core::SetSharedWindow(agent::core::SharedWindow::Agent, nullptr);
            platform::window::DestroyWindow(agentWindow);
        });
    }

    // Every box flipped, then the dialog ended three ways.
    TEST_F(PreferencesDialogTest, ApplyStoresTheBoxesCancelAndEscapeChangeNothing)
    {
        struct Row {
            const char* name;
            std::string finish; // the request that ends the dialog
            const char* autoStart; // stored afterwards
            int32_t options; // auto-connect, system messages and sounds afterwards (all alike)
        };
        // Apply stores each flipped box, so "on" becomes "off" and every option becomes 0; Cancel
        // and Escape leave the stored "on" and the 1s untouched.
        const Row rows[] = {
            { "Apply", Control("click", platform::window::IDOK), "off", 0 },
            { "Cancel", Control("click", platform::window::IDCANCEL), "on", 1 },
            { "Escape", std::string(R"({"cmd":"key","key":"Escape",)") + DIALOG + "}", "on", 1 },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // Each row resets the stored values, because the Apply row changes them.
            ASSERT_TRUE(
                platform::kernel::RegistryKey::Open(agent::core::AUTOSTART_KEY)->SetString("OrbWeave", "on"));
            gpd.m_bAutoConnect = 1;
            gpd.m_bShowSystemMessages = 1;
            gpd.m_bPlaySounds = 1;
            // The indicator is lit so that its going out can be seen whichever way the dialog
            // ends.
            agent::lobby::SetIndicator(agent::lobby::INDICATOR_FRIEND, 1);
            Open();
            // Each click flips one box away from its stored, checked value.
            for (int id : { res::IDC_PREF_AUTOSTART, res::IDC_PREF_AUTOCONNECT, res::IDC_PREF_SYSTEM_MESSAGES,
                     res::IDC_PREF_SOUNDS })
                Click(id);
            // Sent as a raw request rather than through Click, because the Escape row is a key
            // request, not a click.
            auto answer = Automation(row.finish);
            ASSERT_TRUE(answer.BoolOr("ok", false)) << answer.StringOr("error", "");
            ASSERT_TRUE(WaitGone());
            EXPECT_EQ(StoredAutoStart(), row.autoStart);
            EXPECT_EQ(gpd.m_bAutoConnect.load(), row.options);
            EXPECT_EQ(gpd.m_bShowSystemMessages.load(), row.options);
            EXPECT_EQ(gpd.m_bPlaySounds.load(), row.options);
            // Closing the dialog in any way puts out the friend indicator.
            EXPECT_EQ(gpd.m_dwIndicators[agent::lobby::INDICATOR_FRIEND].load(), 0u);
            // The dialog's handle must be cleared before the next row opens the dialog, or that
            // Open would only raise the old dialog.
            EXPECT_TRUE(test_support::PollUntil([] { return agent::ui::PreferencesDialog() == nullptr; }));
        }
    }

    TEST_F(PreferencesDialogTest, DeleteRemovesTheSelectedOwnBadgeOnly)
    {
        struct Row {
            const char* name;
            int select; // row to select, -1 none
            std::vector<std::pair<std::string, std::string>> listAfter;
            std::vector<std::pair<std::string, uint32_t>> fileAfter;
            bool refused; // the "NOBADGEDELETE" notice
            int refreshes;
        };
        const std::vector<std::pair<std::string, std::string>> all { { "Alice", "Friend" },
            { "Gus", "Gunslinger" }, { "Bob", "Muted" } };
        const std::vector<std::pair<std::string, uint32_t>> file { { "Alice", 1 }, { "Gus", 2 },
            { "Bob", 7 } };
        // Deleting an own badge turns its file entry into a hole of kind 0 in the same place,
        // drops its row from the list and asks for one lobby refresh. Deleting a reputation badge
        // (Gus, kind 2) changes nothing and queues the refusal notice. With nothing selected,
        // nothing changes and nothing is queued.
        const Row rows[] = {
            { "a friend", 0, { { "Gus", "Gunslinger" }, { "Bob", "Muted" } },
                { { "Alice", 0 }, { "Gus", 2 }, { "Bob", 7 } }, false, 1 },
            { "a muted player", 2, { { "Alice", "Friend" }, { "Gus", "Gunslinger" } },
                { { "Alice", 1 }, { "Gus", 2 }, { "Bob", 0 } }, false, 1 },
            { "a reputation badge", 1, all, file, true, 0 },
            { "nothing selected", -1, all, file, false, 0 },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // Shared state is reset between rows, so values left by an earlier row do not carry
            // over.
            gpd.Reset();
            m_lobbyRefreshes = 0;
            WriteBadges({ Entry("Alice", 1), Entry("Gus", 2), Entry("Bob", 7) });
            agent::lobby::SetIndicator(agent::lobby::INDICATOR_FRIEND, 1);
            Open();
            if (row.select >= 0) {
                // Rows are counted from 0 in list order: Alice, Gus, Bob.
                ASSERT_TRUE(AutomationOk(
                    Control("select", res::IDC_PREF_BADGE_LIST, R"(,"row":)" + std::to_string(row.select))));
            }
            Click(res::IDC_PREF_DELETE);
            EXPECT_EQ(ListRows(), row.listAfter);
            EXPECT_EQ(FileEntries(ReadFile("OrbWeave/Badges.dat")), row.fileAfter);
            EXPECT_EQ(
                NoticeQueued("Special badges stay: only your own friend and muted badges can be deleted"),
                row.refused);
            EXPECT_EQ(m_lobbyRefreshes.load(), row.refreshes);
            // The indicator goes out even when the delete was refused or nothing was selected.
            EXPECT_EQ(gpd.m_dwIndicators[agent::lobby::INDICATOR_FRIEND].load(), 0u);
            Click(platform::window::IDCANCEL);
            ASSERT_TRUE(WaitGone());
        }
    }

    TEST_F(PreferencesDialogTest, DeleteAllKeepsTheReputationBadges)
    {
        struct Row {
            const char* name;
            std::vector<BadgeEntry> before;
            std::vector<std::pair<std::string, std::string>> listAfter;
            bool fileLeft;
            std::vector<std::pair<std::string, uint32_t>> fileAfter;
        };
        // Delete All drops the own kinds 1 and 7 and every hole, and writes back only the kept
        // entries, in their old order. When nothing is kept, the file is removed altogether; a
        // refresh is asked for in both cases.
        const Row rows[] = {
            { "own and reputation badges",
                { Entry("Alice", 1), Entry("Staffer", 8), Entry("Bob", 7), Entry("Hole", 0),
                    Entry("Gus", 2) },
                { { "Staffer", "Game Staff" }, { "Gus", "Gunslinger" } }, true,
                { { "Staffer", 8 }, { "Gus", 2 } } },
            { "own badges only", { Entry("Alice", 1), Entry("Bob", 7) }, {}, false, {} },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            m_lobbyRefreshes = 0;
            WriteBadges(row.before);
            agent::lobby::SetIndicator(agent::lobby::INDICATOR_FRIEND, 1);
            Open();
            Click(res::IDC_PREF_DELETE_ALL);
            EXPECT_EQ(ListRows(), row.listAfter);
            EXPECT_EQ(Exists("OrbWeave/Badges.dat"), row.fileLeft);
            if (row.fileLeft) {
                EXPECT_EQ(FileEntries(ReadFile("OrbWeave/Badges.dat")), row.fileAfter);
            }
            EXPECT_EQ(m_lobbyRefreshes.load(), 1);
            EXPECT_EQ(gpd.m_dwIndicators[agent::lobby::INDICATOR_FRIEND].load(), 0u);
            Click(platform::window::IDCANCEL);
            ASSERT_TRUE(WaitGone());
        }
    }

    // The agent window's "Options..." reaches the dialog through the hook; a
    // request while it is open, from either road, brings the open one to the
    // front instead of opening another.
    TEST_F(PreferencesDialogTest, ASecondRequestOnlyRaisesTheOpenDialog)
    {
        // Services are cleared first, so the only preferences hook present is the one installed
        // below.
        agent::core::SetWardlingServices({});
        agent::ui::InstallPreferencesHooks();
        auto run = agent::core::CurrentWardlingServices().runPreferencesDialog;
        ASSERT_TRUE(run);
        // Posted, because the hook runs the dialog's modal loop.
        m_ui.Post(run);
        ASSERT_TRUE(AutomationOk(
            R"({"cmd":"wait","for":"window",)" + std::string(DIALOG) + R"(,"timeout_ms":10000})"));
        platform::window::Hwnd dialog = agent::ui::PreferencesDialog();
        ASSERT_NE(dialog, nullptr);

        // The two requests that reach the dialog: the lobby command, and the agent window's hook.
        const std::pair<const char*, std::function<void()>> roads[] = {
            { "lobby command", [] { agent::ui::ShowPreferencesDialog(); } },
            { "agent window", run },
        };
        for (const auto& [name, request] : roads) {
            SCOPED_TRACE(name);
            platform::window::Hwnd other = nullptr;
            m_ui.Run([&] {
                using namespace platform::window;
                // A topmost, visible window is given the foreground, so the dialog is no longer
                // active, and becoming active again shows the request raised it.
                other = CreateWindowEx(WS_EX_TOPMOST, "ow_test_ui_tasks", "other", WS_POPUP | WS_VISIBLE, 10,
                    10, 50, 50, nullptr, 0, nullptr);
                SetForegroundWindow(other);
            });
            // Posted: a second modal loop would not return until it was closed.
            m_ui.Post(request);
            // Waits until the window thread has handled the posted request before the windows are
            // counted.
            ASSERT_TRUE(AutomationOk(R"({"cmd":"wait","for":"idle",)" + std::string(DIALOG) + "}"));
            int dialogs = 0;
            bool active = false;
            for (const auto& window : TopLevelWindows()) {
                if (window.StringOr("class", "") == "#32770" && window.BoolOr("visible", false)) {
                    ++dialogs;
                    // active is taken from the last matching window; with exactly one dialog, that
                    // is the dialog.
                    active = window.BoolOr("active", false);
                }
            }
            EXPECT_EQ(dialogs, 1);
            EXPECT_TRUE(active);
            // The same handle as before shows the open dialog was raised, not replaced.
            EXPECT_EQ(agent::ui::PreferencesDialog(), dialog);
            m_ui.Run([&] { platform::window::DestroyWindow(other); });
        }
        Click(platform::window::IDCANCEL);
        ASSERT_TRUE(WaitGone());
        // The installed hooks are cleared, so they do not reach later tests.
        agent::core::SetWardlingServices({});
    }

} // namespace
} // namespace agent::test
