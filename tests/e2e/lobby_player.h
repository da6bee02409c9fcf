// A lobby player as a user is one: a headless agent in a game folder of its
// own, the game stand-in running beside it, and the automation client that
// clicks and types into the agent's windows. Its verbs are the user's steps
// (open the lobby, wait for a user, write, read, reply, challenge, accept,
// chat, unregister); each waits, bounded, for what the user would wait for
// and says what went wrong. What the player sees on the way goes to an
// optional observer, which the demo turns into its transcript.
//
// Shared by the end-to-end tests of the lobby's roads and by the demo.
#pragma once

#include "agent_run.h"
#include "window_tree.h"

#include "agent/resources/dialogs.h"
#include "agent/resources/invitation_dialogs.h"
#include "platform/base/json.h"
#include "tests/support/poll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace e2e {

// The lobby window and its dialogs, as a user meets them.
namespace lobby {

    inline const std::string TITLE = "OrbWeave Lobby";
    inline const std::string AGENT_CLASS = "wdl_WindowClass";
    // The class of the agent's dialogs.
    inline const std::string DIALOG_CLASS = "#32770";
    // The lobby server's own player, listed with the users.
    inline const std::string SERVER_PLAYER = "OrbWeave";

    // Whatever a test waits for in the lobby (a user listed, a row that
    // shows a change, a dialog) waits the end-to-end tests' one budget.
    constexpr int WAIT_MS = e2e::WAIT_MS;
    // Between two presses of refresh: longer than the hold after a rebuild,
    // during which a press is refused.
    constexpr int REFRESH_PAUSE_MS = 800;

    // Controls of the lobby window, by the names the program gives them.
    constexpr int CONNECT = agent::resources::IDC_LOBBY_CONNECT;
    constexpr int REGISTER = agent::resources::IDC_LOBBY_REGISTER;
    constexpr int CHAT = agent::resources::IDC_LOBBY_CHAT;
    constexpr int CLOSE_BOX = agent::resources::IDC_LOBBY_CLOSE;
    constexpr int MESSAGE = agent::resources::IDC_LOBBY_MESSAGE;
    constexpr int MESSAGES = agent::resources::IDC_LOBBY_MESSAGES;
    constexpr int USERS = agent::resources::IDC_LOBBY_USERS;
    constexpr int INFO = agent::resources::IDC_LOBBY_INFO;
    constexpr int FRIEND = agent::resources::IDC_LOBBY_FRIEND;
    constexpr int MUTE = agent::resources::IDC_LOBBY_MUTE;
    constexpr int FILTER = agent::resources::IDC_LOBBY_FILTER;
    constexpr int REFRESH = agent::resources::IDC_LOBBY_REFRESH;
    constexpr int OPPONENT_LINE = agent::resources::IDC_LOBBY_OPPONENT;
    constexpr int UNREGISTER = agent::resources::IDC_LOBBY_UNREGISTER;
    constexpr int DELETE_MESSAGE = agent::resources::IDC_LOBBY_DELETE;
    constexpr int PURGE = agent::resources::IDC_LOBBY_PURGE;
    constexpr int TOGGLE_AVAILABLE = agent::resources::IDC_LOBBY_AVAILABLE;
    constexpr int TOGGLE_DND = agent::resources::IDC_LOBBY_DND;
    constexpr int TOGGLE_HELP = agent::resources::IDC_LOBBY_HELP;
    // The read dialog, the write dialog and the accept/decline dialog.
    constexpr int READ_TEXT = agent::resources::IDC_READ_TEXT;
    constexpr int READ_REPLY = agent::resources::IDC_READ_REPLY;
    constexpr int WRITE_TEXT = agent::resources::IDC_WRITE_TEXT;
    constexpr int INVITATION_PROMPT = agent::resources::IDC_ACCEPT_PROMPT;
    constexpr int ACCEPT = agent::resources::IDC_ACCEPT;
    constexpr int OK_BUTTON = 1;
    constexpr int CANCEL_BUTTON = 2; // also the read dialog's Close
    // The chat window: its input line, transcript and members.
    constexpr int CHAT_INPUT = 1180;
    constexpr int CHAT_TRANSCRIPT = 1181;
    constexpr int CHAT_MEMBERS = 1182;

