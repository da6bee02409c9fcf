// Private messages, duel challenges and the duel's own dialogs as users meet
// them: real headless agents driven through the automation socket, a real
// orbweave-server on a loopback port and, for the duel, an orbweave-gamesim
// beside each agent. Every wait is bounded.
#include "agent/resources/dialogs.h"
#include "agent/resources/invitation_dialogs.h"
#include "agent_run.h"
#include "lobby_player.h"
#include "server_run.h"
#include "window_tree.h"

#include "platform/base/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using namespace e2e::lobby;

// Controls of the dialogs the lobby's own names leave out.
constexpr int READ_DELETE = agent::resources::IDC_READ_DELETE;
constexpr int DECLINE = agent::resources::IDC_DECLINE;
constexpr int TAUNT_TEXT = 1075;
constexpr int FORFEIT_TEXT = 1183;

class Invitations : public LobbyServerTest {
protected:
    void SetUp() override
    {
        LobbyServerTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_server.Start(m_port));
    }

    // `from` challenges `to`, who opens the challenge from his message list.
    void ChallengeOpened(LobbyPlayer& from, LobbyPlayer& to)
    {
        ASSERT_TRUE(from.Challenge(to.Name()));
        ASSERT_TRUE(from.WaitWindow(WaitingTitle(to.Name())));
        ASSERT_EQ(to.WaitMessages(1).size(), 1u);
        ASSERT_TRUE(to.Select(MESSAGES, 0, true));
        ASSERT_TRUE(to.WaitWindow(m_invitationTitle));
    }

    const std::string m_invitationTitle = ShippedText("MISC_DIALOG_TITLES", 2);
    ServerRun m_server { "" };
};

TEST_F(Invitations, PrivateMessagesWrittenReadAnsweredAndRefused)
{
    LobbyPlayer alice("Alice");
    LobbyPlayer bob("Bob");
    ASSERT_TRUE(alice.Join(m_port));
    ASSERT_TRUE(bob.Join(m_port));

    // Alice writes; Bob finds it in his message list and opens it.
    ASSERT_TRUE(alice.SendMessage("Bob", "Fancy a game & a chat? %s"));
    ASSERT_EQ(bob.WaitMessages(1).size(), 1u);
    ASSERT_TRUE(bob.Select(MESSAGES, 0, true));
    const std::string fromAlice = WithName(ShippedText("MISC_DIALOG_TITLES", 0), "Alice");
    ASSERT_TRUE(bob.WaitWindow(fromAlice));
    // A peer's text is shown as it came.
    EXPECT_EQ(bob.Text(fromAlice, READ_TEXT), "Fancy a game & a chat? %s");

    // Reply: the message goes from Bob's list and the answer reaches Alice.
    ASSERT_EQ(bob.Click(fromAlice, READ_REPLY).exitCode, 0);
    const std::string toAlice = WithName(ShippedText("MISC_DIALOG_TITLES", 1), "Alice");
    ASSERT_TRUE(bob.WaitWindow(toAlice));
    bob.Type(toAlice, WRITE_TEXT, "Sure, after nine.");
    bob.Click(toAlice, OK_BUTTON);
    EXPECT_TRUE(bob.WaitMessages(0).empty());
    ASSERT_EQ(alice.WaitMessages(1).size(), 1u);

    // Alice reads it and deletes it.
    ASSERT_TRUE(alice.Select(MESSAGES, 0, true));
    const std::string fromBob = WithName(ShippedText("MISC_DIALOG_TITLES", 0), "Bob");
    ASSERT_TRUE(alice.WaitWindow(fromBob));
    EXPECT_EQ(alice.Text(fromBob, READ_TEXT), "Sure, after nine.");
    ASSERT_EQ(alice.Click(fromBob, READ_DELETE).exitCode, 0);
    EXPECT_TRUE(alice.WaitMessages(0).empty());

    // Bob mutes Alice: her next message is refused and she is told.
    ASSERT_TRUE(bob.SelectUser("Alice"));
    ASSERT_EQ(bob.Click(TITLE, MUTE).exitCode, 0);
    ASSERT_TRUE(alice.SendMessage("Bob", "Are you there?"));
    EXPECT_TRUE(alice.SeesNotice(ShippedText("MUTED_MESSAGE", 0)));
    // Bob unmutes her and asks not to be disturbed: refused the same way.
    ASSERT_TRUE(bob.SelectUser("Alice"));
    ASSERT_EQ(bob.Click(TITLE, MUTE).exitCode, 0);
    ASSERT_EQ(bob.Click(TITLE, TOGGLE_DND).exitCode, 0);
    usleep(500000);
    ASSERT_TRUE(alice.SendMessage("Bob", "Still there?"));
    EXPECT_TRUE(alice.SeesNotice(ShippedText("MUTED_MESSAGE", 0)));
    usleep(500000);
    EXPECT_TRUE(bob.Rows(MESSAGES).empty());

    // Bob leaves while Alice writes to him: she is told he is gone.
    ASSERT_TRUE(alice.SelectUser("Bob"));
    ASSERT_EQ(alice.Click(TITLE, MESSAGE).exitCode, 0);
    const std::string toBob = WithName(ShippedText("MISC_DIALOG_TITLES", 1), "Bob");
    ASSERT_TRUE(alice.WaitWindow(toBob));
    EXPECT_EQ(bob.Run().Process().Stop(15000), 0);
    m_server.WaitForUsers(1);
    usleep(1500000);
    alice.Type(toBob, WRITE_TEXT, "Bye?");
    alice.Click(toBob, OK_BUTTON);
    EXPECT_TRUE(alice.SeesNotice(WithName(ShippedText("NOT_ONLINE", 0), "Bob")));
}

