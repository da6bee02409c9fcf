// The message, invitation and duel dialogs and the taunt bar on the headless
// display, each run modally on a thread of its own as the agent runs them:
// their texts from the shipped text file, what each button ends them with,
// the closing from the receive side (including before they exist), and the
// limits of what is typed.
#include "agent/state/gpd.h"
#include "agent/state/interface_block.h"
#include "agent/state/text_table.h"
#include "agent/lobby/duel_link.h"
#include "agent/messages/message_record.h"
#include "agent/messages/message_store.h"
#include "agent/resources/dialogs.h"
#include "agent/resources/invitation_dialogs.h"
#include "agent/lobby_ui/invitation_windows.h"
#include "agent/lobby_ui/lobby_commands.h"
#include "agent/lobby_ui/message_dialogs.h"
#include "platform/window/dialog.h"
#include "tests/agent/state/temp_dir_fixture.h"
#include "tests/agent/window/window_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>

namespace {

using namespace platform::window;
using namespace agent::resources;
using agent::core::gpd;
using agent::messages::MessageRecord;

class InvitationDialogs : public agent::test::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // The shipped text file is copied into the test's own folder so that the dialogs load
        // their real texts, and so that Shipped() reads the same lines the checks compare against.
        std::filesystem::copy_file(OW_SOURCE_DIR "/data/Orbweave.txt", "Orbweave.txt");
        // Window classes, dialog templates and the invitation window hooks must all be in place
        // before Open starts a dialog thread, or FindWindow would find nothing to wait for.
        agent::test::EnsureAgentWindowClasses();
        agent::resources::RegisterDialogResources();
        agent::ui::InstallInvitationWindows();
    }
    void TearDown() override
    {
        // A dialog a failed check left open is closed, so its thread ends.
        for (int i = 0; i < 3; ++i) {
            // Up to three passes, each posting IDCANCEL to any dialog still up. After Result() has
            // consumed m_done, valid() is false, so the loop never waits and simply posts three
            // times.
            Hwnd open = FindWindow(CLASS_DIALOG);
            if (open && IsWindow(open))
                PostMessage(open, WM_COMMAND, IDCANCEL, 0);
            if (m_done.valid() && m_done.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
                break;
        }
        // The hooks and the outstanding invitation are cleared so the next test starts with none.
        // The waiting-dialog test relies on this, since a mark of 0 makes RunWaitingDialog end at
        // once.
        agent::lobby::SetDuelWindowHooks({});
        agent::lobby::MarkInvitationOut(0);
        TempDirTest::TearDown();
    }

    // Runs `body` on a thread of its own and waits for its dialog to show.
    Hwnd Open(std::function<int()> body)
    {
        // std::launch::async forces a real thread, so the dialog's modal loop runs beside the test
        // thread instead of blocking it. The future is kept in m_done for Result() and TearDown.
        m_done = std::async(std::launch::async, std::move(body));
        Hwnd dialog = nullptr;
        // If the dialog never becomes visible, the check fails but the handle is still returned,
        // possibly null, which is why every caller follows with ASSERT_NE.
        EXPECT_TRUE(agent::test::PumpUntil([&] {
            dialog = FindWindow(CLASS_DIALOG);
            return dialog != nullptr && IsWindowVisible(dialog);
        }));
        return dialog;
    }

    int Result()
    {
        // Result waits up to 10 s and returns -100, which no button here produces, for a dialog
        // that never ended. get() consumes the future, leaving m_done invalid.
        if (m_done.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            return -100;
        return m_done.get();
    }

    static std::string Text(Hwnd dialog, int id) { return GetWindowText(GetDlgItem(dialog, id)); }
    static std::string Shipped(const char* section, int index)
    {
        // Shipped returns line `index` of `section` in the text file copied in SetUp.
        return agent::core::LoadText(section)[index];
    }

    // The command is posted rather than sent, so it is handled by the dialog's own thread and loop
    // while the test thread goes on to Result().
    static void Press(Hwnd dialog, int id) { PostMessage(dialog, WM_COMMAND, static_cast<WParam>(id), 0); }

    std::future<int> m_done;
};

// The time fields are, in order, year, month, weekday, day, hour, minute, second and millisecond.
// So 2026-03-14 13:15 appears as "March, 14, 2026, at 01:15" followed by the second AMPM text.
MessageRecord StoredMessage()
{
    MessageRecord record
        = agent::messages::MakeMessageRecord(agent::messages::MSG_TEXT, 77, "Rival", "hi there");
    record.stTime = { 2026, 3, 0, 14, 13, 15, 0, 0 };
    return record;
}

TEST_F(InvitationDialogs, ReadDialogShowsTheMessageAndEndsWithTheButtonPressed)
{
    // Each pass opens a fresh read dialog, presses one of Reply, Delete or Cancel, and expects
    // that same id back as the dialog's result.
    for (int button : { agent::ui::READ_REPLY, agent::ui::READ_DELETE, static_cast<int>(IDCANCEL) }) {
        SCOPED_TRACE(button);
        MessageRecord record = StoredMessage();
        Hwnd dialog = Open([record] { return agent::ui::ReadMessageDialog(record, nullptr); });
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(GetWindowText(dialog), "Message from Rival");
        EXPECT_EQ(Text(dialog, IDC_READ_FROM), "Rival");
        EXPECT_EQ(Text(dialog, IDC_READ_TEXT), "hi there");
        EXPECT_EQ(Text(dialog, IDC_READ_DATE), "March, 14, 2026, at 01:15 " + Shipped("AMPM", 1));
        EXPECT_EQ(Text(dialog, IDC_READ_REPLY), Shipped("MISC_DIALOG_TITLES", 5));
        // Nobody is reachable without a session: the reply button is off.
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_READ_REPLY)));
        Rect window;
        GetWindowRect(dialog, window);
        // The read dialog has a fixed outer size of 386 by 140, whatever the message length.
        EXPECT_EQ(window.Width(), 386);
        EXPECT_EQ(window.Height(), 140);
        Press(dialog, button);
        EXPECT_EQ(Result(), button);
    }
}

