// The automation command table and the check of a request against it.
#include "platform/base/automation_commands.h"

#include <cmath>

namespace platform::base {
namespace {

    using Type = AutomationFieldType;

    // The 32-bit limits are held as int64_t so that the signed minimum and the unsigned maximum
    // both fit in a field's low and high.
    constexpr int64_t INT32_LOW = std::numeric_limits<int32_t>::min();
    constexpr int64_t INT32_HIGH = std::numeric_limits<int32_t>::max();
    constexpr int64_t UINT32_HIGH = std::numeric_limits<uint32_t>::max();
    // Every coordinate field takes values from -FAR to FAR.
    constexpr int64_t FAR = AUTOMATION_MAX_COORDINATE;

    // These fields are checked on every request, whatever the command; none is required, so a
    // request that names no target passes.
    constexpr AutomationField TARGET[] = {
        { .name = "window",
            .type = Type::Integer,
            .low = 1,
            .high = UINT32_HIGH,
            .form = CtlForm::Option,
            .option = "--window",
            .valueName = "HANDLE" },
        { .name = "title",
            .type = Type::String,
            .form = CtlForm::Option,
            .option = "--title",
            .valueName = "TEXT" },
        { .name = "class",
            .type = Type::String,
            .form = CtlForm::Option,
            .option = "--class",
            .valueName = "NAME" },
        { .name = "control",
            .type = Type::Integer,
            .low = INT32_LOW,
            .high = INT32_HIGH,
            .form = CtlForm::Option,
            .option = "--control",
            .valueName = "ID" },
        { .name = "control_text",
            .type = Type::String,
            .form = CtlForm::Option,
            .option = "--control-text",
            .valueName = "TEXT" },
    };

    constexpr std::string_view BUTTONS[] = { "left", "right" };

    // x and y are the two parts of one "--at X Y" option, part 0 and part 1; neither is required.
    // button must be exactly one of BUTTONS, and the --right flag gives "right".
    constexpr AutomationField CLICK[] = {
        { .name = "x",
            .type = Type::Integer,
            .low = -FAR,
            .high = FAR,
            .form = CtlForm::PairSpaced,
            .option = "--at",
            .valueName = "X Y",
            .part = 0 },
        { .name = "y",
            .type = Type::Integer,
            .low = -FAR,
            .high = FAR,
            .form = CtlForm::PairSpaced,
            .option = "--at",
            .valueName = "X Y",
            .part = 1 },
        { .name = "button",
            .type = Type::Choice,
            .choices = BUTTONS,
            .form = CtlForm::Flag,
            .option = "--right",
            .flagChoice = "right" },
        { .name = "item",
            .type = Type::Integer,
            .low = 0,
            .high = UINT32_HIGH,
            .form = CtlForm::Option,
            .option = "--item",
            .valueName = "ID" },
    };

    // Only row is required, from 0 to the int32 maximum; double is a flag defaulting to 0.
    constexpr AutomationField SELECT[] = {
        { .name = "row",
            .type = Type::Integer,
            .required = true,
            .low = 0,
            .high = INT32_HIGH,
            .form = CtlForm::Option,
            .option = "--row",
            .valueName = "N" },
        { .name = "double",
            .type = Type::Bool,
            .form = CtlForm::Flag,
            .option = "--double",
            .flagDefault = 0 },
    };

    // All four coordinates are required, "--from" and "--to" each split into part 0 and part 1 of
    // a comma pair; steps is optional, from 1 to AUTOMATION_MAX_DRAG_STEPS.
    constexpr AutomationField DRAG[] = {
        { .name = "x",
            .type = Type::Integer,
            .required = true,
            .low = -FAR,
            .high = FAR,
            .form = CtlForm::PairComma,
            .option = "--from",
            .valueName = "X,Y",
            .part = 0 },
        { .name = "y",
            .type = Type::Integer,
            .required = true,
            .low = -FAR,
            .high = FAR,
            .form = CtlForm::PairComma,
            .option = "--from",
            .valueName = "X,Y",
            .part = 1 },
        { .name = "to_x",
            .type = Type::Integer,
            .required = true,
            .low = -FAR,
            .high = FAR,
            .form = CtlForm::PairComma,
            .option = "--to",
            .valueName = "X,Y",
            .part = 0 },
        { .name = "to_y",
            .type = Type::Integer,
            .required = true,
            .low = -FAR,
            .high = FAR,
            .form = CtlForm::PairComma,
            .option = "--to",
            .valueName = "X,Y",
            .part = 1 },
        { .name = "steps",
            .type = Type::Integer,
            .low = 1,
            .high = AUTOMATION_MAX_DRAG_STEPS,
            .form = CtlForm::Option,
            .option = "--steps",
            .valueName = "N" },
    };

