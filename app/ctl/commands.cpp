// Command-line parsing and answer formatting for orbweave-ctl.
#include "app/ctl/commands.h"

#include "platform/base/automation_commands.h"
#include "platform/base/base64.h"
#include "platform/kernel/file.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace ctl {

namespace {

    using platform::base::AutomationCommandInfo;
    using platform::base::AutomationField;
    using platform::base::AutomationFieldType;
    using platform::base::CtlForm;

    // orbweave-ctl's own options, beside those of the command table.
    struct LocalOption {
        // Compared against a whole argument word, so only the spaced form "--socket PATH" is
        // recognised; "--socket=PATH" is unknown to ValuesForAny.
        std::string_view name;
        // SplitArguments consumes exactly this many following words whatever they look like; 0
        // makes the option a flag kept in Arguments::flags.
        int values; // how many words follow it
        // OptionsApply compares this with the command word, so "--out" given to any command but
        // snap is refused.
        std::string_view command; // the only command it applies to; empty: every command
    };
    // Searched before the command table both in ValuesForAny and in OptionsApply, so a local
    // spelling decides the word count even if a table field used the same spelling.
    constexpr LocalOption LOCAL_OPTIONS[] = {
        { "--socket", 1, {} },
        { "--timeout", 1, {} },
        { "--json", 0, {} },
        { "--help", 0, {} },
        { "--out", 1, "snap" },
    };
    // BuildRequest handles this word before the table lookup and passes no command info for it, so
    // only local options are accepted with send.
    constexpr std::string_view SEND = "send";

    // How many words follow an option of the table; -1 when `option` is not
    // one of its spellings of `field`.
    int ValuesOf(const AutomationField& field, std::string_view option)
    {
        // Flags answer to both spellings and take no value; this test comes first because
        // offOption never equals field.option and would otherwise fall to the -1 case.
        if (field.form == CtlForm::Flag && (option == field.option || option == field.offOption))
            return 0;
        // A field with no option spelling, such as a positional word, never matches, even when the
        // option looked up is itself empty.
        if (option != field.option || field.option.empty())
            return -1;
        // PairSpaced reads "X Y" as two words; Option and PairComma read one word, and AddPairPart
        // later splits a PairComma word such as "10,20" at the comma.
        return field.form == CtlForm::PairSpaced ? 2 : 1;
    }

    // How many words follow `option` when the command takes it (-1 when it does not).
    int ValuesFor(const AutomationCommandInfo& command, std::string_view option)
    {
        // The shared target fields are searched before the command's own, so if both used one
        // spelling the target field's word count wins; the first match found is returned.
        if (command.targeted) {
            for (const AutomationField& field : platform::base::AutomationTargetFields())
                if (int n = ValuesOf(field, option); n >= 0)
                    return n;
        }
        for (const AutomationField& field : command.fields)
            if (int n = ValuesOf(field, option); n >= 0)
                return n;
        return -1;
    }

    // How many words follow `option` for some command; -1 for no option of ours.
    int ValuesForAny(std::string_view option)
    {
        for (const LocalOption& local : LOCAL_OPTIONS)
            if (local.name == option)
                return local.values;
        // Splitting happens before the command is known, so any command in the table that takes
        // the option supplies its word count; OptionsApply later refuses options the chosen
        // command does not take.
        for (const AutomationCommandInfo& command : platform::base::AutomationCommands())
            if (int n = ValuesFor(command, option); n >= 0)
                return n;
        return -1;
    }

    // Result of SplitArguments. Both maps are keyed by spelling and iterate alphabetically, which
    // fixes which option OptionsApply reports first when several do not apply.
    struct Arguments {
        std::vector<std::string> words; // command and positional arguments
        // Each vector holds exactly the 1 or 2 words ValuesForAny asked for and is never empty,
        // which Value relies on when it takes front().
        std::map<std::string, std::vector<std::string>> values;
        // The stored bool is always true; only presence is read. A flag given twice is accepted,
        // unlike a repeated option with values.
        std::map<std::string, bool> flags;

