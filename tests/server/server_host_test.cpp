// The whole server on loopback with peers written with platform/dplay:
// what reaches a player from the server, hostile senders, a flooder cut off
// while the others' messages still arrive, and the ban that outlives a restart.
#include "server_test_support.h"

#include "protocol/wire/packet_types.h"
#include "server/server_host.h"
#include "server/server_packets.h"
#include "tests/dplay/dplay_test_util.h"

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

using namespace agent::packet;
using namespace dplay_test;
using namespace server;
using namespace server_test;

namespace {

// A running server on a free loopback port, stopped (and joined) at the end.
class RunningServer {
public:
    // Forces a loopback address and port 0, so the server takes a free port that Port() reads
    // back. It also shortens the grace, count and welcome delays so the tests finish quickly.
    RunningServer(ServerConfig config)
    {
        config.address = "127.0.0.1";
        config.port = 0;
        config.graceMs = 300;
        config.shutdownGraceMs = 300;
        config.countIntervalMs = 50;
        config.welcomeDelayMs = 100;
        std::string error;
        m_host = ServerHost::Create(
            config, [this](const std::string& l) { Record(l); }, error);
        EXPECT_TRUE(m_host) << error;
        if (m_host)
            m_thread = std::thread([this] { m_result = m_host->Run(); });
    }
    // Stopping in the destructor means a test that returns early on a failed ASSERT still shuts
    // the server down and joins its thread.
    ~RunningServer() { Stop(); }
    int Stop()
    {
        // After the first join the thread is no longer joinable, so a second Stop, such as the
        // destructor's after an explicit one, only returns the saved result.
        if (m_thread.joinable()) {
            m_host->RequestShutdown("test");
            m_thread.join();
        }
        return m_result;
    }
    // Returns 0 when Create failed, so a port check fails rather than calling through an empty
    // pointer.
    uint16_t Port() const { return m_host ? m_host->Port() : 0; }
    uint16_t MetricsPort() const { return m_host ? m_host->MetricsPort() : 0; }
    std::string Command(const std::string& line)
    {
        // The promise is shared with the callback, so an answer that arrives after the 5 s wait
        // gave up still has a live promise to fill.
        auto promise = std::make_shared<std::promise<std::string>>();
        auto answer = promise->get_future();
        m_host->PostCommand(line, "test", [promise](const std::string& t) { promise->set_value(t); });
        // "(no answer)" lets callers tell a stuck server thread apart from any real answer.
        if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
            return "(no answer)";
        return answer.get();
    }
    // Runs `line` without waiting for its answer.
    void Post(const std::string& line)
    {
        m_host->PostCommand(line, "test", [](const std::string&) {});
    }
    // Waits (up to tries x 50 ms) for a log line holding `fragment`: the
    // server logs on its own thread, after what the peers see.
    bool Logged(const std::string& fragment, int tries = 100)
    {
        // With the default 100 tries the wait is about 5 s. With tries = 1 it checks once, then
        // sleeps 50 ms before returning false.
        for (int i = 0; i < tries; ++i) {
            {
                std::lock_guard lock(m_mutex);
                for (const auto& l : m_log)
                    if (l.find(fragment) != std::string::npos)
                        return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    void Record(const std::string& line)
    {
        std::lock_guard lock(m_mutex);
        m_log.push_back(line);
    }

    std::unique_ptr<ServerHost> m_host;
    std::thread m_thread;
    int m_result = -1;
    std::mutex m_mutex;
    std::vector<std::string> m_log;
};

bool IsPacket(const Got& g, uint32_t type)
{
    WdlPacket p;
    // sysType 0 marks a player message, so a system message never matches a packet code.
    return g.sysType == 0 && PacketFromWire(g.bytes, p) == PACKET_OK && p.dwID == type;
}

uint32_t WordOf(const Got& g)
{
    WdlPacket p;
    // Returns 0xFFFFFFFF for a message that does not parse or has fewer than four data bytes.
    if (PacketFromWire(g.bytes, p) != PACKET_OK || p.dwSize < 4)
        return 0xFFFFFFFFu;
    // Reads the first four data bytes as a little-endian word. The top byte is widened to 32 bits
    // before its 24-bit shift.
    return p.hData[0] | p.hData[1] << 8 | p.hData[2] << 16 | static_cast<uint32_t>(p.hData[3]) << 24;
}

std::vector<uint8_t> Private(const char* text)
{
    return BuildTextPacket(WPKT_PRIVATE_MESSAGE, text);
}

// A peer in the server's session with a player of its own.
std::unique_ptr<Peer> Enter(uint16_t port, const char* name)
{
    // Uses EXPECT rather than ASSERT, since a helper that returns a value cannot use ASSERT. The
    // peer is returned even when joining failed.
    auto peer = std::make_unique<Peer>();
    EXPECT_EQ(peer->JoinAt(port), DP_OK);
    EXPECT_EQ(peer->CreatePlayer(name), DP_OK);
    return peer;
}

TEST(ServerHost, ANewcomerIsAcceptedAndCountedByTheServerPlayer)
{
    ScratchFolder folder;
    ServerConfig config;
    config.dataFolder = folder.Path();
    config.motd = "Hello there";
    RunningServer server(config);
    auto alice = Enter(server.Port(), "Alice");
    // The server player is in the join snapshot, flagged as the server's.
    auto accept = alice->WaitFor([](const Got& g) { return IsPacket(g, WPKT_SERVER_ACCEPT); });
    ASSERT_TRUE(accept);
    auto motd = alice->WaitFor([](const Got& g) { return IsPacket(g, WPKT_SERVER_MESSAGE); });
    ASSERT_TRUE(motd);
    // The message of the day comes from the same player that sent the accept.
    EXPECT_EQ(motd->from, accept->from);
    auto count = alice->WaitFor([](const Got& g) { return IsPacket(g, WPKT_USER_COUNT); });
    ASSERT_TRUE(count);
    // The first count holds Alice alone, and after Bob enters the next count is 2.
    EXPECT_EQ(WordOf(*count), 1u);
    auto bob = Enter(server.Port(), "Bob");
    count = alice->WaitFor([](const Got& g) { return IsPacket(g, WPKT_USER_COUNT); });
    ASSERT_TRUE(count);
    EXPECT_EQ(WordOf(*count), 2u);
    // A clean shutdown returns 0 and boots every player with BOOT_SHUTDOWN.
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_TRUE(
        alice->WaitFor([](const Got& g) { return IsPacket(g, WPKT_BOOTED) && WordOf(g) == BOOT_SHUTDOWN; }));
    EXPECT_TRUE(
        bob->WaitFor([](const Got& g) { return IsPacket(g, WPKT_BOOTED) && WordOf(g) == BOOT_SHUTDOWN; }));
}

TEST(ServerHost, HostileSendersAreRefusedAndTheServerServesOthers)
{
    ScratchFolder folder;
    ServerConfig config;
    config.dataFolder = folder.Path();
    RunningServer server(config);
    auto alice = Enter(server.Port(), "Alice");
    ASSERT_TRUE(alice->WaitFor([](const Got& g) { return IsPacket(g, WPKT_SERVER_ACCEPT); }));
    auto eve = Enter(server.Port(), "Eve");
    ASSERT_TRUE(eve->WaitFor([](const Got& g) { return IsPacket(g, WPKT_SERVER_ACCEPT); }));
    DPID serverId = 0;
    {
        auto accept = eve->WaitFor([](const Got& g) { return IsPacket(g, WPKT_USER_COUNT); });
        ASSERT_TRUE(accept);
        // The sender of the user count is the server player, which is the target of the hostile
        // sends below.
        serverId = accept->from;
    }
    // An empty message, 47 bytes of 0xFF, server-only codes with bodies, and an unknown code.
    std::vector<std::vector<uint8_t>> hostile = {
        {}, std::vector<uint8_t>(47, 0xFF), BuildWordPacket(WPKT_BOOTED, BOOT_KICKED),
        BuildPacket(WPKT_ACCESS_DENIED, {}), BuildTextPacket(WPKT_SERVER_MESSAGE, "I am the server"),
        BuildWordPacket(WPKT_USER_COUNT, 9999),
        BuildPacket(0x06000042, {}), // an unknown code: relayed, the agent drops it
    };
    auto lying = BuildWordPacket(WPKT_PLAYER_DATA_REQUEST, 0);
    lying[40] = 0xFF; // dwSize far past the message
    hostile.push_back(lying);
    for (const auto& m : hostile) {
        // To the other player, to everyone and to the server player itself.
        for (DPID to : { DPID(0), serverId }) {
            (void)(*eve)->Send(eve->Id(), to, DPSEND_GUARANTEED, m.data(), static_cast<uint32_t>(m.size()));
        }
    }
    auto marker = Private("still here");
    // The marker goes last, and Alice's wait below covers everything from Eve up to it.
    ASSERT_EQ(
        (*eve)->Send(eve->Id(), 0, DPSEND_GUARANTEED, marker.data(), static_cast<uint32_t>(marker.size())),
        DP_OK);
    // Everything Alice got from Eve before the marker was harmless.
    auto got = alice->WaitFor([&](const Got& g) {
        if (g.sysType != 0 || g.from != eve->Id())
            return false;
        // Any message from Eve that reaches Alice must classify as an agent message.
        EXPECT_EQ(ClassifyMessage(g.bytes), MessageKind::Agent) << "relayed a refused message";
        return IsPacket(g, WPKT_PRIVATE_MESSAGE);
    });
    ASSERT_TRUE(got);
    EXPECT_TRUE(server.Logged("event=refuse_packet"));
    EXPECT_TRUE(server.Logged("reason=\"server-only code\""));
    // The server goes on serving.
    auto carol = Enter(server.Port(), "Carol");
    EXPECT_TRUE(carol->WaitFor([](const Got& g) { return IsPacket(g, WPKT_SERVER_ACCEPT); }));
    // The stats answer must include the refusal counter.
    EXPECT_NE(server.Command("stats").find("refused_packets="), std::string::npos);
}

TEST(ServerHost, AFlooderIsCutOffWhileOthersPrivateMessagesArrive)
{
    ScratchFolder folder;
    ServerConfig config;
    config.dataFolder = folder.Path();
    // 20 messages a second, 40 at once.
    config.quota = QuotaLimits { 20, 40, 1e6, 1e6 };
    RunningServer server(config);
    auto alice = Enter(server.Port(), "Alice");
    auto bob = Enter(server.Port(), "Bob");
    auto flood = Enter(server.Port(), "Flood");
    ASSERT_TRUE(flood->WaitFor([](const Got& g) { return IsPacket(g, WPKT_SERVER_ACCEPT); }));
    auto spam = Private("spam spam spam");
    // Sends up to 2000 private messages to Alice, stopping at the first send that fails.
    for (int i = 0; i < 2000; ++i) {
        if ((*flood)->Send(
                flood->Id(), alice->Id(), DPSEND_GUARANTEED, spam.data(), static_cast<uint32_t>(spam.size()))
            != DP_OK)
            break;
    }
    auto hello = Private("hello Alice");
    ASSERT_EQ((*bob)->Send(bob->Id(), alice->Id(), DPSEND_GUARANTEED, hello.data(),
                  static_cast<uint32_t>(hello.size())),
        DP_OK);
    int spamSeen = 0;
    auto fromBob = alice->WaitFor([&](const Got& g) {
        if (g.from == flood->Id())
            ++spamSeen;
        return g.from == bob->Id() && IsPacket(g, WPKT_PRIVATE_MESSAGE);
    });
    ASSERT_TRUE(fromBob);
    // Whatever Alice got from the flooder before Bob's message is bounded by the burst of 40 plus
    // one second's refill of 20.
    EXPECT_LE(spamSeen, 40 + 20) << "no more than the burst and a second's worth got through";
    // The flooder is told, then signed out with reason 0, then removed.
    auto notice = flood->WaitFor([](const Got& g) { return IsPacket(g, WPKT_SERVER_MESSAGE); });
    ASSERT_TRUE(notice);
    EXPECT_TRUE(
        flood->WaitFor([](const Got& g) { return IsPacket(g, WPKT_BOOTED) && WordOf(g) == BOOT_KICKED; }));
    EXPECT_TRUE(alice->WaitSystem(DPSYS_DESTROYPLAYERORGROUP, flood->Id()));
    EXPECT_TRUE(server.Logged("event=quota"));
    // The remaining players can still reach each other after the cut-off.
    auto again = Private("and again");
    ASSERT_EQ((*alice)->Send(alice->Id(), bob->Id(), DPSEND_GUARANTEED, again.data(),
                  static_cast<uint32_t>(again.size())),
        DP_OK);
    EXPECT_TRUE(bob->WaitFor(
        [&](const Got& g) { return g.from == alice->Id() && IsPacket(g, WPKT_PRIVATE_MESSAGE); }));
}

TEST(ServerHost, APlayerThatStopsReadingIsDroppedWhileTheOthersHearEverySay)
{
    // Only the backlog's bound may drop the stalled player here. On a busy
    // machine the flood below can take longer than the usual time-out, and
    // the player would then go for silence (it sends nothing) or for not
    // reading, the rules other tests cover.
    ::setenv("ORBWEAVE_DPLAY_TIMEOUT_MS", "600000", 1);
    // Unsets the variable when the test ends, including when a failed ASSERT returns early.
    struct Restore {
        ~Restore() { ::unsetenv("ORBWEAVE_DPLAY_TIMEOUT_MS"); }
    } restore;
    ScratchFolder folder;
    ServerConfig config;
    config.dataFolder = folder.Path();
    // A 64 KiB backlog per player, the bound that must trip.
    config.peerBacklogBytes = 64 * 1024;
    RunningServer server(config);
    auto alice = Enter(server.Port(), "Alice");
    ASSERT_TRUE(alice->WaitFor([](const Got& g) { return IsPacket(g, WPKT_SERVER_ACCEPT); }));
    RawClient stalled(server.Port());
    // A small window, so that the server's side fills soon after it stops reading.
    int small = 4096;
    ASSERT_EQ(setsockopt(stalled.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    ASSERT_TRUE(stalled.JoinSession());
    DPID stalledId = stalled.CreatePlayer("Stalled");
    ASSERT_NE(stalledId, 0u);
    // Waits until the server has logged the accept of this id, so the says below are sent to the
    // stalled player too.
    ASSERT_TRUE(server.Logged("event=accept id=" + std::to_string(stalledId)));

    // Admin messages to everyone, a batch at a time, until the server has
    // dropped the player that stopped reading (bounded).
    const std::string say = "say " + std::string(240, 'x');
    constexpr int BATCH = 200;
    // MAX_SAID bounds the loop if the drop never comes.
    constexpr int MAX_SAID = 40'000;
    int said = 0;
    bool dropped = false;
    while (!dropped && said < MAX_SAID) {
        for (int i = 0; i < BATCH; ++i)
            server.Post(say);
        said += BATCH;
        // A stats round trip after each batch shows that the server thread still answers commands
        // while it feeds the stalled player.
        ASSERT_NE(server.Command("stats"), "(no answer)") << "the server thread is held up";
        // Looks at the log once per batch, so a round does not wait 5 s for a drop that has not
        // happened yet.
        dropped = server.Logged("event=drop id=" + std::to_string(stalledId), 1);
    }
    ASSERT_TRUE(dropped) << "still not dropped after " << said << " messages";
    EXPECT_TRUE(server.Logged("reason=\"player cannot keep up"));
    int heard = 0;
    bool gone = false;
    // One message at a time: the wait is bounded per message, not for all.
    while (heard < said || !gone) {
        auto got = alice->WaitFor([&](const Got& g) {
            return IsPacket(g, WPKT_SERVER_MESSAGE)
                || (g.sysType == DPSYS_DESTROYPLAYERORGROUP && g.playerId == stalledId);
        });
        if (!got)
            break;
        if (got->sysType == 0)
            ++heard;
        else
            gone = true;
    }
    EXPECT_EQ(heard, said) << "Alice heard every admin message";
    EXPECT_TRUE(gone) << "Alice was told the stalled player left";
    // Only Alice remains.
    EXPECT_TRUE(server.Command("who").starts_with("ok 1 users"));
}

TEST(ServerHost, ABanOutlivesARestart)
{
    ScratchFolder folder;
    ServerConfig config;
    config.dataFolder = folder.Path();
    {
        // The first server stops at the end of this scope, before the second opens the same data
        // folder, so the ban can only come from what was stored there.
        RunningServer server(config);
        EXPECT_EQ(server.Command("ban Mallory spamming"), "ok banned name Mallory\n");
    }
    RunningServer server(config);
    auto mallory = Enter(server.Port(), "Mallory");
    EXPECT_TRUE(mallory->WaitFor([](const Got& g) { return IsPacket(g, WPKT_ACCESS_DENIED); }));
    EXPECT_TRUE(server.Logged("event=refuse"));
    EXPECT_TRUE(server.Logged("reason=\"banned name\""));
}

// A loopback port nobody listens on at the moment it is asked for.
uint16_t FreeLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    uint16_t port = 0;
    // Binding port 0 lets the kernel choose. The port is read back and the socket closed, so
    // another process may take it before the server binds. Returns 0 when bind or getsockname
    // fails.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// One HTTP/1.1 GET on loopback; the whole answer (head and body), "" when
// nothing came within 5 s.
std::string HttpGet(uint16_t port, const std::string& path)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit { 5, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        // Connection: close makes the server close after its answer, so recv returns 0 and ends
        // the loop.
        std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        // MSG_NOSIGNAL turns a send to a closed socket into an error instead of a SIGPIPE.
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                answer.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

TEST(ServerHost, TheMetricsPageCountsPlayersRefusalsAndTheDatabase)
{
    ScratchFolder folder;
    ServerConfig config;
    config.dataFolder = folder.Path();
    config.metricsPort = FreeLoopbackPort();
    RunningServer server(config);
    // A nonzero port shows that the metrics listener came up.
    ASSERT_NE(server.MetricsPort(), 0);
    EXPECT_EQ(server.Command("ban Mallory spamming"), "ok banned name Mallory\n");
    auto mallory = Enter(server.Port(), "Mallory");
    EXPECT_TRUE(mallory->WaitFor([](const Got& g) { return IsPacket(g, WPKT_ACCESS_DENIED); }));
    auto alice = Enter(server.Port(), "Alice");
    EXPECT_TRUE(alice->WaitFor([](const Got& g) { return IsPacket(g, WPKT_SERVER_ACCEPT); }));

    std::string page = HttpGet(server.MetricsPort(), "/metrics");
    EXPECT_TRUE(page.starts_with("HTTP/1.1 200")) << page;
    EXPECT_NE(page.find("Content-Type: text/plain; version=0.0.4"), std::string::npos) << page;
    // Two joins, Mallory's and Alice's; one refusal for the banned name; and one player still in.
    for (const char* line : { "# TYPE orbweave_players gauge\n", "\norbweave_players 1\n",
             "\norbweave_joins_total 2\n", "\norbweave_refusals_total{reason=\"banned name\"} 1\n",
             "\norbweave_kicks_total 0\n", "\norbweave_database_up 1\n",
             "# TYPE orbweave_relayed_bytes_total counter\n" })
        EXPECT_NE(page.find(line), std::string::npos) << line << " in\n" << page;
    // The capacity line reports config.maxPlayers, which is left at its default.
    std::string capacity = "\norbweave_player_capacity " + std::to_string(config.maxPlayers) + "\n";
    EXPECT_NE(page.find(capacity), std::string::npos) << page;

    // The root path is not a page and answers 404.
    EXPECT_TRUE(HttpGet(server.MetricsPort(), "/").starts_with("HTTP/1.1 404"));
    EXPECT_EQ(server.Stop(), 0);
}

} // namespace
