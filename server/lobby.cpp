// The lobby server's logic (see lobby.h).
#include "server/lobby.h"

#include "protocol/wire/packet_types.h"
#include "server/server_packets.h"

#include <cctype>
#include <charconv>
#include <ctime>

namespace server {

using namespace agent::packet;

namespace {

    int64_t WallSeconds()
    {
        return static_cast<int64_t>(std::time(nullptr));
    }

    std::string FormatTime(int64_t seconds)
    {
        std::time_t t = static_cast<std::time_t>(seconds);
        std::tm tm {};
        gmtime_r(&t, &tm);
        char buffer[32];
        std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
        return buffer;
    }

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

LobbyServer::LobbyServer(const ServerConfig& config, BanStore& store, SessionPort& port, RelayGuard& guard,
    LogSink log, DPID serverPlayer)
    : m_config(config)
    , m_store(store)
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

uint32_t LobbyServer::UserCount() const
{
    uint32_t n = 0;
    for (const auto& [id, p] : m_players)
        n += p.state == State::Accepted ? 1 : 0;
    return n;
}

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

void LobbyServer::OnPlayerJoined(DPID id, std::string_view name, std::string_view peer, uint64_t nowMs)
{
    if (id == m_serverPlayer || m_players.contains(id))
        return;
    Player& player = m_players[id];
    player.id = id;
    player.sessionName = std::string(name);
    player.name = player.sessionName;
    player.address = AddressOnly(peer);
    player.sinceSeconds = WallSeconds();
    player.dueMs = nowMs + m_config.welcomeDelayMs;
    ++m_joins;
    Log("join", id, "");
    if (m_config.welcomeDelayMs == 0)
        Admit(player);
    else
        m_due.emplace_back(player.dueMs, id);
}

void LobbyServer::Admit(Player& player)
{
    DPID id = player.id;
    player.state = State::Accepted;
    if (m_shuttingDown)
        return Refuse(player, "server shutting down");
    BanRecord ban;
    if (m_store.FindBan(player.sessionName, player.address, ban))
        return Refuse(player, std::string("banned ") + BanKindName(ban.kind));
    if (m_config.closed)
        return Refuse(player, "closed to newcomers");
    if (UserCount() > m_config.maxPlayers) {
        player.state = State::Leaving;
        ++m_refusals;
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
    Send(id, BuildPacket(WPKT_SERVER_ACCEPT, {}));
    Log("accept", id, "");
    SettleName(player);
    if (player.state != State::Accepted)
        return;
    if (!m_motd.empty())
        Send(id, BuildTextPacket(WPKT_SERVER_MESSAGE, m_motd));
    Send(id, BuildPacket(WPKT_STAT_RANK, {}));
    m_countDirty = true;
}

void LobbyServer::SettleName(Player& player)
{
    player.name = player.sessionName;
    if (!NameTaken(player.name, player.id))
        return;
    if (m_config.uniqueNames && !SameName(player.name, m_config.name)) {
        // The name signs in once: whoever held it is signed out.
        for (auto& [id, other] : m_players) {
            if (id != player.id && other.state == State::Accepted && SameName(other.name, player.name))
                Boot(other, BOOT_DUPLICATE, "duplicate", "name signed in again");
        }
        return;
    }
    std::string variant
        = FreeNameVariant(player.sessionName, [&](std::string_view n) { return NameTaken(n, player.id); });
    Log("rename", player.id, LogField("new_name", variant));
    player.name = variant;
    Send(player.id, BuildTextPacket(WPKT_NEW_SCREEN_NAME, variant));
}

void LobbyServer::OnPlayerRenamed(DPID id, std::string_view name)
{
    auto it = m_players.find(id);
    if (it == m_players.end() || it->second.state == State::Leaving || it->second.sessionName == name)
        return;
    Player& player = it->second;
    if (player.state == State::Pending) {
        player.sessionName = player.name = std::string(name);
        return; // judged under this name when its time comes
    }
    player.sessionName = std::string(name);
    // A banned name cannot be taken by a rename either.
    BanRecord ban;
    if (m_store.FindBan(player.sessionName, player.address, ban))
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
    if (it->second.state == State::Accepted)
        m_countDirty = true;
    Log("leave", id, "");
    m_guard.Forget(id);
    m_players.erase(it);
}

void LobbyServer::OnMessage(DPID from, std::span<const uint8_t> message)
{
    auto it = m_players.find(from);
    if (it == m_players.end() || it->second.state != State::Accepted)
        return;
    WdlPacket packet;
    if (PacketFromWire(message, packet) != PACKET_OK || packet.AppID != WAPP_AGENT)
        return;
    switch (packet.dwID) {
    case WPKT_PING:
        Send(from, BuildPacket(WPKT_PING_REPLY, {}));
        break;
    case WPKT_STAT_RANK:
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
        if (!e.quotaHit) {
            Log("refuse_packet", e.player, LogField("reason", MessageKindName(e.kind)));
            continue;
        }
        if (it == m_players.end() || it->second.state == State::Leaving)
            continue;
        Log("quota", e.player, "");
        Send(e.player, BuildTextPacket(WPKT_SERVER_MESSAGE, m_config.quotaNotice));
        Boot(it->second, BOOT_KICKED, "kick", "over quota");
    }
}

void LobbyServer::Tick(uint64_t nowMs)
{
    if (!m_started) {
        m_started = true;
        m_startMs = nowMs;
    }
    while (!m_due.empty() && m_due.front().first <= nowMs) {
        auto it = m_players.find(m_due.front().second);
        m_due.pop_front();
        if (it != m_players.end() && it->second.state == State::Pending && it->second.dueMs <= nowMs)
            Admit(it->second);
    }
    if (!m_countDirty || m_shuttingDown)
        return;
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
    Log("refuse", player.id, LogField("reason", reason));
    Send(player.id, BuildPacket(WPKT_ACCESS_DENIED, {}));
    m_port.Drop(player.id, m_config.graceMs);
}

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
            + LogField("bytes", std::to_string(c.bytes)) + '\n';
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
            + LogField("at", FormatTime(b.at)) + '\n';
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

std::string LobbyServer::Ban(const AdminCommand& command, std::string_view by)
{
    BanRecord ban;
    ban.kind = LooksLikeAddress(command.target) ? BanKind::Address : BanKind::Name;
    ban.value = command.target;
    ban.reason = command.text;
    ban.by = std::string(by);
    ban.at = WallSeconds();
    if (m_store.AddBan(ban) != 0)
        return "error: the ban could not be stored\n";
    m_log(LogField("event", "ban") + ' ' + LogField("kind", BanKindName(ban.kind)) + ' '
        + LogField("value", ban.value) + ' ' + LogField("reason", ban.reason) + ' ' + LogField("by", ban.by));
    for (auto& [id, p] : m_players) {
        bool matches = ban.kind == BanKind::Address ? p.address == ban.value : SameName(p.name, ban.value);
        if (matches && p.state == State::Accepted)
            Boot(p, BOOT_KICKED, "kick", "banned");
    }
    return "ok banned " + std::string(BanKindName(ban.kind)) + ' ' + ban.value + '\n';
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
        Boot(*p, BOOT_KICKED, "kick", command.text.empty() ? std::string("admin") : command.text);
        return "ok\n";
    }
    case AdminVerb::Ban:
        return Ban(command, by);
    case AdminVerb::Unban: {
        BanKind kind = LooksLikeAddress(command.target) ? BanKind::Address : BanKind::Name;
        if (m_store.RemoveBan(kind, command.target) != 0)
            return "error: no such ban\n";
        m_log(
            LogField("event", "unban") + ' ' + LogField("value", command.target) + ' ' + LogField("by", by));
        return "ok\n";
    }
    case AdminVerb::Bans:
        return Bans();
    case AdminVerb::Stats:
        return Stats(nowMs);
    case AdminVerb::Shutdown:
        m_shutdownRequested = true;
        return "ok shutting down\n";
    case AdminVerb::Help:
        return "ok commands: who, say TEXT, motd [TEXT], kick NAME [REASON], ban NAME|ADDRESS [REASON],"
               " unban NAME|ADDRESS, bans, stats, shutdown\n";
    }
    return "error: unknown command\n";
}

} // namespace server
