// `make run` as a user meets it: scripts/run.sh started headless in a run
// directory and a namespace of its own, on a loopback port chosen at run
// time. The lobby comes up with the practice partners listed, the
// walkthrough it prints works command for command, SIGTERM (and the agent's
// own Exit) ends every program it started in order with the agent's exit
// status, a second run keeps the user's files, and a port already taken
// gives one line and a non-zero exit.
#include "agent/resources/dialogs.h"
#include "agent_run.h"
#include "window_tree.h"

#include "agent/messages/message_record.h"
#include "platform/base/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using platform::base::JsonValue;

const std::string RUN_SCRIPT = OW_SOURCE_DIR "/scripts/run.sh";
const std::string SERVER = OW_BINARY_DIR "/bin/orbweave-server";
const std::string PARTNERS = OW_BINARY_DIR "/bin/orbweave-partners";
const std::string LOBBY_TITLE = "OrbWeave Lobby";
constexpr int LOBBY_USERS = agent::resources::IDC_LOBBY_USERS;
constexpr int LOBBY_MESSAGES = agent::resources::IDC_LOBBY_MESSAGES;
constexpr int LOBBY_CLOSE = agent::resources::IDC_LOBBY_CLOSE;
constexpr int IDM_EXIT = 40005;
// The partners a test asks for (fewer than the default three: the machine
// runs other tests beside this one).
constexpr int PARTNER_COUNT = 2;
// Bounds that only stop a broken build from hanging the suite.
constexpr int UP_MS = 90000;
constexpr int END_MS = 90000;

// The pids of every process whose environment holds `marker` (NAME=value).
std::vector<pid_t> ProcessesMarked(const std::string& marker)
{
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        std::string env = ReadFile(std::string("/proc/") + entry->d_name + "/environ");
        std::string stat = ReadFile(std::string("/proc/") + entry->d_name + "/stat");
        bool zombie = stat.find(") Z") != std::string::npos;
        if (!zombie && env.find(std::string(1, '\0') + marker + '\0') != std::string::npos)
            found.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return found;
}

// What still runs of the processes marked with `marker`: one line each, its
// state and command line (for the message of a failed test).
std::string Leftovers(const std::string& marker)
{
    std::string lines;
    for (pid_t pid : ProcessesMarked(marker)) {
        std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        std::string command = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        lines
            += "still running: " + stat.substr(0, stat.find(' ', stat.find(')') + 2)) + " " + command + "\n";
    }
    return lines;
}

// The row texts (first column) of the lobby's user list, from a tree answer.
std::vector<std::string> UserNames(const std::string& treeJson)
{
    std::vector<std::string> names;
    JsonValue answer;
    std::string error;
    if (platform::base::ParseJson(treeJson, answer, error) != 0)
        return names;
    const JsonValue* window = answer.Find("window");
    const JsonValue* list = window ? FindControl(*window, LOBBY_USERS) : nullptr;
    const JsonValue* rows = list ? list->Find("rows") : nullptr;
    if (rows && rows->IsArray())
        for (const JsonValue& row : rows->array)
            names.push_back(row.StringOr("text", ""));
    return names;
}

// Lines of `text` that start with `prefix`, the prefix taken off.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(prefix))
            lines.push_back(line.substr(prefix.size()));
    return lines;
}

// The position of the first server log line holding both `a` and `b`.
size_t LogLineAt(const std::string& log, const std::string& a, const std::string& b)
{
    for (size_t at = log.find(a); at != std::string::npos; at = log.find(a, at + 1)) {
        size_t begin = log.rfind('\n', at);
        begin = begin == std::string::npos ? 0 : begin + 1;
        std::string line = log.substr(begin, log.find('\n', at) - begin);
        if (line.find(b) != std::string::npos)
            return begin;
    }
    return std::string::npos;
}