    // Presses refresh (`refresh()`), a pause apart, until `condition()`
    // holds or the wait budget is spent: the one way a test waits for the
    // user list to show a change. The last answer of `condition()`.
    template <typename Condition, typename Refresh>
    bool RefreshUntil(Condition&& condition, Refresh&& refresh)
    {
        return WaitUntil(
            [&] {
                if (condition())
                    return true;
                refresh();
                return false;
            },
            WAIT_MS, REFRESH_PAUSE_MS);
    }

    // Selects `name` in the user list, refreshing until the list shows it:
    // the one way every test picks a user. `rows()` reads the list's rows,
    // `refresh()` presses refresh, `select(i)` selects row i and says
    // whether it could.
    template <typename Rows, typename Refresh, typename Select>
    ::testing::AssertionResult SelectListedUser(
        const std::string& name, Rows&& rows, Refresh&& refresh, Select&& select)
    {
        std::vector<std::string> seen;
        int row = -1;
        const auto listed = [&] {
            seen = rows();
            for (size_t i = 0; i < seen.size(); ++i)
                if (seen[i] == name) {
                    row = static_cast<int>(i);
                    return true;
                }
            return false;
        };
        if (RefreshUntil(listed, refresh))
            return select(row);
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        failure << name << " is never listed:";
        for (const std::string& row : seen)
            failure << " " << row;
        return failure;
    }

    // `text` with its first "%s" replaced by `name`.
    inline std::string WithName(const std::string& text, const std::string& name)
    {
        std::string out = text;
        if (size_t at = out.find("%s"); at != std::string::npos)
            out.replace(at, 2, name);
        return out;
    }

    inline std::string ReadTitle(const std::string& from)
    {
        return WithName(ShippedText("MISC_DIALOG_TITLES", 0), from);
    }
    inline std::string WriteTitle(const std::string& to)
    {
        return WithName(ShippedText("MISC_DIALOG_TITLES", 1), to);
    }
    inline std::string InvitationTitle()
    {
        return ShippedText("MISC_DIALOG_TITLES", 2);
    }
    // The challenger's waiting dialog: the challenge button's caption and the name.
    inline std::string WaitingTitle(const std::string& to)
    {
        return ShippedText("WDLDLG_BUTTONS", 1) + ": " + to;
    }
    inline std::string ChatTitle()
    {
        return ShippedText("CHATTITLEBAR", 0);
    }

} // namespace lobby

// One control as automation describes it.
struct ControlState {
    bool found = false;
    std::string text;
    bool visible = false;
    bool enabled = false;
    std::vector<std::string> rows;
};

// Hears what a player sees: the player's name and one line.
using PlayerObserver = std::function<void(const std::string& who, const std::string& what)>;
// Called at the moments worth a picture (a dialog filled in and about to be
// confirmed): the player's name and the moment's name.
using MomentHook = std::function<void(const std::string& who, const std::string& moment)>;

class LobbyPlayer {
public:
    explicit LobbyPlayer(const std::string& name)
        : m_name(name)
        , m_run(name)
    {
    }
    // The stand-in goes first, then the agent (with the run folder).
    ~LobbyPlayer() { m_game.Stop(5000); }
    LobbyPlayer(const LobbyPlayer&) = delete;
    LobbyPlayer& operator=(const LobbyPlayer&) = delete;

    const std::string& Name() const { return m_name; }
    AgentRun& Run() { return m_run; }
    ChildProcess& Game() { return m_game; }
    void Observe(PlayerObserver observer) { m_observer = std::move(observer); }
    void OnMoment(MomentHook hook) { m_moment = std::move(hook); }

    // How long one verb waits for what the user waits for, in ms: generous,
    // so a loaded machine only makes a test slower; it stops a broken build.
    static constexpr int WAIT_MS = lobby::WAIT_MS;

    // The game stand-in's script after the record it writes: by default it
    // waits beside the agent until the agent ends.
    static constexpr const char* IDLE_GAME = "wait-clear ISAGENTRUNNING 600000\n";

