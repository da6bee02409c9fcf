// Parsing and checking of automation requests: every field a command uses is
// checked for type and range here, so the code that acts on a request only
// sees sound values.
#include "platform/window/automation_request.h"

#include "platform/window/automation_json.h"
#include "platform/window/messages.h"

#include <cctype>
#include <cmath>
#include <limits>

namespace platform::window {
namespace {

    using json::Type;
    using json::Value;

    struct CommandName {
        const char* name;
        AutomationCommand command;
    };

    constexpr CommandName COMMANDS[] = {
        { "ping", AutomationCommand::Ping },
        { "list", AutomationCommand::List },
        { "tree", AutomationCommand::Tree },
        { "text", AutomationCommand::Text },
        { "click", AutomationCommand::Click },
        { "double_click", AutomationCommand::DoubleClick },
        { "select", AutomationCommand::Select },
        { "type", AutomationCommand::Type },
        { "key", AutomationCommand::Key },
        { "notices", AutomationCommand::Notices },
        { "snap", AutomationCommand::Snap },
        { "wait", AutomationCommand::Wait },
        { "drag", AutomationCommand::Drag },
        { "minimise", AutomationCommand::Minimise },
        { "restore", AutomationCommand::Restore },
    };

    struct KeyName {
        const char* name;
        uint32_t vk;
        uint32_t character;
    };

    constexpr KeyName KEYS[] = {
        { "enter", VK_RETURN, '\r' },
        { "return", VK_RETURN, '\r' },
        { "escape", VK_ESCAPE, 0x1B },
        { "esc", VK_ESCAPE, 0x1B },
        { "tab", VK_TAB, '\t' },
        { "backspace", VK_BACK, 0x08 },
        { "delete", VK_DELETE, 0 },
        { "insert", VK_INSERT, 0 },
        { "left", VK_LEFT, 0 },
        { "right", VK_RIGHT, 0 },
        { "up", VK_UP, 0 },
        { "down", VK_DOWN, 0 },
        { "home", VK_HOME, 0 },
        { "end", VK_END, 0 },
        { "pageup", VK_PRIOR, 0 },
        { "pagedown", VK_NEXT, 0 },
        { "space", VK_SPACE, ' ' },
    };

    std::string Lower(std::string_view s)
    {
        std::string out(s);
        for (char& c : out) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return out;
    }

    // Reads an integer field within [low, high]; false (with the error set) when
    // present but wrong.
    bool ReadInt(const Value& obj, const char* key, int64_t low, int64_t high, std::optional<int64_t>& out,
        std::string& error)
    {
        const Value* v = obj.Find(key);
        if (!v) {
            return true;
        }
        if (v->type != Type::Number || v->number != std::floor(v->number)
            || v->number < static_cast<double>(low) || v->number > static_cast<double>(high)) {
            error = std::string("bad field: ") + key;
            return false;
        }
        out = static_cast<int64_t>(v->number);
        return true;
    }

    bool ReadBool(const Value& obj, const char* key, std::optional<bool>& out, std::string& error)
    {
        const Value* v = obj.Find(key);
        if (!v) {
            return true;
        }
        if (v->type != Type::Bool) {
            error = std::string("bad field: ") + key;
            return false;
        }
        out = v->boolean;
        return true;
    }

    bool ReadString(const Value& obj, const char* key, std::optional<std::string>& out, std::string& error)
    {
        const Value* v = obj.Find(key);
        if (!v) {
            return true;
        }
        if (v->type != Type::String) {
            error = std::string("bad field: ") + key;
            return false;
        }
        out = v->string;
        return true;
    }

    bool ReadTarget(const Value& obj, AutomationTarget& target, std::string& error)
    {
        std::optional<int64_t> n;
        if (!ReadInt(obj, "window", 1, 0xFFFFFFFFll, n, error)) {
            return false;
        }
        if (n) {
            target.window = static_cast<uint32_t>(*n);
        }
        n.reset();
        if (!ReadInt(obj, "control", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                n, error)) {
            return false;
        }
        if (n) {
            target.control = static_cast<int>(*n);
        }
        return ReadString(obj, "title", target.title, error)
            && ReadString(obj, "class", target.className, error)
            && ReadString(obj, "control_text", target.controlText, error);
    }

