// The stand-in's command lines: what each accepted line means, and a clear
// refusal for every malformed one.
#include "gamesim/command.h"

#include "agent/state/interface_block.h"

#include <gtest/gtest.h>

#include <string>

using namespace gamesim;

namespace {

// Each row names a line and every field ParseCommand must fill in, so a field the command does not
// use must come back as zero and the time-out as COMMAND_DEFAULT_TIMEOUT_MS. Blank and
// comment-only lines parse to None rather than being refused. Numbers may be hex ("0x01 0x36"
// gives 1 and 0x36), tabs and a trailing carriage return are skipped, and "any" gives
// COMMAND_ANY_SIZE.
TEST(GamesimCommand, AcceptedLines)
{
    struct Row {
        const char* line;
        CommandKind kind;
        uint32_t count;
        uint32_t size;
        int32_t code;
        uint32_t timeoutMs;
    };
    // Flag commands put the flag in count: a lower-case name ("syncdone"), a hex value ("0x80" is
    // INPACKETREADY) and an upper-case name are all accepted.
    const Row rows[] = {
        { "", CommandKind::None, 0, 0, 0, COMMAND_DEFAULT_TIMEOUT_MS },
        { "   # a comment", CommandKind::None, 0, 0, 0, COMMAND_DEFAULT_TIMEOUT_MS },
        { "version 1 53", CommandKind::Version, 1, 53, 0, COMMAND_DEFAULT_TIMEOUT_MS },
        { "version 0x01 0x36", CommandKind::Version, 1, 0x36, 0, COMMAND_DEFAULT_TIMEOUT_MS },
        { "send 3 1024", CommandKind::Send, 3, 1024, 0, COMMAND_DEFAULT_TIMEOUT_MS },
        { "\tsend 1 13312 500\r", CommandKind::Send, 1, 13312, 0, 500 },
        { "expect 2 any 250 # trailing comment", CommandKind::Expect, 2, COMMAND_ANY_SIZE, 0, 250 },
        { "sync -42", CommandKind::Sync, 0, 0, -42, COMMAND_DEFAULT_TIMEOUT_MS },
        { "sync 7 0", CommandKind::Sync, 0, 0, 7, 0 },
        { "outcome 5", CommandKind::Outcome, 0, 0, 5, COMMAND_DEFAULT_TIMEOUT_MS },
        { "wait-flag syncdone 100", CommandKind::WaitFlag, agent::core::SYNCDONE, 0, 0, 100 },
        { "wait-clear 0x80", CommandKind::WaitClear, agent::core::INPACKETREADY, 0, 0,
            COMMAND_DEFAULT_TIMEOUT_MS },
        { "set ISNETALIVE", CommandKind::SetFlag, agent::core::ISNETALIVE, 0, 0, COMMAND_DEFAULT_TIMEOUT_MS },
        { "sleep 20", CommandKind::Sleep, 0, 0, 0, 20 },
        { "watch 1500", CommandKind::Watch, 0, 0, 0, 1500 },
        { "autoconcede", CommandKind::AutoConcede, 0, 0, 0, COMMAND_DEFAULT_TIMEOUT_MS },
        { "quit", CommandKind::Quit, 0, 0, 0, COMMAND_DEFAULT_TIMEOUT_MS },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        // A fresh Command for each row, so a field set by one row cannot pass for the next row's
        // result.
        Command command;
        std::string error;
        ASSERT_TRUE(ParseCommand(row.line, command, error)) << error;
        EXPECT_EQ(command.kind, row.kind);
        EXPECT_EQ(command.count, row.count);
        EXPECT_EQ(command.size, row.size);
        EXPECT_EQ(command.code, row.code);
        EXPECT_EQ(command.timeoutMs, row.timeoutMs);
    }

    // The name, face and on fields lie outside Row, so these two lines are checked on their own,
    // with the command reused from the identity line.
    Command command;
    std::string error;
    ASSERT_TRUE(ParseCommand("identity Alice face01", command, error));
    EXPECT_EQ(command.kind, CommandKind::Identity);
    EXPECT_EQ(command.name, "Alice");
    EXPECT_EQ(command.face, "face01");
    ASSERT_TRUE(ParseCommand("duel off", command, error));
    EXPECT_FALSE(command.on);
}

// The reason is matched as a substring, so some rows give only its telling part. Limits sit one
// past the edge: a size of 13313 against 13312, a count of 1000001, a time-out of 600001. The NUL
// row is built with an explicit length of 9, since a plain literal would end at the NUL.
TEST(GamesimCommand, MalformedLinesAreRefusedWithAReason)
{
    struct Row {
        std::string line;
        const char* reason;
    };
    const Row rows[] = {
        { "launch", "unknown command 'launch'" },
        { "send 3", "send: expected 2 to 3 arguments, got 1" },
        { "send 3 13313", "size '13313' is not a number from 0 to 13312" },
        { "send -1 10", "count '-1' is not a number" },
        { "send 1000001 1", "count '1000001'" },
        { "send 1 10 600001", "time-out '600001'" },
        { "expect 1 12abc", "size '12abc'" },
        { "version 1 256", "minor '256'" },
        { "sync 99999999999", "not a 32-bit number" },
        { "duel maybe", "expected on or off" },
        { "wait-flag NOSUCHFLAG", "unknown flag 'NOSUCHFLAG'" },
        { "identity ../../etc/passwd", "not a usable screen name" },
        { "identity FourteenChars14", "not a usable screen name" },
        { "face a\\b 10", "not a usable face name" },
        { "flags now", "flags: expected 0 arguments, got 1" },
        { std::string("send 1\0 2", 9), "NUL" },
        { "send 1 1 " + std::string(COMMAND_LINE_MAX, '1'), "longer than 1024 bytes" },
    };
    for (const Row& row : rows) {
        // Cut to 40 characters, since one line is longer than COMMAND_LINE_MAX.
        SCOPED_TRACE(row.line.substr(0, 40));
        Command command;
        // Set to Quit first, so the check below proves that a refused line resets kind to None
        // instead of leaving an old command in place.
        command.kind = CommandKind::Quit;
        std::string error;
        EXPECT_FALSE(ParseCommand(row.line, command, error));
        EXPECT_NE(error.find(row.reason), std::string::npos) << error;
        EXPECT_EQ(command.kind, CommandKind::None); // nothing half-parsed is left to run
    }
}

// The word is printed as eight hex digits, then the names of its known bits, then any bits left
// over in hex: ISNETALIVE | ISAGENTRUNNING is 0x4001, and 0x200 has no name, so it comes last as
// "0x200".
TEST(GamesimCommand, FlagWordsAreDescribedByName)
{
    using namespace agent::core;
    EXPECT_EQ(DescribeFlags(0), "0x00000000");
    EXPECT_EQ(
        DescribeFlags(ISNETALIVE | ISAGENTRUNNING | 0x200), "0x00004201 ISNETALIVE ISAGENTRUNNING 0x200");
    EXPECT_EQ(DescribeFlags(AUTOCONCEDEREQUEST), "0x00100000 AUTOCONCEDEREQUEST");
}

} // namespace
