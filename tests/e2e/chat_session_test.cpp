// Chats and player information between real headless agents in the session
// of a real orbweave-server, driven through automation as users would: a chat
// refused by Do-Not-Disturb, a chat of four built from invitations accepted
// in the message list, lines in every transcript, a long line cut, the
// transcript's limit, a rename seen in every list, a member leaving, a member
// killed, the host closing; a chat filled to its ten seats, where the
// eleventh participant, a second join and a join nobody asked for are not
// seated, and a requester muted by badge is refused; a chat of ten talking
// at three lines a second under the server's default flood guard, where only
// a flooder is signed out; then the information of oneself, of another
// player, and of a stopped one that times out.
#include "agent/resources/dialogs.h"
#include "agent/resources/invitation_dialogs.h"
#include "agent_run.h"
#include "lobby_player.h"
#include "server_run.h"
#include "window_tree.h"

#include "platform/base/json.h"
#include "protocol/wire/packet_types.h"
#include "tests/agent/transport/wire_packets.h"
#include "tests/dplay/dplay_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace e2e;
using namespace agent::packet;
using platform::dplay::DPID;

const std::string LOBBY = lobby::TITLE;
const std::string INFO = "Player Information";

constexpr int CHAT_BUTTON = lobby::CHAT;
constexpr int INFO_BUTTON = lobby::INFO;
constexpr int MESSAGES = lobby::MESSAGES;
constexpr int MUTE = lobby::MUTE;
constexpr int DO_NOT_DISTURB = lobby::TOGGLE_DND;
constexpr int TRANSCRIPT = lobby::CHAT_TRANSCRIPT;
constexpr int PARTICIPANTS = lobby::CHAT_MEMBERS;
// Longest wait for one packet, in ms: generous, since it only ends a wait
// that would otherwise never end on a loaded machine.
constexpr int PACKET_WAIT_MS = 30000;

// A player of the session written with the session service, standing in for
// an agent: it speaks the chat's packets by hand, so that a chat can be filled
// to its ten seats and beyond beside one real agent.
class StandIn {
public:
    explicit StandIn(std::string name)
        : m_name(std::move(name))
        , m_peer(platform::dplay::DPSPGUID_TCPIP, Options())
    {
    }

    ::testing::AssertionResult Join(uint16_t port)
    {
        if (m_peer.JoinAt(port) != platform::dplay::DP_OK
            || m_peer.CreatePlayer(m_name.c_str()) != platform::dplay::DP_OK)
            return ::testing::AssertionFailure() << m_name << " did not join";
        return ::testing::AssertionSuccess();
    }

    const std::string& Name() const { return m_name; }
    DPID Id() const { return m_peer.Id(); }

    // Says `text` in the chat as an agent does: one WPKT_CHAT_TEXT to each
    // of `others`. Unchecked: a flooder's sends fail once it is signed out.
    void Say(const std::vector<DPID>& others, const std::string& text)
    {
        std::vector<uint8_t> data(text.begin(), text.end());
        data.push_back(0);
        std::vector<uint8_t> wire = agent::test::Wire(WPKT_CHAT_TEXT, data);
        for (DPID to : others)
            (void)m_peer->Send(m_peer.Id(), to, platform::dplay::DPSEND_GUARANTEED, wire.data(),
                static_cast<uint32_t>(wire.size()));
    }

    // True when the chat line `text` from `from` arrives; what comes before
    // it is dropped.
    bool Heard(DPID from, const std::string& text)
    {
        auto got = m_peer.WaitFor(
            [&](const dplay_test::Got& g) {
                auto packet = agent::test::AsPacket(g);
                return packet && g.from == from && packet->dwID == WPKT_CHAT_TEXT
                    && std::string(packet->hData.begin(), packet->hData.end()) == text + '\0';
            },
            PACKET_WAIT_MS);
        return got.has_value();
    }

