// Pictures of the agent window in each network state and of the notice bar,
// drawn by their own window procedures with the real theme, texts and font,
// and taken from the headless display. They are written for the docs only
// when ORBWEAVE_CAPTURE_RUN names a laid-out game folder and
// ORBWEAVE_CAPTURE_OUT a folder for the PNG files
// (docs/screenshots/capture.sh does both); otherwise the test is skipped.
#include "agent/window/agent_window.h"

#include "agent/state/gpd.h"
#include "agent/window/notice_bar.h"
#include "agent/state/notices.h"
#include "agent/window/wardling.h"
#include "agent/graphics/theme.h"
#include "agent/state/net_state.h"
#include "tests/agent/window/capture_support.h"
#include "platform/display/display.h"
#include "tests/agent/window/window_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace agent::core;
using namespace platform::window;
using agent::test::CropScreen;
using agent::test::WritePng;
using platform::display::Image;

constexpr int SCREEN_WIDTH = 1024;
// The states side by side, scaled up so a reader can see the pixels.
constexpr int SHEET_SCALE = 3;
constexpr int SHEET_GAP = 12;
constexpr uint32_t SHEET_BACKGROUND = 0xFF202830;

class AgentWindowCapture : public testing::Test {
protected:
    void SetUp() override
    {
        if (!m_folders.Enter())
            GTEST_SKIP() << agent::test::CAPTURE_NOT_ASKED;
        gpd.Reset();
        gpd.m_bShowSystemMessages = 1;
        (void)CreateProgramFonts();
        agent::graphics::LoadTheme(agent::graphics::DEFAULT_THEME);
        agent::test::EnsureAgentWindowClasses();
        m_agent = CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, AGENT_WINDOW_CLASS, "", WS_POPUP,
            SCREEN_WIDTH - AGENT_WINDOW_SIZE, 0, AGENT_WINDOW_SIZE, AGENT_WINDOW_SIZE, nullptr, 0, nullptr);
        ASSERT_NE(m_agent, nullptr);
        ShowWindow(m_agent, SW_SHOWNA);
    }
    void TearDown() override
    {
        if (!m_folders.Entered())
            return;
        gpd.m_bRunning = 0;
        StopNoticeTimer();
        for (Hwnd hwnd : { m_agent, m_bar })
            if (hwnd && IsWindow(hwnd))
                DestroyWindow(hwnd);
        Msg msg;
        while (PeekMessage(msg, PM_REMOVE)) { }
        agent::graphics::UnloadTheme();
        DeleteDecorativeFont();
        m_folders.Leave();
    }

    Image PaintAgent()
    {
        InvalidateRect(m_agent, nullptr, false);
        UpdateWindow(m_agent);
        return CropScreen(GetBackend().CaptureScreen(),
            Rect::FromXywh(SCREEN_WIDTH - AGENT_WINDOW_SIZE, 0, AGENT_WINDOW_SIZE, AGENT_WINDOW_SIZE));
    }

    agent::test::CaptureFolders m_folders;
    Hwnd m_agent = nullptr;
    Hwnd m_bar = nullptr;
};

TEST_F(AgentWindowCapture, EachNetworkStateWithTheStripsLit)
{
    const uint32_t states[] = { agent::lobby::NETSTATE_OFFLINE, agent::lobby::NETSTATE_CONNECTED,
        agent::lobby::NETSTATE_USERS, agent::lobby::NETSTATE_OPPONENT, agent::lobby::NETSTATE_DROP };
    Image sheet;
    sheet.width = int(std::size(states)) * (AGENT_WINDOW_SIZE * SHEET_SCALE + SHEET_GAP) + SHEET_GAP;
    sheet.height = AGENT_WINDOW_SIZE * SHEET_SCALE + 2 * SHEET_GAP;
    sheet.pixels.assign(size_t(sheet.width) * size_t(sheet.height), SHEET_BACKGROUND);
    for (auto& indicator : gpd.m_dwIndicators)
        indicator = 1;
    for (size_t i = 0; i < std::size(states); ++i) {
        gpd.m_nNetState = states[i];
        // A few paints in, so the strips stand mid-way through their pulse.
        ResetStripFrames();
        Image window;
        for (int paint = 0; paint < 3; ++paint)
            window = PaintAgent();
        std::string name = "agent_window_state_" + std::to_string(states[i]) + ".png";
        ASSERT_TRUE(WritePng(m_folders.Out() / name, window)) << name;
        int left = SHEET_GAP + int(i) * (AGENT_WINDOW_SIZE * SHEET_SCALE + SHEET_GAP);
        for (int y = 0; y < sheet.height - 2 * SHEET_GAP; ++y)
            for (int x = 0; x < AGENT_WINDOW_SIZE * SHEET_SCALE; ++x)
                sheet.pixels[size_t(SHEET_GAP + y) * size_t(sheet.width) + size_t(left + x)]
                    = window.At(x / SHEET_SCALE, y / SHEET_SCALE);
    }
    ASSERT_TRUE(WritePng(m_folders.Out() / "agent_window_states.png", sheet));
}

TEST_F(AgentWindowCapture, NoticeBarWithThreeNotices)
{
    m_bar = CreateWindowEx(
        WS_EX_TOOLWINDOW | WS_EX_TOPMOST, NOTICE_BAR_CLASS, "", WS_POPUP, 0, 0, 0, 0, nullptr, 0, nullptr);
    ASSERT_NE(m_bar, nullptr);
    gpd.m_bRunning = 1;
    ASSERT_TRUE(StartNoticeTimer(m_bar));
    // Notices as they arrive after connecting. The bar joins them with ". "
    // and ends the line with ".", so the texts carry no final full stop.
    QueueNoticeText("Welcome to the lobby, Player1! Good luck in your duels");
    QueueNoticeText("New message from Mira. Open the lobby to read it");
    QueueNoticeText("Tomas wants to chat");
    ASSERT_TRUE(
        agent::test::PumpUntil([&] { return IsWindowVisible(m_bar) && !CurrentNoticeLine().empty(); }));
    UpdateWindow(m_bar);
    Image screen = GetBackend().CaptureScreen();
    ASSERT_TRUE(WritePng(m_folders.Out() / "notice_bar.png",
        CropScreen(screen, Rect::FromXywh(0, 0, SCREEN_WIDTH, NOTICE_BAR_HEIGHT))));
}

} // namespace
