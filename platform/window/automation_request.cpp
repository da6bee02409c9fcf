// Parsing of automation requests: the protocol's table checks every field a
// command uses for type and range, and this turns the checked request into
// the program's terms (key names into key codes, wait conditions), with the
// rules that tie fields together. The code that acts on a request only sees
// sound values.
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

    // One named key: its key code, and the character it types, where 0 means it types none.
    struct KeyName {
        const char* name;
        uint32_t vk;
        uint32_t character;
    };

    // Names are matched after lower-casing, so "Enter" and "ENTER" both find "enter".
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

    // Lower-cases byte by byte through unsigned char, so bytes above 0x7F are passed to tolower
    // without being sign-extended.
    std::string Lower(std::string_view s)
    {
        std::string out(s);
        for (char& c : out) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return out;
    }

    // Readers of fields the table has already checked: absent or of the
    // field's type and range.
    std::optional<int64_t> Int(const Value& obj, const char* key)
    {
        const Value* v = obj.Find(key);
        // The number is truncated toward zero by the cast, so 2.9 reads as 2.
        return v && v->type == Type::Number ? std::optional<int64_t>(static_cast<int64_t>(v->number))
                                            : std::nullopt;
    }

    std::optional<bool> Bool(const Value& obj, const char* key)
    {
        const Value* v = obj.Find(key);
        return v && v->type == Type::Bool ? std::optional<bool>(v->boolean) : std::nullopt;
    }

    std::optional<std::string> String(const Value& obj, const char* key)
    {
        const Value* v = obj.Find(key);
        return v && v->type == Type::String ? std::optional<std::string>(v->string) : std::nullopt;
    }

    // Fields that are absent leave the target's window and control untouched, while the three text
    // fields are always overwritten, becoming empty optionals when absent.
    void ReadTarget(const Value& obj, AutomationTarget& target)
    {
        if (auto n = Int(obj, "window")) {
            target.window = static_cast<uint32_t>(*n);
        }
        if (auto n = Int(obj, "control")) {
            target.control = static_cast<int>(*n);
        }
        target.title = String(obj, "title");
        target.className = String(obj, "class");
        target.controlText = String(obj, "control_text");
    }

    // A click at a point names both of its coordinates.
    bool ReadClick(const Value& obj, AutomationRequest& out, std::string& error)
    {
        std::optional<int64_t> x = Int(obj, "x");
        std::optional<int64_t> y = Int(obj, "y");
        // Exactly one coordinate is an error that names the missing one. For example, {"x":5}
        // fails with "bad field: y".
        if (x.has_value() != y.has_value()) {
            error = x ? "bad field: y" : "bad field: x";
            return false;
        }
        if (x) {
            out.x = static_cast<int>(*x);
            out.y = static_cast<int>(*y);
        }
        // Any "button" value other than "right", or none at all, gives the left button.
        out.rightButton = String(obj, "button") == "right";
        if (auto item = Int(obj, "item")) {
            out.menuItem = static_cast<uint32_t>(*item);
        }
        return true;
    }

    // The key by number or by name, and the character it types: shift makes
    // a letter upper case, ctrl and alt type none.
    bool ReadKey(const Value& obj, AutomationRequest& out, std::string& error)
    {
        // A numeric key is used as the key code as it stands and sets no character here.
        if (auto code = Int(obj, "key")) {
            out.virtualKey = static_cast<uint32_t>(*code);
        } else {
            std::string name = String(obj, "key").value_or("");
            out.virtualKey = VirtualKeyFromName(name);
            if (out.virtualKey == 0) {
                error = "bad field: key";
                return false;
            }
            std::string lower = Lower(name);
            // Names in the table supply their character, for example "tab" gives '\t'. A single
            // letter or digit then types itself.
            for (const KeyName& k : KEYS) {
                if (lower == k.name) {
                    out.character = k.character;
                }
            }
            if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
                out.character = static_cast<unsigned char>(name[0]);
            }
        }
        out.shift = Bool(obj, "shift").value_or(false);
        out.ctrl = Bool(obj, "ctrl").value_or(false);
        out.alt = Bool(obj, "alt").value_or(false);
        // Both default to true, so a request that gives neither presses and releases the key.
        out.down = Bool(obj, "down").value_or(true);
        out.up = Bool(obj, "up").value_or(true);
        // The typed character follows shift, not the case of the name. For example, "A" without
        // shift types 'a', and "a" with shift types 'A'.
        if (out.shift && out.character >= 'a' && out.character <= 'z') {
            out.character -= 'a' - 'A';
        } else if (!out.shift && out.character >= 'A' && out.character <= 'Z') {
            out.character += 'a' - 'A';
        }
        if (out.ctrl || out.alt) {
            out.character = 0;
        }
        return true;
    }

    // A wait for a window to come or go names the window.
    bool ReadWait(const Value& obj, AutomationRequest& out, std::string& error)
    {
        static const std::pair<const char*, WaitCondition> conditions[] = {
            { "window", WaitCondition::Window },
            { "gone", WaitCondition::Gone },
            { "text", WaitCondition::Text },
            { "notice", WaitCondition::Notice },
            { "idle", WaitCondition::Idle },
        };
        // An unrecognised "for" value matches no entry and leaves waitFor as it was.
        std::string what = String(obj, "for").value_or("");
        for (auto& [name, condition] : conditions) {
            if (what == name) {
                out.waitFor = condition;
            }
        }
        out.text = String(obj, "text").value_or("");
        out.contains = Bool(obj, "contains");
        out.timeoutMs = static_cast<uint32_t>(Int(obj, "timeout_ms").value_or(AUTOMATION_DEFAULT_WAIT_MS));
        // This relies on ReadTarget having run already; ParseAutomationRequest calls it before the
        // command's fields.
        if ((out.waitFor == WaitCondition::Window || out.waitFor == WaitCondition::Gone) && !out.target.title
            && !out.target.className && !out.target.window) {
            error = "bad field: title";
            return false;
        }
        return true;
    }

    // Each missing coordinate becomes 0, and a missing step count falls back to the default.
    void ReadDrag(const Value& obj, AutomationRequest& out)
    {
        out.x = static_cast<int>(Int(obj, "x").value_or(0));
        out.y = static_cast<int>(Int(obj, "y").value_or(0));
        out.toX = static_cast<int>(Int(obj, "to_x").value_or(0));
        out.toY = static_cast<int>(Int(obj, "to_y").value_or(0));
        out.steps = static_cast<int>(Int(obj, "steps").value_or(AUTOMATION_DEFAULT_DRAG_STEPS));
    }

    // The command's own fields; false with the error set when they do not
    // fit together.
    bool ReadCommandFields(const Value& root, AutomationRequest& out, std::string& error)
    {
        switch (out.command) {
        case AutomationCommand::Click:
        case AutomationCommand::DoubleClick:
            return ReadClick(root, out, error);
        case AutomationCommand::Select:
            // A missing row is -1.
            out.row = static_cast<int>(Int(root, "row").value_or(-1));
            out.doubleClick = Bool(root, "double").value_or(false);
            return true;
        case AutomationCommand::Type:
            out.text = String(root, "text").value_or("");
            return true;
        case AutomationCommand::Key:
            return ReadKey(root, out, error);
        case AutomationCommand::Drag:
            ReadDrag(root, out);
            return true;
        case AutomationCommand::Snap:
            out.screen = Bool(root, "screen").value_or(false);
            return true;
        case AutomationCommand::Wait:
            return ReadWait(root, out, error);
        default:
            return true;
        }
    }

} // namespace