    // The sender of the next packet of `type` (others are dropped); 0 when
    // none came.
    DPID WaitFor(uint32_t type)
    {
        auto got = m_peer.WaitFor(
            [&](const dplay_test::Got& g) {
                auto packet = agent::test::AsPacket(g);
                return packet && packet->dwID == type;
            },
            PACKET_WAIT_MS);
        return got ? got->from : 0;
    }

    // Sends `type` to `agent`, and returns the types of the packets the agent
    // answered with (the server's own are left out). The agent handles one
    // packet after another and answers in order, so a ping after it bounds
    // the answers; one before it clears whatever the agent sent earlier.
    // Empty also when no ping reply came (the failure says so).
    std::vector<uint32_t> Exchange(DPID agent, uint32_t type)
    {
        std::vector<uint32_t> answers;
        if (!Settled(agent, nullptr))
            return answers;
        Send(agent, type);
        (void)Settled(agent, &answers);
        return answers;
    }

private:
    static platform::dplay::DirectPlayOptions Options()
    {
        // Only a dead host ends the session: a loaded machine may leave
        // this process unscheduled for a while.
        platform::dplay::DirectPlayOptions options = dplay_test::FastOptions();
        options.timeoutMs = PACKET_WAIT_MS;
        return options;
    }

    void Send(DPID to, uint32_t type)
    {
        std::vector<uint8_t> wire = agent::test::Wire(type);
        EXPECT_EQ(m_peer->Send(m_peer.Id(), to, platform::dplay::DPSEND_GUARANTEED, wire.data(),
                      static_cast<uint32_t>(wire.size())),
            platform::dplay::DP_OK)
            << m_name;
    }

    // Pings `agent` and waits for the reply, keeping the types of the
    // packets before it in `answers` (when given).
    bool Settled(DPID agent, std::vector<uint32_t>* answers)
    {
        Send(agent, WPKT_PING);
        auto got = m_peer.WaitFor(
            [&](const dplay_test::Got& g) {
                auto packet = agent::test::AsPacket(g);
                if (!packet || g.from != agent)
                    return false;
                if (packet->dwID == WPKT_PING_REPLY)
                    return true;
                if (answers != nullptr)
                    answers->push_back(packet->dwID);
                return false;
            },
            PACKET_WAIT_MS);
        EXPECT_TRUE(got.has_value()) << m_name << " had no ping reply";
        return got.has_value();
    }

    std::string m_name;
    dplay_test::Peer m_peer;
};

class ChatSession : public LobbyServerTest {
protected:
    void TearDown() override { ::unsetenv("ORBWEAVE_DPLAY_TIMEOUT_MS"); }
};

std::string Line(const std::string& name, const std::string& text)
{
    return "<" + name + "> " + text;
}