        // Returns just the first word; the second word of a PairSpaced option is read through
        // `values` in AddPairPart. The pointer stays valid while this Arguments lives.
        const std::string* Value(std::string_view name) const
        {
            auto it = values.find(std::string(name));
            return it == values.end() ? nullptr : &it->second.front();
        }
        // The empty-name test lets AddFlag pass a field's empty offOption without it ever counting
        // as given.
        bool Flag(std::string_view name) const { return !name.empty() && flags.contains(std::string(name)); }
    };

    // A word shorter than two characters, not starting with "--", or exactly "--" is positional,
    // so "-5" or a single "-" lands in `words`. The words after an option are taken as its values
    // whatever they are, so "--title --json" gives --title the value "--json".
    bool SplitArguments(const std::vector<std::string>& args, Arguments& out, std::string& error)
    {
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            if (arg.size() < 2 || arg.compare(0, 2, "--") != 0 || arg == "--") {
                out.words.push_back(arg);
                continue;
            }
            int count = ValuesForAny(arg);
            if (count < 0) {
                error = "unknown option " + arg;
                return false;
            }
            if (count == 0) {
                out.flags[arg] = true;
                continue;
            }
            // Checks that enough words remain. Example: args ["--at", "3"] for a two-value option,
            // i = 0: 0 + 2 >= 2, so "--at needs two values".
            if (i + static_cast<size_t>(count) >= args.size()) {
                error = arg + " needs " + (count == 1 ? "a value" : "two values");
                return false;
            }
            if (out.values.contains(arg)) {
                error = arg + " given twice";
                return false;
            }
            // Copies the `count` words after the option; advancing i by `count` makes the loop
            // skip them instead of reading them as words or options.
            out.values[arg] = std::vector<std::string>(
                args.begin() + static_cast<long>(i) + 1, args.begin() + static_cast<long>(i) + 1 + count);
            i += static_cast<size_t>(count);
        }
        return true;
    }

    // Every option given applies to the command: a --row on `click` is a
    // mistake the user hears of rather than a value silently dropped.
    // `command` is null for `send`, which is not in the table.
    bool OptionsApply(const Arguments& a, const AutomationCommandInfo* command, std::string& error)
    {
        // The caller has already refused an empty word list, so words[0], the command name,
        // exists.
        const std::string& name = a.words[0];
        // Local options apply when they name no command or name this one; any other option applies
        // only if the command's table entry takes it, and with a null command (send) never.
        auto applies = [&](const std::string& option) {
            for (const LocalOption& local : LOCAL_OPTIONS)
                if (local.name == option)
                    return local.command.empty() || local.command == name;
            return command && ValuesFor(*command, option) >= 0;
        };
        // Options with values are gathered before flags, each group in alphabetical order, and the
        // first one that does not apply is the one reported.
        std::vector<std::string> given;
        for (const auto& [option, values] : a.values)
            given.push_back(option);
        for (const auto& [option, set] : a.flags)
            given.push_back(option);
        for (const std::string& option : given) {
            if (!applies(option)) {
                error = name + " takes no " + option;
                return false;
            }
        }
        return true;
    }

    // A decimal integer (optionally 0x hexadecimal) within [low, high].
    bool ParseInteger(const std::string& text, long long low, long long high, long long& out)
    {
        // Handles the sign by hand so a negative hexadecimal value works: "-0x10" becomes -16 and
        // "0x1F" becomes 31.
        std::string_view digits = text;
        bool negative = !digits.empty() && digits.front() == '-';
        if (negative)
            digits.remove_prefix(1);
        int base = 10;
        // The length must exceed 2, so a bare "0x" stays base 10 and then fails because 'x' is not
        // a digit.
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            digits.remove_prefix(2);
            base = 16;
        }
        if (digits.empty())
            return false;
        long long value = 0;
        // from_chars refuses values beyond long long, and the end check refuses trailing text, so
        // "12abc" and "12 " both fail.
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
        if (ec != std::errc() || end != digits.data() + digits.size())
            return false;
        if (negative)
            value = -value;
        // Both bounds are inclusive; on any failure `out` is left untouched.
        if (value < low || value > high)
            return false;
        out = value;
        return true;
    }

    // "\n", "\t", "\b" and "\\" in a typed text, so a shell user can type Enter.
    std::string UnescapeTyped(const std::string& text)
    {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            // A backslash at the very end is kept as it is: "a\" stays "a\".
            if (text[i] != '\\' || i + 1 == text.size()) {
                out.push_back(text[i]);
                continue;
            }
            // Single pass, so the typed "\\n" becomes a backslash followed by n, not a newline.
            char next = text[++i];
            switch (next) {
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case '\\':
                out.push_back('\\');
                break;
            // An unknown escape keeps both characters, so "\x" reaches the program as "\x".
            default:
                out.push_back('\\');
                out.push_back(next);
            }
        }
        return out;
    }

    // Returns an empty string for a field with no choices.
    std::string JoinChoices(const AutomationField& field, std::string_view separator)
    {
        std::string out;
        for (std::string_view choice : field.choices) {
            if (!out.empty())
                out += separator;
            out += choice;
        }
        return out;
    }

    // The fields a command takes from the words after its name.
    std::vector<const AutomationField*> WordFields(const AutomationCommandInfo& command)
    {
        // Table order is kept; word i + 1 of the command line fills entry i, a mapping shared by
        // RequireWords and BuildRequest.
        std::vector<const AutomationField*> out;
        for (const AutomationField& field : command.fields)
            if (field.form == CtlForm::Word || field.form == CtlForm::TypedWord)
                out.push_back(&field);
        return out;
    }

    // words[0] is the command name, so size() - 1 counts the given words. With two word fields,
    // "cmd a" gives 1 < 2 and the message names the first missing field, words[1]->what.
    bool RequireWords(const Arguments& a, const AutomationCommandInfo& command, std::string& error)
    {
        std::vector<const AutomationField*> words = WordFields(command);
        if (a.words.size() - 1 < words.size()) {
            error = a.words[0] + " needs " + std::string(words[a.words.size() - 1]->what);
            return false;
        }
        // With two word fields, "cmd a b c" reports a.words[3], "c", the first surplus word.
        if (a.words.size() - 1 > words.size()) {
            error = "unexpected argument '" + a.words[words.size() + 1] + "'";
            return false;
        }
        return true;
    }

    // A field given as the word `word`.
    bool AddWord(const AutomationCommandInfo& command, const AutomationField& field, const std::string& word,
        JsonObjectWriter& request, std::string& error)
    {
        long long code = 0;
        switch (field.type) {
        case AutomationFieldType::Key:
            // One character is a key name ("5" is the 5 key); longer digit
            // strings and 0x values are key numbers.
            if (word.size() > 1 && ParseInteger(word, field.low, field.high, code))
                request.Field(field.name, static_cast<int64_t>(code));
            else
                request.Field(field.name, word);
            return true;
        case AutomationFieldType::Choice:
            // Matching is exact and case-sensitive; the error lists every allowed choice joined by
            // ", ".
            for (std::string_view choice : field.choices) {
                if (word == choice) {
                    request.Field(field.name, word);
                    return true;
                }
            }
            error = "unknown " + std::string(command.ctlName) + " " + std::string(field.valueName) + " '"
                + word + "' (" + JoinChoices(field, ", ") + ")";
            return false;
        default:
            // Only TypedWord gets the backslash escapes; a plain Word and other types go through
            // verbatim.
            request.Field(field.name, field.form == CtlForm::TypedWord ? UnescapeTyped(word) : word);
            return true;
        }
    }

    // A field given by `--option VALUE`.
    bool AddOption(
        const Arguments& a, const AutomationField& field, JsonObjectWriter& request, std::string& error)
    {
        // An absent option adds nothing here; required ones have already been refused by the
        // Missing check in BuildRequest.
        const std::string* text = a.Value(field.option);
        if (!text)
            return true;
        // Any type but Integer is sent as the typed text, without the escape handling TypedWord
        // gets.
        if (field.type != AutomationFieldType::Integer) {
            request.Field(field.name, *text);
            return true;
        }
        long long value = 0;
        // Example: bounds 0 to 100 and "150" give "--opt wants a number from 0 to 100, not '150'".
        if (!ParseInteger(*text, field.low, field.high, value)) {
            error = std::string(field.option) + " wants a number from " + std::to_string(field.low) + " to "
                + std::to_string(field.high) + ", not '" + *text + "'";
            return false;
        }
        request.Field(field.name, static_cast<int64_t>(value));
        return true;
    }

    // One coordinate of `--option X Y` or `--option X,Y`.
    bool AddPairPart(
        const Arguments& a, const AutomationField& field, JsonObjectWriter& request, std::string& error)
    {
        // Two fields can share one option and differ in `part`, so the same value is split and
        // checked once per field, and each sends its own coordinate.
        auto it = a.values.find(std::string(field.option));
        if (it == a.values.end())
            return true;
        std::vector<std::string> parts = it->second;
        // "10,20" becomes "10" and "20"; a word without a comma stays one part and fails the count
        // check. Only the first comma splits, so "1,2,3" gives "2,3", which fails ParseInteger.
        if (field.form == CtlForm::PairComma) {
            size_t comma = parts[0].find(',');
            parts = comma == std::string::npos
                ? std::vector<std::string> { parts[0] }
                : std::vector<std::string> { parts[0].substr(0, comma), parts[0].substr(comma + 1) };
        }
        // Both coordinates are checked against the bounds even though this field sends only one of
        // them.
        long long values[2] = {};
        if (parts.size() != 2 || !ParseInteger(parts[0], field.low, field.high, values[0])
            || !ParseInteger(parts[1], field.low, field.high, values[1])) {
            // The message quotes the words as typed, both of them for the spaced form.
            error = std::string(field.option) + " wants " + std::string(field.valueName) + ", numbers from "
                + std::to_string(field.low) + " to " + std::to_string(field.high) + ", not '" + it->second[0]
                + (it->second.size() > 1 ? " " + it->second[1] : std::string()) + "'";
            return false;
        }
        request.Field(field.name, static_cast<int64_t>(values[field.part]));
        return true;
    }

    // A field given by a flag (and its opposite).
    bool AddFlag(
        const Arguments& a, const AutomationField& field, JsonObjectWriter& request, std::string& error)
    {
        // An empty offOption never counts as given, because Flag refuses empty names.
        bool on = a.Flag(field.option);
        bool off = a.Flag(field.offOption);
        if (on && off) {
            error
                = std::string(field.option) + " and " + std::string(field.offOption) + " exclude each other";
            return false;
        }
        // A Choice flag sends flagChoice only when switched on; the opposite spelling and absence
        // both leave the field out.
        if (field.type == AutomationFieldType::Choice) {
            if (on)
                request.Field(field.name, field.flagChoice);
        } else if (on || off) {
            request.Field(field.name, on);
        } else if (field.flagDefault >= 0) {
            request.Field(field.name, field.flagDefault != 0);
        }
        return true;
    }

    // A field the command must carry and the command line lacks.
    bool Missing(const Arguments& a, const AutomationField& field, std::string_view choice)
    {
        // A field is required always, or when the positional choice word equals one of its
        // requiredFor entries.
        bool required = field.required;
        for (std::string_view when : field.requiredFor)
            required = required || when == choice;
        // Only forms given with --option are checked here; positional words are counted by
        // RequireWords and flags are never demanded.
        return required
            && (field.form == CtlForm::Option || field.form == CtlForm::PairComma
                || field.form == CtlForm::PairSpaced)
            && !a.values.contains(std::string(field.option));
    }

    bool AddField(const Arguments& a, const AutomationField& field, const Invocation& inv,
        JsonObjectWriter& request, std::string& error)
    {
        switch (field.form) {
        case CtlForm::Option:
            return AddOption(a, field, request, error);
        case CtlForm::Flag:
            return AddFlag(a, field, request, error);
        case CtlForm::PairSpaced:
        case CtlForm::PairComma:
            return AddPairPart(a, field, request, error);
        // Carries the invocation's time-out: the --timeout value when given, else
        // CTL_DEFAULT_TIMEOUT_MS.
        case CtlForm::Timeout:
            request.Field(field.name, static_cast<int64_t>(inv.timeoutMs));
            return true;
        default: // the words, added first; fields only `send` can carry
            return true;
        }
    }

    // `send`: one raw request, checked to be one JSON object on one line.
    bool BuildSend(const Arguments& a, Invocation& inv, std::string& error)
    {
        // Exactly one argument after "send", so the whole JSON must reach the program as one shell
        // word.
        if (a.words.size() != 2) {
            error = a.words.size() < 2 ? "send needs one JSON request"
                                       : "unexpected argument '" + a.words[2] + "'";
            return false;
        }
        JsonValue parsed;
        std::string why;
        // A parse failure or a value that is not an object is refused; `why` is empty when parsing
        // succeeded but gave a non-object, hence the fallback wording.
        if (ParseJson(a.words[1], parsed, why) != 0 || !parsed.IsObject()) {
            error = "send needs one JSON object: " + (why.empty() ? std::string("not an object") : why);
            return false;
        }
        // The JSON grammar allows raw newlines between tokens, so a successful parse alone would
        // not keep the request on one line; an escaped \n inside a string is two characters and
        // passes.
        if (a.words[1].find('\n') != std::string::npos) {
            error = "send needs the request on one line";
            return false;
        }
        // Sent exactly as typed, not rewritten through JsonObjectWriter.
        inv.request = a.words[1];
        return true;
    }

    // The request of a command of the table: its name, the words, the
    // selectors, then its other fields in the table's order.
    bool BuildRequest(const Arguments& a, Invocation& inv, std::string& error)
    {
        if (a.words[0] == SEND)
            return OptionsApply(a, nullptr, error) && BuildSend(a, inv, error);
        const AutomationCommandInfo* command = platform::base::FindCtlCommand(a.words[0]);
        if (!command) {
            error = "unknown command '" + a.words[0] + "'";
            return false;
        }
        // Option applicability and the word count are both checked before any field is written.
        if (!OptionsApply(a, command, error) || !RequireWords(a, *command, error))
            return false;
        std::string requestText;
        JsonObjectWriter request(requestText);
        request.Field("cmd", command->name);
        std::vector<const AutomationField*> words = WordFields(*command);
        std::string_view choice;
        // `choice` keeps the last Choice word seen and is empty when the command takes none;
        // Missing reads it for requiredFor.
        for (size_t i = 0; i < words.size(); ++i) {
            if (!AddWord(*command, *words[i], a.words[i + 1], request, error))
                return false;
            if (words[i]->type == AutomationFieldType::Choice)
                choice = a.words[i + 1];
        }
        // Every missing field is checked before any option value is parsed. The message is "<cmd>
        // needs <option> <value>" for an always-required field and "<cmd> <choice> needs <option>"
        // for one required by the choice.
        for (const AutomationField& field : command->fields) {
            if (Missing(a, field, choice)) {
                error = std::string(command->ctlName) + (field.required ? "" : " " + std::string(choice))
                    + " needs " + std::string(field.option)
                    + (field.required ? " " + std::string(field.valueName) : std::string());
                return false;
            }
        }
        // Target selectors go into the request after the name and words and before the command's
        // own fields.
        if (command->targeted) {
            for (const AutomationField& field : platform::base::AutomationTargetFields())
                if (!AddField(a, field, inv, request, error))
                    return false;
        }
        for (const AutomationField& field : command->fields)
            if (!AddField(a, field, inv, request, error))
                return false;
        // --out is checked after the fields so their errors come first; the path is kept for
        // ShowAnswer and is not part of the request.
        if (command->command == platform::base::AutomationCommand::Snap) {
            const std::string* out = a.Value("--out");
            if (!out) {
                error = "snap needs --out FILE.png";
                return false;
            }
            inv.outPath = *out;
        }
        // End must run before requestText is copied.
        request.End();
        inv.request = requestText;
        return true;
    }

    // Only an array of exactly four entries is shown; numbers are cut toward zero and non-numbers
    // show "?". Example: [10.7, 20, 300, 400] prints "[10,20,300,400]"; anything else prints "[]".
    std::string RectText(const JsonValue* rect)
    {
        if (!rect || !rect->IsArray() || rect->array.size() != 4)
            return "[]";
        std::string out = "[";
        for (size_t i = 0; i < 4; ++i) {
            if (i)
                out += ",";
            out += rect->array[i].IsNumber() ? std::to_string(static_cast<long long>(rect->array[i].number))
                                             : "?";
        }
        return out + "]";
    }

    // No escaping is done, so a quote or newline inside the text is printed as it is.
    std::string Quoted(const std::string& text)
    {
        return "\"" + text + "\"";
    }

    void ShowWindow(const JsonValue& w, int depth, std::ostream& out)
    {
        // Two spaces per level: depth 2 gives four spaces, and each detail line below a window is
        // indented two more.
        std::string indent(static_cast<size_t>(depth) * 2, ' ');
        // Missing keys fall back to handle 0, class "?" and "hidden"; since enabled defaults to
        // true, "disabled" appears only when the answer says false.
        out << indent << static_cast<long long>(w.NumberOr("handle", 0)) << " " << w.StringOr("class", "?")
            << " id=" << static_cast<long long>(w.NumberOr("id", 0)) << " " << RectText(w.Find("rect"))
            << (w.BoolOr("visible", false) ? " visible" : " hidden");
        if (!w.BoolOr("enabled", true))
            out << " disabled";
        if (w.BoolOr("focused", false))
            out << " focused";
        if (w.BoolOr("active", false))
            out << " active";
        if (w.BoolOr("minimised", false))
            out << " minimised";
        if (w.BoolOr("flashing", false))
            out << " flashing";
        // Printed as top+visible/count: top 5, visible 10, count 40 shows "scroll=5+10/40".
        if (const JsonValue* scroll = w.Find("scroll"); scroll && scroll->IsObject())
            out << " scroll=" << static_cast<long long>(scroll->NumberOr("top", 0)) << "+"
                << static_cast<long long>(scroll->NumberOr("visible", 0)) << "/"
                << static_cast<long long>(scroll->NumberOr("count", 0));
        // A window's checked state is read as a nonzero number, while a menu item's checked below
        // is read as a bool.
        if (const JsonValue* checked = w.Find("checked");
            checked && checked->IsNumber() && checked->number != 0)
            out << " checked";
        out << " " << Quoted(w.StringOr("text", "")) << "\n";
        if (const JsonValue* columns = w.Find("columns");
            columns && columns->IsArray() && !columns->array.empty()) {
            out << indent << "  columns:";
            for (const JsonValue& c : columns->array)
                out << " " << Quoted(c.StringOr("text", "")) << " "
                    << static_cast<long long>(c.NumberOr("width", 0));
            out << "\n";
        }
        if (const JsonValue* rows = w.Find("rows"); rows && rows->IsArray()) {
            for (const JsonValue& r : rows->array) {
                out << indent << "  row " << static_cast<long long>(r.NumberOr("index", 0)) << ": "
                    << Quoted(r.StringOr("text", ""));
                if (const JsonValue* subs = r.Find("subitems"); subs && subs->IsArray()) {
                    for (const JsonValue& s : subs->array)
                        out << " | " << Quoted(s.IsString() ? s.string : "");
                }
                if (r.BoolOr("selected", false))
                    out << " selected";
                if (r.BoolOr("focused", false))
                    out << " focused";
                out << "\n";
            }
        }
        if (const JsonValue* items = w.Find("items"); items && items->IsArray()) {
            for (const JsonValue& item : items->array) {
                if (item.BoolOr("separator", false)) {
                    out << indent << "  ----\n";
                    continue;
                }
                out << indent << "  item " << static_cast<long long>(item.NumberOr("id", 0)) << ": "
                    << Quoted(item.StringOr("text", "")) << (item.BoolOr("checked", false) ? " checked" : "")
                    << (item.BoolOr("popup", false) ? " popup" : "") << "\n";
            }
        }
        // Children are printed one level deeper each time; those of a window at
        // JSON_DEFAULT_MAX_DEPTH are left out, which bounds the recursion.
        if (const JsonValue* children = w.Find("children"); children && children->IsArray()) {
            for (const JsonValue& child : children->array)
                if (depth < platform::base::JSON_DEFAULT_MAX_DEPTH)
                    ShowWindow(child, depth + 1, out);
        }
    }

    // Puts the file in place whole, so a reader never sees half a picture and
    // an interrupted run leaves no damaged file behind.
    bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error)
    {
        if (platform::kernel::WriteHostFileAtomically(path, bytes))
            return true;
        // The reason comes from errno as left by the failed write.
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }

} // namespace

