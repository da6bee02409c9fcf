// The notice bar's procedure and Thread_NoticeTimer. The thread never touches
// the bar directly: it keeps the joined line under a lock and posts the bar a
// WM_NOTICE_UPDATE, so every window call runs on the bar's own thread.
#include "agent/window/notice_bar.h"

#include "agent/window/agent_window.h"
#include "agent/state/debug_log.h"
#include "agent/state/gpd.h"
#include "agent/state/notices.h"
#include "agent/state/options.h"
#include "agent/window/wardling.h"
#include "agent/graphics/paint.h"
#include "agent/graphics/palette.h"
#include "agent/graphics/theme.h"
#include "platform/kernel/threads.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace agent::core {

using namespace platform::window;
using platform::gdi::Rect;

namespace {
    constexpr const char* MODULE = "WdlWindowProc";
    constexpr int32_t TILE_SIDE = 32;
    constexpr WParam UPDATE_EXPIRED = 0x1;
    constexpr WParam UPDATE_COUNT_CHANGED = 0x2;
    // Space below the last line of a bar grown for a long line, in pixels.
    constexpr int32_t NOTICE_BAR_MARGIN = 6;

    std::mutex s_lineLock;
    std::string s_line;

    std::mutex s_threadLock;
    std::thread s_thread;

    void EraseNoticeBar(Hwnd hwnd, Hdc hdc)
    {
        Rect client;
        GetClientRect(hwnd, client);
        auto tile = agent::graphics::ThemePicture(agent::graphics::PICTURE_NOTICE_TILE);
        auto palette = agent::graphics::ProgramPalette();
        Rect source { 0, 0, TILE_SIDE, TILE_SIDE };
        for (int32_t y = 0; y < client.bottom; y += TILE_SIDE)
            for (int32_t x = 0; x < client.right; x += TILE_SIDE)
                agent::graphics::PaintPicture(
                    *hdc, Rect::FromXywh(x, y, TILE_SIDE, TILE_SIDE), tile.get(), source, palette);
        hdc->FrameRect(client, *platform::gdi::GetStockBrush(platform::gdi::StockBrush::Black));
        hdc->FrameRect(
            client.Inflate(-1, -1), *platform::gdi::GetStockBrush(platform::gdi::StockBrush::Gray));
    }

    // The bar's height for `line`: its usual height, or taller when the
    // wrapped line needs more (several long notices at once), so the newest
    // notice, which comes last, is never cut off. At most half the screen.
    int32_t NoticeBarHeight(Hwnd hwnd, const std::string& line)
    {
        Hdc hdc = GetDC(hwnd);
        if (!hdc)
            return NOTICE_BAR_HEIGHT;
        if (auto font = DecorativeFont())
            hdc->SelectFont(font);
        Rect text { NOTICE_TEXT_INDENT, 0, GetScreenSize().width, 0 };
        hdc->DrawText(line, text,
            platform::gdi::TEXT_FORMAT_WORD_BREAK | platform::gdi::TEXT_FORMAT_EDIT_CONTROL
                | platform::gdi::TEXT_FORMAT_CALC_RECT);
        ReleaseDC(hwnd, hdc);
        return std::clamp(text.bottom + NOTICE_BAR_MARGIN, NOTICE_BAR_HEIGHT, GetScreenSize().height / 2);
    }

    void PaintNoticeBar(Hwnd hwnd)
    {
        PaintStruct ps;
        Hdc hdc = BeginPaint(hwnd, ps);
        if (!hdc)
            return;
        agent::graphics::RealizeProgramPalette(*hdc, true);
        hdc->SetBackgroundMode(platform::gdi::BackgroundMode::Transparent);
        if (auto font = DecorativeFont())
            hdc->SelectFont(font);
        hdc->SetTextColour(platform::gdi::Rgb(0, 0, 0));
        Rect client;
        GetClientRect(hwnd, client);
        client.left += NOTICE_TEXT_INDENT;
        std::string line = CurrentNoticeLine();
        hdc->DrawText(
            line, client, platform::gdi::TEXT_FORMAT_WORD_BREAK | platform::gdi::TEXT_FORMAT_EDIT_CONTROL);
        EndPaint(hwnd, ps);
    }

