// orbweave-ctl's command line: which request it sends and how the answer is
// shown. Kept apart from the socket so both halves stay small.
#pragma once

#include "platform/base/automation_commands.h"
#include "platform/base/json.h"

#include <ostream>
#include <string>
#include <vector>

namespace ctl {

using platform::base::JsonObjectWriter;
using platform::base::JsonValue;
using platform::base::ParseJson;

// Exit codes.
constexpr int EXIT_CTL_OK = 0;
constexpr int EXIT_CTL_REFUSED = 1; // the program answered with an error
constexpr int EXIT_CTL_USAGE = 2; // bad command line
constexpr int EXIT_CTL_CONNECTION = 3; // no program at the socket, or the connection failed
constexpr int EXIT_CTL_TIMED_OUT = 4; // a wait ran out, or no answer in time

// Wait time-out when --timeout is not given (ms), and its upper limit (the
// program's own limit for a wait).
constexpr int CTL_DEFAULT_TIMEOUT_MS = static_cast<int>(platform::base::AUTOMATION_DEFAULT_WAIT_MS);
constexpr int CTL_MAX_TIMEOUT_MS = static_cast<int>(platform::base::AUTOMATION_MAX_WAIT_MS);
// Added to the wait time-out for the answer to arrive (ms): the program gives
// up on a busy window after 5 s and says so.
constexpr int CTL_ANSWER_MARGIN_MS = 6000;

struct Invocation {
    std::string socketPath;
    std::string command;
    std::string request; // the JSON line to send
    std::string outPath; // snap: where the PNG goes
    int timeoutMs = CTL_DEFAULT_TIMEOUT_MS;
    bool rawJson = false; // print answers as received
    bool help = false;
};

// Builds the invocation from the arguments after the program name.
// `environmentSocket` is $ORBWEAVE_AUTOMATION (may be null). False with a
// message for a usage error.
[[nodiscard]] bool ParseCommandLine(
    const std::vector<std::string>& args, const char* environmentSocket, Invocation& out, std::string& error);

// Shows a successful answer (and writes the snapshot file). Returns the exit code.
int ShowAnswer(const Invocation& invocation, const std::string& line, const JsonValue& answer,
    std::ostream& out, std::ostream& err);

[[nodiscard]] std::string UsageText();

} // namespace ctl
