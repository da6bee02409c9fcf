// The server's settings: an INI file (section [server]) read with the
// private-profile rules of platform/kernel/profile.h, then the command line.
// docs/server.md lists every key with its default and the reason for it.
#pragma once

#include "server/relay_guard.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// The session's maximum by default: what the session service and a joiner
// keep (platform::dplay::DP_MAX_PLAYERS), far above what an agent hosting
// allows (128), so that newcomers beyond max_players can still be told the
// server is full.
constexpr uint32_t SESSION_MAX_PLAYERS = 4096;
// Users let in by default: what one server serves on a two-core machine with
// its idle players under 5 % of a core at the agent's keep-alive pace (about
// 0.14 % per hundred players measured).
constexpr uint32_t SERVER_MAX_USERS = 3500;

struct ServerConfig {
    std::string address = "127.0.0.1"; // loopback: nothing is exposed unless asked
    uint16_t port = 27500; // the agent's default port
    std::string name = "OrbWeave"; // the server player's short name
    std::string status = "Server"; // its published status text
    std::string description = "OrbWeave lobby server"; // real name of its player card
    std::string motd; // until an admin sets one (then the stored one wins)
    // The server message a player over its quota gets before it is signed out.
    std::string quotaNotice = "You sent too much too fast and have been signed out.";
    uint32_t sessionPlayers = SESSION_MAX_PLAYERS; // the session's own maximum, server player included
    uint32_t maxPlayers = SERVER_MAX_USERS; // users, below sessionPlayers so the full can still be told
    std::string overflowAddress; // where newcomers go when full ("" = refused)
    bool closed = false; // refuse every newcomer
    bool uniqueNames = false; // a name signs in once: the older player is signed out
    QuotaLimits quota;
    uint32_t countIntervalMs = 500; // at most one user count to everyone per interval
    // A newcomer is judged (and hears its first packet) this long after it
    // appears: an agent renames its player to its screen name just after
    // creating it, and bans and the duplicate check look at that name.
    uint32_t welcomeDelayMs = 500;
    // A connection must have joined this long after it arrived, in ms, or it
    // is closed; 0: no deadline (the session host's own default when unset).
    uint32_t joinDeadlineMs = 5000;
    // Connections not yet joined that one address may hold; 0: no bound.
    uint32_t halfOpenPerAddress = 16;
    // Bytes that may wait for one player to read them, in bytes: beyond, the
    // player is dropped, so that one that stops reading neither holds up the
    // server's sends nor grows its memory. 1 MiB is a few thousand lobby
    // packets, far more than an agent that reads ever lets wait.
    uint32_t peerBacklogBytes = 1u << 20;
    uint32_t graceMs = 2000; // a refused or kicked player's packets get this long to leave
    uint32_t shutdownGraceMs = 2000;
    std::string dataFolder = "server-data";
    std::string database = "server.db"; // in the data folder unless absolute
    std::string adminSocket = "admin.sock"; // in the data folder unless absolute ("" = none)
    // Prometheus metrics over HTTP (GET /metrics); port 0: none. Loopback by
    // default, like the lobby itself.
    std::string metricsAddress = "127.0.0.1";
    uint16_t metricsPort = 0;
};

// Applies the keys found in the INI text to `config`; keys not present keep
// their value. Unknown keys and bad values are reported in `problems` (one
// line each) and leave the setting unchanged.
void ApplyConfigText(std::string_view text, ServerConfig& config, std::vector<std::string>& problems);

// A path in the data folder, unless it is absolute.
[[nodiscard]] std::string DataPath(const ServerConfig& config, const std::string& file);

} // namespace server