TEST_F(ChatSession, AChatOfFourFromInvitationToTheHostClosingIt)
{
    ServerRun server("");
    ASSERT_TRUE(server.Start(m_port));
    LobbyPlayer alice("Alice"), bob("Bob"), carol("Carol"), dave("Dave");
    for (LobbyPlayer* player : { &alice, &bob, &carol, &dave })
        ASSERT_TRUE(player->Join(m_port)) << player->Name();

    // Bob does not want to be disturbed: Alice's invitation is refused.
    ASSERT_EQ(bob.Click(LOBBY, DO_NOT_DISTURB).exitCode, 0);
    ASSERT_TRUE(alice.InviteToChat("Bob"));
    EXPECT_NE(
        alice.Run().NoticeLineWith(ShippedText("MUTED_MESSAGE", 0)).find(ShippedText("MUTED_MESSAGE", 0)),
        std::string::npos);
    EXPECT_TRUE(bob.Rows(MESSAGES).empty());
    ASSERT_EQ(bob.Click(LOBBY, DO_NOT_DISTURB).exitCode, 0);

    // Alice, already hosting, invites the three; each accepts from the list.
    for (LobbyPlayer* guest : { &bob, &carol, &dave }) {
        SCOPED_TRACE(guest->Name());
        ASSERT_TRUE(alice.InviteToChat(guest->Name()));
        ASSERT_TRUE(guest->AcceptChat());
        EXPECT_TRUE(alice.WaitText(lobby::ChatTitle(), TRANSCRIPT, guest->Name() + " has joined the chat."));
    }
    const std::vector<std::string> four { "Dave", "Carol", "Bob", "Alice" };
    for (LobbyPlayer* player : { &alice, &bob, &carol, &dave })
        EXPECT_EQ(player->WaitRows(lobby::ChatTitle(), PARTICIPANTS, four), four) << player->Name();
    // A member of Alice's chat cannot invite; the host can.
    EXPECT_FALSE(bob.Enabled(CHAT_BUTTON));
    EXPECT_TRUE(alice.Enabled(CHAT_BUTTON));

    // Lines reach every transcript with the speaker's name.
    ASSERT_TRUE(alice.Say("hello all"));
    ASSERT_TRUE(carol.Say("hi from carol"));
    for (LobbyPlayer* player : { &alice, &bob, &carol, &dave }) {
        SCOPED_TRACE(player->Name());
        EXPECT_TRUE(player->WaitText(lobby::ChatTitle(), TRANSCRIPT, Line("Alice", "hello all")));
        EXPECT_TRUE(player->WaitText(lobby::ChatTitle(), TRANSCRIPT, Line("Carol", "hi from carol")));
    }

    // A 300-character line goes out as its first 252 characters and "...".
    std::string longLine;
    for (int i = 0; i < 30; ++i)
        longLine += "line" + std::to_string(100000 + i); // 10 characters each
    ASSERT_TRUE(bob.Say(longLine));
    EXPECT_TRUE(
        dave.WaitText(lobby::ChatTitle(), TRANSCRIPT, Line("Bob", longLine.substr(0, 252) + "...\r\n")));

    // Past 1024 characters the oldest whole lines go.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(bob.Say(std::string(200, static_cast<char>('a' + i))));
    ASSERT_TRUE(carol.WaitText(lobby::ChatTitle(), TRANSCRIPT, std::string(200, 'f')));
    std::string transcript = carol.Text(lobby::ChatTitle(), TRANSCRIPT);
    EXPECT_EQ(transcript.find("hello all"), std::string::npos) << transcript;
    EXPECT_EQ(transcript.rfind("<", 0), 0u) << transcript; // starts at a whole line

    // Dave's game renames him: every list shows the new name.
    auto renamed = dave.Run().Game("identity Davey\nquit\n");
    ASSERT_EQ(renamed.exitCode, 0) << renamed.err;
    const std::vector<std::string> renamedFour { "Carol", "Bob", "Alice", "Davey" };
    EXPECT_EQ(
        alice.WaitRows(lobby::ChatTitle(), PARTICIPANTS, { "Carol", "Bob", "Alice", "Davey" }), renamedFour);
    EXPECT_EQ(dave.WaitRows(lobby::ChatTitle(), PARTICIPANTS, renamedFour), renamedFour);

    // Dave leaves through the close box of the picture.
    ASSERT_EQ(dave.Ctl({ "click", "--title", lobby::ChatTitle(), "--at", "380", "18" }).exitCode, 0);
    EXPECT_EQ(dave.Ctl({ "wait", "gone", "--title", lobby::ChatTitle(), "--timeout", "15000" }).exitCode, 0);
    const std::vector<std::string> three { "Carol", "Bob", "Alice" };
    EXPECT_EQ(alice.WaitRows(lobby::ChatTitle(), PARTICIPANTS, three), three);
    EXPECT_EQ(bob.WaitRows(lobby::ChatTitle(), PARTICIPANTS, three), three);

    // Carol's agent is killed: the others go on without her.
    kill(carol.Run().Process().Pid(), SIGKILL);
    const std::vector<std::string> two { "Bob", "Alice" };
    EXPECT_EQ(alice.WaitRows(lobby::ChatTitle(), PARTICIPANTS, two), two);
    EXPECT_EQ(bob.WaitRows(lobby::ChatTitle(), PARTICIPANTS, two), two);
    ASSERT_TRUE(alice.Say("still here?"));
    EXPECT_TRUE(bob.WaitText(lobby::ChatTitle(), TRANSCRIPT, Line("Alice", "still here?")));

    // The host closes: Bob's window goes and he is told.
    ASSERT_EQ(alice.Ctl({ "click", "--title", lobby::ChatTitle(), "--at", "380", "18" }).exitCode, 0);
    EXPECT_EQ(bob.Ctl({ "wait", "gone", "--title", lobby::ChatTitle(), "--timeout", "15000" }).exitCode, 0);
    std::string ended = "Alice" + ShippedText("CHATEND", 0).substr(2);
    EXPECT_NE(bob.Run().NoticeLineWith(ended).find(ended), std::string::npos);
}

