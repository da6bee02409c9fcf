// Parsing the stand-in's command lines: bounded, every number range-checked,
// every malformed line refused with a reason.
#include "gamesim/command.h"

#include "protocol/interface_block/block_layout.h"
#include "protocol/wire/player_records.h"
#include "platform/kernel/path.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <utility>
#include <vector>

namespace gamesim {

namespace {

    using namespace agent::core;

    // Pairs a name the command language accepts with the interface flag bit it stands for.
    struct FlagName {
        const char* name;
        uint32_t bit;
    };
    // Entries are searched in table order, both for lookup and for description. "AUTOCONCEDE" is
    // an alias that shares AUTOCONCEDEREQUEST's bit, so DescribeFlags prints only the earlier name
    // for that bit.
    constexpr std::array<FlagName, 19> FLAG_NAMES { {
        { "ISNETALIVE", ISNETALIVE },
        { "FLAG_0002", INTERFACE_FLAG_0002 },
        { "ISOPPJOINING", ISOPPJOINING },
        { "ISOPPREGISTERED", ISOPPREGISTERED },
        { "SYNCDONE", SYNCDONE },
        { "SYNCREQUEST", SYNCREQUEST },
        { "OUTPACKETREADY", OUTPACKETREADY },
        { "INPACKETREADY", INPACKETREADY },
        { "FLAG_0100", INTERFACE_FLAG_0100 },
        { "RESETLISTS", RESETLISTS },
        { "TAUNTREQUEST", TAUNTREQUEST },
        { "ISAGENTRUNNING", ISAGENTRUNNING },
        { "ISDUELACTIVE", ISDUELACTIVE },
        { "DUELDROPREQUEST", DUELDROPREQUEST },
        { "IDENTITYCHANGED", IDENTITYCHANGED },
        { "POSTOUTCOME", POSTOUTCOME },
        { "OPPRECORDREADY", OPPRECORDREADY },
        { "AUTOCONCEDEREQUEST", AUTOCONCEDEREQUEST },
        { "AUTOCONCEDE", AUTOCONCEDEREQUEST },
    } };

    // Only these four ASCII blanks separate words; other control bytes stay inside a word.
    bool IsBlank(char c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }

