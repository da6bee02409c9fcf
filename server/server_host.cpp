// The server's loop around the session (see server_host.h).
#include "server/server_host.h"

#include "protocol/wire/session_identity.h"
#include "platform/dplay/address.h"
#include "platform/dplay/identity.h"
#include "platform/dplay/transport.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <cstring>

namespace server {

using namespace platform::dplay;

namespace {

    // The loop wakes at least this often to send coalesced counts and look
    // at the guard's reports, in ms.
    constexpr uint32_t LOOP_PERIOD_MS = 50;
    // Room for the largest message plus its system-message framing.
    constexpr size_t RECEIVE_BUFFER_BYTES = DP_MAX_MESSAGE_SIZE + 8192;

    // The proven key as the claims keep it (empty: none proven).
    std::string KeyHexOf(std::span<const uint8_t> key)
    {
        // A key of any length other than a PublicKey's, including an empty one when nothing was
        // proven, yields an empty string instead of a cut or padded key.
        PublicKey k;
        if (key.size() != k.size())
            return {};
        std::copy(key.begin(), key.end(), k.begin());
        return KeyHex(k);
    }

} // namespace

// Handed to CreatePlayer as the server player's receive signal; Set only wakes the loop, so the
// session's messages are still received and handled on the server thread.
class ServerHost::Signal final : public ReceiveSignal {
public:
    explicit Signal(ServerHost& host)
        : m_host(host)
    {
    }
    void Set() override { m_host.Wake(); }

private:
    ServerHost& m_host;
};

// The lobby's way into the session: every send goes from the server player with guaranteed
// delivery, and a failed send or drop is not reported back to the lobby.
class ServerHost::PortToSession final : public SessionPort {
public:
    PortToSession(IDirectPlay4A* dp, DPID self)
        : m_dp(dp)
        , m_self(self)
    {
    }
    void Send(DPID to, std::span<const uint8_t> message) override
    {
        // A player that has just left makes the send fail; the departure
        // reaches the lobby through the session's own message.
        (void)m_dp->Send(
            m_self, to, DPSEND_GUARANTEED, message.data(), static_cast<uint32_t>(message.size()));
    }
    void Drop(DPID id, uint32_t graceMs) override { (void)m_dp->DropPlayer(id, graceMs); }

private:
    IDirectPlay4A* m_dp;
    DPID m_self;
};

// The order matters: the claim book reads from the store, and the guard and claim book must exist
// before the option callbacks capture raw pointers to them. Each failure returns null with `error`
// set.
std::unique_ptr<ServerHost> ServerHost::Create(const ServerConfig& config, LogSink log, std::string& error)
{
    std::unique_ptr<ServerHost> host(new ServerHost());
    host->m_config = config;
    host->m_log = std::move(log);
    host->m_store = BanStore::Open(DataPath(config, config.database), error);
    if (!host->m_store)
        return nullptr;
    // The guard starts with server player 0 because the server player's id exists only after
    // CreatePlayer; it is set below.
    host->m_guard = std::make_unique<RelayGuard>(config.quota, 0);
    host->m_signal = std::make_unique<Signal>(*host);
    // Sized in 64-bit words so the receive buffer starts on an aligned address; DrainSession
    // converts the size back to bytes.
    host->m_buffer.resize(RECEIVE_BUFFER_BYTES / sizeof(uint64_t));

    DirectPlayOptions options = DefaultOptions();
    options.bindAddress = config.address;
    options.tcpPort = config.port;
    options.lanPort = 0; // a lobby server is found by its address, not by broadcast
    options.helloDeadlineMs = config.joinDeadlineMs;
    options.halfOpenPerAddress = config.halfOpenPerAddress;
    // The server thread never waits for one player: a player that stops
    // reading is dropped at its backlog's bound (and, above half of it, once
    // it has taken nothing for a whole time-out).
    options.dropSlowReaders = true;
    // The callback keeps its own copies of the log sink and of the shared drop counter, so it
    // counts into the same atomic that the metrics page reads.
    options.onDrop = [log = host->m_log, drops = host->m_drops](DPID id, const std::string& peer, const char* reason) {
        drops->fetch_add(1);
        log(LogField("event", "drop") + ' ' + LogField("id", std::to_string(id)) + ' '
            + LogField("address", AddressOnly(peer)) + ' ' + LogField("reason", reason));
    };
    options.sendQueueHardLimit = config.peerBacklogBytes;
    // The soft limit is never above half the backlog: with peerBacklogBytes at 1 MiB it is at most
    // 512 KiB, even if the defaults allow more.
    options.sendQueueLimit = std::min(options.sendQueueLimit, config.peerBacklogBytes / 2);
    // Every joiner proves its key; a screen name belongs to the first key
    // that takes it, and the session records anyone else under a variant,
    // so nobody is ever listed under another key's name.
    options.requireKeyProof = true;
    options.onKeyProofRefused = [log = host->m_log](const std::string& peer, const char* reason) {
        log(LogField("event", "refuse") + ' ' + LogField("address", AddressOnly(peer)) + ' '
            + LogField("reason", reason));
    };
    host->m_claims = std::make_unique<ClaimBook>(host->m_store->Claims(), config.name);
    ClaimBook* claims = host->m_claims.get();
    // Called by the session with the joiner's proven key; KeyHexOf turns it into the hex form the
    // claims store, or an empty string when no key was proven.
    options.nameFor = [claims](DPID id, std::span<const uint8_t> key, const std::string& name) {
        return claims->NameFor(id, KeyHexOf(key), name);
    };
    RelayGuard* guard = host->m_guard.get();
    // Runs on the session's loop thread, not the server's, so it goes straight to the guard, which
    // takes its own lock, and stamps each message with the current time.
    options.relayFilter = [guard](DPID from, DPID to, std::span<const uint8_t> message) {
        return guard->Check(from, to, message, NowMs());
    };
    HRESULT r = DirectPlayCreate(DPSPGUID_TCPIP, &host->m_dp, options);
    if (r != DP_OK) {
        error = std::string("session service: ") + ResultName(r);
        return nullptr;
    }
    DPSESSIONDESC2 desc;
    desc.dwSize = DPSESSIONDESC2_SIZE;
    desc.dwFlags = DPSESSION_KEEPALIVE | DPSESSION_OPTIMIZELATENCY | DPSESSION_DIRECTPLAYPROTOCOL;
    desc.guidApplication = agent::packet::ORBWEAVE_APPLICATION_GUID;
    desc.dwMaxPlayers = config.sessionPlayers;
    desc.lpszSessionNameA = agent::packet::ORBWEAVE_SESSION_NAME;
    desc.dwUser1 = agent::packet::SESSION_PROTOCOL_VERSION;
    r = host->m_dp->Open(&desc, DPOPEN_CREATE);
    if (r != DP_OK) {
        // Listening fails when another program holds the port or the port
        // is one only the system may use: say so, not just the code.
        error = "cannot host on " + config.address + ":" + std::to_string(config.port)
            + " (is the port taken by another program, or below 1024?): " + ResultName(r);
        return nullptr;
    }
    // Read back from the session so Port() reports where it actually listens, not only what the
    // settings asked for.
    host->m_port = host->m_dp->GetListenPort();

    DPNAME name;
    name.dwSize = DPNAME_SIZE;
    name.lpszShortNameA = config.name.c_str();
    name.lpszLongNameA = config.name.c_str();
    // The server player publishes player data carrying only the configured status text.
    agent::lobby::PlayerData published;
    agent::lobby::SetFieldText(published.szStatus, config.status);
    auto data = agent::lobby::SerialisePlayerData(published);
    r = host->m_dp->CreatePlayer(&host->m_serverPlayer, &name, host->m_signal.get(), data.data(),
        static_cast<uint32_t>(data.size()), DPPLAYER_SERVERPLAYER);
    if (r != DP_OK) {
        error = std::string("cannot create the server player: ") + ResultName(r);
        return nullptr;
    }
    // Now that the server player exists, the guard can tell messages sent to it apart from those
    // relayed between players.
    host->m_guard->SetServerPlayer(host->m_serverPlayer);
    host->m_sessionPort = std::make_unique<PortToSession>(host->m_dp, host->m_serverPlayer);
    host->m_lobby = std::make_unique<LobbyServer>(config, *host->m_store, *host->m_sessionPort, *host->m_guard,
        host->m_log, host->m_serverPlayer, host->m_claims.get());
    // A metrics port of 0 means no metrics page; the page callback holds a raw pointer to the
    // host, so the page server must stop before the host goes away.
    if (config.metricsPort != 0) {
        ServerHost* self = host.get();
        host->m_metrics = MetricsHttp::Start(
            config.metricsAddress, config.metricsPort, [self] { return self->MetricsPage(); }, error);
        if (!host->m_metrics)
            return nullptr;
    }
    host->m_log(LogField("event", "start") + ' ' + LogField("address", config.address) + ' '
        + LogField("port", std::to_string(host->m_port)) + ' ' + LogField("name", config.name)
        + (host->m_metrics ? ' ' + LogField("metrics_port", std::to_string(host->m_metrics->Port())) : ""));
    return host;
}

ServerHost::~ServerHost()
{
    // The metrics server is stopped before the session is closed and released.
    m_metrics.reset();
    if (m_dp != nullptr) {
        (void)m_dp->Close();
        (void)m_dp->Release();
    }
}

void ServerHost::Wake()
{
    {
        std::lock_guard lock(m_mutex);
        // The flag is set under the lock before notifying, so a waiter that has not started
        // waiting yet still sees it through its predicate and no wake is lost.
        m_woken = true;
    }
    m_wake.notify_one();
}

void ServerHost::PostCommand(std::string line, std::string by, Reply reply)
{
    {
        std::lock_guard lock(m_mutex);
        m_commands.push_back({ std::move(line), std::move(by), std::move(reply) });
    }
    Wake();
}

void ServerHost::RequestShutdown(std::string why)
{
    {
        std::lock_guard lock(m_mutex);
        // Only the first reason is kept; later requests still wake the loop. Run treats only a
        // non-empty reason as a shutdown request.
        if (m_shutdownWhy.empty())
            m_shutdownWhy = std::move(why);
    }
    Wake();
}

void ServerHost::RequestReload(std::string motdFallback, std::function<void()> done)
{
    {
        std::lock_guard lock(m_mutex);
        m_reloads.push_back({ std::move(motdFallback), std::move(done) });
    }
    Wake();
}

std::optional<std::string> ServerHost::MetricsPage()
{
    // The HTTP thread waits for the server thread with a bound: a server
    // busy or shutting down answers 503 instead of holding the scraper.
    constexpr auto WAIT = std::chrono::seconds(2);
    // The promise is shared with the queued callback, so the server thread can still set it safely
    // after this call has given up waiting and returned.
    auto page = std::make_shared<std::promise<std::string>>();
    auto answer = page->get_future();
    {
        std::lock_guard lock(m_mutex);
        m_metricsRequests.push_back([page](std::string text) { page->set_value(std::move(text)); });
    }
    Wake();
    if (answer.wait_for(WAIT) != std::future_status::ready)
        return std::nullopt;
    return answer.get();
}

void ServerHost::HandleSystemMessage(const void* buffer, uint32_t size)
{
    // Anything too short to hold the message type is ignored; the type is copied out with memcpy
    // so it is read without relying on the buffer's alignment.
    if (size < sizeof(DPMSG_GENERIC))
        return;
    DPMSG_GENERIC generic;
    std::memcpy(&generic, buffer, sizeof generic);
    switch (generic.dwType) {
    case DPSYS_CREATEPLAYERORGROUP: {
        const auto* m = static_cast<const DPMSG_CREATEPLAYERORGROUP*>(buffer);
        // The server's own player is not announced to the lobby as a joiner.
        if (m->dpId == m_serverPlayer)
            return;
        std::string address;
        (void)m_dp->GetPlayerAddress(m->dpId, address);
        std::vector<uint8_t> key;
        (void)m_dp->GetPlayerKey(m->dpId, key);
        const char* shortName = m->dpnName.lpszShortNameA ? m->dpnName.lpszShortNameA : "";
        // TakeRenamed takes what the claim book noted for this id when the session asked nameFor
        // for its name.
        m_lobby->OnPlayerJoined(
            m->dpId, shortName, address, NowMs(), KeyHexOf(key), m_claims->TakeRenamed(m->dpId));
        // Player data that came with the creation is passed on only when there is some.
        if (m->dwDataSize > 0)
            m_lobby->OnPlayerData(m->dpId, { static_cast<const uint8_t*>(m->lpData), m->dwDataSize });
        return;
    }
    case DPSYS_DESTROYPLAYERORGROUP: {
        const auto* m = static_cast<const DPMSG_DESTROYPLAYERORGROUP*>(buffer);
        m_lobby->OnPlayerLeft(m->dpId);
        return;
    }
    case DPSYS_SETPLAYERORGROUPNAME: {
        const auto* m = static_cast<const DPMSG_SETPLAYERORGROUPNAME*>(buffer);
        m_lobby->OnPlayerRenamed(m->dpId, m->dpnName.lpszShortNameA ? m->dpnName.lpszShortNameA : "",
            m_claims->TakeRenamed(m->dpId));
        return;
    }
    case DPSYS_SETPLAYERORGROUPDATA: {
        const auto* m = static_cast<const DPMSG_SETPLAYERORGROUPDATA*>(buffer);
        m_lobby->OnPlayerData(m->dpId, { static_cast<const uint8_t*>(m->lpData), m->dwDataSize });
        return;
    }
    case DPSYS_SESSIONLOST:
        // Seen by Run after the current pass, which then begins the shutdown with the reason
        // "session lost".
        m_sessionLost = true;
        return;
    default:
        return;
    }
}

void ServerHost::DrainSession()
{
    // Bounded per pass so that commands and counts are not starved by a
    // busy session; the signal stays set while messages wait.
    for (int i = 0; i < 1024; ++i) {
        DPID from = 0;
        DPID to = 0;
        // Reset on every message because Receive writes back the length of the message it
        // delivered.
        uint32_t size = static_cast<uint32_t>(m_buffer.size() * sizeof(uint64_t));
        HRESULT r = m_dp->Receive(&from, &to, DPRECEIVE_ALL, m_buffer.data(), &size);
        // Any failure, including an empty queue, ends this pass; waiting messages are picked up on
        // the next wake.
        if (r != DP_OK)
            return;
        if (from == DPID_SYSMSG)
            HandleSystemMessage(m_buffer.data(), size);
        else
            m_lobby->OnMessage(from, { reinterpret_cast<const uint8_t*>(m_buffer.data()), size });
    }
}

void ServerHost::DrainCommands()
{
    // Commands are moved out under the lock and run without it, so replies and lobby work never
    // hold the mutex; commands posted meanwhile wait for the next pass.
    std::deque<Pending> commands;
    {
        std::lock_guard lock(m_mutex);
        commands.swap(m_commands);
    }
    for (auto& c : commands) {
        AdminCommand command;
        AdminParse parsed = ParseAdminCommand(c.line, command);
        if (parsed == AdminParse::Empty) {
            // An empty line still gets an empty reply, so the poster is never left without an
            // answer.
            c.reply("");
            continue;
        }
        if (parsed != AdminParse::Ok) {
            c.reply(std::string("error: ") + AdminParseText(parsed) + "\n");
            continue;
        }
        c.reply(m_lobby->Execute(command, c.by, NowMs()));
    }
}

void ServerHost::WaitForPlayersToLeave()
{
    // The grace plus half a second: with shutdownGraceMs at 3000 the wait ends at most about 3500
    // ms later.
    uint64_t deadline = NowMs() + m_config.shutdownGraceMs + 500;
    while (NowMs() < deadline && m_lobby->PlayerCount() > 0 && !m_sessionLost) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(LOOP_PERIOD_MS), [this] { return m_woken; });
            m_woken = false;
        }
        // The session must keep being drained here, because departures reach the lobby only as
        // system messages and lower PlayerCount.
        DrainSession();
    }
}

