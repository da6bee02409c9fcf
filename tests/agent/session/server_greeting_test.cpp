// A lobby server that greets a newcomer the instant its player appears: a
// stand-in server in the test process sends its acceptance and the user count
// as soon as it sees the agent's player created, and the agent, joining again
// and again, must take both every time (they come from the session's server
// player, which the agent has to know before it dispatches anything).
#include "tests/agent/session/net_session_fixture.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace agent::test {
namespace {

    constexpr const char* ACCEPTED = "The server has accepted us as one of its own!";
    constexpr const char* DROPPED = "Dropped a server packet";
    // How many joins: a greeting lost to a race shows in a few of them.
    constexpr int JOINS = 30;
    constexpr uint32_t USERS_ANNOUNCED = 7;

    int CountIn(const std::string& text, const std::string& what)
    {
        int count = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }

    std::string DebugLog()
    {
        std::ifstream in("OW_Debug.txt", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    bool UserCountArrived()
    {
        auto event = agent::core::GetInterfaceEvent(agent::core::InterfaceEvent::UserCount);
        return event && event->Wait(0) == platform::kernel::WaitResult::Signalled;
    }

    class ServerGreetingTest : public NetSessionTest {
    protected:
        // The server greets from the start; each test joins by itself.
        void SetUp() override
        {
            PrepareSession();
            if (HasFatalFailure())
                return;
            m_greeter = std::thread([this] { Greet(); });
        }

        void TearDown() override
        {
            m_stop = true;
            if (m_greeter.joinable())
                m_greeter.join();
            NetSessionTest::TearDown();
        }

        // The stand-in server: greets every player created in its session,
        // at once, until the test ends.
        void Greet()
        {
            while (!m_stop) {
                auto created = m_host.WaitFor(
                    [&](const Got& g) {
                        return g.sysType == platform::dplay::DPSYS_CREATEPLAYERORGROUP
                            && g.playerId != m_server;
                    },
                    50);
                if (!created)
                    continue;
                uint32_t n = USERS_ANNOUNCED;
                for (const auto& wire : { Wire(WPKT_SERVER_ACCEPT),
                         Wire(WPKT_USER_COUNT,
                             { uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24) }) })
                    (void)m_host->Send(m_server, created->playerId, platform::dplay::DPSEND_GUARANTEED,
                        wire.data(), static_cast<uint32_t>(wire.size()));
            }
        }

        std::atomic<bool> m_stop { false };
        std::thread m_greeter;
    };

    TEST_F(ServerGreetingTest, EveryJoinTakesTheServersImmediateGreeting)
    {
        for (int join = 1; join <= JOINS; ++join) {
            SCOPED_TRACE("join " + std::to_string(join));
            agent::core::ResetInterfaceEvent(agent::core::InterfaceEvent::UserCount);
            ASSERT_EQ(agent::net::ConnectTcpIp(), 0);
            EXPECT_EQ(gpd.m_dpidHost.load(), m_server);
            bool greeted
                = Eventually([join] { return CountIn(DebugLog(), ACCEPTED) == join && UserCountArrived(); });
            ASSERT_TRUE(greeted) << DebugLog();
            ASSERT_EQ(CountIn(DebugLog(), DROPPED), 0) << DebugLog();
            ASSERT_EQ(agent::net::ShutdownNetwork(), 0);
            ASSERT_TRUE(agent::packet::WaitForNetworkReceiveThread(5000));
        }
    }

} // namespace
} // namespace agent::test
