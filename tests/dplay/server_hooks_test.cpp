// The host's hooks for servers: the relay filter that sees every message a
// connection sends before it is relayed, DropPlayer that closes a remote
// player's connection after what was sent to it has gone out, and
// GetPlayerAddress.
#include "dplay_test_util.h"

#include <atomic>
#include <future>

using namespace dplay_test;

namespace {

// A host with a player of its own and two joiners A and B that know of
// each other.
struct HostAndTwo {
    explicit HostAndTwo(const DirectPlayOptions& options = FastOptions())
        : host(DPSPGUID_TCPIP, options)
    {
        EXPECT_EQ(host.Host(), DP_OK);
        EXPECT_EQ(host.CreatePlayer("Host"), DP_OK);
        EXPECT_EQ(a.JoinAt(host->GetListenPort()), DP_OK);
        EXPECT_EQ(a.CreatePlayer("A"), DP_OK);
        EXPECT_EQ(b.JoinAt(host->GetListenPort()), DP_OK);
        EXPECT_EQ(b.CreatePlayer("B"), DP_OK);
        EXPECT_TRUE(a.WaitSystem(DPSYS_CREATEPLAYERORGROUP, b.Id()));
        EXPECT_TRUE(host.WaitSystem(DPSYS_CREATEPLAYERORGROUP, b.Id()));
    }
    Peer host;
    Peer a;
    Peer b;
};

TEST(ServerHooks, TheRelayFilterDropsWhatItRefusesAndSeesTheTrueSender)
{
    std::atomic<DPID> lastFrom { 0 };
    DirectPlayOptions options = FastOptions();
    options.relayFilter = [&](DPID from, DPID, std::span<const uint8_t> message) {
        lastFrom = from;
        return message.empty() || message[0] != 0xFF;
    };
    HostAndTwo session(options);
    Peer& host = session.host;
    Peer& a = session.a;
    Peer& b = session.b;
    const uint8_t refused[] = { 0xFF, 1 };
    const uint8_t passed[] = { 0x01, 2 };
    ASSERT_EQ(a->Send(a.Id(), b.Id(), DPSEND_GUARANTEED, refused, sizeof refused), DP_OK);
    ASSERT_EQ(a->Send(a.Id(), 0, DPSEND_GUARANTEED, refused, sizeof refused), DP_OK);
    ASSERT_EQ(a->Send(a.Id(), b.Id(), DPSEND_GUARANTEED, passed, sizeof passed), DP_OK);
    auto got = b.WaitFor([](const Got& g) { return g.sysType == 0; });
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes, std::vector<uint8_t>(passed, passed + sizeof passed))
        << "the refused ones never came";
    EXPECT_EQ(lastFrom.load(), a.Id());
    // The host's own sends are not filtered: the filter is for what arrives.
    ASSERT_EQ(host->Send(host.Id(), b.Id(), DPSEND_GUARANTEED, refused, sizeof refused), DP_OK);
    EXPECT_TRUE(b.WaitFor([](const Got& g) { return g.sysType == 0 && g.bytes[0] == 0xFF; }));
}

TEST(ServerHooks, DropPlayerDeliversWhatWasSentThenRemovesThePlayer)
{
    HostAndTwo session;
    Peer& host = session.host;
    Peer& a = session.a;
    Peer& b = session.b;

    std::string address;
    EXPECT_EQ(host->GetPlayerAddress(a.Id(), address), DP_OK);
    EXPECT_TRUE(address.starts_with("127.0.0.1:")) << address;
    EXPECT_EQ(host->GetPlayerAddress(host.Id(), address), DPERR_ACCESSDENIED);
    EXPECT_EQ(host->GetPlayerAddress(0x7777, address), DPERR_INVALIDPLAYER);
    EXPECT_EQ(a->GetPlayerAddress(b.Id(), address), DPERR_UNSUPPORTED) << "joiners have no addresses to give";

    // Last words larger than the socket buffers, so that closing at once
    // would cut them.
    constexpr int MESSAGES = 24;
    std::vector<uint8_t> verdict(200 * 1024, 0x5A);
    for (int i = 0; i < MESSAGES; ++i) {
        verdict[0] = static_cast<uint8_t>(i);
        ASSERT_EQ(host->Send(host.Id(), a.Id(), DPSEND_GUARANTEED, verdict.data(),
                      static_cast<uint32_t>(verdict.size())),
            DP_OK);
    }
    ASSERT_EQ(host->DropPlayer(a.Id(), 3000), DP_OK);
    for (int i = 0; i < MESSAGES; ++i) {
        SCOPED_TRACE(i);
        auto got = a.WaitFor([](const Got& g) { return g.sysType == 0 || g.sysType == DPSYS_SESSIONLOST; });
        ASSERT_TRUE(got);
        ASSERT_EQ(got->sysType, 0u) << "the session ended before every message arrived";
        verdict[0] = static_cast<uint8_t>(i);
        ASSERT_EQ(got->bytes, verdict);
    }
    EXPECT_TRUE(a.WaitSystem(DPSYS_SESSIONLOST, 0));
    EXPECT_TRUE(b.WaitSystem(DPSYS_DESTROYPLAYERORGROUP, a.Id()));
    EXPECT_EQ(host->DropPlayer(host.Id(), 0), DPERR_ACCESSDENIED);
    EXPECT_EQ(host->DropPlayer(a.Id(), 0), DPERR_INVALIDPLAYER) << "already gone";
    EXPECT_EQ(b->DropPlayer(b.Id(), 0), DPERR_UNSUPPORTED);
}

} // namespace