TEST_F(ChatSession, AFullChatSeatsNoEleventhNoStrangerAndNobodyTwiceAndAMutedRequesterIsRefused)
{
    // The host sends each member its own copy of every table: nine joins in
    // quick succession are 45 tables, which the server's default flood guard
    // (60 at once, 20 a second) would take for flooding.
    ServerRun server("quota_messages_per_second = 1000\nquota_message_burst = 1000\n");
    ASSERT_TRUE(server.Start(m_port));
    LobbyPlayer alice("Alice");
    ASSERT_TRUE(alice.Join(m_port));
    // Ten guests Alice invites, and Mallory, whom nobody invites.
    std::vector<std::unique_ptr<StandIn>> guests;
    for (int i = 1; i <= 10; ++i) {
        guests.push_back(std::make_unique<StandIn>("Guest" + std::to_string(i)));
        ASSERT_TRUE(guests.back()->Join(m_port));
    }
    StandIn mallory("Mallory");
    ASSERT_TRUE(mallory.Join(m_port));

    // Alice invites all ten from her lobby while every seat is free.
    DPID aliceId = 0;
    for (auto& guest : guests) {
        SCOPED_TRACE(guest->Name());
        ASSERT_TRUE(alice.InviteToChat(guest->Name()));
        aliceId = guest->WaitFor(WPKT_CHAT_REQUEST);
        ASSERT_NE(aliceId, 0u);
    }
    // Guests join one by one, each told the table. While seats are still
    // free, a member joining again is not seated twice, and a join nobody
    // asked for is answered as one with no chat to join.
    auto join = [&](size_t guest) {
        SCOPED_TRACE(guests[guest]->Name());
        EXPECT_EQ(
            guests[guest]->Exchange(aliceId, WPKT_CHAT_JOIN), std::vector<uint32_t> { WPKT_CHAT_SEATS });
    };
    for (size_t i = 0; i < 5; ++i)
        join(i);
    EXPECT_EQ(guests[0]->Exchange(aliceId, WPKT_CHAT_JOIN), std::vector<uint32_t> {});
    EXPECT_TRUE(alice.Run().WaitForLog("Preventing duplicate chat member"));
    EXPECT_EQ(mallory.Exchange(aliceId, WPKT_CHAT_JOIN), std::vector<uint32_t> { WPKT_CHAT_LEAVE });
    EXPECT_TRUE(alice.Run().WaitForLog("Dropped a chat join nobody asked for from Mallory("));
    // The next four fill the chat; the tenth guest, its eleventh participant,
    // is told it is full.
    for (size_t i = 5; i < 9; ++i)
        join(i);
    EXPECT_EQ(guests[9]->Exchange(aliceId, WPKT_CHAT_JOIN), std::vector<uint32_t> { WPKT_CHAT_FULL });
    // Alice's list: the nine guests seated, newest first, each once, and her.
    std::vector<std::string> ten;
    for (size_t i = 9; i > 0; --i)
        ten.push_back(guests[i - 1]->Name());
    ten.push_back("Alice");
    EXPECT_EQ(alice.WaitRows(lobby::ChatTitle(), PARTICIPANTS, ten), ten);

    // Mallory asks Alice to a chat: busy while Alice chats; once Alice has
    // muted her, refused as muted, and nothing is stored either way.
    EXPECT_EQ(mallory.Exchange(aliceId, WPKT_CHAT_REQUEST), std::vector<uint32_t> { WPKT_CHAT_BUSY });
    ASSERT_TRUE(alice.SelectUser("Mallory"));
    ASSERT_EQ(alice.Click(LOBBY, MUTE).exitCode, 0);
    EXPECT_EQ(mallory.Exchange(aliceId, WPKT_CHAT_REQUEST), std::vector<uint32_t> { WPKT_MUTED });
    EXPECT_TRUE(alice.Rows(MESSAGES).empty());
}

