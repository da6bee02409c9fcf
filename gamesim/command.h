// The game stand-in's command language: one command per line, words
// separated by blanks, "#" starts a comment. Parsing is separate from running
// so scripts can be checked (and fuzzed) without any shared objects.
//
//   version <major> <minor>          version bytes of the block
//   record <name> [face]             write ScreenNames\<name>.scn and ActiveName.dat
//   identity <name> [face]           the same, then set IDENTITYCHANGED
//   face <face> <bytes>              write playface\<face>.pic (a pattern)
//   send <count> <size> [ms]         send numbered duel packets
//   expect <count> <size|any> [ms]   receive numbered duel packets and check them
//                                    (one without data must find the in area all zeros)
//   sync <code> [ms]                 SYNCREQUEST; wait for SYNCDONE (0 ms: do not wait)
//   duel on|off                      ISDUELACTIVE
//   outcome <code>                   m_nDuelOutcome and POSTOUTCOME
//   drop | taunt | autoconcede | reset   DUELDROPREQUEST, TAUNTREQUEST, AUTOCONCEDEREQUEST, RESETLISTS
//   set <flag> | clear <flag>        any flag by name or number
//   flags                            print the flag word
//   wait-flag <flag> [ms]            wait until set
//   wait-clear <flag> [ms]           wait until clear
//   opponent [ms]                    wait for OPPRECORDREADY, print the opponent's record
//   watch <ms>                       print the flag word each time it changes, for <ms>
//   sleep <ms>
//   quit
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gamesim {

// Longest accepted line, in bytes; longer lines are an error, not truncated.
constexpr size_t COMMAND_LINE_MAX = 1024;
// Most packets one send or expect command may move.
constexpr uint32_t COMMAND_COUNT_MAX = 1000000;
// Longest wait a command may ask for, in ms (10 minutes).
constexpr uint32_t COMMAND_TIMEOUT_MAX_MS = 600000;
// The wait a command uses when it names none, in ms.
constexpr uint32_t COMMAND_DEFAULT_TIMEOUT_MS = 10000;
// Largest face picture the stand-in writes, in bytes.
constexpr uint32_t COMMAND_FACE_MAX_BYTES = 1 << 20;
// A size of "any" in expect.
constexpr uint32_t COMMAND_ANY_SIZE = 0xFFFFFFFF;

enum class CommandKind {
    None, // blank line or comment
    Version,
    Record,
    Identity,
    Face,
    Send,
    Expect,
    Sync,
    Duel,
    Outcome,
    Drop,
    Taunt,
    AutoConcede,
    Reset,
    SetFlag,
    ClearFlag,
    Flags,
    WaitFlag,
    WaitClear,
    Opponent,
    Watch,
    Sleep,
    Quit,
};

struct Command {
    CommandKind kind = CommandKind::None;
    std::string name; // screen name (record, identity), face name (face)
    std::string face; // face picture name (record, identity)
    uint32_t count = 0; // send, expect; version major; flag bits (set, clear, waits)
    uint32_t size = 0; // send, expect; version minor; face bytes
    int32_t code = 0; // sync, outcome
    bool on = false; // duel
    uint32_t timeoutMs = COMMAND_DEFAULT_TIMEOUT_MS; // waits; sleep time
};

// Parses one line. Returns true and fills `command` (kind None for a blank
// line or comment), or false with a one-line reason in `error`.
[[nodiscard]] bool ParseCommand(std::string_view line, Command& command, std::string& error);

// The bit of a flag name ("SYNCDONE", case-insensitive) or number ("0x10",
// "16"); 0 when unknown.
[[nodiscard]] uint32_t FlagFromName(std::string_view name);
// "0x00004009 ISNETALIVE ISOPPREGISTERED ISAGENTRUNNING".
[[nodiscard]] std::string DescribeFlags(uint32_t flags);

} // namespace gamesim
