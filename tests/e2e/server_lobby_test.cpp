// Real agents (headless, driven through automation) in the session of a
// real orbweave-server, each process with its own folder, namespace and
// loopback port: admission, the message of the day and admin messages in the
// agents' message files, kick, ban across a restart, duplicate names in both
// modes, the overflow redirect, and SIGTERM signing everyone out.
#include "agent_run.h"
#include "server_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace e2e;

// The bytes of every message file of the agent (its path spelling is the
// agent's own business).
std::string MessageFiles(const AgentRun& run)
{
    std::string all;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(run.Dir(), ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "globalmsg.dat")
            all += ReadFile(it->path());
    }
    return all;
}

bool WaitForMessage(const AgentRun& run, const std::string& text)
{
    for (int i = 0; i < 300; ++i) {
        if (MessageFiles(run).find(text) != std::string::npos)
            return true;
        usleep(50000);
    }
    return false;
}

class ServerLobby : public testing::Test {
protected:
    void SetUp() override
    {
        for (const std::string& program : { AGENT, CTL, GAMESIM, SERVER })
            ASSERT_TRUE(IsExecutable(program)) << program << " is not built";
        m_port = m_reserved.Port();
        ASSERT_NE(m_port, 0);
    }

    // An agent called `name` pointed at the server, started.
    void StartAgent(AgentRun& run, const std::string& name)
    {
        ASSERT_TRUE(run.Ready());
        run.WriteSettings("Server=127.0.0.1\nPort=" + std::to_string(m_port) + "\n");
        auto game = run.Game("record " + name + "\nquit\n");
        ASSERT_EQ(game.exitCode, 0) << game.out << game.err;
        ASSERT_TRUE(run.Start());
    }

    // The same, once it has joined the session.
    void Join(AgentRun& run, const std::string& name)
    {
        StartAgent(run, name);
        ASSERT_TRUE(run.WaitForLog("Everything worked")) << run.Log();
    }

    // One joined agent per name, in order.
    std::vector<std::unique_ptr<AgentRun>> JoinAll(const std::vector<std::string>& names)
    {
        std::vector<std::unique_ptr<AgentRun>> runs;
        for (const auto& name : names) {
            runs.push_back(std::make_unique<AgentRun>(name));
            Join(*runs.back(), name);
        }
        return runs;
    }

    // The first string of section `key`: the notice the agent shows for it.
    static std::string Notice(const std::string& key) { return ShippedText(key, 0); }

    // The server's port, kept from parallel tests while the test runs.
    LoopbackSocket m_reserved { false };
    uint16_t m_port = 0;
};

TEST_F(ServerLobby, AgentsAreWelcomedCountedAndHearTheAdmin)
{
    ServerRun server("motd = Welcome to the test lobby\n");
    ASSERT_TRUE(server.Start(m_port));
    auto agents = JoinAll({ "Alice", "Bob" });
    AgentRun& alice = *agents[0];
    AgentRun& bob = *agents[1];
    EXPECT_TRUE(alice.WaitForLog("The server has accepted us as one of its own!")) << alice.Log();
    EXPECT_TRUE(WaitForMessage(alice, "Welcome to the test lobby"));
    EXPECT_TRUE(WaitForMessage(bob, "Welcome to the test lobby"));
    std::string who = server.WaitForUsers(2);
    EXPECT_NE(who.find("name=Alice"), std::string::npos) << who;
    EXPECT_NE(who.find("name=Bob"), std::string::npos) << who;

    EXPECT_EQ(server.Ctl("say Maintenance at noon").exitCode, 0);
    EXPECT_TRUE(WaitForMessage(alice, "Maintenance at noon"));
    EXPECT_TRUE(WaitForMessage(bob, "Maintenance at noon"));

    EXPECT_EQ(bob.Process().Stop(15000), 0);
    who = server.WaitForUsers(1);
    EXPECT_TRUE(who.starts_with("ok 1 users")) << who;
    EXPECT_EQ(server.Terminate(), 0) << server.Process().Errors();
}

