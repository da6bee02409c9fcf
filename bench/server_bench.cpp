// Benchmarks of orbweave-server against the bare session service and plain
// sockets, measured in the same run so that both sides of each ratio see the
// same machine: a join storm (time until every joiner is accepted by the
// server, against every joiner's player created on a bare host), and an
// admin broadcast (time until every player has it, against writing the same
// bytes to as many loopback sockets). OW_SERVER_BENCH_PLAYERS sets the
// number of players (default 200; every joiner keeps every other's record,
// so the storm's cost grows with its square). All traffic stays on
// loopback; every wait is bounded.
#include "agent/packet/packet.h"
#include "agent/packet/packet_types.h"
#include "platform/dplay/address.h"
#include "platform/dplay/dplay.h"
#include "server/server_host.h"
#include "server/server_packets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace platform::dplay;
using Clock = std::chrono::steady_clock;

namespace {

// Longest any phase may take before the benchmark gives up on it, in ms.
constexpr int PHASE_LIMIT_MS = 120'000;
constexpr int JOIN_THREADS = 4;

const GUID APP { 0x4CE2E1A0, 0xE276, 0x11D0, { 0xAF, 0x68, 0x00, 0x20, 0xAF, 0x3F, 0x3C, 0xE1 } };

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

int Players()
{
    const char* v = std::getenv("OW_SERVER_BENCH_PLAYERS");
    int n = v ? std::atoi(v) : 200;
    return n < 2 ? 2 : (n > 4000 ? 4000 : n);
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

} // namespace

int main()
{
    int n = Players();
    auto loop = EventLoop::Create();
    char folder[] = "/tmp/ow-server-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    std::printf("players: %d\n", n);

    double bare = 0;
    {
        BareHost hostSide;
        std::vector<std::unique_ptr<Joiner>> joiners;
        for (int i = 0; i < n; ++i)
            joiners.push_back(std::make_unique<Joiner>(loop));
        auto start = Clock::now();
        if (!Storm(joiners, hostSide.dp->GetListenPort())) {
            std::fprintf(stderr, "bare storm: a join failed\n");
            return 1;
        }
        bare = Ms(Clock::now() - start);
    }

    double served = 0;
    double broadcast = 0;
    {
        Server srv(n, folder);
        std::vector<std::unique_ptr<Joiner>> joiners;
        for (int i = 0; i < n; ++i)
            joiners.push_back(std::make_unique<Joiner>(loop));
        auto start = Clock::now();
        if (!Storm(joiners, srv.host->Port()) || !AllSee(joiners, agent::packet::WPKT_SERVER_ACCEPT)) {
            std::fprintf(stderr, "server storm: not everyone was accepted\n");
            return 1;
        }
        served = Ms(Clock::now() - start);

        for (auto& j : joiners)
            j->Reset();
        start = Clock::now();
        srv.host->PostCommand("say The lobby restarts in five minutes", "bench", [](const std::string&) {});
        if (!AllSee(joiners, agent::packet::WPKT_SERVER_MESSAGE)) {
            std::fprintf(stderr, "broadcast: not everyone got it\n");
            return 1;
        }
        broadcast = Ms(Clock::now() - start);
    }
    size_t bytes
        = server::BuildTextPacket(agent::packet::WPKT_SERVER_MESSAGE, "The lobby restarts in five minutes")
              .size();
    double sockets = SocketFanOut(n, bytes);
    std::string remove = "rm -rf ";
    remove += folder;
    (void)std::system(remove.c_str());

    std::printf(
        "join storm: all accepted by the server %.1f ms, all created on a bare host %.1f ms, ratio %.2f\n",
        served, bare, served / bare);
    std::printf("admin broadcast: %.2f ms, same bytes to %d sockets %.2f ms, ratio %.2f (goal <= 1.5)\n",
        broadcast, n, sockets, broadcast / sockets);
    return 0;
}
