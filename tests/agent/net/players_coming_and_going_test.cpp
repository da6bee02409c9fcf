// An open lobby hears of every player who comes or goes at once, so its user
// list follows the session without waiting for the periodic refresh: a real
// peer joins and leaves the agent's session on loopback.
#include "tests/agent/net/net_session_fixture.h"

#include "agent/net/transport.h"

#include <atomic>

namespace agent::test {
namespace {

    // Refreshes asked of the lobby; the receive thread counts them.
    std::atomic<int> s_refreshes { 0 };

    TEST_F(NetSessionTest, APlayerComingOrGoingRefreshesTheLobbyAtOnce)
    {
        s_refreshes = 0;
        agent::net::UpdateTransportWindowHooks(
            [](agent::net::TransportWindowHooks& hooks) { hooks.refreshLobby = [] { ++s_refreshes; }; });
        int afterJoin = 0;
        {
            Peer other;
            auto address = dplay_test::TcpAddress("127.0.0.1", m_host->GetListenPort());
            ASSERT_EQ(other->InitializeConnection(address.data(), 0), platform::dplay::DP_OK);
            ASSERT_EQ(other.Join(), platform::dplay::DP_OK);
            ASSERT_EQ(other.CreatePlayer("Mallory"), platform::dplay::DP_OK);
            EXPECT_TRUE(Eventually([] { return gpd.m_nUsers == 3; }));
            EXPECT_TRUE(Eventually([] { return s_refreshes > 0; })) << "no refresh when Mallory came";
            afterJoin = s_refreshes;
        }
        EXPECT_TRUE(Eventually([] { return gpd.m_nUsers == 2; }));
        EXPECT_TRUE(Eventually([afterJoin] { return s_refreshes > afterJoin; }))
            << "no refresh when Mallory left";
        agent::net::UpdateTransportWindowHooks(
            [](agent::net::TransportWindowHooks& hooks) { hooks.refreshLobby = {}; });
    }

} // namespace
} // namespace agent::test
