// The host's defences for its connection slots: a peer is alive only while
// it completes frames, a connection from the network must join within the
// greeting deadline, and one address holds only so many connections that
// have not joined, so peers that greet slowly or never cannot keep real
// joiners out.
#include "dplay_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using namespace dplay_test;

// A loopback host with one local player and the given options.
struct Host {
    explicit Host(DirectPlayOptions options, uint32_t maxPlayers = 128)
        : peer(DPSPGUID_TCPIP, options)
    {
        EXPECT_EQ(peer.Host(maxPlayers), DP_OK);
        EXPECT_EQ(peer.CreatePlayer("Host"), DP_OK);
        port = peer->GetListenPort();
    }
    Peer peer;
    uint16_t port = 0;
};

std::vector<uint8_t> HelloFrame(HelloPurpose purpose)
{
    std::vector<uint8_t> b;
    HelloMsg h;
    h.purpose = purpose;
    EncodeHello(b, h);
    return b;
}

std::vector<uint8_t> KeepAliveFrame()
{
    std::vector<uint8_t> b;
    EncodeEmpty(b, FrameKind::KeepAlive);
    return b;
}

// True when the connection still gets an answer to an enumerating hello.
bool Answers(RawClient& raw)
{
    return raw.SendBytes(HelloFrame(HelloPurpose::Enumerate)) && raw.ReadKind(FrameKind::Welcome).has_value();
}

// A joined peer that sends a frame one byte at a time, each well within the
// time-out, never completes a frame in time and is taken for dead.
TEST(AdmissionTest, DrippingJoinerIsDroppedAfterTheTimeOut)
{
    Host host(FastOptions()); // time-out 800 ms
    RawClient raw(host.port);
    ASSERT_TRUE(raw.JoinSession());
    DPID mine = raw.CreatePlayer("Drip");
    ASSERT_NE(mine, 0u);
    std::vector<uint8_t> frame;
    EncodeSend(frame, mine, host.peer.Id(), DPSEND_GUARANTEED, std::vector<uint8_t>(100, 'd'));
    // A byte every 100 ms, all but the last (12 s): the frame never completes.
    bool closed = false;
    for (size_t i = 0; i + 1 < frame.size() && !closed; ++i) {
        if (!raw.SendBytes({ frame[i] }))
            break;
        closed = raw.WaitClosed(100);
    }
    EXPECT_TRUE(closed);
    EXPECT_TRUE(host.peer.WaitSystem(DPSYS_DESTROYPLAYERORGROUP, mine, 3000));
}

