// The connection dialogs as a user meets them: with auto-connect off, making a
// TCP/IP connection opens dialog 122 on the connecting thread, with its texts
// from the text file, and the button pressed (through the automation input
// path, as a user would) decides what happens: Host creates a session others
// can join, Join finds the session on this machine, Cancel and Escape leave
// the agent unconnected. Dialog 155 of the serial line works alike.
#include "agent/state/gpd.h"
#include "agent/state/interface_block.h"
#include "agent/state/notices.h"
#include "protocol/wire/player_records.h"
#include "agent/transport/direct_play_access.h"
#include "agent/session/session.h"
#include "agent/session/shutdown.h"
#include "agent/transport/network_threads.h"
#include "agent/resources/dialogs.h"
#include "platform/display/display.h"
#include "platform/window/automation.h"
#include "platform/window/window.h"
#include "tests/agent/state/interface_test_support.h"
#include "tests/dplay/dplay_test_util.h"
#include "tests/support/poll.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace agent::test {
namespace {

    using agent::core::gpd;
    using namespace std::chrono_literals;

    void EnsureWindowSystem()
    {
        // A function-local static is initialised once per process, so the window system and dialog
        // resources are set up by the first test only.
        static const bool started = [] {
            platform::window::InitializeWindowSystem(platform::display::CreateHeadlessBackend({ 1024, 768 }));
            agent::resources::RegisterDialogResources();
            return true;
        }();
        (void)started;
    }

    // A loopback port of `type` that was free a moment ago.
    uint16_t FreeLoopbackPort(int type)
    {
        int fd = ::socket(AF_INET, type, 0);
        // The zeroed address leaves port 0, so bind lets the kernel choose a free loopback port,
        // which getsockname then reads back.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        uint16_t port = 0;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        // Closing the socket frees the port for the test to use, though another process could take
        // it first. Any failure returns 0, which SetUp rejects.
        if (fd >= 0)
            ::close(fd);
        return port;
    }

    std::string Automation(const std::string& request)
    {
        return platform::window::HandleAutomationRequest(request);
    }

    bool Ok(const std::string& response)
    {
        // A plain substring test on the response text. It matches only that exact spelling, with
        // no spaces around the colon.
        return response.find("\"ok\":true") != std::string::npos;
    }

    // Runs a connection on a thread of its own, which owns the dialog it
    // shows and then goes back to handling its messages, as the main thread
    // does (a click that ends the dialog is answered from there).
    class Connection {
    public:
        explicit Connection(std::function<int()> connect)
            : m_thread([this, connect = std::move(connect)] {
                // m_result is written before the atomic m_done is set, so a reader that sees
                // m_done true also sees the result.
                m_result = connect();
                m_done = true;
                // After connect returns, the thread keeps dispatching its messages every 2 ms
                // until told to stop, because the dialog it created is answered through its own
                // queue.
                while (!m_stop.load()) {
                    platform::window::Msg msg;
                    while (platform::window::PeekMessage(msg, platform::window::PM_REMOVE))
                        platform::window::DispatchMessage(msg);
                    std::this_thread::sleep_for(2ms);
                }
            })
        {
        }
        ~Connection()
        {
            // The join waits for connect to return as well, since the stop flag is checked only
            // after it.
            m_stop = true;
            m_thread.join();
        }
        // The result, or -100 when the connection has not ended in time.
        int Result()
        {
            // -100 is also m_result's initial value, so a timeout and an unfinished connection
            // read alike.
            if (!test_support::PollUntil([this] { return m_done.load(); }, 15s))
                return -100;
            return m_result;
        }

    private:
        std::atomic<bool> m_done { false };
        std::atomic<bool> m_stop { false };
        int m_result = -100;
        std::thread m_thread;
    };

