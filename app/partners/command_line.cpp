// Reading orbweave-partners' arguments.
#include "app/partners/command_line.h"

#include <charconv>

namespace partners {

namespace {

    // More partners than this would crowd the lobby and the machine.
    constexpr int PARTNERS_MAX_COUNT = 12;

    // from_chars must use up the whole text, so "8080x", a leading space or a '+' fail. For an
    // unsigned type a '-' fails too. Overflow gives a non-zero ec. The range check comes last, and
    // `out` is left unchanged on any failure.
    template <typename Number> bool ParseNumber(const std::string& text, Number low, Number high, Number& out)
    {
        Number value {};
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
            return false;
        out = value;
        return true;
    }

} // namespace

// Works on a local Options and assigns `out` only at the end, so a usage error leaves the caller's
// options untouched. A flag given twice keeps its last value.
bool ParseCommandLine(const std::vector<std::string>& args, Options& out, std::string& error)
{
    Options options;
    bool hasPort = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (arg == "--always-accept") {
            options.alwaysAccept = true;
            continue;
        }
        // Every argument except the two switches takes the next one as its value, even one that
        // starts with "--". A trailing "--count" gives "--count needs a value"; a trailing "foo"
        // gives "unknown argument foo".
        if (i + 1 >= args.size()) {
            error = arg.starts_with("--") ? arg + " needs a value" : "unknown argument " + arg;
            return false;
        }
        const std::string& value = args[++i];
        if (arg == "--server") {
            options.server = value;
        } else if (arg == "--port") {
            // The explicit type makes the literal bounds uint16_t; port 0 is rejected.
            if (!ParseNumber<uint16_t>(value, 1, 65535, options.port)) {
                error = "--port takes a number from 1 to 65535";
                return false;
            }
            hasPort = true;
        } else if (arg == "--count") {
            // No explicit type is given here, so the literal bounds deduce Number as int, matching
            // options.count.
            if (!ParseNumber(value, 1, PARTNERS_MAX_COUNT, options.count)) {
                error = "--count takes a number from 1 to " + std::to_string(PARTNERS_MAX_COUNT);
                return false;
            }
        } else if (arg == "--dir") {
            options.root = value;
        } else if (arg == "--seed") {
            if (!ParseNumber<uint64_t>(value, 0, UINT64_MAX, options.seed)) {
                error = "--seed takes a whole number";
                return false;
            }
            // A separate flag is needed because 0 is itself a valid seed.
            options.seeded = true;
        } else if (arg == "--bin") {
            options.binDir = value;
        } else if (arg == "--data") {
            options.dataDir = value;
        } else {
            error = "unknown argument " + arg;
            return false;
        }
    }
    // --help skips the checks for required options. hasPort is needed because the port's default
    // of 0 cannot show whether --port was given.
    if (!options.help && (options.server.empty() || !hasPort || options.root.empty())) {
        error = "--server, --port and --dir are needed";
        return false;
    }
    out = options;
    return true;
}

std::string UsageText()
{
    return "usage: orbweave-partners --server HOST --port PORT --dir ROOT [--count N] [--seed S]\n"
           "                         [--bin BINDIR] [--data DATADIR] [--always-accept]\n"
           "Practice partners: N users (default 3) that join the lobby server at HOST:PORT,\n"
           "each a headless agent with its game folder under ROOT, and answer messages,\n"
           "chats and duel invitations as people would. Ctrl+C or SIGTERM ends them all.\n";
}

} // namespace partners