TEST_F(Invitations, ChallengeWithdrawnDeclinedRefusedAndUnanswered)
{
    LobbyPlayer alice("Alice");
    LobbyPlayer bob("Bob");
    ASSERT_TRUE(alice.Join(m_port));
    ASSERT_TRUE(bob.Join(m_port));
    const std::string waiting = WaitingTitle("Bob");

    // Withdrawn: Alice cancels her waiting dialog; Bob's stored challenge goes.
    ASSERT_TRUE(alice.Challenge("Bob"));
    ASSERT_TRUE(alice.WaitWindow(waiting));
    EXPECT_EQ(alice.Text(waiting, 1183), WithName(ShippedText("INVITE_TEXT", 0), "Bob"));
    EXPECT_TRUE(bob.SeesNotice(WithName(ShippedText("INVITEBANNER", 0), "Alice")));
    ASSERT_EQ(bob.WaitMessages(1).size(), 1u);
    ASSERT_EQ(alice.Click(waiting, CANCEL_BUTTON).exitCode, 0);
    ASSERT_TRUE(alice.WaitWindow("OrbWeave"));
    EXPECT_EQ(alice.Text("OrbWeave", 1178), WithName(ShippedText("INVITE_TEXT", 1), "Bob"));
    // The box ends the challenge's thread: its close is not waited for.
    alice.Click("OrbWeave", OK_BUTTON);
    EXPECT_TRUE(bob.SeesNotice(WithName(ShippedText("INVITE_TEXT", 3), "Alice")));
    EXPECT_TRUE(bob.WaitMessages(0).empty());

    // Declined from Bob's message list.
    ASSERT_TRUE(alice.WaitGone("OrbWeave"));
    ASSERT_TRUE(alice.Challenge("Bob"));
    ASSERT_TRUE(alice.WaitWindow(waiting));
    ASSERT_EQ(bob.WaitMessages(1).size(), 1u);
    ASSERT_TRUE(bob.Select(MESSAGES, 0, true));
    ASSERT_TRUE(bob.WaitWindow(m_invitationTitle));
    bob.Click(m_invitationTitle, DECLINE);
    EXPECT_TRUE(alice.SeesNotice(WithName(ShippedText("MSGDUELDECLINE", 0), "Bob")));
    EXPECT_TRUE(alice.WaitGone(waiting));
    EXPECT_TRUE(bob.WaitMessages(0).empty());

    // A muted challenger is declined without Bob seeing anything.
    ASSERT_TRUE(bob.SelectUser("Alice"));
    ASSERT_EQ(bob.Click(TITLE, MUTE).exitCode, 0);
    ASSERT_TRUE(alice.Challenge("Bob"));
    EXPECT_TRUE(alice.SeesNotice(WithName(ShippedText("MSGDUELDECLINE", 0), "Bob")));
    EXPECT_TRUE(alice.WaitGone(waiting));
    usleep(500000);
    EXPECT_TRUE(bob.Rows(MESSAGES).empty());
    ASSERT_TRUE(bob.SelectUser("Alice"));
    ASSERT_EQ(bob.Click(TITLE, MUTE).exitCode, 0);

    // Both challenge each other at once: no hang, nobody linked; whatever
    // is left waiting can be withdrawn.
    ASSERT_TRUE(alice.SelectUser("Bob"));
    ASSERT_TRUE(bob.SelectUser("Alice"));
    alice.Click(TITLE, REGISTER);
    bob.Click(TITLE, REGISTER);
    usleep(3000000);
    for (LobbyPlayer* player : { &alice, &bob }) {
        SCOPED_TRACE(player->Name());
        std::string title = WaitingTitle(player == &alice ? "Bob" : "Alice");
        EXPECT_EQ(player->Run().Log().find("Posting"), std::string::npos);
        EXPECT_EQ(player->Ctl({ "ping" }).exitCode, 0);
        if (player->Ctl({ "wait", "window", "--title", title, "--timeout", "100" }).exitCode == 0) {
            player->Click(title, CANCEL_BUTTON);
            EXPECT_TRUE(player->WaitWindow("OrbWeave"));
            player->Click("OrbWeave", OK_BUTTON);
        }
    }
    EXPECT_EQ(alice.Run().Log().find(WithName(ShippedText("MSGDUELACCEPT", 0), "Bob")), std::string::npos);

    // Bob stops answering: Alice's opponent test gives up in its time and
    // tells her; she can challenge again afterwards.
    ASSERT_TRUE(alice.WaitGone("OrbWeave"));
    ASSERT_TRUE(alice.SelectUser("Bob"));
    kill(bob.Run().Process().Pid(), SIGSTOP);
    alice.Click(TITLE, REGISTER);
    // (Each wait is shorter than the test's 30 s, so it is asked for in parts.)
    bool timedOut = false;
    for (int part = 0; part < 3 && !timedOut; ++part)
        timedOut = alice.WaitWindow("OrbWeave", 20000);
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(alice.Text("OrbWeave", 1178), ShippedText("GENERIC_TIMEOUT", 0));
    alice.Click("OrbWeave", OK_BUTTON);
    kill(bob.Run().Process().Pid(), SIGCONT);
    EXPECT_TRUE(alice.WaitGone("OrbWeave"));
    EXPECT_NE(alice.Ctl({ "wait", "window", "--title", waiting, "--timeout", "500" }).exitCode, 0);
}