// Tries three forms in order: a table name, then "f1" to "f12", then a single letter or digit. It
// returns 0 when none fits, which ReadKey treats as an unknown key.
uint32_t VirtualKeyFromName(std::string_view name)
{
    std::string lower = Lower(name);
    for (const KeyName& k : KEYS) {
        if (lower == k.name) {
            return k.vk;
        }
    }
    // For example, "F5" lowers to "f5", n=5, giving VK_F1+4. "f0", "f13" and "fx" give 0. A lone
    // "f" fails the size test and falls through to the single-character case.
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
    // A letter's key code is its upper-case character, so "q" gives 'Q'; a digit gives itself.
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
        return static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(name[0])));
    }
    return 0;
}

// Order matters: the JSON must parse to an object, the protocol table must accept the command and
// its fields, the target is read, and then the command's own fields are read. `out` is reset
// first, so a failure leaves no values from an earlier request.
int ParseAutomationRequest(std::string_view line, AutomationRequest& out, std::string& error)
{
    out = AutomationRequest {};
    json::Value root;
    std::string why;
    // The reader's specific reason in `why` is dropped; every syntax failure, and every
    // non-object, reports "bad json".
    if (json::Parse(line, root, why) != 0 || root.type != Type::Object) {
        error = "bad json";
        return 1;
    }
    const platform::base::AutomationCommandInfo* command
        = platform::base::CheckAutomationRequest(root, error);
    if (!command) {
        return 1;
    }
    out.command = command->command;
    if (const Value* seq = root.Find("seq")) {
        // seq is read as a number without a type test here, relying on the table check above.
        out.seq = seq->number;
    }
    ReadTarget(root, out.target);
    return ReadCommandFields(root, out, error) ? 0 : 1;
}

} // namespace platform::window
