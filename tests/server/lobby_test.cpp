// The lobby logic against a fake session: who gets in, what each newcomer is
// told, counts, names, kicks, bans, shutdown and the player card it answers.
#include "server_test_support.h"

#include "protocol/wire/player_records.h"
#include "protocol/wire/packet_types.h"
#include "server/server_packets.h"

using namespace agent::packet;
using namespace server;
using namespace server_test;

namespace {

// The server's own player id, given both to the relay guard and to the lobby.
constexpr DPID SERVER_ID = 0x100;

// Members are public so that the rows of a table can arrange them.
class LobbyTest : public ::testing::Test {
public:
    // With maxPlayers at 3 the table test can fill the lobby. With welcomeDelayMs at 0 a join is
    // judged at once.
    void SetUp() override
    {
        config.countIntervalMs = 500;
        config.maxPlayers = 3;
        config.welcomeDelayMs = 0;
        Make();
    }
    // The store is opened only once and kept, so bans and settings survive a Make. The guard and
    // the lobby are rebuilt with the current config, so a test changes config and then calls Make.
    void Make()
    {
        lobby.reset();
        if (!store)
            store = OpenStore(folder.File("server.db"));
        guard = std::make_unique<RelayGuard>(config.quota, SERVER_ID);
        lobby = std::make_unique<LobbyServer>(
            config, *store, session, *guard, [this](const std::string& l) { log.push_back(l); }, SERVER_ID);
        lobby->Tick(0);
    }
    // Joins without a key at time 0.
    void Join(DPID id, const char* name, const char* peer = "127.0.0.1:5000")
    {
        lobby->OnPlayerJoined(id, name, peer, 0);
    }
    // True if any log line contains the fragment as a substring.
    bool Logged(const std::string& fragment) const
    {
        for (const auto& l : log)
            if (l.find(fragment) != std::string::npos)
                return true;
        return false;
    }