class MakeRun : public testing::Test {
protected:
    void SetUp() override
    {
        for (const std::string& program : { AGENT, CTL, GAMESIM, SERVER })
            ASSERT_TRUE(IsExecutable(program)) << program << " is not built";
        ASSERT_NE(m_reserved.Port(), 0);
        static int serial = 0;
        std::string unique = std::to_string(getpid()) + "-" + std::to_string(++serial);
        m_marker = "OW_MAKE_RUN_TEST=" + unique;
        m_namespace = "ow-make-run-" + unique;
        m_env = EnvironmentWith({ "ORBWEAVE_RUN_DIR=" + RunDir(), "ORBWEAVE_PORT=" + Port(),
            "ORBWEAVE_PARTNERS=" + std::to_string(PARTNER_COUNT), "ORBWEAVE_DISPLAY=headless",
            "ORBWEAVE_SOUND=off", "ORBWEAVE_NS=" + m_namespace,
            "ORBWEAVE_REGISTRY=" + m_folder.String() + "/registry", "ORBWEAVE_DPLAY_BIND=127.0.0.1",
            "ORBWEAVE_LAN_PORT=0", "ORBWEAVE_AUTOMATION=", m_marker });
    }

    void TearDown() override
    {
        m_run.Stop(END_MS);
        // Whatever a broken run left behind goes with the test.
        for (pid_t pid : ProcessesMarked(m_marker))
            kill(pid, SIGKILL);
        UnlinkObjectsOf(m_namespace);
    }

    std::string RunDir() const { return m_folder.String() + "/run"; }
    std::string Port() const { return std::to_string(m_reserved.Port()); }
    std::string Socket() const { return RunDir() + "/automation.sock"; }

    // Starts scripts/run.sh and waits (bounded) until it has printed how to
    // end it, its last line before it waits for the agent.
    ::testing::AssertionResult Start()
    {
        m_output.clear();
        if (!m_run.Start({ "/bin/sh", "-c", "cd \"$0\" && exec /bin/sh \"$@\"", m_folder.String(), RUN_SCRIPT,
                             OW_BINARY_DIR },
                m_env))
            return ::testing::AssertionFailure() << "cannot start " << RUN_SCRIPT;
        std::string line;
        if (!m_run.WaitForLine("make run: Ctrl+C", UP_MS, line))
            return ::testing::AssertionFailure()
                << "run.sh never came up:\n"
                << m_run.Output() << m_run.Errors() << ReadFile(RunDir() + "/server.log");
        return ::testing::AssertionSuccess();
    }

    RunResult Ctl(std::vector<std::string> args)
    {
        args.insert(args.begin(), { CTL, "--socket", Socket() });
        return e2e::Run(args, m_env, 30000);
    }

    // Runs one command of the printed walkthrough in a shell, as a user
    // would paste it after the line that defines ctl.
    RunResult Paste(const std::string& definition, const std::string& command)
    {
        return e2e::Run({ "/bin/sh", "-c", "cd \"$0\" && " + definition + "\n" + command, m_folder.String() },
            m_env, 60000);
    }

    // The names in the lobby's user list once it lists `count` rows (bounded
    // by twice the one budget: the walkthrough's own programs start first).
    std::vector<std::string> WaitForUsers(size_t count)
    {
        std::vector<std::string> names;
        (void)WaitUntil(
            [&] {
                return (names = UserNames(Ctl({ "--json", "tree", "--title", LOBBY_TITLE }).out)).size()
                    == count;
            },
            2 * WAIT_MS, 100);
        return names;
    }

    // SIGTERM to run.sh, then its exit code (-1 when it did not end).
    int Terminate()
    {
        kill(m_run.Pid(), SIGTERM);
        return m_run.WaitExit(END_MS);
    }

    test_support::TempFolder m_folder { "ow-make-run" };
    // The lobby's port, kept from parallel tests while the test runs.
    LoopbackSocket m_reserved { false };
    std::string m_marker;
    std::string m_namespace;
    std::vector<std::string> m_env;
    std::string m_output;
    ChildProcess m_run;
};

