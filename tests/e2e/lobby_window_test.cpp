// The lobby window as a user meets it, with real headless agents driven
// through automation and a real orbweave-server on a loopback port: opened
// from the agent window while offline with its three ways to connect, closed
// by its close box, connected over TCP/IP, listing the other agents with
// status and rating, sorting by each column, friend and mute badges (and the
// refusal of a protected one), status toggles seen by another agent, a player
// leaving, stored messages deleted and purged, and the disconnect back to the
// ways to connect.
#include "agent/resources/dialogs.h"
#include "agent_run.h"
#include "lobby_player.h"
#include "server_run.h"
#include "window_tree.h"

#include "platform/base/json.h"
#include "tests/support/poll.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using platform::base::JsonValue;

const std::string THEME = OW_BINARY_DIR "/bin/orbweave-theme";
const std::string LOBBY_TITLE = "OrbWeave Lobby";
// The lobby server's own player, listed with the users (its default name).
const std::string SERVER_PLAYER = "OrbWeave";

// Control ids of the lobby window.
constexpr int CONNECT = agent::resources::IDC_LOBBY_CONNECT;
constexpr int REGISTER = agent::resources::IDC_LOBBY_REGISTER;
constexpr int CHAT = agent::resources::IDC_LOBBY_CHAT;
constexpr int MESSAGE = agent::resources::IDC_LOBBY_MESSAGE;
constexpr int INFO = agent::resources::IDC_LOBBY_INFO;
constexpr int FILTER = agent::resources::IDC_LOBBY_FILTER;
constexpr int UNREGISTER = agent::resources::IDC_LOBBY_UNREGISTER;
constexpr int CLOSE_BOX = agent::resources::IDC_LOBBY_CLOSE;
constexpr int MESSAGES = agent::resources::IDC_LOBBY_MESSAGES;
constexpr int USERS = agent::resources::IDC_LOBBY_USERS;
constexpr int FRIEND = agent::resources::IDC_LOBBY_FRIEND;
constexpr int MUTE = agent::resources::IDC_LOBBY_MUTE;
constexpr int REFRESH = agent::resources::IDC_LOBBY_REFRESH;
constexpr int DELETE_MESSAGE = agent::resources::IDC_LOBBY_DELETE;
constexpr int PURGE = agent::resources::IDC_LOBBY_PURGE;
constexpr int TOGGLE_DND = agent::resources::IDC_LOBBY_DND;
constexpr int TOGGLE_HELP = agent::resources::IDC_LOBBY_HELP;

// Image indices of the badge list, by badge kind (the list adds them in
// kind order).
constexpr int IMAGE_PLAIN = 0;
constexpr int IMAGE_FRIEND = 1;
constexpr int IMAGE_GUNSLINGER = 2;
constexpr int IMAGE_MUTED = 7;

struct Row {
    std::string text;
    std::vector<std::string> subitems;
    int image = -1;
    bool selected = false;
};

struct Control {
    bool found = false;
    std::string text;
    bool visible = false;
    bool enabled = false;
    std::vector<Row> rows;
    std::vector<std::string> headers;
    std::vector<int> widths;
};

// Where the lobby's list should be clicked to reach column `column`'s header.
int HeaderX(int column)
{
    static const int widths[] = { 125, 137, 58 };
    int x = 10;
    for (int c = 0; c < column; ++c)
        x += widths[c];
    return x;
}

class Agent {
public:
    explicit Agent(const std::string& name)
        : m_name(name)
        , m_run(name)
    {
    }

    // Starts with the lobby server at `port`: joined at once when it runs.
    ::testing::AssertionResult Start(uint16_t port, int ranking, bool withTheme = false)
    {
        m_run.WriteSettings("Server=127.0.0.1\nPort=" + std::to_string(port) + "\n");
        auto game = m_run.Game("record " + m_name + "\nquit\n");
        if (game.exitCode != 0)
            return ::testing::AssertionFailure() << game.out << game.err;
        SetRanking(ranking);
        if (withTheme)
            e2e::Run({ THEME, m_run.Dir() }, EnvironmentWith({}), 20000);
        return m_run.Start();
    }

