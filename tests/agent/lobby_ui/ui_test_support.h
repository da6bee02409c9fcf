// Helpers of the lobby dialog tests: the headless window system with the
// program's dialogs, a thread that owns the windows under test and runs their
// message loop as the agent's main thread does, and the automation requests a
// user's clicks and keys go through.
#pragma once

#include "agent/state/notices.h"
#include "agent/window/wardling.h"
#include "agent/graphics/theme.h"
#include "agent/transport/transport.h"
#include "agent/resources/dialogs.h"
#include "agent/lobby_ui/lobby_commands.h"
#include "app/theme/theme_writer.h"
#include "platform/base/base64.h"
#include "platform/base/json.h"
#include "platform/window/automation.h"
#include "platform/window/dialog.h"
#include "platform/window/window.h"
#include "tests/agent/state/temp_dir_fixture.h"
#include "tests/agent/window/window_fixture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace agent::test {

inline void EnsureDialogWindowSystem()
{
    static const bool started = [] {
        EnsureAgentWindowClasses(); // starts the headless window system once for the binary
        agent::resources::RegisterDialogResources();
        return true;
    }();
    (void)started;
}

// The theme's pictures, written and loaded once for the test binary, so the
// dialogs paint their real art (and the sanitizers see it drawn).
inline void EnsureTheme()
{
    static const bool loaded = [] {
        static test_support::TempFolder folder("ow-ui-theme");
        theme::WriteOptions options;
        options.runDirectory = folder.Path();
        std::string error;
        if (theme::WriteTheme(options, error) != 0)
            return false;
        test_support::WorkingFolder inside(folder.Path());
        agent::graphics::LoadTheme(agent::graphics::DEFAULT_THEME);
        return true;
    }();
    ASSERT_TRUE(loaded);
}

// One automation request; the answer parsed (null on a malformed answer).
inline platform::base::JsonValue Automation(const std::string& request)
{
    platform::base::JsonValue answer;
    std::string error;
    if (platform::base::ParseJson(platform::window::HandleAutomationRequest(request), answer, error) != 0)
        return {};
    return answer;
}

// The top-level windows automation lists (copied out of the answer).
inline std::vector<platform::base::JsonValue> TopLevelWindows()
{
    platform::base::JsonValue answer = Automation(R"({"cmd":"list"})");
    const platform::base::JsonValue* windows = answer.Find("windows");
    return windows ? windows->array : std::vector<platform::base::JsonValue> {};
}

inline bool AutomationOk(const std::string& request)
{
    return Automation(request).BoolOr("ok", false);
}

// Saves a PNG of the top-level window `selector` (automation fields) as
// $ORBWEAVE_CAPTURE_OUT/<name>.png when that variable is set: how the pictures in
// docs/screenshots are made. True when saved or not asked for.
inline bool SnapWhenAsked(const std::string& selector, const std::string& name)
{
    const char* folder = std::getenv("ORBWEAVE_CAPTURE_OUT");
    if (!folder || !*folder)
        return true;
    platform::base::JsonValue answer = Automation(R"({"cmd":"snap",)" + selector + "}");
    auto png = platform::base::DecodeBase64(answer.StringOr("png", ""));
    if (!png)
        return false;
    std::ofstream out(std::string(folder) + "/" + name + ".png", std::ios::binary);
    out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    return static_cast<bool>(out);
}

// Whether a notice with exactly this text waits in the notice slots.
inline bool NoticeQueued(const std::string& text)
{
    for (const auto& slot : agent::core::SnapshotNotices())
        if (slot.inUse && text == slot.text.data())
            return true;
    return false;
}

// The fixture the dialog tests share: the window system and the theme, a
// fresh folder with the shipped texts, and the lobby-refresh hook counting
// the refreshes asked for.
class DialogTest : public TempDirTest {
protected:
    void SetUp() override
    {
        EnsureDialogWindowSystem();
        EnsureTheme();
        TempDirTest::SetUp();
        std::ifstream texts(OW_SOURCE_DIR "/data/Orbweave.txt", std::ios::binary);
        WriteFile("Orbweave.txt",
            std::string((std::istreambuf_iterator<char>(texts)), std::istreambuf_iterator<char>()));
        agent::net::TransportWindowHooks hooks;
        hooks.refreshLobby = [this] { ++m_lobbyRefreshes; };
        agent::net::SetTransportWindowHooks(hooks);
    }
    void TearDown() override { agent::net::SetTransportWindowHooks({}); }

    std::atomic<int> m_lobbyRefreshes { 0 };
};

// The thread that owns the windows under test. It runs the message loop the
// agent's main thread runs (the filter panel is offered its keyboard messages
// first), and the tasks given to it: Run waits for the task, Post does not
// (for a task that shows a modal dialog). A task reaches the thread through a
// window message, so it also runs while a modal dialog's loop is going.
class UiThread {
public:
    UiThread()
        : m_thread([this] { Loop(); })
    {
        while (!m_ready.load())
            std::this_thread::yield();
    }
    ~UiThread()
    {
        Post([] { platform::window::PostQuitMessage(0); });
        m_thread.join();
    }
    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;

    void Run(const std::function<void()>& task)
    {
        std::function<void()> copy = task;
        platform::window::SendMessage(
            m_helper.load(), WM_RUN_TASK, 0, reinterpret_cast<platform::window::LParam>(&copy));
    }
    void Post(std::function<void()> task)
    {
        auto* copy = new std::function<void()>(std::move(task));
        platform::window::PostMessage(
            m_helper.load(), WM_RUN_TASK, 1, reinterpret_cast<platform::window::LParam>(copy));
    }

private:
    static constexpr uint32_t WM_RUN_TASK = platform::window::WM_USER + 1;
    static constexpr const char* HELPER_CLASS = "ow_test_ui_tasks";

    static platform::window::LResult HelperProc(platform::window::Hwnd hwnd, uint32_t message,
        platform::window::WParam wParam, platform::window::LParam lParam)
    {
        if (message != WM_RUN_TASK)
            return platform::window::DefWindowProc(hwnd, message, wParam, lParam);
        auto* task = reinterpret_cast<std::function<void()>*>(lParam);
        (*task)();
        if (wParam == 1)
            delete task;
        return 0;
    }

    void Loop()
    {
        using namespace platform::window;
        static const bool registered = [] {
            WindowClass helperClass;
            helperClass.name = HELPER_CLASS;
            helperClass.proc = &HelperProc;
            (void)RegisterClass(helperClass);
            return true;
        }();
        (void)registered;
        m_helper = CreateWindowEx(0, HELPER_CLASS, "", WS_POPUP, 0, 0, 0, 0, nullptr, 0, nullptr);
        m_ready = true;
        for (;;) {
            Msg msg;
            if (!PeekMessage(msg, PM_REMOVE)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            if (msg.message == WM_QUIT)
                break;
            Hwnd panel = agent::ui::FilterPanel();
            if (panel && IsDialogMessage(panel, msg))
                continue;
            DispatchMessage(msg);
        }
        if (Hwnd panel = agent::ui::FilterPanel())
            DestroyWindow(panel);
        DestroyWindow(m_helper.load());
    }

    std::atomic<platform::window::Hwnd> m_helper { nullptr };
    std::atomic<bool> m_ready { false };
    std::thread m_thread;
};

} // namespace agent::test
