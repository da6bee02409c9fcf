// The connection an agent makes at start, with real processes: each agent
// runs headless in a run directory and a namespace of its own, on loopback
// ports chosen at run time; the game stand-in writes its screen name and reads
// its interface block, automation reads its notice line, and its debug log
// tells how many players it counts. A failed first connection shows one
// notice and leaves the agent running unconnected; an agent with AutoHost
// hosts and another joins it; losing the host shows one notice.
#include "automation_process.h"
#include "platform/kernel/named_objects.h"
#include "tests/support/poll.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>

namespace {

namespace fs = std::filesystem;

const std::string AGENT = OW_BINARY_DIR "/bin/orbweave";
const std::string CTL = OW_BINARY_DIR "/bin/orbweave-ctl";
const std::string GAMESIM = OW_BINARY_DIR "/bin/orbweave-gamesim";
const std::string TEXT_FILE = OW_SOURCE_DIR "/data/Orbweave.txt";

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// String `index` of section `key` of the shipped text file.
std::string ShippedText(const std::string& key, int index)
{
    std::string file = ReadFile(TEXT_FILE);
    size_t at = file.find("\n@" + key + "\n");
    if (at == std::string::npos)
        return "<no section " + key + ">";
    at += key.size() + 3; // the header line
    for (int i = 0; i <= index; ++i) // the count line, then the strings before
        at = file.find('\n', at) + 1;
    return file.substr(at, file.find('\n', at) - at);
}

// The welcome notice of a player called `name`.
std::string Welcome(const std::string& name)
{
    std::string text = ShippedText("NETWORKWELCOME", 0);
    size_t at = text.find("%s");
    return at == std::string::npos ? text : text.replace(at, 2, name);
}

// How many times `text` appears in `line`.
int CountOf(const std::string& line, const std::string& text)
{
    int count = 0;
    for (size_t at = line.find(text); at != std::string::npos; at = line.find(text, at + text.size()))
        ++count;
    return count;
}

// A loopback socket of ours, bound to a port chosen by the system.
// Listening, it takes connections and never answers them. Not listening, it
// keeps the port for the test as long as it lives, so no parallel test can
// take it: nothing listens there (a connection is refused), the system gives
// the port to no other socket, and only a program that asks to share the
// address, as the agent's host does, may bind it and listen.
class LoopbackSocket {
public:
    explicit LoopbackSocket(bool listening)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const int share = listening ? 0 : 1;
        if (m_fd < 0 || ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &share, sizeof share) != 0
            || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0
            || (listening && ::listen(m_fd, 8) != 0))
            return;
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackSocket() { Close(); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// One agent: its run directory, namespace and automation socket.
class AgentRun {
public:
    explicit AgentRun(const std::string& name)
        : m_folder("ow-connect-" + name)
        , m_dir(m_folder.String())
    {
        m_socket = m_dir + "/automation.sock";
        static int serial = 0;
        m_namespace = "ow-connect-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
        m_env = e2e::EnvironmentWith({ "ORBWEAVE_DISPLAY=headless", "ORBWEAVE_SCREEN=1024x768",
            "ORBWEAVE_AUTOMATION=" + m_socket, "ORBWEAVE_SOUND=off", "ORBWEAVE_NS=" + m_namespace,
            "ORBWEAVE_REGISTRY=" + m_dir + "/registry", "ORBWEAVE_DPLAY_BIND=127.0.0.1",
            "ORBWEAVE_LAN_PORT=0" });
        std::error_code ignored;
        fs::copy_file(TEXT_FILE, m_dir + "/Orbweave.txt", ignored);
    }

    ~AgentRun()
    {
        m_agent.Stop(5000);
        // The shared objects of the namespace outlive the processes.
        const char* previous = std::getenv("ORBWEAVE_NS");
        std::string saved = previous ? previous : "";
        ::setenv("ORBWEAVE_NS", m_namespace.c_str(), 1);
        platform::kernel::UnlinkNamespaceObjects();
        if (previous)
            ::setenv("ORBWEAVE_NS", saved.c_str(), 1);
        else
            ::unsetenv("ORBWEAVE_NS");
    }

    bool Ready() const { return !m_dir.empty(); }

    void WriteSettings(const std::string& lines)
    {
        std::ofstream(m_dir + "/Orbweave.ini") << "[Orbweave]\n" << lines;
    }

    // The game stand-in with `script`, in this agent's folder and namespace.
    e2e::RunResult Game(const std::string& script)
    {
        std::ofstream(m_dir + "/game.txt") << script;
        return e2e::Run({ GAMESIM, "--dir", m_dir, "--script", m_dir + "/game.txt" }, m_env, 20000);
    }

    // Starts the agent and waits until its window is there.
    ::testing::AssertionResult Start()
    {
        if (!m_agent.Start(
                { "/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", m_dir, AGENT, "RUNFROMSHELL" }, m_env))
            return ::testing::AssertionFailure() << "cannot start " << AGENT;
        for (int i = 0; i < 750 && !fs::exists(m_socket); ++i)
            usleep(20000);
        auto waited = Ctl({ "wait", "window", "--class", "wdl_WindowClass", "--timeout", "15000" });
        if (waited.exitCode != 0)
            return ::testing::AssertionFailure() << waited.err << m_agent.Errors();
        return ::testing::AssertionSuccess();
    }

    e2e::RunResult Ctl(std::vector<std::string> args)
    {
        args.insert(args.begin(), { CTL, "--socket", m_socket });
        return e2e::Run(args, m_env, 30000);
    }

    // Waits until the notice line holds `text`, then returns the whole line.
    std::string NoticeLineWith(const std::string& text)
    {
        auto waited = Ctl({ "wait", "notice", "--text", text, "--timeout", "15000" });
        if (waited.exitCode != 0)
            return "<no notice: " + waited.err + ">";
        return NoticeLine();
    }

    // The notice line shown now.
    std::string NoticeLine()
    {
        auto line = Ctl({ "notices" });
        std::string out = line.out;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    std::string Log() const { return ReadFile(m_dir + "/OW_Debug.txt"); }

    // Waits (bounded) until the debug log holds `text`.
    bool WaitForLog(const std::string& text, int ms = 15000) const
    {
        return test_support::PollUntil([&] { return Log().find(text) != std::string::npos; },
            std::chrono::milliseconds(ms), std::chrono::milliseconds(50));
    }

    // Every player count the agent has logged, in order.
    std::vector<int> UserCounts() const
    {
        static const std::string MARK = "Players in the session: ";
        std::vector<int> counts;
        std::string log = Log();
        for (size_t at = log.find(MARK); at != std::string::npos; at = log.find(MARK, at + 1))
            counts.push_back(std::atoi(log.c_str() + at + MARK.size()));
        return counts;
    }

    // Waits (bounded) until the last count logged is `users`.
    std::vector<int> WaitForUserCount(int users, int ms = 15000) const
    {
        std::vector<int> counts;
        for (int waited = 0; waited <= ms; waited += 50) {
            counts = UserCounts();
            if (!counts.empty() && counts.back() == users)
                break;
            usleep(50000);
        }
        return counts;
    }

    // The block's flag word as the game sees it once the agent runs.
    std::string GameSeesFlags()
    {
        auto game = Game("wait-flag ISAGENTRUNNING 10000\nflags\nquit\n");
        return game.exitCode == 0 ? game.out : "<game stand-in failed: " + game.err + ">";
    }

    e2e::ChildProcess& Process() { return m_agent; }

private:
    test_support::TempFolder m_folder;
    std::string m_dir;
    std::string m_socket;
    std::string m_namespace;
    std::vector<std::string> m_env;
    e2e::ChildProcess m_agent;
};

class StartConnection : public testing::Test {
protected:
    void SetUp() override
    {
        for (const std::string& program : { AGENT, CTL, GAMESIM })
            ASSERT_TRUE(e2e::IsExecutable(program)) << program << " is not built";
    }

    // An agent with `settings`, a screen name written by the game stand-in,
    // started and showing its window.
    static void Prepare(AgentRun& run, const std::string& name, const std::string& settings)
    {
        ASSERT_TRUE(run.Ready());
        run.WriteSettings(settings);
        auto game = run.Game("record " + name + "\nquit\n");
        ASSERT_EQ(game.exitCode, 0) << game.out << game.err;
        ASSERT_TRUE(run.Start());
    }
};

TEST_F(StartConnection, FailedFirstConnectionShowsOneNoticeAndTheAgentRunsOnUnconnected)
{
    LoopbackSocket silent(true); // accepts the connection, never answers
    LoopbackSocket taken(true); // holds a port another program listens on
    LoopbackSocket refusing(false); // nothing listens on its port
    ASSERT_NE(silent.Port(), 0);
    ASSERT_NE(taken.Port(), 0);
    ASSERT_NE(refusing.Port(), 0);
    struct Row {
        const char* name;
        std::string settings;
        const char* logged;
    };
    const Row rows[] = {
        { "nothing listens on the server's port",
            "Server=127.0.0.1\nPort=" + std::to_string(refusing.Port()) + "\n",
            "An error occurred while joining TCP/IP session" },
        { "the server accepts but never answers",
            "Server=127.0.0.1\nPort=" + std::to_string(silent.Port()) + "\n",
            "An error occurred while joining TCP/IP session" },
        { "hosting on a port already taken", "AutoHost=1\nPort=" + std::to_string(taken.Port()) + "\n",
            "An error occurred while creating TCP/IP session" },
    };
    const std::string defaultFail = ShippedText("DEFAULTFAIL", 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AgentRun agent("fail");
        Prepare(agent, "Alice", row.settings);
        EXPECT_NE(CountOf(agent.NoticeLineWith(defaultFail), defaultFail), 0);
        std::string log = agent.Log();
        EXPECT_NE(log.find(row.logged), std::string::npos) << log;
        EXPECT_EQ(log.find("Everything worked"), std::string::npos) << log;
        std::string flags = agent.GameSeesFlags();
        EXPECT_NE(flags.find("ISAGENTRUNNING"), std::string::npos) << flags;
        EXPECT_EQ(flags.find("ISNETALIVE"), std::string::npos) << flags;
        // Still running and answering, with the notice shown once (notices
        // live for eight seconds: a second one would still be on the line).
        EXPECT_EQ(agent.Ctl({ "ping" }).exitCode, 0);
        std::string line = agent.NoticeLine();
        EXPECT_EQ(CountOf(line, defaultFail), 1) << line;
        EXPECT_EQ(agent.Process().Stop(15000), 0) << agent.Process().Errors();
    }
}

TEST_F(StartConnection, AutoHostHostsAnotherAgentJoinsAndBothCountTwoUsers)
{
    LoopbackSocket reserved(false); // the host's port, kept from parallel tests
    const uint16_t port = reserved.Port();
    ASSERT_NE(port, 0);
    AgentRun host("host");
    Prepare(host, "Alice", "AutoHost=1\nPort=" + std::to_string(port) + "\n");
    // The bar ends its line with a full stop.
    EXPECT_EQ(host.NoticeLineWith("Alice"), Welcome("Alice") + ".");
    ASSERT_TRUE(host.WaitForLog("Everything worked")) << host.Log();
    EXPECT_EQ(host.WaitForUserCount(1), (std::vector<int> { 1, 1 }));

    AgentRun guest("guest");
    Prepare(guest, "Bob", "Server=127.0.0.1\nPort=" + std::to_string(port) + "\n");
    EXPECT_EQ(guest.NoticeLineWith("Bob"), Welcome("Bob") + ".");
    ASSERT_TRUE(guest.WaitForLog("Everything worked")) << guest.Log();
    EXPECT_NE(guest.Log().find("Session found...joining"), std::string::npos);

    // The host counts itself, then the guest; the guest counts itself, then
    // everyone in the session.
    EXPECT_EQ(host.WaitForUserCount(2), (std::vector<int> { 1, 1, 2 }));
    EXPECT_EQ(guest.WaitForUserCount(2), (std::vector<int> { 1, 2 }));
    for (AgentRun* run : { &host, &guest }) {
        std::string flags = run->GameSeesFlags();
        EXPECT_NE(flags.find("ISNETALIVE"), std::string::npos) << flags;
    }

    // The guest leaves: the host is alone again and stays connected.
    EXPECT_EQ(guest.Process().Stop(15000), 0) << guest.Process().Errors();
    EXPECT_EQ(host.WaitForUserCount(1), (std::vector<int> { 1, 1, 2, 1 }));
    EXPECT_NE(host.GameSeesFlags().find("ISNETALIVE"), std::string::npos);
    EXPECT_EQ(host.Process().Stop(15000), 0) << host.Process().Errors();
}

TEST_F(StartConnection, LosingTheHostShowsOneNoticeAndTheGuestRunsOnUnconnected)
{
    LoopbackSocket reserved(false); // the host's port, kept from parallel tests
    const uint16_t port = reserved.Port();
    ASSERT_NE(port, 0);
    AgentRun host("host");
    Prepare(host, "Alice", "AutoHost=1\nPort=" + std::to_string(port) + "\n");
    ASSERT_TRUE(host.WaitForLog("Everything worked")) << host.Log();
    AgentRun guest("guest");
    Prepare(guest, "Bob", "Server=127.0.0.1\nPort=" + std::to_string(port) + "\n");
    ASSERT_TRUE(guest.WaitForLog("Everything worked")) << guest.Log();
    ASSERT_EQ(host.WaitForUserCount(2), (std::vector<int> { 1, 1, 2 }));

    // The host vanishes without a word.
    kill(-host.Process().Pid(), SIGKILL);
    host.Process().WaitExit(5000);

    const std::string lost = ShippedText("ERROR007", 0);
    EXPECT_NE(CountOf(guest.NoticeLineWith(lost), lost), 0);
    EXPECT_TRUE(guest.WaitForLog("Setting gpd.m_bIsDPRunning to FALSE")) << guest.Log();
    std::string flags = guest.GameSeesFlags();
    EXPECT_NE(flags.find("ISAGENTRUNNING"), std::string::npos) << flags;
    EXPECT_EQ(flags.find("ISNETALIVE"), std::string::npos) << flags;
    EXPECT_EQ(guest.Ctl({ "ping" }).exitCode, 0);
    // Once, though both the transport and the receive thread learn of it.
    std::string line = guest.NoticeLine();
    EXPECT_EQ(CountOf(line, lost), 1) << line;
    EXPECT_EQ(guest.Process().Stop(15000), 0) << guest.Process().Errors();
}

} // namespace
