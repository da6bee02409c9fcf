// The named objects of a run go with their last user, also when a user is
// killed: a game stand-in that dies by SIGKILL with flags set leaves nothing
// behind once the agent has exited too, and the next start finds a clear
// block. The agent, started after the game, still sees the game's flags.
#include "automation_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string AGENT = OW_BINARY_DIR "/bin/orbweave";
const std::string GAMESIM = OW_BINARY_DIR "/bin/orbweave-gamesim";

// Bounds on waiting for the programs, in ms (never goals).
constexpr int START_LIMIT_MS = 20000;
constexpr int EXIT_LIMIT_MS = 10000;

class StaleObjects : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(e2e::IsExecutable(AGENT)) << AGENT << " is not built";
        ASSERT_TRUE(e2e::IsExecutable(GAMESIM)) << GAMESIM << " is not built";
        char pattern[] = "/tmp/ow-stale-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // A closed loopback port: the agent's connection fails at once, and it
        // goes on running beside the game.
        std::ofstream(m_dir + "/Orbweave.ini") << "[Orbweave]\nServer=127.0.0.1\nPort=1\n";
        fs::copy_file(OW_SOURCE_DIR "/data/Orbweave.txt", m_dir + "/Orbweave.txt");
        m_namespace = "ow-stale-e2e-" + std::to_string(getpid());
        m_env = e2e::EnvironmentWith({ "ORBWEAVE_DISPLAY=headless", "ORBWEAVE_SCREEN=1024x768",
            "ORBWEAVE_SOUND=off", "ORBWEAVE_REGISTRY=" + m_dir + "/registry", "ORBWEAVE_NS=" + m_namespace });
    }

    void TearDown() override
    {
        m_game.Stop(2000);
        m_agent.Stop(EXIT_LIMIT_MS);
        std::error_code ignored;
        for (const std::string& name : NamespaceFiles())
            fs::remove("/dev/shm/" + name, ignored);
        fs::remove_all(m_dir, ignored);
    }

    // This run's files in /dev/shm: its objects ("<ns>.*") and the namespace lock ("<ns>").
    std::vector<std::string> NamespaceFiles() const
    {
        std::vector<std::string> files;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/dev/shm", error)) {
            std::string name = entry.path().filename().string();
            if (name == m_namespace || name.rfind(m_namespace + ".", 0) == 0)
                files.push_back(name);
        }
        return files;
    }

    // The same without the window system's class keys ("<ns>.class.*"), which
    // are not shared objects of the agent and the game.
    std::vector<std::string> SharedObjectFiles() const
    {
        std::vector<std::string> files;
        for (const std::string& name : NamespaceFiles()) {
            if (name.rfind(m_namespace + ".class.", 0) != 0)
                files.push_back(name);
        }
        return files;
    }

    void StartGame(e2e::ChildProcess& game, const std::string& script)
    {
        std::string path = m_dir + "/game.script";
        std::ofstream(path) << script;
        ASSERT_TRUE(game.Start({ GAMESIM, "--dir", m_dir, "--script", path }, m_env));
    }

    std::string m_dir;
    std::string m_namespace;
    std::vector<std::string> m_env;
    e2e::ChildProcess m_game;
    e2e::ChildProcess m_agent;
};

TEST_F(StaleObjects, AGameKilledWithFlagsSetLeavesNothingForTheNextStart)
{
    // The game makes the block, raises a duel and an unread packet, and keeps
    // running until it is killed.
    StartGame(m_game,
        "duel on\n"
        "set INPACKETREADY\n"
        "wait-flag ISAGENTRUNNING 20000\n"
        "flags\n"
        "sleep 60000\n");
    std::string line;
    ASSERT_TRUE(m_game.WaitForLine("block created", START_LIMIT_MS, line)) << m_game.Errors();

    ASSERT_TRUE(
        m_agent.Start({ "/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", m_dir, AGENT, "RUNFROMSHELL" }, m_env));
    ASSERT_TRUE(m_game.WaitForLine("flags ", START_LIMIT_MS, line)) << m_game.Output() << m_agent.Errors();
    EXPECT_NE(line.find("ISDUELACTIVE"), std::string::npos) << "the agent keeps the game's flags: " << line;
    EXPECT_NE(line.find("ISAGENTRUNNING"), std::string::npos) << line;

    ASSERT_EQ(::kill(m_game.Pid(), SIGKILL), 0);
    EXPECT_EQ(m_game.WaitExit(EXIT_LIMIT_MS), 128 + SIGKILL);
    EXPECT_FALSE(SharedObjectFiles().empty()) << "the agent still uses the objects";
    EXPECT_EQ(m_agent.Stop(EXIT_LIMIT_MS), 0) << m_agent.Errors();

    EXPECT_EQ(SharedObjectFiles(), std::vector<std::string>()) << "nothing outlives the last user";

    // The next start finds no trace of the killed game.
    e2e::ChildProcess next;
    StartGame(next, "flags\n");
    ASSERT_TRUE(next.WaitForLine("block ", START_LIMIT_MS, line)) << next.Errors();
    EXPECT_EQ(line, "block created flags 0x00000000");
    EXPECT_EQ(next.WaitExit(EXIT_LIMIT_MS), 0) << next.Output() << next.Errors();
    EXPECT_EQ(SharedObjectFiles(), std::vector<std::string>());
}

} // namespace
