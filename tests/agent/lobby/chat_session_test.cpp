// The chat's packets in a real session: the agent hosts or joins a chat and
// the tests speak to it as other players. The window is replaced by hooks
// that record what it was asked to show.
#include "agent/lobby/chat.h"
#include "agent/lobby/player_info_requests.h"
#include "agent/messages/message_record.h"
#include "agent/transport/transport.h"
#include "tests/agent/session/net_session_fixture.h"

#include <initializer_list>
#include <mutex>

namespace agent::test {
namespace {

    using agent::lobby::ChatSeat;
    using agent::lobby::ChatSeatTable;

    // Added to the standard texts in Orbweave.txt. The %s is filled with the player's name, which
    // gives lines such as "Bob has joined the chat." that the tests look for.
    constexpr const char* CHAT_TEXTS = "@CHATUSERARRIVE\n1\n%s has joined the chat.\n"
                                       "@CHATEND\n1\n%s has closed the chat\n"
                                       "@CHATREQUEST\n1\n%s invites you to a chat\n"
                                       "@CHATFULL\n1\nThe chat is full\n";

    // What the chat window was asked to do.
    struct WindowLog {
        // The hooks may be called from the session's threads, so every read and write of the log
        // below takes this lock.
        std::mutex lock;
        std::vector<std::pair<std::string, std::string>> lines;
        std::vector<std::vector<std::string>> lists;
        std::vector<std::string> removed;
        std::vector<std::string> appended;
        int ends = 0;
    };

    // The payload is NUL-terminated, as the text packets carry it.
    std::vector<uint8_t> Text(const std::string& text)
    {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        return bytes;
    }

    // A seat marked in use, holding `name` and the player id `id`.
    ChatSeat Seat(const char* name, uint32_t id)
    {
        ChatSeat seat;
        seat.dwInUse = 1;
        agent::lobby::SetFieldText(seat.szName, name);
        seat.dpid = id;
        return seat;
    }