    AgentRun& Run() { return m_run; }
    const std::string& Name() const { return m_name; }

    e2e::RunResult Ctl(std::vector<std::string> args) { return m_run.Ctl(std::move(args)); }

    ::testing::AssertionResult OpenLobby()
    {
        auto click = Ctl({ "double-click", "--class", "wdl_WindowClass" });
        if (click.exitCode != 0)
            return ::testing::AssertionFailure() << click.err;
        return WaitLobby();
    }

    ::testing::AssertionResult WaitLobby()
    {
        auto waited = Ctl({ "wait", "window", "--title", LOBBY_TITLE, "--timeout", "15000" });
        if (waited.exitCode != 0)
            return ::testing::AssertionFailure() << "no lobby: " << waited.err;
        return ::testing::AssertionSuccess();
    }

    e2e::RunResult Click(int id)
    {
        return Ctl({ "click", "--title", LOBBY_TITLE, "--control", std::to_string(id) });
    }

    ::testing::AssertionResult WaitControlText(int id, const std::string& text)
    {
        auto waited = Ctl({ "wait", "text", "--title", LOBBY_TITLE, "--control", std::to_string(id), "--text",
            text, "--exact", "--timeout", "20000" });
        if (waited.exitCode != 0)
            return ::testing::AssertionFailure() << id << " never showed '" << text << "': " << waited.err;
        return ::testing::AssertionSuccess();
    }

    Control Read(int id)
    {
        Control control;
        auto tree = Ctl({ "--json", "tree", "--title", LOBBY_TITLE });
        JsonValue answer;
        std::string error;
        if (tree.exitCode != 0 || platform::base::ParseJson(tree.out, answer, error) != 0)
            return control;
        const JsonValue* window = answer.Find("window");
        const JsonValue* found = window ? FindControl(*window, id) : nullptr;
        if (!found)
            return control;
        control.found = true;
        control.text = found->StringOr("text", "");
        control.visible = found->BoolOr("visible", false);
        control.enabled = found->BoolOr("enabled", false);
        if (const JsonValue* rows = found->Find("rows"); rows && rows->IsArray()) {
            for (const JsonValue& r : rows->array) {
                Row row;
                row.text = r.StringOr("text", "");
                row.image = static_cast<int>(r.NumberOr("image", -1));
                row.selected = r.BoolOr("selected", false);
                if (const JsonValue* sub = r.Find("subitems"); sub && sub->IsArray())
                    for (const JsonValue& s : sub->array)
                        row.subitems.push_back(s.string);
                control.rows.push_back(row);
            }
        }
        if (const JsonValue* columns = found->Find("columns"); columns && columns->IsArray())
            for (const JsonValue& c : columns->array) {
                control.headers.push_back(c.StringOr("text", ""));
                control.widths.push_back(static_cast<int>(c.NumberOr("width", -1)));
            }
        return control;
    }

    std::vector<std::string> UserNames()
    {
        std::vector<std::string> names;
        for (const Row& row : Read(USERS).rows)
            names.push_back(row.text);
        return names;
    }

    // Presses refresh until the user list shows `names` in that order, or
    // the lobby's wait budget is spent. Returns the last names seen.
    std::vector<std::string> RefreshUntil(const std::vector<std::string>& names)
    {
        std::vector<std::string> seen;
        RefreshUntilTrue([&] { return (seen = UserNames()) == names; });
        return seen;
    }

    // Presses refresh, a pause apart, until `condition()` holds or the
    // lobby's wait budget is spent. The last answer of `condition()`.
    template <typename Condition> bool RefreshUntilTrue(Condition&& condition)
    {
        return e2e::lobby::RefreshUntil(condition, [&] { Click(REFRESH); });
    }