    bool ReadKey(const Value& obj, AutomationRequest& out, std::string& error)
    {
        const Value* v = obj.Find("key");
        if (!v) {
            error = "bad field: key";
            return false;
        }
        if (v->type == Type::Number) {
            if (v->number != std::floor(v->number) || v->number < 1 || v->number > 0xFE) {
                error = "bad field: key";
                return false;
            }
            out.virtualKey = static_cast<uint32_t>(v->number);
            return true;
        }
        if (v->type != Type::String) {
            error = "bad field: key";
            return false;
        }
        out.virtualKey = VirtualKeyFromName(v->string);
        if (out.virtualKey == 0) {
            error = "bad field: key";
            return false;
        }
        std::string name = Lower(v->string);
        for (const KeyName& k : KEYS) {
            if (name == k.name) {
                out.character = k.character;
            }
        }
        if (v->string.size() == 1 && std::isalnum(static_cast<unsigned char>(v->string[0]))) {
            out.character = static_cast<unsigned char>(v->string[0]);
        }
        return true;
    }

    bool ReadWait(const Value& obj, AutomationRequest& out, std::string& error)
    {
        std::optional<std::string> what;
        if (!ReadString(obj, "for", what, error)) {
            return false;
        }
        static const std::pair<const char*, WaitCondition> conditions[] = {
            { "window", WaitCondition::Window },
            { "gone", WaitCondition::Gone },
            { "text", WaitCondition::Text },
            { "notice", WaitCondition::Notice },
            { "idle", WaitCondition::Idle },
        };
        bool known = false;
        for (auto& [name, condition] : conditions) {
            if (what && *what == name) {
                out.waitFor = condition;
                known = true;
            }
        }
        if (!known) {
            error = "bad field: for";
            return false;
        }
        std::optional<int64_t> timeout;
        if (!ReadInt(obj, "timeout_ms", 0, AUTOMATION_MAX_WAIT_MS, timeout, error)) {
            return false;
        }
        if (timeout) {
            out.timeoutMs = static_cast<uint32_t>(*timeout);
        }
        if ((out.waitFor == WaitCondition::Window || out.waitFor == WaitCondition::Gone) && !out.target.title
            && !out.target.className && !out.target.window) {
            error = "bad field: title";
            return false;
        }
        if ((out.waitFor == WaitCondition::Text || out.waitFor == WaitCondition::Notice)
            && !obj.Find("text")) {
            error = "bad field: text";
            return false;
        }
        return true;
    }

    // A drag's press ("x", "y") and release ("to_x", "to_y") points, all
    // required, and the pointer moves between them ("steps", optional).
    bool ReadDrag(const Value& obj, AutomationRequest& out, std::string& error)
    {
        const char* names[] = { "x", "y", "to_x", "to_y" };
        int64_t values[4] = {};
        for (size_t i = 0; i < 4; ++i) {
            std::optional<int64_t> v;
            if (!ReadInt(obj, names[i], -100000, 100000, v, error)) {
                return false;
            }
            if (!v) {
                error = std::string("bad field: ") + names[i];
                return false;
            }
            values[i] = *v;
        }
        out.x = static_cast<int>(values[0]);
        out.y = static_cast<int>(values[1]);
        out.toX = static_cast<int>(values[2]);
        out.toY = static_cast<int>(values[3]);
        std::optional<int64_t> steps;
        if (!ReadInt(obj, "steps", 1, AUTOMATION_MAX_DRAG_STEPS, steps, error)) {
            return false;
        }
        out.steps = static_cast<int>(steps.value_or(AUTOMATION_DEFAULT_DRAG_STEPS));
        return true;
    }

} // namespace

uint32_t VirtualKeyFromName(std::string_view name)
{
    std::string lower = Lower(name);
    for (const KeyName& k : KEYS) {
        if (lower == k.name) {
            return k.vk;
        }
    }
    if (lower.size() >= 2 && lower[0] == 'f' && lower.size() <= 3) {
        int n = 0;
        for (size_t i = 1; i < lower.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(lower[i]))) {
                return 0;
            }
            n = n * 10 + (lower[i] - '0');
        }
        return n >= 1 && n <= 12 ? VK_F1 + static_cast<uint32_t>(n - 1) : 0;
    }
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
        return static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(name[0])));
    }
    return 0;
}

