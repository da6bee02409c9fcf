// Reading ServerConfig from INI text (see config.h).
#include "server/config.h"

#include "platform/kernel/profile.h"

#include <charconv>

namespace server {

namespace {

    // The INI section every key is read from.
    constexpr const char* SECTION = "server";

    // The whole text must be consumed and the value must not exceed max: "12x", "-1" and "" fail,
    // and "70000" fails for port, whose max is 65535.
    bool ParseNumber(std::string_view text, uint64_t max, uint64_t& out)
    {
        uint64_t value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size() || value > max)
            return false;
        out = value;
        return true;
    }

    struct Reader {
        std::string_view text;
        std::vector<std::string>& problems;

        // An absent key leaves out as it is; a present key replaces it, even with an empty value.
        void Text(const char* key, std::string& out)
        {
            if (auto v = platform::kernel::FindProfileValue(text, SECTION, key))
                out = std::string(*v);
        }
        // The value is checked against min and max before the cast to T. A value that fails either
        // check is reported with its raw text, and out keeps its value.
        template <typename T> void Number(const char* key, T& out, uint64_t min, uint64_t max)
        {
            auto v = platform::kernel::FindProfileValue(text, SECTION, key);
            if (!v)
                return;
            uint64_t value;
            if (!ParseNumber(*v, max, value) || value < min) {
                problems.push_back(std::string("bad value for ") + key + ": " + std::string(*v));
                return;
            }
            out = static_cast<T>(value);
        }
        // Reads through Number with bounds 0 and 1, so only "0" and "1" are accepted; an absent or
        // bad value keeps the current flag.
        void Flag(const char* key, bool& out)
        {
            uint32_t value = out ? 1 : 0;
            Number(key, value, 0, 1);
            out = value != 0;
        }
    };

} // namespace

void ApplyConfigText(std::string_view text, ServerConfig& config, std::vector<std::string>& problems)
{
    Reader r { text, problems };
    r.Text("address", config.address);
    r.Number("port", config.port, 1, 65535);
    r.Text("name", config.name);
    r.Text("status", config.status);
    r.Text("description", config.description);
    r.Text("motd", config.motd);
    r.Text("quota_notice", config.quotaNotice);
    r.Number("session_players", config.sessionPlayers, 2, platform::dplay::DP_MAX_PLAYERS);
    // Both counts are read before they are compared below, so their order in the file does not
    // matter.
    r.Number("max_players", config.maxPlayers, 1, platform::dplay::DP_MAX_PLAYERS - 1);
    // Room must stay for the server player and for a newcomer who is then
    // told the server is full.
    if (config.maxPlayers >= config.sessionPlayers) {
        problems.push_back("max_players must stay below session_players");
        // sessionPlayers is at least 2, whether it was read or left at its default, so the clamped
        // value is at least 1. For example, session_players=100 with max_players=100 reports a
        // problem and gives 99.
        config.maxPlayers = config.sessionPlayers - 1;
    }
    r.Text("overflow_address", config.overflowAddress);
    r.Flag("closed", config.closed);
    r.Flag("unique_names", config.uniqueNames);
    r.Number("quota_messages_per_second", config.quota.messagesPerSecond, 1, 1'000'000);
    r.Number("quota_message_burst", config.quota.messageBurst, 1, 1'000'000);
    // The byte quota bounds reach 1 << 32, that is 4 GiB.
    r.Number("quota_bytes_per_second", config.quota.bytesPerSecond, 1, 1ull << 32);
    r.Number("quota_byte_burst", config.quota.byteBurst, 1, 1ull << 32);
    r.Number("count_interval_ms", config.countIntervalMs, 10, 60'000);
    r.Number("welcome_delay_ms", config.welcomeDelayMs, 0, 10'000);
    r.Number("join_deadline_ms", config.joinDeadlineMs, 0, 600'000);
    r.Number("half_open_per_address", config.halfOpenPerAddress, 0, 65'536);
    // The backlog may be set from 64 KiB to 64 MiB.
    r.Number("peer_backlog_bytes", config.peerBacklogBytes, 64 * 1024, 64u << 20);
    r.Number("grace_ms", config.graceMs, 0, 60'000);
    r.Number("shutdown_grace_ms", config.shutdownGraceMs, 0, 60'000);
    r.Text("database", config.database);
    r.Text("admin_socket", config.adminSocket);
    r.Text("metrics_address", config.metricsAddress);
    r.Number("metrics_port", config.metricsPort, 0, 65535);
    // A name longer than a screen-name field would reach agents cut.
    if (config.name.empty() || config.name.size() > agent::lobby::SCREEN_NAME_MAX_LENGTH) {
        problems.push_back("bad value for name: 1 to 15 characters");
        // A bad or empty name falls back to the default from a fresh ServerConfig.
        config.name = ServerConfig {}.name;
    }
}

// An empty name stays empty, so an admin_socket of "" still means none. A name starting with '/'
// is kept as it is; any other name is joined to the folder, so "server.db" becomes
// "server-data/server.db".
std::string DataPath(const ServerConfig& config, const std::string& file)
{
    if (file.empty() || file.front() == '/')
        return file;
    return config.dataFolder + "/" + file;
}

} // namespace server