    void OnNoticeUpdate(Hwnd hwnd, WParam flags)
    {
        if (CurrentNoticeLine().empty()) {
            ShowWindow(hwnd, SW_HIDE);
            return;
        }
        bool expired = (flags & UPDATE_EXPIRED) != 0;
        // A bar the user clicked away is hidden although the count may not
        // have changed since: a new notice must still bring it back.
        bool show = (flags & UPDATE_COUNT_CHANGED) != 0 || !IsWindowVisible(hwnd);
        Rect shown;
        int32_t height = NoticeBarHeight(hwnd, CurrentNoticeLine());
        bool resize = GetWindowRect(hwnd, shown) == WINDOW_OK && shown.bottom - shown.top != height;
        if (show || resize)
            SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, GetScreenSize().width, height, SWP_NOACTIVATE);
        if (expired || show || resize) {
            InvalidateRect(hwnd, nullptr, true);
            UpdateWindow(hwnd);
        }
        if (show)
            ShowWindow(hwnd, SW_SHOWNA);
    }
}

std::string CurrentNoticeLine()
{
    std::lock_guard lock(s_lineLock);
    return s_line;
}

LResult NoticeBarProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
{
    LResult paletteResult = 0;
    if (HandleProgramPaletteMessage(hwnd, message, wParam, paletteResult))
        return paletteResult;
    switch (message) {
    case WM_ERASEBKGND:
        EraseNoticeBar(hwnd, reinterpret_cast<Hdc>(wParam));
        return 1;
    case WM_PAINT:
        PaintNoticeBar(hwnd);
        return 0;
    case WM_LBUTTONUP:
        ClearNotices();
        {
            std::lock_guard lock(s_lineLock);
            s_line.clear();
        }
        ShowWindow(hwnd, SW_HIDE);
        return 0;
    case WM_SETFOCUS:
        if (Hwnd previous = reinterpret_cast<Hwnd>(wParam); previous && IsWindow(previous))
            SetFocus(previous);
        return 0;
    case WM_NOTICE_UPDATE:
        OnNoticeUpdate(hwnd, wParam);
        return 0;
    case WM_NOTICE_QUIT:
        PostQuitMessage(0);
        return 0;
    case WM_DESTROY:
        SetSharedWindow(SharedWindow::NoticeBar, nullptr);
        return 0;
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

void Thread_NoticeTimer(Hwnd noticeBar)
{
    int previousActive = -1; // the first pass always reports (and hides the bar)
    // How long the notices have waited since the last pass: a pass interval
    // while notices are shown; none after an idle wait, which a newly queued
    // notice ends, so it is shown at once and keeps its whole lifetime.
    uint32_t elapsedMs = NOTICE_TIMER_PASS_MS;
    while (gpd.m_bRunning.load()) {
        NoticePass pass = AgeNotices(elapsedMs);
        {
            std::lock_guard lock(s_lineLock);
            s_line = pass.line;
        }
        WParam flags = 0;
        if (pass.expired)
            flags |= UPDATE_EXPIRED;
        if (pass.active != previousActive)
            flags |= UPDATE_COUNT_CHANGED;
        previousActive = pass.active;
        if (flags)
            PostMessage(noticeBar, WM_NOTICE_UPDATE, flags, 0);
        if (pass.active == 0) {
            // Nothing left to age (the bar has been told): no pass until a
            // notice is queued or the timer is stopped.
            WaitForQueuedNotice();
            elapsedMs = 0;
            continue;
        }
        platform::kernel::SleepMs(NOTICE_TIMER_PASS_MS);
        elapsedMs = NOTICE_TIMER_PASS_MS;
    }
    WriteDebugString("Message timer thread shutting down", LOG_PROGRESS, MODULE, __LINE__);
}

bool StartNoticeTimer(Hwnd noticeBar)
{
    std::lock_guard lock(s_threadLock);
    if (s_thread.joinable())
        return true;
    s_thread = std::thread(Thread_NoticeTimer, noticeBar);
    return true;
}

void StopNoticeTimer()
{
    std::thread thread;
    {
        std::lock_guard lock(s_threadLock);
        thread = std::move(s_thread);
    }
    // The run flag is clear: a timer waiting for a notice sees it now.
    WakeNoticeWaiter();
    if (thread.joinable())
        thread.join();
}

} // namespace agent::core
