// One orbweave-server in a folder of its own on a loopback port, with its
// admin commands: the lobby server the multi-process tests join.
#pragma once

#include "agent_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

inline const std::string SERVER = OW_BINARY_DIR "/bin/orbweave-server";

// One orbweave-server in a folder of its own, with `settings` as the body of
// its [server] section and its admin socket in its data folder.
class ServerRun {
public:
    explicit ServerRun(const std::string& settings)
    {
        char pattern[] = "/tmp/ow-server-e2e-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        m_dir = pattern;
        std::ofstream(m_dir + "/server.ini") << "[server]\n" << settings;
        m_env = EnvironmentWith({ "ORBWEAVE_DPLAY_BIND=127.0.0.1", "ORBWEAVE_LAN_PORT=0" });
    }
    ~ServerRun()
    {
        m_process.Stop(5000);
        std::error_code ignored;
        if (!m_dir.empty())
            fs::remove_all(m_dir, ignored);
    }

    // Starts on `port` and waits (bounded) until the admin socket answers.
    ::testing::AssertionResult Start(uint16_t port)
    {
        if (!m_process.Start({ SERVER, "--config", m_dir + "/server.ini", "--data", m_dir + "/data", "--port",
                                 std::to_string(port) },
                m_env))
            return ::testing::AssertionFailure() << "cannot start " << SERVER;
        if (WaitUntil([&] { return Ctl("stats").exitCode == 0; }))
            return ::testing::AssertionSuccess();
        m_process.Stop(2000);
        return ::testing::AssertionFailure() << "no admin answer: " << m_process.Errors();
    }

    RunResult Ctl(const std::string& command)
    {
        std::vector<std::string> argv { SERVER, "ctl", "--data", m_dir + "/data" };
        std::istringstream words(command);
        for (std::string w; words >> w;)
            argv.push_back(w);
        return Run(argv, m_env, 15000);
    }

    // Waits (bounded) until `who` lists `users` users; the last answer.
    std::string WaitForUsers(int users)
    {
        std::string out;
        std::string want = "ok " + std::to_string(users) + " users";
        (void)WaitUntil([&] { return (out = Ctl("who").out).starts_with(want); });
        return out;
    }

    // SIGTERM, then the exit code (-1 when it did not end in time).
    int Terminate()
    {
        kill(m_process.Pid(), SIGTERM);
        return m_process.WaitExit(15000);
    }

    ChildProcess& Process() { return m_process; }

private:
    std::string m_dir;
    std::vector<std::string> m_env;
    ChildProcess m_process;
};

// The fixture of a test that runs a lobby server and agents: the programs it
// starts are checked as built, and a loopback port is kept for the server
// while the test runs.
class LobbyServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const std::string& program : Programs())
            ASSERT_TRUE(IsExecutable(program)) << program << " is not built";
        m_port = m_reserved.Port();
        ASSERT_NE(m_port, 0);
    }

    // The programs the test starts; a test that starts more names them.
    virtual std::vector<std::string> Programs() const { return { AGENT, CTL, GAMESIM, SERVER }; }

    // An agent whose game record names `name`, pointed at the server, started.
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

    LoopbackSocket m_reserved { false };
    uint16_t m_port = 0;
};

} // namespace e2e
