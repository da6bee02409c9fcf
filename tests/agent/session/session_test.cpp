// The agent in a real session: a host with a lobby-server player is created
// in the test process on a loopback port chosen at run time; the agent joins
// it through its own connection code and the test speaks packets to it.
#include "tests/agent/session/net_session_fixture.h"

#include "agent/transport/transport.h"
#include "platform/display/display.h"
#include "platform/window/window.h"

#include <atomic>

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

    // A window of the test thread that counts what other threads send it.
    constexpr uint32_t WM_PROBE = platform::window::WM_USER + 1;
    std::atomic<int> g_probesAnswered { 0 };

    platform::window::LResult ProbeProc(platform::window::Hwnd hwnd, uint32_t message,
        platform::window::WParam wParam, platform::window::LParam lParam)
    {
        if (message == WM_PROBE) {
            ++g_probesAnswered;
            return 1;
        }
        return platform::window::DefWindowProc(hwnd, message, wParam, lParam);
    }

    platform::window::Hwnd CreateProbeWindow()
    {
        using namespace platform::window;
        static const bool ready = [] {
            (void)InitializeWindowSystem(platform::display::CreateHeadlessBackend({ 1024, 768 }));
            WindowClass probeClass;
            probeClass.name = "ow_TestProbe";
            probeClass.proc = ProbeProc;
            (void)RegisterClass(probeClass);
            return true;
        }();
        (void)ready;
        return CreateWindowEx(0, "ow_TestProbe", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr);
    }

    // A reconnect waits on the main thread for the previous session's receive
    // thread. That thread may be in a send to the main thread (here a server's
    // user entry goes to a window of this thread through the lobby's hook,
    // and this thread is busy reconnecting): the wait answers it, so the old
    // thread ends and the new session starts at once.
    TEST_F(NetSessionTest, AReconnectAnswersTheOldReceiveThreadsSendToThisThread)
    {
        platform::window::Hwnd probe = CreateProbeWindow();
        ASSERT_NE(probe, nullptr);
        g_probesAnswered = 0;
        std::atomic<bool> sending { false };
        agent::net::UpdateTransportWindowHooks([&sending, probe](agent::net::TransportWindowHooks& hooks) {
            hooks.addServerUser = [&sending, probe](const WdlPacket&) {
                sending = true;
                (void)platform::window::SendMessage(probe, WM_PROBE, 0, 0);
            };
        });
        WdlPacket entry;
        entry.dwID = WPKT_USER_ENTRY;
        entry.AppID = WAPP_AGENT;
        SetPacketName(entry, "house");
        SendFromServer(PacketToWireBytes(entry));
        ASSERT_TRUE(Eventually([&sending] { return sending.load(); }, SESSION_WAIT_MS));

        ASSERT_EQ(agent::net::ShutdownNetwork(), 0);
        EXPECT_EQ(agent::net::ConnectTcpIp(), 0);
        EXPECT_EQ(g_probesAnswered.load(), 1);
        EXPECT_EQ(gpd.m_bIsDPRunning.load(), 1);

        agent::net::UpdateTransportWindowHooks(
            [](agent::net::TransportWindowHooks& hooks) { hooks.addServerUser = nullptr; });
        // Without the answer the old thread would still wait: let it through,
        // so that the test always ends.
        for (int i = 0; i < 1000 && g_probesAnswered == 0; ++i) {
            platform::window::Msg msg;
            (void)platform::window::PeekMessage(msg, platform::window::PM_NOREMOVE);
            platform::kernel::SleepMs(5);
        }
        platform::window::DestroyWindow(probe);
    }

} // namespace
} // namespace agent::test
