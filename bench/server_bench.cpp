// Benchmarks of orbweave-server against the bare session service and plain
// sockets, measured in the same run so that both sides of each ratio see the
// same machine:
// - a join storm: time until every joiner is accepted by the server, against
//   every joiner's player created on a bare host (OW_SERVER_BENCH_PLAYERS
//   joiners, default 200: every joiner keeps every other's record, so the
//   storm's cost grows with its square);
// - an admin broadcast to a swarm of light players (OW_SERVER_BENCH_SWARM,
//   default 4000): time until every player has it, against writing the same
//   bytes to as many loopback sockets;
// - the same swarm idle in a server process of its own: the server's CPU over
//   a few seconds and its resident memory per player;
// - the round trip of a private message between two players while 1,000
//   others chat at a steady rate, against the same with nobody chatting.
// The swarm's players speak the session protocol directly (their own
// players' ids, the server's packets counted), so that thousands of them fit
// in this process. All traffic stays on loopback; every wait is bounded.
#include "platform/dplay/address.h"
#include "platform/dplay/dplay.h"
#include "platform/dplay/identity.h"
#include "protocol/wire/packet.h"
#include "protocol/wire/packet_types.h"
#include "server/server_host.h"
#include "server/server_packets.h"

#include "platform/dplay/wire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace platform::dplay;
using Clock = std::chrono::steady_clock;

