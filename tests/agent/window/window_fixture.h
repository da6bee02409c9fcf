// Helpers of the agent window and notice bar tests: the headless window
// system (once per test binary), the two window classes, and a bounded pump.
#pragma once

#include "agent/window/agent_window.h"
#include "agent/window/notice_bar.h"
#include "agent/window/wardling.h"
#include "platform/display/display.h"
#include "platform/kernel/threads.h"
#include "platform/window/window.h"

#include <functional>

namespace agent::test {

inline void EnsureAgentWindowClasses()
{
    using namespace platform::window;
    static const bool started = [] {
        InitializeWindowSystem(platform::display::CreateHeadlessBackend({ 1024, 768 }));
        for (auto [name, proc] :
            { std::pair { agent::core::AGENT_WINDOW_CLASS, &agent::core::AgentWindowProc },
                std::pair { agent::core::NOTICE_BAR_CLASS, &agent::core::NoticeBarProc } }) {
            WindowClass windowClass;
            windowClass.name = name;
            windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
            windowClass.proc = proc;
            (void)RegisterClass(windowClass);
        }
        return true;
    }();
    (void)started;
}

// Handles this thread's messages until `done` holds or about five seconds
// pass. True when done.
inline bool PumpUntil(const std::function<bool()>& done)
{
    using namespace platform::window;
    for (int i = 0; i < 1000; ++i) {
        Msg msg;
        while (PeekMessage(msg, PM_REMOVE))
            DispatchMessage(msg);
        if (done())
            return true;
        platform::kernel::SleepMs(5);
    }
    return done();
}

} // namespace agent::test