    // Copies the serialised table into a vector so it can be sent as a packet payload.
    std::vector<uint8_t> TableBytes(const ChatSeatTable& table)
    {
        auto bytes = agent::lobby::SerialiseChatSeatTable(table);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    class ChatSessionTest : public NetSessionTest {
    protected:
        void SetUp() override
        {
            NetSessionTest::SetUp();
            // If the base setup failed fatally, the hooks and texts are not installed.
            if (HasFatalFailure())
                return;
            WriteFile("Orbweave.txt", std::string(TEXTS) + CHAT_TEXTS);
            agent::lobby::ChatWindowHooks hooks;
            // Each hook records what it was given into m_window, under its lock.
            hooks.showLine = [this](const std::string& speaker, const std::string& text) {
                std::lock_guard lock(m_window.lock);
                m_window.lines.emplace_back(speaker, text);
            };
            hooks.endChat = [this] {
                std::lock_guard lock(m_window.lock);
                ++m_window.ends;
            };
            hooks.showParticipants = [this](const std::vector<std::string>& names) {
                std::lock_guard lock(m_window.lock);
                m_window.lists.push_back(names);
            };
            hooks.removeParticipant = [this](const std::string& name) {
                std::lock_guard lock(m_window.lock);
                m_window.removed.push_back(name);
                // Reports the removal as done.
                return true;
            };
            hooks.appendParticipant = [this](const std::string& name) {
                std::lock_guard lock(m_window.lock);
                m_window.appended.push_back(name);
            };
            agent::lobby::SetChatWindowHooks(hooks);
        }

        void TearDown() override
        {
            // Empty hooks stop the agent from calling into this fixture's m_window after the
            // fixture is gone.
            agent::lobby::SetChatWindowHooks({});
            NetSessionTest::TearDown();
        }

        // Makes the agent the host of a new chat (the window is only a flag).
        void HostChat()
        {
            // Existing seats are cleared first. The invite goes to the server id, and its callback
            // only sets m_bChatWindow and returns 0.
            agent::lobby::ClearChat();
            auto opened = agent::lobby::InviteToChat(m_server, "Tester", m_agent, [] {
                gpd.m_bChatWindow = 1;
                return 0;
            });
            ASSERT_EQ(opened, agent::lobby::ChatInviteResult::Sent);
        }

        // Invites `peer` to the agent's chat; the request reaches it.
        void Invite(Peer& peer)
        {
            // Here the callback returns 1. The request must reach the peer within SESSION_WAIT_MS.
            ASSERT_EQ(agent::lobby::InviteToChat(peer.Id(), "Tester", m_agent, [] { return 1; }),
                agent::lobby::ChatInviteResult::Sent);
            ASSERT_TRUE(WaitForPacket(peer, WPKT_CHAT_REQUEST, SESSION_WAIT_MS).has_value());
        }

        // The agent hosts a chat that `members` were invited to and joined, in turn.
        void HostChatSeating(std::initializer_list<Peer*> members)
        {
            // All invites go out before any join, and members join in list order, so the first
            // member takes seat 1 and the second seat 2.
            HostChat();
            for (Peer* member : members)
                Invite(*member);
            for (Peer* member : members)
                Exchange(*member, Wire(WPKT_CHAT_JOIN));
        }

        // Makes the agent a member of `host`'s chat, waiting for its table.
        void JoinChatOf(uint32_t host)
        {
            agent::lobby::ClearChat();
            // The window flag is set before joining, so the agent treats its chat as open when the
            // host's table arrives.
            gpd.m_bChatWindow = 1;
            agent::lobby::JoinChat(host);
        }

        // Sends `wire` from `peer`, then a ping; returns the types of the
        // packets the agent sent the peer up to its ping reply, which shows
        // the first packet has been handled.
        std::vector<uint32_t> Exchange(Peer& peer, const std::vector<uint8_t>& wire)
        {
            // The agent handles one peer's packets in order, so the ping reply arrives only after
            // the first packet was handled. Arrivals that are not packets are skipped, and the
            // ping reply itself is not recorded.
            SendFrom(peer, peer.Id(), m_agent, wire);
            SendFrom(peer, peer.Id(), m_agent, Wire(WPKT_PING));
            std::vector<uint32_t> types;
            auto got = peer.WaitFor(
                [&](const Got& g) {
                    auto packet = AsPacket(g);
                    if (!packet)
                        return false;
                    if (packet->dwID == WPKT_PING_REPLY)
                        return true;
                    types.push_back(packet->dwID);
                    return false;
                },
                SESSION_WAIT_MS);
            EXPECT_TRUE(got.has_value());
            return types;
        }

        // Waits (bounded) for a well-formed seat table at `peer` that
        // `match` accepts; other packets are dropped.
        bool WaitForTable(Peer& peer, const std::function<bool(const ChatSeatTable&)>& match)
        {
            // Times out as false if no matching table arrives within SESSION_WAIT_MS.
            auto got = peer.WaitFor(
                [&](const Got& g) {
                    auto packet = AsPacket(g);
                    ChatSeatTable seats;
                    return packet && packet->dwID == WPKT_CHAT_SEATS
                        && agent::lobby::ParseChatSeatTable(packet->hData, seats)
                        == agent::lobby::SeatTableResult::Ok
                        && match(seats);
                },
                SESSION_WAIT_MS);
            return got.has_value();
        }

        // Gives the index of the in-use seat holding `id` in the agent's current table, or -1 if
        // there is none. Seat 0 is the host's.
        int SeatOf(uint32_t id)
        {
            ChatSeatTable seats = agent::lobby::ChatSeats();
            for (size_t i = 0; i < seats.size(); ++i)
                if (seats[i].dwInUse != 0 && seats[i].dpid == id)
                    return static_cast<int>(i);
            return -1;
        }

        WindowLog m_window;
    };

    bool Has(const std::vector<uint32_t>& types, uint32_t type)
    {
        return std::find(types.begin(), types.end(), type) != types.end();
    }

    TEST_F(ChatSessionTest, JoinAtTheHostSeatsOnlyAnInvitedNewcomer)
    {
        struct Row {
            const char* name;
            bool hostChat;
            bool invite;
            bool seatedAlready;
            bool othersFillTheChat;
            uint32_t answer; // 0: nothing but the ping reply
            bool seated;
        };
        // No chat, or a join without an invite, is answered with WPKT_CHAT_LEAVE. A member joining
        // a second time gets no answer. With seats 1 to 9 filled next to the host in seat 0, the
        // next newcomer gets WPKT_CHAT_FULL.
        const Row rows[] = {
            { "no chat", false, false, false, false, WPKT_CHAT_LEAVE, false },
            { "join nobody asked for", true, false, false, false, WPKT_CHAT_LEAVE, false },
            { "invited", true, true, false, false, WPKT_CHAT_SEATS, true },
            { "second join of a member", true, true, true, false, 0, true },
            { "eleventh participant", true, true, false, true, WPKT_CHAT_FULL, false },
        };
        // One Alice serves every row, and ClearChat resets the seats at the start of each row.
        auto alice = JoinOther("Alice");
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            agent::lobby::ClearChat();
            if (row.hostChat)
                HostChat();
            if (row.invite)
                Invite(*alice);
            if (row.othersFillTheChat) {
                // Seats are written directly, under the same lock the agent uses for them.
                std::lock_guard lock(gpd.m_chatLock);
                for (uint32_t i = 1; i < 10; ++i)
                    gpd.m_chatSeats[i] = Seat("Filler", 0x7000 + i);
            }
            if (row.seatedAlready)
                Exchange(*alice, Wire(WPKT_CHAT_JOIN));
            std::vector<uint32_t> answers = Exchange(*alice, Wire(WPKT_CHAT_JOIN));
            EXPECT_EQ(answers.size(), row.answer == 0 ? 0u : 1u);
            EXPECT_TRUE(row.answer == 0 || Has(answers, row.answer));
            // Seat 0 belongs to the host, so a seated member has an index above 0.
            EXPECT_EQ(SeatOf(alice->Id()) > 0, row.seated);
        }
    }

