// The connection an agent makes at start, with real processes: each agent
// runs headless in a run directory and a namespace of its own, on loopback
// ports chosen at run time; the game stand-in writes its screen name and reads
// its interface block, automation reads its notice line, and its debug log
// tells how many players it counts. A failed first connection shows one
// notice and leaves the agent running unconnected; an agent with AutoHost
// hosts and another joins it; losing the host shows one notice.
#include "agent_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace e2e;

// The welcome notice of a player called `name`.
std::string Welcome(const std::string& name)
{
    std::string text = ShippedText("NETWORKWELCOME", 0);
    size_t at = text.find("%s");
    return at == std::string::npos ? text : text.replace(at, 2, name);
}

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