int ServerHost::Run()
{
    std::string why;
    std::deque<Reload> reloads;
    std::deque<std::function<void(std::string)>> metricsRequests;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            // Wakes on a posted request or after LOOP_PERIOD_MS at the latest, so ticks and guard
            // events go on even when nothing arrives.
            m_wake.wait_for(lock, std::chrono::milliseconds(LOOP_PERIOD_MS), [this] { return m_woken; });
            m_woken = false;
            // The reason, reloads and metrics requests are taken together under one lock; a
            // shutdown seen now still lets this pass finish its work.
            why = m_shutdownWhy;
            reloads.swap(m_reloads);
            metricsRequests.swap(m_metricsRequests);
        }
        DrainSession();
        DrainCommands();
        for (Reload& r : reloads) {
            m_lobby->ReloadMotd(std::move(r.motdFallback));
            if (r.done)
                r.done();
        }
        reloads.clear();
        if (!metricsRequests.empty()) {
            // One page is built per pass and given to every request waiting in it.
            std::string page = FormatMetrics(m_lobby->Metrics(NowMs(), m_drops->load()));
            for (auto& answer : metricsRequests)
                answer(page);
            metricsRequests.clear();
        }
        // The guard's reports are taken after the session was drained, so they can include
        // messages relayed up to this point.
        m_lobby->OnGuardEvents(m_guard->TakeEvents());
        m_lobby->Tick(NowMs());
        if (m_lobby->ShutdownRequested() && why.empty())
            why = "admin";
        if (!why.empty() || m_sessionLost)
            break;
    }
    // Without a requested reason the loop ended because the session was lost.
    m_lobby->BeginShutdown(why.empty() ? "session lost" : why);
    WaitForPlayersToLeave();
    (void)m_dp->Close();
    // Answer what was asked meanwhile, so no admin client waits in vain.
    DrainCommands();
    // The stop event is logged after the session is closed and the remaining commands are
    // answered.
    m_log(LogField("event", "stop"));
    return 0;
}

} // namespace server