bool ParseCommandLine(
    const std::vector<std::string>& args, const char* environmentSocket, Invocation& out, std::string& error)
{
    Arguments a;
    if (!SplitArguments(args, a, error))
        return false;
    // --help wins over a missing command or socket, but the split runs first, so an unknown option
    // still fails before help is shown.
    if (a.Flag("--help")) {
        out.help = true;
        return true;
    }
    if (a.words.empty()) {
        error = "no command given";
        return false;
    }
    out.command = a.words[0];
    out.rawJson = a.Flag("--json");
    // --socket takes precedence over the environment value; an empty value from either is refused
    // just below.
    if (const std::string* socket = a.Value("--socket"))
        out.socketPath = *socket;
    else if (environmentSocket)
        out.socketPath = environmentSocket;
    if (out.socketPath.empty()) {
        error = "no socket: give --socket PATH or set ORBWEAVE_AUTOMATION";
        return false;
    }
    // Without --timeout the default from Invocation stays. The time-out is set before BuildRequest
    // so Timeout fields send this value; the upper bound keeps the cast to int in range.
    if (const std::string* timeout = a.Value("--timeout")) {
        long long ms = 0;
        if (!ParseInteger(*timeout, 0, CTL_MAX_TIMEOUT_MS, ms)) {
            error = "--timeout wants milliseconds from 0 to " + std::to_string(CTL_MAX_TIMEOUT_MS);
            return false;
        }
        out.timeoutMs = static_cast<int>(ms);
    }
    return BuildRequest(a, out, error);
}