// Reads what the host wrote to `fd` until it closes the connection; false
// when the bound passes first.
bool ReadUntilClosed(int fd, int ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::vector<uint8_t> buffer(64 * 1024);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 50) > 0 && ::recv(fd, buffer.data(), buffer.size(), 0) <= 0)
            return true;
    }
    return false;
}

// The numbered messages in `got`, in order of arrival.
std::vector<uint32_t> Numbers(const std::vector<Got>& got)
{
    std::vector<uint32_t> out;
    for (const auto& g : got) {
        if (g.sysType == 0 && g.bytes.size() == 4)
            out.push_back(g.bytes[0] | g.bytes[1] << 8 | g.bytes[2] << 16 | uint32_t(g.bytes[3]) << 24);
    }
    return out;
}

// Everything `peer` has been sent, until `done` holds or nothing comes for a while.
std::vector<Got> Collect(Peer& peer, const std::function<bool(const std::vector<Got>&)>& done)
{
    std::vector<Got> got;
    for (int quiet = 0; quiet < 100 && !done(got);) {
        int seen = peer.Signal().Count();
        bool any = false;
        while (auto g = peer.Poll()) {
            got.push_back(*g);
            any = true;
        }
        quiet = any ? 0 : quiet + 1;
        if (!any)
            peer.Signal().WaitBeyond(seen, 50);
    }
    return got;
}

TEST(ServerHooks, AReaderThatStopsIsDroppedAtItsBacklogWhileTheOthersGetEverything)
{
    DirectPlayOptions options = FastOptions();
    // Only the backlog's bound may drop the reader that stops: it is never
    // taken for silent, and never for stuck, within the test.
    options.timeoutMs = 600'000;
    options.sendQueueLimit = 64 * 1024;
    options.sendQueueHardLimit = 256 * 1024;
    options.dropSlowReaders = true;
    std::mutex dropsMutex;
    std::vector<std::pair<DPID, std::string>> drops;
    options.onDrop = [&](DPID id, const std::string&, const char* reason) {
        std::lock_guard lock(dropsMutex);
        drops.emplace_back(id, reason);
    };
    HostAndTwo session(options);
    Peer& host = session.host;
    Peer& a = session.a;
    Peer& b = session.b;
    RawClient stalled(host->GetListenPort());
    ASSERT_TRUE(stalled.JoinSession());
    DPID stalledId = stalled.CreatePlayer("Stalled");
    ASSERT_NE(stalledId, 0u);
    ASSERT_TRUE(host.WaitSystem(DPSYS_CREATEPLAYERORGROUP, stalledId));

    // Each round the host's player sends the one that stopped reading a large
    // message and A a numbered one, and A sends everyone a numbered one; the
    // rounds go on until the host no longer has the stalled player.
    constexpr uint32_t MAX_ROUNDS = 2048;
    std::vector<uint8_t> large(32 * 1024, 0x33);
    auto sender = std::async(std::launch::async, [&] {
        uint32_t round = 0;
        for (; round < MAX_ROUNDS; ++round) {
            if (host->Send(host.Id(), stalledId, DPSEND_GUARANTEED, large.data(),
                    static_cast<uint32_t>(large.size()))
                != DP_OK)
                break;
            uint8_t number[4] = { uint8_t(round), uint8_t(round >> 8), 0, 0 };
            if (host->Send(host.Id(), a.Id(), DPSEND_GUARANTEED, number, sizeof number) != DP_OK
                || a->Send(a.Id(), DPID_ALLPLAYERS, DPSEND_GUARANTEED, number, sizeof number) != DP_OK)
                return MAX_ROUNDS + 1;
        }
        return round;
    });
    if (sender.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        (void)host->Close(); // ends the wait, so that the sender can be joined
        FAIL() << "the host's sender waits for a reader that stopped";
    }
    uint32_t rounds = sender.get();
    ASSERT_LT(rounds, MAX_ROUNDS) << "the stalled reader was never dropped";
    ASSERT_GT(rounds, 0u);

    std::vector<uint32_t> expected(rounds);
    for (uint32_t i = 0; i < rounds; ++i)
        expected[i] = i;
    auto toA = Collect(a, [&](const std::vector<Got>& got) { return Numbers(got).size() >= rounds; });
    EXPECT_EQ(Numbers(toA), expected) << "A got every message of the host's, in order";
    bool stalledGone = false;
    auto toB = Collect(b, [&](const std::vector<Got>& got) {
        for (const auto& g : got)
            stalledGone = stalledGone || (g.sysType == DPSYS_DESTROYPLAYERORGROUP && g.playerId == stalledId);
        return stalledGone && Numbers(got).size() >= rounds;
    });
    EXPECT_EQ(Numbers(toB), expected) << "B got every message of A's, in order";
    EXPECT_TRUE(stalledGone) << "the others are told the stalled player left";
    EXPECT_TRUE(ReadUntilClosed(stalled.Fd(), 10'000)) << "the host closed the stalled reader's connection";
    std::lock_guard lock(dropsMutex);
    ASSERT_EQ(drops.size(), 1u) << "the program is told of the one player dropped";
    EXPECT_EQ(drops[0].first, stalledId);
    EXPECT_NE(drops[0].second.find("cannot keep up"), std::string::npos) << drops[0].second;
}
