// Command-line parsing and answer formatting for orbweave-ctl.
#include "app/ctl/commands.h"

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

    // Options that take a value, and the flags.
    const std::map<std::string, int> VALUE_OPTIONS = {
        { "--socket", 1 },
        { "--timeout", 1 },
        { "--window", 1 },
        { "--title", 1 },
        { "--class", 1 },
        { "--control", 1 },
        { "--control-text", 1 },
        { "--row", 1 },
        { "--item", 1 },
        { "--out", 1 },
        { "--text", 1 },
        { "--at", 2 },
        { "--from", 1 },
        { "--to", 1 },
        { "--steps", 1 },
    };
    const char* const FLAGS[] = { "--json", "--help", "--right", "--double", "--screen", "--shift", "--ctrl",
        "--alt", "--down", "--up", "--contains", "--exact" };

    struct Arguments {
        std::vector<std::string> words; // command and positional arguments
        std::map<std::string, std::vector<std::string>> values;
        std::map<std::string, bool> flags;

        const std::string* Value(const std::string& name) const
        {
            auto it = values.find(name);
            return it == values.end() ? nullptr : &it->second.front();
        }
        bool Flag(const std::string& name) const { return flags.contains(name); }
    };

    bool SplitArguments(const std::vector<std::string>& args, Arguments& out, std::string& error)
    {
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            if (arg.size() < 2 || arg.compare(0, 2, "--") != 0 || arg == "--") {
                out.words.push_back(arg);
                continue;
            }
            if (auto it = VALUE_OPTIONS.find(arg); it != VALUE_OPTIONS.end()) {
                if (i + static_cast<size_t>(it->second) >= args.size()) {
                    error = arg + " needs " + (it->second == 1 ? "a value" : "two values");
                    return false;
                }
                if (out.values.contains(arg)) {
                    error = arg + " given twice";
                    return false;
                }
                std::vector<std::string> values(args.begin() + static_cast<long>(i) + 1,
                    args.begin() + static_cast<long>(i) + 1 + it->second);
                out.values[arg] = std::move(values);
                i += static_cast<size_t>(it->second);
                continue;
            }
            bool known = false;
            for (const char* flag : FLAGS)
                known = known || arg == flag;
            if (!known) {
                error = "unknown option " + arg;
                return false;
            }
            out.flags[arg] = true;
        }
        return true;
    }

    // A decimal integer (optionally 0x hexadecimal) within [low, high].
    bool ParseInteger(const std::string& text, long long low, long long high, long long& out)
    {
        std::string_view digits = text;
        bool negative = !digits.empty() && digits.front() == '-';
        if (negative)
            digits.remove_prefix(1);
        int base = 10;
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            digits.remove_prefix(2);
            base = 16;
        }
        if (digits.empty())
            return false;
        long long value = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
        if (ec != std::errc() || end != digits.data() + digits.size())
            return false;
        if (negative)
            value = -value;
        if (value < low || value > high)
            return false;
        out = value;
        return true;
    }

    bool NumberOption(const Arguments& a, const std::string& name, long long low, long long high,
        JsonObjectWriter& request, const char* field, std::string& error)
    {
        const std::string* text = a.Value(name);
        if (!text)
            return true;
        long long value = 0;
        if (!ParseInteger(*text, low, high, value)) {
            error = name + " wants a number from " + std::to_string(low) + " to " + std::to_string(high)
                + ", not '" + *text + "'";
            return false;
        }
        request.Field(field, static_cast<int64_t>(value));
        return true;
    }

    // --window / --title / --class and --control / --control-text.
    bool AddSelector(const Arguments& a, JsonObjectWriter& request, std::string& error)
    {
        if (!NumberOption(a, "--window", 1, 0xFFFFFFFFLL, request, "window", error))
            return false;
        if (const std::string* title = a.Value("--title"))
            request.Field("title", *title);
        if (const std::string* windowClass = a.Value("--class"))
            request.Field("class", *windowClass);
        if (!NumberOption(a, "--control", 0, 0xFFFFFFFFLL, request, "control", error))
            return false;
        if (const std::string* text = a.Value("--control-text"))
            request.Field("control_text", *text);
        return true;
    }

    bool AddPoint(const Arguments& a, JsonObjectWriter& request, std::string& error)
    {
        auto it = a.values.find("--at");
        if (it == a.values.end())
            return true;
        long long x = 0;
        long long y = 0;
        if (!ParseInteger(it->second[0], -100000, 100000, x)
            || !ParseInteger(it->second[1], -100000, 100000, y)) {
            error = "--at wants two screen coordinates";
            return false;
        }
        request.Field("x", static_cast<int64_t>(x)).Field("y", static_cast<int64_t>(y));
        return true;
    }

    // A drag's end, "X,Y": offsets from the target's top left corner, or
    // screen coordinates without a target.
    bool AddDragPoint(const Arguments& a, const std::string& name, const char* fieldX, const char* fieldY,
        JsonObjectWriter& request, std::string& error)
    {
        const std::string* text = a.Value(name);
        if (!text) {
            error = "drag needs " + name + " X,Y";
            return false;
        }
        size_t comma = text->find(',');
        long long x = 0;
        long long y = 0;
        if (comma == std::string::npos || !ParseInteger(text->substr(0, comma), -100000, 100000, x)
            || !ParseInteger(text->substr(comma + 1), -100000, 100000, y)) {
            error = name + " wants X,Y, not '" + *text + "'";
            return false;
        }
        request.Field(fieldX, static_cast<int64_t>(x)).Field(fieldY, static_cast<int64_t>(y));
        return true;
    }

    // "\n", "\t", "\b" and "\\" in a typed text, so a shell user can type Enter.
    std::string UnescapeTyped(const std::string& text)
    {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\\' || i + 1 == text.size()) {
                out.push_back(text[i]);
                continue;
            }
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
            default:
                out.push_back('\\');
                out.push_back(next);
            }
        }
        return out;
    }

    bool RequireWords(const Arguments& a, size_t count, const char* what, std::string& error)
    {
        if (a.words.size() - 1 < count) {
            error = a.words[0] + " needs " + what;
            return false;
        }
        if (a.words.size() - 1 > count) {
            error = "unexpected argument '" + a.words[count + 1] + "'";
            return false;
        }
        return true;
    }

    bool BuildRequest(const Arguments& a, Invocation& inv, std::string& error)
    {
        const std::string& command = a.words[0];
        std::string requestText;
        JsonObjectWriter request(requestText);
        bool ok = true;
        if (command == "ping" || command == "list" || command == "notices") {
            ok = RequireWords(a, 0, "nothing", error);
            request.Field("cmd", command);
        } else if (command == "tree" || command == "text") {
            request.Field("cmd", command);
            ok = RequireWords(a, 0, "nothing", error) && AddSelector(a, request, error);
        } else if (command == "click" || command == "double-click") {
            request.Field("cmd", command == "click" ? "click" : "double_click");
            ok = RequireWords(a, 0, "nothing", error) && AddSelector(a, request, error)
                && AddPoint(a, request, error);
            if (a.Flag("--right"))
                request.Field("button", "right");
            ok = ok && NumberOption(a, "--item", 0, 0xFFFFFFFFLL, request, "item", error);
        } else if (command == "select") {
            request.Field("cmd", "select");
            if (!a.Value("--row")) {
                error = "select needs --row N";
                return false;
            }
            ok = RequireWords(a, 0, "nothing", error) && AddSelector(a, request, error)
                && NumberOption(a, "--row", 0, 0x7FFFFFFF, request, "row", error);
            request.Field("double", a.Flag("--double"));
        } else if (command == "drag") {
            request.Field("cmd", "drag");
            ok = RequireWords(a, 0, "nothing", error) && AddSelector(a, request, error)
                && AddDragPoint(a, "--from", "x", "y", request, error)
                && AddDragPoint(a, "--to", "to_x", "to_y", request, error)
                && NumberOption(a, "--steps", 1, 100, request, "steps", error);
        } else if (command == "minimise" || command == "restore") {
            request.Field("cmd", command);
            ok = RequireWords(a, 0, "nothing", error) && AddSelector(a, request, error);
        } else if (command == "type") {
            ok = RequireWords(a, 1, "the text to type", error);
            request.Field("cmd", "type");
            ok = ok && AddSelector(a, request, error);
            if (ok)
                request.Field("text", UnescapeTyped(a.words[1]));
        } else if (command == "key") {
            ok = RequireWords(a, 1, "a key name (Enter, Escape, F1, A...) or a key number", error)
                && AddSelector(a, request, error);
            if (!ok)
                return false;
            request.Field("cmd", "key");
            const std::string& key = a.words[1];
            long long code = 0;
            // One character is a key name ("5" is the 5 key); longer digit
            // strings and 0x values are virtual-key numbers.
            if (key.size() > 1 && ParseInteger(key, 1, 255, code))
                request.Field("key", static_cast<int64_t>(code));
            else
                request.Field("key", key);
            if (a.Flag("--down") && a.Flag("--up")) {
                error = "--down and --up together are the default; give one or neither";
                return false;
            }
            request.Field("down", !a.Flag("--up"));
            request.Field("up", !a.Flag("--down"));
            for (const char* modifier : { "shift", "ctrl", "alt" }) {
                if (a.Flag(std::string("--") + modifier))
                    request.Field(modifier, true);
            }
        } else if (command == "snap") {
            ok = RequireWords(a, 0, "nothing", error);
            request.Field("cmd", "snap");
            if (a.Flag("--screen"))
                request.Field("screen", true);
            else
                ok = ok && AddSelector(a, request, error);
            const std::string* out = a.Value("--out");
            if (ok && !out) {
                error = "snap needs --out FILE.png";
                return false;
            }
            if (out)
                inv.outPath = *out;
        } else if (command == "wait") {
            ok = RequireWords(a, 1, "a condition: window, gone, text, notice or idle", error);
            if (!ok)
                return false;
            const std::string& condition = a.words[1];
            if (condition != "window" && condition != "gone" && condition != "text" && condition != "notice"
                && condition != "idle") {
                error = "unknown wait condition '" + condition + "' (window, gone, text, notice, idle)";
                return false;
            }
            request.Field("cmd", "wait").Field("for", condition);
            ok = AddSelector(a, request, error);
            if ((condition == "text" || condition == "notice") && !a.Value("--text")) {
                error = "wait " + condition + " needs --text";
                return false;
            }
            if (const std::string* text = a.Value("--text"))
                request.Field("text", *text);
            if (a.Flag("--contains") && a.Flag("--exact")) {
                error = "--contains and --exact exclude each other";
                return false;
            }
            if (a.Flag("--contains"))
                request.Field("contains", true);
            if (a.Flag("--exact"))
                request.Field("contains", false);
            request.Field("timeout_ms", static_cast<int64_t>(inv.timeoutMs));
        } else if (command == "send") {
            ok = RequireWords(a, 1, "one JSON request", error);
            if (!ok)
                return false;
            JsonValue parsed;
            std::string why;
            if (ParseJson(a.words[1], parsed, why) != 0 || !parsed.IsObject()) {
                error = "send needs one JSON object: " + (why.empty() ? std::string("not an object") : why);
                return false;
            }
            if (a.words[1].find('\n') != std::string::npos) {
                error = "send needs the request on one line";
                return false;
            }
            inv.request = a.words[1];
            return true;
        } else {
            error = "unknown command '" + command + "'";
            return false;
        }
        if (!ok)
            return false;
        request.End();
        inv.request = requestText;
        return true;
    }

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

    std::string Quoted(const std::string& text)
    {
        return "\"" + text + "\"";
    }

    void ShowWindow(const JsonValue& w, int depth, std::ostream& out)
    {
        std::string indent(static_cast<size_t>(depth) * 2, ' ');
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
        if (const JsonValue* scroll = w.Find("scroll"); scroll && scroll->IsObject())
            out << " scroll=" << static_cast<long long>(scroll->NumberOr("top", 0)) << "+"
                << static_cast<long long>(scroll->NumberOr("visible", 0)) << "/"
                << static_cast<long long>(scroll->NumberOr("count", 0));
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
    if (const std::string* socket = a.Value("--socket"))
        out.socketPath = *socket;
    else if (environmentSocket)
        out.socketPath = environmentSocket;
    if (out.socketPath.empty()) {
        error = "no socket: give --socket PATH or set ORBWEAVE_AUTOMATION";
        return false;
    }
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
    if (inv.command == "snap") {
        const JsonValue* png = answer.Find("png");
        std::optional<std::vector<uint8_t>> bytes;
        if (png && png->IsString())
            bytes = platform::base::DecodeBase64(png->string);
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
    if (inv.rawJson || inv.command == "send") {
        out << line << "\n";
        return EXIT_CTL_OK;
    }
    if (inv.command == "ping") {
        out << "pid " << static_cast<long long>(answer.NumberOr("pid", 0)) << "\n";
    } else if (inv.command == "list" || inv.command == "tree") {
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

std::string UsageText()
{
    return R"(usage: orbweave-ctl [--socket PATH] [--timeout MS] [--json] COMMAND [OPTIONS]

Drives a running OrbWeave program through its automation socket (--socket, or
$ORBWEAVE_AUTOMATION).

Choosing the target (commands that act on a window):
  --window HANDLE | --title TEXT | --class NAME   a window (default: the active one)
  --control ID | --control-text TEXT              a control inside it

Commands:
  ping                              check that the program answers
  list                              all top-level windows, topmost first
  tree                              the target's window tree (all visible windows without a target)
  text                              print the target's text
  click [--at X Y] [--right] [--item ID]
                                    click the target's centre, a screen point or a popup-menu item
  double-click [--at X Y]           double-click the target or a screen point
  select --row N [--double]         select (or double-click) row N of a list
  drag --from X,Y --to X,Y [--steps N]
                                    press at one point, move, release at the other: offsets from the
                                    target's top left, or screen points without a target
  minimise                          minimise the target's window as the desktop's button does
  restore                           bring a minimised window back as its taskbar entry does
  type TEXT                         type into the target; \n is Enter, \t Tab, \b Backspace, \\ a backslash
  key NAME [--shift] [--ctrl] [--alt] [--down | --up]
                                    press a key: Enter, Escape, Tab, Left, F1..F12, A, 5, or a number like 0x0D
  snap --out FILE.png [--screen]    save a PNG of the target's window, or of the whole screen
  wait window|gone|text|notice|idle [--text TEXT] [--contains | --exact]
                                    wait until the condition holds (up to --timeout, default 5000 ms)
  notices                           print the notice line
  send JSON                         send one raw request and print the answer

Options:
  --json                            print the program's answers as JSON lines
  --timeout MS                      how long a wait may take (0 to 60000); answers get 6 s more

Exit status: 0 done, 1 the program refused (the reason goes to standard error),
2 bad command line, 3 no connection, 4 timed out.
)";
}

} // namespace ctl
