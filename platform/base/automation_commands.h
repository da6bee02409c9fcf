// The automation protocol's commands, written once: each command's name on
// the socket and on orbweave-ctl's command line, the fields it takes with
// their types and ranges, how orbweave-ctl spells them, and its help line.
// The program checks requests against this table and acts on its commands;
// orbweave-ctl builds its requests, its usage errors and its usage text from
// it. Lives here, below the window system, because orbweave-ctl talks to
// programs over the socket and links nothing of the window system.
#pragma once

#include "platform/base/json.h"

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace platform::base {

enum class AutomationCommand {
    Ping,
    List,
    Tree,
    Text,
    Click,
    DoubleClick,
    Select,
    Type,
    Key,
    Notices,
    Snap,
    Wait,
    Drag,
    Minimise,
    Restore,
};

// The longest wait a request may ask for, in milliseconds, and the wait when
// it names none.
constexpr uint32_t AUTOMATION_MAX_WAIT_MS = 60000;
constexpr uint32_t AUTOMATION_DEFAULT_WAIT_MS = 5000;
// Pointer moves between a drag's press and release: enough for a control to
// follow the pointer on the way, few enough to answer at once.
constexpr int AUTOMATION_DEFAULT_DRAG_STEPS = 8;
constexpr int AUTOMATION_MAX_DRAG_STEPS = 100;
// Points lie within this distance of the screen's origin.
constexpr int64_t AUTOMATION_MAX_COORDINATE = 100000;
// The highest virtual-key number a request may name.
constexpr int64_t AUTOMATION_MAX_KEY_CODE = 0xFE;

enum class AutomationFieldType {
    Integer, // a whole number within [low, high]
    Bool,
    String,
    Choice, // a string, one of the field's choices
    Key, // a key name (a string) or a virtual-key number within [low, high]
};

// How orbweave-ctl's command line gives a field.
enum class CtlForm {
    None, // not on the command line (only through `send`)
    Option, // `--option VALUE`
    Word, // the word after the command
    TypedWord, // the word after the command, with \n \t \b \\ turned into characters
    Flag, // `--option` sends true (a Choice: `flagChoice`); `offOption` sends false
    PairSpaced, // `--option X Y`; the field is X (part 0) or Y (part 1)
    PairComma, // `--option X,Y`; the field is X (part 0) or Y (part 1)
    Timeout, // orbweave-ctl's own `--timeout`, always sent
};

struct AutomationField {
    std::string_view name; // on the socket
    AutomationFieldType type = AutomationFieldType::String;
    bool required = false;
    int64_t low = 0; // Integer and Key numbers
    int64_t high = 0;
    std::span<const std::string_view> choices {}; // Choice
    // Required only when the command's Choice field holds one of these.
    std::span<const std::string_view> requiredFor {};

    // orbweave-ctl's spelling.
    CtlForm form = CtlForm::None;
    std::string_view option {}; // "--row"
    std::string_view valueName {}; // shown in usage and errors: "N", "X,Y"
    std::string_view offOption {}; // Flag: the option that sends false
    int flagDefault = -1; // Flag: 0 or 1 is sent when neither option is given
    std::string_view flagChoice {}; // Flag of a Choice: the value it sends
    int part = 0; // Pair: 0 for X, 1 for Y
    std::string_view what {}; // a Word: what it is, for "<command> needs <what>"
};

struct AutomationCommandInfo {
    std::string_view name; // on the socket
    std::string_view ctlName; // on orbweave-ctl's command line
    AutomationCommand command;
    bool targeted; // takes the window and control selectors
    std::span<const AutomationField> fields;
    std::string_view help; // one line for orbweave-ctl's usage
};

// Every command, in the order of orbweave-ctl's usage.
[[nodiscard]] std::span<const AutomationCommandInfo> AutomationCommands();
// The selectors of a window and a control inside it, which every request may
// carry (and targeted commands use).
[[nodiscard]] std::span<const AutomationField> AutomationTargetFields();
// The command of this name on the socket, or on orbweave-ctl's command line;
// null when there is none.
[[nodiscard]] const AutomationCommandInfo* FindAutomationCommand(std::string_view name);
[[nodiscard]] const AutomationCommandInfo* FindCtlCommand(std::string_view ctlName);

// Checks a request object against the table: "seq" is a number, "cmd" names a
// command, the target fields and the command's own fields have their types
// and ranges, and the required ones are there. Fields the command does not
// take are ignored. The command when sound; null with the error the answer
// carries ("bad json" for what is not an object, "unknown command",
// "bad field: <name>").
[[nodiscard]] const AutomationCommandInfo* CheckAutomationRequest(
    const JsonValue& request, std::string& error);

} // namespace platform::base
