// `make demo`: the lobby shown from end to end with two real agents, a real
// orbweave-server on a loopback port and a game stand-in beside each agent,
// all headless and driven as users would drive them (clicks and typing
// through the automation socket). Alice and Bob connect, see each other,
// exchange a message and its reply, chat, then duel: challenge, accept,
// numbered packets both ways, a synchronisation, the outcomes, unregister.
//
// Into the output folder go transcript.txt (what each side saw, in order,
// with the time since the start), one PNG of each side's screen per step
// (and of the dialogs on the way), and each agent's debug log and game
// output. The last line says PASS or FAIL; the exit code is 0 or 1.
//
//   lobby_demo [output folder]        (default: build/demo under the source tree)
//
// Every wait is bounded, and no step starts once DEMO_LIMIT_S have passed,
// so the demo ends by itself.
#include "tests/e2e/lobby_player.h"
#include "tests/e2e/server_run.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace e2e;

// The whole scenario takes well under a minute on an idle machine; this
// bound only stops a broken build from running on.
constexpr int DEMO_LIMIT_S = 600;

// Runs the lobby scenario as a chain of named steps, writing each observation to the transcript
// and to stdout with the seconds since construction, and taking a picture of both screens after
// each step that succeeds.
class Demo {
public:
    explicit Demo(const fs::path& out)
        : m_out(out)
    {
    }

    // Returns 0 only when every step passed and both agents ended with exit code 0; any earlier
    // setup problem returns 1 before a single program is started.
    int Run()
    {
        std::error_code ignored;
        // Errors are swallowed: if the folder cannot be made, the iteration below finds nothing
        // and the transcript open fails just after.
        fs::create_directories(m_out, ignored);
        // Removes the pictures and the .txt files (transcript and logs) of an earlier run, so the
        // folder holds only this run's output; files with other extensions stay.
        for (const auto& entry : fs::directory_iterator(m_out, ignored))
            if (entry.path().extension() == ".png" || entry.path().extension() == ".txt")
                fs::remove(entry.path(), ignored);
        m_transcript.open(m_out / "transcript.txt");
        if (!m_transcript) {
            std::printf("FAIL: cannot write %s\n", (m_out / "transcript.txt").c_str());
            return 1;
        }
        // Checked before anything starts, so a missing build fails in a moment instead of after a
        // timeout.
        for (const std::string& program : { AGENT, CTL, GAMESIM, SERVER })
            if (!IsExecutable(program)) {
                std::printf("FAIL: %s is not built\n", program.c_str());
                return 1;
            }
        Note("demo", "two agents, a lobby server and two game stand-ins on 127.0.0.1, all headless");

        bool passed = Scenario();
        // Runs for both players even when the scenario stopped early.
        for (LobbyPlayer* player : { &m_alice, &m_bob })
            player->Notice();
        // Pictures named failed_alice.png and failed_bob.png show where things stood when a step
        // failed.
        if (!passed)
            for (LobbyPlayer* player : { &m_alice, &m_bob })
                player->Snap((m_out / ("failed_" + Lower(player->Name()) + ".png")).string());
        // Finish is called first so the programs are always stopped and their logs kept, even
        // after a failed scenario.
        passed = Finish() && passed;

        // m_failure begins with ": " or " at step", so it reads straight on from "FAIL"; on
        // success it is not shown.
        std::string verdict = passed ? "PASS" : "FAIL" + m_failure;
        Note("demo", verdict);
        std::printf("transcript and pictures in %s\n", fs::absolute(m_out).c_str());
        std::printf("%s\n", verdict.c_str());
        return passed ? 0 : 1;
    }

private:
    // One step: its name, what it does, and the pictures taken after it.
    bool Step(const std::string& name, const std::function<::testing::AssertionResult()>& body)
    {
        // Checked only between steps: a step already running is bounded by its own waits, not by
        // this limit.
        if (Elapsed() > DEMO_LIMIT_S) {
            m_failure = ": the demo ran past " + std::to_string(DEMO_LIMIT_S) + " s before \"" + name + "\"";
            return false;
        }
        // Incremented before the body, so pictures taken inside the body carry this step's number.
        ++m_step;
        Note("demo", "--- step " + std::to_string(m_step) + ": " + name);
        ::testing::AssertionResult result = body();
        if (!result) {
            m_failure = " at step " + std::to_string(m_step) + " (" + name + "): " + result.message();
            return false;
        }
        // Pictures are taken only after a success; a failure is pictured once, by Run, under the
        // failed_ names.
        for (LobbyPlayer* player : { &m_alice, &m_bob }) {
            player->ReportGame();
            player->Notice();
            Picture(*player, Slug(name));
        }
        return true;
    }