    // A player can be invited the moment it has joined: every test here
    // invites players right after they join, so the session must know them.
    TEST_F(ChatSessionTest, PlayerInvitedRightAfterJoiningGetsTheRequest)
    {
        HostChat();
        for (const char* name : { "Alice", "Bob", "Carol" }) {
            SCOPED_TRACE(name);
            auto peer = JoinOther(name);
            Invite(*peer);
        }
    }

    TEST_F(ChatSessionTest, NewMemberIsAnnouncedAndEveryMemberGetsTheTable)
    {
        auto alice = JoinOther("Alice");
        auto bob = JoinOther("Bob");
        HostChat();
        Invite(*alice);
        Invite(*bob);
        Exchange(*alice, Wire(WPKT_CHAT_JOIN));
        // The packets the agent sends Bob when he joins include the seat table.
        std::vector<uint32_t> toAlice = Exchange(*bob, Wire(WPKT_CHAT_JOIN));
        EXPECT_TRUE(Has(toAlice, WPKT_CHAT_SEATS));
        // Alice, already seated, receives a fresh table as well: the host in seat 0 and Bob in
        // seat 2.
        auto table = WaitForPacket(*alice, WPKT_CHAT_SEATS, SESSION_WAIT_MS);
        ASSERT_TRUE(table.has_value());
        ChatSeatTable seats;
        ASSERT_EQ(agent::lobby::ParseChatSeatTable(table->hData, seats), agent::lobby::SeatTableResult::Ok);
        EXPECT_EQ(agent::lobby::FieldText(seats[0].szName), "Tester");
        EXPECT_EQ(seats[2].dpid, bob->Id());

        std::lock_guard lock(m_window.lock);
        // Two announcements, one for each join. The second is Bob's, shown with the speaker
        // "OrbWeave".
        ASSERT_EQ(m_window.lines.size(), 2u);
        EXPECT_EQ(m_window.lines[1].first, "OrbWeave");
        EXPECT_EQ(m_window.lines[1].second, "Bob has joined the chat.");
        std::vector<std::string> list { "Bob", "Alice", "Tester" };
        EXPECT_EQ(m_window.lists.back(), list);
    }