int ShowAnswer(const Invocation& inv, const std::string& line, const JsonValue& answer, std::ostream& out,
    std::ostream& err)
{
    // The snapshot file is written even with --json; control then falls through, so --json prints
    // the raw line after the file is in place.
    if (inv.command == "snap") {
        const JsonValue* png = answer.Find("png");
        std::optional<std::vector<uint8_t>> bytes;
        if (png && png->IsString())
            bytes = platform::base::DecodeBase64(png->string);
        // The decoded bytes must start with the eight-byte PNG signature, so a short or non-PNG
        // answer never replaces the file at outPath.
        if (!bytes || bytes->size() < 8 || std::memcmp(bytes->data(), "\x89PNG\r\n\x1a\n", 8) != 0) {
            err << "orbweave-ctl: the answer holds no valid PNG\n";
            return EXIT_CTL_REFUSED;
        }
        std::string error;
        if (!WriteFileReplacing(inv.outPath, *bytes, error)) {
            err << "orbweave-ctl: " << error << "\n";
            return EXIT_CTL_REFUSED;
        }
        if (!inv.rawJson)
            out << "wrote " << inv.outPath << " (" << static_cast<long long>(answer.NumberOr("width", 0))
                << "x" << static_cast<long long>(answer.NumberOr("height", 0)) << ")\n";
    }
    // With --json, or for send, the answer line is echoed as received and no per-command
    // formatting runs.
    if (inv.rawJson || inv.command == "send") {
        out << line << "\n";
        return EXIT_CTL_OK;
    }
    // Commands without a case here print nothing and still exit with EXIT_CTL_OK.
    if (inv.command == "ping") {
        out << "pid " << static_cast<long long>(answer.NumberOr("pid", 0)) << "\n";
    } else if (inv.command == "list" || inv.command == "tree") {
        // The answer may hold a single "window" object, a "windows" array, or both; each is
        // printed from depth 0.
        if (const JsonValue* window = answer.Find("window"); window && window->IsObject())
            ShowWindow(*window, 0, out);
        if (const JsonValue* windows = answer.Find("windows"); windows && windows->IsArray()) {
            for (const JsonValue& w : windows->array)
                ShowWindow(w, 0, out);
        }
    } else if (inv.command == "text" || inv.command == "notices") {
        out << answer.StringOr("text", "") << "\n";
    } else if (inv.command == "wait") {
        out << "waited " << static_cast<long long>(answer.NumberOr("waited_ms", 0)) << " ms";
        if (const JsonValue* handle = answer.Find("handle"); handle && handle->IsNumber())
            out << ", handle " << static_cast<long long>(handle->number);
        out << "\n";
    }
    return EXIT_CTL_OK;
}

