// The automation server's own parts, shared by its files: what a window is
// as a request sees it (automation_describe.cpp), which window a request names
// (automation_targets.cpp), the input a user's hand gives
// (automation_input.cpp), and the commands that need neither
// (automation_actions.cpp, which also answers every request).
#pragma once

#include "platform/display/display.h"
#include "platform/window/automation_json.h"
#include "platform/window/automation_request.h"
#include "platform/window/window_internal.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::window::automation {

// How long a window's thread may take to answer before the request answers
// "not responding".
constexpr uint32_t THREAD_TIMEOUT_MS = 5000;

// The error a command ends with; empty when it succeeded.
struct Failure {
    std::string error;
};

// --- What a window is (automation_describe.cpp)

// Snapshot of a window's shared fields.
struct WindowFacts {
    uint32_t id = 0;
    std::string className;
    std::string text;
    int controlId = 0;
    Rect screenRect;
    bool visible = false;
    bool enabled = false;
    bool focused = false;
    bool active = false;
    bool topLevel = false;
    bool minimised = false; // its top-level window is minimised
    bool flashing = false; // top-level only: asks for attention
    uint32_t style = 0;
    std::vector<uint32_t> children;

    // A user's click reaches it.
    [[nodiscard]] bool Clickable() const { return visible && enabled && !minimised; }
};

// False when the window does not exist.
[[nodiscard]] bool Facts(uint32_t id, WindowFacts& out);
// Every top-level window, topmost first.
[[nodiscard]] std::vector<uint32_t> TopLevels();

// What a control's own thread reports about it.
struct Inspection {
    std::vector<detail::RowInfo> rows;
    std::vector<detail::ColumnInfo> columns;
    std::vector<detail::MenuItemInfo> items;
    int checked = -1;
    std::optional<detail::RowView> scroll;
    bool hasRows = false;
    bool ok = false; // false: the thread did not answer in time
};

// Asks the control's thread; with `showRow`, scrolls that row into view first.
[[nodiscard]] std::shared_ptr<Inspection> Inspect(uint32_t id, int showRow = -1);
// A rectangle in a window's client coordinates, on the screen.
[[nodiscard]] Rect ToScreen(const Rect& client, const Rect& windowScreen);
// The window's description (docs/automation.md); "null" when it is gone.
[[nodiscard]] std::string Describe(uint32_t id, bool withChildren, int depth = 0);

// --- Which window a request names (automation_targets.cpp)

// The first visible top-level window that matches the title and class; 0 for none.
[[nodiscard]] uint32_t FindTopLevel(const AutomationTarget& t);
// The window a request names; 0 with `error` set when there is none.
[[nodiscard]] uint32_t Resolve(const AutomationTarget& t, std::string& error);
// The target a user's click would reach; 0 with the error set when there is
// none or it is hidden, disabled or in a minimised window.
[[nodiscard]] uint32_t ResolveClickable(const AutomationTarget& t, WindowFacts& f, std::string& error);
// The top-level window that holds `id`.
[[nodiscard]] uint32_t TopOf(uint32_t id);
// The request names a window or a control.
[[nodiscard]] bool HasTarget(const AutomationTarget& t);

// --- Input (automation_input.cpp)

// Feeds one event into the display backend's input path.
void Inject(display::InputEvent e);
// Waits until everything queued on the window's thread before now has been
// handled (a modal loop started by it counts: it handles the marker too).
// False when the thread did not get there in time.
[[nodiscard]] bool Settle(uint32_t window);

void DoClick(const AutomationRequest& r, Failure& fail);
void DoSelect(const AutomationRequest& r, Failure& fail);
void DoType(const AutomationRequest& r, Failure& fail);
void DoKey(const AutomationRequest& r, Failure& fail);
void DoDrag(const AutomationRequest& r, Failure& fail);

} // namespace platform::window::automation