    constexpr AutomationField TYPE[] = {
        { .name = "text",
            .type = Type::String,
            .required = true,
            .form = CtlForm::TypedWord,
            .valueName = "TEXT",
            .what = "the text to type" },
    };

    // key passes as any string or as a whole number from 1 to AUTOMATION_MAX_KEY_CODE. down and up
    // both default to 1, and each names the other's option as its off option.
    constexpr AutomationField KEY[] = {
        { .name = "key",
            .type = Type::Key,
            .required = true,
            .low = 1,
            .high = AUTOMATION_MAX_KEY_CODE,
            .form = CtlForm::Word,
            .valueName = "NAME",
            .what = "a key name (Enter, Escape, F1, A...) or a key number" },
        { .name = "down",
            .type = Type::Bool,
            .form = CtlForm::Flag,
            .option = "--down",
            .offOption = "--up",
            .flagDefault = 1 },
        { .name = "up",
            .type = Type::Bool,
            .form = CtlForm::Flag,
            .option = "--up",
            .offOption = "--down",
            .flagDefault = 1 },
        { .name = "shift", .type = Type::Bool, .form = CtlForm::Flag, .option = "--shift" },
        { .name = "ctrl", .type = Type::Bool, .form = CtlForm::Flag, .option = "--ctrl" },
        { .name = "alt", .type = Type::Bool, .form = CtlForm::Flag, .option = "--alt" },
    };

    constexpr AutomationField SNAP[] = {
        { .name = "screen", .type = Type::Bool, .form = CtlForm::Flag, .option = "--screen" },
    };

    // The allowed values of wait's "for" field.
    constexpr std::string_view CONDITIONS[] = { "window", "gone", "text", "notice", "idle" };
    // Conditions under which wait's text field becomes required.
    constexpr std::string_view NEED_TEXT[] = { "text", "notice" };

    // "for" is the Choice field ChoiceOf reads, so a wait with "for":"notice" and no "text" fails
    // with "bad field: text", while "for":"idle" passes without it.
    constexpr AutomationField WAIT[] = {
        { .name = "for",
            .type = Type::Choice,
            .required = true,
            .choices = CONDITIONS,
            .form = CtlForm::Word,
            .valueName = "condition",
            .what = "a condition: window, gone, text, notice or idle" },
        { .name = "text",
            .type = Type::String,
            .requiredFor = NEED_TEXT,
            .form = CtlForm::Option,
            .option = "--text",
            .valueName = "TEXT" },
        { .name = "contains",
            .type = Type::Bool,
            .form = CtlForm::Flag,
            .option = "--contains",
            .offOption = "--exact" },
        { .name = "timeout_ms",
            .type = Type::Integer,
            .low = 0,
            .high = AUTOMATION_MAX_WAIT_MS,
            .form = CtlForm::Timeout },
    };

    using C = AutomationCommand;

    // Each entry gives the request name, the ctl name, the command value, a boolean, the command's
    // own fields and a help line. Only double_click has a different ctl name. Entries with {} have
    // no fields of their own, so only TARGET is checked for them.
    constexpr AutomationCommandInfo COMMANDS[] = {
        { "ping", "ping", C::Ping, false, {}, "check that the program answers" },
        { "list", "list", C::List, false, {}, "all top-level windows, topmost first" },
        { "tree", "tree", C::Tree, true, {},
            "the target's window tree (all visible windows without a target)" },
        { "text", "text", C::Text, true, {}, "print the target's text" },
        { "click", "click", C::Click, true, CLICK,
            "click the target's centre, a screen point or a popup-menu item" },
        { "double_click", "double-click", C::DoubleClick, true, CLICK,
            "double-click the target or a screen point" },
        { "select", "select", C::Select, true, SELECT, "select (or double-click) row N of a list" },
        { "drag", "drag", C::Drag, true, DRAG,
            "press, move, release: offsets from the target, screen points without one" },
        { "minimise", "minimise", C::Minimise, true, {},
            "minimise the target's window as the desktop's button does" },
        { "restore", "restore", C::Restore, true, {},
            "bring a minimised window back as its taskbar entry does" },
        { "type", "type", C::Type, true, TYPE,
            "type into the target; \\n is Enter, \\t Tab, \\b Backspace, \\\\ a backslash" },
        { "key", "key", C::Key, true, KEY,
            "press a key: Enter, Escape, Tab, Left, F1..F12, A, 5, or a number like 0x0D" },
        { "snap", "snap", C::Snap, true, SNAP, "save a PNG of the target's window, or of the whole screen" },
        { "wait", "wait", C::Wait, true, WAIT,
            "wait until the condition holds (up to --timeout, default 5000 ms)" },
        { "notices", "notices", C::Notices, false, {}, "print the notice line" },
    };

