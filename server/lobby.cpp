// The lobby server's logic (see lobby.h).
#include "server/lobby.h"

#include "platform/dplay/identity.h"
#include "protocol/wire/packet_sizes.h"
#include "protocol/wire/packet_types.h"
#include "server/server_packets.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <ctime>
#include <utility>

namespace server {

using namespace agent::packet;

namespace {

    // Wall-clock seconds, used for ban and claim times and for when a player joined.
    int64_t WallSeconds()
    {
        return static_cast<int64_t>(std::time(nullptr));
    }

    // Formats UTC as ISO 8601: 0 becomes "1970-01-01T00:00:00Z", 20 characters, which fit in the
    // 32-byte buffer.
    std::string FormatTime(int64_t seconds)
    {
        std::time_t t = static_cast<std::time_t>(seconds);
        std::tm tm {};
        gmtime_r(&t, &tm);
        char buffer[32];
        std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
        return buffer;
    }

    // Decimal, or hexadecimal after "0x" or "0X". Trailing characters are refused, and so is a
    // bare "0x", which leaves the text empty.
    bool ParseId(std::string_view text, DPID& id)
    {
        int base = 10;
        if (text.starts_with("0x") || text.starts_with("0X")) {
            text.remove_prefix(2);
            base = 16;
        }
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id, base);
        return ec == std::errc() && end == text.data() + text.size() && !text.empty();
    }

} // namespace