namespace {

    // A command's synopsis for the usage text: its words, then its options
    // (optional ones in brackets; a flag and its opposite as one choice).
    std::string Synopsis(const AutomationCommandInfo& command)
    {
        std::string out(command.ctlName);
        std::string options;
        std::vector<std::string_view> shown;
        // Records each option the first time and reports repeats, so fields sharing one option,
        // such as two coordinates of a pair, appear once.
        auto seen = [&](std::string_view option) {
            for (std::string_view s : shown)
                if (s == option)
                    return true;
            shown.push_back(option);
            return false;
        };
        // For snap, --out is listed before the table's options.
        if (command.command == platform::base::AutomationCommand::Snap)
            options += " --out FILE.png";
        for (const AutomationField& field : command.fields) {
            switch (field.form) {
            case CtlForm::Word:
            case CtlForm::TypedWord:
                out += " ";
                // Choice words show their choices as "a|b|c"; other words show their valueName.
                out += field.type == AutomationFieldType::Choice ? JoinChoices(field, "|")
                                                                 : std::string(field.valueName);
                break;
            case CtlForm::Option:
            case CtlForm::PairSpaced:
            case CtlForm::PairComma: {
                if (seen(field.option))
                    break;
                std::string text = std::string(field.option) + " " + std::string(field.valueName);
                // A required option is shown bare, an optional one in brackets.
                options += field.required ? " " + text : " [" + text + "]";
                break;
            }
            case CtlForm::Flag:
                // Skipped if either spelling has been shown; when the first is new, || also
                // records the opposite spelling.
                if (seen(field.option) || (!field.offOption.empty() && seen(field.offOption)))
                    break;
                options += " [" + std::string(field.option)
                    + (field.offOption.empty() ? "" : " | " + std::string(field.offOption)) + "]";
                break;
            default:
                break;
            }
        }
        return out + options;
    }