    // A '#' starts a comment only at the beginning of a word. "send 3 16 # note" gives three
    // words, while "a#b" stays one word.
    std::vector<std::string_view> SplitWords(std::string_view line)
    {
        std::vector<std::string_view> words;
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && IsBlank(line[i]))
                ++i;
            if (i >= line.size() || line[i] == '#')
                break;
            size_t start = i;
            while (i < line.size() && !IsBlank(line[i]))
                ++i;
            words.push_back(line.substr(start, i - start));
        }
        return words;
    }

    // Upper-cases ASCII letters only, so flag names match in any case; bytes outside a to z must
    // be equal exactly.
    bool EqualsIgnoringCase(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
            char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
            if (x != y)
                return false;
        }
        return true;
    }

    // Decimal or 0x-hexadecimal, the whole word, at most `max`.
    bool ParseUnsigned(std::string_view word, uint64_t max, uint64_t& value)
    {
        // The prefix is taken only when digits could follow it. A bare "0x" therefore stays base
        // 10: from_chars stops after the '0', the end check fails, and the word is refused.
        int base = 10;
        if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
            word.remove_prefix(2);
            base = 16;
        }
        if (word.empty())
            return false;
        // from_chars for an unsigned type refuses a sign, and an out-of-range value sets ec. A
        // word such as "-1", "+5" or "99999999999999999999" therefore fails, just as trailing junk
        // does through the end check.
        auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, base);
        return ec == std::errc() && end == word.data() + word.size() && value <= max;
    }

    // Decimal only; a leading '-' is accepted, while hex and values outside int32 are refused.
    bool ParseSigned(std::string_view word, int32_t& value)
    {
        if (word.empty())
            return false;
        auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, 10);
        return ec == std::errc() && end == word.data() + word.size();
    }

    // Holds the split line and the caller's error string. words[0] is always the verb, since
    // ParseWords runs only on a non-empty word list. Each check writes a reason prefixed with the
    // verb and returns false, so checks chain with &&.
    struct Parser {
        const std::vector<std::string_view>& words;
        std::string& error;

        bool Arity(size_t least, size_t most)
        {
            // Counts arguments after the verb. For example, "send 5" calls Arity(2, 3) and sets
            // "send: expected 2 to 3 arguments, got 1".
            size_t given = words.size() - 1;
            if (given >= least && given <= most)
                return true;
            error = std::string(words[0]) + ": expected ";
            if (least == most)
                error += std::to_string(least);
            else
                error += std::to_string(least) + " to " + std::to_string(most);
            error += " argument" + std::string(most == 1 ? "" : "s") + ", got " + std::to_string(given);
            return false;
        }
        // Leaves `out` unchanged on failure; the caller's limit `max` is enforced by
        // ParseUnsigned.
        bool Number(size_t index, uint64_t max, const char* what, uint32_t& out)
        {
            uint64_t value = 0;
            if (!ParseUnsigned(words[index], max, value)) {
                error = std::string(words[0]) + ": " + what + " '" + std::string(words[index])
                    + "' is not a number from 0 to " + std::to_string(max);
                return false;
            }
            out = static_cast<uint32_t>(value);
            return true;
        }
        bool Timeout(size_t index, uint32_t& out)
        {
            // An absent optional time-out keeps the default that Command's initialiser set.
            // Callers run Arity first, so any index below words.size() is a real argument.
            if (index >= words.size())
                return true;
            return Number(index, COMMAND_TIMEOUT_MAX_MS, "time-out", out);
        }
        bool ScreenName(size_t index, std::string& out)
        {
            std::string_view name = words[index];
            // A name must both yield a record path and be at most 13 bytes; an empty name gives an
            // empty path and is refused there.
            if (agent::lobby::ScreenNameRecordPath(name).empty() || name.size() > 13) {
                error = std::string(words[0]) + ": '" + std::string(name)
                    + "' is not a usable screen name (1 to 13 characters, a plain file name)";
                return false;
            }
            out = std::string(name);
            return true;
        }
        bool FaceName(size_t index, std::string& out)
        {
            std::string_view name = words[index];
            // The 255-byte limit is checked before the plain-file-name test.
            if (name.size() > 255 || !platform::kernel::IsPlainFileName(name)) {
                error = std::string(words[0]) + ": '" + std::string(name) + "' is not a usable face name";
                return false;
            }
            out = std::string(name);
            return true;
        }
        bool Flag(size_t index, uint32_t& out)
        {
            // A zero result means unknown, so "0" or "0x0" is refused as well as an unrecognised
            // name.
            out = FlagFromName(words[index]);
            if (out == 0) {
                error = std::string(words[0]) + ": unknown flag '" + std::string(words[index]) + "'";
                return false;
            }
            return true;
        }
    };

    // Verbs compare case-sensitively, unlike flag names. `kind` is set before the arguments are
    // checked, but on failure ParseCommand discards `c`.
    bool ParseWords(const std::vector<std::string_view>& words, Command& c, std::string& error)
    {
        Parser p { words, error };
        std::string_view verb = words[0];
        if (verb == "version") {
            c.kind = CommandKind::Version;
            // Major goes into count and minor into size, reusing Command's general fields; each
            // must be 0 to 255.
            return p.Arity(2, 2) && p.Number(1, 255, "major", c.count) && p.Number(2, 255, "minor", c.size);
        }
        if (verb == "record" || verb == "identity") {
            c.kind = verb == "record" ? CommandKind::Record : CommandKind::Identity;
            if (!p.Arity(1, 2) || !p.ScreenName(1, c.name))
                return false;
            // Fewer than three words means the face was omitted, which Arity(1, 2) allows.
            return words.size() < 3 || p.FaceName(2, c.face);
        }
        if (verb == "face") {
            c.kind = CommandKind::Face;
            return p.Arity(2, 2) && p.FaceName(1, c.name)
                && p.Number(2, COMMAND_FACE_MAX_BYTES, "size", c.size);
        }
        if (verb == "send" || verb == "expect") {
            c.kind = verb == "send" ? CommandKind::Send : CommandKind::Expect;
            if (!p.Arity(2, 3) || !p.Number(1, COMMAND_COUNT_MAX, "count", c.count))
                return false;
            // words[2] exists here because Arity(2, 3) succeeded. "any" is matched
            // case-sensitively and only for expect; "send 1 any" falls through to Number and is
            // refused.
            if (c.kind == CommandKind::Expect && words[2] == "any")
                c.size = COMMAND_ANY_SIZE;
            else if (!p.Number(2, INTERFACE_DATA_SIZE, "size", c.size))
                return false;
            return p.Timeout(3, c.timeoutMs);
        }
        if (verb == "sync") {
            c.kind = CommandKind::Sync;
            if (!p.Arity(1, 2))
                return false;
            // Sync codes are signed decimal, so "sync -1" works but "sync 0xFFFFFFFF" does not.
            if (!ParseSigned(words[1], c.code)) {
                error = "sync: code '" + std::string(words[1]) + "' is not a 32-bit number";
                return false;
            }
            return p.Timeout(2, c.timeoutMs);
        }
        if (verb == "duel") {
            c.kind = CommandKind::Duel;
            if (!p.Arity(1, 1))
                return false;
            if (words[1] != "on" && words[1] != "off") {
                error = "duel: expected on or off, got '" + std::string(words[1]) + "'";
                return false;
            }
            c.on = words[1] == "on";
            return true;
        }
        if (verb == "outcome") {
            c.kind = CommandKind::Outcome;
            uint32_t code = 0;
            // Outcome takes an unsigned 32-bit value, decimal or hex, and reinterprets it:
            // "outcome 0xFFFFFFFF" stores -1, while "outcome -1" is refused by ParseUnsigned.
            if (!p.Arity(1, 1) || !p.Number(1, 0xFFFFFFFF, "code", code))
                return false;
            c.code = static_cast<int32_t>(code);
            return true;
        }
        // Verbs that take no arguments; "exit" is a second spelling of Quit.
        const std::array<std::pair<const char*, CommandKind>, 7> bare { {
            { "drop", CommandKind::Drop },
            { "taunt", CommandKind::Taunt },
            { "autoconcede", CommandKind::AutoConcede },
            { "reset", CommandKind::Reset },
            { "flags", CommandKind::Flags },
            { "quit", CommandKind::Quit },
            { "exit", CommandKind::Quit },
        } };
        for (const auto& [name, kind] : bare) {
            if (verb == name) {
                c.kind = kind;
                return p.Arity(0, 0);
            }
        }
        if (verb == "set" || verb == "clear") {
            c.kind = verb == "set" ? CommandKind::SetFlag : CommandKind::ClearFlag;
            // The flag's bit is kept in count.
            return p.Arity(1, 1) && p.Flag(1, c.count);
        }
        if (verb == "wait-flag" || verb == "wait-clear") {
            c.kind = verb == "wait-flag" ? CommandKind::WaitFlag : CommandKind::WaitClear;
            return p.Arity(1, 2) && p.Flag(1, c.count) && p.Timeout(2, c.timeoutMs);
        }
        if (verb == "opponent") {
            c.kind = CommandKind::Opponent;
            return p.Arity(0, 1) && p.Timeout(1, c.timeoutMs);
        }
        if (verb == "watch") {
            c.kind = CommandKind::Watch;
            // Unlike the optional waits, watch and sleep require their time, stored in timeoutMs.
            return p.Arity(1, 1) && p.Number(1, COMMAND_TIMEOUT_MAX_MS, "time", c.timeoutMs);
        }
        if (verb == "sleep") {
            c.kind = CommandKind::Sleep;
            return p.Arity(1, 1) && p.Number(1, COMMAND_TIMEOUT_MAX_MS, "time", c.timeoutMs);
        }
        error = "unknown command '" + std::string(verb) + "'";
        return false;
    }

} // namespace