TEST_F(MakeRun, TheWalkthroughWorksAsPrintedAndSigtermEndsEverythingInOrder)
{
    ASSERT_TRUE(Start());
    // Every command the walkthrough prints, pasted as printed.
    std::string out = m_run.Output();
    std::vector<std::string> definitions = LinesStartingWith(out, "  ctl() {");
    ASSERT_EQ(definitions.size(), 1u) << out;
    std::string definition = "ctl() {" + definitions[0];
    std::vector<std::string> commands = LinesStartingWith(out, "  ctl ");
    ASSERT_GE(commands.size(), 4u) << out;
    std::string treeOut;
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        if (command.find("--control " + std::to_string(LOBBY_USERS) + " ") != std::string::npos) {
            // Pick a row only once the partners are listed (they join a moment
            // after the agent).
            WaitForUsers(2 + (IsExecutable(PARTNERS) ? PARTNER_COUNT : 0));
        }
        RunResult pasted = Paste(definition, "ctl " + command);
        EXPECT_EQ(pasted.exitCode, 0) << pasted.out << pasted.err;
        if (command.starts_with("tree "))
            treeOut = pasted.out;
    }
    EXPECT_NE(treeOut.find("\"Player1\""), std::string::npos) << treeOut;
    std::string png = ReadFile(m_folder.String() + "/screen.png");
    EXPECT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n")) << "no screen.png";

    // The lobby lists the server, the user and the partners.
    std::vector<std::string> partners;
    if (IsExecutable(PARTNERS)) {
        std::vector<std::string> users = WaitForUsers(2 + PARTNER_COUNT);
        EXPECT_EQ(users.size(), 2u + PARTNER_COUNT) << out;
        // Each partner says so once it is in (on the way, not in any order
        // with the script's own lines): read on until all have.
        std::string said;
        for (int i = 0; i < PARTNER_COUNT && CountOf(m_run.Output(), "\npartner ") < PARTNER_COUNT; ++i)
            m_run.WaitForLine("partner ", UP_MS, said);
        for (const std::string& line : LinesStartingWith(m_run.Output(), "partner ")) {
            std::string name = line.substr(0, line.find(' '));
            EXPECT_EQ(line, name + " is in the lobby");
            EXPECT_NE(std::find(users.begin(), users.end(), name), users.end()) << name << " is not listed";
            partners.push_back(name);
        }
        EXPECT_EQ(partners.size(), size_t(PARTNER_COUNT)) << m_run.Output();
    } else {
        std::cout << "orbweave-partners is not built: the practice partners are not checked\n";
    }

    std::vector<pid_t> running = ProcessesMarked(m_marker);
    EXPECT_GE(running.size(), 4u); // run.sh, the server, the agent, the game stand-in
    EXPECT_EQ(Terminate(), 0) << m_run.Output() << m_run.Errors() << Leftovers(m_marker);
    EXPECT_NE(m_run.Output().find("make run: the agent ended (exit code 0)"), std::string::npos)
        << m_run.Output();
    EXPECT_TRUE(ProcessesMarked(m_marker).empty());
    for (pid_t pid : running)
        EXPECT_NE(kill(pid, 0), 0) << pid << " still runs";

    // The server saw the user leave before it shut down, so the agent's end
    // was the ordinary one and not a sign-out by the server.
    std::string log = ReadFile(RunDir() + "/server.log");
    size_t agentLeft = LogLineAt(log, "event=leave", "name=Player1");
    size_t shutdown = log.find("event=shutdown");
    ASSERT_NE(agentLeft, std::string::npos) << log;
    ASSERT_NE(shutdown, std::string::npos) << log;
    EXPECT_LT(agentLeft, shutdown) << log;
    EXPECT_EQ(log.find("name=Player1 reason="), std::string::npos) << log;
    // The partners left before the user: they were ended first.
    for (const std::string& partner : partners) {
        size_t left = LogLineAt(log, "event=leave", "name=" + partner + " ");
        EXPECT_LT(left, agentLeft) << partner << "\n" << log;
    }
}