// Bob is busy for Alice twice over: while he answers Carol's challenge, and
// once he is linked with Carol. Each time Alice's opponent test hears "busy",
// she is told so, no challenge of hers reaches Bob and she waits for nothing.
TEST_F(Invitations, ChallengeOfABusyPlayerIsRefused)
{
    LobbyPlayer alice("Alice");
    LobbyPlayer bob("Bob");
    LobbyPlayer carol("Carol");
    for (LobbyPlayer* player : { &alice, &bob, &carol })
        ASSERT_TRUE(player->Join(m_port)) << player->Name();
    const std::string busyAnswer = "<invite> Received 1 from Bob";

    // Carol challenges Bob, and Bob opens her challenge.
    ChallengeOpened(carol, bob);
    ASSERT_FALSE(HasFatalFailure());

    // Alice challenges him while he answers.
    ASSERT_TRUE(alice.Challenge("Bob"));
    EXPECT_TRUE(alice.WaitForLogCount(busyAnswer, 1)) << alice.Run().Log();
    EXPECT_TRUE(alice.SeesNotice(ShippedText("ALREADY_REGISTERED", 0)));

    // Bob takes Carol's challenge; Alice, trying again, finds him linked.
    ASSERT_EQ(bob.Click(m_invitationTitle, ACCEPT).exitCode, 0);
    EXPECT_TRUE(carol.SeesNotice(WithName(ShippedText("MSGDUELACCEPT", 0), "Bob")));
    EXPECT_TRUE(carol.WaitGone(WaitingTitle("Bob")));
    ASSERT_TRUE(alice.Challenge("Bob"));
    EXPECT_TRUE(alice.WaitForLogCount(busyAnswer, 2)) << alice.Run().Log();

    EXPECT_NE(
        alice.Ctl({ "wait", "window", "--title", WaitingTitle("Bob"), "--timeout", "100" }).exitCode,
        0);
    EXPECT_TRUE(bob.WaitMessages(0).empty());
}