int ParseAutomationRequest(std::string_view line, AutomationRequest& out, std::string& error)
{
    out = AutomationRequest {};
    json::Value root;
    std::string why;
    if (json::Parse(line, root, why) != 0 || root.type != Type::Object) {
        error = "bad json";
        return 1;
    }
    if (const Value* seq = root.Find("seq")) {
        if (seq->type != Type::Number) {
            error = "bad field: seq";
            return 1;
        }
        out.seq = seq->number;
    }
    const Value* cmd = root.Find("cmd");
    bool known = false;
    if (cmd && cmd->type == Type::String) {
        for (const CommandName& c : COMMANDS) {
            if (cmd->string == c.name) {
                out.command = c.command;
                known = true;
            }
        }
    }
    if (!known) {
        error = "unknown command";
        return 1;
    }
    if (!ReadTarget(root, out.target, error)) {
        return 1;
    }
    std::optional<int64_t> n;
    std::optional<bool> flag;
    std::optional<std::string> s;
    switch (out.command) {
    case AutomationCommand::Click:
    case AutomationCommand::DoubleClick: {
        std::optional<int64_t> x;
        std::optional<int64_t> y;
        if (!ReadInt(root, "x", -100000, 100000, x, error)
            || !ReadInt(root, "y", -100000, 100000, y, error)) {
            return 1;
        }
        if (x.has_value() != y.has_value()) {
            error = x ? "bad field: y" : "bad field: x";
            return 1;
        }
        if (x) {
            out.x = static_cast<int>(*x);
            out.y = static_cast<int>(*y);
        }
        if (!ReadString(root, "button", s, error)) {
            return 1;
        }
        if (s && *s != "left" && *s != "right") {
            error = "bad field: button";
            return 1;
        }
        out.rightButton = s && *s == "right";
        if (!ReadInt(root, "item", 0, 0xFFFFFFFFll, n, error)) {
            return 1;
        }
        if (n) {
            out.menuItem = static_cast<uint32_t>(*n);
        }
        break;
    }
    case AutomationCommand::Select:
        if (!ReadInt(root, "row", 0, std::numeric_limits<int32_t>::max(), n, error)) {
            return 1;
        }
        if (!n) {
            error = "bad field: row";
            return 1;
        }
        out.row = static_cast<int>(*n);
        if (!ReadBool(root, "double", flag, error)) {
            return 1;
        }
        out.doubleClick = flag.value_or(false);
        break;
    case AutomationCommand::Type:
        if (!ReadString(root, "text", s, error)) {
            return 1;
        }
        if (!s) {
            error = "bad field: text";
            return 1;
        }
        out.text = *s;
        break;
    case AutomationCommand::Key: {
        if (!ReadKey(root, out, error)) {
            return 1;
        }
        std::optional<bool> shift, ctrl, alt, down, up;
        if (!ReadBool(root, "shift", shift, error) || !ReadBool(root, "ctrl", ctrl, error)
            || !ReadBool(root, "alt", alt, error) || !ReadBool(root, "down", down, error)
            || !ReadBool(root, "up", up, error)) {
            return 1;
        }
        out.shift = shift.value_or(false);
        out.ctrl = ctrl.value_or(false);
        out.alt = alt.value_or(false);
        out.down = down.value_or(true);
        out.up = up.value_or(true);
        if (out.shift && out.character >= 'a' && out.character <= 'z') {
            out.character -= 'a' - 'A';
        } else if (!out.shift && out.character >= 'A' && out.character <= 'Z') {
            out.character += 'a' - 'A';
        }
        if (out.ctrl || out.alt) {
            out.character = 0;
        }
        break;
    }
    case AutomationCommand::Drag:
        if (!ReadDrag(root, out, error)) {
            return 1;
        }
        break;
    case AutomationCommand::Snap:
        if (!ReadBool(root, "screen", flag, error)) {
            return 1;
        }
        out.screen = flag.value_or(false);
        break;
    case AutomationCommand::Wait:
        if (!ReadString(root, "text", s, error) || !ReadBool(root, "contains", out.contains, error)) {
            return 1;
        }
        out.text = s.value_or("");
        if (!ReadWait(root, out, error)) {
            return 1;
        }
        break;
    default:
        break;
    }
    return 0;
}

} // namespace platform::window