    class ConnectDialogTest : public InterfaceTest {
    protected:
        void SetUp() override
        {
            // The window system must exist before InterfaceTest::SetUp and before any dialog is
            // shown.
            EnsureWindowSystem();
            InterfaceTest::SetUp();
            gpd.Reset();
            gpd.m_bAutoConnect = 0;
            // The interface block must attach (1) and its events be created (0) before any
            // connection runs.
            ASSERT_EQ(agent::core::AttachInterfaceBlock(), 1);
            ASSERT_EQ(agent::core::CreateInterfaceEvents(), 0);
            agent::net::SetSessionPrompts(agent::net::DefaultSessionPrompts());

            // The TCP port carries the session, and the UDP port carries the broadcast that finds
            // sessions. Both must be known before LanOptions is built.
            m_port = FreeLoopbackPort(SOCK_STREAM);
            m_lanPort = FreeLoopbackPort(SOCK_DGRAM);
            ASSERT_NE(m_port, 0);
            ASSERT_NE(m_lanPort, 0);
            agent::net::SetDirectPlayOptions(LanOptions());
            // The server and AutoHost would decide without asking: with
            // auto-connect off they must not be read at all.
            WriteFile("Orbweave.ini",
                "[Orbweave]\nServer=192.0.2.1\nAutoHost=1\nPort=" + std::to_string(m_port) + "\n");
            // Copies the source tree's text file byte for byte into the test's files, so the
            // dialogs read their texts from it.
            std::ifstream texts(OW_SOURCE_DIR "/data/Orbweave.txt", std::ios::binary);
            WriteFile("Orbweave.txt",
                std::string((std::istreambuf_iterator<char>(texts)), std::istreambuf_iterator<char>()));
            // Writes a screen name record for "Tester" and marks it active, so a connection finds
            // a screen name to use.
            agent::lobby::ScreenNameRecord record;
            agent::lobby::SetFieldText(record.szScreenName, "Tester");
            auto image = agent::lobby::SerialiseScreenNameRecord(record);
            WriteFile("ScreenNames/ActiveName.dat", "Tester\n");
            WriteFile("ScreenNames/Tester.scn",
                std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
        }

        void TearDown() override
        {
            (void)agent::net::ShutdownNetwork();
            EXPECT_TRUE(agent::packet::WaitForNetworkReceiveThread(5000));
            agent::net::ReleaseDirectPlay();
            // Restores the default options, so later tests do not inherit this test's ports.
            agent::net::SetDirectPlayOptions(platform::dplay::DefaultOptions());
            gpd.Reset();
            InterfaceTest::TearDown();
        }

        // Fast loopback options; sessions without a server name are found by
        // broadcast to 127.255.255.255 on a port of this test's own.
        platform::dplay::DirectPlayOptions LanOptions() const
        {
            platform::dplay::DirectPlayOptions options = dplay_test::FastOptions();
            options.lanPort = m_lanPort;
            options.tcpPort = m_port;
            return options;
        }

        // Waits for the dialog and checks the texts of its buttons and its
        // explanation against the text file.
        void ExpectDialog(const std::vector<std::pair<int, std::string>>& texts)
        {
            // Waits up to 10 s for a window of the dialog class. ExpectDialog({}) uses only this
            // wait.
            std::string shown
                = Automation(R"({"cmd":"wait","for":"window","class":"#32770","timeout_ms":10000})");
            ASSERT_TRUE(Ok(shown)) << shown;
            for (const auto& [id, text] : texts) {
                SCOPED_TRACE(id);
                std::string answer
                    = Automation(R"({"cmd":"text","class":"#32770","control":)" + std::to_string(id) + "}");
                // Looks for the exact "text":"…" pair in the response, so the whole control text
                // must match.
                EXPECT_NE(answer.find("\"text\":\"" + text + "\""), std::string::npos) << answer;
            }
        }

        void Press(int id)
        {
            // Clicks the control through the automation path, as a user would. The dialog's answer
            // comes from the connecting thread's message loop.
            std::string clicked
                = Automation(R"({"cmd":"click","class":"#32770","control":)" + std::to_string(id) + "}");
            ASSERT_TRUE(Ok(clicked)) << clicked;
        }

        uint16_t m_port = 0;
        uint16_t m_lanPort = 0;
    };

    const std::vector<std::pair<int, std::string>> TCPIP_TEXTS {
        { agent::resources::IDC_CONNECT_HOST, "Host" },
        { agent::resources::IDC_CONNECT_JOIN, "Join" },
        { platform::window::IDCANCEL, "Cancel" },
        { agent::resources::IDC_CONNECT_TCPIP_TEXT,
            "Host a lobby on this computer for others to join, or join the lobby server." },
    };

    const std::vector<std::pair<int, std::string>> MODEM_TEXTS {
        { agent::resources::IDC_CONNECT_DIAL, "Dial" },
        { agent::resources::IDC_CONNECT_ANSWER, "Answer" },
        { platform::window::IDCANCEL, "Cancel" },
        { agent::resources::IDC_CONNECT_MODEM_TEXT,
            "Connect straight to one opponent over a serial cable: one of you picks Answer and waits, the "
            "other picks Dial." },
    };

    TEST_F(ConnectDialogTest, CancelAndEscapeLeaveTheAgentUnconnected)
    {
        struct Row {
            const char* name;
            std::function<int()> connect;
            const std::vector<std::pair<int, std::string>>* texts;
            const char* action; // automation request that ends the dialog
        };
        // Two rows click control 2 and one presses Escape in the dialog. Each must give the same
        // cancelled result.
        const Row rows[] = {
            { "tcp/ip, Cancel", agent::net::ConnectTcpIp, &TCPIP_TEXTS,
                R"({"cmd":"click","class":"#32770","control":2})" },
            { "tcp/ip, Escape", agent::net::ConnectTcpIp, &TCPIP_TEXTS,
                R"({"cmd":"key","key":"Escape","class":"#32770"})" },
            { "serial line, Cancel", agent::net::ConnectModem, &MODEM_TEXTS,
                R"({"cmd":"click","class":"#32770","control":2})" },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // The Connection is destroyed at the end of each row, which stops its thread before
            // the next row starts.
            Connection connection(row.connect);
            ExpectDialog(*row.texts);
            std::string answer = Automation(row.action);
            EXPECT_TRUE(Ok(answer)) << answer;
            EXPECT_EQ(connection.Result(), agent::net::CONNECT_CANCELLED);
            // After the result, the dialog must close, no DirectPlay session may run, the local id
            // must be 0, and the interface must not be flagged as alive.
            EXPECT_TRUE(Ok(Automation(R"({"cmd":"wait","for":"gone","class":"#32770","timeout_ms":5000})")));
            EXPECT_EQ(gpd.m_bIsDPRunning.load(), 0);
            EXPECT_EQ(gpd.m_dpidLocal.load(), 0u);
            EXPECT_FALSE(agent::core::TestInterfaceFlags(agent::core::ISNETALIVE));
        }
    }

    TEST_F(ConnectDialogTest, HostCreatesASessionOnTheConfiguredPortThatOthersJoin)
    {
        Connection connection(agent::net::ConnectTcpIp);
        ExpectDialog(TCPIP_TEXTS);
        Press(agent::resources::IDC_CONNECT_HOST);
        ASSERT_EQ(connection.Result(), agent::net::CONNECT_OK);
        EXPECT_EQ(gpd.m_bIsHost.load(), 1);
        EXPECT_EQ(gpd.m_bIsDPRunning.load(), 1);
        EXPECT_TRUE(agent::core::TestInterfaceFlags(agent::core::ISNETALIVE));
        // Right after hosting the session holds only the local player.
        EXPECT_EQ(gpd.m_nUsers.load(), 1);

        dplay_test::Peer other(platform::dplay::DPSPGUID_TCPIP, LanOptions());
        auto address = dplay_test::TcpAddress("127.0.0.1", m_port);
        ASSERT_EQ(other->InitializeConnection(address.data(), 0), platform::dplay::DP_OK);
        ASSERT_EQ(other.Join(), platform::dplay::DP_OK);
        ASSERT_EQ(other.CreatePlayer("Other"), platform::dplay::DP_OK);
        // The agent's user count rises to 2 only once it has seen the other peer's player.
        EXPECT_TRUE(test_support::PollUntil([] { return gpd.m_nUsers.load() == 2; })) << gpd.m_nUsers.load();
    }

    TEST_F(ConnectDialogTest, JoinFindsTheSessionOnThisMachine)
    {
        platform::dplay::DirectPlayOptions hostOptions = LanOptions();
        hostOptions.tcpPort = 0; // any free port: the session is found by broadcast
        dplay_test::Peer host(platform::dplay::DPSPGUID_TCPIP, hostOptions);
        // The host peer opens its session and adds a player before the dialog is shown, so Join
        // has something to find.
        ASSERT_EQ(host.Host(), platform::dplay::DP_OK);
        ASSERT_EQ(host.CreatePlayer("Host"), platform::dplay::DP_OK);

        Connection connection(agent::net::ConnectTcpIp);
        ExpectDialog(TCPIP_TEXTS);
        Press(agent::resources::IDC_CONNECT_JOIN);
        ASSERT_EQ(connection.Result(), agent::net::CONNECT_OK);
        EXPECT_EQ(gpd.m_bIsHost.load(), 0);
        EXPECT_EQ(gpd.m_bIsDPRunning.load(), 1);
        // Two users: the host's player and the agent's own.
        EXPECT_EQ(gpd.m_nUsers.load(), 2);
        // The host must be told a player with the agent's local id was created, which shows the
        // join reached it.
        EXPECT_TRUE(
            host.WaitSystem(platform::dplay::DPSYS_CREATEPLAYERORGROUP, gpd.m_dpidLocal.load()).has_value());
    }

    TEST_F(ConnectDialogTest, JoinWithNoSessionOnThisMachineFailsAndReleasesTheSessionObject)
    {
        Connection connection(agent::net::ConnectTcpIp);
        ExpectDialog(TCPIP_TEXTS);
        Press(agent::resources::IDC_CONNECT_JOIN);
        // With nothing found on the broadcast port, the connection fails and must also release the
        // session object.
        EXPECT_EQ(connection.Result(), agent::net::CONNECT_FAILED);
        EXPECT_FALSE(agent::net::HaveDirectPlay());
        EXPECT_EQ(gpd.m_bIsDPRunning.load(), 0);
    }

    // A session of another protocol version: the user is asked, and only Yes
    // goes on into it.
    TEST_F(ConnectDialogTest, ForeignVersionAsksAndOnlyYesJoins)
    {
        struct Row {
            const char* name;
            int button;
            int result;
            int running;
        };
        const Row rows[] = {
            { "Yes", platform::window::IDYES, agent::net::CONNECT_OK, 1 },
            { "No", platform::window::IDNO, agent::net::CONNECT_FAILED, 0 },
            { "Cancel", platform::window::IDCANCEL, agent::net::CONNECT_FAILED, 0 },
        };
        gpd.m_bAutoConnect = 1;
        WriteFile("Orbweave.ini", "[Orbweave]\nServer=127.0.0.1\nPort=" + std::to_string(m_port) + "\n");
        dplay_test::Peer host(platform::dplay::DPSPGUID_TCPIP, LanOptions());
        // The session uses the agent's own flags, application GUID and session name, with a fixed
        // dwUser1.
        platform::dplay::DPSESSIONDESC2 desc {};
        desc.dwSize = platform::dplay::DPSESSIONDESC2_SIZE;
        desc.dwFlags = agent::net::SESSION_CREATE_FLAGS;
        desc.guidApplication = agent::net::ORBWEAVE_APPLICATION_GUID;
        desc.dwMaxPlayers = 8;
        desc.lpszSessionNameA = agent::net::ORBWEAVE_SESSION_NAME;
        desc.dwUser1 = 0x01003400;
        ASSERT_EQ(host->Open(&desc, platform::dplay::DPOPEN_CREATE), platform::dplay::DP_OK);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            Connection connection(agent::net::ConnectTcpIp);
            ExpectDialog({});
            // Reads the whole dialog tree to find its caption and message, since neither is a
            // control checked by ExpectDialog.
            std::string box = Automation(R"({"cmd":"tree","class":"#32770"})");
            EXPECT_NE(box.find("\"text\":\"Different Version\""), std::string::npos) << box;
            EXPECT_NE(
                box.find("This session was started by a different version of OrbWeave"), std::string::npos)
                << box;
            Press(row.button);
            EXPECT_EQ(connection.Result(), row.result);
            EXPECT_EQ(gpd.m_bIsDPRunning.load(), row.running);
            (void)agent::net::ShutdownNetwork();
            EXPECT_TRUE(agent::packet::WaitForNetworkReceiveThread(5000));
        }
    }

} // namespace
} // namespace agent::test