namespace {

// Longest any phase may take before the benchmark gives up on it, in ms.
constexpr int PHASE_LIMIT_MS = 300'000;
constexpr int JOIN_THREADS = 4;
// The idle swarm: time for the join storm's traffic to settle, then the
// time over which the server's CPU is measured, in ms.
constexpr int IDLE_SETTLE_MS = 2000;
constexpr int IDLE_MEASURE_MS = 5000;
// The chatting crowd: players, and the messages each sends its partner a
// second (2,000 relayed a second in all).
constexpr int CHATTERS = 1000;
constexpr double CHAT_PER_SECOND = 2.0;
// Private-message round trips per measurement, one every this many ms.
constexpr int PING_ROUNDS = 400;
constexpr int PING_SPACING_MS = 5;
// The swarm's keep-alives: well inside the host's silence time-out. The idle
// swarm is also measured at the agent's own pace (the session service's
// default keep-alive interval).
constexpr uint64_t SWARM_KEEPALIVE_MS = 500;
constexpr uint64_t AGENT_KEEPALIVE_MS = 1000;
// Admin broadcasts (and socket fan-outs) measured; the best of each counts.
constexpr int BROADCAST_TRIES = 5;

const GUID APP { 0x4CE2E1A0, 0xE276, 0x11D0, { 0xAF, 0x68, 0x00, 0x20, 0xAF, 0x3F, 0x3C, 0xE1 } };

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

int FromEnvironment(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    int n = v ? std::atoi(v) : fallback;
    return n < 2 ? 2 : (n > 4000 ? 4000 : n);
}

int Players()
{
    return FromEnvironment("OW_SERVER_BENCH_PLAYERS", 200);
}

int SwarmPlayers()
{
    return FromEnvironment("OW_SERVER_BENCH_SWARM", 4000);
}

// One joiner on the shared loop: joins, creates its player, then takes
// every message it gets, counting those of a given packet type.
class Joiner {
public:
    Joiner(const std::shared_ptr<EventLoop>& loop)
    {
        DirectPlayOptions o = DefaultOptions();
        o.eventLoop = loop;
        o.lanPort = 0;
        // The server asks every joiner for its key proof, as of an agent.
        Identity identity = MakeIdentity();
        o.identitySecretKey.assign(identity.secretKey.begin(), identity.secretKey.end());
        (void)DirectPlayCreate(DPSPGUID_TCPIP, &m_dp, o);
    }
    ~Joiner()
    {
        if (m_dp) {
            (void)m_dp->Close();
            (void)m_dp->Release();
        }
    }
    bool Join(uint16_t port, const std::string& name)
    {
        ProviderAddress a;
        a.provider = DPSPGUID_TCPIP;
        a.host = "127.0.0.1";
        a.port = port;
        auto address = BuildAddress(a);
        if (m_dp == nullptr || m_dp->InitializeConnection(address.data(), 0) != DP_OK)
            return false;
        DPSESSIONDESC2 e;
        e.dwSize = DPSESSIONDESC2_SIZE;
        e.guidApplication = APP;
        GUID found = GUID_NULL;
        (void)m_dp->EnumSessions(
            &e, 0,
            [](const DPSESSIONDESC2* d, uint32_t*, uint32_t flags, void* c) {
                if (!(flags & DPESC_TIMEDOUT))
                    *static_cast<GUID*>(c) = d->guidInstance;
                return false;
            },
            &found, 0);
        DPSESSIONDESC2 j;
        j.dwSize = DPSESSIONDESC2_SIZE;
        j.guidInstance = found;
        if (found == GUID_NULL || m_dp->Open(&j, DPOPEN_JOIN) != DP_OK)
            return false;
        DPNAME n;
        n.dwSize = DPNAME_SIZE;
        n.lpszShortNameA = name.c_str();
        n.lpszLongNameA = name.c_str();
        return m_dp->CreatePlayer(&m_id, &n, nullptr, nullptr, 0, 0) == DP_OK;
    }
    // Takes what waits; true once a packet of `type` has been seen.
    bool Drain(uint32_t type)
    {
        for (;;) {
            DPID from = 0;
            DPID to = 0;
            uint32_t size = static_cast<uint32_t>(m_buffer.size() * sizeof(uint64_t));
            if (m_dp->Receive(&from, &to, DPRECEIVE_ALL, m_buffer.data(), &size) != DP_OK)
                return m_seen;
            agent::packet::WdlPacket p;
            if (from != DPID_SYSMSG
                && agent::packet::PacketFromWire(
                       { reinterpret_cast<const uint8_t*>(m_buffer.data()), size }, p)
                    == agent::packet::PACKET_OK
                && p.dwID == type)
                m_seen = true;
        }
    }
    void Reset() { m_seen = false; }

private:
    IDirectPlay4A* m_dp = nullptr;
    DPID m_id = 0;
    bool m_seen = false;
    std::vector<uint64_t> m_buffer = std::vector<uint64_t>(8192);
};

// Joins n joiners from a few threads at once; false when any join failed.
bool Storm(std::vector<std::unique_ptr<Joiner>>& joiners, uint16_t port)
{
    std::atomic<bool> ok { true };
    std::vector<std::thread> threads;
    for (int t = 0; t < JOIN_THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (size_t i = t; i < joiners.size(); i += JOIN_THREADS) {
                char name[24];
                std::snprintf(name, sizeof name, "P%zu", i);
                if (!joiners[i]->Join(port, name))
                    ok = false;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    return ok;
}

// Waits until every joiner has seen a packet of `type`.
bool AllSee(std::vector<std::unique_ptr<Joiner>>& joiners, uint32_t type)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(PHASE_LIMIT_MS);
    while (Clock::now() < deadline) {
        bool all = true;
        for (auto& j : joiners)
            all = j->Drain(type) && all;
        if (all)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The bare host: a session of the same application with one local player.
struct BareHost {
    IDirectPlay4A* dp = nullptr;
    BareHost()
    {
        DirectPlayOptions o = DefaultOptions();
        o.bindAddress = "127.0.0.1";
        o.tcpPort = 0;
        o.lanPort = 0;
        (void)DirectPlayCreate(DPSPGUID_TCPIP, &dp, o);
        DPSESSIONDESC2 d;
        d.dwSize = DPSESSIONDESC2_SIZE;
        d.guidApplication = APP;
        d.dwMaxPlayers = DP_MAX_PLAYERS;
        d.lpszSessionNameA = "bench";
        (void)dp->Open(&d, DPOPEN_CREATE);
    }
    ~BareHost()
    {
        (void)dp->Close();
        (void)dp->Release();
    }
};

struct Server {
    std::unique_ptr<server::ServerHost> host;
    std::thread thread;
    explicit Server(int players, const std::string& folder)
    {
        server::ServerConfig c;
        c.port = 0;
        c.sessionPlayers = static_cast<uint32_t>(players + 2);
        c.maxPlayers = static_cast<uint32_t>(players + 1);
        c.welcomeDelayMs = 0; // the storm measures the server, not the courtesy pause
        c.halfOpenPerAddress = 0; // every player comes from this one address
        c.joinDeadlineMs = 0; // nor the greeting deadline
        c.quota = server::QuotaLimits { 1e6, 1e6, 1e9, 1e9 };
        c.dataFolder = folder;
        c.adminSocket = "";
        std::string error;
        host = server::ServerHost::Create(
            c, [](const std::string&) {}, error);
        if (!host) {
            std::fprintf(stderr, "server: %s\n", error.c_str());
            std::exit(1);
        }
        thread = std::thread([this] { (void)host->Run(); });
    }
    ~Server()
    {
        host->RequestShutdown("bench");
        thread.join();
    }
};

// Plain sockets: n loopback connections; the time to write `bytes` to each
// and read them back on the other ends.
double SocketFanOut(int n, size_t bytes)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1024) != 0
        || getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return -1;
    std::vector<int> writers;
    std::vector<int> readers;
    for (int i = 0; i < n; ++i) {
        int c = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return -1;
        readers.push_back(c);
        writers.push_back(accept(listener, nullptr, nullptr));
    }
    std::vector<uint8_t> payload(bytes, 0x42);
    std::vector<uint8_t> sink(bytes);
    auto start = Clock::now();
    for (int w : writers)
        (void)!write(w, payload.data(), payload.size());
    for (int r : readers) {
        size_t got = 0;
        while (got < bytes) {
            ssize_t k = read(r, sink.data(), bytes - got);
            if (k <= 0)
                break;
            got += static_cast<size_t>(k);
        }
    }
    double ms = Ms(Clock::now() - start);
    for (int fd : writers)
        close(fd);
    for (int fd : readers)
        close(fd);
    close(listener);
    return ms;
}

uint64_t NowMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

uint32_t PacketType(std::span<const uint8_t> message)
{
    agent::packet::WdlPacket p;
    if (agent::packet::PacketFromWire(message, p) != agent::packet::PACKET_OK)
        return 0;
    return p.dwID;
}

// Light players on one thread: each a socket that joins the session by its
// protocol, creates a player, answers nothing but keeps itself alive, and
// counts the packets it is sent. On request, pairs of them chat at a steady
// rate, and players 0 and 1 exchange private messages one at a time,
// timing each round trip.
class Swarm {
public:
    // `chatPerSecond`: messages each player sends its partner while chatting.
    // `keepAliveMs`: silence after which a player sends a keep-alive.
    Swarm(uint16_t port, int n, const char* prefix, double chatPerSecond = 0,
        uint64_t keepAliveMs = SWARM_KEEPALIVE_MS)
        : m_port(port)
        , m_prefix(prefix)
        , m_chatPeriodMs(chatPerSecond > 0 ? 1000.0 / chatPerSecond : 0)
        , m_keepAliveMs(keepAliveMs)
        , m_players(static_cast<size_t>(n))
    {
        m_epoll = epoll_create1(EPOLL_CLOEXEC);
        m_thread = std::thread([this] { Serve(); });
    }
    ~Swarm()
    {
        m_stop = true;
        m_thread.join();
        for (auto& p : m_players) {
            if (p.fd >= 0)
                close(p.fd);
        }
        close(m_epoll);
    }

    // Connects every player and sends its greeting; false when a connection
    // fails. The players are served as they come.
    bool Connect()
    {
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(m_port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (size_t i = 0; i < m_players.size(); ++i) {
            Player& p = m_players[i];
            p.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (p.fd < 0 || connect(p.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                std::fprintf(stderr, "swarm: connection %zu failed: %s\n", i, std::strerror(errno));
                return false;
            }
            int one = 1;
            setsockopt(p.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // The player is created once the server has taken its key
            // proof (OnFrame answers the challenge).
            std::vector<uint8_t> greeting;
            HelloMsg hello;
            EncodeHello(greeting, hello);
            (void)!send(p.fd, greeting.data(), greeting.size(), MSG_NOSIGNAL);
            fcntl(p.fd, F_SETFL, fcntl(p.fd, F_GETFL) | O_NONBLOCK);
            p.lastSendMs = NowMs();
            epoll_event e {};
            e.events = EPOLLIN;
            e.data.u64 = i;
            epoll_ctl(m_epoll, EPOLL_CTL_ADD, p.fd, &e);
            // Published after the player is set up: the serving thread looks
            // at players below this count only.
            m_connected.store(i + 1);
        }
        return true;
    }

    // From now on, the time at which every player has been sent `type`.
    void Watch(uint32_t type)
    {
        m_seen = 0;
        m_allSeenAt = 0;
        m_watchType = type;
        m_watchRound.fetch_add(1);
    }
    // Waits (bounded) until every player has been sent the watched type; the
    // time it happened (0: not in time).
    Clock::rep WaitAllSeen() const
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(PHASE_LIMIT_MS);
        while (Clock::now() < deadline) {
            if (auto at = m_allSeenAt.load())
                return at;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 0;
    }

    void SetChatting(bool on) { m_chatting = on; }

    // Players 0 and 1 exchange `rounds` private messages, one at a time,
    // `spacingMs` apart; the round trips in ms (empty when not in time).
    std::vector<double> PingPong(int rounds, int spacingMs)
    {
        {
            std::lock_guard lock(m_pingMutex);
            m_rtts.clear();
        }
        m_pingSpacingMs = spacingMs;
        m_pingLeft = rounds;
        auto deadline = Clock::now() + std::chrono::milliseconds(PHASE_LIMIT_MS);
        while (m_pingLeft.load() > 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard lock(m_pingMutex);
        return m_pingLeft.load() > 0 ? std::vector<double> {} : m_rtts;
    }

    uint64_t SendFailures() const { return m_sendFailures.load(); }

private:
    struct Player {
        int fd = -1;
        DPID id = 0;
        uint64_t lastSendMs = 0;
        uint64_t nextChatMs = 0;
        uint32_t seenRound = 0;
        GUID instance {};
        std::vector<uint8_t> in;
    };
    Identity m_identity = MakeIdentity();


    void Serve()
    {
        std::vector<epoll_event> events(256);
        std::vector<uint8_t> chunk(256 * 1024);
        while (!m_stop) {
            int n = epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), 1);
            for (int k = 0; k < n; ++k)
                Read(events[static_cast<size_t>(k)].data.u64, chunk);
            Tick();
        }
    }

    void Read(size_t index, std::vector<uint8_t>& chunk)
    {
        Player& p = m_players[index];
        ssize_t got = recv(p.fd, chunk.data(), chunk.size(), 0);
        if (got <= 0) {
            // The host closed (its shutdown): closing our end lets it finish at once.
            if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                epoll_ctl(m_epoll, EPOLL_CTL_DEL, p.fd, nullptr);
                close(p.fd);
                p.fd = -1;
            }
            return;
        }
        p.in.insert(p.in.end(), chunk.begin(), chunk.begin() + got);
        bool tooLarge = false;
        size_t used = SplitFrames(
            p.in.data(), p.in.size(), tooLarge, [&](uint16_t kind, std::span<const uint8_t> body) {
                OnFrame(index, kind, body);
                return true;
            });
        p.in.erase(p.in.begin(), p.in.begin() + static_cast<ptrdiff_t>(used));
        if (p.in.empty() && p.in.capacity() > 64 * 1024)
            std::vector<uint8_t>().swap(p.in);
    }

    void OnFrame(size_t index, uint16_t kind, std::span<const uint8_t> body)
    {
        Player& p = m_players[index];
        if (kind == static_cast<uint16_t>(FrameKind::Welcome)) {
            WelcomeMsg w;
            if (ParseWelcome(body, w))
                p.instance = w.session.instance;
            return;
        }
        if (kind == static_cast<uint16_t>(FrameKind::KeyChallenge)) {
            // One key for the whole swarm: each join still costs the server
            // a challenge and a signature check, as an agent's does.
            Challenge challenge;
            if (!ParseKeyChallenge(body, challenge))
                return;
            KeyProofMsg proof;
            proof.publicKey = m_identity.publicKey;
            proof.signature = SignKeyProof(m_identity, challenge, p.instance);
            std::vector<uint8_t> frames;
            EncodeKeyProof(frames, proof);
            PlayerMsg create;
            create.requestId = 1;
            create.shortName = m_prefix + std::to_string(index);
            create.longName = create.shortName;
            EncodeCreatePlayer(frames, create);
            (void)!send(p.fd, frames.data(), frames.size(), MSG_NOSIGNAL);
            p.lastSendMs = NowMs();
            return;
        }
        if (kind == static_cast<uint16_t>(FrameKind::CreatePlayerResult)) {
            CreateResultMsg r;
            if (ParseCreateResult(body, r) && r.result == DP_OK)
                p.id = r.id;
            return;
        }
        SendMsg m;
        if (kind != static_cast<uint16_t>(FrameKind::Deliver) || !ParseDeliver(body, m))
            return;
        uint32_t type = PacketType(m.payload);
        uint32_t round = m_watchRound.load();
        if (type == m_watchType.load() && p.seenRound != round) {
            p.seenRound = round;
            if (m_seen.fetch_add(1) + 1 == m_players.size())
                m_allSeenAt = Clock::now().time_since_epoch().count();
        }
        if (type == agent::packet::WPKT_PRIVATE_MESSAGE)
            OnPrivate(index, m.from);
    }

    // Player 1 answers player 0 at once; player 0 times the round.
    void OnPrivate(size_t index, DPID from)
    {
        if (index == 1 && from == m_players[0].id) {
            SendPrivate(1, m_players[0].id);
        } else if (index == 0 && from == m_players[1].id && m_pingSentAt != 0) {
            {
                std::lock_guard lock(m_pingMutex);
                m_rtts.push_back(Ms(Clock::now() - Clock::time_point(Clock::duration(m_pingSentAt))));
            }
            m_pingSentAt = 0;
            m_nextPingMs = NowMs() + static_cast<uint64_t>(m_pingSpacingMs.load());
            m_pingLeft.fetch_sub(1);
        }
    }

    void SendTo(Player& p, DPID to, const std::vector<uint8_t>& message)
    {
        m_frame.clear();
        EncodeSend(m_frame, p.id, to, DPSEND_GUARANTEED, message);
        Write(p, m_frame);
    }

    void SendPrivate(size_t index, DPID to)
    {
        static const std::vector<uint8_t> MESSAGE
            = server::BuildTextPacket(agent::packet::WPKT_PRIVATE_MESSAGE, "Still up for that duel?");
        SendTo(m_players[index], to, MESSAGE);
    }

    void Write(Player& p, const std::vector<uint8_t>& bytes)
    {
        // Small frames to a host that reads: a short write would be a failure
        // of the benchmark, counted and reported.
        if (send(p.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
            != static_cast<ssize_t>(bytes.size()))
            m_sendFailures.fetch_add(1);
        p.lastSendMs = NowMs();
    }

    void Tick()
    {
        uint64_t now = NowMs();
        size_t connected = m_connected.load();
        if (m_pingLeft.load() > 0 && m_pingSentAt == 0 && now >= m_nextPingMs && connected >= 2
            && m_players[1].id != 0) {
            m_pingSentAt = Clock::now().time_since_epoch().count();
            SendPrivate(0, m_players[1].id);
        }
        if (now < m_nextScanMs)
            return;
        // Keep-alives and chat are looked at every few ms: a steady rate, not
        // a scan of every player each millisecond.
        m_nextScanMs = now + 5;
        static const std::vector<uint8_t> CHAT
            = server::BuildTextPacket(agent::packet::WPKT_CHAT_TEXT, "gg, anyone for another round?");
        bool chatting = m_chatting.load() && m_chatPeriodMs > 0;
        for (size_t i = 0; i < connected; ++i) {
            Player& p = m_players[i];
            if (p.fd < 0)
                continue;
            size_t partner = i ^ 1;
            if (chatting && p.id != 0 && partner < connected && m_players[partner].id != 0) {
                if (p.nextChatMs == 0) // spread over the period, so that the rate is steady
                    p.nextChatMs
                        = now + static_cast<uint64_t>(m_chatPeriodMs * double(i) / double(connected));
                if (now >= p.nextChatMs) {
                    SendTo(p, m_players[partner].id, CHAT);
                    p.nextChatMs += static_cast<uint64_t>(m_chatPeriodMs);
                }
            }
            if (now - p.lastSendMs >= m_keepAliveMs) {
                m_frame.clear();
                EncodeEmpty(m_frame, FrameKind::KeepAlive);
                Write(p, m_frame);
            }
        }
    }

    uint16_t m_port;
    std::string m_prefix;
    double m_chatPeriodMs;
    uint64_t m_keepAliveMs;
    std::vector<Player> m_players;
    int m_epoll = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<size_t> m_connected { 0 };
    std::atomic<uint32_t> m_watchType { 0 };
    std::atomic<uint32_t> m_watchRound { 0 };
    std::atomic<size_t> m_seen { 0 };
    std::atomic<Clock::rep> m_allSeenAt { 0 };
    std::atomic<bool> m_chatting { false };
    std::atomic<int> m_pingLeft { 0 };
    std::atomic<int> m_pingSpacingMs { 0 };
    std::atomic<uint64_t> m_sendFailures { 0 };
    // Serving thread only.
    Clock::rep m_pingSentAt = 0;
    uint64_t m_nextPingMs = 0;
    uint64_t m_nextScanMs = 0;
    std::vector<uint8_t> m_frame;
    std::mutex m_pingMutex;
    std::vector<double> m_rtts; // under m_pingMutex
};

// --- A server in a process of its own, for its CPU time and memory.

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Resident memory of `pid` in KiB.
uint64_t RssKiB(pid_t pid)
{
    std::string status = ReadText("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + 6, nullptr, 10);
}

// User and system CPU time of `pid`, in seconds.
double CpuSeconds(pid_t pid)
{
    std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    size_t at = stat.rfind(')');
    if (at == std::string::npos)
        return 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    const char* p = stat.c_str() + at + 2;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    if (std::sscanf(p, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return 0;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

class ServerProcess {
public:
    ServerProcess(const std::string& folder, int players)
    {
        std::string config = folder + "/server.ini";
        std::ofstream(config)
            << "[server]\n"
            << "session_players = " << players + 2 << "\n"
            << "max_players = " << players + 1 << "\n"
            << "welcome_delay_ms = 0\nhalf_open_per_address = 0\njoin_deadline_ms = 0\nadmin_socket =\n"
            << "quota_messages_per_second = 1000000\nquota_message_burst = 1000000\n";
        m_log = folder + "/server.log";
        std::string binary = OW_BINARY_DIR "/bin/orbweave-server";
        std::vector<std::string> args { binary, "--config", config, "--data", folder + "/data", "--port",
            "0" };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (posix_spawn(&m_pid, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ServerProcess()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    // The port from the server's start line, waited for (bounded); 0: none.
    uint16_t Port() const
    {
        for (int i = 0; i < 200 && m_pid > 0; ++i) {
            std::string log = ReadText(m_log);
            size_t start = log.find("event=start");
            size_t port = start == std::string::npos ? start : log.find(" port=", start);
            if (port != std::string::npos)
                return static_cast<uint16_t>(std::atoi(log.c_str() + port + 6));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return 0;
    }
    pid_t Pid() const { return m_pid; }

private:
    std::string m_log;
    pid_t m_pid = -1;
};

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t at = static_cast<size_t>(fraction * double(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// As many descriptors as the system lets this process have: a swarm, the
// server and the socket baseline each hold thousands.
void RaiseDescriptorLimit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        (void)setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// A join storm: every joiner accepted by the server, against every joiner
// created on a bare session host.
bool JoinStorm(const std::shared_ptr<EventLoop>& loop, int n, const char* folder)
{
    double bare = 0;
    {
        BareHost hostSide;
        std::vector<std::unique_ptr<Joiner>> joiners;
        for (int i = 0; i < n; ++i)
            joiners.push_back(std::make_unique<Joiner>(loop));
        auto start = Clock::now();
        if (!Storm(joiners, hostSide.dp->GetListenPort())) {
            std::fprintf(stderr, "bare storm: a join failed\n");
            return false;
        }
        bare = Ms(Clock::now() - start);
    }

    double served = 0;
    {
        Server srv(n, folder);
        std::vector<std::unique_ptr<Joiner>> joiners;
        for (int i = 0; i < n; ++i)
            joiners.push_back(std::make_unique<Joiner>(loop));
        auto start = Clock::now();
        if (!Storm(joiners, srv.host->Port()) || !AllSee(joiners, agent::packet::WPKT_SERVER_ACCEPT)) {
            std::fprintf(stderr, "server storm: not everyone was accepted\n");
            return false;
        }
        served = Ms(Clock::now() - start);
    }
    std::printf(
        "join storm: all accepted by the server %.1f ms, all created on a bare host %.1f ms, ratio %.2f\n",
        served, bare, served / bare);
    return true;
}

// An admin broadcast to the swarm, against the same bytes to as many sockets.
bool AdminBroadcast(int swarmPlayers, const char* folder)
{
    const char* sayText = "The lobby restarts in five minutes";
    double broadcast = 0;
    {
        Server srv(swarmPlayers, folder);
        Swarm swarm(srv.host->Port(), swarmPlayers, "S");
        swarm.Watch(agent::packet::WPKT_SERVER_ACCEPT);
        if (!swarm.Connect() || swarm.WaitAllSeen() == 0) {
            std::fprintf(stderr, "broadcast: the swarm was not accepted\n");
            return false;
        }
        // The best of a few, on both sides: the machine is shared.
        for (int i = 0; i < BROADCAST_TRIES; ++i) {
            swarm.Watch(agent::packet::WPKT_SERVER_MESSAGE);
            auto start = Clock::now();
            srv.host->PostCommand(std::string("say ") + sayText, "bench", [](const std::string&) {});
            Clock::rep at = swarm.WaitAllSeen();
            if (at == 0) {
                std::fprintf(stderr, "broadcast: not everyone got it\n");
                return false;
            }
            double ms = Ms(Clock::time_point(Clock::duration(at)) - start);
            broadcast = i == 0 ? ms : std::min(broadcast, ms);
        }
    }
    size_t bytes = server::BuildTextPacket(agent::packet::WPKT_SERVER_MESSAGE, sayText).size();
    double sockets = 0;
    for (int i = 0; i < BROADCAST_TRIES; ++i) {
        double ms = SocketFanOut(swarmPlayers, bytes);
        sockets = i == 0 ? ms : std::min(sockets, ms);
    }
    std::printf(
        "admin broadcast: %.2f ms to %d players, same bytes to %d sockets %.2f ms, ratio %.2f (goal <= "
        "1.5)\n",
        broadcast, swarmPlayers, swarmPlayers, sockets, broadcast / sockets);
    return true;
}

// Private-message round trips between two players, the crowd quiet and chatting.
bool RoundTrips(const char* folder)
{
    Server srv(CHATTERS + 2, folder);
    Swarm pair(srv.host->Port(), 2, "Duelist");
    Swarm crowd(srv.host->Port(), CHATTERS, "Chatter", CHAT_PER_SECOND);
    pair.Watch(agent::packet::WPKT_SERVER_ACCEPT);
    crowd.Watch(agent::packet::WPKT_SERVER_ACCEPT);
    if (!pair.Connect() || !crowd.Connect() || pair.WaitAllSeen() == 0 || crowd.WaitAllSeen() == 0) {
        std::fprintf(stderr, "round trip: the players were not accepted\n");
        return false;
    }
    auto quiet = pair.PingPong(PING_ROUNDS, PING_SPACING_MS);
    crowd.SetChatting(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto busy = pair.PingPong(PING_ROUNDS, PING_SPACING_MS);
    crowd.SetChatting(false);
    if (quiet.empty() || busy.empty()) {
        std::fprintf(stderr, "round trip: the private messages did not all come back\n");
        return false;
    }
    double quiet50 = Percentile(quiet, 0.5);
    double quiet99 = Percentile(quiet, 0.99);
    double busy50 = Percentile(busy, 0.5);
    double busy99 = Percentile(busy, 0.99);
    std::printf("private message round trip, %d others chatting %.0f messages/s each: p50 %.3f ms, p99 "
                "%.3f ms; nobody chatting: p50 %.3f ms, p99 %.3f ms; ratios p50 %.2f, p99 %.2f\n",
        CHATTERS, CHAT_PER_SECOND, busy50, busy99, quiet50, quiet99, busy50 / quiet50, busy99 / quiet99);
    if (pair.SendFailures() + crowd.SendFailures() != 0)
        std::printf("round trip: %llu sends of the swarm were cut short\n",
            static_cast<unsigned long long>(pair.SendFailures() + crowd.SendFailures()));
    return true;
}

} // namespace

// The swarm idle in a server process of its own, keeping alive at its own
// pace and at the agent's: the server's CPU and memory per player. 1 when
// the server or the swarm did not come up.
int MeasureIdle(const char* folder, int swarmPlayers)
{
    for (uint64_t keepAliveMs : { SWARM_KEEPALIVE_MS, AGENT_KEEPALIVE_MS }) {
        std::string idleFolder = std::string(folder) + "/idle-" + std::to_string(keepAliveMs);
        mkdir(idleFolder.c_str(), 0700);
        ServerProcess process(idleFolder, swarmPlayers);
        uint16_t port = process.Port();
        if (port == 0) {
            std::fprintf(stderr, "idle: the server process did not start\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        uint64_t rssBefore = RssKiB(process.Pid());
        Swarm swarm(port, swarmPlayers, "I", 0, keepAliveMs);
        swarm.Watch(agent::packet::WPKT_SERVER_ACCEPT);
        if (!swarm.Connect() || swarm.WaitAllSeen() == 0) {
            std::fprintf(stderr, "idle: the swarm was not accepted\n");
            return 1;
        }
        // The join storm's traffic settles, then the players only keep alive.
        std::this_thread::sleep_for(std::chrono::milliseconds(IDLE_SETTLE_MS));
        uint64_t rssAfter = RssKiB(process.Pid());
        double cpuBefore = CpuSeconds(process.Pid());
        auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(IDLE_MEASURE_MS));
        double cpu = CpuSeconds(process.Pid()) - cpuBefore;
        double percent = 100.0 * cpu / (Ms(Clock::now() - start) / 1000.0);
        double perPlayer = double(rssAfter - std::min(rssAfter, rssBefore)) / swarmPlayers;
        std::printf("idle: %d players keeping alive every %llu ms, server CPU %.2f %% of a core (goal < 5), "
                    "resident %.1f MiB before and %.1f MiB after, %.1f KiB per player (goal <= 32)\n",
            swarmPlayers, static_cast<unsigned long long>(keepAliveMs), percent, rssBefore / 1024.0,
            rssAfter / 1024.0, perPlayer);
    }
    return 0;
}

int main()
{
    RaiseDescriptorLimit();
    // A join storm of thousands on a busy machine can keep the host's loop
    // from reading a keep-alive for seconds; the benchmark measures the
    // server, not the silence verdict (an explicit setting wins).
    setenv("ORBWEAVE_DPLAY_TIMEOUT_MS", "60000", 0);
    int n = Players();
    int swarmPlayers = SwarmPlayers();
    auto loop = EventLoop::Create();
    char folder[] = "/tmp/ow-server-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    rlimit limit {};
    (void)getrlimit(RLIMIT_NOFILE, &limit);
    std::printf("storm joiners: %d, swarm players: %d, descriptors: %llu\n", n, swarmPlayers,
        static_cast<unsigned long long>(limit.rlim_cur));
    // OW_SERVER_BENCH_IDLE_ONLY: only the idle swarm, for a quick look.
    if (std::getenv("OW_SERVER_BENCH_IDLE_ONLY") != nullptr)
        return MeasureIdle(folder, swarmPlayers);
    if (!JoinStorm(loop, n, folder) || !AdminBroadcast(swarmPlayers, folder) || MeasureIdle(folder, swarmPlayers) != 0
        || !RoundTrips(folder))
        return 1;
    std::string remove = "rm -rf ";
    remove += folder;
    (void)std::system(remove.c_str());
    return 0;
}
