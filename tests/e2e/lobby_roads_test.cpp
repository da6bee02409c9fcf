// The two roads of the lobby, each walked end to end as two users walk it:
// a real orbweave-server on a loopback port, two real headless agents with a
// game stand-in beside each, driven only through the automation socket by
// clicks on the lobby's controls and typing into its dialogs.
//   - a private message from Alice's lobby to Bob's message list, opened
//     there and answered with Reply, the answer arriving in Alice's list;
//   - a duel from Alice's challenge button to both games' numbered packets,
//     their synchronisation and outcomes, and both agents back to no
//     opponent once Alice unregisters.
// Every wait is bounded.
#include "lobby_player.h"
#include "server_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace e2e;

class LobbyRoads : public LobbyServerTest {
protected:
    void SetUp() override
    {
        LobbyServerTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_server.Start(m_port));
    }

    // Both started beside their games, joined, with their lobbies open.
    void StartBoth(const std::string& aliceGame, const std::string& bobGame)
    {
        ASSERT_TRUE(m_alice.Start(m_port, aliceGame));
        ASSERT_TRUE(m_bob.Start(m_port, bobGame));
        for (LobbyPlayer* player : { &m_alice, &m_bob }) {
            ASSERT_TRUE(player->Connect());
            ASSERT_TRUE(player->OpenLobby());
        }
    }

    // The agents must end as SIGTERM asks, without a sanitizer's report.
    void TearDown() override
    {
        for (LobbyPlayer* player : { &m_alice, &m_bob }) {
            SCOPED_TRACE(player->Name());
            EXPECT_EQ(player->Run().Process().Stop(15000), 0) << player->Run().Process().Errors();
            for (const char* report : { "Sanitizer", "runtime error" })
                EXPECT_EQ(player->Run().Process().Errors().find(report), std::string::npos);
        }
    }

    ServerRun m_server { "" };
    LobbyPlayer m_alice { "Alice" };
    LobbyPlayer m_bob { "Bob" };
};

TEST_F(LobbyRoads, APrivateMessageAndItsReply)
{
    StartBoth(LobbyPlayer::IDLE_GAME, LobbyPlayer::IDLE_GAME);
    ASSERT_FALSE(HasFatalFailure());

    // Alice writes from her lobby; it lands in Bob's message list.
    const std::string question = "Fancy a duel after supper? 100% serious.";
    ASSERT_TRUE(m_alice.SendMessage("Bob", question));
    std::vector<std::string> bobs = m_bob.WaitMessages(1);
    ASSERT_EQ(bobs.size(), 1u);
    EXPECT_NE(bobs[0].find("Alice"), std::string::npos) << bobs[0];
    EXPECT_TRUE(m_alice.WaitMessages(0).empty());

    // Bob opens it and answers with Reply: his copy goes, the answer reaches Alice.
    std::string text;
    ASSERT_TRUE(m_bob.OpenMessage(0, "Alice", text));
    EXPECT_EQ(text, question);
    const std::string answer = "Yes, at nine. Bring your best deck.";
    ASSERT_TRUE(m_bob.Reply("Alice", answer));
    EXPECT_TRUE(m_bob.WaitMessages(0).empty());
    std::vector<std::string> alices = m_alice.WaitMessages(1);
    ASSERT_EQ(alices.size(), 1u);
    EXPECT_NE(alices[0].find("Bob"), std::string::npos) << alices[0];

    // Alice reads the answer as Bob wrote it.
    ASSERT_TRUE(m_alice.OpenMessage(0, "Bob", text));
    EXPECT_EQ(text, answer);
    EXPECT_TRUE(m_alice.Run().WaitForLog("Message to Bob"));
    EXPECT_TRUE(m_bob.Run().WaitForLog("Message to Alice"));
}

TEST_F(LobbyRoads, ADuelFromTheChallengeToTheOutcome)
{
    // Alice's game wins, Bob's loses.
    StartBoth(LobbyPlayer::DuelGame(0), LobbyPlayer::DuelGame(1));
    ASSERT_FALSE(HasFatalFailure());
    for (LobbyPlayer* player : { &m_alice, &m_bob }) {
        ASSERT_TRUE(player->WaitRegistered(false));
        EXPECT_EQ(player->BlockFlags().find("ISOPPREGISTERED"), std::string::npos);
    }

    // Alice challenges Bob; Bob accepts from his message list.
    // (Notices fade after a few seconds, so the lasting signs are checked:
    // the stored challenge, the dialogs and the lobby's duel state.)
    ASSERT_TRUE(m_alice.Invite("Bob"));
    std::vector<std::string> challenge = m_bob.WaitMessages(1);
    ASSERT_EQ(challenge.size(), 1u);
    EXPECT_NE(challenge[0].find(ShippedText("SYSTEM_MESSAGES", 1)), std::string::npos) << challenge[0];
    ASSERT_TRUE(m_bob.Accept());
    EXPECT_TRUE(m_alice.WaitGone(lobby::WaitingTitle("Bob")));
    EXPECT_TRUE(m_bob.WaitMessages(0).empty());
    ASSERT_TRUE(m_alice.WaitRegistered(true, "Bob"));
    ASSERT_TRUE(m_bob.WaitRegistered(true, "Alice"));

    // Each game reads the other's record, gets every packet in order, both
    // get the same code from the synchronisation, and each outcome is posted.
    struct Side {
        LobbyPlayer* player;
        std::string opponent;
        std::string posted;
    };
    for (const Side& side : { Side { &m_alice, "Bob", "Posting GC_OUTCOME_WIN" },
             Side { &m_bob, "Alice", "Posting GC_OUTCOME_LOSE" } }) {
        SCOPED_TRACE(side.player->Name());
        EXPECT_TRUE(side.player->WaitGameSays("opponent record " + side.opponent));
        for (int number = 0; number < 4; ++number)
            EXPECT_TRUE(
                side.player->WaitGameSays("packet " + std::to_string(number) + " received size 48 ok"));
        EXPECT_TRUE(side.player->WaitGameSays("flag SYNCDONE set reply 7 match"));
        EXPECT_TRUE(side.player->WaitGameSays("flag POSTOUTCOME clear"));
        EXPECT_TRUE(side.player->Run().WaitForLog(side.posted)) << side.player->Run().Log();
    }

    // Alice unregisters: both lobbies and both games are back to no opponent.
    ASSERT_TRUE(m_alice.WaitGameSays("flag ISDUELACTIVE cleared"));
    ASSERT_TRUE(m_bob.WaitGameSays("flag ISDUELACTIVE cleared"));
    ASSERT_TRUE(m_alice.Unregister());
    for (LobbyPlayer* player : { &m_alice, &m_bob }) {
        SCOPED_TRACE(player->Name());
        EXPECT_TRUE(player->WaitGameSays("flag ISOPPREGISTERED clear"));
        EXPECT_TRUE(player->WaitRegistered(false));
        std::string flags = player->BlockFlags();
        EXPECT_EQ(flags.find("ISOPPREGISTERED"), std::string::npos) << flags;
        EXPECT_EQ(flags.find("OPPRECORDREADY"), std::string::npos) << flags;
        EXPECT_NE(flags.find("ISAGENTRUNNING"), std::string::npos) << flags;
        EXPECT_EQ(player->Game().WaitExit(30000), 0) << player->Game().Output();
        // A finished duel is not counted as a broken one.
        EXPECT_EQ(player->Run().Log().find("GC_OUTCOME_DISCONNECT"), std::string::npos);
    }
}

} // namespace
