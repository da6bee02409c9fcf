// orbweave-ctl: the command-line client of the automation socket. One command
// per run: it connects, sends one request, shows the answer and exits with a
// status a script can test.
#include "app/ctl/client.h"
#include "app/ctl/commands.h"

#include <chrono>
#include <cstdlib>
#include <iostream>

// Parses the arguments, passing the ORBWEAVE_AUTOMATION environment value (null when unset) to
// ParseCommandLine, then connects, exchanges one line and turns the outcome into the exit status.
int main(int argc, char** argv)
{
    using namespace ctl;
    std::vector<std::string> args(argv + 1, argv + argc);
    Invocation invocation;
    std::string error;
    if (!ParseCommandLine(args, std::getenv("ORBWEAVE_AUTOMATION"), invocation, error)) {
        std::cerr << "orbweave-ctl: " << error << "\n(orbweave-ctl --help lists the commands)\n";
        return EXIT_CTL_USAGE;
    }
    if (invocation.help) {
        std::cout << UsageText();
        return EXIT_CTL_OK;
    }

    // One deadline covers both the connect and the exchange, so the whole run is bounded by the
    // request's own timeout plus a fixed margin for the answer to arrive.
    auto deadline = std::chrono::steady_clock::now()
        + std::chrono::milliseconds(invocation.timeoutMs + CTL_ANSWER_MARGIN_MS);
    Client client;
    ClientError result = client.Connect(invocation.socketPath, deadline, error);
    if (result == ClientError::None) {
        std::string line;
        result = client.Exchange(invocation.request, deadline, line, error);
        if (result == ClientError::None) {
            JsonValue answer;
            if (ParseJson(line, answer, error) != 0 || !answer.IsObject()) {
                std::cerr << "orbweave-ctl: the program's answer is not a JSON object\n";
                return EXIT_CTL_CONNECTION;
            }
            // An answer without an "ok" member counts as a refusal.
            if (!answer.BoolOr("ok", false)) {
                std::string reason = answer.StringOr("error", "the program refused without a reason");
                // With raw output asked for, the refused answer is still printed whole on standard
                // output before the reason goes to standard error.
                if (invocation.rawJson)
                    std::cout << line << "\n";
                std::cerr << "orbweave-ctl: " << reason << "\n";
                // Only the exact reason "timed out" gets the timed-out status, so a script can
                // tell it apart from any other refusal.
                return reason == "timed out" ? EXIT_CTL_TIMED_OUT : EXIT_CTL_REFUSED;
            }
            return ShowAnswer(invocation, line, answer, std::cout, std::cerr);
        }
    }
    // A failure to connect or to exchange lands here, with the reason left in `error`.
    std::cerr << "orbweave-ctl: " << error << "\n";
    return result == ClientError::TimedOut ? EXIT_CTL_TIMED_OUT : EXIT_CTL_CONNECTION;
}