    std::string BadField(std::string_view name)
    {
        return "bad field: " + std::string(name);
    }

    // Requires a number with no fractional part inside [low, high], compared as doubles: 3.5
    // fails, 4294967296 fails against UINT32_HIGH, and NaN fails the floor comparison.
    bool IsWhole(const JsonValue& v, int64_t low, int64_t high)
    {
        return v.IsNumber() && v.number == std::floor(v.number) && v.number >= static_cast<double>(low)
            && v.number <= static_cast<double>(high);
    }

    // A Choice value must equal a listed choice exactly, so "Left" is rejected for button. Key
    // takes any string here; only its numbers are range-checked.
    bool HasType(const AutomationField& field, const JsonValue& v)
    {
        switch (field.type) {
        case Type::Integer:
            return IsWhole(v, field.low, field.high);
        case Type::Bool:
            return v.IsBool();
        case Type::String:
            return v.IsString();
        case Type::Choice:
            if (!v.IsString()) {
                return false;
            }
            for (std::string_view choice : field.choices) {
                if (v.string == choice) {
                    return true;
                }
            }
            return false;
        case Type::Key:
            return v.IsString() || IsWhole(v, field.low, field.high);
        }
        return false;
    }

    // The value of the command's first Choice field, empty when it has none.
    std::string_view ChoiceOf(const JsonValue& request, std::span<const AutomationField> fields)
    {
        // Only the first Choice field counts; a missing or non-string value gives an empty view,
        // which matches no requiredFor entry.
        for (const AutomationField& field : fields) {
            if (field.type == Type::Choice) {
                const JsonValue* v = request.Find(field.name);
                return v && v->IsString() ? std::string_view(v->string) : std::string_view();
            }
        }
        return {};
    }

    // required wins outright; otherwise the field is required only when the choice equals one of
    // its requiredFor values.
    bool IsRequired(const AutomationField& field, std::string_view choice)
    {
        if (field.required) {
            return true;
        }
        for (std::string_view when : field.requiredFor) {
            if (when == choice) {
                return true;
            }
        }
        return false;
    }

    // A present value must have the field's type; an absent one fails only when required. Fields
    // are checked in table order, the first failure names its field, and members the table does
    // not list are not looked at.
    bool CheckFields(const JsonValue& request, std::span<const AutomationField> fields, std::string& error)
    {
        for (const AutomationField& field : fields) {
            const JsonValue* v = request.Find(field.name);
            if (v ? !HasType(field, *v) : IsRequired(field, ChoiceOf(request, fields))) {
                error = BadField(field.name);
                return false;
            }
        }
        return true;
    }

} // namespace

// The spans point into static tables, so they stay valid for the life of the program.
std::span<const AutomationCommandInfo> AutomationCommands()
{
    return COMMANDS;
}

std::span<const AutomationField> AutomationTargetFields()
{
    return TARGET;
}

// Linear search on the request name; nullptr when none matches.
const AutomationCommandInfo* FindAutomationCommand(std::string_view name)
{
    for (const AutomationCommandInfo& c : COMMANDS) {
        if (c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

// Same search as FindAutomationCommand, but on the ctl name, so "double-click" finds the entry
// that FindAutomationCommand knows as "double_click".
const AutomationCommandInfo* FindCtlCommand(std::string_view ctlName)
{
    for (const AutomationCommandInfo& c : COMMANDS) {
        if (c.ctlName == ctlName) {
            return &c;
        }
    }
    return nullptr;
}

// Checks run in order: the request must be an object, seq may be absent but must otherwise be a
// number, and cmd must be a string naming a command (absent, non-string and unknown all give
// "unknown command"), then target fields, then the command's own. On success error is cleared and
// the table entry returned.
const AutomationCommandInfo* CheckAutomationRequest(const JsonValue& request, std::string& error)
{
    if (!request.IsObject()) {
        error = "bad json";
        return nullptr;
    }
    if (const JsonValue* seq = request.Find("seq"); seq && !seq->IsNumber()) {
        error = "bad field: seq";
        return nullptr;
    }
    const JsonValue* cmd = request.Find("cmd");
    const AutomationCommandInfo* command
        = cmd && cmd->IsString() ? FindAutomationCommand(cmd->string) : nullptr;
    if (!command) {
        error = "unknown command";
        return nullptr;
    }
    if (!CheckFields(request, TARGET, error) || !CheckFields(request, command->fields, error)) {
        return nullptr;
    }
    error.clear();
    return command;
}

} // namespace platform::base
