// The lobby server's own part of the session: who is let in, what each
// newcomer is told, the user count, names, kicks, bans and the admin's
// commands. It sees the session through SessionPort (the server player's
// sends and the host's drop), so the same logic runs against the real host
// and against a test's fake. Single-threaded: the server thread calls it.
#pragma once

#include "platform/dplay/dplay.h"
#include "server/admin_command.h"
#include "server/ban_store.h"
#include "server/claim_book.h"
#include "server/config.h"
#include "server/metrics.h"
#include "server/relay_guard.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace server {

using platform::dplay::DPID;

class SessionPort {
public:
    virtual ~SessionPort() = default;
    // Sends from the server player to `to` (DPID_ALLPLAYERS: everyone).
    virtual void Send(DPID to, std::span<const uint8_t> message) = 0;
    // Removes a remote player once what was sent to it has gone out.
    virtual void Drop(DPID id, uint32_t graceMs) = 0;
};

// One structured line per event ("event=join id=... name=..."), without a
// line end; the sink adds the time and writes it.
using LogSink = std::function<void(const std::string& line)>;

// `key=value` pairs in a log line; values with blanks, quotes or control
// bytes are quoted with C escapes so that one event stays one line.
[[nodiscard]] std::string LogField(std::string_view key, std::string_view value);

// The address part of a peer name ("127.0.0.1:4000" -> "127.0.0.1",
// "::1:4000" -> "::1").
[[nodiscard]] std::string AddressOnly(std::string_view peer);

// A free variant of `name` among `taken` (compared without ASCII case):
// the name with 2, 3, ... appended, cut so it stays a screen name.
[[nodiscard]] std::string FreeNameVariant(
    std::string_view name, const std::function<bool(std::string_view)>& taken);

[[nodiscard]] bool SameName(std::string_view a, std::string_view b);

class LobbyServer {
public:
    // `claims`: the book the session host names players by (null: the lobby
    // keeps one of its own, made from the store).
    LobbyServer(const ServerConfig& config, BanStore& store, SessionPort& port, RelayGuard& guard,
        LogSink log, DPID serverPlayer, ClaimBook* claims = nullptr);

    // `keyHex`: the public key the player's connection proved (64 hex
    // digits; empty: none). `hostRenamed`: the session recorded the player
    // under another name than it asked for (the name is another key's).
    void OnPlayerJoined(DPID id, std::string_view name, std::string_view peer, uint64_t nowMs,
        std::string_view keyHex = {}, bool hostRenamed = false);
    void OnPlayerRenamed(DPID id, std::string_view name, bool hostRenamed = false);
    void OnPlayerData(DPID id, std::span<const uint8_t> data);
    void OnPlayerLeft(DPID id);
    // A message addressed to the server player.
    void OnMessage(DPID from, std::span<const uint8_t> message);
    void OnGuardEvents(const std::vector<GuardEvent>& events);
    // Sends the user count when it changed and the interval has passed.
    void Tick(uint64_t nowMs);

    // Runs an admin command; the reply is one or more lines of text, the
    // first starting with "ok" or "error:". `by` names the admin's channel.
    [[nodiscard]] std::string Execute(const AdminCommand& command, std::string_view by, uint64_t nowMs);
    // Tells everyone the server is going down (WPKT_BOOTED reason 1) and
    // removes them. Idempotent.
    void BeginShutdown(std::string_view why);
    // The settings were read again: `motdFallback` is the settings file's
    // message of the day now. The stored one (set by an admin) still wins;
    // it is read again too, since another server may share the database.
    void ReloadMotd(std::string motdFallback);
    // What the metrics page shows; `drops` comes from the session host.
    [[nodiscard]] MetricsSnapshot Metrics(uint64_t nowMs, uint64_t drops) const;
    [[nodiscard]] bool ShutdownRequested() const { return m_shutdownRequested; }
    [[nodiscard]] bool ShuttingDown() const { return m_shuttingDown; }

    [[nodiscard]] uint32_t UserCount() const;
    [[nodiscard]] size_t PlayerCount() const { return m_players.size(); }

private:
    enum class State { Pending, Accepted, Leaving };
    struct Player {
        DPID id = 0;
        std::string sessionName; // the name the player gave the session
        std::string name; // the name the server knows it by (a variant when taken)
        std::string address;
        std::string key; // proven public key, hex (empty: none)
        std::string fingerprint; // of `key` (empty: none)
        bool hostRenamed = false; // to be told its name at admission
        State state = State::Pending;
        uint64_t dueMs = 0; // when a pending player is judged
        int64_t sinceSeconds = 0;
        std::string status;
        uint32_t ranking = 0;
    };

    void Send(DPID to, const std::vector<uint8_t>& packet);
    // Lets a pending player in, or refuses, redirects it.
    void Admit(Player& player);
    void Log(std::string_view event, DPID id, std::string_view extra);
    [[nodiscard]] bool NameTaken(std::string_view name, DPID except) const;
    // Settles a player whose session name is new (a join or a rename).
    void SettleName(Player& player);
    void Refuse(Player& player, std::string_view reason);
    // Sends `notice` (if any), then WPKT_BOOTED `reason`, and removes the player.
    void Boot(Player& player, uint32_t reason, std::string_view event, std::string_view why);
    Player* FindByName(std::string_view nameOrId);

    std::string Who() const;
    std::string Bans() const;
    std::string Stats(uint64_t nowMs) const;
    std::string Ban(const AdminCommand& command, std::string_view by);
    std::string Release(const AdminCommand& command, std::string_view by);
    std::string Claims() const;
    // Stores the claims the book made since the last call.
    void StoreNewClaims();
    [[nodiscard]] bool FindBanFor(const Player& player, BanRecord& out) const;

    ServerConfig m_config;
    BanStore& m_store;
    std::unique_ptr<ClaimBook> m_ownClaims;
    ClaimBook* m_claims;
    SessionPort& m_port;
    RelayGuard& m_guard;
    LogSink m_log;
    DPID m_serverPlayer;
    // The message of the day as stored: read once, then kept with each change,
    // so that a join storm does not query the database for it.
    std::string m_motd;
    std::map<DPID, Player> m_players;
    // Players waiting to be judged, in the order they joined (so by due
    // time): Tick looks at these alone instead of at every player 20 times
    // a second. A player that left or was judged meanwhile is skipped.
    std::deque<std::pair<uint64_t, DPID>> m_due;
    bool m_countDirty = false;
    uint64_t m_lastCountMs = 0;
    bool m_countSentOnce = false;
    uint64_t m_startMs = 0;
    bool m_started = false;
    bool m_shutdownRequested = false;
    bool m_shuttingDown = false;
    uint64_t m_joins = 0;
    uint64_t m_refusals = 0;
    std::map<std::string, uint64_t> m_refusalsByReason;
    uint64_t m_quotaHits = 0;
    uint64_t m_kicks = 0;
    uint64_t m_countsSent = 0;
};

} // namespace server