bool ParseCommand(std::string_view line, Command& command, std::string& error)
{
    // Resetting first means that on any failure `command` is left as a default None command, never
    // a half-filled one.
    command = Command {};
    // Length is checked before the NUL scan, so an over-long line reports its length even if it
    // also holds a NUL.
    if (line.size() > COMMAND_LINE_MAX) {
        error = "line longer than " + std::to_string(COMMAND_LINE_MAX) + " bytes";
        return false;
    }
    for (char c : line) {
        if (c == '\0') {
            error = "line holds a NUL byte";
            return false;
        }
    }
    std::vector<std::string_view> words = SplitWords(line);
    // A blank or comment-only line succeeds with kind None and leaves `error` untouched.
    if (words.empty())
        return true;
    // Parsing into a local keeps partial fields out of `command` until every argument has passed.
    Command parsed;
    if (!ParseWords(words, parsed, error))
        return false;
    command = parsed;
    return true;
}

uint32_t FlagFromName(std::string_view name)
{
    for (const FlagName& flag : FLAG_NAMES) {
        if (EqualsIgnoringCase(name, flag.name))
            return flag.bit;
    }
    uint64_t value = 0;
    // Names are tried first, so a number is read only when no name matches. Any 32-bit value is
    // allowed, including combined bits such as "0x30".
    if (ParseUnsigned(name, 0xFFFFFFFF, value))
        return static_cast<uint32_t>(value);
    return 0;
}

std::string DescribeFlags(uint32_t flags)
{
    // Sixteen bytes hold both "0x%08X" (10 characters) and " 0x%X" (at most 11), each with its
    // terminator.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(flags));
    std::string text = hex;
    uint32_t named = 0;
    for (const FlagName& flag : FLAG_NAMES) {
        // `named` stops a second table entry for an already printed bit, the AUTOCONCEDE alias,
        // from repeating it. Names appear in table order, not bit order.
        if ((flags & flag.bit) != 0 && (named & flag.bit) == 0) {
            text += ' ';
            text += flag.name;
            named |= flag.bit;
        }
    }
    // Bits that no name covers are appended together as one trailing hex value.
    if ((flags & ~named) != 0) {
        std::snprintf(hex, sizeof hex, " 0x%X", static_cast<unsigned>(flags & ~named));
        text += hex;
    }
    return text;
}

} // namespace gamesim