    TEST_F(ChatSessionTest, MemberTakesTheTableOnlyFromTheHostItJoined)
    {
        // The agent joins Hosting's chat, and Stranger tries to push seat tables at it.
        auto host = JoinOther("Hosting");
        auto stranger = JoinOther("Stranger");
        ChatSeatTable good;
        good[0] = Seat("Hosting", host->Id());
        good[1] = Seat("Tester", m_agent);
        ChatSeatTable strangersTable = good;
        strangersTable[0] = Seat("Stranger", stranger->Id());
        // Both copies start from the good table. One loses its last byte, and the other gets 16
        // bytes from offset 28 overwritten with 'x', leaving a name there without its terminator.
        auto unterminated = TableBytes(good);
        auto shortTable = TableBytes(good);
        shortTable.pop_back();
        std::memset(&unterminated[24 + 4], 'x', 16);
        ChatSeatTable hostNotFirst = good;
        std::swap(hostNotFirst[0], hostNotFirst[1]);

        struct Row {
            const char* name;
            bool fromHost;
            std::vector<uint8_t> payload;
            bool taken;
        };
        // A table is taken only if it comes from the host being joined, puts that host in seat 0,
        // has every name terminated and is full length.
        const Row rows[] = {
            { "stranger's own table", false, TableBytes(strangersTable), false },
            { "the host's table sent by a stranger", false, TableBytes(good), false },
            { "host with itself not in seat 0", true, TableBytes(hostNotFirst), false },
            { "host, a name without its terminator", true, unterminated, false },
            { "host, a short table", true, shortTable, false },
            { "host, a good table", true, TableBytes(good), true },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // Each row rejoins from a cleared chat, so a table taken in one row cannot carry into
            // the next.
            JoinChatOf(host->Id());
            Exchange(row.fromHost ? *host : *stranger, Wire(WPKT_CHAT_SEATS, row.payload));
            EXPECT_EQ(SeatOf(host->Id()) == 0, row.taken);
            EXPECT_EQ(SeatOf(stranger->Id()), -1);
        }
    }

    TEST_F(ChatSessionTest, MemberEndsItsChatOnlyWhenItsHostLeaves)
    {
        auto host = JoinOther("Hosting");
        auto stranger = JoinOther("Stranger");
        JoinChatOf(host->Id());
        // A leave from someone who is not the host does not end the agent's chat.
        Exchange(*stranger, Wire(WPKT_CHAT_LEAVE));
        {
            std::lock_guard lock(m_window.lock);
            EXPECT_EQ(m_window.ends, 0);
        }
        Exchange(*host, Wire(WPKT_CHAT_LEAVE));
        std::lock_guard lock(m_window.lock);
        EXPECT_EQ(m_window.ends, 1);
        // The host's leave ends the chat once and posts the closing notice once.
        EXPECT_EQ(NoticeCount("Hosting has closed the chat"), 1);
    }

