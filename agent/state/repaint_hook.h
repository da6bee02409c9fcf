// The agent window's repaint, reached from code that runs before the window
// exists or on other threads: a hook the window installs once it is created.
// Until then (and after it is removed) a repaint request does nothing.
#pragma once

namespace agent::core {

// Must be safe to call from any thread (the window posts itself an
// invalidation rather than painting on the caller's thread).
using RepaintHook = void (*)();

// Installs the hook; null removes it.
void SetAgentWindowRepaintHook(RepaintHook hook);
// Asks the agent window to repaint without erasing its background.
void RepaintAgentWindow();

} // namespace agent::core