    // A game's duel: it waits for the duel link and the opponent's record,
    // sends four numbered packets and expects four, synchronises (code 7),
    // posts `outcome` (0 win, 1 lose...), ends the duel and waits for the
    // link to end. The long waits cover the lobby steps a user takes first.
    static std::string DuelGame(int outcome)
    {
        return "wait-flag ISOPPREGISTERED 600000\n"
               "opponent 60000\n"
               "duel on\n"
               "send 4 48 60000\n"
               "expect 4 48 60000\n"
               "sync 7 60000\n"
               "outcome "
            + std::to_string(outcome)
            + "\n"
              "wait-clear POSTOUTCOME 30000\n"
              "duel off\n"
              "wait-clear ISOPPREGISTERED 600000\n"
              "flags\n";
    }

    // Lays out the game folder for the lobby server at `port` (with the
    // default theme when `withTheme`: the demo's pictures want it), starts
    // the stand-in (record and face picture, then `gameBody`) and the agent,
    // which joins the server at start as a fresh installation does.
    ::testing::AssertionResult Start(
        uint16_t port, const std::string& gameBody = IDLE_GAME, bool withTheme = false)
    {
        if (!m_run.Ready())
            return ::testing::AssertionFailure() << "no run folder";
        m_run.WriteSettings("Server=127.0.0.1\nPort=" + std::to_string(port) + "\n");
        std::error_code ignored;
        fs::copy_file(OW_SOURCE_DIR "/data/MP_UIstrings.txt", m_run.Dir() + "/MP_UIstrings.txt", ignored);
        if (withTheme) {
            auto theme = e2e::Run({ OW_BINARY_DIR "/bin/orbweave-theme", m_run.Dir() }, m_run.Env(), 60000);
            if (theme.exitCode != 0)
                return ::testing::AssertionFailure() << "theme: " << theme.err;
            // The decorative font, as `make run` installs it: a condensed
            // bold face where there is one (fonts-dejavu-extra), else DejaVu Sans.
            for (const char* font : { "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf",
                     "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf" })
                if (fs::copy_file(font, m_run.Dir() + "/Tt0127m_.ttf", ignored))
                    break;
        }
        std::string script = m_run.Dir() + "/game.script";
        std::ofstream(script) << "record " << m_name << " smile\nface smile 64\n"
                              << "wait-flag ISAGENTRUNNING 60000\n"
                              << gameBody;
        if (!m_game.Start({ GAMESIM, "--dir", m_run.Dir(), "--script", script }, m_run.Env()))
            return ::testing::AssertionFailure() << "cannot start " << GAMESIM;
        // The agent reads the record at start: it must be there first.
        std::string line;
        if (!m_game.WaitForLine("block created", 20000, line)
            || !m_game.WaitForLine("face smile written", 20000, line))
            return ::testing::AssertionFailure()
                << "no block or record: " << m_game.Output() << m_game.Errors();
        return m_run.Start();
    }

    // The plain way in: the game writes the record once and quits, or, with
    // `gameScript` (a whole script, record included), the stand-in runs it
    // beside the agent from before the agent starts; then the agent joins
    // the server at `port` and the lobby opens.
    ::testing::AssertionResult Join(uint16_t port, const std::string& gameScript = "")
    {
        if (!m_run.Ready())
            return ::testing::AssertionFailure() << "no run folder";
        m_run.WriteSettings("Server=127.0.0.1\nPort=" + std::to_string(port) + "\n");
        std::error_code ignored;
        fs::copy_file(OW_SOURCE_DIR "/data/MP_UIstrings.txt", m_run.Dir() + "/MP_UIstrings.txt", ignored);
        if (gameScript.empty()) {
            auto game = m_run.Game("record " + m_name + "\nquit\n");
            if (game.exitCode != 0)
                return ::testing::AssertionFailure() << m_name << "'s record: " << game.out << game.err;
        } else {
            std::string script = m_run.Dir() + "/game.script";
            std::ofstream(script) << gameScript;
            if (!m_game.Start({ GAMESIM, "--dir", m_run.Dir(), "--script", script }, m_run.Env()))
                return ::testing::AssertionFailure() << "cannot start " << GAMESIM;
            std::string line;
            if (!m_game.WaitForLine("block created", 20000, line))
                return ::testing::AssertionFailure() << "no block: " << m_game.Output() << m_game.Errors();
        }
        if (auto started = m_run.Start(); !started)
            return started;
        if (auto joined = Connect(); !joined)
            return joined;
        return OpenLobby();
    }