    TEST_F(ChatSessionTest, LeaveAtTheHostFreesOnlyTheSendersSeat)
    {
        auto alice = JoinOther("Alice");
        auto bob = JoinOther("Bob");
        auto stranger = JoinOther("Stranger");
        HostChatSeating({ alice.get(), bob.get() });

        // A leave from a non-member gets no reply and changes no seat.
        std::vector<uint32_t> toStranger = Exchange(*stranger, Wire(WPKT_CHAT_LEAVE));
        EXPECT_TRUE(toStranger.empty());
        EXPECT_EQ(SeatOf(alice->Id()), 1);
        EXPECT_EQ(SeatOf(bob->Id()), 2);

        // Alice's leave frees only her seat. Bob stays in seat 2, since seats are not shifted
        // down.
        Exchange(*alice, Wire(WPKT_CHAT_LEAVE));
        EXPECT_EQ(SeatOf(alice->Id()), -1);
        EXPECT_EQ(SeatOf(bob->Id()), 2);
        EXPECT_EQ(SeatOf(m_agent), 0);
        // Bob hears of it through a new table without Alice.
        EXPECT_TRUE(WaitForTable(*bob, [](const ChatSeatTable& seats) { return seats[1].dwInUse == 0; }));
        std::lock_guard lock(m_window.lock);
        ASSERT_FALSE(m_window.removed.empty());
        EXPECT_EQ(m_window.removed.back(), "Alice");
    }

    TEST_F(ChatSessionTest, VanishedMemberLosesItsSeatAndVanishedHostEndsTheChat)
    {
        // Installs the watch that reacts when a player drops out of the session.
        agent::lobby::InstallChatSessionWatch();
        auto alice = JoinOther("Alice");
        auto bob = JoinOther("Bob");
        HostChatSeating({ alice.get(), bob.get() });
        uint32_t aliceId = alice->Id();
        // Dropping the peer ends its connection without any leave packet.
        alice.reset(); // gone without a word
        EXPECT_TRUE(Eventually([&] { return SeatOf(aliceId) < 0; }, SESSION_WAIT_MS));
        EXPECT_TRUE(WaitForTable(*bob,
            [&](const ChatSeatTable& seats) { return seats[1].dwInUse == 0 && seats[2].dpid == bob->Id(); }));

        // Now the agent is a member of Bob's chat, and Bob vanishes.
        JoinChatOf(bob->Id());
        bob.reset();
        EXPECT_TRUE(Eventually(
            [&] {
                std::lock_guard lock(m_window.lock);
                return m_window.ends == 1;
            },
            SESSION_WAIT_MS));
        // The watch's hook is removed so it does not fire in later tests.
        agent::net::UpdateTransportWindowHooks(
            [](agent::net::TransportWindowHooks& hooks) { hooks.chatPlayerGone = nullptr; });
    }

    TEST_F(ChatSessionTest, LinesAreShownOnlyFromSeatedPlayersAndCutAtTheField)
    {
        auto alice = JoinOther("Alice");
        auto stranger = JoinOther("Stranger");
        HostChatSeating({ alice.get() });
        {
            std::lock_guard lock(m_window.lock);
            m_window.lines.clear();
        }
        // The stranger holds no seat, so its line is not shown.
        Exchange(*stranger, Wire(WPKT_CHAT_TEXT, Text("let me in")));
        std::string longLine(300, 'q');
        Exchange(*alice, Wire(WPKT_CHAT_TEXT, Text(longLine)));
        std::lock_guard lock(m_window.lock);
        ASSERT_EQ(m_window.lines.size(), 1u);
        EXPECT_EQ(m_window.lines[0].first, "Alice");
        // The 300-character line is cut to 255 characters.
        EXPECT_EQ(m_window.lines[0].second, std::string(255, 'q'));
    }

    TEST_F(ChatSessionTest, RenameChangesOnlyTheSendersOwnEntry)
    {
        auto alice = JoinOther("Alice");
        auto stranger = JoinOther("Stranger");
        HostChatSeating({ alice.get() });
        // A stranger, and a member claiming the host's name, try to rename.
        Exchange(*stranger, Wire(WPKT_CHAT_RENAME, Text("Alice")));
        Exchange(*alice, Wire(WPKT_CHAT_RENAME, Text("Tester")));
        std::lock_guard lock(m_window.lock);
        std::vector<std::string> removed { "Alice" };
        EXPECT_EQ(m_window.removed, removed);
        std::vector<std::string> appended { "Alice" };
        EXPECT_EQ(m_window.appended, appended);
        EXPECT_EQ(agent::lobby::FieldText(agent::lobby::ChatSeats()[0].szName), "Tester");
    }