// The value is left bare only when it is non-empty and every byte is printable ASCII other than
// space, '"', '\\' and '='. Otherwise it is quoted: a quote or backslash gets a backslash, control
// bytes and 0x7F become \xNN, and bytes from 0x80 up are copied as they are. So the value a b
// gives key="a b", and an empty value gives key="".
std::string LogField(std::string_view key, std::string_view value)
{
    bool plain = !value.empty();
    for (char c : value) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || c == '"' || c == '\\' || c == '=')
            plain = false;
    }
    std::string out(key);
    out += '=';
    if (plain)
        return out + std::string(value);
    out += '"';
    for (char c : value) {
        auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            static const char HEX[] = "0123456789abcdef";
            out += "\\x";
            out += HEX[u >> 4];
            out += HEX[u & 15];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string AddressOnly(std::string_view peer)
{
    size_t colon = peer.rfind(':');
    if (colon == std::string_view::npos)
        return std::string(peer);
    return std::string(peer.substr(0, colon));
}

// Names of different lengths never match. Otherwise bytes are compared after std::tolower on their
// unsigned value.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Tries the suffixes 2, 3 and on, cutting the name so that name plus suffix fits MAX. With a
// maximum of 15, a 15-character name keeps its first 14 characters before "2". A shorter name is
// kept whole, because substr stops at its end.
std::string FreeNameVariant(std::string_view name, const std::function<bool(std::string_view)>& taken)
{
    constexpr size_t MAX = agent::lobby::SCREEN_NAME_MAX_LENGTH;
    // Every player holds one name, so among n players one of the first n + 1
    // numbers is free: the loop ends.
    for (uint32_t n = 2;; ++n) {
        std::string suffix = std::to_string(n);
        std::string base(name.substr(0, MAX - suffix.size()));
        std::string candidate = base + suffix;
        if (!taken(candidate))
            return candidate;
    }
}

// With no ClaimBook given, the server builds its own from the stored claims and reserves its own
// name in it. The stored message of the day wins over config.motd, which is only the fallback.
LobbyServer::LobbyServer(const ServerConfig& config, BanStore& store, SessionPort& port, RelayGuard& guard,
    LogSink log, DPID serverPlayer, ClaimBook* claims)
    : m_config(config)
    , m_store(store)
    , m_ownClaims(claims ? nullptr : std::make_unique<ClaimBook>(store.Claims(), config.name))
    , m_claims(claims ? claims : m_ownClaims.get())
    , m_port(port)
    , m_guard(guard)
    , m_log(std::move(log))
    , m_serverPlayer(serverPlayer)
    , m_motd(store.Motd(config.motd))
{
}

void LobbyServer::Send(DPID to, const std::vector<uint8_t>& packet)
{
    m_port.Send(to, packet);
}

// Id 0 logs no player fields. Name and address are added only while the player is still in
// m_players, so a leaving player must be logged before it is erased.
void LobbyServer::Log(std::string_view event, DPID id, std::string_view extra)
{
    std::string line = LogField("event", event);
    if (id != 0) {
        line += ' ' + LogField("id", std::to_string(id));
        auto it = m_players.find(id);
        if (it != m_players.end()) {
            line += ' ' + LogField("name", it->second.name);
            line += ' ' + LogField("address", it->second.address);
        }
    }
    if (!extra.empty()) {
        line += ' ';
        line += extra;
    }
    m_log(line);
}

// Only accepted players are counted; pending and leaving ones are not.
uint32_t LobbyServer::UserCount() const
{
    uint32_t n = 0;
    for (const auto& [id, p] : m_players)
        n += p.state == State::Accepted ? 1 : 0;
    return n;
}

// The server's own name is always taken. except keeps a player from conflicting with itself.
bool LobbyServer::NameTaken(std::string_view name, DPID except) const
{
    if (SameName(name, m_config.name))
        return true;
    for (const auto& [id, p] : m_players) {
        if (id != except && p.state == State::Accepted && SameName(p.name, name))
            return true;
    }
    return false;
}

void LobbyServer::OnPlayerJoined(DPID id, std::string_view name, std::string_view peer, uint64_t nowMs,
    std::string_view keyHex, bool hostRenamed)
{
    // Events for the server player and repeated joins for a known id are ignored.
    if (id == m_serverPlayer || m_players.contains(id))
        return;
    Player& player = m_players[id];
    player.id = id;
    player.sessionName = std::string(name);
    player.name = player.sessionName;
    player.address = AddressOnly(peer);
    player.key = std::string(keyHex);
    platform::dplay::PublicKey key;
    // A fingerprint is set only when the key hex parses; otherwise it stays empty, and key bans
    // cannot match this player.
    if (platform::dplay::KeyFromHex(player.key, key))
        player.fingerprint = platform::dplay::KeyFingerprint(key);
    player.hostRenamed = hostRenamed;
    player.sinceSeconds = WallSeconds();
    player.dueMs = nowMs + m_config.welcomeDelayMs;
    ++m_joins;
    Log("join", id, player.fingerprint.empty() ? std::string() : LogField("fingerprint", player.fingerprint));
    // With no delay the player is judged at once; otherwise it is queued and Tick judges it when
    // due.
    if (m_config.welcomeDelayMs == 0)
        Admit(player);
    else
        m_due.emplace_back(player.dueMs, id);
}

void LobbyServer::Admit(Player& player)
{
    DPID id = player.id;
    // The state becomes Accepted before the checks, so UserCount includes this player. That is why
    // the test below is > rather than >=: with maxPlayers 3500, the newcomer that makes the count
    // 3501 is refused.
    player.state = State::Accepted;
    // The checks run in order: shutting down, banned, closed, then full. The first that applies
    // decides the reason that is counted and logged.
    if (m_shuttingDown)
        return Refuse(player, "server shutting down");
    BanRecord ban;
    if (FindBanFor(player, ban))
        return Refuse(player, std::string("banned ") + BanKindName(ban.kind));
    if (m_config.closed)
        return Refuse(player, "closed to newcomers");
    if (UserCount() > m_config.maxPlayers) {
        player.state = State::Leaving;
        ++m_refusals;
        // A full refusal is counted under "full", or "full, redirected" when an overflow address
        // is set. The newcomer is denied or redirected, then dropped after graceMs.
        ++m_refusalsByReason[m_config.overflowAddress.empty() ? "full" : "full, redirected"];
        if (m_config.overflowAddress.empty()) {
            Log("refuse", id, LogField("reason", "full"));
            Send(id, BuildPacket(WPKT_ACCESS_DENIED, {}));
        } else {
            Log("redirect", id, LogField("to", m_config.overflowAddress));
            Send(id, BuildTextPacket(WPKT_REDIRECT, m_config.overflowAddress));
        }
        m_port.Drop(id, m_config.graceMs);
        return;
    }
    // Accept is sent before the name is settled, so a rename packet, if any, follows it.
    Send(id, BuildPacket(WPKT_SERVER_ACCEPT, {}));
    Log("accept", id, "");
    SettleName(player);
    if (player.state != State::Accepted)
        return;
    if (!m_motd.empty())
        Send(id, BuildTextPacket(WPKT_SERVER_MESSAGE, m_motd));
    // After the optional message of the day, an empty STAT_RANK is sent. m_countDirty makes Tick
    // broadcast the new user count.
    Send(id, BuildPacket(WPKT_STAT_RANK, {}));
    m_countDirty = true;
}

bool LobbyServer::FindBanFor(const Player& player, BanRecord& out) const
{
    // Bans are looked up by the name the session gave, not by a variant the lobby may have handed
    // out.
    return m_store.FindBan(player.sessionName, player.address, player.fingerprint, out);
}

void LobbyServer::StoreNewClaims()
{
    // Each new claim is dated now and stored. A claim the store refuses is logged and skipped; the
    // others are still stored.
    for (auto& claim : m_claims->TakeNewClaims()) {
        claim.at = WallSeconds();
        if (m_store.AddClaim(claim) != 0) {
            m_log(LogField("event", "error") + ' ' + LogField("what", "a claim could not be stored") + ' '
                + LogField("name", claim.name));
            continue;
        }
        platform::dplay::PublicKey key;
        std::string fingerprint
            = platform::dplay::KeyFromHex(claim.key, key) ? platform::dplay::KeyFingerprint(key) : "";
        m_log(LogField("event", "claim") + ' ' + LogField("name", claim.name) + ' '
            + LogField("fingerprint", fingerprint));
    }
}

void LobbyServer::SettleName(Player& player)
{
    // Settling starts again from the session's name each time. The host-rename flag is consumed
    // here, so that rename is told at most once.
    player.name = player.sessionName;
    bool tell = std::exchange(player.hostRenamed, false);
    if (!player.key.empty()) {
        // The session host has already named the player by the book; asking
        // again claims the name for a player the host could not name (and
        // is the same answer otherwise).
        std::string given = m_claims->NameFor(player.id, player.key, player.name);
        (void)m_claims->TakeRenamed(player.id);
        if (given != player.name) {
            player.name = given;
            tell = true;
        }
    }
    StoreNewClaims();
    // When the name is in use: with unique_names, and no other key holding it, older accepted
    // players of that name are booted. Two players without keys count as the same owner here,
    // since their empty keys are equal. Otherwise this player gets a variant.
    if (NameTaken(player.name, player.id)) {
        // The name signs in once under the option, for its owner: a copy of
        // the same key signs the older one out. Another key never does.
        bool otherOwner = false;
        for (const auto& [id, other] : m_players) {
            if (id != player.id && other.state == State::Accepted && SameName(other.name, player.name)
                && other.key != player.key)
                otherOwner = true;
        }
        if (m_config.uniqueNames && !otherOwner && !SameName(player.name, m_config.name)) {
            for (auto& [id, other] : m_players) {
                if (id != player.id && other.state == State::Accepted && SameName(other.name, player.name))
                    Boot(other, BOOT_DUPLICATE, "duplicate", "name signed in again");
            }
        } else {
            // The variant is built from the session name and must be free in the lobby and not
            // held by another key in the book.
            player.name = FreeNameVariant(player.sessionName, [&](std::string_view n) {
                return NameTaken(n, player.id) || m_claims->HeldByOther(n, player.key);
            });
            tell = true;
        }
    }
    // The new-name packet goes only when the name differs from what was asked or the host renamed
    // the player.
    if (!tell)
        return;
    Log("rename", player.id, LogField("new_name", player.name));
    Send(player.id, BuildTextPacket(WPKT_NEW_SCREEN_NAME, player.name));
}

void LobbyServer::OnPlayerRenamed(DPID id, std::string_view name, bool hostRenamed)
{
    auto it = m_players.find(id);
    // Renames are ignored for unknown or leaving players, and when the name did not change.
    if (it == m_players.end() || it->second.state == State::Leaving || it->second.sessionName == name)
        return;
    Player& player = it->second;
    // The OR keeps an earlier host-rename flag until SettleName consumes it.
    player.hostRenamed = player.hostRenamed || hostRenamed;
    // A pending player only records the new name; Admit judges it.
    if (player.state == State::Pending) {
        player.sessionName = player.name = std::string(name);
        return; // judged under this name when its time comes
    }
    player.sessionName = std::string(name);
    // A banned name cannot be taken by a rename either.
    BanRecord ban;
    if (FindBanFor(player, ban))
        return Boot(player, BOOT_KICKED, "kick", std::string("banned ") + BanKindName(ban.kind));
    SettleName(player);
}

void LobbyServer::OnPlayerData(DPID id, std::span<const uint8_t> data)
{
    auto it = m_players.find(id);
    if (it == m_players.end())
        return;
    std::string status;
    uint32_t ranking = 0;
    // Only a STAT_RANK payload that parses updates status and ranking; anything else leaves them
    // unchanged.
    if (ReadStatRank(data, status, ranking)) {
        it->second.status = status;
        it->second.ranking = ranking;
    }
}

void LobbyServer::OnPlayerLeft(DPID id)
{
    auto it = m_players.find(id);
    if (it == m_players.end())
        return;
    // Only an accepted player's leaving changes the user count. The guard's counters and the
    // book's renamed flag for this id are cleared before the entry goes.
    if (it->second.state == State::Accepted)
        m_countDirty = true;
    Log("leave", id, "");
    m_guard.Forget(id);
    (void)m_claims->TakeRenamed(id);
    m_players.erase(it);
}

void LobbyServer::OnMessage(DPID from, std::span<const uint8_t> message)
{
    auto it = m_players.find(from);
    // Only accepted players are answered, and only for agent packets that parse and are within the
    // allowed size.
    if (it == m_players.end() || it->second.state != State::Accepted)
        return;
    WdlPacket packet;
    if (PacketFromWire(message, packet) != PACKET_OK || packet.AppID != WAPP_AGENT)
        return;
    if (!PacketSizeAllowed(packet.dwID, packet.dwSize)) {
        Log("refuse_packet", from, LogField("reason", MessageKindName(MessageKind::Short)));
        return;
    }
    switch (packet.dwID) {
    case WPKT_PING:
        Send(from, BuildPacket(WPKT_PING_REPLY, {}));
        break;
    case WPKT_STAT_RANK:
        // An empty STAT_RANK asks for the server's status, and the reply carries config.status. A
        // non-empty one carries the sender's own data.
        if (packet.dwSize == 0) {
            agent::lobby::PlayerData data;
            agent::lobby::SetFieldText(data.szStatus, m_config.status);
            Send(from, BuildPacket(WPKT_STAT_RANK, agent::lobby::SerialisePlayerData(data)));
        } else {
            OnPlayerData(from, packet.hData);
        }
        break;
    case WPKT_PLAYER_DATA_REQUEST: {
        auto record = ServerInfoRecord(m_config.name, m_config.description, m_motd);
        Send(from, BuildPacket(WPKT_PLAYER_DATA, agent::lobby::SerialisePlayerInfoRecord(record)));
        break;
    }
    default:
        break; // the rest is for players, not for the server
    }
}

void LobbyServer::OnGuardEvents(const std::vector<GuardEvent>& events)
{
    for (const auto& e : events) {
        auto it = m_players.find(e.player);
        // Events other than quota hits are only logged, even for players no longer known.
        if (!e.quotaHit) {
            Log("refuse_packet", e.player, LogField("reason", MessageKindName(e.kind)));
            continue;
        }
        // A quota hit on a present, non-leaving player is counted, the notice is sent, and then
        // the player is booted.
        if (it == m_players.end() || it->second.state == State::Leaving)
            continue;
        ++m_quotaHits;
        Log("quota", e.player, "");
        Send(e.player, BuildTextPacket(WPKT_SERVER_MESSAGE, m_config.quotaNotice));
        Boot(it->second, BOOT_KICKED, "kick", "over quota");
    }
}

void LobbyServer::Tick(uint64_t nowMs)
{
    // The first Tick fixes the start used for uptime.
    if (!m_started) {
        m_started = true;
        m_startMs = nowMs;
    }
    // Entries are popped from the front while due. An entry whose player left, was already judged,
    // or has a later dueMs is dropped without admitting.
    while (!m_due.empty() && m_due.front().first <= nowMs) {
        auto it = m_players.find(m_due.front().second);
        m_due.pop_front();
        if (it != m_players.end() && it->second.state == State::Pending && it->second.dueMs <= nowMs)
            Admit(it->second);
    }
    if (!m_countDirty || m_shuttingDown)
        return;
    // The first count goes at once; after that, counts are spaced. With an interval of 500, a
    // count at 1000 and a change at 1200, the next count goes at the first Tick from 1500.
    if (m_countSentOnce && nowMs - m_lastCountMs < m_config.countIntervalMs)
        return;
    m_countDirty = false;
    m_countSentOnce = true;
    m_lastCountMs = nowMs;
    ++m_countsSent;
    Send(platform::dplay::DPID_ALLPLAYERS, BuildWordPacket(WPKT_USER_COUNT, UserCount()));
}

void LobbyServer::Refuse(Player& player, std::string_view reason)
{
    player.state = State::Leaving;
    ++m_refusals;
    ++m_refusalsByReason[std::string(reason)];
    Log("refuse", player.id, LogField("reason", reason));
    Send(player.id, BuildPacket(WPKT_ACCESS_DENIED, {}));
    m_port.Drop(player.id, m_config.graceMs);
}

// Booting a leaving player does nothing, so repeated boots are counted and logged once. Only an
// accepted player's boot changes the user count.
void LobbyServer::Boot(Player& player, uint32_t reason, std::string_view event, std::string_view why)
{
    if (player.state == State::Leaving)
        return;
    if (player.state == State::Accepted)
        m_countDirty = true;
    player.state = State::Leaving;
    ++m_kicks;
    Log(event, player.id, LogField("reason", why));
    Send(player.id, BuildWordPacket(WPKT_BOOTED, reason));
    m_port.Drop(player.id, m_config.graceMs);
}

LobbyServer::Player* LobbyServer::FindByName(std::string_view nameOrId)
{
    // A name is tried before an id, so a player named "42" is found before player id 42.
    for (auto& [id, p] : m_players) {
        if (p.state == State::Accepted && SameName(p.name, nameOrId))
            return &p;
    }
    DPID id = 0;
    if (ParseId(nameOrId, id)) {
        auto it = m_players.find(id);
        if (it != m_players.end() && it->second.state == State::Accepted)
            return &it->second;
    }
    return nullptr;
}

// The new fallback is used only when the store has no message of the day.
void LobbyServer::ReloadMotd(std::string motdFallback)
{
    m_config.motd = std::move(motdFallback);
    m_motd = m_store.Motd(m_config.motd);
    m_log(LogField("event", "reload") + ' ' + LogField("motd", m_motd));
}

// Runs once: it sets both flags, tells everyone, then marks every player leaving and drops it
// after shutdownGraceMs. Admit refuses anyone who arrives later.
void LobbyServer::BeginShutdown(std::string_view why)
{
    if (m_shuttingDown)
        return;
    m_shuttingDown = true;
    m_shutdownRequested = true;
    Log("shutdown", 0, LogField("reason", why));
    Send(platform::dplay::DPID_ALLPLAYERS, BuildWordPacket(WPKT_BOOTED, BOOT_SHUTDOWN));
    for (auto& [id, p] : m_players) {
        p.state = State::Leaving;
        m_port.Drop(id, m_config.shutdownGraceMs);
    }
}

std::string LobbyServer::Who() const
{
    // The first line gives the count, then one line of fields per accepted player.
    std::string out = "ok " + std::to_string(UserCount()) + " users\n";
    for (const auto& [id, p] : m_players) {
        if (p.state != State::Accepted)
            continue;
        RelayCounters c = m_guard.Counters(id);
        out += LogField("name", p.name) + ' ' + LogField("id", std::to_string(id)) + ' '
            + LogField("address", p.address) + ' ' + LogField("status", p.status) + ' '
            + LogField("ranking", std::to_string(p.ranking)) + ' '
            + LogField("since", FormatTime(p.sinceSeconds)) + ' '
            + LogField("messages", std::to_string(c.messages)) + ' '
            + LogField("bytes", std::to_string(c.bytes)) + ' '
            + LogField("fingerprint", p.fingerprint.empty() ? "none" : p.fingerprint) + '\n';
    }
    return out;
}

std::string LobbyServer::Bans() const
{
    auto bans = m_store.Bans();
    std::string out = "ok " + std::to_string(bans.size()) + " bans\n";
    for (const auto& b : bans) {
        out += LogField("kind", BanKindName(b.kind)) + ' ' + LogField("value", b.value) + ' '
            + LogField("reason", b.reason) + ' ' + LogField("by", b.by) + ' '
            + LogField("at", FormatTime(b.at)) + (b.name.empty() ? "" : ' ' + LogField("for", b.name)) + '\n';
    }
    return out;
}

std::string LobbyServer::Stats(uint64_t nowMs) const
{
    RelayCounters t = m_guard.Totals();
    return "ok " + LogField("users", std::to_string(UserCount())) + ' '
        + LogField("joins", std::to_string(m_joins)) + ' ' + LogField("refusals", std::to_string(m_refusals))
        + ' ' + LogField("kicks", std::to_string(m_kicks)) + ' '
        + LogField("relayed_messages", std::to_string(t.messages)) + ' '
        + LogField("relayed_bytes", std::to_string(t.bytes)) + ' '
        + LogField("refused_packets", std::to_string(t.refused)) + ' '
        + LogField("counts_sent", std::to_string(m_countsSent)) + ' '
        + LogField("uptime_s", std::to_string((nowMs - m_startMs) / 1000)) + '\n';
}

// The database latency is the time the trivial query takes, measured on the steady clock.
MetricsSnapshot LobbyServer::Metrics(uint64_t nowMs, uint64_t drops) const
{
    MetricsSnapshot s;
    RelayCounters t = m_guard.Totals();
    s.players = UserCount();
    s.capacity = m_config.maxPlayers;
    s.joins = m_joins;
    s.refusalsByReason = m_refusalsByReason;
    s.kicks = m_kicks;
    s.quotaHits = m_quotaHits;
    s.drops = drops;
    s.relayedMessages = t.messages;
    s.relayedBytes = t.bytes;
    s.refusedPackets = t.refused;
    s.countsSent = m_countsSent;
    auto before = std::chrono::steady_clock::now();
    s.databaseUp = m_store.Answers();
    s.databaseLatencySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    // Uptime is 0 until the first Tick.
    s.uptimeSeconds = m_started ? static_cast<double>(nowMs - m_startMs) / 1000.0 : 0.0;
    return s;
}

std::string LobbyServer::Ban(const AdminCommand& command, std::string_view by)
{
    BanRecord base;
    base.reason = command.text;
    base.by = std::string(by);
    base.at = WallSeconds();
    std::vector<BanRecord> bans;
    auto add = [&](BanKind kind, std::string value, std::string name) {
        BanRecord ban = base;
        ban.kind = kind;
        ban.value = std::move(value);
        ban.name = std::move(name);
        bans.push_back(std::move(ban));
    };
    const std::string& target = command.target;
    Player* present = FindByName(target);
    std::string claimKey = m_claims->Owner(target);
    // An address-looking target is banned only as an address. A present or claimed name becomes a
    // name ban, plus its key's fingerprint and, for a present player, its address. A
    // fingerprint-looking target becomes a key ban in lower case, and anything else a plain name
    // ban.
    if (LooksLikeAddress(target)) {
        add(BanKind::Address, target, "");
    } else if (present != nullptr || !claimKey.empty()) {
        // A name stands for a player: its key and its current address go
        // with it, so a new name (or the old one freed) does not get it back in.
        std::string name = present != nullptr ? present->name : target;
        // For a present player its current name is used, which may be a variant of the one typed.
        add(BanKind::Name, name, name);
        std::string fingerprint;
        platform::dplay::PublicKey key;
        if (present != nullptr && !present->fingerprint.empty())
            fingerprint = present->fingerprint;
        else if (platform::dplay::KeyFromHex(claimKey, key))
            fingerprint = platform::dplay::KeyFingerprint(key);
        if (!fingerprint.empty())
            add(BanKind::Key, fingerprint, name);
        if (present != nullptr)
            add(BanKind::Address, present->address, name);
    } else if (LooksLikeFingerprint(target)) {
        std::string lower = target;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        add(BanKind::Key, lower, "");
    } else {
        add(BanKind::Name, target, "");
    }
    std::string reply = "ok banned";
    // Records are stored one by one, and the first failure returns an error. Records stored before
    // it stay.
    for (const auto& ban : bans) {
        if (m_store.AddBan(ban) != 0)
            return "error: the ban could not be stored\n";
        m_log(LogField("event", "ban") + ' ' + LogField("kind", BanKindName(ban.kind)) + ' '
            + LogField("value", ban.value) + ' ' + LogField("reason", ban.reason) + ' '
            + LogField("by", ban.by));
        reply += ' ' + std::string(BanKindName(ban.kind)) + ' ' + ban.value;
    }
    for (auto& [id, p] : m_players) {
        if (p.state != State::Accepted)
            continue;
        for (const auto& ban : bans) {
            // Addresses and fingerprints must match exactly; names match without regard to case.
            // Each accepted player is booted at most once.
            bool matches = ban.kind == BanKind::Address ? p.address == ban.value
                : ban.kind == BanKind::Key              ? p.fingerprint == ban.value
                                                        : SameName(p.name, ban.value);
            if (matches) {
                Boot(p, BOOT_KICKED, "kick", "banned");
                break;
            }
        }
    }
    return reply + '\n';
}

std::string LobbyServer::Release(const AdminCommand& command, std::string_view by)
{
    // Freed in memory and in the store; the error is only when neither had the claim.
    bool known = m_claims->Release(command.target);
    bool stored = m_store.RemoveClaim(command.target) == 0;
    if (!known && !stored)
        return "error: no such claim\n";
    m_log(LogField("event", "release") + ' ' + LogField("name", command.target) + ' ' + LogField("by", by));
    return "ok released " + command.target + '\n';
}

std::string LobbyServer::Claims() const
{
    auto claims = m_store.Claims();
    std::string out = "ok " + std::to_string(claims.size()) + " claims\n";
    for (const auto& c : claims) {
        platform::dplay::PublicKey key;
        std::string fingerprint
            = platform::dplay::KeyFromHex(c.key, key) ? platform::dplay::KeyFingerprint(key) : "?";
        out += LogField("name", c.name) + ' ' + LogField("fingerprint", fingerprint) + ' '
            + LogField("at", FormatTime(c.at)) + '\n';
    }
    return out;
}

std::string LobbyServer::Execute(const AdminCommand& command, std::string_view by, uint64_t nowMs)
{
    switch (command.verb) {
    case AdminVerb::Who:
        return Who();
    case AdminVerb::Say:
        Send(platform::dplay::DPID_ALLPLAYERS, BuildTextPacket(WPKT_SERVER_MESSAGE, command.text));
        m_log(LogField("event", "say") + ' ' + LogField("text", command.text) + ' ' + LogField("by", by));
        return "ok\n";
    case AdminVerb::Motd:
        // An empty text reads the message instead of setting it. A new message is stored first and
        // used in memory only after that succeeds.
        if (command.text.empty())
            return "ok " + m_motd + '\n';
        if (m_store.SetMotd(command.text) != 0)
            return "error: the message of the day could not be stored\n";
        m_motd = command.text;
        m_log(LogField("event", "motd") + ' ' + LogField("text", command.text) + ' ' + LogField("by", by));
        return "ok\n";
    case AdminVerb::Kick: {
        Player* p = FindByName(command.target);
        if (p == nullptr)
            return "error: no such player\n";
        if (!command.text.empty())
            Send(p->id, BuildTextPacket(WPKT_SERVER_MESSAGE, command.text));
        // A kick reason is both sent to the player and logged; without one, "admin" is logged.
        Boot(*p, BOOT_KICKED, "kick", command.text.empty() ? std::string("admin") : command.text);
        return "ok\n";
    }
    case AdminVerb::Ban:
        return Ban(command, by);
    case AdminVerb::Unban: {
        // The address, the fingerprint or the name banned, or every ban made
        // for that screen name at once.
        if (m_store.RemoveBans(command.target) != 0)
            return "error: no such ban\n";
        m_log(
            LogField("event", "unban") + ' ' + LogField("value", command.target) + ' ' + LogField("by", by));
        return "ok\n";
    }
    case AdminVerb::Bans:
        return Bans();
    case AdminVerb::Release:
        return Release(command, by);
    case AdminVerb::Claims:
        return Claims();
    case AdminVerb::Stats:
        return Stats(nowMs);
    case AdminVerb::Shutdown:
        // Only raises the request flag; players are not booted here.
        m_shutdownRequested = true;
        return "ok shutting down\n";
    case AdminVerb::Help:
        return "ok commands: who, say TEXT, motd [TEXT], kick NAME [REASON],"
               " ban NAME|ADDRESS|FINGERPRINT [REASON], unban NAME|ADDRESS|FINGERPRINT, bans,"
               " release NAME, claims, stats, shutdown\n";
    }
    // Reached only for a verb that no case above handles.
    return "error: unknown command\n";
}

} // namespace server
