// The session service in one process over loopback: the host's defences
// against joiners that lie or misbehave, its limits, and the calls the
// program relies on (session description, capabilities, player data).
#include "dplay_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include <poll.h>

namespace {

using namespace dplay_test;

// A host with one local player, listening on a free loopback port.
struct HostFixture : ::testing::Test {
    void SetUp() override
    {
        host = std::make_unique<Peer>();
        ASSERT_EQ(host->Host(), DP_OK);
        ASSERT_EQ(host->CreatePlayer("Host"), DP_OK);
        port = (*host)->GetListenPort();
        ASSERT_NE(port, 0);
    }

    std::unique_ptr<Peer> Joiner(const char* name, DirectPlayOptions options = FastOptions())
    {
        auto p = std::make_unique<Peer>(DPSPGUID_TCPIP, options);
        auto address = TcpAddress("127.0.0.1", port);
        EXPECT_EQ((*p)->InitializeConnection(address.data(), 0), DP_OK);
        EXPECT_EQ(p->Join(), DP_OK);
        EXPECT_EQ(p->CreatePlayer(name), DP_OK);
        return p;
    }

    std::unique_ptr<Peer> host;
    uint16_t port = 0;
};

TEST_F(HostFixture, ForgedSenderIsStampedWithTheTrueOne)
{
    RawClient raw(port);
    ASSERT_TRUE(raw.JoinSession());
    DPID mine = raw.CreatePlayer("Mallory");
    ASSERT_NE(mine, 0u);
    for (DPID forged : { host->Id(), DPID(0x12345678), DPID(0) }) {
        SCOPED_TRACE(forged);
        std::vector<uint8_t> frame;
        std::vector<uint8_t> payload = { 'h', 'i' };
        EncodeSend(frame, forged, host->Id(), DPSEND_GUARANTEED, payload);
        ASSERT_TRUE(raw.SendBytes(frame));
        auto got = host->WaitFor([](const Got& g) { return g.from != DPID_SYSMSG; });
        ASSERT_TRUE(got);
        EXPECT_EQ(got->from, mine);
        EXPECT_EQ(got->bytes, payload);
    }
}

TEST_F(HostFixture, JoinerCannotChangeOrDestroyAnotherPlayer)
{
    RawClient raw(port);
    ASSERT_TRUE(raw.JoinSession());
    DPID mine = raw.CreatePlayer("Mallory");
    ASSERT_NE(mine, 0u);
    std::vector<uint8_t> frames;
    EncodePlayerData(frames, FrameKind::SetData, host->Id(), std::vector<uint8_t> { 'x' });
    EncodePlayerName(frames, FrameKind::SetName, host->Id(), "Owned", "Owned");
    EncodePlayerGone(frames, FrameKind::DestroyPlayer, { host->Id(), 0 });
    // Then a change of its own, which must come through: it shows the
    // forged ones were read and refused, not merely still in flight.
    EncodePlayerData(frames, FrameKind::SetData, mine, std::vector<uint8_t> { 'o', 'k' });
    ASSERT_TRUE(raw.SendBytes(frames));
    auto change = host->WaitFor(
        [](const Got& g) { return g.from == DPID_SYSMSG && g.sysType != DPSYS_CREATEPLAYERORGROUP; });
    ASSERT_TRUE(change);
    EXPECT_EQ(change->sysType, DPSYS_SETPLAYERORGROUPDATA);
    EXPECT_EQ(change->playerId, mine);
    uint8_t data[8];
    uint32_t size = sizeof data;
    EXPECT_EQ((*host)->GetPlayerData(host->Id(), data, &size, 0), DP_OK);
    EXPECT_EQ(size, 0u);
    alignas(8) uint8_t name[256];
    size = sizeof name;
    ASSERT_EQ((*host)->GetPlayerName(host->Id(), name, &size), DP_OK);
    EXPECT_STREQ(reinterpret_cast<DPNAME*>(name)->lpszShortNameA, "Host");
}

// What one read produces for a player leaves the host in the order it was
// sent: messages relayed to the player and the table changes announced to
// it take one path, so a change never overtakes a message sent before it.
TEST_F(HostFixture, MessagesAndTableChangesFromOneReadKeepTheirOrder)
{
    auto bea = Joiner("Bea");
    RawClient raw(port);
    ASSERT_TRUE(raw.JoinSession());
    DPID mine = raw.CreatePlayer("Mallory");
    ASSERT_NE(mine, 0u);
    ASSERT_TRUE(bea->WaitSystem(DPSYS_CREATEPLAYERORGROUP, mine));
    std::vector<uint8_t> frames;
    EncodeSend(frames, mine, bea->Id(), DPSEND_GUARANTEED, std::vector<uint8_t> { '1' });
    EncodePlayerData(frames, FrameKind::SetData, mine, std::vector<uint8_t> { 'd' });
    EncodeSend(frames, mine, bea->Id(), DPSEND_GUARANTEED, std::vector<uint8_t> { '2' });
    EncodePlayerName(frames, FrameKind::SetName, mine, "Mal", "Mal");
    EncodeSend(frames, mine, bea->Id(), DPSEND_GUARANTEED, std::vector<uint8_t> { '3' });
    EncodePlayerGone(frames, FrameKind::DestroyPlayer, { mine, 0 });
    ASSERT_TRUE(raw.SendBytes(frames)); // one write: the host reads it at once
    const char* expected[] = { "1", "data", "2", "name", "3", "destroy" };
    for (const char* want : expected) {
        SCOPED_TRACE(want);
        auto got = bea->WaitFor([&](const Got& g) { return g.from == mine || g.playerId == mine; });
        ASSERT_TRUE(got);
        std::string seen = got->from != DPID_SYSMSG      ? std::string(got->bytes.begin(), got->bytes.end())
            : got->sysType == DPSYS_SETPLAYERORGROUPDATA ? "data"
            : got->sysType == DPSYS_SETPLAYERORGROUPNAME ? "name"
            : got->sysType == DPSYS_DESTROYPLAYERORGROUP ? "destroy"
                                                         : "other";
        EXPECT_EQ(seen, want);
    }
}

// A sender that has just sent to a player is checked again once the table
// changes: a send to a player who has gone, from a player destroyed, or
// after the session was closed fails instead of going out.
TEST_F(HostFixture, SendIsCheckedAgainAfterTheTableChanges)
{
    auto ann = Joiner("Ann");
    auto bea = Joiner("Bea");
    ASSERT_TRUE(ann->WaitSystem(DPSYS_CREATEPLAYERORGROUP, bea->Id()));
    ASSERT_EQ((*ann)->Send(ann->Id(), bea->Id(), DPSEND_GUARANTEED, "a", 1), DP_OK);
    ASSERT_TRUE(bea->WaitFor([&](const Got& g) { return g.from == ann->Id(); }));

    DPID gone = bea->Id();
    ASSERT_EQ((*bea)->DestroyPlayer(gone), DP_OK);
    ASSERT_TRUE(ann->WaitSystem(DPSYS_DESTROYPLAYERORGROUP, gone));
    EXPECT_EQ((*ann)->Send(ann->Id(), gone, DPSEND_GUARANTEED, "b", 1), DPERR_INVALIDPLAYER);

    ASSERT_EQ((*ann)->Send(ann->Id(), host->Id(), DPSEND_GUARANTEED, "c", 1), DP_OK);
    ASSERT_EQ((*ann)->DestroyPlayer(ann->Id()), DP_OK);
    EXPECT_EQ((*ann)->Send(ann->Id(), host->Id(), DPSEND_GUARANTEED, "d", 1), DPERR_INVALIDPLAYER);

    DPID again = 0;
    DPNAME n;
    n.dwSize = DPNAME_SIZE;
    n.lpszShortNameA = "Ann again";
    ASSERT_EQ((*ann)->CreatePlayer(&again, &n, nullptr, nullptr, 0, 0), DP_OK);
    ASSERT_EQ((*ann)->Send(again, host->Id(), DPSEND_GUARANTEED, "e", 1), DP_OK);
    ASSERT_EQ((*ann)->Close(), DP_OK);
    EXPECT_NE((*ann)->Send(again, host->Id(), DPSEND_GUARANTEED, "f", 1), DP_OK);
}

TEST_F(HostFixture, JoinerCannotClaimToBeTheServerPlayer)
{
    // Programs take server verdicts only from the server player, so a joiner
    // that asks for that flag must get an ordinary player.
    RawClient raw(port);
    ASSERT_TRUE(raw.JoinSession());
    DPID mine = raw.CreatePlayer("Mallory", nullptr, WIRE_PLAYER_SERVER);
    ASSERT_NE(mine, 0u);
    struct Seen {
        DPID id;
        uint32_t flags = 0xFFFFFFFFu;
    } seen { mine };
    auto callback = [](DPID id, uint32_t, const DPNAME*, uint32_t flags, void* context) {
        auto* s = static_cast<Seen*>(context);
        if (id == s->id)
            s->flags = flags;
        return true;
    };
    ASSERT_EQ((*host)->EnumPlayers(nullptr, callback, &seen, 0), DP_OK);
    ASSERT_NE(seen.flags, 0xFFFFFFFFu) << "the joiner's player is not listed";
    EXPECT_EQ(seen.flags & DPPLAYER_SERVERPLAYER, 0u);
}

TEST_F(HostFixture, BadFrameClosesThatConnectionOnly)
{
    auto good = Joiner("Good");
    struct Case {
        const char* name;
        bool joinFirst;
        std::function<std::vector<uint8_t>()> bytes;
    };
    const Case cases[] = {
        { "length over the maximum", true,
            [] {
                std::vector<uint8_t> b(WIRE_HEADER_SIZE);
                WriteFrameHeader(b.data(), WIRE_MAX_BODY + 1, FrameKind::Send);
                return b;
            } },
        { "unknown kind", true,
            [] {
                std::vector<uint8_t> b(WIRE_HEADER_SIZE);
                WriteFrameHeader(b.data(), 0, static_cast<FrameKind>(999));
                return b;
            } },
        { "send body cut short", true,
            [] {
                std::vector<uint8_t> b(WIRE_HEADER_SIZE + 5, 0);
                WriteFrameHeader(b.data(), 5, FrameKind::Send);
                return b;
            } },
        { "keep-alive with a body", true,
            [] {
                std::vector<uint8_t> b(WIRE_HEADER_SIZE + 1, 0);
                WriteFrameHeader(b.data(), 1, FrameKind::KeepAlive);
                return b;
            } },
        { "frame before hello", false,
            [] {
                std::vector<uint8_t> b;
                EncodeSend(b, 1, 2, 0, std::vector<uint8_t> { 1 });
                return b;
            } },
        { "hello without magic", false,
            [] {
                std::vector<uint8_t> b;
                HelloMsg h;
                h.magic = 0xDEADBEEF;
                EncodeHello(b, h);
                return b;
            } },
        { "second hello after joining", true,
            [] {
                std::vector<uint8_t> b;
                EncodeHello(b, HelloMsg {});
                return b;
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient raw(port);
        ASSERT_TRUE(raw.Connected());
        if (c.joinFirst) {
            ASSERT_TRUE(raw.JoinSession());
        }
        ASSERT_TRUE(raw.SendBytes(c.bytes()));
        EXPECT_TRUE(raw.WaitClosed());
        // The host and the others carry on.
        const char text[] = "still here";
        ASSERT_EQ((*good)->Send(good->Id(), host->Id(), DPSEND_GUARANTEED, text, sizeof text), DP_OK);
        auto got = host->WaitFor([&](const Got& g) { return g.from == good->Id(); });
        ASSERT_TRUE(got);
    }
}

TEST_F(HostFixture, SilentPlayerIsDestroyedWithinTheTimeOut)
{
    RawClient raw(port);
    ASSERT_TRUE(raw.JoinSession());
    DPID mine = raw.CreatePlayer("Quiet");
    ASSERT_NE(mine, 0u);
    // No keep-alives from here on. Generous bound: the time-out is 800 ms.
    auto gone = host->WaitSystem(DPSYS_DESTROYPLAYERORGROUP, mine, 8000);
    ASSERT_TRUE(gone);
    EXPECT_TRUE(raw.WaitClosed());
    EXPECT_EQ((*host)->Send(host->Id(), mine, DPSEND_GUARANTEED, "x", 1), DPERR_INVALIDPLAYER);
    DPCAPS caps;
    caps.dwSize = DPCAPS_SIZE;
    EXPECT_EQ((*host)->GetPlayerCaps(mine, &caps, DPGETCAPS_GUARANTEED), DPERR_INVALIDPLAYER);
}

TEST_F(HostFixture, PlayerBeyondTheMaximumIsRefused)
{
    // 127 joiners on one shared event loop, with the host's player 128 in all.
    DirectPlayOptions shared = FastOptions();
    shared.keepAliveMs = 1000;
    shared.timeoutMs = 10000;
    shared.eventLoop = EventLoop::Create();
    std::vector<std::unique_ptr<Peer>> joiners;
    for (int i = 0; i < 127; ++i) {
        std::string name = std::to_string(i);
        name.insert(0, 1, 'P');
        joiners.push_back(Joiner(name.c_str(), shared));
    }
    for (auto& j : joiners)
        ASSERT_GT(j->Id(), 2u);
    auto last = std::make_unique<Peer>(DPSPGUID_TCPIP, shared);
    auto address = TcpAddress("127.0.0.1", port);
    ASSERT_EQ((*last)->InitializeConnection(address.data(), 0), DP_OK);
    // A full session is not offered to those looking for one to join...
    EXPECT_EQ(last->Join(), DPERR_NOSESSIONS);
    // ...and joining it anyway gives no player.
    DPSESSIONDESC2 j;
    j.dwSize = DPSESSIONDESC2_SIZE;
    ASSERT_EQ((*last)->Open(&j, DPOPEN_JOIN), DP_OK);
    EXPECT_EQ(last->CreatePlayer("P128"), DPERR_CANTADDPLAYER);
    // One leaves: there is room again.
    joiners.pop_back();
    auto gone = host->WaitSystem(DPSYS_DESTROYPLAYERORGROUP, 0, 8000);
    ASSERT_TRUE(gone);
    EXPECT_EQ(last->CreatePlayer("P128"), DP_OK);
    joiners.clear();
    last.reset();
}

TEST_F(HostFixture, SessionDescriptionCapsAndPlayerDataAsTheProgramReadsThem)
{
    auto joiner = Joiner("Joiner");
    uint32_t size = 0;
    ASSERT_EQ((*joiner)->GetSessionDesc(nullptr, &size), DPERR_BUFFERTOOSMALL);
    std::vector<uint64_t> buffer((size + 7) / 8);
    ASSERT_EQ((*joiner)->GetSessionDesc(buffer.data(), &size), DP_OK);
    const auto* d = reinterpret_cast<const DPSESSIONDESC2*>(buffer.data());
    EXPECT_EQ(d->dwSize, DPSESSIONDESC2_SIZE);
    EXPECT_EQ(d->dwUser1, 0x01003500u);
    EXPECT_EQ(d->dwMaxPlayers, 128u);
    EXPECT_EQ(d->dwCurrentPlayers, 2u);
    EXPECT_EQ(d->guidApplication, TEST_APP);
    EXPECT_STREQ(d->lpszSessionNameA, "Quarn: The Conclave");

    uint8_t status[20] = { 'R', 'e', 'a', 'd', 'y' };
    status[16] = 0x34;
    ASSERT_EQ((*joiner)->SetPlayerData(joiner->Id(), status, sizeof status, DPSET_GUARANTEED), DP_OK);
    auto seen = host->WaitSystem(DPSYS_SETPLAYERORGROUPDATA, joiner->Id());
    ASSERT_TRUE(seen);
    uint8_t back[20] = {};
    size = sizeof back;
    ASSERT_EQ((*host)->GetPlayerData(joiner->Id(), back, &size, 0), DP_OK);
    EXPECT_EQ(std::memcmp(back, status, sizeof status), 0);
    size = 4;
    EXPECT_EQ((*host)->GetPlayerData(joiner->Id(), back, &size, 0), DPERR_BUFFERTOOSMALL);
    EXPECT_EQ(size, 20u);
    // Only one's own player can be changed.
    EXPECT_EQ(
        (*joiner)->SetPlayerData(host->Id(), status, sizeof status, DPSET_GUARANTEED), DPERR_ACCESSDENIED);

    DPCAPS caps;
    caps.dwSize = DPCAPS_SIZE;
    EXPECT_EQ((*joiner)->GetPlayerCaps(host->Id(), &caps, DPGETCAPS_GUARANTEED), DP_OK);
    EXPECT_TRUE(caps.dwFlags & DPCAPS_GUARANTEEDSUPPORTED);
    caps.dwSize = 12;
    EXPECT_EQ((*joiner)->GetPlayerCaps(host->Id(), &caps, DPGETCAPS_GUARANTEED), DPERR_INVALIDPARAMS);

    std::vector<uint8_t> big(DP_MAX_MESSAGE_SIZE + 1);
    EXPECT_EQ((*joiner)->Send(
                  joiner->Id(), host->Id(), DPSEND_GUARANTEED, big.data(), static_cast<uint32_t>(big.size())),
        DPERR_SENDTOOBIG);
    EXPECT_EQ((*joiner)->Send(host->Id(), joiner->Id(), DPSEND_GUARANTEED, "x", 1), DPERR_INVALIDPLAYER);
}

TEST_F(HostFixture, SlowReaderIsDroppedAndOthersKeepGoing)
{
    // Small queue limits so the test needs little data.
    RawClient stuck(port);
    ASSERT_TRUE(stuck.JoinSession());
    DPID stuckId = stuck.CreatePlayer("Stuck");
    ASSERT_NE(stuckId, 0u);
    int small = 4096;
    ::setsockopt(stuck.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    auto flooder = Joiner("Flooder");
    auto other = Joiner("Other");
    std::atomic<bool> stop { false };
    std::atomic<int> floodResult { DP_OK };
    std::thread flood([&] {
        std::vector<uint8_t> m(13 * 1024, 'f');
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!stop && std::chrono::steady_clock::now() < deadline) {
            HRESULT r = (*flooder)->Send(
                flooder->Id(), stuckId, DPSEND_GUARANTEED, m.data(), static_cast<uint32_t>(m.size()));
            if (r != DP_OK) {
                floodResult = r;
                return;
            }
        }
    });
    // Meanwhile the other player's messages keep reaching the host.
    int delivered = 0;
    for (int i = 0; i < 20; ++i) {
        const char text[] = "tick";
        ASSERT_EQ((*other)->Send(other->Id(), host->Id(), DPSEND_GUARANTEED, text, sizeof text), DP_OK);
        if (host->WaitFor([&](const Got& g) { return g.from == other->Id(); }, 5000))
            ++delivered;
    }
    EXPECT_EQ(delivered, 20);
    // The stuck reader goes (and takes its player with it); the flooder stays.
    auto gone = host->WaitSystem(DPSYS_DESTROYPLAYERORGROUP, stuckId, 20000);
    EXPECT_TRUE(gone);
    stop = true;
    flood.join();
    EXPECT_TRUE(floodResult == DP_OK || floodResult == DPERR_INVALIDPLAYER) << ResultName(floodResult);
    EXPECT_EQ((*flooder)->Send(flooder->Id(), host->Id(), DPSEND_GUARANTEED, "x", 1), DP_OK);
    EXPECT_TRUE(host->WaitFor([&](const Got& g) { return g.from == flooder->Id(); }));
}

// A joiner that floods the session with changes to its player's data is held
// back like a flood of messages: the others' queues stay bounded, so a reader
// that is briefly behind catches up instead of being dropped for it.
TEST_F(HostFixture, FloodOfTableChangesIsHeldBackNotPassedOn)
{
    DirectPlayOptions slow = FastOptions();
    slow.receiveQueueLimit = 64 * 1024;
    auto reader = Joiner("Reader", slow);
    RawClient flooder(port);
    ASSERT_TRUE(flooder.JoinSession());
    DPID mine = flooder.CreatePlayer("Flood");
    ASSERT_NE(mine, 0u);
    ASSERT_TRUE(reader->WaitSystem(DPSYS_CREATEPLAYERORGROUP, mine));

    std::atomic<bool> stop { false };
    // The flooder takes what the host sends it, so only its writing is at stake.
    std::thread drain([&] {
        std::vector<uint8_t> buffer(64 * 1024);
        while (!stop) {
            pollfd p { flooder.Fd(), POLLIN, 0 };
            if (::poll(&p, 1, 50) > 0 && ::recv(flooder.Fd(), buffer.data(), buffer.size(), 0) <= 0)
                return;
        }
    });
    // Up to 40 MB of changes, written without blocking for at most 1.5 s:
    // what the host does not take stays in this socket.
    std::thread flood([&] {
        std::vector<uint8_t> frame;
        EncodePlayerData(frame, FrameKind::SetData, mine, std::vector<uint8_t>(DP_MAX_PLAYERDATA_SIZE, 'd'));
        size_t offset = 0;
        uint64_t total = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (total < 40u * 1024 * 1024 && std::chrono::steady_clock::now() < deadline) {
            ssize_t n = ::send(
                flooder.Fd(), frame.data() + offset, frame.size() - offset, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                offset = (offset + static_cast<size_t>(n)) % frame.size();
                total += static_cast<uint64_t>(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd p { flooder.Fd(), POLLOUT, 0 };
                ::poll(&p, 1, 20);
            } else {
                return;
            }
        }
    });
    // The reader is behind for a while (well within the time-out), then reads.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    bool lost = false;
    int changes = 0;
    while (!lost) {
        auto got = reader->WaitFor([](const Got& g) { return g.from == DPID_SYSMSG; }, 1000);
        if (!got)
            break; // quiet for a second: the flood is over and all of it was read
        lost = got->sysType == DPSYS_SESSIONLOST;
        changes += got->sysType == DPSYS_SETPLAYERORGROUPDATA;
    }
    flood.join();
    stop = true;
    drain.join();
    EXPECT_FALSE(lost);
    EXPECT_GT(changes, 0);
    // Still in the session.
    ASSERT_EQ((*host)->Send(host->Id(), reader->Id(), DPSEND_GUARANTEED, "k", 1), DP_OK);
    EXPECT_TRUE(reader->WaitFor([&](const Got& g) { return g.from == host->Id(); }));
}

// Reads one frame from a blocking socket within ms; false on time-out or close.
bool ReadFrameFrom(int fd, FrameHeader& header, std::vector<uint8_t>& body, int ms = 3000)
{
    std::vector<uint8_t> bytes;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    auto need = [&](size_t n) {
        while (bytes.size() < n) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p { fd, POLLIN, 0 };
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            uint8_t chunk[4096];
            ssize_t got = ::recv(fd, chunk, std::min(sizeof chunk, n - bytes.size()), 0);
            if (got <= 0)
                return false;
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        return true;
    };
    if (!need(WIRE_HEADER_SIZE) || ParseFrameHeader(bytes.data(), bytes.size(), header) != HeaderStatus::Ok)
        return false;
    if (!need(WIRE_HEADER_SIZE + header.length))
        return false;
    body.assign(bytes.begin() + WIRE_HEADER_SIZE, bytes.end());
    return true;
}

// A host played by the test over a raw socket on a free loopback port: it
// answers one enumeration and one join with `welcome` (session filled in),
// grants the joiner's player (id 50), then hands the joined connection to
// `after`.
class FakeHost {
public:
    FakeHost(WelcomeMsg welcome, std::function<void(int fd)> after)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listener, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        welcome.session.application = TEST_APP;
        welcome.session.instance = NewGuid();
        welcome.session.maxPlayers = 8;
        welcome.session.name = "Fake";
        m_thread = std::thread([this, welcome, after = std::move(after)] { Serve(welcome, after); });
    }
    ~FakeHost()
    {
        m_thread.join();
        ::close(m_listener);
    }
    uint16_t Port() const { return m_port; }

private:
    void Serve(const WelcomeMsg& welcome, const std::function<void(int)>& after)
    {
        for (int connection = 0; connection < 2; ++connection) {
            pollfd p { m_listener, POLLIN, 0 };
            if (::poll(&p, 1, 5000) <= 0)
                return;
            int fd = ::accept(m_listener, nullptr, nullptr);
            timeval patience { 1, 0 };
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
            FrameHeader h;
            std::vector<uint8_t> body;
            HelloMsg hello;
            if (!ReadFrameFrom(fd, h, body) || !ParseHello(body, hello)) {
                ::close(fd);
                return;
            }
            std::vector<uint8_t> out;
            EncodeWelcome(out, welcome);
            if (hello.purpose == HelloPurpose::Enumerate) {
                ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
                ReadFrameFrom(fd, h, body, 1000); // until the enumerator closes
                ::close(fd);
                continue;
            }
            EncodeEmpty(out, FrameKind::JoinComplete);
            ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
            PlayerMsg create;
            if (ReadFrameFrom(fd, h, body) && ParseCreatePlayer(body, create)) {
                out.clear();
                EncodeCreateResult(out, { create.requestId, DP_OK, 50 });
                ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
            }
            after(fd);
            ::close(fd);
            return;
        }
    }

    int m_listener = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
};

// A joiner does not let its host grow its player table without bound: a
// host announcing more players than any session holds is cut off and the
// session is lost, however long it would go on.
TEST(SessionTest, HostAnnouncingEndlessPlayersIsCutOff)
{
    // Announces new players for as long as the joiner listens (at most
    // 20,000, or until a write has waited a second).
    std::atomic<int> announced { 0 };
    auto fake = std::make_unique<FakeHost>(WelcomeMsg {}, [&](int fd) {
        std::vector<uint8_t> out;
        for (DPID id = 100; id < 20100; ++id) {
            PlayerMsg player;
            player.id = id;
            player.shortName = "Ghost";
            player.data.assign(DP_MAX_PLAYERDATA_SIZE, 'g');
            out.clear();
            EncodePlayerCreated(out, player);
            if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
                break;
            ++announced;
        }
    });
    Peer joiner;
    ASSERT_EQ(joiner.JoinAt(fake->Port()), DP_OK);
    ASSERT_EQ(joiner.CreatePlayer("Joiner"), DP_OK);
    uint32_t ghosts = 0;
    auto lost = joiner.WaitFor(
        [&](const Got& g) {
            ghosts += g.sysType == DPSYS_CREATEPLAYERORGROUP;
            return g.sysType == DPSYS_SESSIONLOST;
        },
        30000);
    fake.reset();
    EXPECT_TRUE(lost);
    // The table was full before it had taken the whole lie: the rest went
    // into socket buffers at most, and the host's writes failed.
    EXPECT_LT(ghosts, DP_MAX_PLAYERS);
    EXPECT_GE(announced.load(), static_cast<int>(DP_MAX_PLAYERS));
    EXPECT_LT(announced.load(), 12000);
}

// The joining side refuses what a host may not send, as the host does: the
// connection closes, the session is lost, and one line says what came and why.
TEST(SessionTest, JoinerLogsEachRefusalInOneLine)
{
    auto frame = [](FrameKind kind, std::vector<uint8_t> body) {
        std::vector<uint8_t> b(WIRE_HEADER_SIZE);
        WriteFrameHeader(b.data(), static_cast<uint32_t>(body.size()), kind);
        b.insert(b.end(), body.begin(), body.end());
        return b;
    };
    std::vector<uint8_t> createPlayer;
    EncodeCreatePlayer(createPlayer, PlayerMsg {});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* logged;
    };
    const Case cases[] = {
        { "deliver cut short", frame(FrameKind::Deliver, { 1, 2, 3, 4, 5 }), "malformed Deliver" },
        { "keep-alive with a body", frame(FrameKind::KeepAlive, { 0 }), "malformed KeepAlive" },
        { "a kind only joiners send", createPlayer, "unexpected CreatePlayer" },
        { "a second join complete", frame(FrameKind::JoinComplete, {}), "unexpected JoinComplete" },
        { "an unknown kind", frame(static_cast<FrameKind>(999), {}), "unexpected frame of kind 999" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sends the frame once the joiner has its player, then waits (3 s at
        // most) for the joiner to close.
        auto fake = std::make_unique<FakeHost>(WelcomeMsg {}, [&](int fd) {
            ::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
            FrameHeader h;
            std::vector<uint8_t> body;
            for (int i = 0; i < 10 && ReadFrameFrom(fd, h, body, 300); ++i) { }
        });
        testing::internal::CaptureStderr();
        {
            Peer joiner;
            EXPECT_EQ(joiner.JoinAt(fake->Port()), DP_OK);
            EXPECT_EQ(joiner.CreatePlayer("Joiner"), DP_OK);
            EXPECT_TRUE(joiner.WaitSystem(DPSYS_SESSIONLOST, 0, 5000));
        }
        fake.reset();
        std::string logged = testing::internal::GetCapturedStderr();
        std::string expected = std::string("dplay joiner: ") + c.logged + " from 127.0.0.1:";
        EXPECT_NE(logged.find(expected), std::string::npos) << logged;
    }
}

// The host sets the keep-alive pace, but its word cannot stretch how long a
// joiner waits on a host that has gone silent beyond a bound of its own.
TEST(SessionTest, HostCannotMakeTheJoinerWaitForEver)
{
    WelcomeMsg endless;
    endless.keepAliveMs = 0xFFFFFFF0u;
    endless.timeoutMs = 0xFFFFFFFFu;
    std::atomic<bool> done { false };
    auto fake = std::make_unique<FakeHost>(endless, [&](int) {
        // Silent, the connection open, until the test ends (20 s at most).
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    struct Finish {
        std::atomic<bool>& done;
        ~Finish() { done = true; } // before the fake host is joined, however the test ends
    } finish { done };
    DirectPlayOptions o = FastOptions();
    o.keepAliveMs = 50;
    o.timeoutMs = 200;
    Peer joiner(DPSPGUID_TCPIP, o);
    ASSERT_EQ(joiner.JoinAt(fake->Port()), DP_OK);
    ASSERT_EQ(joiner.CreatePlayer("Joiner"), DP_OK);
    EXPECT_TRUE(joiner.WaitSystem(DPSYS_SESSIONLOST, 0, 10000));
}

// Whoever answers a local-network enumeration is believed only so far: a
// flood of made-up sessions is cut at a few hundred, and answers for another
// application are not reported.
TEST(SessionTest, FloodOfEnumerationAnswersIsBounded)
{
    constexpr int MADE_UP = 2000;
    const GUID otherApp { 0x0BADF00D, 1, 2, { 3, 4, 5, 6, 7, 8, 9, 10 } };
    std::vector<std::vector<uint8_t>> replies;
    for (int i = 0; i < MADE_UP + 10; ++i) {
        EnumReplyMsg reply;
        reply.port = 1;
        reply.session.application = i < 10 ? otherApp : TEST_APP;
        reply.session.instance = NewGuid();
        reply.session.maxPlayers = 8;
        reply.session.name = i < 10 ? "Other" : "Made up";
        EncodeEnumReply(replies.emplace_back(), reply);
    }
    FakeResponder liar(std::move(replies));
    ASSERT_NE(liar.Port(), 0);
    DirectPlayOptions o = FastOptions();
    o.lanPort = liar.Port();
    Peer looking(DPSPGUID_IPX, o);
    DPSESSIONDESC2 e;
    e.dwSize = DPSESSIONDESC2_SIZE;
    e.guidApplication = TEST_APP;
    struct Seen {
        int sessions = 0;
        int other = 0;
    } seen;
    ASSERT_EQ(looking->EnumSessions(
                  &e, 1000,
                  [](const DPSESSIONDESC2* d, uint32_t*, uint32_t flags, void* c) {
                      auto* s = static_cast<Seen*>(c);
                      if (flags & DPESC_TIMEDOUT)
                          return false;
                      ++s->sessions;
                      s->other += d->guidApplication != TEST_APP;
                      return true;
                  },
                  &seen, DPENUMSESSIONS_AVAILABLE),
        DP_OK);
    liar.Finish();
    EXPECT_GT(seen.sessions, 0);
    EXPECT_LE(seen.sessions, 256);
    EXPECT_EQ(seen.other, 0);
}

TEST(SessionTest, JoiningWithoutASessionFailsAndCreatePlayerSaysNoConnection)
{
    Peer lonely;
    auto address = TcpAddress("127.0.0.1", 1); // nothing listens on port 1
    ASSERT_EQ(lonely->InitializeConnection(address.data(), 0), DP_OK);
    EXPECT_EQ(lonely.Join(), DPERR_NOSESSIONS);
    EXPECT_EQ(lonely.CreatePlayer("Nobody"), DPERR_NOCONNECTION);
    EXPECT_EQ(lonely->Close(), DP_OK);
    // Release of both references, as the program does with its two pointers.
    IDirectPlay4A* second = nullptr;
    ASSERT_EQ(lonely->QueryInterface(IID_IDirectPlay4A, &second), DP_OK);
    EXPECT_EQ(second->Release(), DP_OK);
}

TEST(SessionTest, ReceiveSignalIsSetOnArrivalAndAgainWhileMessagesRemain)
{
    Peer host;
    ASSERT_EQ(host.Host(), DP_OK);
    ASSERT_EQ(host.CreatePlayer("Host"), DP_OK);
    Peer joiner;
    ASSERT_EQ(joiner.JoinAt(host->GetListenPort()), DP_OK);
    ASSERT_EQ(joiner.CreatePlayer("Joiner"), DP_OK);
    ASSERT_TRUE(host.WaitSystem(DPSYS_CREATEPLAYERORGROUP, joiner.Id()));
    while (host.Poll()) { }
    int seen = host.Signal().Count();
    for (char c : { 'a', 'b', 'c' })
        ASSERT_EQ(joiner->Send(joiner.Id(), host.Id(), DPSEND_GUARANTEED, &c, 1), DP_OK);
    // Before each take the signal has been set again: by the arrival into an
    // empty queue, or by the previous take that left messages behind. Only
    // those two set it, so nothing moves it between the wait and the take.
    DPID from, to;
    char c = 0;
    uint32_t size = 1;
    for (char expected : { 'a', 'b', 'c' }) {
        SCOPED_TRACE(expected);
        ASSERT_TRUE(host.Signal().WaitBeyond(seen, 5000));
        seen = host.Signal().Count();
        size = 1;
        ASSERT_EQ(host->Receive(&from, &to, DPRECEIVE_ALL, &c, &size), DP_OK);
        EXPECT_EQ(c, expected);
        EXPECT_EQ(to, host.Id());
    }
    EXPECT_EQ(host.Signal().Count(), seen); // not after the last
    size = 1;
    EXPECT_EQ(host->Receive(&from, &to, DPRECEIVE_ALL, &c, &size), DPERR_NOMESSAGES);
}

// A receiver whose program falls behind stops reading from the host until it
// catches up (its receive queue is bounded), then reads again: everything
// arrives in order and nobody is dropped.
TEST(SessionTest, ReceiverThatFallsBehindCatchesUpAndGetsEverything)
{
    DirectPlayOptions small = FastOptions();
    small.sendQueueLimit = 64 * 1024;
    small.receiveQueueLimit = 64 * 1024;
    Peer host(DPSPGUID_TCPIP, small);
    ASSERT_EQ(host.Host(), DP_OK);
    ASSERT_EQ(host.CreatePlayer("Host"), DP_OK);
    Peer sender;
    ASSERT_EQ(sender.JoinAt(host->GetListenPort()), DP_OK);
    ASSERT_EQ(sender.CreatePlayer("Sender"), DP_OK);
    Peer behind(DPSPGUID_TCPIP, small);
    ASSERT_EQ(behind.JoinAt(host->GetListenPort()), DP_OK);
    ASSERT_EQ(behind.CreatePlayer("Behind"), DP_OK);
    ASSERT_TRUE(sender.WaitSystem(DPSYS_CREATEPLAYERORGROUP, behind.Id()));

    constexpr uint32_t COUNT = 4000; // 4 MB: many times every queue and socket buffer on the way
    std::atomic<int> sendResult { DP_OK };
    std::thread flood([&] {
        std::vector<uint8_t> m(1000);
        for (uint32_t i = 0; i < COUNT; ++i) {
            std::memcpy(m.data(), &i, sizeof i);
            HRESULT r = sender->Send(sender.Id(), behind.Id(), DPSEND_GUARANTEED, m.data(), 1000);
            if (r != DP_OK) {
                sendResult = r;
                return;
            }
        }
    });
    // Behind for a while (well within the time-out), so the limit is reached.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    uint32_t next = 0;
    bool lost = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (next < COUNT && !lost && std::chrono::steady_clock::now() < deadline) {
        auto got = behind.WaitFor([](const Got&) { return true; }, 2000);
        if (!got)
            break;
        if (got->from == DPID_SYSMSG) {
            lost = got->sysType == DPSYS_SESSIONLOST;
            continue;
        }
        uint32_t index = 0;
        ASSERT_EQ(got->bytes.size(), 1000u);
        std::memcpy(&index, got->bytes.data(), sizeof index);
        ASSERT_EQ(index, next);
        ++next;
    }
    flood.join();
    EXPECT_FALSE(lost);
    EXPECT_EQ(next, COUNT);
    EXPECT_EQ(sendResult.load(), DP_OK) << ResultName(sendResult);
}

// A lobby server hosts many sessions from one event loop: each keeps its own
// players and messages, and closing one leaves the others running.
TEST(SessionTest, SessionsHostedOnOneSharedLoopStaySeparate)
{
    DirectPlayOptions shared = FastOptions();
    shared.eventLoop = EventLoop::Create();
    auto hostA = std::make_unique<Peer>(DPSPGUID_TCPIP, shared);
    Peer hostB(DPSPGUID_TCPIP, shared);
    ASSERT_EQ(hostA->Host(8, "First"), DP_OK);
    ASSERT_EQ(hostB.Host(8, "Second"), DP_OK);
    ASSERT_EQ(hostA->CreatePlayer("HostA"), DP_OK);
    ASSERT_EQ(hostB.CreatePlayer("HostB"), DP_OK);
    ASSERT_NE((*hostA)->GetListenPort(), hostB->GetListenPort());
    Peer joinerA, joinerB;
    ASSERT_EQ(joinerA.JoinAt((*hostA)->GetListenPort()), DP_OK);
    ASSERT_EQ(joinerA.CreatePlayer("JoinerA"), DP_OK);
    ASSERT_EQ(joinerB.JoinAt(hostB->GetListenPort()), DP_OK);
    ASSERT_EQ(joinerB.CreatePlayer("JoinerB"), DP_OK);
    ASSERT_TRUE(hostA->WaitSystem(DPSYS_CREATEPLAYERORGROUP, joinerA.Id()));
    ASSERT_TRUE(hostB.WaitSystem(DPSYS_CREATEPLAYERORGROUP, joinerB.Id()));
    // Each session knows only its own players.
    EXPECT_EQ(joinerA->Send(joinerA.Id(), joinerB.Id(), DPSEND_GUARANTEED, "x", 1), DPERR_INVALIDPLAYER);
    ASSERT_EQ(joinerA->Send(joinerA.Id(), DPID_ALLPLAYERS, DPSEND_GUARANTEED, "a", 1), DP_OK);
    auto atA = hostA->WaitFor([&](const Got& g) { return g.from == joinerA.Id(); });
    ASSERT_TRUE(atA);
    EXPECT_EQ(atA->bytes, std::vector<uint8_t> { 'a' });
    // The first closes; the second goes on.
    hostA.reset();
    EXPECT_TRUE(joinerA.WaitSystem(DPSYS_SESSIONLOST, 0));
    ASSERT_EQ(joinerB->Send(joinerB.Id(), hostB.Id(), DPSEND_GUARANTEED, "b", 1), DP_OK);
    auto atB = hostB.WaitFor([&](const Got& g) { return g.from == joinerB.Id(); });
    ASSERT_TRUE(atB);
    EXPECT_EQ(atB->bytes, std::vector<uint8_t> { 'b' });
    EXPECT_FALSE(hostB.WaitFor([&](const Got& g) { return g.from == joinerA.Id(); }, 200));
}

// The host's own program falling behind holds back the peer that fills its
// queue (that peer's sends wait, then say busy) instead of letting the queue,
// and the host's memory, grow; once the program catches up everything the
// peer was told was sent arrives, in order.
TEST(SessionTest, HostProgramThatFallsBehindHoldsBackTheSender)
{
    DirectPlayOptions small = FastOptions();
    small.receiveQueueLimit = 64 * 1024;
    Peer host(DPSPGUID_TCPIP, small);
    ASSERT_EQ(host.Host(), DP_OK);
    ASSERT_EQ(host.CreatePlayer("Host"), DP_OK);
    Peer sender;
    ASSERT_EQ(sender.JoinAt(host->GetListenPort()), DP_OK);
    ASSERT_EQ(sender.CreatePlayer("Sender"), DP_OK);
    ASSERT_TRUE(host.WaitSystem(DPSYS_CREATEPLAYERORGROUP, sender.Id()));

    // 64 MB is far beyond every queue and socket buffer on the way.
    constexpr uint32_t MOST = 64 * 1024;
    std::vector<uint8_t> m(1000);
    uint32_t sent = 0;
    HRESULT last = DP_OK;
    while (sent < MOST) {
        std::memcpy(m.data(), &sent, sizeof sent);
        last = sender->Send(sender.Id(), host.Id(), DPSEND_GUARANTEED, m.data(), 1000);
        if (last != DP_OK)
            break;
        ++sent;
    }
    EXPECT_EQ(last, DPERR_BUSY) << ResultName(last);
    EXPECT_LT(sent, MOST / 4);

    uint32_t next = 0;
    while (next < sent) {
        auto got = host.WaitFor([&](const Got& g) { return g.from == sender.Id(); }, 3000);
        if (!got)
            break;
        uint32_t index = 0;
        std::memcpy(&index, got->bytes.data(), sizeof index);
        ASSERT_EQ(index, next);
        ++next;
    }
    EXPECT_EQ(next, sent);
    // The sender was held back, not dropped.
    EXPECT_EQ(sender->Send(sender.Id(), host.Id(), DPSEND_GUARANTEED, "z", 1), DP_OK);
    EXPECT_TRUE(host.WaitFor([&](const Got& g) { return g.from == sender.Id() && g.bytes.size() == 1; }));
}

} // namespace