// Whole frames keep a connection alive, but not one that never joins: the
// greeting has a deadline of its own.
TEST(AdmissionTest, ConnectionThatDoesNotJoinIsClosedAtTheGreetingDeadline)
{
    DirectPlayOptions o = FastOptions();
    o.helloDeadlineMs = 1500;
    Host host(o);
    struct Case {
        const char* name;
        std::vector<uint8_t> first; // then a keep-alive every 100 ms
    };
    const Case cases[] = {
        { "keep-alives and no hello", {} },
        { "an enumerating hello, then keep-alives", HelloFrame(HelloPurpose::Enumerate) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient raw(host.port);
        ASSERT_TRUE(raw.Connected());
        ASSERT_TRUE(c.first.empty() || raw.SendBytes(c.first));
        // At most 10 s of keep-alives.
        bool closed = false;
        for (int i = 0; i < 100 && !closed; ++i) {
            if (!raw.SendBytes(KeepAliveFrame()))
                break;
            closed = raw.WaitClosed(100);
        }
        EXPECT_TRUE(closed);
    }
    // A joiner that greets at once is not affected.
    Peer joiner;
    ASSERT_EQ(joiner.JoinAt(host.port), DP_OK);
    ASSERT_EQ(joiner.CreatePlayer("Joiner"), DP_OK);
}

// A serial line has no greeting deadline: its caller may choose a session
// for longer than the deadline and the time-out after enumerating, and then
// join on the same line.
TEST(AdmissionTest, SerialCallerMayTakeItsTimeBetweenEnumeratingAndJoining)
{
    if (!PtyPair::SocatInstalled())
        GTEST_SKIP() << "socat is not installed";
    PtyPair line; // forked before this test starts any thread
    ASSERT_TRUE(line.Ready());
    std::string a = line.A(), b = line.B();
    {
        DirectPlayOptions o = FastOptions(); // time-out 800 ms
        o.helloDeadlineMs = 300;
        o.serialDevice = a;
        Peer host(DPSPGUID_MODEM, o);
        ASSERT_EQ(host.Host(2), DP_OK);
        o.serialDevice = b;
        o.enumTimeoutMs = 2000;
        Peer caller(DPSPGUID_MODEM, o);
        DPSESSIONDESC2 e;
        e.dwSize = DPSESSIONDESC2_SIZE;
        e.guidApplication = TEST_APP;
        std::optional<GUID> found;
        ASSERT_EQ(caller->EnumSessions(
                      &e, 0,
                      [](const DPSESSIONDESC2* d, uint32_t*, uint32_t flags, void* c) {
                          if (!(flags & DPESC_TIMEDOUT))
                              *static_cast<std::optional<GUID>*>(c) = d->guidInstance;
                          return false;
                      },
                      &found, DPENUMSESSIONS_AVAILABLE),
            DP_OK);
        ASSERT_TRUE(found);
        // The person at the caller takes a while to choose.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        DPSESSIONDESC2 j;
        j.dwSize = DPSESSIONDESC2_SIZE;
        j.guidInstance = *found;
        ASSERT_EQ(caller->Open(&j, DPOPEN_JOIN), DP_OK);
        EXPECT_EQ(caller.CreatePlayer("Caller"), DP_OK);
    }
}

// One address may hold only so many connections that have not joined; other
// addresses still get in, and a connection that joins frees its place.
TEST(AdmissionTest, ConnectionsNotYetJoinedAreBoundedPerAddress)
{
    DirectPlayOptions o = FastOptions();
    o.timeoutMs = 20000; // none of them goes for silence or the deadline
    o.helloDeadlineMs = 20000;
    o.halfOpenPerAddress = 3;
    Host host(o);
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawClient>(host.port, "127.0.0.2"));
        ASSERT_TRUE(held.back()->Connected());
    }
    RawClient beyond(host.port, "127.0.0.2");
    ASSERT_TRUE(beyond.Connected());
    EXPECT_TRUE(beyond.WaitClosed());

    RawClient elsewhere(host.port, "127.0.0.3");
    EXPECT_TRUE(Answers(elsewhere));
    for (auto& raw : held)
        EXPECT_TRUE(Answers(*raw));

    ASSERT_TRUE(held[0]->JoinSession());
    RawClient again(host.port, "127.0.0.2");
    EXPECT_TRUE(Answers(again));
}

// Peers that drip a hello a byte at a time, more than the host has room for,
// do not keep a real joiner out: from one address they are refused beyond
// the bound, from many they go at the time-out.
TEST(AdmissionTest, RealJoinerGetsInWhileDrippersArePresent)
{
    DirectPlayOptions o = FastOptions(); // time-out 800 ms, default bound per address
    o.helloDeadlineMs = 1500;
    struct Case {
        const char* name;
        int addresses;
        int perAddress;
    };
    // The host takes 2 players + 64 connections; the drippers come as 70.
    const Case cases[] = {
        { "one machine", 1, 70 },
        { "many machines", 10, 7 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host host(o, 2);
        std::vector<std::unique_ptr<RawClient>> drippers;
        for (int a = 0; a < c.addresses; ++a) {
            std::string from = "127.0.1." + std::to_string(a + 1);
            for (int i = 0; i < c.perAddress; ++i)
                drippers.push_back(std::make_unique<RawClient>(host.port, from.c_str()));
        }
        std::vector<uint8_t> hello = HelloFrame(HelloPurpose::Join);
        std::atomic<bool> stop { false };
        // A byte of the hello to every dripper every 200 ms (the hello takes
        // 9.6 s), until the test is done.
        std::thread drip([&] {
            for (size_t i = 0; i < hello.size() && !stop; ++i) {
                for (auto& d : drippers)
                    ::send(d->Fd(), &hello[i], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                for (int wait = 0; wait < 4 && !stop; ++wait)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        Peer joiner;
        auto address = TcpAddress("127.0.0.1", host.port);
        ASSERT_EQ(joiner->InitializeConnection(address.data(), 0), DP_OK);
        // For up to 5 s: on their own, the drippers would hold on until their
        // hellos were complete, after 9.6 s.
        HRESULT joined = DPERR_NOSESSIONS;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (int attempt = 0; attempt < 10 && joined != DP_OK && std::chrono::steady_clock::now() < deadline;
             ++attempt) {
            joined = joiner.Join();
            if (joined != DP_OK)
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        EXPECT_EQ(joined, DP_OK) << ResultName(joined);
        if (joined == DP_OK) {
            EXPECT_EQ(joiner.CreatePlayer("Real"), DP_OK);
        }
        stop = true;
        drip.join();
    }
}

} // namespace
