// orbweave-partners: practice partners for a lobby. A few users, each a
// headless agent with a game folder of its own, join the lobby server and
// answer private messages, chats and duel invitations as people would. It
// stays in the foreground; Ctrl+C or SIGTERM ends every partner in order.
//
// Exit code: 0 ended on request; 1 no server, the server went away, or a
// program or folder was missing; 2 a usage error.
#include "app/partners/command_line.h"
#include "app/partners/supervisor.h"
#include "platform/kernel/signals.h"

#include <atomic>
#include <cstdio>
#include <mutex>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    partners::Options options;
    std::string error;
    if (!partners::ParseCommandLine(args, options, error)) {
        std::fprintf(stderr, "orbweave-partners: %s\n%s", error.c_str(), partners::UsageText().c_str());
        return partners::EXIT_PARTNERS_USAGE;
    }
    if (options.help) {
        std::fputs(partners::UsageText().c_str(), stdout);
        return partners::EXIT_PARTNERS_OK;
    }

    // First, before any thread exists, so only the watcher takes the signals.
    static std::atomic<bool> stop { false };
    if (platform::kernel::StartTerminationWatch([] { stop = true; }) != 0)
        std::fputs("orbweave-partners: termination signals are not handled\n", stderr);

    std::mutex printing;
    auto print = [&](std::FILE* stream, const std::string& line) {
        std::lock_guard lock(printing);
        std::fprintf(stream, "%s\n", line.c_str());
        std::fflush(stream);
    };
    int code = partners::RunPartners(
        options, stop, [&](const std::string& line) { print(stdout, line); },
        [&](const std::string& line) { print(stderr, line); });
    platform::kernel::StopTerminationWatch();
    return code;
}
