// An open lobby hears of every player who comes or goes at once, and of the
// rating a newcomer publishes, so its user list follows the session without
// waiting for the periodic refresh: a real peer joins and leaves on loopback.
#include "tests/agent/session/net_session_fixture.h"

#include "agent/transport/transport.h"

#include <atomic>

namespace agent::test {
namespace {

    // Refreshes asked of the lobby; the receive thread counts them.
    std::atomic<int> s_refreshes { 0 };
    // The last rating handed to the lobby for a row.
    std::atomic<uint32_t> s_ratedId { 0 };
    std::atomic<uint32_t> s_rating { 0 };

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

    // A newcomer publishes its data (status, then the ranking) right after it
    // joins: the ranking reaches the lobby's row as the status does.
    TEST_F(NetSessionTest, APublishedRankingReachesTheLobby)
    {
        agent::net::UpdateTransportWindowHooks([](agent::net::TransportWindowHooks& hooks) {
            hooks.setRowRating = [](uint32_t id, uint32_t ranking) {
                s_rating = ranking;
                s_ratedId = id;
            };
        });
        Peer other;
        auto address = dplay_test::TcpAddress("127.0.0.1", m_host->GetListenPort());
        ASSERT_EQ(other->InitializeConnection(address.data(), 0), platform::dplay::DP_OK);
        ASSERT_EQ(other.Join(), platform::dplay::DP_OK);
        ASSERT_EQ(other.CreatePlayer("Kestrel"), platform::dplay::DP_OK);
        // "Available", zero-filled to 16 bytes, then 1840 little-endian.
        uint8_t data[20] = { 'A', 'v', 'a', 'i', 'l', 'a', 'b', 'l', 'e' };
        data[16] = 1840 & 0xFF;
        data[17] = 1840 >> 8;
        ASSERT_EQ(other->SetPlayerData(other.Id(), data, sizeof data, platform::dplay::DPSET_GUARANTEED),
            platform::dplay::DP_OK);
        const uint32_t kestrel = other.Id();
        EXPECT_TRUE(Eventually([kestrel] { return s_ratedId == kestrel; })) << "no rating for Kestrel";
        EXPECT_EQ(s_rating.load(), 1840u);
        agent::net::UpdateTransportWindowHooks(
            [](agent::net::TransportWindowHooks& hooks) { hooks.setRowRating = {}; });
    }

} // namespace
} // namespace agent::test
