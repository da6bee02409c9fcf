// The admin command parser (see admin_command.h).
#include "server/admin_command.h"

#include <arpa/inet.h>

namespace server {

namespace {

    // Only space and tab separate words; CR is stripped and other control bytes are refused before
    // any splitting, so no other whitespace reaches this test.
    bool IsBlank(char c)
    {
        return c == ' ' || c == '\t';
    }

    std::string_view TrimLeft(std::string_view s)
    {
        while (!s.empty() && IsBlank(s.front()))
            s.remove_prefix(1);
        return s;
    }

    std::string_view TrimRight(std::string_view s)
    {
        while (!s.empty() && IsBlank(s.back()))
            s.remove_suffix(1);
        return s;
    }

    // Splits off the first word of `rest`.
    std::string_view NextWord(std::string_view& rest)
    {
        // Leading blanks are skipped first, so a line indented with blanks still yields its first
        // word.
        rest = TrimLeft(rest);
        size_t end = 0;
        while (end < rest.size() && !IsBlank(rest[end]))
            ++end;
        std::string_view word = rest.substr(0, end);
        // The blanks after the word are trimmed here, so `rest` starts at the next word and the
        // REASON or TEXT keeps its inner spacing as typed.
        rest = TrimLeft(rest.substr(end));
        return word;
    }

    struct VerbName {
        const char* name;
        AdminVerb verb;
        bool needsTarget;
        bool needsText;
    };
    // Matched by exact, case-sensitive comparison of the first word. needsTarget requires a second
    // word; needsText requires a non-empty rest. motd has needsText false, so a bare "motd" parses
    // with empty text.
    constexpr VerbName VERBS[] = {
        { "who", AdminVerb::Who, false, false },
        { "say", AdminVerb::Say, false, true },
        { "motd", AdminVerb::Motd, false, false },
        { "kick", AdminVerb::Kick, true, false },
        { "ban", AdminVerb::Ban, true, false },
        { "unban", AdminVerb::Unban, true, false },
        { "bans", AdminVerb::Bans, false, false },
        { "stats", AdminVerb::Stats, false, false },
        { "shutdown", AdminVerb::Shutdown, false, false },
        { "help", AdminVerb::Help, false, false },
        { "release", AdminVerb::Release, true, false },
        { "claims", AdminVerb::Claims, false, false },
    };

} // namespace

const char* AdminParseText(AdminParse result)
{
    switch (result) {
    case AdminParse::Ok:
        return "ok";
    case AdminParse::Empty:
        return "empty line";
    case AdminParse::TooLong:
        return "line too long";
    case AdminParse::Unknown:
        return "unknown command (try help)";
    case AdminParse::MissingArgument:
        return "missing argument (try help)";
    case AdminParse::BadByte:
        return "control character in the line";
    }
    return "?";
}

AdminParse ParseAdminCommand(std::string_view line, AdminCommand& out)
{
    // The length is checked before the trailing CR is removed, so a line of 4096 bytes plus CR
    // (4097) is refused.
    if (line.size() > ADMIN_LINE_MAX)
        return AdminParse::TooLong;
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // Tab is the only control byte let through; bytes 0x00 to 0x1F and 0x7F are refused, while
    // bytes of 0x80 and above pass.
    for (char c : line) {
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
            return AdminParse::BadByte;
    }
    std::string_view rest = line;
    std::string_view word = NextWord(rest);
    if (word.empty())
        return AdminParse::Empty;
    for (const auto& v : VERBS) {
        if (word != v.name)
            continue;
        // Built in a local and moved into `out` only on success, so `out` is untouched on every
        // failure.
        AdminCommand command;
        command.verb = v.verb;
        if (v.needsTarget) {
            command.target = std::string(NextWord(rest));
            if (command.target.empty())
                return AdminParse::MissingArgument;
        }
        // The rest is kept for every verb, so "kick NAME REASON" carries its reason here. Extra
        // words after a verb like who are kept too, not refused.
        command.text = std::string(TrimRight(rest));
        if (v.needsText && command.text.empty())
            return AdminParse::MissingArgument;
        out = std::move(command);
        return AdminParse::Ok;
    }
    return AdminParse::Unknown;
}

bool LooksLikeAddress(std::string_view text)
{
    // A string of INET6_ADDRSTRLEN bytes or more cannot be a valid address. Copying to std::string
    // gives inet_pton the zero-terminated text it needs, and the buffer sized for in6_addr holds
    // either result.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN)
        return false;
    std::string s(text);
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, s.c_str(), buffer) == 1 || inet_pton(AF_INET6, s.c_str(), buffer) == 1;
}

bool LooksLikeFingerprint(std::string_view text)
{
    // Exactly 16 hex digits in either case; any other length or byte fails.
    if (text.size() != 16)
        return false;
    for (char c : text) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            return false;
    }
    return true;
}

} // namespace server