    TEST_F(ChatSessionTest, RequestIsStoredOrRefused)
    {
        struct Row {
            const char* name;
            bool doNotDisturb;
            bool chatOpen;
            uint32_t answer;
        };
        // With no do-not-disturb and no open chat, the request is stored and gets no answer.
        // Do-not-disturb answers WPKT_MUTED, and an open chat answers WPKT_CHAT_BUSY.
        const Row rows[] = {
            { "stored", false, false, 0 },
            { "do not disturb", true, false, WPKT_MUTED },
            { "already chatting", false, true, WPKT_CHAT_BUSY },
        };
        auto alice = JoinOther("Alice");
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // The OrbWeave folder is recreated empty, so GlobalMsg.dat holds only this row's
            // request.
            std::filesystem::remove_all("OrbWeave");
            std::filesystem::create_directories("OrbWeave");
            agent::lobby::ClearChat();
            gpd.m_bChatWindow = row.chatOpen ? 1 : 0;
            gpd.m_dwStatusFlags = row.doNotDisturb ? agent::lobby::STATUS_FLAG_DND : 0;
            // Indicator 0 counts stored requests, and each row starts it at 0.
            gpd.m_dwIndicators[0] = 0;
            std::vector<uint32_t> answers = Exchange(*alice, Wire(WPKT_CHAT_REQUEST));
            EXPECT_EQ(answers.size(), row.answer == 0 ? 0u : 1u);
            EXPECT_TRUE(row.answer == 0 || Has(answers, row.answer));
            std::string file = ReadFile("OrbWeave/GlobalMsg.dat");
            bool stored = row.answer == 0;
            EXPECT_EQ(file.find("Alice") != std::string::npos, stored);
            EXPECT_EQ(gpd.m_dwIndicators[0].load(), stored ? 1u : 0u);
        }
        // Only the stored row posts the invite notice, so it appears once in total.
        EXPECT_EQ(NoticeCount("Alice invites you to a chat"), 1);
    }

    TEST_F(ChatSessionTest, PlayerRecordIsTakenOnlyFromThePlayerAskedWhileAsked)
    {
        auto alice = JoinOther("Alice");
        auto mallory = JoinOther("Mallory");
        agent::lobby::PlayerInfoRecord record;
        agent::lobby::SetFieldText(record.szScreenName, "Alice");
        auto aliceBytes = agent::lobby::SerialisePlayerInfoRecord(record);
        agent::lobby::SetFieldText(record.szScreenName, "Mallory");
        auto malloryBytes = agent::lobby::SerialisePlayerInfoRecord(record);
        auto asWire = [](const auto& bytes) {
            return Wire(WPKT_PLAYER_DATA, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        };

        // Nobody asked: dropped.
        Exchange(*alice, asWire(aliceBytes));
        // From here a record is awaited from Alice alone.
        auto request = agent::lobby::ExpectPlayerInfo(alice->Id());
        // Someone else answers in Alice's place: dropped too.
        Exchange(*mallory, asWire(malloryBytes));
        Exchange(*alice, asWire(aliceBytes));
        agent::lobby::PlayerInfoBytes got {};
        // Only Alice's own record completes the wait.
        ASSERT_EQ(agent::lobby::WaitForPlayerInfo(request, 5000, got), agent::lobby::PlayerInfoWait::Arrived);
        EXPECT_EQ(got, aliceBytes);

        // After the wait gave up, a late answer finds nobody.
        auto late = agent::lobby::ExpectPlayerInfo(alice->Id());
        // A 1 ms wait times out, and once it has given up, a delivery from Alice finds no waiter
        // and is refused.
        EXPECT_EQ(agent::lobby::WaitForPlayerInfo(late, 1, got), agent::lobby::PlayerInfoWait::TimedOut);
        EXPECT_FALSE(agent::lobby::DeliverPlayerInfo(alice->Id(), aliceBytes));
    }

} // namespace
} // namespace agent::test
