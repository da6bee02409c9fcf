// orbweave-partners' command line:
//
//   orbweave-partners --server HOST --port PORT --dir ROOT [--count N] [--seed S]
//                     [--bin BINDIR] [--data DATADIR] [--always-accept]
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace partners {

constexpr int PARTNERS_DEFAULT_COUNT = 3;

// Exit codes.
constexpr int EXIT_PARTNERS_OK = 0;
constexpr int EXIT_PARTNERS_FAILED = 1; // no server, a server that went away, a folder or program missing
constexpr int EXIT_PARTNERS_USAGE = 2;

struct Options {
    std::string server;
    uint16_t port = 0;
    int count = PARTNERS_DEFAULT_COUNT;
    std::string root; // one game folder per partner below it
    uint64_t seed = 0; // their choices; without --seed, from the clock
    bool seeded = false;
    std::string binDir; // where orbweave and orbweave-gamesim are; default: beside this program
    std::string dataDir; // the shipped text files; default: the source tree's data folder
    bool alwaysAccept = false; // every invitation is accepted (tests)
    bool help = false;
};

// Fills `out` from the arguments after the program name. False with a
// one-line reason in `error` for a usage error.
[[nodiscard]] bool ParseCommandLine(const std::vector<std::string>& args, Options& out, std::string& error);

[[nodiscard]] std::string UsageText();

} // namespace partners
