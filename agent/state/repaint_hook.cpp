// The agent window's repaint hook.
#include "agent/state/repaint_hook.h"

#include <atomic>

namespace agent::core {

namespace {
    std::atomic<RepaintHook> s_repaintHook { nullptr };
}

void SetAgentWindowRepaintHook(RepaintHook hook)
{
    s_repaintHook = hook;
}

void RepaintAgentWindow()
{
    if (RepaintHook hook = s_repaintHook.load())
        hook();
}

} // namespace agent::core