    bool Scenario()
    {
        // Whatever either player reports goes into the same transcript, in the order it happens.
        m_alice.Observe([this](const std::string& who, const std::string& what) { Note(who, what); });
        m_bob.Observe([this](const std::string& who, const std::string& what) { Note(who, what); });
        auto moment = [this](const std::string& who, const std::string& what) {
            // Any name other than Alice's is pictured on Bob's side.
            Picture(who == m_alice.Name() ? m_alice : m_bob, what);
        };
        m_alice.OnMoment(moment);
        m_bob.OnMoment(moment);

        // A port of 0 means no loopback port was reserved, so the server is not started at all.
        uint16_t port = m_reserved.Port();
        if (port == 0 || !m_server.Start(port)) {
            m_failure = ": the lobby server did not start";
            return false;
        }
        Note("server", "orbweave-server listens on 127.0.0.1:" + std::to_string(port));

        // The steps are joined with &&, so the first failure skips every later step, and that
        // step's message stays in m_failure.
        return Step("connect",
                   [&] {
                       // Both agents are started before either connects.
                       for (LobbyPlayer* player : { &m_alice, &m_bob }) {
                           auto started
                               = player->Start(port, LobbyPlayer::DuelGame(player == &m_alice ? 0 : 1), true);
                           if (!started)
                               return started;
                       }
                       for (LobbyPlayer* player : { &m_alice, &m_bob })
                           if (auto joined = player->Connect(); !joined)
                               return joined;
                       return ::testing::AssertionSuccess();
                   })
            && Step("see each other",
                [&] {
                    // Each side opens its lobby and waits until the other's name is listed.
                    for (LobbyPlayer* player : { &m_alice, &m_bob }) {
                        if (auto opened = player->OpenLobby(); !opened)
                            return opened;
                        if (auto listed = player->WaitUser(player == &m_alice ? "Bob" : "Alice"); !listed)
                            return listed;
                    }
                    return ::testing::AssertionSuccess();
                })
            && Step("message", [&] { return Message(); }) && Step("reply", [&] { return Reply(); })
            && Step("chat", [&] { return Chat(); })
            && Step("challenge", [&] { return m_alice.Invite("Bob"); })
            && Step("accept", [&] { return Accept(); }) && Step("packets", [&] { return Packets(); })
            && Step("sync", [&] { return BothGamesSay("flag SYNCDONE set reply 7 match"); })
            && Step("outcome", [&] { return Outcome(); }) && Step("unregister", [&] { return Unregister(); });
    }

