// Practice partners as a user meets them: a real orbweave-server on a loopback
// port, orbweave-partners with two partners that accept everything, and one
// real headless agent with its game stand-in, driven through automation. The
// partners are listed, answer a private message, join a chat and talk, and
// play a duel through both game stand-ins to the outcome; SIGTERM ends them
// all. Every wait is bounded.
#include "agent/resources/dialogs.h"
#include "agent/resources/invitation_dialogs.h"
#include "agent_run.h"
#include "lobby_player.h"
#include "server_run.h"
#include "window_tree.h"

#include "app/partners/characters.h"
#include "platform/base/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using platform::base::JsonValue;

const std::string PARTNERS = OW_BINARY_DIR "/bin/orbweave-partners";
const std::string LOBBY = "OrbWeave Lobby";

constexpr int REGISTER_BUTTON = agent::resources::IDC_LOBBY_REGISTER;
constexpr int CHAT_BUTTON = agent::resources::IDC_LOBBY_CHAT;
constexpr int MESSAGE_BUTTON = agent::resources::IDC_LOBBY_MESSAGE;
constexpr int MESSAGES = agent::resources::IDC_LOBBY_MESSAGES;
constexpr int USERS = agent::resources::IDC_LOBBY_USERS;
constexpr int REFRESH = agent::resources::IDC_LOBBY_REFRESH;
constexpr int READ_TEXT = agent::resources::IDC_READ_TEXT;
constexpr int WRITE_TEXT = agent::resources::IDC_WRITE_TEXT;
constexpr int CHAT_INPUT = 1180;
constexpr int TRANSCRIPT = 1181;
constexpr int OK_BUTTON = 1;

std::string WithName(std::string text, const std::string& name)
{
    if (size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, name);
    return text;
}

// Every process whose working folder lies under `root`.
std::vector<std::string> ProcessesIn(const std::string& root)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::error_code ignored;
        fs::path cwd = fs::read_symlink(entry.path() / "cwd", ignored);
        if (!ignored && cwd.string().starts_with(root))
            found.push_back(entry.path().filename().string() + " in " + cwd.string());
    }
    return found;
}

// The user: one agent with its game stand-in, as in a player's game folder.
class User {
public:
    User()
        : m_run("partners-user")
    {
    }
    ~User() { m_game.Stop(2000); }

    ::testing::AssertionResult Start(uint16_t port, const std::string& gameScript)
    {
        m_run.WriteSettings("Server=127.0.0.1\nPort=" + std::to_string(port) + "\n");
        std::ofstream(m_run.Dir() + "/duel.txt") << gameScript;
        if (!m_game.Start(
                { GAMESIM, "--dir", m_run.Dir(), "--script", m_run.Dir() + "/duel.txt" }, m_run.Env()))
            return ::testing::AssertionFailure() << "cannot start " << GAMESIM;
        std::string line;
        if (!m_game.WaitForLine("block created", 10000, line))
            return ::testing::AssertionFailure() << m_game.Output() << m_game.Errors();
        if (auto started = m_run.Start(); !started)
            return started;
        if (!m_run.WaitForLog("Everything worked"))
            return ::testing::AssertionFailure() << "not connected: " << m_run.Log();
        if (Ctl({ "double-click", "--class", "wdl_WindowClass" }).exitCode != 0)
            return ::testing::AssertionFailure() << "the agent window does not open the lobby";
        return WaitWindow(LOBBY);
    }

    ::testing::AssertionResult WaitWindow(const std::string& title)
    {
        auto waited = Ctl({ "wait", "window", "--title", title, "--timeout", "30000" });
        if (waited.exitCode != 0)
            return ::testing::AssertionFailure() << "no window '" << title << "': " << waited.err;
        return ::testing::AssertionSuccess();
    }

    RunResult Ctl(std::vector<std::string> args) { return m_run.Ctl(std::move(args)); }
    RunResult Click(const std::string& title, int id)
    {
        return Ctl({ "click", "--title", title, "--control", std::to_string(id) });
    }

