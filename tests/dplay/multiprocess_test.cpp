// The session service across processes on loopback: every peer is a forked
// child (peer_child.h) driven by lines, so a peer can be killed outright.
#include "peer_child.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using namespace dplay_test;

// Generous bounds: they only keep a broken build from hanging. The peers'
// time-out is LoadTolerantOptions().timeoutMs; a killed peer is seen at once.
constexpr int REPLY_MS = 10000;
constexpr int LOSS_BOUND_MS = 8000;

// "<prefix><number>" from the child, as a number (0 when it did not come).
uint32_t ExpectNumber(Child& c, const std::string& prefix, int ms = REPLY_MS)
{
    auto rest = c.Expect(prefix, ms);
    EXPECT_TRUE(rest.has_value()) << "no '" << prefix << "'";
    return rest ? static_cast<uint32_t>(std::stoul(*rest)) : 0;
}

// Asks for the count of messages from `from` until all `expected` are there
// (or a bad one was seen, or the bound passed); returns the last answer.
std::string WaitCount(Child& c, uint32_t from, int expected)
{
    std::string want = std::to_string(expected) + " bad 0";
    std::string last = "none";
    for (int i = 0; i < 400; ++i) {
        c.WriteLine("count " + std::to_string(from));
        auto r = c.Expect("count ");
        if (!r)
            return "none";
        last = *r;
        if (last == want || last.find(" bad 0") == std::string::npos)
            return last;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return last;
}

// The answer to a "send" command: "sent <n>", or "sendfail <code>".
std::string ExpectSent(Child& c, int ms = 110000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (auto line = c.ReadLine(ms)) {
        if (line->rfind("sent ", 0) == 0 || line->rfind("sendfail ", 0) == 0)
            return *line;
        if (std::chrono::steady_clock::now() > deadline)
            break;
    }
    return "no answer";
}

struct Session {
    std::unique_ptr<Child> host, one, two;
    uint32_t hostId = 0, oneId = 0, twoId = 0;

    // Forks the three peers first (no threads exist yet), then sets up.
    void Start()
    {
        host = SpawnPeer();
        one = SpawnPeer();
        two = SpawnPeer();
        host->WriteLine("host 128");
        uint32_t port = ExpectNumber(*host, "port ");
        ASSERT_NE(port, 0u);
        host->WriteLine("player Host");
        hostId = ExpectNumber(*host, "player ");
        one->WriteLine("join " + std::to_string(port));
        ASSERT_TRUE(one->Expect("joined", REPLY_MS));
        one->WriteLine("player One");
        oneId = ExpectNumber(*one, "player ");
        two->WriteLine("join " + std::to_string(port));
        ASSERT_TRUE(two->Expect("joined", REPLY_MS));
        two->WriteLine("player Two");
        twoId = ExpectNumber(*two, "player ");
        // Everyone has heard of everyone before the test goes on.
        EXPECT_TRUE(host->Expect("sys create " + std::to_string(oneId) + " One"));
        EXPECT_TRUE(host->Expect("sys create " + std::to_string(twoId) + " Two"));
        EXPECT_TRUE(one->Expect("sys create " + std::to_string(twoId) + " Two"));
    }
};

TEST(MultiProcessTest, HostAndJoinersSeeCreationsDataAndNameChanges)
{
    Session s;
    s.Start();
    // Start has seen the creation messages reach the host and the first joiner.
    ASSERT_TRUE(s.hostId > 2 && s.oneId > 2 && s.twoId > 2);

    s.one->WriteLine("setdata busy");
    EXPECT_TRUE(s.host->Expect("sys data " + std::to_string(s.oneId) + " busy"));
    EXPECT_TRUE(s.two->Expect("sys data " + std::to_string(s.oneId) + " busy"));
    s.two->WriteLine("getdata " + std::to_string(s.oneId));
    EXPECT_EQ(s.two->Expect("data "), "busy");

    s.two->WriteLine("setname Deux");
    EXPECT_TRUE(s.host->Expect("sys name " + std::to_string(s.twoId) + " Deux"));
    EXPECT_TRUE(s.one->Expect("sys name " + std::to_string(s.twoId) + " Deux"));
    s.one->WriteLine("players");
    EXPECT_EQ(s.one->Expect("players "), "Deux,Host,One");

    s.host->WriteLine("setdata hosting");
    EXPECT_TRUE(s.one->Expect("sys data " + std::to_string(s.hostId) + " hosting"));
}

TEST(MultiProcessTest, GuaranteedMessagesArriveWholeAndInOrderUnderLoad)
{
    Session s;
    s.Start();
    constexpr int COUNT = 800;
    // Three streams at once, sizes from 8 bytes to 13 KiB.
    s.one->WriteLine("send " + std::to_string(s.twoId) + " " + std::to_string(COUNT) + " 0");
    s.two->WriteLine("send " + std::to_string(s.oneId) + " " + std::to_string(COUNT) + " 0");
    s.host->WriteLine("send " + std::to_string(s.twoId) + " " + std::to_string(COUNT) + " 0");
    EXPECT_EQ(ExpectSent(*s.one), "sent " + std::to_string(COUNT));
    EXPECT_EQ(ExpectSent(*s.two), "sent " + std::to_string(COUNT));
    EXPECT_EQ(ExpectSent(*s.host), "sent " + std::to_string(COUNT));
    EXPECT_EQ(WaitCount(*s.two, s.oneId, COUNT), std::to_string(COUNT) + " bad 0");
    EXPECT_EQ(WaitCount(*s.two, s.hostId, COUNT), std::to_string(COUNT) + " bad 0");
    EXPECT_EQ(WaitCount(*s.one, s.twoId, COUNT), std::to_string(COUNT) + " bad 0");
}

TEST(MultiProcessTest, ReceiveReportsTheSizeNeededThenDelivers)
{
    Session s;
    s.Start();
    s.two->WriteLine("smallbuf");
    // Only then the send: a message that came first would be taken whole.
    ASSERT_TRUE(s.two->Expect("smallbuf ready"));
    s.one->WriteLine("send " + std::to_string(s.twoId) + " 1 1000");
    EXPECT_EQ(s.two->Expect("toosmall "), "1000");
    s.two->WriteLine("count " + std::to_string(s.oneId));
    EXPECT_EQ(s.two->Expect("count "), "1 bad 0");
}

TEST(MultiProcessTest, KilledJoinerIsDestroyedForTheOthers)
{
    Session s;
    s.Start();
    s.one->Kill(SIGKILL);
    EXPECT_TRUE(s.host->Expect("sys destroy " + std::to_string(s.oneId), LOSS_BOUND_MS));
    EXPECT_TRUE(s.two->Expect("sys destroy " + std::to_string(s.oneId), LOSS_BOUND_MS));
    // A send to the player who has gone fails at once.
    s.two->WriteLine("send " + std::to_string(s.oneId) + " 1 48");
    EXPECT_EQ(ExpectSent(*s.two), "sendfail DPERR_INVALIDPLAYER");
}

TEST(MultiProcessTest, KilledHostIsSessionLostForEveryone)
{
    Session s;
    s.Start();
    s.host->Kill(SIGKILL);
    EXPECT_TRUE(s.one->Expect("sys lost", LOSS_BOUND_MS));
    EXPECT_TRUE(s.two->Expect("sys lost", LOSS_BOUND_MS));
    s.one->WriteLine("send " + std::to_string(s.twoId) + " 1 48");
    EXPECT_EQ(ExpectSent(*s.one), "sendfail DPERR_CONNECTIONLOST");
}

// A free UDP port for discovery, so parallel test runs never hear each other.
uint16_t FreeUdpPort()
{
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

TEST(MultiProcessTest, LocalNetworkFindsBothHostsByBroadcastAndJoins)
{
    auto hostA = SpawnPeer();
    auto hostB = SpawnPeer();
    auto joiner = SpawnPeer();
    std::string lanPort = std::to_string(FreeUdpPort());
    hostA->WriteLine("lanhost " + lanPort + " Alpha");
    ASSERT_TRUE(hostA->Expect("port "));
    hostB->WriteLine("lanhost " + lanPort + " Beta");
    ASSERT_TRUE(hostB->Expect("port "));
    hostB->WriteLine("player HostB");
    ASSERT_TRUE(hostB->Expect("player "));
    joiner->WriteLine("lanjoin " + lanPort);
    std::vector<std::string> sessions;
    while (auto line = joiner->ReadLine(REPLY_MS)) {
        if (line->rfind("session ", 0) == 0)
            sessions.push_back(line->substr(8));
        else {
            EXPECT_EQ(*line, "joined");
            break;
        }
    }
    // Both sessions, each once, in the order they answered; then the
    // time-out, once and last.
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions.back(), "(timed out)");
    sessions.pop_back();
    std::sort(sessions.begin(), sessions.end());
    EXPECT_EQ(sessions, (std::vector<std::string> { "Alpha", "Beta" }));
    // It joined the last one reported; whichever it is, a player can be made there.
    joiner->WriteLine("player Lan");
    uint32_t id = ExpectNumber(*joiner, "player ");
    EXPECT_GT(id, 2u);
}

TEST(MultiProcessTest, SerialLineOverAPseudoTerminalPair)
{
    if (!PtyPair::SocatInstalled())
        GTEST_SKIP() << "socat is not installed";
    auto host = SpawnPeer();
    auto dialer = SpawnPeer();
    PtyPair line;
    ASSERT_TRUE(line.Ready());
    std::string a = line.A(), b = line.B();

    host->WriteLine("serialhost " + a);
    ASSERT_EQ(host->Expect("port "), "0");
    host->WriteLine("player Answer");
    uint32_t hostId = ExpectNumber(*host, "player ");
    dialer->WriteLine("serialjoin " + b);
    ASSERT_TRUE(dialer->Expect("joined", REPLY_MS));
    dialer->WriteLine("player Dial");
    uint32_t dialId = ExpectNumber(*dialer, "player ");
    EXPECT_TRUE(host->Expect("sys create " + std::to_string(dialId) + " Dial"));

    dialer->WriteLine("send " + std::to_string(hostId) + " 200 0");
    host->WriteLine("send " + std::to_string(dialId) + " 200 0");
    EXPECT_EQ(ExpectSent(*dialer), "sent 200");
    EXPECT_EQ(ExpectSent(*host), "sent 200");
    EXPECT_EQ(WaitCount(*host, dialId, 200), "200 bad 0");
    EXPECT_EQ(WaitCount(*dialer, hostId, 200), "200 bad 0");
    // The line going dead is the session going: the dialer hears of it.
    line.Cut();
    EXPECT_TRUE(dialer->Expect("sys lost", LOSS_BOUND_MS));
}

} // namespace