// Stored challenges whose sender has gone. Alice's program dies while Bob's
// accept dialog for her challenge is up: the dialog goes by itself and he is
// told she is not online. Carol's dies before he opens hers: his list, redone
// as she leaves, no longer offers it. (Killed, so that no withdrawal comes
// first.) Nothing hangs, nobody is linked, and both challenges leave his list.
TEST_F(Invitations, StoredChallengeOfAPlayerWhoHasGone)
{
    LobbyPlayer alice("Alice");
    LobbyPlayer bob("Bob");
    LobbyPlayer carol("Carol");
    for (LobbyPlayer* player : { &alice, &bob, &carol })
        ASSERT_TRUE(player->Join(m_port)) << player->Name();

    ChallengeOpened(alice, bob);
    ASSERT_FALSE(HasFatalFailure());
    kill(alice.Run().Process().Pid(), SIGKILL);
    EXPECT_TRUE(bob.WaitGone(m_invitationTitle));
    ASSERT_TRUE(bob.WaitWindow("OrbWeave"));
    EXPECT_EQ(bob.Text("OrbWeave", 1178), WithName(ShippedText("NOT_ONLINE", 0), "Alice"));
    bob.Click("OrbWeave", OK_BUTTON); // it ends the thread: the close is not waited for
    EXPECT_TRUE(bob.WaitGone("OrbWeave"));
    EXPECT_TRUE(bob.WaitMessages(0).empty());

    ASSERT_TRUE(carol.Challenge("Bob"));
    ASSERT_TRUE(carol.WaitWindow(WaitingTitle("Bob")));
    ASSERT_EQ(bob.WaitMessages(1).size(), 1u);
    ASSERT_TRUE(bob.SelectUser("Carol")); // listed before she goes
    kill(carol.Run().Process().Pid(), SIGKILL);
    // Her leaving redoes his lists. (The player counts are no sign of it: the
    // server's own counts come late and overwrite the agent's.)
    EXPECT_TRUE(test_support::PollUntil(
        [&] {
            std::vector<std::string> users = bob.Rows(USERS);
            return std::find(users.begin(), users.end(), "Carol") == users.end();
        },
        std::chrono::milliseconds(20000), std::chrono::milliseconds(100)))
        << bob.Run().Log();
    // Had he been quicker than his list's refresh, opening it tells him she is gone.
    if (!bob.Rows(MESSAGES).empty()) {
        ASSERT_TRUE(bob.Select(MESSAGES, 0, true));
        ASSERT_TRUE(bob.WaitWindow("OrbWeave"));
        EXPECT_EQ(bob.Text("OrbWeave", 1178), WithName(ShippedText("NOT_ONLINE", 0), "Carol"));
        bob.Click("OrbWeave", OK_BUTTON);
        EXPECT_TRUE(bob.WaitGone("OrbWeave"));
    }
    EXPECT_TRUE(bob.WaitMessages(0).empty());
    EXPECT_NE(bob.Ctl({ "wait", "window", "--title", m_invitationTitle, "--timeout", "100" }).exitCode, 0);
    // Not linked: the register button is his to use.
    EXPECT_TRUE(bob.Enabled(REGISTER));
    EXPECT_EQ(bob.Ctl({ "ping" }).exitCode, 0);
}