    ScratchFolder folder;
    ServerConfig config;
    FakeSession session;
    std::unique_ptr<BanStore> store;
    std::unique_ptr<RelayGuard> guard;
    std::unique_ptr<LobbyServer> lobby;
    std::vector<std::string> log;
};

// A newcomer hears three packets in order: accept, the message of the day, and an empty status
// request. The log shows the id in decimal: 0x201 is 513.
TEST_F(LobbyTest, NewcomerIsAcceptedToldTheMessageOfTheDayAndAskedForItsStatus)
{
    config.motd = "Welcome to the Conclave";
    Make();
    Join(0x201, "Alice");
    EXPECT_EQ(session.TypesTo(0x201),
        (std::vector<uint32_t> { WPKT_SERVER_ACCEPT, WPKT_SERVER_MESSAGE, WPKT_STAT_RANK }));
    EXPECT_EQ(session.To(0x201)[1].Text(), "Welcome to the Conclave");
    EXPECT_TRUE(session.To(0x201)[2].data.empty()) << "a request carries no data";
    EXPECT_FALSE(session.WasDropped(0x201));
    EXPECT_TRUE(Logged("event=accept id=513 name=Alice address=127.0.0.1"));
}

// An agent takes server packets only once it has found the server's player,
// just after it joined: what it hears first must not come before that.
TEST_F(LobbyTest, ANewcomerIsJudgedAfterTheWelcomeDelayUnderItsLatestName)
{
    config.welcomeDelayMs = 500;
    Make();
    ASSERT_EQ(store->AddBan({ BanKind::Name, "Mallory", "", "t", 1 }), 0);
    lobby->OnPlayerJoined(0x201, "Bob", "127.0.0.1:1", 1000);
    lobby->OnPlayerJoined(0x202, "Carol", "127.0.0.1:2", 1000);
    lobby->OnPlayerRenamed(0x202, "Mallory"); // the agent names itself after joining
    lobby->OnPlayerJoined(0x203, "Gone", "127.0.0.1:3", 1000);
    lobby->OnPlayerLeft(0x203);
    lobby->Tick(1499);
    EXPECT_TRUE(session.sent.empty());
    EXPECT_EQ(lobby->UserCount(), 0u);
    lobby->Tick(1500);
    EXPECT_EQ(session.TypesTo(0x201).at(0), WPKT_SERVER_ACCEPT);
    EXPECT_EQ(session.TypesTo(0x202), std::vector<uint32_t> { WPKT_ACCESS_DENIED });
    EXPECT_TRUE(session.To(0x203).empty());
    EXPECT_EQ(lobby->UserCount(), 1u);
}

// The message set through Execute goes to the store, and the stored one is sent instead of
// config.motd.
TEST_F(LobbyTest, TheStoredMessageOfTheDayWinsOverTheConfiguredOne)
{
    config.motd = "from the file";
    Make();
    AdminCommand set { AdminVerb::Motd, "", "set by the admin" };
    EXPECT_EQ(lobby->Execute(set, "test", 0), "ok\n");
    Join(0x201, "Alice");
    EXPECT_EQ(session.To(0x201)[1].Text(), "set by the admin");
}

// The 50 joins all happen at time 0. Tick(1000) sends the count 50. At 1100 and 1200 less than 500
// ms have passed since that send, so the drop to 49 waits. At 1500 exactly 500 ms have passed, and
// 49 is sent.
TEST_F(LobbyTest, UserCountsAreCoalescedAcrossAJoinStorm)
{
    config.maxPlayers = 100;
    Make();
    for (DPID id = 0x300; id < 0x300 + 50; ++id) {
        char name[16];
        // The names run from P768 to P817, since 0x300 is 768.
        std::snprintf(name, sizeof name, "P%u", id);
        Join(id, name);
    }
    lobby->Tick(1000);
    lobby->Tick(1100); // within the interval: nothing new
    lobby->OnPlayerLeft(0x300);
    lobby->Tick(1200); // changed, but within the interval
    lobby->Tick(1500);
    std::vector<uint32_t> counts;
    for (const auto& s : session.To(platform::dplay::DPID_ALLPLAYERS))
        if (s.type == WPKT_USER_COUNT)
            counts.push_back(s.Word());
    EXPECT_EQ(counts, (std::vector<uint32_t> { 50, 49 }));
}

TEST_F(LobbyTest, NewcomersAreRefusedWithTheirReasonAndRemoved)
{
    struct Row {
        const char* name;
        std::function<void(LobbyTest&)> arrange;
        const char* player;
        const char* peer;
        uint32_t expected;
        const char* logged;
    };
    const Row rows[] = {
        { "banned name",
            [](LobbyTest& t) {
                ASSERT_EQ(t.store->AddBan({ BanKind::Name, "Mallory", "spam", "t", 1 }), 0);
            },
            "mallory", "127.0.0.1:1", WPKT_ACCESS_DENIED, "reason=\"banned name\"" },
        { "banned address",
            [](LobbyTest& t) {
                ASSERT_EQ(t.store->AddBan({ BanKind::Address, "127.0.0.9", "", "t", 1 }), 0);
            },
            "Bob", "127.0.0.9:4444", WPKT_ACCESS_DENIED, "reason=\"banned address\"" },
        { "closed", [](LobbyTest& t) { t.config.closed = true; }, "Bob", "127.0.0.1:1", WPKT_ACCESS_DENIED,
            "reason=\"closed to newcomers\"" },
        { "full without overflow", [](LobbyTest& t) { t.config.maxPlayers = 1; }, "Bob", "127.0.0.1:1",
            WPKT_ACCESS_DENIED, "reason=full" },
        { "full with overflow",
            [](LobbyTest& t) {
                t.config.maxPlayers = 1;
                t.config.overflowAddress = "lobby2.example.org";
            },
            "Bob", "127.0.0.1:1", WPKT_REDIRECT, "event=redirect" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Resetting to defaults drops SetUp's maxPlayers of 3 and whatever the previous row's
        // arrange changed.
        config = ServerConfig {};
        config.welcomeDelayMs = 0;
        session = FakeSession {};
        log.clear();
        lobby.reset();
        store.reset();
        (void)std::system(("rm -f '" + folder.File("server.db") + "'*").c_str());
        store = OpenStore(folder.File("server.db"));
        row.arrange(*this);
        Make();
        Join(0x201, "Holder");
        Join(0x202, row.player, row.peer);
        ASSERT_EQ(session.TypesTo(0x202), std::vector<uint32_t> { row.expected });
        EXPECT_TRUE(session.WasDropped(0x202));
        EXPECT_TRUE(Logged(row.logged)) << row.logged;
        if (row.expected == WPKT_REDIRECT) {
            EXPECT_EQ(session.To(0x202)[0].Text(), "lobby2.example.org");
        }
        // The refused player is not a user (under "closed" nobody is).
        EXPECT_EQ(lobby->UserCount(), config.closed ? 0u : 1u);
    }
}

// A variant keeps the newcomer's spelling and takes the lowest free number from 2. "bob" becomes
// bob2. The next "Bob", with bob and bob2 taken, becomes Bob3. The server's name becomes name2.
TEST_F(LobbyTest, ADuplicateNameGivesTheNewcomerAFreeVariant)
{
    config.maxPlayers = 10;
    Make();
    Join(0x201, "Bob");
    Join(0x202, "bob"); // names compare without case
    Join(0x203, "Bob");
    Join(0x204, config.name.c_str()); // the server's own name is taken too
    ASSERT_EQ(session.TypesTo(0x202).at(1), WPKT_NEW_SCREEN_NAME);
    EXPECT_EQ(session.To(0x202)[1].Text(), "bob2");
    EXPECT_EQ(session.To(0x203)[1].Text(), "Bob3");
    EXPECT_EQ(session.To(0x204)[1].Text(), config.name + "2");
    EXPECT_TRUE(session.To(0x201).size() == 2 && session.TypesTo(0x201)[1] != WPKT_NEW_SCREEN_NAME)
        << "the older player keeps its name";
    EXPECT_TRUE(session.dropped.empty());
    // A rename into a taken name is settled the same way.
    lobby->OnPlayerRenamed(0x201, "Bob3");
    EXPECT_EQ(session.To(0x201).back().type, WPKT_NEW_SCREEN_NAME);
    EXPECT_EQ(session.To(0x201).back().Text(), "Bob32");
}

// Under uniqueNames the same name from another player signs out the older one with reason
// BOOT_DUPLICATE. The newcomer keeps "BOB" with no rename, and one user remains.
TEST_F(LobbyTest, UnderUniqueNamesTheOlderPlayerIsSignedOut)
{
    config.uniqueNames = true;
    Make();
    Join(0x201, "Bob");
    Join(0x202, "BOB");
    EXPECT_EQ(session.To(0x201).back().type, WPKT_BOOTED);
    EXPECT_EQ(session.To(0x201).back().Word(), BOOT_DUPLICATE);
    EXPECT_TRUE(session.WasDropped(0x201));
    EXPECT_FALSE(session.WasDropped(0x202));
    for (uint32_t type : session.TypesTo(0x202))
        EXPECT_NE(type, WPKT_NEW_SCREEN_NAME);
    EXPECT_EQ(lobby->UserCount(), 1u);
}

// Variants are checked against the taken list with SameName, so "bob2" and "BOB3" block Bob2 and
// Bob3. When the number would pass SCREEN_NAME_MAX_LENGTH, the name is cut to make room. The
// 15-character "FifteenLetters1" gives "FifteenLetters2". With 2 to 9 taken, "10" needs two
// characters, giving "FifteenLetter10".
TEST_F(LobbyTest, FreeVariantsStayScreenNames)
{
    struct Row {
        const char* name;
        std::vector<std::string> taken;
        std::string expected;
    };
    const Row rows[] = {
        { "Bob", {}, "Bob2" },
        { "Bob", { "bob2", "BOB3" }, "Bob4" },
        { "FifteenLetters1", {}, "FifteenLetters2" },
        { "FifteenLetters1",
            { "FifteenLetters2", "FifteenLetters3", "FifteenLetters4", "FifteenLetters5", "FifteenLetters6",
                "FifteenLetters7", "FifteenLetters8", "FifteenLetters9" },
            "FifteenLetter10" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto taken = [&](std::string_view n) {
            for (const auto& t : row.taken)
                if (SameName(t, n))
                    return true;
            return false;
        };
        std::string got = FreeNameVariant(row.name, taken);
        EXPECT_EQ(got, row.expected);
        EXPECT_LE(got.size(), agent::lobby::SCREEN_NAME_MAX_LENGTH);
    }
}

// Kick matches the name without case ("bob" finds Bob). It sends the reason as a server message,
// then the boot. Only the target is dropped. An unknown name gives an error, and a hex id such as
// "0x201" also works as a target.
TEST_F(LobbyTest, KickSendsTheReasonThenBootsWithReasonZero)
{
    Join(0x201, "Alice");
    Join(0x202, "Bob");
    EXPECT_EQ(lobby->Execute({ AdminVerb::Kick, "bob", "mind your language" }, "test", 0), "ok\n");
    auto got = session.To(0x202);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[got.size() - 2].type, WPKT_SERVER_MESSAGE);
    EXPECT_EQ(got[got.size() - 2].Text(), "mind your language");
    EXPECT_EQ(got.back().type, WPKT_BOOTED);
    EXPECT_EQ(got.back().Word(), BOOT_KICKED);
    EXPECT_TRUE(session.WasDropped(0x202));
    EXPECT_FALSE(session.WasDropped(0x201));
    EXPECT_EQ(lobby->Execute({ AdminVerb::Kick, "nobody", "" }, "test", 0), "error: no such player\n");
    // By id as well, for names an admin cannot type.
    EXPECT_EQ(lobby->Execute({ AdminVerb::Kick, "0x201", "" }, "test", 0), "ok\n");
    EXPECT_TRUE(session.WasDropped(0x201));
}

TEST_F(LobbyTest, BanBootsWhoMatchesAndRefusesTheNextJoin)
{
    Join(0x201, "Alice", "127.0.0.5:1000");
    Join(0x202, "Bob", "127.0.0.6:1000");
    EXPECT_EQ(lobby->Execute({ AdminVerb::Ban, "127.0.0.5", "flooding" }, "console", 0),
        "ok banned address 127.0.0.5\n");
    EXPECT_EQ(session.To(0x201).back().type, WPKT_BOOTED);
    EXPECT_FALSE(session.WasDropped(0x202));
    Join(0x203, "Carol", "127.0.0.5:2000");
    EXPECT_EQ(session.TypesTo(0x203), std::vector<uint32_t> { WPKT_ACCESS_DENIED });
    auto bans = store->Bans();
    ASSERT_EQ(bans.size(), 1u);
    EXPECT_EQ(bans[0].reason, "flooding");
    EXPECT_EQ(bans[0].by, "console");
    EXPECT_GT(bans[0].at, 0);
    EXPECT_EQ(lobby->Execute({ AdminVerb::Unban, "127.0.0.5", "" }, "console", 0), "ok\n");
    Join(0x204, "Carol", "127.0.0.5:3000");
    EXPECT_EQ(session.TypesTo(0x204).at(0), WPKT_SERVER_ACCEPT);
}

// Shutdown sends a single boot to all players, not one per player, and drops each of them. The
// second call adds no packet. A join after it is refused.
TEST_F(LobbyTest, ShutdownTellsEveryoneReasonOneAndRemovesThem)
{
    Join(0x201, "Alice");
    Join(0x202, "Bob");
    lobby->BeginShutdown("signal");
    lobby->BeginShutdown("signal"); // idempotent
    auto all = session.To(platform::dplay::DPID_ALLPLAYERS);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].type, WPKT_BOOTED);
    EXPECT_EQ(all[0].Word(), BOOT_SHUTDOWN);
    EXPECT_TRUE(session.WasDropped(0x201) && session.WasDropped(0x202));
    Join(0x203, "Late");
    EXPECT_EQ(session.TypesTo(0x203), std::vector<uint32_t> { WPKT_ACCESS_DENIED });
}