TEST_F(ChatSession, AChatOfTenSayingThreeLinesASecondIsNeverCutOffWhileAFlooderIs)
{
    // The server's default flood guard: 20 messages a second, 60 at once.
    // Every line goes to nine others as nine copies, and the host sends each
    // member its own copy of every seat table.
    ServerRun server("");
    ASSERT_TRUE(server.Start(m_port));
    LobbyPlayer alice("Alice");
    ASSERT_TRUE(alice.Join(m_port));
    std::vector<std::unique_ptr<StandIn>> guests;
    for (int i = 1; i <= 9; ++i) {
        guests.push_back(std::make_unique<StandIn>("Guest" + std::to_string(i)));
        ASSERT_TRUE(guests.back()->Join(m_port));
    }
    DPID aliceId = 0;
    for (auto& guest : guests) {
        SCOPED_TRACE(guest->Name());
        ASSERT_TRUE(alice.InviteToChat(guest->Name()));
        aliceId = guest->WaitFor(WPKT_CHAT_REQUEST);
        ASSERT_NE(aliceId, 0u);
    }
    for (auto& guest : guests) {
        SCOPED_TRACE(guest->Name());
        ASSERT_EQ(guest->Exchange(aliceId, WPKT_CHAT_JOIN), std::vector<uint32_t> { WPKT_CHAT_SEATS });
    }
    std::vector<std::string> ten;
    for (size_t i = guests.size(); i > 0; --i)
        ten.push_back(guests[i - 1]->Name());
    ten.push_back("Alice");
    ASSERT_EQ(alice.WaitRows(lobby::ChatTitle(), PARTICIPANTS, ten), ten);
    // The others of a member: Alice and the other guests.
    auto othersOf = [&](const StandIn& member) {
        std::vector<DPID> others { aliceId };
        for (auto& guest : guests)
            if (guest.get() != &member)
                others.push_back(guest->Id());
        return others;
    };

    // Alice, a real agent, and Guest1 each say three lines a second, paced,
    // for fifteen seconds: 27 copies a second each, which the flood guard,
    // counting every copy, cut off within ten.
    StandIn& talker = *guests[0];
    const std::vector<DPID> talkersOthers = othersOf(talker);
    constexpr int LINES = 45;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < LINES; ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 * i / 3));
        ASSERT_TRUE(alice.Say("alice " + std::to_string(i)));
        talker.Say(talkersOthers, "guest " + std::to_string(i));
    }
    const std::string lastOfAlice = "alice " + std::to_string(LINES - 1);
    for (auto& guest : guests) {
        SCOPED_TRACE(guest->Name());
        EXPECT_TRUE(guest->Heard(aliceId, lastOfAlice));
    }
    EXPECT_TRUE(alice.WaitText(
        lobby::ChatTitle(), TRANSCRIPT, Line("Guest1", "guest " + std::to_string(LINES - 1))));

    // Guest9 floods the chat with lines as fast as it can send: it is signed
    // out, and the chat goes on.
    StandIn& flooder = *guests[8];
    const std::vector<DPID> floodersOthers = othersOf(flooder);
    for (int i = 0; i < 150; ++i)
        flooder.Say(floodersOthers, "flood " + std::to_string(i));
    EXPECT_NE(flooder.WaitFor(WPKT_BOOTED), 0u) << "the flooder is signed out";
    ASSERT_TRUE(alice.Say("still here"));
    EXPECT_TRUE(talker.Heard(aliceId, "still here"));
    talker.Say(talkersOthers, "so am I");
    EXPECT_TRUE(alice.WaitText(lobby::ChatTitle(), TRANSCRIPT, Line("Guest1", "so am I")));

    EXPECT_EQ(server.Terminate(), 0);
    std::string log = server.Process().Errors();
    EXPECT_EQ(CountOf(log, "event=quota"), 1) << log;
    size_t quota = log.find("event=quota");
    ASSERT_NE(quota, std::string::npos) << log;
    std::string quotaLine = log.substr(quota, log.find('\n', quota) - quota);
    EXPECT_NE(quotaLine.find("name=Guest9"), std::string::npos) << quotaLine;
}