    std::string Text(const std::string& title, int id)
    {
        std::string out = Ctl({ "text", "--title", title, "--control", std::to_string(id) }).out;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    // The rows' texts of a list of the lobby; with `subitems`, each row's
    // sub-item texts follow its text, separated by " | ".
    std::vector<std::string> Rows(int list, bool subitems = false)
    {
        std::vector<std::string> rows;
        auto tree = Ctl({ "--json", "tree", "--title", LOBBY });
        JsonValue answer;
        std::string error;
        if (tree.exitCode != 0 || platform::base::ParseJson(tree.out, answer, error) != 0)
            return rows;
        const JsonValue* window = answer.Find("window");
        const JsonValue* control = window ? FindControl(*window, list) : nullptr;
        if (const JsonValue* found = control ? control->Find("rows") : nullptr; found && found->IsArray())
            for (const JsonValue& row : found->array) {
                std::string text = row.StringOr("text", "");
                if (const JsonValue* more = row.Find("subitems"); subitems && more && more->IsArray())
                    for (const JsonValue& item : more->array)
                        text += " | " + item.string;
                rows.push_back(text);
            }
        return rows;
    }

    // Selects `name` in the user list, refreshing it until it shows (bounded).
    ::testing::AssertionResult SelectUser(const std::string& name)
    {
        return e2e::lobby::SelectListedUser(
            name, [&] { return Rows(USERS); }, [&] { Click(LOBBY, REFRESH); },
            [&](int row) {
                return Ctl({ "select", "--title", LOBBY, "--control", std::to_string(USERS), "--row",
                               std::to_string(row) })
                            .exitCode
                        == 0
                    ? ::testing::AssertionSuccess()
                    : ::testing::AssertionFailure() << "cannot select " << name;
            });
    }

    // Waits (bounded) until the message list holds a row.
    bool WaitForMessage()
    {
        return test_support::PollUntil([&] { return !Rows(MESSAGES).empty(); }, std::chrono::seconds(60),
            std::chrono::milliseconds(300));
    }

    // Waits for the first stored message, opens it, and returns its text
    // when it is from `from` (then closes it), or why not.
    std::string ReadFirstMessageFrom(const std::string& from)
    {
        if (!WaitForMessage())
            return "<no message: " + m_run.Log() + ">";
        if (Ctl({ "select", "--title", LOBBY, "--control", std::to_string(MESSAGES), "--row", "0",
                    "--double" })
                .exitCode
            != 0)
            return "<the message list does not open it>";
        const std::string title = WithName(ShippedText("MISC_DIALOG_TITLES", 0), from);
        if (!WaitWindow(title))
            return "<no window '" + title + "'>";
        std::string text = Text(title, READ_TEXT);
        Ctl({ "key", "Escape", "--title", title });
        return text;
    }

    AgentRun& Run() { return m_run; }
    ChildProcess& Game() { return m_game; }

private:
    AgentRun m_run;
    ChildProcess m_game;
};

class Partners : public LobbyServerTest {
protected:
    std::vector<std::string> Programs() const override { return { AGENT, CTL, GAMESIM, SERVER, PARTNERS }; }

    void TearDown() override
    {
        m_partners.Stop(15000);
        for (const char* report : { "Sanitizer", "runtime error" })
            EXPECT_EQ(m_partners.Errors().find(report), std::string::npos) << m_partners.Errors();
    }

    // `seed` 0: seed 1 (Mira taunts in her first duel), and every invitation
    // is accepted.
    bool StartPartners(int count, int seed = 0)
    {
        std::vector<std::string> args { PARTNERS, "--server", "127.0.0.1", "--port", std::to_string(m_port),
            "--count", std::to_string(count), "--seed", std::to_string(seed == 0 ? 1 : seed), "--dir", m_root,
            "--bin", OW_BINARY_DIR "/bin", "--data", OW_SOURCE_DIR "/data" };
        if (seed == 0)
            args.push_back("--always-accept");
        return m_partners.Start(args, EnvironmentWith({}));
    }

