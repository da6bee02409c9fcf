// Pictures of the chat window in use and of the player information dialog,
// drawn by their own dialog procedures with the default theme, the shipped
// texts and fonts on the headless display. They are written for the docs
// only when ORBWEAVE_CAPTURE_RUN names a laid-out game folder and
// ORBWEAVE_CAPTURE_OUT a folder for the PNG files (docs/screenshots/capture.sh
// does both); otherwise the test is skipped.
#include "agent/state/gpd.h"
#include "agent/window/wardling.h"
#include "agent/graphics/theme.h"
#include "protocol/wire/player_records.h"
#include "agent/resources/chat_dialogs.h"
#include "agent/lobby_ui/chat_window.h"
#include "agent/lobby_ui/player_info_dialog.h"
#include "platform/display/display.h"
#include "platform/window/dialog.h"
#include "tests/agent/window/capture_support.h"
#include "tests/agent/window/window_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace platform::window;
using agent::core::gpd;
using platform::display::Image;

// Repaints the window at once, so the capture shows what it draws now rather than a stale frame,
// then cuts the window's screen rectangle out of a capture of the whole headless screen.
Image CaptureWindow(Hwnd hwnd)
{
    InvalidateRect(hwnd, nullptr, true);
    UpdateWindow(hwnd);
    Rect rect;
    GetWindowRect(hwnd, rect);
    return agent::test::CropScreen(GetBackend().CaptureScreen(), rect);
}

// Sets up fonts, brushes, the default theme and the chat window classes for each capture. Its
// teardown undoes only what a successful SetUp did.
class ChatCapture : public testing::Test {
protected:
    void SetUp() override
    {
        // Enter fails when the capture folders are not named, and the test is then skipped.
        // TearDown checks Entered for the same reason, so a skipped test tears down nothing.
        if (!m_folders.Enter())
            GTEST_SKIP() << agent::test::CAPTURE_NOT_ASKED;
        // Fonts, brushes and the theme are made before any dialog opens, so the dialogs draw with
        // them from their first paint.
        gpd.Reset();
        (void)agent::core::CreateProgramFonts();
        agent::core::CreateProgramBrushes();
        agent::graphics::LoadTheme(agent::graphics::DEFAULT_THEME);
        agent::test::EnsureAgentWindowClasses();
        agent::ui::InstallChatWindows();
        // The local name is written under the player lock. It is the name the chat window lists
        // for the local player and uses for lines typed into it.
        std::lock_guard lock(gpd.m_playerLock);
        agent::lobby::SetFieldText(gpd.m_szLocalName, "Tester");
    }
    void TearDown() override
    {
        if (!m_folders.Entered())
            return;
        agent::ui::LeaveChat();
        agent::ui::ClosePlayerInfoDialogs();
        Msg msg;
        // Drains whatever the closed windows left queued, so no message outlives the theme and
        // font unloaded below or reaches the next test.
        while (PeekMessage(msg, PM_REMOVE)) { }
        agent::graphics::UnloadTheme();
        agent::core::DeleteDecorativeFont();
        m_folders.Leave();
    }

    agent::test::CaptureFolders m_folders;
};

TEST_F(ChatCapture, ChatOfThreeWithLinesAndInput)
{
    ASSERT_EQ(agent::ui::OpenChatWindow(), 0);
    Hwnd chat = agent::core::GetSharedWindow(agent::core::SharedWindow::Chat);
    const std::pair<const char*, const char*> lines[] = {
        { "OrbWeave", "Alice has joined the chat." },
        { "OrbWeave", "FifteenCharName has joined the chat." },
        { "Alice", "Evening all. Anyone up for a duel after this?" },
        { "FifteenCharName", "Give me five minutes, my deck needs a last look." },
        { "Tester", "I'll watch the lobby and invite you both." },
    };
    // Each line enters the way a line from the network does, through WM_CHAT_LINE with a pointer
    // to a ChatLine on this stack. The call returns only once the line is handled, so the record
    // lives long enough.
    for (auto [speaker, text] : lines) {
        agent::ui::ChatLine line;
        agent::lobby::SetFieldText(line.szName, speaker);
        agent::lobby::SetFieldText(line.szText, text);
        SendMessage(chat, agent::ui::WM_CHAT_LINE, 0, reinterpret_cast<LParam>(&line));
    }
    // The local name is already in the participants box from opening; these two join it, giving
    // the chat of three.
    for (const char* name : { "Alice", "FifteenCharName" })
        SendDlgItemMessage(chat, agent::resources::IDC_CHAT_PARTICIPANTS, LB_INSERTSTRING, 0,
            reinterpret_cast<LParam>(name));
    SetDlgItemText(chat, agent::resources::IDC_CHAT_INPUT, "See you at the table");
    ASSERT_TRUE(agent::test::WritePng(m_folders.Out() / "chat_window.png", CaptureWindow(chat)));
}

TEST_F(ChatCapture, PlayerInformationWithABadge)
{
    // Set to the id that OpenPlayerInfoDialog is given below.
    gpd.m_dpidLocal = 0x4242;
    {
        std::lock_guard lock(gpd.m_playerLock);
        agent::lobby::PlayerInfoRecord& info = gpd.m_localInfo;
        agent::lobby::SetFieldText(info.szScreenName, "FifteenCharName");
        agent::lobby::SetFieldText(info.szRealName, "Alexandra Quillfeather-Montgomery");
        agent::lobby::SetFieldText(info.szEmail, "alexandra.quillfeather@example.invalid");
        agent::lobby::SetFieldText(info.szQuote, "Every card is a promise; play the ones you can keep.");
        agent::lobby::SetFieldText(info.szDate, "12/13/2026");
        info.dwQtlWins = 41;
        info.dwQtlLosses = 17;
        info.dwQtlDraws = 3;
        info.dwOverallWins = 120;
        info.dwOverallLosses = 64;
        info.dwOverallDraws = 9;
        info.dwQtlRanking = 1874;
        info.byConcedeRate = 4;
        info.byDisconnectRate = 1;
    }
    Hwnd dialog = agent::ui::OpenPlayerInfoDialog(0x4242, 1);
    ASSERT_NE(dialog, nullptr);
    // Pumps messages until the disconnect-rate field reads "1%", the text for byDisconnectRate =
    // 1, so the picture is not taken of a dialog still filling in.
    ASSERT_TRUE(agent::test::PumpUntil([&] {
        return GetWindowText(GetDlgItem(dialog, agent::resources::IDC_INFO_DISCONNECT_RATE)) == "1%";
    }));
    ASSERT_TRUE(agent::test::WritePng(m_folders.Out() / "player_info.png", CaptureWindow(dialog)));
}

} // namespace
