// The admin command parser: every verb, missing arguments and hostile lines.
#include "server/admin_command.h"

#include <gtest/gtest.h>

using namespace server;

namespace {

// The rows cover the parser's rules. Verbs match only exactly and in lower case, so "WHO" and
// "whoami" are Unknown. Spaces or tabs separate words. kick, ban and unban take a target and keep
// the rest as text. say and motd keep the whole rest, trimmed. A trailing carriage return is
// dropped, but one inside the text, or an escape byte, is BadByte. Every failure leaves the
// defaults Help, "" and "".
TEST(AdminCommand, ParsesEachVerbWithItsArguments)
{
    struct Row {
        const char* line;
        AdminParse result;
        AdminVerb verb;
        const char* target;
        const char* text;
    };
    const Row rows[] = {
        { "who", AdminParse::Ok, AdminVerb::Who, "", "" },
        { "  stats  ", AdminParse::Ok, AdminVerb::Stats, "", "" },
        { "say Server restarts at noon", AdminParse::Ok, AdminVerb::Say, "", "Server restarts at noon" },
        { "say", AdminParse::MissingArgument, AdminVerb::Help, "", "" },
        { "motd", AdminParse::Ok, AdminVerb::Motd, "", "" },
        { "motd  Be kind  ", AdminParse::Ok, AdminVerb::Motd, "", "Be kind" },
        { "kick Bob", AdminParse::Ok, AdminVerb::Kick, "Bob", "" },
        { "kick\tBob\tno spam please", AdminParse::Ok, AdminVerb::Kick, "Bob", "no spam please" },
        { "kick", AdminParse::MissingArgument, AdminVerb::Help, "", "" },
        { "ban 10.0.0.1 flooding", AdminParse::Ok, AdminVerb::Ban, "10.0.0.1", "flooding" },
        { "unban Bob", AdminParse::Ok, AdminVerb::Unban, "Bob", "" },
        { "bans\r", AdminParse::Ok, AdminVerb::Bans, "", "" },
        { "shutdown", AdminParse::Ok, AdminVerb::Shutdown, "", "" },
        { "", AdminParse::Empty, AdminVerb::Help, "", "" },
        { "   ", AdminParse::Empty, AdminVerb::Help, "", "" },
        { "WHO", AdminParse::Unknown, AdminVerb::Help, "", "" },
        { "whoami", AdminParse::Unknown, AdminVerb::Help, "", "" },
        { "say hi\x1b[2J", AdminParse::BadByte, AdminVerb::Help, "", "" },
        { "say a\rb", AdminParse::BadByte, AdminVerb::Help, "", "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        // A fresh command for each row, so a failed parse must leave its defaults for the checks
        // below to pass.
        AdminCommand command;
        ASSERT_EQ(ParseAdminCommand(row.line, command), row.result);
        EXPECT_EQ(command.verb, row.verb);
        EXPECT_EQ(command.target, row.target);
        EXPECT_EQ(command.text, row.text);
    }
}

TEST(AdminCommand, RefusesAZeroByteAndOverlongLines)
{
    AdminCommand command;
    // The explicit length 7 keeps the embedded zero byte, which a C-string constructor would stop
    // at.
    EXPECT_EQ(ParseAdminCommand(std::string("say a\0b", 7), command), AdminParse::BadByte);
    // "say " plus ADMIN_LINE_MAX characters is ADMIN_LINE_MAX + 4 long and refused. The next line,
    // with ADMIN_LINE_MAX - 4 characters, is exactly ADMIN_LINE_MAX long and accepted, so the
    // limit itself is allowed.
    EXPECT_EQ(ParseAdminCommand("say " + std::string(ADMIN_LINE_MAX, 'x'), command), AdminParse::TooLong);
    EXPECT_EQ(ParseAdminCommand("say " + std::string(ADMIN_LINE_MAX - 4, 'x'), command), AdminParse::Ok);
}

// Dotted IPv4 with exactly four parts, each at most 255, counts as an address, and so do IPv6
// forms such as "::1". Three parts, five parts, an empty string and a part of 300 do not.
TEST(AdminCommand, TellsAddressesFromNames)
{
    struct Row {
        const char* text;
        bool address;
    };
    const Row rows[] = { { "127.0.0.1", true }, { "::1", true }, { "fe80::1", true }, { "Bob", false },
        { "127.0.0", false }, { "1.2.3.4.5", false }, { "", false }, { "300.1.1.1", false } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(LooksLikeAddress(row.text), row.address);
    }
}

} // namespace
