// The notice bar: the strip across the top of the screen that shows the
// queued notices as one line, and Thread_NoticeTimer, which ages them every
// 250 ms while any is shown, packs and joins them, and tells the bar when to
// show, repaint or hide; with none shown it waits for the next to be queued.
#pragma once

#include "platform/window/window.h"

#include <cstdint>
#include <string>

namespace agent::core {

// Posted by the timer thread to the bar: wParam bit 0 a notice expired,
// bit 1 the number of notices changed.
constexpr uint32_t WM_NOTICE_UPDATE = platform::window::WM_USER + 301;
// Posted to the bar to end the program when the agent window is missing.
constexpr uint32_t WM_NOTICE_QUIT = platform::window::WM_USER + 302;
constexpr uint32_t NOTICE_TIMER_PASS_MS = 250;
constexpr int32_t NOTICE_BAR_HEIGHT = 50;
// The text starts this far in from the bar's left edge (the tile's emblem).
constexpr int32_t NOTICE_TEXT_INDENT = 48;

platform::window::LResult NoticeBarProc(platform::window::Hwnd hwnd, uint32_t message,
    platform::window::WParam wParam, platform::window::LParam lParam);

// Thread body, while gpd.m_bRunning is set: one pass every 250 ms while
// notices are shown; after a pass that leaves none, it waits for a notice.
void Thread_NoticeTimer(platform::window::Hwnd noticeBar);
// Starts Thread_NoticeTimer unless it runs. False when it could not start.
bool StartNoticeTimer(platform::window::Hwnd noticeBar);
// Wakes the thread and waits for it to end (after the running flag was cleared).
void StopNoticeTimer();

// The line the bar shows (any thread).
[[nodiscard]] std::string CurrentNoticeLine();

} // namespace agent::core