TEST_F(MakeRun, ASecondRunKeepsTheUsersFilesAndTheAgentsExitEndsEverything)
{
    // A run directory a first run has set up, with the user's own files: a
    // stored message, another screen name, and settings with a line of the
    // user's and a port of long ago.
    ASSERT_TRUE(Start());
    EXPECT_EQ(Terminate(), 0) << m_run.Output() << m_run.Errors() << Leftovers(m_marker);
    ASSERT_TRUE(fs::exists(RunDir() + "/OrbWeave/OrbWeave_Options.dat"));
    std::string options = ReadFile(RunDir() + "/OrbWeave/OrbWeave_Options.dat");

    auto record
        = agent::messages::MakeMessageRecord(agent::messages::MSG_TEXT, 77, "Oldfriend", "See you soon");
    std::vector<uint8_t> messages(
        agent::messages::MESSAGE_FILE_HEADER_SIZE + agent::messages::MESSAGE_RECORD_SIZE);
    messages[0] = 1; // one record, little-endian
    agent::messages::SerialiseMessageRecord(record,
        std::span<uint8_t, agent::messages::MESSAGE_RECORD_SIZE>(
            messages.data() + agent::messages::MESSAGE_FILE_HEADER_SIZE,
            agent::messages::MESSAGE_RECORD_SIZE));
    std::ofstream(RunDir() + "/OrbWeave/GlobalMsg.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(messages.data()), static_cast<std::streamsize>(messages.size()));
    ASSERT_TRUE(
        e2e::Run({ "/bin/sh", "-c", "echo 'record Tester Default' | \"$0\" --dir \"$1\"", GAMESIM, RunDir() },
            m_env, 20000)
            .exitCode
        == 0);
    std::ofstream(RunDir() + "/Orbweave.ini") << "[Orbweave]\nport = 1\nModemDevice=/dev/ttyUSB7\n";

    ASSERT_TRUE(Start());
    ASSERT_EQ(Ctl({ "double-click", "--class", "wdl_WindowClass" }).exitCode, 0);
    ASSERT_EQ(Ctl({ "wait", "window", "--title", LOBBY_TITLE, "--timeout", "30000" }).exitCode, 0);
    std::vector<std::string> users;
    (void)WaitUntil(
        [&] {
            users = UserNames(Ctl({ "--json", "tree", "--title", LOBBY_TITLE }).out);
            return std::find(users.begin(), users.end(), "Tester") != users.end();
        },
        WAIT_MS, 100);
    EXPECT_NE(std::find(users.begin(), users.end(), "Tester"), users.end())
        << "the kept screen name is not used";
    auto tree = Ctl({ "--json", "tree", "--title", LOBBY_TITLE });
    JsonValue answer;
    std::string error;
    ASSERT_EQ(platform::base::ParseJson(tree.out, answer, error), 0) << error;
    const JsonValue* list = FindControl(*answer.Find("window"), LOBBY_MESSAGES);
    ASSERT_NE(list, nullptr);
    EXPECT_NE(tree.out.find("Oldfriend"), std::string::npos)
        << "the stored message is not listed: " << tree.out;

    // Another run for the same user while this one is up: its agent is
    // refused at once, and the run says why and fails instead of leaving
    // its own server behind or claiming a success.
    {
        LoopbackSocket otherPort(false);
        test_support::TempFolder otherFolder("ow-make-run-second");
        ChildProcess second;
        ASSERT_TRUE(second.Start({ "/bin/sh", RUN_SCRIPT, OW_BINARY_DIR },
            EnvironmentWith({ "ORBWEAVE_RUN_DIR=" + otherFolder.String() + "/run",
                "ORBWEAVE_PORT=" + std::to_string(otherPort.Port()), "ORBWEAVE_PARTNERS=0",
                "ORBWEAVE_DISPLAY=headless", "ORBWEAVE_SOUND=off", "ORBWEAVE_NS=" + m_namespace,
                "ORBWEAVE_AUTOMATION=", "ORBWEAVE_DPLAY_BIND=127.0.0.1", "ORBWEAVE_LAN_PORT=0", m_marker })));
        EXPECT_EQ(second.WaitExit(END_MS), 1) << second.Output() << second.Errors();
        EXPECT_NE(second.Output().find("make run: the agent ended at once"), std::string::npos)
            << second.Output();
        EXPECT_EQ(second.Output().find("no display, so everything runs headless"), std::string::npos)
            << second.Output();
    }

    // The agent's own Exit ends the run: the others follow, the status is the agent's.
    std::vector<pid_t> running = ProcessesMarked(m_marker);
    ASSERT_EQ(Ctl({ "click", "--title", LOBBY_TITLE, "--control", std::to_string(LOBBY_CLOSE) }).exitCode, 0);
    ASSERT_EQ(Ctl({ "wait", "window", "--class", "wdl_WindowClass", "--timeout", "10000" }).exitCode, 0);
    ASSERT_EQ(Ctl({ "click", "--class", "wdl_WindowClass", "--right" }).exitCode, 0);
    ASSERT_EQ(Ctl({ "wait", "window", "--class", "#32768", "--timeout", "10000" }).exitCode, 0);
    ASSERT_EQ(Ctl({ "click", "--class", "#32768", "--item", std::to_string(IDM_EXIT) }).exitCode, 0);
    EXPECT_EQ(m_run.WaitExit(END_MS), 0) << m_run.Output() << m_run.Errors() << Leftovers(m_marker);
    EXPECT_TRUE(ProcessesMarked(m_marker).empty());
    for (pid_t pid : running)
        EXPECT_NE(kill(pid, 0), 0) << pid << " still runs";

    EXPECT_NE(ReadFile(RunDir() + "/OrbWeave/GlobalMsg.dat").find("See you soon"), std::string::npos);
    EXPECT_EQ(ReadFile(RunDir() + "/OrbWeave/OrbWeave_Options.dat"), options);
    std::string settings = ReadFile(RunDir() + "/Orbweave.ini");
    EXPECT_NE(settings.find("ModemDevice=/dev/ttyUSB7"), std::string::npos) << settings;
    EXPECT_NE(settings.find("Port=" + Port() + "\n"), std::string::npos) << settings;
    EXPECT_EQ(settings.find("port = 1"), std::string::npos) << settings;
}

// A port another program listens on: the run script and the server itself
// each end at once with one line that says so, never waiting for anything.
TEST_F(MakeRun, APortAlreadyTakenGivesOneLineAndAFailure)
{
    LoopbackSocket taken(true);
    ASSERT_NE(taken.Port(), 0);
    const std::string port = std::to_string(taken.Port());
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::vector<std::string> env;
        std::string expected; // in the one line
    } cases[] = {
        { "run.sh", { "/bin/sh", RUN_SCRIPT, OW_BINARY_DIR },
            EnvironmentWith({ "ORBWEAVE_RUN_DIR=" + RunDir(), "ORBWEAVE_PORT=" + port,
                "ORBWEAVE_DISPLAY=headless", "ORBWEAVE_NS=" + m_namespace, m_marker }),
            "make run: port " + port + " on 127.0.0.1 is already taken" },
        { "orbweave-server", { SERVER, "--data", m_folder.String() + "/server-data", "--port", port },
            EnvironmentWith({ m_marker }), "cannot host on 127.0.0.1:" + port + " (is the port taken" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess child;
        ASSERT_TRUE(child.Start(c.argv, c.env));
        EXPECT_EQ(child.WaitExit(END_MS), 1) << child.Output() << child.Errors();
        std::string said = child.Output() + child.Errors();
        EXPECT_EQ(CountOf(said, "\n"), 1) << said;
        EXPECT_NE(said.find(c.expected), std::string::npos) << said;
    }
    EXPECT_TRUE(ProcessesMarked(m_marker).empty());
}

} // namespace
