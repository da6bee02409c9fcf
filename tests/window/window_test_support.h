// Shared helpers of the window tests: the headless backend installed once per
// test process, a recording window class, and a thread that runs a message
// loop until told to stop.
#pragma once

#include "platform/display/display.h"
#include "platform/window/window.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace window_test {

using namespace platform::window;

// Starts the window system on a headless 1024x768 screen (once per process).
void EnsureHeadless();

// Pumps messages on the calling thread until `done` returns true or the time
// runs out (so a broken test fails instead of hanging). True when done.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Input through the display backend, as a user's (any thread).
void InjectClick(Hwnd target, bool doubleClick = false,
    platform::display::MouseButton button = platform::display::MouseButton::Left);
void InjectClickAt(Hwnd top, Point screen, bool doubleClick = false);
// One mouse event of the left button at a screen point, addressed to `top`.
void InjectMouse(Hwnd top, Point screen, platform::display::InputKind kind);
void InjectKey(uint32_t virtualKey, uint32_t character = 0, uint8_t modifiers = 0);
void InjectText(const std::string& text);
// Waits (without pumping) for a visible top-level window of the class that
// is the active one; null after the time-out.
Hwnd WaitForActiveWindow(const char* className, int timeoutMs = 5000);

// Runs `body` on a helper thread and joins it when destroyed.
class Helper {
public:
    explicit Helper(std::function<void()> body)
        : m_thread(std::move(body))
    {
    }
    ~Helper() { m_thread.join(); }

private:
    std::thread m_thread;
};

// A thread with its own message loop; Run executes a function on it and
// returns its result.
class LoopThread {
public:
    LoopThread();
    ~LoopThread();
    void Run(std::function<void()> body);
    std::thread::id Id() const { return m_id; }

private:
    std::thread m_thread;
    std::thread::id m_id;
    Hwnd m_control = nullptr;
};

} // namespace window_test
