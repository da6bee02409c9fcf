// The agent in a real session: a host with a lobby-server player is created
// in the test process on a loopback port chosen at run time; the agent joins
// it through its own connection code and the test speaks packets to it.
#include "tests/agent/session/net_session_fixture.h"

namespace agent::test {
namespace {

    TEST_F(NetSessionTest, JoiningMarksTheNetworkAliveAndKnowsTheServer)
    {
        EXPECT_EQ(gpd.m_bIsDPRunning.load(), 1);
        EXPECT_NE(m_agent, 0u);
        EXPECT_EQ(gpd.m_dpidHost.load(), m_server);
        EXPECT_TRUE(agent::core::TestInterfaceFlags(agent::core::ISNETALIVE));
        EXPECT_EQ(gpd.m_nUsers.load(), 2);
    }

    TEST_F(NetSessionTest, PingIsAnswered)
    {
        SendFromServer(Wire(WPKT_PING));
        auto reply = WaitForPacket(m_host, WPKT_PING_REPLY);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->dwSize, 0u);
    }

    TEST_F(NetSessionTest, ServerPacketsAreTakenOnlyFromTheHost)
    {
        Peer other;
        auto address = dplay_test::TcpAddress("127.0.0.1", m_host->GetListenPort());
        ASSERT_EQ(other->InitializeConnection(address.data(), 0), platform::dplay::DP_OK);
        ASSERT_EQ(other.Join(), platform::dplay::DP_OK);
        ASSERT_EQ(other.CreatePlayer("Mallory"), platform::dplay::DP_OK);
        auto denied = Wire(WPKT_ACCESS_DENIED);
        ASSERT_EQ(other->Send(other.Id(), m_agent, platform::dplay::DPSEND_GUARANTEED, denied.data(),
                      static_cast<uint32_t>(denied.size())),
            platform::dplay::DP_OK);
        // A ping after it shows the agent has handled the earlier packet.
        auto ping = Wire(WPKT_PING);
        ASSERT_EQ(other->Send(other.Id(), m_agent, platform::dplay::DPSEND_GUARANTEED, ping.data(),
                      static_cast<uint32_t>(ping.size())),
            platform::dplay::DP_OK);
        ASSERT_TRUE(WaitForPacket(other, WPKT_PING_REPLY).has_value());
        EXPECT_EQ(NoticeCount("Access denied"), 0);

        SendFromServer(denied);
        EXPECT_TRUE(Eventually([] { return NoticeCount("Access denied") == 1; }));
    }

    TEST_F(NetSessionTest, LostSessionIsReportedOnceAndTakesTheAgentOffline)
    {
        ASSERT_EQ(m_host->Close(), platform::dplay::DP_OK);
        EXPECT_TRUE(Eventually([] { return gpd.m_bIsDPRunning == 0; }));
        EXPECT_TRUE(agent::packet::WaitForNetworkReceiveThread(5000));
        EXPECT_FALSE(agent::core::TestInterfaceFlags(agent::core::ISNETALIVE));
        EXPECT_FALSE(agent::net::HaveDirectPlay());
        EXPECT_EQ(NoticeCount("The session was lost"), 1);
    }

    TEST_F(NetSessionTest, ShutdownEndsTheReceiveThreadAndCanRunTwice)
    {
        EXPECT_EQ(agent::net::ShutdownNetwork(), 0);
        EXPECT_TRUE(agent::packet::WaitForNetworkReceiveThread(5000));
        EXPECT_EQ(gpd.m_bIsDPRunning.load(), 0);
        EXPECT_FALSE(agent::net::HaveDirectPlay());
        EXPECT_EQ(agent::net::ShutdownNetwork(), 0);
        EXPECT_FALSE(agent::core::TestInterfaceFlags(agent::core::ISNETALIVE));
        // The host sees the agent's player leave.
        EXPECT_TRUE(m_host.WaitSystem(platform::dplay::DPSYS_DESTROYPLAYERORGROUP, m_agent).has_value());
    }

} // namespace
} // namespace agent::test