    // Stores the options with "Show System Messages" off (and auto-connect
    // on, as it is by default); before the agent starts.
    void HideSystemMessages()
    {
        fs::create_directories(m_run.Dir() + "/OrbWeave");
        std::string options;
        for (uint32_t field : { 90u, 0u, 1u, 0u }) // left %, top %, auto-connect, system messages
            for (int byte = 0; byte < 4; ++byte)
                options += static_cast<char>((field >> (8 * byte)) & 0xFF);
        std::ofstream(m_run.Dir() + "/OrbWeave/OrbWeave_Options.dat", std::ios::binary) << options;
    }

    // Waits until the debug log holds `text` `count` times.
    bool WaitForLogCount(const std::string& text, size_t count, int ms = WAIT_MS)
    {
        return test_support::PollUntil([&] { return Occurrences(m_run.Log(), text) >= count; },
            std::chrono::milliseconds(ms), std::chrono::milliseconds(100));
    }

    // Waits until the agent has joined the server's session at start.
    ::testing::AssertionResult Connect()
    {
        if (!m_run.WaitForLog("Everything worked", 30000))
            return ::testing::AssertionFailure() << m_name << " did not join: " << m_run.Log();
        // The welcome fades after a few seconds: only told, never required.
        if (m_observer)
            Notice();
        return ::testing::AssertionSuccess();
    }

    // A double click on the agent window opens the lobby.
    ::testing::AssertionResult OpenLobby()
    {
        auto click = Ctl({ "double-click", "--class", lobby::AGENT_CLASS });
        if (click.exitCode != 0)
            return ::testing::AssertionFailure() << "double click on the agent window: " << click.err;
        if (auto shown = WaitWindow(lobby::TITLE); !shown)
            return shown;
        Saw("the lobby opens: " + Read(lobby::OPPONENT_LINE).text);
        return ::testing::AssertionSuccess();
    }