// Alice challenges Bob, Bob accepts from his message list: both register
// each other, exchange records and faces, and their games trade numbered
// packets. Then Alice's game asks for the taunt bar, her turn time runs out twice: Bob lets
// her play on the first time, and the second count-down runs out.
TEST_F(Invitations, AcceptedChallengeCarriesTheDuel)
{
    auto script = [](const std::string& name, const std::string& tail) {
        return "record " + name + " smile\nface smile 64\nduel on\nwait-flag ISAGENTRUNNING 20000\n"
            + "wait-flag ISOPPREGISTERED 120000\nopponent 20000\nsend 3 32 20000\nexpect 3 32 30000\n" + tail;
    };
    LobbyPlayer alice("Alice");
    LobbyPlayer bob("Bob");
    // Bob does not want system messages: the taunt reaches him all the same.
    bob.HideSystemMessages();
    ASSERT_TRUE(alice.Join(m_port,
        script("Alice",
            "taunt\nsleep 8000\nautoconcede\nsleep 12000\nautoconcede\nwait-clear ISOPPREGISTERED 90000\n"
            "taunt\nwait-clear TAUNTREQUEST 5000\nsleep 3000\n")));
    ASSERT_TRUE(bob.Join(m_port, script("Bob", "wait-clear ISOPPREGISTERED 150000\n")));

    ASSERT_TRUE(alice.Challenge("Bob"));
    ASSERT_TRUE(alice.WaitWindow(WaitingTitle("Bob")));
    ASSERT_EQ(bob.WaitMessages(1).size(), 1u);
    // The challenge's banner, a system notice, is not shown to him.
    EXPECT_EQ(
        bob.Run().NoticeLine().find(WithName(ShippedText("INVITEBANNER", 0), "Alice")), std::string::npos);
    ASSERT_TRUE(bob.Select(MESSAGES, 0, true));
    ASSERT_TRUE(bob.WaitWindow(m_invitationTitle));
    EXPECT_EQ(bob.Text(m_invitationTitle, agent::resources::IDC_ACCEPT_PROMPT),
        WithName(ShippedText("INVITEDIALOGPROMPT", 0), "Alice"));
    bob.Click(m_invitationTitle, ACCEPT);
    EXPECT_TRUE(alice.SeesNotice(WithName(ShippedText("MSGDUELACCEPT", 0), "Bob")));
    EXPECT_TRUE(alice.WaitGone(WaitingTitle("Bob")));

    // Each game reads the other's record and gets all of its packets.
    for (LobbyPlayer* player : { &alice, &bob }) {
        SCOPED_TRACE(player->Name());
        std::string line;
        EXPECT_TRUE(player->Game().WaitForLine(
            "opponent record " + std::string(player == &alice ? "Bob" : "Alice"), 30000, line))
            << player->Game().Output() << player->Run().Log();
        EXPECT_TRUE(player->Game().WaitForLine("packet 2 received size 32 ok", 30000, line))
            << player->Game().Output();
    }
    EXPECT_TRUE(bob.Run().WaitForLog("<invite> Received 0 from Alice"));

    // Alice's game asks for the taunt bar; what she types reaches Bob's
    // notice line, system messages off as they are.
    std::string bar = alice.UntitledDialog();
    ASSERT_NE(bar, "0");
    alice.Ctl(
        { "type", "Is that all you've got?", "--window", bar, "--control", std::to_string(TAUNT_TEXT) });
    alice.Ctl({ "click", "--window", bar, "--control", std::to_string(OK_BUTTON) });
    EXPECT_TRUE(bob.SeesNotice("Is that all you've got?"));

    // First count-down: Bob's forfeit prompt, Cancel lets Alice play on.
    std::string countdown = alice.UntitledDialog(30000);
    ASSERT_NE(countdown, "0");
    std::string prompt = bob.UntitledDialog(30000);
    ASSERT_NE(prompt, "0");
    EXPECT_EQ(bob.Ctl({ "text", "--window", prompt, "--control", std::to_string(FORFEIT_TEXT) }).out,
        ShippedText("TURNTIMEOUT", 0) + "\n");
    bob.Ctl({ "click", "--window", prompt, "--control", std::to_string(CANCEL_BUTTON) });
    EXPECT_EQ(alice.Ctl({ "wait", "gone", "--window", countdown, "--timeout", "15000" }).exitCode, 0);
    EXPECT_EQ(alice.Run().Log().find("Posting GC_OUTCOME_CONCEDE"), std::string::npos);

    // Second count-down: it runs out; Alice concedes and Bob wins.
    std::string second = alice.UntitledDialog(30000);
    ASSERT_NE(second, "0");
    EXPECT_TRUE(alice.Run().WaitForLog("Posting GC_OUTCOME_CONCEDE", 60000)) << alice.Run().Log();
    EXPECT_TRUE(bob.Run().WaitForLog("Posting GC_OUTCOME_WIN", 20000)) << bob.Run().Log();
    for (LobbyPlayer* player : { &alice, &bob }) {
        SCOPED_TRACE(player->Name());
        std::string line;
        EXPECT_TRUE(player->Game().WaitForLine("flag ISOPPREGISTERED clear", 30000, line))
            << player->Game().Output();
    }
    // The game asks for the taunt bar again: without an opponent it does not open.
    EXPECT_EQ(alice.Ctl({ "wait", "gone", "--window", second, "--timeout", "15000" }).exitCode, 0);
    std::string late = alice.UntitledDialog(3000);
    EXPECT_EQ(late, "0") << alice.Ctl({ "tree", "--window", late }).out << alice.Run().Log();
}

} // namespace
