// The agent as a real process, headless, driven through automation: the
// command-line rule, the single instance, the first window position and the
// orderly end on SIGTERM.
#include "automation_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string AGENT = OW_BINARY_DIR "/bin/orbweave";
const std::string CTL = OW_BINARY_DIR "/bin/orbweave-ctl";

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class AgentProcess : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(e2e::IsExecutable(AGENT)) << AGENT << " is not built";
        ASSERT_TRUE(e2e::IsExecutable(CTL)) << CTL << " is not built";
        char pattern[] = "/tmp/ow-agent-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_socket = m_dir + "/automation.sock";
        // A closed loopback port: the connection at start fails at once.
        std::ofstream(m_dir + "/Orbweave.ini") << "[Orbweave]\nServer=127.0.0.1\nPort=1\n";
        fs::copy_file(OW_SOURCE_DIR "/data/Orbweave.txt", m_dir + "/Orbweave.txt");
        static int serial = 0;
        m_env = e2e::EnvironmentWith({ "ORBWEAVE_DISPLAY=headless", "ORBWEAVE_SCREEN=1024x768",
            "ORBWEAVE_AUTOMATION=" + m_socket, "ORBWEAVE_SOUND=off",
            "ORBWEAVE_NS=ow-agent-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++serial) });
    }

    void TearDown() override
    {
        m_agent.Stop(5000);
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    // The agent with `args`, in the run directory.
    bool StartAgent(e2e::ChildProcess& child, std::vector<std::string> args)
    {
        args.insert(args.begin(), { "/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", m_dir, AGENT });
        return child.Start(args, m_env);
    }

    e2e::RunResult Ctl(std::vector<std::string> args)
    {
        args.insert(args.begin(), { CTL, "--socket", m_socket });
        return e2e::Run(args, m_env, 20000);
    }

    std::string Log() const { return ReadFile(m_dir + "/OW_Debug.txt"); }

    void StartAndWaitForWindow()
    {
        ASSERT_TRUE(StartAgent(m_agent, { "RUNFROMSHELL" }));
        // The socket appears once the window system has started.
        for (int i = 0; i < 750 && !fs::exists(m_socket); ++i)
            usleep(20000);
        ASSERT_TRUE(fs::exists(m_socket)) << m_agent.Errors();
        auto waited = Ctl({ "wait", "window", "--class", "wdl_WindowClass", "--timeout", "15000" });
        ASSERT_EQ(waited.exitCode, 0) << waited.err << m_agent.Errors();
    }

    std::string m_dir;
    std::string m_socket;
    std::vector<std::string> m_env;
    e2e::ChildProcess m_agent;
};

TEST_F(AgentProcess, RefusedCommandLinesEndAfterTheStartLine)
{
    const std::vector<std::vector<std::string>> lines {
        {},
        { "allowboot" },
        { "RUNFROMSHELL " },
        { "RUNFROMSHELL", "ALLOWBOOT" },
        { "ALLOWBOOT", "RUNFROMSHELL" },
    };
    for (const auto& line : lines) {
        std::string shown;
        for (const auto& word : line)
            shown += "[" + word + "]";
        SCOPED_TRACE(shown);
        fs::remove(m_dir + "/OW_Debug.txt");
        e2e::ChildProcess child;
        ASSERT_TRUE(StartAgent(child, line));
        EXPECT_EQ(child.WaitExit(15000), 0) << child.Errors();
        std::string log = Log();
        EXPECT_NE(log.find("Network layer startup at"), std::string::npos) << log;
        EXPECT_EQ(log.find("Initializing global data"), std::string::npos) << log;
    }
}

TEST_F(AgentProcess, FirstStartTopRightSecondCopyLeavesItAloneSigtermEndsInOrder)
{
    StartAndWaitForWindow();
    auto list = Ctl({ "list" });
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("wdl_WindowClass id=0 [958,0,1024,66] visible"), std::string::npos) << list.out;

    // The failed connection at start shows its notice.
    auto notice = Ctl({ "wait", "notice", "--text", "lobby server", "--timeout", "10000" });
    EXPECT_EQ(notice.exitCode, 0) << notice.err;

    std::string logBefore = Log();
    e2e::ChildProcess second;
    ASSERT_TRUE(StartAgent(second, { "RUNFROMSHELL" }));
    EXPECT_EQ(second.WaitExit(15000), 0) << second.Errors();
    EXPECT_EQ(Log(), logBefore);

    // SIGTERM ends the agent as Exit does: options written, exit code 0.
    fs::remove(m_dir + "/OrbWeave/OrbWeave_Options.dat");
    EXPECT_EQ(m_agent.Stop(15000), 0) << m_agent.Errors();
    std::string log = Log();
    EXPECT_NE(log.find("OrbWeave is shutting down."), std::string::npos) << log;
    EXPECT_NE(log.find("Message timer thread shutting down"), std::string::npos) << log;
    EXPECT_EQ(fs::file_size(m_dir + "/OrbWeave/OrbWeave_Options.dat"), 36u);
}

TEST_F(AgentProcess, PopupMenuTextsAndChecksThenExit)
{
    StartAndWaitForWindow();
    auto right = Ctl({ "click", "--class", "wdl_WindowClass", "--right" });
    ASSERT_EQ(right.exitCode, 0) << right.err;
    auto menu = Ctl({ "wait", "window", "--class", "#32768", "--timeout", "10000" });
    ASSERT_EQ(menu.exitCode, 0) << menu.err;
    auto tree = Ctl({ "tree", "--class", "#32768", "--json" });
    ASSERT_EQ(tree.exitCode, 0) << tree.err;
    // Texts from POPUP_MENU, not the template's placeholders.
    for (const char* text : { "Open Lobby", "Preferences", "Exit" })
        EXPECT_NE(tree.out.find(std::string("\"text\":\"") + text + "\""), std::string::npos)
            << text << tree.out;
    EXPECT_EQ(tree.out.find("\"E&xit\""), std::string::npos) << tree.out;

    auto exit = Ctl({ "click", "--class", "#32768", "--item", "40005" });
    ASSERT_EQ(exit.exitCode, 0) << exit.err;
    EXPECT_EQ(m_agent.WaitExit(15000), 0) << m_agent.Errors();
    EXPECT_EQ(fs::file_size(m_dir + "/OrbWeave/OrbWeave_Options.dat"), 36u);
}

} // namespace