    // Presses refresh until the user list holds `user`.
    ::testing::AssertionResult WaitUser(const std::string& user)
    {
        std::vector<std::string> rows;
        const bool listed = lobby::RefreshUntil(
            [&] {
                rows = Read(lobby::USERS).rows;
                return std::find(rows.begin(), rows.end(), user) != rows.end();
            },
            [&] { (void)Click(lobby::TITLE, lobby::REFRESH); });
        if (listed) {
            Saw("the user list shows " + Joined(rows));
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << m_name << " never listed " << user << ": " << Joined(rows);
    }

    // Selects `user` in the user list, pressing refresh until it is listed.
    ::testing::AssertionResult SelectUser(const std::string& user)
    {
        return lobby::SelectListedUser(
            user, [&] { return Read(lobby::USERS).rows; }, [&] { (void)Click(lobby::TITLE, lobby::REFRESH); },
            [&](int row) { return Select(lobby::USERS, row, false); });
    }

    // Selects `to`, presses Message, types `text` and sends it.
    ::testing::AssertionResult SendMessage(const std::string& to, const std::string& text)
    {
        if (auto found = WaitUser(to); !found)
            return found;
        if (auto selected = SelectUser(to); !selected)
            return selected;
        if (auto clicked = Press(lobby::TITLE, lobby::MESSAGE); !clicked)
            return clicked;
        Saw("writes to " + to + ": \"" + text + "\"");
        return WriteAndSend(lobby::WriteTitle(to), text);
    }

    // Waits until the message list holds `count` rows; the rows.
    std::vector<std::string> WaitMessages(size_t count)
    {
        std::vector<std::string> rows;
        (void)WaitUntil([&] { return (rows = Read(lobby::MESSAGES).rows).size() == count; }, WAIT_MS, 100);
        Saw("the message list shows " + Joined(rows));
        return rows;
    }

    // Double-clicks row `row` of the message list: a message from `from`
    // opens in the read dialog; its text.
    ::testing::AssertionResult OpenMessage(int row, const std::string& from, std::string& text)
    {
        if (auto opened = Select(lobby::MESSAGES, row, true); !opened)
            return opened;
        if (auto shown = WaitWindow(lobby::ReadTitle(from)); !shown)
            return shown;
        text = Text(lobby::ReadTitle(from), lobby::READ_TEXT);
        Saw("reads \"" + lobby::ReadTitle(from) + "\": \"" + text + "\"");
        Moment("read");
        return ::testing::AssertionSuccess();
    }

    // Closes the open read dialog of `from`'s message; the message stays.
    ::testing::AssertionResult CloseMessage(const std::string& from)
    {
        if (auto clicked = Press(lobby::ReadTitle(from), lobby::CANCEL_BUTTON); !clicked)
            return clicked;
        return WaitGone(lobby::ReadTitle(from));
    }

    // Reply in the open read dialog of `from`'s message: writes `text` back.
    ::testing::AssertionResult Reply(const std::string& from, const std::string& text)
    {
        if (auto clicked = Press(lobby::ReadTitle(from), lobby::READ_REPLY); !clicked)
            return clicked;
        Saw("replies to " + from + ": \"" + text + "\"");
        return WriteAndSend(lobby::WriteTitle(from), text);
    }

    // Selects `to` and presses the challenge (register) button, whatever
    // the answer.
    ::testing::AssertionResult Challenge(const std::string& to)
    {
        if (auto selected = SelectUser(to); !selected)
            return selected;
        Saw("challenges " + to + " with \"" + Read(lobby::REGISTER).text + "\"");
        return Press(lobby::TITLE, lobby::REGISTER);
    }

    // Selects `to` and presses the challenge (register) button; the waiting
    // dialog shows while the challenge is out.
    ::testing::AssertionResult Invite(const std::string& to)
    {
        if (auto found = WaitUser(to); !found)
            return found;
        if (auto challenged = Challenge(to); !challenged)
            return challenged;
        if (auto shown = WaitWindow(lobby::WaitingTitle(to)); !shown)
            return shown;
        Saw("waits in \"" + lobby::WaitingTitle(to) + "\"");
        Moment("waiting");
        return ::testing::AssertionSuccess();
    }

    // Opens the invitation in row `row` of the message list and accepts it.
    ::testing::AssertionResult Accept(int row = 0)
    {
        if (auto opened = Select(lobby::MESSAGES, row, true); !opened)
            return opened;
        const std::string title = lobby::InvitationTitle();
        if (auto shown = WaitWindow(title); !shown)
            return shown;
        Saw("is asked: \"" + Text(title, lobby::INVITATION_PROMPT) + "\" and accepts");
        Moment("invitation");
        if (auto clicked = Press(title, lobby::ACCEPT); !clicked)
            return clicked;
        return WaitGone(title);
    }

    // Accepts the chat invitation that arrives in the message list: the
    // chat window opens.
    ::testing::AssertionResult AcceptChat()
    {
        if (!test_support::PollUntil([&] { return !Read(lobby::MESSAGES).rows.empty(); },
                std::chrono::milliseconds(WAIT_MS), std::chrono::milliseconds(100)))
            return ::testing::AssertionFailure() << m_name << " got no invitation";
        if (auto accepted = Accept(0); !accepted)
            return accepted;
        return WaitWindow(lobby::ChatTitle());
    }

    // Selects `who` and presses Chat: the chat window opens, hosted here.
    ::testing::AssertionResult InviteToChat(const std::string& who)
    {
        if (auto selected = SelectUser(who); !selected)
            return selected;
        Saw("invites " + who + " to a chat");
        if (auto clicked = Press(lobby::TITLE, lobby::CHAT); !clicked)
            return clicked;
        return WaitWindow(lobby::ChatTitle());
    }

    // Types `line` into the chat window's input line and Enter.
    ::testing::AssertionResult Say(const std::string& line)
    {
        Saw("says in the chat: \"" + line + "\"");
        auto typed = Ctl({ "type", "--title", lobby::ChatTitle(), "--control",
            std::to_string(lobby::CHAT_INPUT), line + "\n" });
        if (typed.exitCode != 0)
            return ::testing::AssertionFailure() << "typing in the chat: " << typed.err;
        return ::testing::AssertionSuccess();
    }

    // Waits until the chat transcript holds `text`.
    ::testing::AssertionResult WaitChatLine(const std::string& text)
    {
        if (auto held = WaitText(lobby::ChatTitle(), lobby::CHAT_TRANSCRIPT, text); !held)
            return held;
        Saw("the chat shows \"" + text + "\"");
        return ::testing::AssertionSuccess();
    }

    // Closes the chat window by the close box of its picture.
    ::testing::AssertionResult LeaveChat()
    {
        Saw("closes the chat");
        auto clicked = Ctl({ "click", "--title", lobby::ChatTitle(), "--at", "380", "18" });
        if (clicked.exitCode != 0)
            return ::testing::AssertionFailure() << "the chat's close box: " << clicked.err;
        return WaitGone(lobby::ChatTitle());
    }

    // Presses Unregister: the duel link ends.
    ::testing::AssertionResult Unregister()
    {
        Saw("presses \"" + ShippedText("WDLDLG_BUTTONS", 11) + "\" (unregister)");
        return Press(lobby::TITLE, lobby::UNREGISTER);
    }

    // Waits until the lobby shows the duel link (`registered`, with
    // `opponent`) or its absence: exactly one of challenge and unregister
    // enabled, and the opponent line.
    ::testing::AssertionResult WaitRegistered(bool registered, const std::string& opponent = "")
    {
        const std::string line = registered ? lobby::WithName(ShippedText("OPPONENTSTAT", 0), opponent)
                                            : ShippedText("OPPONENTSTAT", 1);
        ControlState challenge;
        ControlState unregister;
        ControlState status;
        const bool shown = WaitUntil(
            [&] {
                challenge = Read(lobby::REGISTER);
                unregister = Read(lobby::UNREGISTER);
                status = Read(lobby::OPPONENT_LINE);
                return challenge.found && challenge.enabled != registered && unregister.enabled == registered
                    && status.text == line;
            },
            WAIT_MS, 100);
        if (shown) {
            Saw("the lobby shows \"" + status.text + "\", challenge "
                + (registered ? "disabled, unregister enabled" : "enabled, unregister disabled"));
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
            << m_name << (registered ? " never registered: " : " still registered: ") << "challenge enabled "
            << challenge.enabled << ", unregister enabled " << unregister.enabled << ", line '" << status.text
            << "'";
    }

    // Waits until the stand-in has printed a line starting with `prefix`
    // (anywhere in its output, so the order of waits does not matter).
    ::testing::AssertionResult WaitGameSays(const std::string& prefix, int ms = 60000)
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (true) {
            ReportGameLines();
            const std::string& out = m_game.Output();
            if (out.compare(0, prefix.size(), prefix) == 0 || out.find("\n" + prefix) != std::string::npos)
                return ::testing::AssertionSuccess();
            if (Clock::now() >= deadline)
                return ::testing::AssertionFailure()
                    << m_name << "'s game never said '" << prefix << "': " << m_game.Output();
            std::string ignored;
            if (!m_game.WaitForLine(std::string(1, '\x01'), 100, ignored))
                usleep(20000); // the output may have ended: no busy loop
        }
    }

    // Reports what the stand-in has printed since the last report.
    void ReportGame()
    {
        std::string ignored;
        m_game.WaitForLine(std::string(1, '\x01'), 10, ignored);
        ReportGameLines();
    }

    // The interface block's flag word as a game that looks now sees it.
    std::string BlockFlags()
    {
        // (Its first line, "block opened flags ...", is the same word; the
        // command's own line follows.)
        auto look = m_run.Game("flags\nquit\n");
        size_t at = look.out.find("\nflags ");
        if (look.exitCode != 0 || at == std::string::npos)
            return "<no flags: " + look.out + look.err + ">";
        std::string flags = look.out.substr(at + 1, look.out.find('\n', at + 1) - at - 1);
        Saw("the game's block: " + flags);
        return flags;
    }

    // The notice line, reported when it differs from the last one reported.
    std::string Notice()
    {
        std::string line = m_run.NoticeLine();
        if (line != m_lastNotice && !line.empty())
            Saw("notice: " + line);
        m_lastNotice = line;
        return line;
    }

    ::testing::AssertionResult SeesNotice(const std::string& text)
    {
        std::string line = m_run.NoticeLineWith(text);
        if (line.find(text) == std::string::npos)
            return ::testing::AssertionFailure()
                << m_name << " never saw the notice '" << text << "': " << line;
        if (line != m_lastNotice)
            Saw("notice: " + line);
        m_lastNotice = line;
        return ::testing::AssertionSuccess();
    }

    // A PNG of this player's whole screen.
    ::testing::AssertionResult Snap(const std::string& file)
    {
        auto snapped = Ctl({ "snap", "--screen", "--out", file });
        if (snapped.exitCode != 0)
            return ::testing::AssertionFailure() << "snap: " << snapped.err;
        return ::testing::AssertionSuccess();
    }

    // Control `id` of window `title` (the lobby unless named).
    ControlState Read(int id, const std::string& title = lobby::TITLE)
    {
        ControlState state;
        auto tree = Ctl({ "--json", "tree", "--title", title });
        platform::base::JsonValue answer;
        std::string error;
        if (tree.exitCode != 0 || platform::base::ParseJson(tree.out, answer, error) != 0)
            return state;
        const platform::base::JsonValue* window = answer.Find("window");
        const platform::base::JsonValue* found = window ? FindControl(*window, id) : nullptr;
        if (!found)
            return state;
        state.found = true;
        state.text = found->StringOr("text", "");
        state.visible = found->BoolOr("visible", false);
        state.enabled = found->BoolOr("enabled", false);
        if (const platform::base::JsonValue* rows = found->Find("rows"); rows && rows->IsArray())
            for (const platform::base::JsonValue& row : rows->array)
                state.rows.push_back(row.StringOr("text", ""));
        return state;
    }

    std::string Text(const std::string& title, int id)
    {
        auto text = Ctl({ "text", "--title", title, "--control", std::to_string(id) });
        if (text.exitCode != 0)
            return "<" + text.err + ">";
        std::string out = text.out;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    ::testing::AssertionResult WaitWindow(const std::string& title, int ms = 30000)
    {
        auto waited = Ctl({ "wait", "window", "--title", title, "--timeout", std::to_string(ms) });
        if (waited.exitCode != 0)
            return ::testing::AssertionFailure() << m_name << ": no window '" << title << "': " << waited.err;
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult WaitGone(const std::string& title, int ms = 30000)
    {
        auto waited = Ctl({ "wait", "gone", "--title", title, "--timeout", std::to_string(ms) });
        if (waited.exitCode != 0)
            return ::testing::AssertionFailure()
                << m_name << ": window '" << title << "' stayed: " << waited.err;
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult WaitText(
        const std::string& title, int id, const std::string& text, int ms = 30000)
    {
        auto waited = Ctl({ "wait", "text", "--title", title, "--control", std::to_string(id), "--text", text,
            "--contains", "--timeout", std::to_string(ms) });
        if (waited.exitCode != 0)
            return ::testing::AssertionFailure()
                << m_name << ": " << id << " never held '" << text << "', holds '" << Text(title, id) << "'";
        return ::testing::AssertionSuccess();
    }

    // The rows of list `id` of window `title`.
    std::vector<std::string> Rows(int id, const std::string& title = lobby::TITLE)
    {
        return Read(id, title).rows;
    }
    bool Enabled(int id, const std::string& title = lobby::TITLE) { return Read(id, title).enabled; }

    // Waits until list `id` of `title` shows `rows`; the last rows seen.
    std::vector<std::string> WaitRows(const std::string& title, int id, const std::vector<std::string>& rows)
    {
        std::vector<std::string> seen;
        test_support::PollUntil([&] { return (seen = Rows(id, title)) == rows; },
            std::chrono::milliseconds(WAIT_MS), std::chrono::milliseconds(100));
        return seen;
    }

    // The handle of the first visible dialog without a title (the taunt bar,
    // the count-down, the forfeit prompt), waiting up to `ms`; "0" when none.
    std::string UntitledDialog(int ms = WAIT_MS)
    {
        std::string handle = "0";
        test_support::PollUntil(
            [&] {
                auto listed = Ctl({ "--json", "list" });
                platform::base::JsonValue answer;
                std::string error;
                if (listed.exitCode != 0 || platform::base::ParseJson(listed.out, answer, error) != 0)
                    return false;
                const platform::base::JsonValue* windows = answer.Find("windows");
                if (!windows || !windows->IsArray())
                    return false;
                for (const platform::base::JsonValue& w : windows->array)
                    if (w.StringOr("class", "") == lobby::DIALOG_CLASS && w.StringOr("text", "x").empty()
                        && w.BoolOr("visible", false)) {
                        handle = std::to_string(static_cast<long long>(w.NumberOr("handle", 0)));
                        return true;
                    }
                return false;
            },
            std::chrono::milliseconds(ms), std::chrono::milliseconds(200));
        return handle;
    }

    // One click on control `id` of window `title`, or typing into it, as
    // automation answers.
    RunResult Click(const std::string& title, int id)
    {
        return Ctl({ "click", "--title", title, "--control", std::to_string(id) });
    }
    RunResult Type(const std::string& title, int id, const std::string& text)
    {
        return Ctl({ "type", text, "--title", title, "--control", std::to_string(id) });
    }

    // Selects row `row` of list `list` of the lobby, with a double click when `twice`.
    ::testing::AssertionResult Select(int list, int row, bool twice)
    {
        std::vector<std::string> args { "select", "--title", lobby::TITLE, "--control", std::to_string(list),
            "--row", std::to_string(row) };
        if (twice)
            args.push_back("--double");
        auto selected = Ctl(args);
        if (selected.exitCode != 0)
            return ::testing::AssertionFailure()
                << m_name << ": row " << row << " of " << list << ": " << selected.err;
        return ::testing::AssertionSuccess();
    }

    RunResult Ctl(std::vector<std::string> args) { return m_run.Ctl(std::move(args)); }

private:
    void Saw(const std::string& what)
    {
        if (m_observer)
            m_observer(m_name, what);
    }

    void Moment(const std::string& moment)
    {
        if (m_moment)
            m_moment(m_name, moment);
    }

    // Every line of the stand-in not reported yet.
    void ReportGameLines()
    {
        const std::string& out = m_game.Output();
        size_t end;
        while ((end = out.find('\n', m_gameReported)) != std::string::npos) {
            Saw("game: " + out.substr(m_gameReported, end - m_gameReported));
            m_gameReported = end + 1;
        }
    }

    // How many times `text` occurs in `in`.
    static size_t Occurrences(const std::string& in, const std::string& text)
    {
        size_t count = 0;
        for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1))
            ++count;
        return count;
    }

    static std::string Joined(const std::vector<std::string>& rows)
    {
        std::string out = "[";
        for (const std::string& row : rows)
            out += (out.size() > 1 ? ", \"" : "\"") + row + "\"";
        return out + "]";
    }

    ::testing::AssertionResult Press(const std::string& title, int id)
    {
        auto clicked = Click(title, id);
        if (clicked.exitCode != 0)
            return ::testing::AssertionFailure()
                << m_name << ": click on " << id << " in '" << title << "': " << clicked.err;
        return ::testing::AssertionSuccess();
    }

    // Types `text` into the write dialog `title` and presses Send.
    ::testing::AssertionResult WriteAndSend(const std::string& title, const std::string& text)
    {
        if (auto shown = WaitWindow(title); !shown)
            return shown;
        auto typed = Type(title, lobby::WRITE_TEXT, text);
        if (typed.exitCode != 0)
            return ::testing::AssertionFailure() << "typing: " << typed.err;
        if (std::string shown = Text(title, lobby::WRITE_TEXT); shown != text)
            return ::testing::AssertionFailure()
                << "typed '" << text << "', the dialog shows '" << shown << "'";
        Moment("write");
        if (auto sent = Press(title, lobby::OK_BUTTON); !sent)
            return sent;
        return WaitGone(title);
    }

    std::string m_name;
    AgentRun m_run;
    ChildProcess m_game;
    PlayerObserver m_observer;
    MomentHook m_moment;
    std::string m_lastNotice;
    size_t m_gameReported = 0;
};

} // namespace e2e
