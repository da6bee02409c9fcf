// The agent as a real process, headless, driven through automation: the
// command-line rule, the single instance, the first window position, the
// popup menu with its check marks, and the orderly end on Exit and SIGTERM
// (the agent flag of the interface block cleared, the options written).
#include "automation_process.h"
#include "popup_menu.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/file.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::MenuItemChecked;

const std::string AGENT = OW_BINARY_DIR "/bin/orbweave";
const std::string CTL = OW_BINARY_DIR "/bin/orbweave-ctl";
const std::string GAMESIM = OW_BINARY_DIR "/bin/orbweave-gamesim";

// The flag word's bit the agent sets while its message loop runs.
constexpr uint32_t ISAGENTRUNNING = 0x4000;
// Menu command ids of the popup menu.
constexpr int IDM_PLAY_SOUNDS = 40007;
constexpr int IDM_DO_NOT_DISTURB = 40008;
constexpr int IDM_EXIT = 40005;
// Offset of the play-sounds field in the options file.
constexpr size_t OPTIONS_PLAY_SOUNDS_OFFSET = 16;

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
        m_socket = m_dir + "/automation.sock";
        // A closed loopback port: the connection at start fails at once.
        std::ofstream(m_dir + "/Orbweave.ini") << "[Orbweave]\nServer=127.0.0.1\nPort=1\n";
        fs::copy_file(OW_SOURCE_DIR "/data/Orbweave.txt", m_dir + "/Orbweave.txt");
        static int serial = 0;
        m_namespace = "ow-agent-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
        m_env = e2e::EnvironmentWith({ "ORBWEAVE_DISPLAY=headless", "ORBWEAVE_SCREEN=1024x768",
            "ORBWEAVE_AUTOMATION=" + m_socket, "ORBWEAVE_SOUND=off", "ORBWEAVE_NS=" + m_namespace });
    }

    void TearDown() override
    {
        m_agent.Stop(5000);
        if (m_blockHold >= 0)
            close(m_blockHold);
        std::error_code ignored;
        // The named objects outlive the agent: remove this test's namespace.
        const std::string prefix = m_namespace + ".";
        for (const auto& entry : fs::directory_iterator("/dev/shm", ignored))
            if (entry.path().filename().string().compare(0, prefix.size(), prefix) == 0)
                fs::remove(entry.path(), ignored);
    }

    // The interface block's flag word, read where a game maps it; nullopt
    // while the block does not exist.
    std::optional<uint32_t> BlockFlags() const
    {
        std::ifstream block("/dev/shm/" + m_namespace + ".WdlInterfaceGpd", std::ios::binary);
        unsigned char bytes[4];
        if (!block.read(reinterpret_cast<char*>(bytes), sizeof bytes))
            return std::nullopt;
        return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16
            | uint32_t(bytes[3]) << 24;
    }

    // Holds the interface block as a game does (a shared lock on its file), so
    // that it outlives the agent and the flags it leaves can be read.
    void HoldBlockLikeAGame()
    {
        m_blockHold = open(("/dev/shm/" + m_namespace + ".WdlInterfaceGpd").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(m_blockHold, 0);
        ASSERT_EQ(flock(m_blockHold, LOCK_SH), 0);
    }

    // Opens the popup menu and its Preferences submenu; the two menu windows'
    // handles go to `popup` and `submenu`.
    void OpenPreferencesMenu(std::string& popup, std::string& submenu)
    {
        std::string error = e2e::OpenPreferencesMenu(
            [this](std::vector<std::string> args) { return Ctl(std::move(args)); }, popup, submenu);
        ASSERT_TRUE(error.empty()) << error;
    }

    // The check marks of the three options, in the order Show Messages, Play
    // Sounds, Do Not Disturb; the menu is closed again with Escape.
    std::vector<std::optional<bool>> PreferenceChecks()
    {
        std::string popup;
        std::string submenu;
        OpenPreferencesMenu(popup, submenu);
        std::string tree = Ctl({ "tree", "--window", submenu, "--json" }).out;
        Ctl({ "key", "--window", submenu, "Escape" });
        Ctl({ "key", "--window", popup, "Escape" });
        Ctl({ "wait", "gone", "--class", "#32768", "--timeout", "10000" });
        return { MenuItemChecked(tree, "Show Messages"), MenuItemChecked(tree, "Play Sounds"),
            MenuItemChecked(tree, "Do Not Disturb") };
    }

    // Chooses a command of the Preferences submenu.
    void ChoosePreference(int id)
    {
        std::string popup;
        std::string submenu;
        OpenPreferencesMenu(popup, submenu);
        auto click = Ctl({ "click", "--window", submenu, "--item", std::to_string(id) });
        ASSERT_EQ(click.exitCode, 0) << click.err;
        auto gone = Ctl({ "wait", "gone", "--class", "#32768", "--timeout", "10000" });
        ASSERT_EQ(gone.exitCode, 0) << gone.err;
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
        (void)e2e::WaitUntil([&] { return fs::exists(m_socket); }, e2e::WAIT_MS, 20);
        ASSERT_TRUE(fs::exists(m_socket)) << m_agent.Errors();
        auto waited = Ctl({ "wait", "window", "--class", "wdl_WindowClass", "--timeout", "15000" });
        ASSERT_EQ(waited.exitCode, 0) << waited.err << m_agent.Errors();
    }

    test_support::TempFolder m_folder { "ow-agent-e2e" };
    std::string m_dir = m_folder.String();
    std::string m_namespace;
    std::string m_socket;
    std::vector<std::string> m_env;
    e2e::ChildProcess m_agent;
    int m_blockHold = -1;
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

// A 2 x 1 picture of 24 bits a pixel: no colour table.
std::string TwentyFourBitBmp()
{
    const unsigned char bytes[] = { 'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, // file header
        40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 8, 0, 0, 0, // info header
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //
        0x20, 0x40, 0x80, 0x80, 0x40, 0x20, 0, 0 }; // one row, padded to 8 bytes
    static_assert(sizeof bytes == 62);
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

TEST_F(AgentProcess, FirstStartTopRightSecondCopyLeavesItAloneSigtermEndsInOrder)
{
    // A theme whose lobby background has no colour table, and an agent
    // picture that is not a bitmap at all: the agent runs without a palette.
    fs::create_directories(m_dir + "/OrbWeave/Default");
    std::ofstream(m_dir + "/OrbWeave/Default/WardlingBackground.bmp", std::ios::binary) << TwentyFourBitBmp();
    std::ofstream(m_dir + "/OrbWeave/Default/wdl-q-du.bmp", std::ios::binary) << "MB and then nothing";
    StartAndWaitForWindow();
    std::string startLog = Log();
    EXPECT_NE(startLog.find("Things are going to look rather ugly in 8-bit!"), std::string::npos) << startLog;
    EXPECT_EQ(startLog.find("WardlingBackground.bmp"), std::string::npos) << startLog;
    EXPECT_EQ(startLog.find("wdl-q-du.bmp"), std::string::npos) << startLog;
    EXPECT_NE(startLog.find("Could not load bitmap OrbWeave\\Default\\Mtile.bmp"), std::string::npos)
        << startLog;

    auto list = Ctl({ "list" });
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("wdl_WindowClass id=0 [958,0,1024,66] visible"), std::string::npos) << list.out;

    // The failed connection at start shows its notice; a click on the bar
    // empties it and the bar goes.
    auto notice = Ctl({ "wait", "notice", "--text", "lobby server", "--timeout", "10000" });
    EXPECT_EQ(notice.exitCode, 0) << notice.err;
    auto click = Ctl({ "click", "--class", "wdl_MessageWindowClass" });
    EXPECT_EQ(click.exitCode, 0) << click.err;
    auto line = Ctl({ "notices" });
    EXPECT_EQ(line.exitCode, 0) << line.err;
    EXPECT_EQ(line.out, "\n");
    auto gone = Ctl({ "wait", "gone", "--class", "wdl_MessageWindowClass", "--timeout", "5000" });
    EXPECT_EQ(gone.exitCode, 0) << gone.err;

    std::string logBefore = Log();
    e2e::ChildProcess second;
    ASSERT_TRUE(StartAgent(second, { "RUNFROMSHELL" }));
    EXPECT_EQ(second.WaitExit(15000), 0) << second.Errors();
    EXPECT_EQ(Log(), logBefore);

    // SIGTERM ends the agent as Exit does: agent flag cleared, options
    // written, exit code 0.
    EXPECT_EQ(BlockFlags().value_or(0) & ISAGENTRUNNING, ISAGENTRUNNING);
    HoldBlockLikeAGame();
    fs::remove(m_dir + "/OrbWeave/OrbWeave_Options.dat");
    EXPECT_EQ(m_agent.Stop(15000), 0) << m_agent.Errors();
    ASSERT_TRUE(BlockFlags().has_value());
    EXPECT_EQ(*BlockFlags() & ISAGENTRUNNING, 0u);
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

    // Exit: the loop ends, the agent flag is cleared, the options are
    // written and the process ends with 0.
    EXPECT_EQ(BlockFlags().value_or(0) & ISAGENTRUNNING, ISAGENTRUNNING);
    HoldBlockLikeAGame();
    ASSERT_FALSE(fs::exists(m_dir + "/OrbWeave/OrbWeave_Options.dat"));
    auto exit = Ctl({ "click", "--class", "#32768", "--item", std::to_string(IDM_EXIT) });
    ASSERT_EQ(exit.exitCode, 0) << exit.err;
    EXPECT_EQ(m_agent.WaitExit(15000), 0) << m_agent.Errors();
    ASSERT_TRUE(BlockFlags().has_value());
    EXPECT_EQ(*BlockFlags() & ISAGENTRUNNING, 0u);
    EXPECT_EQ(fs::file_size(m_dir + "/OrbWeave/OrbWeave_Options.dat"), 36u);
    std::string log = Log();
    EXPECT_NE(log.find("OrbWeave is shutting down."), std::string::npos) << log;
}

TEST_F(AgentProcess, MenuChecksFollowTheOptionsAndTheOptionsOutliveARestart)
{
    using Checks = std::vector<std::optional<bool>>; // Show Messages, Play Sounds, Do Not Disturb
    StartAndWaitForWindow();
    EXPECT_EQ(PreferenceChecks(), (Checks { true, true, false }));
    ChoosePreference(IDM_PLAY_SOUNDS);
    EXPECT_EQ(PreferenceChecks(), (Checks { true, false, false }));
    ChoosePreference(IDM_DO_NOT_DISTURB);
    EXPECT_EQ(PreferenceChecks(), (Checks { true, false, true }));
    ChoosePreference(IDM_DO_NOT_DISTURB);
    EXPECT_EQ(PreferenceChecks(), (Checks { true, false, false }));

    ASSERT_EQ(m_agent.Stop(15000), 0) << m_agent.Errors();
    std::string options = ReadFile(m_dir + "/OrbWeave/OrbWeave_Options.dat");
    ASSERT_EQ(options.size(), 36u);
    EXPECT_EQ(options.substr(OPTIONS_PLAY_SOUNDS_OFFSET, 4), std::string("\0\0\0\0", 4));

    StartAndWaitForWindow();
    Checks checks = PreferenceChecks();
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_EQ(checks[0], true);
    EXPECT_EQ(checks[1], false);
}

// The notice box as the game meets it: a game of another version announces a
// new identity, the agent's interface thread shows the box, OK closes it.
TEST_F(AgentProcess, GameOfAnotherVersionGetsTheNoticeBoxUntilOk)
{
    ASSERT_TRUE(e2e::IsExecutable(GAMESIM)) << GAMESIM << " is not built";
    StartAndWaitForWindow();
    std::ofstream(m_dir + "/game.txt") << "identity Player1\n";
    e2e::ChildProcess game;
    ASSERT_TRUE(game.Start(
        { GAMESIM, "--dir", m_dir, "--script", m_dir + "/game.txt", "--version", "1", "0" }, m_env));
    EXPECT_EQ(game.WaitExit(15000), 0) << game.Output() << game.Errors();

    auto box = Ctl({ "wait", "window", "--class", "#32770", "--title", "OrbWeave", "--timeout", "15000" });
    ASSERT_EQ(box.exitCode, 0) << box.err << Log();
    auto text = Ctl({ "text", "--class", "#32770", "--control", "1178" });
    EXPECT_EQ(text.out,
        "This version of Quarn does not match OrbWeave, so the duel was dropped. Please update the game.\n");
    auto button = Ctl({ "text", "--class", "#32770", "--control", "1" });
    EXPECT_EQ(button.out, "Close\n");
    // The box's thread goes back to its interface work once the box ends and
    // takes no more window messages, so the click may be reported as not
    // answered; the box going away is what counts.
    (void)Ctl({ "click", "--class", "#32770", "--control", "1" });
    auto gone = Ctl({ "wait", "gone", "--class", "#32770", "--timeout", "10000" });
    EXPECT_EQ(gone.exitCode, 0) << gone.err;

    // The interface thread is free again: the agent ends in order.
    HoldBlockLikeAGame();
    EXPECT_EQ(m_agent.Stop(15000), 0) << m_agent.Errors();
    EXPECT_EQ(BlockFlags().value_or(ISAGENTRUNNING) & ISAGENTRUNNING, 0u);
}

} // namespace
