// Reading the server's INI settings.
#include "server/config.h"

#include <gtest/gtest.h>

using namespace server;

namespace {

// port = 1 under [other] must not apply, since only [server] keys count. Exactly two values are
// bad, closed = 2 and count_interval_ms = abc; each is reported and leaves its default. A value of
// 0 is accepted for half_open_per_address.
TEST(ServerConfig, KeysOverrideDefaultsAndBadValuesAreReported)
{
    const char* text = "; a comment\n"
                       "[server]\n"
                       "port = 28000\n"
                       "name = Conclave\n"
                       "max_players = 50\n"
                       "unique_names = 1\n"
                       "quota_messages_per_second = 7\n"
                       "overflow_address = lobby2.example.org:27500\n"
                       "closed = 2\n"
                       "count_interval_ms = abc\n"
                       "join_deadline_ms = 2500\n"
                       "half_open_per_address = 0\n"
                       "[other]\n"
                       "port = 1\n";
    ServerConfig config;
    std::vector<std::string> problems;
    ApplyConfigText(text, config, problems);
    EXPECT_EQ(config.port, 28000);
    EXPECT_EQ(config.name, "Conclave");
    EXPECT_EQ(config.maxPlayers, 50u);
    EXPECT_TRUE(config.uniqueNames);
    EXPECT_EQ(config.quota.messagesPerSecond, 7);
    EXPECT_EQ(config.overflowAddress, "lobby2.example.org:27500");
    EXPECT_FALSE(config.closed) << "2 is not a flag: the default stays";
    EXPECT_EQ(config.countIntervalMs, ServerConfig {}.countIntervalMs);
    EXPECT_EQ(config.joinDeadlineMs, 2500u);
    EXPECT_EQ(config.halfOpenPerAddress, 0u);
    EXPECT_EQ(problems.size(), 2u);
}

TEST(ServerConfig, LimitsAreKept)
{
    struct Row {
        const char* text;
        bool accepted;
    };
    // The limits in these rows: max_players from 1 up to one below session_players,
    // session_players up to 4096, port from 1 to 65535, name from 1 to 15 characters
    // ("SixteenLetters16" has 16), and peer_backlog_bytes from 65536 up to 67108864.
    const Row rows[] = {
        { "[server]\nsession_players=128\nmax_players=127\n", true },
        { "[server]\nsession_players=128\nmax_players=128\n", false }, // must stay below the session's own
        { "[server]\nmax_players=4095\n", true },
        { "[server]\nmax_players=4096\n", false }, // the default session's own maximum
        { "[server]\nsession_players=4096\nmax_players=4000\n", true },
        { "[server]\nsession_players=4097\n", false },
        { "[server]\nmax_players=0\n", false },
        { "[server]\nport=0\n", false },
        { "[server]\nport=65536\n", false },
        { "[server]\nname=SixteenLetters16\n", false },
        { "[server]\nname=\n", false },
        { "[server]\nport=-1\n", false },
        { "[server]\npeer_backlog_bytes=65536\n", true },
        { "[server]\npeer_backlog_bytes=65535\n", false }, // would drop a reader at a burst
        { "[server]\npeer_backlog_bytes=67108865\n", false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        ServerConfig config;
        std::vector<std::string> problems;
        ApplyConfigText(row.text, config, problems);
        // A row counts as accepted only when no problem was recorded.
        EXPECT_EQ(problems.empty(), row.accepted);
    }
}

TEST(ServerConfig, DataPathsAreRelativeToTheDataFolder)
{
    ServerConfig config;
    // A relative name is joined onto dataFolder with "/". An absolute path comes back unchanged.
    config.dataFolder = "/srv/ow";
    EXPECT_EQ(DataPath(config, "server.db"), "/srv/ow/server.db");
    EXPECT_EQ(DataPath(config, "/var/run/ow.sock"), "/var/run/ow.sock");
}

} // namespace
