// The admin's commands, typed on the console or sent over the admin socket:
//
//   who | stats | bans | claims | shutdown
//   say TEXT | motd [TEXT]
//   kick NAME [REASON] | ban NAME|ADDRESS|FINGERPRINT [REASON]
//   unban NAME|ADDRESS|FINGERPRINT | release NAME
//
// One command per line; words are separated by blanks; TEXT and REASON are
// the rest of the line. Lines longer than ADMIN_LINE_MAX are refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace server {

constexpr size_t ADMIN_LINE_MAX = 4096;

enum class AdminVerb { Who, Say, Motd, Kick, Ban, Unban, Bans, Stats, Shutdown, Help, Release, Claims };

struct AdminCommand {
    AdminVerb verb = AdminVerb::Help;
    std::string target; // kick, ban, unban, release
    std::string text; // say, motd, reason of kick and ban
};

enum class AdminParse {
    Ok = 0,
    Empty, // a blank line: nothing to do
    TooLong,
    Unknown, // not a command
    MissingArgument,
    BadByte, // a control byte or a zero inside the line
};
[[nodiscard]] const char* AdminParseText(AdminParse result);

// Parses one line (without its line end; a trailing CR is ignored).
[[nodiscard]] AdminParse ParseAdminCommand(std::string_view line, AdminCommand& out);

// True when `text` is an IPv4 or IPv6 address (what ban takes as an address).
[[nodiscard]] bool LooksLikeAddress(std::string_view text);
// True when `text` is a key's fingerprint as `who` shows it (16 hex digits).
[[nodiscard]] bool LooksLikeFingerprint(std::string_view text);

} // namespace server