    ::testing::AssertionResult Message()
    {
        // Alice sends; Bob's list must then hold exactly one row.
        if (auto sent = m_alice.SendMessage("Bob", "Fancy a duel after supper?"); !sent)
            return sent;
        if (m_bob.WaitMessages(1).size() != 1)
            return ::testing::AssertionFailure() << "Bob's message list did not show the message";
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult Reply()
    {
        std::string text;
        // Bob's copy of the text is not checked; only Alice's copy of the reply is compared below.
        if (auto opened = m_bob.OpenMessage(0, "Alice", text); !opened)
            return opened;
        if (auto replied = m_bob.Reply("Alice", "Gladly. Bring your best deck!"); !replied)
            return replied;
        if (m_alice.WaitMessages(1).size() != 1)
            return ::testing::AssertionFailure() << "the reply did not reach Alice's message list";
        if (auto opened = m_alice.OpenMessage(0, "Bob", text); !opened)
            return opened;
        // The reply must arrive word for word, or the step fails and shows what Alice read.
        if (text != "Gladly. Bring your best deck!")
            return ::testing::AssertionFailure() << "Alice read '" << text << "'";
        return m_alice.CloseMessage("Bob");
    }

    ::testing::AssertionResult Chat()
    {
        // The chat invitation reaches Bob as a row in his message list, which he accepts like the
        // challenge later.
        if (auto invited = m_alice.InviteToChat("Bob"); !invited)
            return invited;
        std::vector<std::string> rows = m_bob.WaitMessages(1);
        if (rows.size() != 1)
            return ::testing::AssertionFailure() << "Bob got no chat invitation";
        if (auto accepted = m_bob.Accept(0); !accepted)
            return accepted;
        if (auto joined = m_bob.WaitWindow(lobby::ChatTitle()); !joined)
            return joined;
        // Alice sees Bob's join line before either speaks, so neither line can be lost to a window
        // that is not open yet.
        if (auto joined = m_alice.WaitChatLine("Bob has joined"); !joined)
            return joined;
        // Pairs each speaker with the other side, so every line is checked where it must arrive,
        // in the form "<Name> text".
        struct Line {
            LobbyPlayer* speaker;
            LobbyPlayer* listener;
            std::string text;
        };
        for (const Line& line : { Line { &m_alice, &m_bob, "Good luck, Bob!" },
                 Line { &m_bob, &m_alice, "You too. May the best deck win." } }) {
            if (auto said = line.speaker->Say(line.text); !said)
                return said;
            if (auto heard = line.listener->WaitChatLine("<" + line.speaker->Name() + "> " + line.text);
                !heard)
                return heard;
        }
        // Taken here because the step's own pictures come after the chat has closed.
        Picture(m_alice, "chat_open");
        Picture(m_bob, "chat_open");
        if (auto left = m_alice.LeaveChat(); !left)
            return left;
        // Bob waits until his chat window goes away after Alice leaves.
        return m_bob.WaitGone(lobby::ChatTitle());
    }

    ::testing::AssertionResult Accept()
    {
        // The notice text is built from the shipped INVITEBANNER string with Alice's name in it.
        if (auto told = m_bob.SeesNotice(lobby::WithName(ShippedText("INVITEBANNER", 0), "Alice")); !told)
            return told;
        if (m_bob.WaitMessages(1).size() != 1)
            return ::testing::AssertionFailure() << "the challenge is not in Bob's message list";
        if (auto accepted = m_bob.Accept(0); !accepted)
            return accepted;
        if (auto told = m_alice.SeesNotice(lobby::WithName(ShippedText("MSGDUELACCEPT", 0), "Bob")); !told)
            return told;
        // The duel counts as linked only when each side shows the other as registered.
        if (auto linked = m_alice.WaitRegistered(true, "Bob"); !linked)
            return linked;
        return m_bob.WaitRegistered(true, "Alice");
    }

    ::testing::AssertionResult Packets()
    {
        // The prefix ends in a space, so any record after it is accepted.
        if (auto records = BothGamesSay("opponent record "); !records)
            return records;
        // Packets 0 to 3, 48 bytes each, must be reported by both games in number order.
        for (int number = 0; number < 4; ++number)
            if (auto got = BothGamesSay("packet " + std::to_string(number) + " received size 48 ok"); !got)
                return got;
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult Outcome()
    {
        if (auto posted = BothGamesSay("flag POSTOUTCOME clear"); !posted)
            return posted;
        struct Posted {
            LobbyPlayer* player;
            std::string line;
        };
        for (const Posted& posted :
            { Posted { &m_alice, "Posting GC_OUTCOME_WIN" }, Posted { &m_bob, "Posting GC_OUTCOME_LOSE" } }) {
            // Alice's agent must log the win and Bob's the loss, each within 30 s.
            if (!posted.player->Run().WaitForLog(posted.line, 30000))
                return ::testing::AssertionFailure()
                    << posted.player->Name() << "'s agent never logged " << posted.line;
            Note(posted.player->Name(), "agent log: " + posted.line);
        }
        return BothGamesSay("flag ISDUELACTIVE cleared");
    }

    ::testing::AssertionResult Unregister()
    {
        if (auto pressed = m_alice.Unregister(); !pressed)
            return pressed;
        if (auto told = m_bob.SeesNotice(ShippedText("OPPONENTDROP", 0)); !told)
            return told;
        for (LobbyPlayer* player : { &m_alice, &m_bob }) {
            if (auto free = player->WaitRegistered(false); !free)
                return free;
            if (auto ended = player->WaitGameSays("flag ISOPPREGISTERED clear"); !ended)
                return ended;
            std::string flags = player->BlockFlags();
            // A block string that still names ISOPPREGISTERED, or that begins with "<", fails the
            // step.
            if (flags.find("ISOPPREGISTERED") != std::string::npos || flags.find("<") == 0)
                return ::testing::AssertionFailure() << player->Name() << "'s block: " << flags;
        }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult BothGamesSay(const std::string& prefix)
    {
        // Alice is checked before Bob, so Bob's wait only begins once Alice's has ended.
        for (LobbyPlayer* player : { &m_alice, &m_bob })
            if (auto said = player->WaitGameSays(prefix); !said)
                return said;
        return ::testing::AssertionSuccess();
    }

    // Ends the programs in order (games, agents, server) and keeps their logs.
    bool Finish()
    {
        // Games go first, then agents, then the server; only an agent's exit code can fail the
        // run.
        bool clean = true;
        for (LobbyPlayer* player : { &m_alice, &m_bob }) {
            std::string name = Lower(player->Name());
            player->Game().Stop(5000);
            // Up to 15 s for the agent to end; any exit code other than 0 counts against the run.
            int agent = player->Run().Process().Stop(15000);
            if (agent != 0) {
                Note(player->Name(), "the agent ended with " + std::to_string(agent));
                // Only the first failure reason is kept; a later one does not overwrite a failing
                // step's message.
                m_failure += m_failure.empty() ? ": " + player->Name() + "'s agent did not end cleanly" : "";
                clean = false;
            }
            // Each temporary stream is closed when its statement ends, so the file is complete
            // before the next program is stopped.
            std::ofstream(m_out / (name + "_game.txt")) << player->Game().Output() << player->Game().Errors();
            std::ofstream(m_out / (name + "_OW_Debug.txt")) << player->Run().Log();
        }
        // The server's exit code is recorded in the transcript but does not decide the verdict.
        int server = m_server.Terminate();
        std::ofstream(m_out / "server.txt") << m_server.Process().Output() << m_server.Process().Errors();
        Note("server", "ended with " + std::to_string(server));
        return clean;
    }

    void Picture(LobbyPlayer& player, const std::string& what)
    {
        // The name is cut off to fit 128 bytes.
        char file[128];
        // For example, step 3 "message" on Bob's side gives 03_message_bob.png.
        std::snprintf(
            file, sizeof file, "%02d_%s_%s.png", m_step, what.c_str(), Lower(player.Name()).c_str());
        if (player.Snap((m_out / file).string()))
            Note(player.Name(), std::string("picture ") + file);
        else
            Note(player.Name(), std::string("no picture ") + file);
    }

    void Note(const std::string& who, const std::string& what)
    {
        // The time is padded to 8 characters and the name to 7, so 12.5 s from "server" begins
        // with "  12.500 s  server  ".
        char line[64];
        std::snprintf(line, sizeof line, "%8.3f s  %-7s ", Elapsed(), who.c_str());
        // Flushed line by line, so the transcript is complete up to the last note even if the
        // process is killed.
        m_transcript << line << what << "\n" << std::flush;
        std::printf("%s%s\n", line, what.c_str());
        std::fflush(stdout);
    }

    double Elapsed() const
    {
        // Counts in seconds, as a fraction, from m_start.
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    }

    static std::string Lower(std::string text)
    {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    // Turns a step name into part of a file name: "see each other" becomes "see_each_other".
    static std::string Slug(std::string text)
    {
        for (char& c : text)
            c = c == ' ' ? '_' : c;
        return text;
    }

    fs::path m_out;
    std::ofstream m_transcript;
    // Set when the Demo is constructed, so every time in the transcript counts from then.
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    // Stays 0 before the first step, so pictures taken then begin with "00".
    int m_step = 0;
    // Empty until something fails; Run appends it to "FAIL".
    std::string m_failure;
    LoopbackSocket m_reserved { false };
    // Members are built in this order, so the port is reserved before the server object and the
    // players exist.
    ServerRun m_server { "" };
    LobbyPlayer m_alice { "Alice" };
    LobbyPlayer m_bob { "Bob" };
};

} // namespace

int main(int argc, char** argv)
{
    // Adjacent string literals join into one path under the source tree when no folder is given.
    fs::path out = argc > 1 ? fs::path(argv[1]) : fs::path(OW_SOURCE_DIR "/build/demo");
    Demo demo(out);
    return demo.Run();
}