// The texts of the records the message file holds that are not marked deleted.
std::vector<std::string> StoredTexts()
{
    std::vector<std::string> texts;
    std::error_code error;
    // A missing message file sets `error`, and the list comes back empty instead of throwing.
    auto size = std::filesystem::file_size("OrbWeave/GlobalMsg.dat", error);
    if (error)
        return texts;
    // Records are numbered from 1 after the header. For example, a file of header plus three
    // records gives count 3 and reads records 1, 2 and 3.
    auto count = static_cast<uint32_t>(
        (size - agent::messages::MESSAGE_FILE_HEADER_SIZE) / agent::messages::MESSAGE_RECORD_SIZE);
    for (uint32_t number = 1; number <= count; ++number) {
        MessageRecord record;
        // ReadLoggedMessage returns 0 on success. Records whose kind is MSG_DELETED are left out,
        // so the list shows what a reader would still see.
        if (agent::messages::ReadLoggedMessage(agent::messages::MESSAGE_FILE_GLOBAL, number, record) == 0
            && record.dwKind != agent::messages::MSG_DELETED)
            texts.push_back(agent::messages::MessageText(record));
    }
    return texts;
}

// Delete and Reply remove the message the read dialog showed, also when an
// invitation withdrawn while it was open has compacted the file and a new
// message has taken the number the list gave it.
TEST_F(InvitationDialogs, ReadDialogRemovesTheMessageItShowed)
{
    // `compacted` says whether the file is rewritten while the dialog is open, between its opening
    // and the button press.
    struct Row {
        const char* name;
        int button;
        bool compacted;
    };
    const Row rows[] = {
        { "deleted", agent::ui::READ_DELETE, false },
        { "deleted after a compaction", agent::ui::READ_DELETE, true },
        { "answered after a compaction", agent::ui::READ_REPLY, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty file, so the invitation gets number 1 and the shown
        // message number 2, which is the number passed to OpenStoredPrivateMessage.
        std::filesystem::remove("OrbWeave/GlobalMsg.dat");
        auto invitation
            = agent::messages::MakeMessageRecord(agent::messages::MSG_DUEL_INVITE, 9, "Inviter", "A duel?");
        ASSERT_EQ(agent::messages::LogMessage(invitation, agent::messages::MESSAGE_FILE_KIND_GLOBAL), 0);
        MessageRecord shown = StoredMessage();
        ASSERT_EQ(agent::messages::LogMessage(shown, agent::messages::MESSAGE_FILE_KIND_GLOBAL), 0);
        Hwnd dialog = Open([shown] {
            agent::ui::OpenStoredPrivateMessage(nullptr, 2, shown);
            return 0;
        });
        ASSERT_NE(dialog, nullptr);
        // Removing sender 9's invitation compacts the file, which moves "hi there" to number 1.
        // The later message is then appended at number 2, the number the dialog was opened with.
        if (row.compacted) {
            ASSERT_EQ(agent::messages::RemoveInvitationsFrom(agent::messages::MESSAGE_FILE_GLOBAL, 9), 0);
            auto later
                = agent::messages::MakeMessageRecord(agent::messages::MSG_TEXT, 78, "Other", "came later");
            ASSERT_EQ(agent::messages::LogMessage(later, agent::messages::MESSAGE_FILE_KIND_GLOBAL), 0);
        }
        // Both Delete and Reply must remove "hi there" wherever it now sits, not whatever record
        // holds number 2. The lambda returns 0 whatever the dialog decides.
        Press(dialog, row.button);
        EXPECT_EQ(Result(), 0);
        std::vector<std::string> left = StoredTexts();
        // After a compaction only "came later" may remain. Without one, the invitation is
        // untouched and is the only record left.
        if (row.compacted)
            EXPECT_EQ(left, std::vector<std::string>({ "came later" }));
        else
            EXPECT_EQ(left, std::vector<std::string>({ "A duel?" }));
    }
}

TEST_F(InvitationDialogs, DateLineOnATwelveHourClock)
{
    struct Row {
        const char* name;
        uint16_t hour, minute;
        const char* clock;
        int ampm;
    };
    // Each row traces the hour: 12:05 stays "12:05" with AMPM 0, 0:30 shows as "00:30" with AMPM
    // 0, 13:15 becomes "01:15" with AMPM 1, and 23:59 becomes "11:59" with AMPM 1.
    const Row rows[] = {
        { "five past noon", 12, 5, "12:05", 0 },
        { "half past midnight", 0, 30, "00:30", 0 },
        { "quarter past one", 13, 15, "01:15", 1 },
        { "just before midnight", 23, 59, "11:59", 1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        agent::messages::MessageTime time { 2026, 12, 0, 13, row.hour, row.minute, 0, 0 };
        EXPECT_EQ(agent::ui::MessageDateLine(time),
            std::string("December, 13, 2026, at ") + row.clock + " " + Shipped("AMPM", row.ampm));
    }
    // A month out of range (a damaged file) names no month and reads nothing past the table.
    agent::messages::MessageTime bad { 2026, 13, 0, 1, 1, 1, 0, 0 };
    // rfind(..., 0) == 0 holds only when the line begins with ", 1, 2026", that is, when the month
    // name is empty.
    EXPECT_EQ(agent::ui::MessageDateLine(bad).rfind(", 1, 2026", 0), 0u);
}

TEST_F(InvitationDialogs, WriteDialogKeepsAtMost255Characters)
{
    struct Row {
        const char* name;
        std::string typed;
        size_t kept;
    };
    // Typed text is cut to its first 255 characters. Percent directives are stored exactly as
    // typed, 8 characters for "%s %n %x".
    const Row rows[] = {
        { "empty", "", 0 },
        { "255", std::string(255, 'a'), 255 },
        { "300", std::string(300, 'b'), 255 },
        { "format directives", "%s %n %x", 8 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto record = std::make_shared<MessageRecord>(
            agent::messages::MakeMessageRecord(agent::messages::MSG_TEXT, 77, "Rival", "old text"));
        Hwnd dialog = Open([record] { return agent::ui::WriteMessageDialog(*record, nullptr); });
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(GetWindowText(dialog), "Message to Rival");
        EXPECT_EQ(Text(dialog, IDC_WRITE_TO), "Rival");
        EXPECT_EQ(Text(dialog, IDC_WRITE_HINT), Shipped("INPUT_LIMIT", 0));
        // The edit box is filled from the test thread while the dialog thread owns it; Press then
        // ends the dialog with IDOK.
        SetDlgItemText(dialog, IDC_WRITE_TEXT, row.typed.c_str());
        Press(dialog, IDOK);
        EXPECT_EQ(Result(), IDOK);
        // On IDOK the dialog replaces "old text" in the caller's record. For example, 300 'b's
        // keep 255.
        EXPECT_EQ(agent::messages::MessageText(*record), row.typed.substr(0, row.kept));
    }
}

TEST_F(InvitationDialogs, AcceptDialogAnswersAndCanBeCancelledFromOutside)
{
    // -1 stands for no button: the dialog is then ended from the receive side through
    // CloseAcceptDeclineDialog.
    for (int button : { IDC_ACCEPT, IDC_DECLINE, -1 }) {
        SCOPED_TRACE(button);
        Hwnd dialog = Open([] { return agent::ui::AcceptDeclineDialog("R&D %s", "%s challenges you"); });
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(agent::ui::AcceptDeclineDialogOpen());
        // The name is shown as it is: no second substitution, no mnemonic.
        EXPECT_EQ(Text(dialog, IDC_ACCEPT_PROMPT), "R&D %s challenges you");
        EXPECT_EQ(Text(dialog, IDC_ACCEPT), Shipped("MISC_DIALOG_TITLES", 3));
        if (button < 0) {
            agent::ui::CloseAcceptDeclineDialog(IDCANCEL);
            EXPECT_EQ(Result(), IDCANCEL);
        } else {
            Press(dialog, button);
            EXPECT_EQ(Result(), button);
        }
        EXPECT_FALSE(agent::ui::AcceptDeclineDialogOpen());
    }
}

TEST_F(InvitationDialogs, WaitingDialogEndsByTheAnswerOrTheWithdrawal)
{
    struct Row {
        const char* name;
        std::function<void(Hwnd)> end;
        int result;
    };
    // Reads the duel window hooks fresh on each call, as installed by InstallInvitationWindows in
    // SetUp.
    auto hooks = [] { return agent::lobby::CurrentDuelWindowHooks(); };
    // The user's Cancel gives DUEL_DIALOG_CANCEL. A close from the receive side with OK gives OK,
    // but one with CANCEL gives WAITING_DIALOG_REFUSED, so the caller can tell a refusal from a
    // withdrawal.
    const Row rows[] = {
        { "withdrawn", [](Hwnd dialog) { Press(dialog, IDCANCEL); }, agent::lobby::DUEL_DIALOG_CANCEL },
        { "answered", [&](Hwnd) { EXPECT_TRUE(hooks().closeWaitingDialog(agent::lobby::DUEL_DIALOG_OK)); },
            agent::lobby::DUEL_DIALOG_OK },
        { "busy", [&](Hwnd) { EXPECT_TRUE(hooks().closeWaitingDialog(agent::lobby::DUEL_DIALOG_CANCEL)); },
            agent::lobby::WAITING_DIALOG_REFUSED },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A non-zero mark makes the waiting dialog stay open until one of the three endings.
        agent::lobby::MarkInvitationOut(42);
        Hwnd dialog = Open([] { return agent::ui::RunWaitingDialog("Rival"); });
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(hooks().waitingDialogOpen());
        EXPECT_EQ(GetWindowText(dialog), Shipped("WDLDLG_BUTTONS", 1) + std::string(": Rival"));
        EXPECT_EQ(Text(dialog, IDC_WAITING_TEXT), "Waiting for Rival to answer your challenge...");
        EXPECT_EQ(Text(dialog, IDCANCEL), Shipped("INVITE_TEXT", 2));
        row.end(dialog);
        EXPECT_EQ(Result(), row.result);
        EXPECT_FALSE(hooks().waitingDialogOpen());
    }
    // The answer came before the dialog: it ends at once, and nothing is left to close.
    agent::lobby::MarkInvitationOut(0);
    // With no invitation out, the dialog returns OK without showing. closeWaitingDialog then
    // returns false because nothing is open.
    EXPECT_EQ(agent::ui::RunWaitingDialog("Rival"), agent::lobby::DUEL_DIALOG_OK);
    EXPECT_FALSE(hooks().closeWaitingDialog(agent::lobby::DUEL_DIALOG_OK));
}

TEST_F(InvitationDialogs, CountdownIgnoresEnterAndEscapeAndEndsOnTheOpponentsAnswer)
{
    // The opponent counts as registered, so the countdown keeps running until a command or a tick
    // ends it.
    gpd.m_bOpponentRegistered = 1;
    Hwnd dialog = Open([] {
        agent::ui::RunCountdownDialog();
        return 0;
    });
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Text(dialog, IDC_COUNTDOWN_SECONDS), "30");
    EXPECT_EQ(Text(dialog, IDC_COUNTDOWN_LINE1), Shipped("AUTOCONCEDE", 0));
    EXPECT_EQ(Text(dialog, IDC_COUNTDOWN_LINE2), Shipped("AUTOCONCEDE", 1));
    Rect window;
    GetWindowRect(dialog, window);
    EXPECT_EQ(window.left, 25);
    EXPECT_EQ(window.top, 25);
    Press(dialog, IDOK);
    Press(dialog, IDCANCEL);
    EXPECT_EQ(m_done.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_TRUE(IsWindow(dialog));
    agent::lobby::CurrentDuelWindowHooks().commandCountdownDialog(agent::lobby::COUNTDOWN_CANCEL_COMMAND);
    EXPECT_EQ(Result(), 0);
    // Nothing was conceded.
    EXPECT_EQ(gpd.m_bOpponentRegistered.load(), 1u);
}

TEST_F(InvitationDialogs, CountdownEndsWhenTheLinkIsGoneAtATick)
{
    gpd.m_bOpponentRegistered = 1;
    Hwnd dialog = Open([] {
        agent::ui::RunCountdownDialog();
        return 0;
    });
    ASSERT_NE(dialog, nullptr);
    // Clearing the flag while the countdown is open ends it at its next tick. Result allows up to
    // 10 s for that.
    gpd.m_bOpponentRegistered = 0;
    EXPECT_EQ(Result(), 0);
}

TEST_F(InvitationDialogs, ForfeitPromptEndsWithCancelOrTheOpponentsConcession)
{
    gpd.m_bOpponentRegistered = 1;
    // Cancel pressed by the user gives DUEL_DIALOG_CANCEL. closeForfeitPrompt(OK), the opponent's
    // concession, gives DUEL_DIALOG_OK.
    for (int result : { agent::lobby::DUEL_DIALOG_CANCEL, agent::lobby::DUEL_DIALOG_OK }) {
        SCOPED_TRACE(result);
        Hwnd dialog = Open([] { return agent::ui::RunForfeitPrompt(); });
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(Text(dialog, IDC_FORFEIT_TEXT), Shipped("TURNTIMEOUT", 0));
        EXPECT_EQ(Text(dialog, IDCANCEL), Shipped("CONNECT_BUTTONS", 4));
        if (result == agent::lobby::DUEL_DIALOG_CANCEL)
            Press(dialog, IDCANCEL);
        else
            agent::lobby::CurrentDuelWindowHooks().closeForfeitPrompt(agent::lobby::DUEL_DIALOG_OK);
        EXPECT_EQ(Result(), result);
    }
    // The opponent conceded before the prompt existed: it does not stay up.
    gpd.m_bOpponentRegistered = 0;
    // With the flag already 0, the prompt returns OK at once instead of waiting for a close.
    EXPECT_EQ(agent::ui::RunForfeitPrompt(), agent::lobby::DUEL_DIALOG_OK);
}

TEST_F(InvitationDialogs, TauntBarSendsAtMost255CharactersOrNothing)
{
    struct Row {
        const char* name;
        std::string typed;
        int button;
        bool sent;
        size_t kept;
    };
    // Even an empty text sent with OK counts as sent, and it overwrites "unchanged" with "".
    // Cancel returns false and leaves the string alone.
    const Row rows[] = {
        { "empty", "", IDOK, true, 0 },
        { "short", "take that", IDOK, true, 9 },
        { "too long", std::string(400, 't'), IDOK, true, 255 },
        { "cancelled", "never mind", IDCANCEL, false, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The string sits behind a shared_ptr copied into the lambda, so the dialog thread writes
        // the same string the test reads after Result().
        auto text = std::make_shared<std::string>("unchanged");
        Hwnd bar = Open([text] { return agent::ui::RunTauntBar(*text) ? 1 : 0; });
        ASSERT_NE(bar, nullptr);
        Rect window;
        GetWindowRect(bar, window);
        EXPECT_EQ(window.Width(), 640);
        EXPECT_EQ(window.Height(), 36);
        // The bar is 640 wide and centred on the maximized area, 320 being half its width. Its top
        // is 50 above that area's bottom.
        EXPECT_EQ(window.left, GetSystemMetrics(SM_CXMAXIMIZED) / 2 - 320);
        EXPECT_EQ(window.top, GetSystemMetrics(SM_CYMAXIMIZED) - 50);
        EXPECT_EQ(Text(bar, IDOK), Shipped("IDC_SENDTAUNT", 0));
        SetDlgItemText(bar, IDC_TAUNT_TEXT, row.typed.c_str());
        Press(bar, row.button);
        EXPECT_EQ(Result(), row.sent ? 1 : 0);
        if (row.sent) {
            EXPECT_EQ(*text, row.typed.substr(0, row.kept));
        } else {
            EXPECT_EQ(*text, "unchanged");
        }
    }
}

} // namespace
