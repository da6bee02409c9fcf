// The host's hooks for servers: the relay filter that sees every message a
// connection sends before it is relayed, DropPlayer that closes a remote
// player's connection after what was sent to it has gone out, and
// GetPlayerAddress.
#include "dplay_test_util.h"

#include <atomic>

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
