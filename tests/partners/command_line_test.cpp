// orbweave-partners' command line: what it accepts, its defaults, and a
// one-line reason for everything it refuses.
#include "app/partners/command_line.h"

#include <gtest/gtest.h>

namespace {

using partners::Options;
using partners::ParseCommandLine;

// The three options every run needs, with valid values.
std::vector<std::string> Needed()
{
    return { "--server", "127.0.0.1", "--port", "27500", "--dir", "run/partners" };
}

// Extra arguments go after the needed ones, so a row like port zero gives --port twice and the
// refusal has to come from the later value.
std::vector<std::string> With(std::vector<std::string> extra)
{
    std::vector<std::string> args = Needed();
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

TEST(PartnersCommandLine, TheContractsOptionsAndTheirDefaults)
{
    Options options;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(Needed(), options, error)) << error;
    EXPECT_EQ(options.server, "127.0.0.1");
    EXPECT_EQ(options.port, 27500);
    EXPECT_EQ(options.root, "run/partners");
    EXPECT_EQ(options.count, 3);
    EXPECT_FALSE(options.seeded);
    EXPECT_FALSE(options.alwaysAccept);
    EXPECT_TRUE(options.binDir.empty());

    // The seed is the largest 64-bit value, so the parser reads the full unsigned range;
    // --always-accept is a flag that takes no value.
    ASSERT_TRUE(ParseCommandLine(
        With({ "--count", "2", "--seed", "18446744073709551615", "--bin", "/opt/ow/bin", "--always-accept" }),
        options, error))
        << error;
    EXPECT_EQ(options.count, 2);
    EXPECT_TRUE(options.seeded);
    EXPECT_EQ(options.seed, UINT64_MAX);
    EXPECT_EQ(options.binDir, "/opt/ow/bin");
    EXPECT_TRUE(options.alwaysAccept);
}

TEST(PartnersCommandLine, RefusalsSayWhy)
{
    struct Row {
        const char* name;
        std::vector<std::string> args;
        const char* reason;
    };
    // The first three rows each lack one needed option and share one message; port and count are
    // range-checked, trailing junk or a sign spoils a port, a --seed at the very end has no value
    // to take, and a bare word is reported as an unknown argument.
    const Row rows[] = {
        { "no server", { "--port", "1", "--dir", "d" }, "--server, --port and --dir are needed" },
        { "no port", { "--server", "h", "--dir", "d" }, "--server, --port and --dir are needed" },
        { "no folder", { "--server", "h", "--port", "1" }, "--server, --port and --dir are needed" },
        { "port zero", With({ "--port", "0" }), "--port takes a number from 1 to 65535" },
        { "port too large", With({ "--port", "65536" }), "--port takes a number from 1 to 65535" },
        { "port with junk", With({ "--port", "80x" }), "--port takes a number from 1 to 65535" },
        { "negative port", With({ "--port", "-1" }), "--port takes a number from 1 to 65535" },
        { "no partners", With({ "--count", "0" }), "--count takes a number from 1 to 12" },
        { "too many partners", With({ "--count", "13" }), "--count takes a number from 1 to 12" },
        { "seed not a number", With({ "--seed", "abc" }), "--seed takes a whole number" },
        { "value missing", With({ "--seed" }), "--seed needs a value" },
        { "unknown option", With({ "--colour", "red" }), "unknown argument --colour" },
        { "stray word", With({ "extra" }), "unknown argument extra" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Options options;
        // 99 lies outside the accepted 1 to 12, so if a refused parse wrote defaults or any value
        // into options, the check below would see 3 or some other count.
        options.count = 99;
        std::string error;
        EXPECT_FALSE(ParseCommandLine(row.args, options, error));
        EXPECT_EQ(error, row.reason);
        EXPECT_EQ(options.count, 99) << "a refused command line changes nothing";
    }
}

TEST(PartnersCommandLine, HelpNeedsNothingElse)
{
    Options options;
    std::string error;
    // --help alone succeeds although --server, --port and --dir are all absent.
    ASSERT_TRUE(ParseCommandLine({ "--help" }, options, error)) << error;
    EXPECT_TRUE(options.help);
}

} // namespace