    test_support::TempFolder m_folder { "ow-partners-e2e" };
    std::string m_root = m_folder.String() + "/partners";
    ChildProcess m_partners;
};

TEST_F(Partners, AnswerMessagesChatsAndDuelsThenEndOnSigterm)
{
    ServerRun server("");
    ASSERT_TRUE(server.Start(m_port));
    ASSERT_TRUE(StartPartners(2));
    std::string line;
    for (const char* name : { "Mira", "Tobias" })
        ASSERT_TRUE(m_partners.WaitForLine(std::string("partner ") + name + " is in the lobby", 60000, line))
            << m_partners.Output() << m_partners.Errors();

    User user;
    ASSERT_TRUE(user.Start(m_port,
        "record Player\n"
        "wait-flag ISAGENTRUNNING 20000\n"
        "wait-flag ISOPPREGISTERED 240000\n"
        "duel on\n"
        "opponent 30000\n"
        "send 3 32 30000\n"
        "expect 3 any 60000\n"
        "sync 1 60000\n"
        "outcome 0\n"
        "wait-clear POSTOUTCOME 10000\n"
        "duel off\n"
        "wait-clear ISOPPREGISTERED 60000\n"));

    // Both partners are listed; a private message to Mira comes back as her reply.
    ASSERT_TRUE(user.SelectUser("Tobias"));
    ASSERT_TRUE(user.SelectUser("Mira"));
    ASSERT_EQ(user.Click(LOBBY, MESSAGE_BUTTON).exitCode, 0);
    const std::string toMira = WithName(ShippedText("MISC_DIALOG_TITLES", 1), "Mira");
    ASSERT_TRUE(user.WaitWindow(toMira));
    ASSERT_EQ(user.Ctl({ "type", "Hello Mira, how are you?", "--title", toMira, "--control",
                           std::to_string(WRITE_TEXT) })
                  .exitCode,
        0);
    ASSERT_EQ(user.Click(toMira, OK_BUTTON).exitCode, 0);
    std::string reply = user.ReadFirstMessageFrom("Mira");
    const std::vector<std::string> miraSays = partners::CharacterAt(0).replies;
    EXPECT_NE(std::find(miraSays.begin(), miraSays.end(), reply), miraSays.end()) << reply;

    // A chat with Tobias: he joins, greets, and answers the user's line.
    ASSERT_TRUE(user.SelectUser("Tobias"));
    ASSERT_EQ(user.Click(LOBBY, CHAT_BUTTON).exitCode, 0);
    const std::string chat = ShippedText("CHATTITLEBAR", 0);
    ASSERT_TRUE(user.WaitWindow(chat));
    // His greeting, then his answer after the user's line.
    const std::vector<std::string> tobiasSays = partners::CharacterAt(1).chatLines;
    ASSERT_GE(tobiasSays.size(), 2u);
    auto transcriptHas = [&](const std::string& line) {
        return test_support::PollUntil(
            [&] { return user.Text(chat, TRANSCRIPT).find(line) != std::string::npos; },
            std::chrono::seconds(60), std::chrono::milliseconds(300));
    };
    ASSERT_TRUE(transcriptHas("<Tobias> " + tobiasSays[0])) << user.Text(chat, TRANSCRIPT);
    ASSERT_EQ(
        user.Ctl({ "type", "Nice to meet you!\n", "--title", chat, "--control", std::to_string(CHAT_INPUT) })
            .exitCode,
        0);
    EXPECT_TRUE(transcriptHas("<Player> Nice to meet you!\r\n<Tobias> " + tobiasSays[1]))
        << user.Text(chat, TRANSCRIPT);

    // A duel with Mira: she accepts; the games trade packets, synchronise and
    // post their outcomes, and both sides end up unregistered.
    ASSERT_TRUE(user.SelectUser("Mira"));
    ASSERT_EQ(user.Click(LOBBY, REGISTER_BUTTON).exitCode, 0);
    EXPECT_TRUE(user.Game().WaitForLine("opponent record Mira", 90000, line)) << user.Game().Output();
    EXPECT_TRUE(user.Game().WaitForLine("packet 2 received size 32 ok", 60000, line)) << user.Game().Output();
    // Mira taunts (her first duel, with this seed): the user's notice line shows it.
    const std::vector<std::string> miraTaunts = partners::CharacterAt(0).taunts;
    EXPECT_TRUE(test_support::PollUntil(
        [&] {
            std::string notice = user.Run().NoticeLine();
            return std::any_of(miraTaunts.begin(), miraTaunts.end(),
                [&](const std::string& taunt) { return notice.find(taunt) != std::string::npos; });
        },
        std::chrono::seconds(60), std::chrono::milliseconds(100)))
        << user.Run().NoticeLine();
    EXPECT_TRUE(user.Game().WaitForLine("flag SYNCDONE set reply 1 match", 60000, line))
        << user.Game().Output();
    EXPECT_TRUE(user.Run().WaitForLog("Posting GC_OUTCOME_WIN", 30000)) << user.Run().Log();
    EXPECT_TRUE(user.Game().WaitForLine("flag ISOPPREGISTERED clear", 60000, line)) << user.Game().Output();
    EXPECT_EQ(user.Game().WaitExit(15000), 0) << user.Game().Output();
    const std::string miraGame = ReadFile(m_root + "/Mira/game.log");
    EXPECT_NE(miraGame.find("opponent record Player"), std::string::npos) << miraGame;
    EXPECT_NE(miraGame.find("packet 2 received size 32 ok"), std::string::npos) << miraGame;
    EXPECT_NE(miraGame.find("flag SYNCDONE set reply 1 match"), std::string::npos) << miraGame;
    EXPECT_TRUE(test_support::PollUntil(
        [&] {
            return ReadFile(m_root + "/Mira/OW_Debug.txt").find("Posting GC_OUTCOME_") != std::string::npos;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(200)));

    // SIGTERM ends every partner and everything they started.
    ASSERT_GT(m_partners.Pid(), 0);
    kill(m_partners.Pid(), SIGTERM);
    EXPECT_EQ(m_partners.WaitExit(30000), 0) << m_partners.Errors();
    EXPECT_EQ(ProcessesIn(m_root), std::vector<std::string> {});
    EXPECT_NE(server.WaitForUsers(1).find("ok 1 users"), std::string::npos);
}

// With seed 21 Mira's first answer to a duel is "busy": she declines, writes
// to say so, and shows Do-Not-Disturb, which turns the next challenge down
// at once.
TEST_F(Partners, BusyPartnerDeclinesWritesAndShowsDoNotDisturb)
{
    ServerRun server("");
    ASSERT_TRUE(server.Start(m_port));
    ASSERT_TRUE(StartPartners(1, 21));
    std::string line;
    ASSERT_TRUE(m_partners.WaitForLine("partner Mira is in the lobby", 60000, line)) << m_partners.Errors();
    User user;
    ASSERT_TRUE(user.Start(m_port, "record Player\nquit\n"));

    ASSERT_TRUE(user.SelectUser("Mira"));
    ASSERT_EQ(user.Click(LOBBY, REGISTER_BUTTON).exitCode, 0);
    const std::string declined = WithName(ShippedText("MSGDUELDECLINE", 0), "Mira");
    EXPECT_NE(user.Run().NoticeLineWith(declined).find(declined), std::string::npos);
    EXPECT_NE(user.ReadFirstMessageFrom("Mira").find("busy"), std::string::npos);

    const std::string doNotDisturb = ShippedText("USERSTATUSSTRINGS", 1);
    EXPECT_TRUE(test_support::PollUntil(
        [&] {
            user.Click(LOBBY, REFRESH);
            for (const std::string& row : user.Rows(USERS, true))
                if (row.starts_with("Mira") && row.find(doNotDisturb) != std::string::npos)
                    return true;
            return false;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(500)))
        << testing::PrintToString(user.Rows(USERS, true));
}

// Mira shows her status in the lobby; an administrator kicks her while the
// server stays, and she signs in again and shows it again.
TEST_F(Partners, KickedPartnerSignsInAgainWithHerStatus)
{
    ServerRun server("");
    ASSERT_TRUE(server.Start(m_port));
    ASSERT_TRUE(StartPartners(1));
    std::string line;
    ASSERT_TRUE(m_partners.WaitForLine("partner Mira is in the lobby", 60000, line)) << m_partners.Errors();
    auto showsAvailable = [&] {
        return test_support::PollUntil(
            [&] {
                return server.Ctl("who").out.find("status=" + ShippedText("USERSTATUSSTRINGS", 3))
                    != std::string::npos;
            },
            std::chrono::seconds(30), std::chrono::milliseconds(300));
    };
    ASSERT_TRUE(showsAvailable()) << server.Ctl("who").out;
    auto kicked = server.Ctl("kick Mira");
    EXPECT_EQ(kicked.exitCode, 0) << kicked.out << kicked.err;
    EXPECT_TRUE(m_partners.WaitForLine("partner Mira is in the lobby", 90000, line)) << m_partners.Errors();
    EXPECT_TRUE(showsAvailable()) << server.Ctl("who").out;
    EXPECT_EQ(m_partners.Errors(), "");
}

// The server goes away under the partners: one line, exit code 1, nothing left.
TEST_F(Partners, ServerGoingAwayIsOneLineAndExitCodeOne)
{
    ServerRun server("");
    ASSERT_TRUE(server.Start(m_port));
    ASSERT_TRUE(StartPartners(1));
    std::string line;
    ASSERT_TRUE(m_partners.WaitForLine("partner Mira is in the lobby", 60000, line)) << m_partners.Errors();
    EXPECT_EQ(server.Terminate(), 0);
    EXPECT_EQ(m_partners.WaitExit(60000), 1) << m_partners.Errors();
    EXPECT_EQ(CountOf(m_partners.Errors(), "\n"), 1) << m_partners.Errors();
    EXPECT_NE(m_partners.Errors().find("went away"), std::string::npos) << m_partners.Errors();
    EXPECT_EQ(ProcessesIn(m_root), std::vector<std::string> {});
}

// A second start reuses the game folders: the settings follow the new
// command line, the partner's own files stay. A second run on the same
// folders while the first lives is refused in one line.
TEST_F(Partners, SecondStartReusesTheGameFoldersOneRunAtATime)
{
    ServerRun server("");
    ASSERT_TRUE(server.Start(m_port));
    std::string line;
    ASSERT_TRUE(StartPartners(1));
    ASSERT_TRUE(m_partners.WaitForLine("partner Mira is in the lobby", 60000, line)) << m_partners.Errors();
    RunResult twice = e2e::Run({ PARTNERS, "--server", "127.0.0.1", "--port", std::to_string(m_port),
                                   "--count", "1", "--dir", m_root, "--bin", OW_BINARY_DIR "/bin" },
        EnvironmentWith({}), 30000);
    EXPECT_EQ(twice.exitCode, 1);
    EXPECT_EQ(twice.err, "orbweave-partners: " + m_root + " is in use by another orbweave-partners\n");
    EXPECT_EQ(m_partners.Stop(30000), 0) << m_partners.Errors();
    const std::string folder = m_root + "/Mira";
    for (const char* file : { "/Orbweave.ini", "/Orbweave.txt", "/ScreenNames/Mira.scn", "/playface/Mira.pic",
             "/OrbWeave/Default", "/OrbWeave/OrbWeave_Options.dat" })
        EXPECT_TRUE(fs::exists(folder + file)) << file;
    std::ofstream(folder + "/notes.txt") << "the player's own file\n";
    std::ofstream(folder + "/Orbweave.ini") << "[Orbweave]\nServer=127.0.0.1\nPort=1\n";

    ASSERT_TRUE(StartPartners(1));
    ASSERT_TRUE(m_partners.WaitForLine("partner Mira is in the lobby", 60000, line)) << m_partners.Errors();
    EXPECT_EQ(m_partners.Stop(30000), 0) << m_partners.Errors();
    EXPECT_EQ(ReadFile(folder + "/notes.txt"), "the player's own file\n");
    EXPECT_NE(ReadFile(folder + "/Orbweave.ini").find("Port=" + std::to_string(m_port)), std::string::npos);
}

// No server at the port: one line that says so, exit code 1, nothing left.
TEST_F(Partners, MissingServerIsOneLineAndExitCodeOne)
{
    ASSERT_TRUE(StartPartners(2));
    EXPECT_EQ(m_partners.WaitExit(30000), 1);
    EXPECT_EQ(CountOf(m_partners.Errors(), "\n"), 1) << m_partners.Errors();
    EXPECT_NE(
        m_partners.Errors().find("no lobby server at 127.0.0.1:" + std::to_string(m_port)), std::string::npos)
        << m_partners.Errors();
    EXPECT_EQ(m_partners.Output(), "");
    EXPECT_EQ(ProcessesIn(m_root), std::vector<std::string> {});
}

} // namespace