TEST_F(ServerLobby, KickShowsTheNoticeAndABanSurvivesARestart)
{
    ServerRun server("");
    ASSERT_TRUE(server.Start(m_port));
    {
        AgentRun alice("alice");
        Join(alice, "Alice");
        ASSERT_TRUE(server.WaitForUsers(1).starts_with("ok 1 users"));
        EXPECT_EQ(server.Ctl("kick Alice").exitCode, 0);
        std::string booted = Notice("BOOTED_P");
        EXPECT_NE(alice.NoticeLineWith(booted).find(booted), std::string::npos);
    }
    EXPECT_EQ(server.Ctl("ban Alice spamming").exitCode, 0);
    EXPECT_EQ(server.Terminate(), 0) << server.Process().Errors();
    server.Process().Stop(0);

    ASSERT_TRUE(server.Start(m_port));
    auto bans = server.Ctl("bans");
    EXPECT_NE(bans.out.find("value=Alice reason=spamming by=socket"), std::string::npos) << bans.out;
    AgentRun alice("alice-again");
    StartAgent(alice, "Alice");
    std::string refused = Notice("ACCESSNO");
    EXPECT_NE(alice.NoticeLineWith(refused).find(refused), std::string::npos) << alice.Log();
    EXPECT_TRUE(server.WaitForUsers(0).starts_with("ok 0 users"));
}

TEST_F(ServerLobby, ADuplicateNameIsRenamedOrUnderTheOptionSignsTheOlderOut)
{
    {
        ServerRun server("");
        ASSERT_TRUE(server.Start(m_port));
        auto agents = JoinAll({ "Alice", "Alice" });
        AgentRun& second = *agents[1];
        EXPECT_TRUE(second.WaitForLog("Server has assigned new screen name:  Alice2")) << second.Log();
        std::string who = server.WaitForUsers(2);
        EXPECT_NE(who.find("name=Alice2"), std::string::npos) << who;
    }
    LoopbackSocket secondPort(false); // a fresh port for the second server
    m_port = secondPort.Port();
    ServerRun server("unique_names = 1\n");
    ASSERT_TRUE(server.Start(m_port));
    auto agents = JoinAll({ "Alice", "Alice" });
    AgentRun& first = *agents[0];
    AgentRun& second = *agents[1];
    std::string signedOut = Notice("BOOTED_D");
    EXPECT_NE(first.NoticeLineWith(signedOut).find(signedOut), std::string::npos) << first.Log();
    EXPECT_EQ(second.Log().find("Server has assigned new screen name"), std::string::npos);
}

TEST_F(ServerLobby, AFullServerRedirectsTheNewcomer)
{
    ServerRun server("max_players = 1\noverflow_address = 127.0.0.1:27600\n");
    ASSERT_TRUE(server.Start(m_port));
    auto agents = JoinAll({ "Alice", "Bob" });
    AgentRun& bob = *agents[1];
    EXPECT_TRUE(bob.WaitForLog("The master server has redirected us to 127.0.0.1:27600")) << bob.Log();
    EXPECT_TRUE(server.WaitForUsers(1).starts_with("ok 1 users"));
}

TEST_F(ServerLobby, SigtermSignsEveryoneOutAndTheServerExitsZero)
{
    ServerRun server("");
    ASSERT_TRUE(server.Start(m_port));
    auto agents = JoinAll({ "Alice", "Bob" });
    AgentRun& alice = *agents[0];
    AgentRun& bob = *agents[1];
    ASSERT_TRUE(server.WaitForUsers(2).starts_with("ok 2 users"));
    EXPECT_EQ(server.Terminate(), 0) << server.Process().Errors();
    std::string maintenance = Notice("BOOTED_M");
    EXPECT_NE(alice.NoticeLineWith(maintenance).find(maintenance), std::string::npos) << alice.Log();
    EXPECT_NE(bob.NoticeLineWith(maintenance).find(maintenance), std::string::npos) << bob.Log();
    std::string log = server.Process().Errors();
    EXPECT_NE(log.find("event=shutdown reason=signal"), std::string::npos) << log;
    EXPECT_NE(log.find("event=stop"), std::string::npos) << log;
}

} // namespace
