// One automation request, parsed and checked: the command, its target window
// and control, and the command's own fields (see docs/automation.md).
#pragma once

#include "platform/base/automation_commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::window {

// The commands and their limits are the protocol's table (shared with
// orbweave-ctl); this is the program's side of it.
using platform::base::AUTOMATION_DEFAULT_DRAG_STEPS;
using platform::base::AUTOMATION_DEFAULT_WAIT_MS;
using platform::base::AUTOMATION_MAX_DRAG_STEPS;
using platform::base::AUTOMATION_MAX_WAIT_MS;
using platform::base::AutomationCommand;

enum class WaitCondition { Window, Gone, Text, Notice, Idle };

struct AutomationTarget {
    std::optional<uint32_t> window; // a handle
    std::optional<std::string> title;
    std::optional<std::string> className;
    std::optional<int> control; // a control id
    std::optional<std::string> controlText;
};

struct AutomationRequest {
    AutomationCommand command = AutomationCommand::Ping;
    std::optional<double> seq;
    AutomationTarget target;
    std::optional<int> x; // click at a screen point; drag: where the press is
    std::optional<int> y;
    int toX = 0; // drag: where the release is
    int toY = 0;
    int steps = AUTOMATION_DEFAULT_DRAG_STEPS;
    bool rightButton = false;
    std::optional<uint32_t> menuItem;
    int row = -1;
    bool doubleClick = false; // select
    std::string text; // type; wait for text / notice
    std::optional<bool> contains;
    uint32_t virtualKey = 0; // key
    uint32_t character = 0; // the character the key types, 0 for none
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool down = true;
    bool up = true;
    bool screen = false; // snap
    WaitCondition waitFor = WaitCondition::Window;
    uint32_t timeoutMs = AUTOMATION_DEFAULT_WAIT_MS;
};

// Parses one request line. 0 success; non-zero with the error text the
// response carries ("bad json", "unknown command", "bad field: <name>").
[[nodiscard]] int ParseAutomationRequest(std::string_view line, AutomationRequest& out, std::string& error);

// The virtual-key code of a key name ("Enter", "F5", "A"), 0 when unknown.
[[nodiscard]] uint32_t VirtualKeyFromName(std::string_view name);

} // namespace platform::window