// The server player has no screen-name record: it answers with a card of its
// own so that an agent's player dialog shows the server, not stale bytes.
TEST_F(LobbyTest, PlayerDataRequestToTheServerIsAnsweredWithAWellFormedCard)
{
    config.motd = "Be kind";
    Make();
    Join(0x201, "Alice");
    auto request = BuildWordPacket(WPKT_PLAYER_DATA_REQUEST, 0);
    lobby->OnMessage(0x201, request);
    auto reply = session.To(0x201).back();
    ASSERT_EQ(reply.type, WPKT_PLAYER_DATA);
    ASSERT_EQ(reply.data.size(), agent::lobby::PLAYER_INFO_RECORD_SIZE);
    agent::lobby::PlayerInfoRecord card;
    ASSERT_EQ(agent::lobby::ParsePlayerInfoRecord(reply.data, card), agent::lobby::RecordResult::Ok);
    EXPECT_EQ(agent::lobby::FieldText(card.szScreenName), config.name);
    EXPECT_EQ(agent::lobby::FieldText(card.szRealName), config.description);
    EXPECT_EQ(agent::lobby::FieldText(card.szQuote), "Be kind");
    EXPECT_EQ(card.szEmail.back(), '\0');
    EXPECT_EQ(card.dwQtlRanking, 0u);
    // A refused player gets no answer: it is on its way out.
    config.closed = true;
    Make();
    Join(0x301, "Eve");
    lobby->OnMessage(0x301, request);
    EXPECT_EQ(session.TypesTo(0x301), std::vector<uint32_t> { WPKT_ACCESS_DENIED });
}

