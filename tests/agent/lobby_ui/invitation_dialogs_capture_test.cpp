// Pictures of the message, invitation and duel dialogs and the taunt bar,
// drawn by their own dialog procedures with the real theme, texts and font,
// and taken from the headless display. They are written for the docs only
// when ORBWEAVE_CAPTURE_RUN names a laid-out game folder and
// ORBWEAVE_CAPTURE_OUT a folder for the PNG files
// (docs/screenshots/capture.sh does both); otherwise the test is skipped.
#include "agent/state/gpd.h"
#include "agent/window/wardling.h"
#include "agent/graphics/theme.h"
#include "agent/lobby/duel_link.h"
#include "agent/messages/message_record.h"
#include "agent/resources/dialogs.h"
#include "agent/resources/invitation_dialogs.h"
#include "agent/lobby_ui/invitation_windows.h"
#include "agent/lobby_ui/message_dialogs.h"
#include "platform/display/display.h"
#include "platform/window/dialog.h"
#include "tests/agent/window/capture_support.h"
#include "tests/agent/window/window_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

namespace {

using namespace platform::window;
using namespace agent::resources;
using platform::display::Image;

class InvitationDialogsCapture : public testing::Test {
protected:
    void SetUp() override
    {
        if (!m_folders.Enter())
            GTEST_SKIP() << agent::test::CAPTURE_NOT_ASKED;
        agent::core::gpd.Reset();
        (void)agent::core::CreateProgramFonts();
        agent::core::CreateProgramBrushes();
        agent::graphics::LoadTheme(agent::graphics::DEFAULT_THEME);
        agent::test::EnsureAgentWindowClasses();
        agent::resources::RegisterDialogResources();
        agent::ui::InstallInvitationWindows();
    }
    void TearDown() override
    {
        if (!m_folders.Entered())
            return;
        agent::lobby::SetDuelWindowHooks({});
        agent::lobby::MarkInvitationOut(0);
        agent::graphics::UnloadTheme();
        agent::core::DeleteDecorativeFont();
        m_folders.Leave();
    }

    // Opens the dialog `body` runs, lets `fill` type into it, takes its
    // picture as `name`, then ends it with `end`.
    void Capture(
        const char* name, std::function<int()> body, int end, const std::function<void(Hwnd)>& fill = nullptr)
    {
        SCOPED_TRACE(name);
        auto done = std::async(std::launch::async, std::move(body));
        Hwnd dialog = nullptr;
        ASSERT_TRUE(agent::test::PumpUntil([&] {
            dialog = FindWindow(CLASS_DIALOG);
            return dialog != nullptr && IsWindowVisible(dialog);
        }));
        if (fill)
            fill(dialog);
        InvalidateRect(dialog, nullptr, true);
        // Let the dialog's own thread paint what it shows.
        platform::kernel::SleepMs(300);
        Rect rect;
        GetWindowRect(dialog, rect);
        EXPECT_TRUE(agent::test::WritePng(
            m_folders.Out() / name, agent::test::CropScreen(GetBackend().CaptureScreen(), rect)));
        PostMessage(dialog, WM_COMMAND, static_cast<WParam>(end), 0);
        EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }

    agent::test::CaptureFolders m_folders;
};

TEST_F(InvitationDialogsCapture, EachDialog)
{
    agent::messages::MessageRecord record = agent::messages::MakeMessageRecord(
        agent::messages::MSG_TEXT, 77, "Rival", "Good game yesterday! Fancy a rematch tonight after nine?");
    record.stTime = { 2026, 12, 0, 13, 21, 5, 0, 0 };
    Capture(
        "message_read_123.png", [record] { return agent::ui::ReadMessageDialog(record, nullptr); }, IDCANCEL);
    auto reply = std::make_shared<agent::messages::MessageRecord>(record);
    Capture(
        "message_write_124.png", [reply] { return agent::ui::WriteMessageDialog(*reply, nullptr); }, IDCANCEL,
        [](Hwnd dialog) {
            SetDlgItemText(dialog, IDC_WRITE_TEXT, "Sure, nine it is. Bring your best deck.");
        });
    Capture(
        "accept_decline_125.png",
        [] {
            return agent::ui::AcceptDeclineDialog(
                "Rival", "%s challenges you to a duel of Quarn. Do you accept?");
        },
        IDC_DECLINE);
    agent::lobby::MarkInvitationOut(77);
    Capture(
        "waiting_158.png", [] { return agent::ui::RunWaitingDialog("Rival"); }, IDCANCEL);
    agent::core::gpd.m_bOpponentRegistered = 1;
    Capture(
        "countdown_159.png",
        [] {
            agent::ui::RunCountdownDialog();
            return 0;
        },
        static_cast<int>(agent::lobby::COUNTDOWN_CANCEL_COMMAND));
    Capture(
        "forfeit_160.png", [] { return agent::ui::RunForfeitPrompt(); }, IDCANCEL);
    auto taunt = std::make_shared<std::string>();
    Capture(
        "taunt_bar_129.png", [taunt] { return agent::ui::RunTauntBar(*taunt) ? 1 : 0; }, IDCANCEL,
        [](Hwnd bar) { SetDlgItemText(bar, IDC_TAUNT_TEXT, "Is that all you've got?"); });
    agent::core::gpd.m_bOpponentRegistered = 0;
}

} // namespace
