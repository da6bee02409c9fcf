// Which window an automation request names: a handle, or the first visible
// top-level window of a title and class, then a control inside it by id or
// text; the active window when nothing is named.
#include "platform/window/automation_internal.h"

namespace platform::window::automation {

using namespace detail;

namespace {

    // Title compares exactly, class name without regard to case; a field the target leaves out
    // matches anything.
    bool MatchesTop(const WindowFacts& f, const AutomationTarget& t)
    {
        if (t.title && f.text != *t.title) {
            return false;
        }
        if (t.className && LowerCase(f.className) != LowerCase(*t.className)) {
            return false;
        }
        return true;
    }

    // Depth-first, in child order: a child that matches by id or by text wins before its own
    // descendants are searched, and the search gives up below depth 16.
    uint32_t FindControl(uint32_t parent, const AutomationTarget& t, int depth = 0)
    {
        WindowFacts f;
        if (depth > 16 || !Facts(parent, f)) {
            return 0;
        }
        for (uint32_t c : f.children) {
            WindowFacts cf;
            if (!Facts(c, cf)) {
                continue;
            }
            // With both set, matching either one is enough.
            if ((t.control && cf.controlId == *t.control) || (t.controlText && cf.text == *t.controlText)) {
                return c;
            }
            if (uint32_t inner = FindControl(c, t, depth + 1)) {
                return inner;
            }
        }
        return 0;
    }

} // namespace

// The first visible window in TopLevels order whose title and class match; 0 when none does.
uint32_t FindTopLevel(const AutomationTarget& t)
{
    for (uint32_t id : TopLevels()) {
        WindowFacts f;
        if (Facts(id, f) && f.visible && MatchesTop(f, t)) {
            return id;
        }
    }
    return 0;
}

// Precedence is handle, then title or class, then the active window. A handle Facts rejects counts
// as no window. A control is looked up only inside the window found, and replaces it as the
// result.
uint32_t Resolve(const AutomationTarget& t, std::string& error)
{
    uint32_t window = 0;
    if (t.window) {
        WindowFacts f;
        window = Facts(*t.window, f) ? *t.window : 0;
    } else if (t.title || t.className) {
        window = FindTopLevel(t);
    } else {
        window = HandleValue(GetActiveWindow());
    }
    if (!window) {
        error = "no such window";
        return 0;
    }
    if (t.control || t.controlText) {
        uint32_t control = FindControl(window, t);
        if (!control) {
            error = "no such control";
            return 0;
        }
        return control;
    }
    return window;
}

// Also fills `f` with the facts of the resolved window or control for the caller.
uint32_t ResolveClickable(const AutomationTarget& t, WindowFacts& f, std::string& error)
{
    uint32_t target = Resolve(t, error);
    if (!target) {
        return 0;
    }
    if (!Facts(target, f) || !f.Clickable()) {
        error = "not clickable";
        return 0;
    }
    return target;
}

uint32_t TopOf(uint32_t id)
{
    return HandleValue(GetTopLevel(ToHwnd(id)));
}

// False means Resolve would fall back to the active window.
bool HasTarget(const AutomationTarget& t)
{
    return t.window || t.title || t.className || t.control || t.controlText;
}

} // namespace platform::window::automation