    // Selects `name` in the user list, refreshing until it shows (bounded).
    ::testing::AssertionResult SelectUser(const std::string& name)
    {
        return e2e::lobby::SelectListedUser(
            name, [&] { return UserNames(); }, [&] { Click(REFRESH); },
            [&](int row) -> ::testing::AssertionResult {
                auto selected = Ctl({ "select", "--title", LOBBY_TITLE, "--control", std::to_string(USERS),
                    "--row", std::to_string(row) });
                if (selected.exitCode != 0)
                    return ::testing::AssertionFailure() << selected.err;
                return ::testing::AssertionSuccess();
            });
    }

    int ImageOf(const std::string& name)
    {
        for (const Row& row : Read(USERS).rows)
            if (row.text == name)
                return row.image;
        return -1;
    }

    void ClickHeader(int column)
    {
        Ctl({ "click", "--title", LOBBY_TITLE, "--control", std::to_string(USERS), "--at",
            std::to_string(HeaderX(column)), "5" });
    }

    void Snap(const std::string& file)
    {
        if (const char* folder = std::getenv("OW_LOBBY_SNAP_DIR"))
            Ctl({ "snap", "--title", LOBBY_TITLE, "--out", std::string(folder) + "/" + file });
    }

    std::string BadgeFile() const { return ReadFile(FindFile("badges.dat")); }
    std::string MessageFilePath() const { return FindFile("globalmsg.dat"); }
    std::string OptionsFilePath() const { return FindFile("orbweave_options.dat"); }

private:
    // The screen-name record's QTL ranking (u16 at byte 1838).
    void SetRanking(int ranking)
    {
        std::string path = m_run.Dir() + "/ScreenNames/" + m_name + ".scn";
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(1838);
        char bytes[2] = { static_cast<char>(ranking & 0xFF), static_cast<char>(ranking >> 8) };
        file.write(bytes, 2);
    }

    std::string FindFile(const std::string& lowerName) const
    {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(m_run.Dir(), ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::string name = it->path().filename().string();
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (name == lowerName)
                return it->path().string();
        }
        return {};
    }

    std::string m_name;
    AgentRun m_run;
};

// A badge file with one entry: `name` wears badge `kind`.
void WriteBadgeFile(const std::string& dir, const std::string& name, uint32_t kind)
{
    fs::create_directories(dir + "/OrbWeave");
    std::string bytes(4 + 20, '\0');
    bytes[0] = 1;
    bytes.replace(4, name.size(), name);
    for (int i = 0; i < 4; ++i)
        bytes[20 + i] = static_cast<char>((kind >> (8 * i)) & 0xFF);
    // Whole or not at all: the agent may be reading the file for a rebuild.
    std::ofstream(dir + "/OrbWeave/Badges.new", std::ios::binary) << bytes;
    fs::rename(dir + "/OrbWeave/Badges.new", dir + "/OrbWeave/Badges.dat");
}

class LobbyWindow : public LobbyServerTest {
protected:
    std::vector<std::string> Programs() const override { return { AGENT, CTL, GAMESIM, SERVER, THEME }; }
};