    void AddUsageLine(std::string& out, const std::string& synopsis, std::string_view help)
    {
        // Help text starts 36 columns in: "  " plus the synopsis plus padding. "send JSON" (9
        // characters) gets 25 spaces; a synopsis of 32 characters or more puts its help on the
        // next line, indented 36.
        constexpr size_t HELP_COLUMN = 36;
        out += "  " + synopsis;
        if (synopsis.size() + 2 < HELP_COLUMN - 2)
            out += std::string(HELP_COLUMN - 2 - synopsis.size(), ' ');
        else
            out += "\n" + std::string(HELP_COLUMN, ' ');
        out += std::string(help) + "\n";
    }

} // namespace

std::string UsageText()
{
    std::string out = R"(usage: orbweave-ctl [--socket PATH] [--timeout MS] [--json] COMMAND [OPTIONS]

Drives a running OrbWeave program through its automation socket (--socket, or
$ORBWEAVE_AUTOMATION).

Choosing the target (commands that act on a window):
  --window HANDLE | --title TEXT | --class NAME   a window (default: the active one)
  --control ID | --control-text TEXT              a control inside it

Commands:
)";
    // One line per table command in table order; send is not in the table, so its line is added by
    // hand after them.
    for (const AutomationCommandInfo& command : platform::base::AutomationCommands())
        AddUsageLine(out, Synopsis(command), command.help);
    AddUsageLine(out, "send JSON", "send one raw request and print the answer");
    out += R"(
Options:
  --json                            print the program's answers as JSON lines
  --timeout MS                      how long a wait may take (0 to 60000); answers get 6 s more

Exit status: 0 done, 1 the program refused (the reason goes to standard error),
2 bad command line, 3 no connection, 4 timed out.
)";
    return out;
}

} // namespace ctl