TEST_F(ChatSession, PlayerInformationOfOneselfOfAnotherAndOfAStoppedPlayer)
{
    // Nobody is taken for gone while Bob's agent is stopped, so his answer
    // does come, late.
    ::setenv("ORBWEAVE_DPLAY_TIMEOUT_MS", "60000", 1);
    ServerRun server("");
    ASSERT_TRUE(server.Start(m_port));
    LobbyPlayer alice("Alice"), bob("Bob");
    for (LobbyPlayer* player : { &alice, &bob })
        ASSERT_TRUE(player->Join(m_port)) << player->Name();

    struct Field {
        int id;
        std::string text;
    };
    // The stand-in game's record: QTL 3/2/1, overall 12/7/2 (67%: level 6).
    const std::vector<Field> bobsFields {
        { 1006, "Bob" },
        { 1007, "Stand-in player Bob" },
        { 1112, "Bob@example.invalid" },
        { 1113, "Played by the game stand-in." },
        { 1116, "3/2/1 67%" },
        { 1115, "12/7/2 67%" },
        { 1114, "Expert" },
        { 1118, "5%" },
        { 1119, "1%" },
        { 1120, "01/01/2004" },
    };
    for (const std::string& who : { std::string("Alice"), std::string("Bob") }) {
        SCOPED_TRACE(who);
        ASSERT_TRUE(alice.SelectUser(who));
        ASSERT_EQ(alice.Click(LOBBY, INFO_BUTTON).exitCode, 0);
        ASSERT_EQ(alice.Ctl({ "wait", "window", "--title", INFO, "--timeout", "15000" }).exitCode, 0);
        for (const Field& field : bobsFields) {
            std::string expected = field.text;
            if (field.id == 1006 || field.id == 1007 || field.id == 1112)
                expected.replace(expected.find("Bob"), 3, who);
            EXPECT_TRUE(alice.WaitText(INFO, field.id, expected)) << field.id;
        }
        // The first through the close box of the picture, the second with Escape.
        if (who == "Alice")
            ASSERT_EQ(alice.Ctl({ "click", "--title", INFO, "--at", "427", "10" }).exitCode, 0);
        else
            ASSERT_EQ(alice.Ctl({ "key", "Escape", "--title", INFO }).exitCode, 0);
        ASSERT_EQ(alice.Ctl({ "wait", "gone", "--title", INFO, "--timeout", "5000" }).exitCode, 0);
    }

    // Bob's agent stops answering: after 30 seconds the dialog says so, and
    // his answer, when he comes back, is not shown.
    ASSERT_TRUE(alice.SelectUser("Bob"));
    kill(bob.Run().Process().Pid(), SIGSTOP);
    ASSERT_EQ(alice.Click(LOBBY, INFO_BUTTON).exitCode, 0);
    // Polled: one wait of the automation is shorter than the dialog's, and
    // the dialog's own 30 seconds are the budget's: half as long again.
    EXPECT_TRUE(WaitUntil(
        [&] { return alice.Text(INFO, 1006) == ShippedText("GENERIC_TIMEOUT", 0); }, WAIT_MS * 3 / 2, 100));
    kill(bob.Run().Process().Pid(), SIGCONT);
    EXPECT_TRUE(alice.Run().WaitForLog("Dropped a player information record from Bob"));
    EXPECT_EQ(alice.Text(INFO, 1006), ShippedText("GENERIC_TIMEOUT", 0));
    EXPECT_EQ(alice.Text(INFO, 1007), "");
}

} // namespace