TEST_F(LobbyWindow, FromTheWaysToConnectThroughASessionAndBack)
{
    // Alice starts while no server runs: her start-up connection fails and
    // she stays offline.
    Agent alice("Alice");
    ASSERT_TRUE(alice.Start(m_port, 1600, true));
    EXPECT_NE(alice.Run().NoticeLineWith(ShippedText("DEFAULTFAIL", 0)).find(ShippedText("DEFAULTFAIL", 0)),
        std::string::npos);

    // A double click on the agent window opens the lobby with the three ways
    // to connect, the local network's on top; the user commands wait.
    ASSERT_TRUE(alice.OpenLobby());
    Control list = alice.Read(USERS);
    ASSERT_TRUE(list.found);
    EXPECT_EQ(list.headers, std::vector<std::string> { ShippedText("DIALOGPROMPTS", 0) });
    std::vector<std::string> ways;
    for (const Row& row : list.rows)
        ways.push_back(row.text);
    EXPECT_EQ(ways,
        (std::vector<std::string> { ShippedText("DIALOGPROMPTS", 3), ShippedText("DIALOGPROMPTS", 2),
            ShippedText("DIALOGPROMPTS", 1) }));
    EXPECT_EQ(alice.Read(CONNECT).text, ShippedText("BUTTON_CONNECT", 0));
    for (int id : { REGISTER, CHAT, MESSAGE, INFO, FRIEND, MUTE, FILTER, REFRESH })
        EXPECT_FALSE(alice.Read(id).enabled) << id;
    EXPECT_FALSE(alice.Read(1048).found); // the old, hidden "Boot All" button is gone
    alice.Snap("lobby_offline.png");

    // The close box brings the agent window back.
    ASSERT_EQ(alice.Click(CLOSE_BOX).exitCode, 0);
    EXPECT_EQ(alice.Ctl({ "wait", "gone", "--title", LOBBY_TITLE }).exitCode, 0);
    EXPECT_EQ(alice.Ctl({ "wait", "window", "--class", "wdl_WindowClass" }).exitCode, 0);

    // With the server up, the TCP/IP row and Connect join its session, and
    // the lobby comes back connected.
    ServerRun server("");
    ASSERT_TRUE(server.Start(m_port));
    ASSERT_TRUE(alice.OpenLobby());
    ASSERT_EQ(
        alice.Ctl({ "select", "--title", LOBBY_TITLE, "--control", std::to_string(USERS), "--row", "2" })
            .exitCode,
        0);
    ASSERT_EQ(alice.Click(CONNECT).exitCode, 0);
    ASSERT_TRUE(alice.WaitLobby());
    ASSERT_TRUE(alice.WaitControlText(CONNECT, ShippedText("BUTTON_DISCONNECT", 0)));
    EXPECT_TRUE(alice.Run().WaitForLog("Everything worked")) << alice.Run().Log();
    for (int id : { REGISTER, CHAT, MESSAGE, INFO, FRIEND, MUTE, FILTER, REFRESH })
        EXPECT_TRUE(alice.Read(id).enabled) << id;
    EXPECT_FALSE(alice.Read(UNREGISTER).enabled);
    EXPECT_EQ(alice.Read(USERS).headers,
        (std::vector<std::string> { ShippedText("USERLISTCOLUMNS", 0), ShippedText("USERLISTCOLUMNS", 1),
            ShippedText("USERLISTCOLUMNS", 2) }));

    // Bob joins: the two list each other (and the server's own player).
    Agent bob("Bob");
    ASSERT_TRUE(bob.Start(m_port, 1700));
    ASSERT_TRUE(bob.Run().WaitForLog("Everything worked")) << bob.Run().Log();
    const std::vector<std::string> two { "Alice", "Bob", SERVER_PLAYER };
    EXPECT_EQ(alice.RefreshUntil(two), two);
    ASSERT_TRUE(bob.OpenLobby());
    EXPECT_EQ(bob.RefreshUntil(two), two);

    // Carol, whom Alice's badge file gives a reputation badge, makes three.
    Agent carol("Carol");
    ASSERT_TRUE(carol.Start(m_port, 1500));
    ASSERT_TRUE(carol.Run().WaitForLog("Everything worked")) << carol.Run().Log();
    ASSERT_TRUE(carol.OpenLobby());

    // Status toggles: Alice and Bob offer help, Carol does not want to be
    // disturbed; the others see it.
    ASSERT_EQ(alice.Click(TOGGLE_HELP).exitCode, 0);
    ASSERT_EQ(bob.Click(TOGGLE_HELP).exitCode, 0);
    ASSERT_EQ(carol.Click(TOGGLE_DND).exitCode, 0);
    const std::string help = ShippedText("USERSTATUSSTRINGS", 0);
    const std::string dnd = ShippedText("USERSTATUSSTRINGS", 1);
    struct Listed {
        std::string name, status, rating;
    };
    const std::vector<Listed> expected { { "Alice", help, "1600" }, { "Bob", help, "1700" },
        { "Carol", dnd, "1500" } };
    auto listedAsExpected = [&](const std::vector<Row>& rows) {
        if (rows.size() != 4)
            return false;
        for (size_t i = 0; i < expected.size(); ++i)
            if (rows[i].text != expected[i].name || rows[i].subitems.size() != 2
                || rows[i].subitems[0] != expected[i].status || rows[i].subitems[1] != expected[i].rating)
                return false;
        return rows[3].text == SERVER_PLAYER;
    };
    std::vector<Row> rows;
    alice.RefreshUntilTrue([&] { return listedAsExpected(rows = alice.Read(USERS).rows); });
    // A row's shown status follows an update at once, its record (what the
    // sorts below use) only at the next rebuild, and a press of refresh while
    // a rebuild runs is refused: the rows above may come from a rebuild that
    // began before the status changes. Carol's reputation badge, written into
    // Alice's badge file only now, shows in no row until a rebuild that began
    // after it, and so after the status changes had reached Alice.
    WriteBadgeFile(alice.Run().Dir(), "Carol", 2);
    EXPECT_TRUE(alice.RefreshUntilTrue([&] { return alice.ImageOf("Carol") == IMAGE_GUNSLINGER; }));
    rows = alice.Read(USERS).rows;
    ASSERT_EQ(rows.size(), 4u);
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(rows[i].text, expected[i].name);
        ASSERT_EQ(rows[i].subitems.size(), 2u);
        EXPECT_EQ(rows[i].subitems[0], expected[i].status);
        EXPECT_EQ(rows[i].subitems[1], expected[i].rating);
    }
    const std::vector<std::string> three { "Alice", "Bob", "Carol", SERVER_PLAYER };
    EXPECT_EQ(bob.RefreshUntil(three), three);

    // Sorting by each column: a click on its header.
    struct Sort {
        int column;
        std::vector<std::string> order;
    };
    const Sort sorts[] = {
        { 2, { "Bob", "Alice", "Carol", SERVER_PLAYER } }, // rating, highest first
        { 1, { "Carol", "Alice", "Bob", SERVER_PLAYER } }, // status, then name
        { 0, { "Alice", "Bob", "Carol", SERVER_PLAYER } }, // name
    };
    for (const Sort& sort : sorts) {
        SCOPED_TRACE(sort.column);
        alice.ClickHeader(sort.column);
        EXPECT_EQ(alice.UserNames(), sort.order);
    }

    // Friend and mute set and clear the badge icon and the badge file.
    struct BadgeStep {
        int button;
        int image;
        bool inFile;
    };
    const BadgeStep steps[] = { { FRIEND, IMAGE_FRIEND, true }, { FRIEND, IMAGE_PLAIN, false },
        { MUTE, IMAGE_MUTED, true }, { MUTE, IMAGE_PLAIN, false } };
    for (const BadgeStep& step : steps) {
        SCOPED_TRACE(std::to_string(step.button) + " -> " + std::to_string(step.image));
        ASSERT_TRUE(alice.SelectUser("Bob"));
        ASSERT_EQ(alice.Click(step.button).exitCode, 0);
        EXPECT_EQ(alice.ImageOf("Bob"), step.image);
        std::string badges = alice.BadgeFile();
        bool listed = false;
        for (size_t at = 4; at + 20 <= badges.size(); at += 20)
            listed |= badges.compare(at, 4, "Bob\0", 4) == 0 && badges[at + 16] != 0;
        EXPECT_EQ(listed, step.inFile);
    }
    // Carol's reputation badge is not swapped for a friend's.
    EXPECT_EQ(alice.ImageOf("Carol"), IMAGE_GUNSLINGER);
    std::string before = alice.BadgeFile();
    ASSERT_TRUE(alice.SelectUser("Carol"));
    ASSERT_EQ(alice.Click(FRIEND).exitCode, 0);
    EXPECT_NE(alice.Run().NoticeLineWith(ShippedText("NOBADGEMUTE", 0)).find(ShippedText("NOBADGEMUTE", 0)),
        std::string::npos);
    EXPECT_EQ(alice.ImageOf("Carol"), IMAGE_GUNSLINGER);
    EXPECT_EQ(alice.BadgeFile(), before);

    // Carol leaves: gone at the next refresh.
    EXPECT_EQ(carol.Run().Process().Stop(15000), 0);
    EXPECT_EQ(alice.RefreshUntil(two), two);

    // Stored messages: two from the server, one deleted, then all purged.
    ASSERT_EQ(server.Ctl("say First notice").exitCode, 0);
    ASSERT_EQ(server.Ctl("say Second notice").exitCode, 0);
    Control messages;
    test_support::PollUntil([&] { return (messages = alice.Read(MESSAGES)).rows.size() >= 2; },
        std::chrono::milliseconds(e2e::lobby::WAIT_MS), std::chrono::milliseconds(100));
    ASSERT_EQ(messages.rows.size(), 2u);
    alice.Snap("lobby_connected.png");
    ASSERT_EQ(
        alice.Ctl({ "select", "--title", LOBBY_TITLE, "--control", std::to_string(MESSAGES), "--row", "0" })
            .exitCode,
        0);
    ASSERT_EQ(alice.Click(DELETE_MESSAGE).exitCode, 0);
    messages = alice.Read(MESSAGES);
    ASSERT_EQ(messages.rows.size(), 1u);
    EXPECT_NE(messages.rows[0].text.find("Second notice"), std::string::npos) << messages.rows[0].text;
    ASSERT_EQ(alice.Click(PURGE).exitCode, 0);
    EXPECT_TRUE(alice.Read(MESSAGES).rows.empty());
    EXPECT_EQ(alice.MessageFilePath(), "");

    // The user widens the name column by its header divider.
    ASSERT_EQ(
        alice
            .Ctl({ "drag", "--title", LOBBY_TITLE, "--control", std::to_string(USERS), "--from",
                std::to_string(HeaderX(1) - 10) + ",5", "--to", std::to_string(HeaderX(1) + 35) + ",5" })
            .exitCode,
        0);
    EXPECT_EQ(alice.Read(USERS).widths, (std::vector<int> { 170, 137, 58 }));

    // Disconnect: back to the ways to connect.
    ASSERT_EQ(alice.Click(CONNECT).exitCode, 0);
    ASSERT_TRUE(alice.WaitLobby());
    ASSERT_TRUE(alice.WaitControlText(CONNECT, ShippedText("BUTTON_CONNECT", 0)));
    EXPECT_EQ(alice.Read(USERS).rows.size(), 3u);
    EXPECT_EQ(alice.Read(USERS).headers, std::vector<std::string> { ShippedText("DIALOGPROMPTS", 0) });
    EXPECT_FALSE(alice.Read(REFRESH).enabled);

    // The width outlives the agent: saved in the options file at exit, and
    // the lobby of the next run (joined at start) shows it.
    EXPECT_EQ(alice.Run().Process().Stop(15000), 0);
    std::string options = ReadFile(alice.OptionsFilePath());
    ASSERT_EQ(options.size(), 36u);
    EXPECT_EQ(static_cast<uint8_t>(options[24]) | static_cast<uint8_t>(options[25]) << 8, 170);
    ASSERT_TRUE(alice.Run().Start());
    ASSERT_TRUE(alice.Run().WaitForLog("Everything worked")) << alice.Run().Log();
    ASSERT_TRUE(alice.OpenLobby());
    EXPECT_EQ(alice.Read(USERS).widths, (std::vector<int> { 170, 137, 58 }));
}

} // namespace