// The status answer's status and ranking are kept and shown by who, with the status in quotes.
TEST_F(LobbyTest, StatRankAnswersFillTheAdminListing)
{
    Join(0x201, "Alice");
    agent::lobby::PlayerData data;
    agent::lobby::SetFieldText(data.szStatus, "In a duel");
    data.dwQtlRanking = 1712;
    lobby->OnMessage(0x201, BuildPacket(WPKT_STAT_RANK, agent::lobby::SerialisePlayerData(data)));
    std::string who = lobby->Execute({ AdminVerb::Who, "", "" }, "test", 0);
    EXPECT_NE(
        who.find("name=Alice id=513 address=127.0.0.1 status=\"In a duel\" ranking=1712"), std::string::npos)
        << who;
}

// PLAYER_DATA_SIZE - 1 bytes is one short of the record. The packet is refused and logged, and, as
// the check after it shows, nothing is sent back for it.
TEST_F(LobbyTest, AStatRankAnswerShortOfItsRecordIsRefused)
{
    Join(0x201, "Alice");
    // Counts the welcome packets so that any packet sent after them shows up.
    size_t welcome = session.TypesTo(0x201).size();
    std::vector<uint8_t> data(agent::lobby::PLAYER_DATA_SIZE - 1, 'x');
    lobby->OnMessage(0x201, BuildPacket(WPKT_STAT_RANK, data));
    EXPECT_TRUE(Logged("event=refuse_packet id=513 name=Alice address=127.0.0.1 reason=\"short packet\""))
        << log.back();
    EXPECT_EQ(session.TypesTo(0x201).size(), welcome) << "not taken for a request";
}

// Two quota events for the same player give one notice (config.quotaNotice), then a boot with
// reason BOOT_KICKED. The player is dropped only once despite the second event, and the hit is
// logged.
TEST_F(LobbyTest, AQuotaHitSendsANoticeThenBootsWithReasonZero)
{
    Join(0x201, "Alice");
    lobby->OnGuardEvents({ { 0x201, true, MessageKind::Agent }, { 0x201, true, MessageKind::Agent } });
    auto got = session.To(0x201);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[got.size() - 2].Text(), config.quotaNotice);
    EXPECT_EQ(got.back().type, WPKT_BOOTED);
    EXPECT_EQ(got.back().Word(), BOOT_KICKED);
    EXPECT_EQ(std::count(session.dropped.begin(), session.dropped.end(), 0x201u), 1) << "booted once";
    EXPECT_TRUE(Logged("event=quota id=513"));
}

} // namespace
