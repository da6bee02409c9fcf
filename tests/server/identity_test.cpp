// Names that belong to keys, in the lobby logic and its database: the first
// key owns a name and every other key gets a variant (the owner never signed
// out, the option's sign-out only for the same key); bans of a name take its
// key and address along, so a new name does not get the player back in;
// `release` and `claims`; and a database of the first layout brought up to
// date with its bans kept.
#include "server_test_support.h"

#include "platform/dplay/identity.h"
#include "protocol/wire/packet_types.h"
#include "server/server_packets.h"

#include <sqlite3.h>

using namespace agent::packet;
using namespace server;
using namespace server_test;

namespace {

// The server's own player id, given both to the relay guard and to the lobby.
constexpr DPID SERVER_ID = 0x100;

// Each call makes a new identity and returns its public key as hex.
std::string NewKey()
{
    return platform::dplay::KeyHex(platform::dplay::MakeIdentity().publicKey);
}

// Turns a hex key back into a key and returns its fingerprint. If the hex does not parse, the
// expectation fails the test.
std::string Fingerprint(const std::string& hex)
{
    platform::dplay::PublicKey key;
    EXPECT_TRUE(platform::dplay::KeyFromHex(hex, key));
    return platform::dplay::KeyFingerprint(key);
}

// The store outlives Make, while the guard, the claim book and the lobby are rebuilt by it. A
// second Make therefore acts like a restart over the same database, with the claim book reloaded
// from the stored claims.
class KeyedLobby : public ::testing::Test {
public:
    void SetUp() override
    {
        // With no welcome delay a join is answered at once, so each test can check the session
        // straight after Join.
        config.welcomeDelayMs = 0;
        store = OpenStore(folder.File("server.db"));
        Make();
    }
    void Make()
    {
        // The old lobby is destroyed first because it was built with the guard and the claim book
        // that are replaced next.
        lobby.reset();
        guard = std::make_unique<RelayGuard>(config.quota, SERVER_ID);
        claims = std::make_unique<ClaimBook>(store->Claims(), config.name);
        lobby = std::make_unique<LobbyServer>(
            config, *store, session, *guard, [this](const std::string& l) { log.push_back(l); }, SERVER_ID,
            claims.get());
    }
    // As the server host does it: the session names the player by the book
    // first, then the lobby hears of it.
    std::string Join(
        DPID id, const std::string& name, const std::string& key, const char* peer = "10.0.0.1:5000")
    {
        std::string given = claims->NameFor(id, key, name);
        lobby->OnPlayerJoined(id, given, peer, 0, key, claims->TakeRenamed(id));
        return given;
    }
    // Returns the text of the last rename packet sent to the player. Empty means the player kept
    // the name it asked for.
    std::string NewNameOf(DPID id)
    {
        std::string last;
        for (const auto& p : session.To(id))
            if (p.type == WPKT_NEW_SCREEN_NAME)
                last = p.Text();
        return last;
    }
    // Parses a console line, failing the test if it does not parse. It runs the line as "console"
    // at time 0 and returns the reply text.
    std::string Run(const std::string& line)
    {
        AdminCommand command;
        EXPECT_EQ(ParseAdminCommand(line, command), AdminParse::Ok) << line;
        return lobby->Execute(command, "console", 0);
    }

    ScratchFolder folder;
    ServerConfig config;
    FakeSession session;
    std::unique_ptr<BanStore> store;
    std::unique_ptr<RelayGuard> guard;
    std::unique_ptr<ClaimBook> claims;
    std::unique_ptr<LobbyServer> lobby;
    std::vector<std::string> log;
};

// The trace: Alice's key claims "Alice". Another key asking for "alice" gets "alice2", matched
// without case, keeping its own spelling. Once both have left, the claim still holds, so that key
// asking for "Alice" gets "Alice2". A later rename to "ALICE" gets a variant too, so neither
// spelling appears in who.
TEST_F(KeyedLobby, TheFirstKeyOwnsTheNameAndAnyOtherGetsAVariantWhetherTheOwnerIsThereOrNot)
{
    std::string alice = NewKey();
    std::string mallory = NewKey();
    EXPECT_EQ(Join(0x201, "Alice", alice), "Alice");
    EXPECT_EQ(NewNameOf(0x201), "");
    EXPECT_EQ(Join(0x202, "alice", mallory), "alice2") << "never recorded under the owner's name";
    EXPECT_EQ(NewNameOf(0x202), "alice2");
    EXPECT_FALSE(session.WasDropped(0x201)) << "the owner is never signed out";

    lobby->OnPlayerLeft(0x201);
    lobby->OnPlayerLeft(0x202);
    EXPECT_EQ(Join(0x203, "Alice", mallory), "Alice2") << "nor while the owner is away";
    EXPECT_EQ(NewNameOf(0x203), "Alice2");
    // A rename into the owner's name goes the same way.
    lobby->OnPlayerRenamed(0x203, claims->NameFor(0x203, mallory, "ALICE"), claims->TakeRenamed(0x203));
    std::string who = Run("who");
    EXPECT_EQ(who.find("name=Alice "), std::string::npos) << who;
    EXPECT_EQ(who.find("name=ALICE "), std::string::npos) << who;

    // The claims last: a new book from the database knows the owner.
    Make();
    EXPECT_EQ(Join(0x204, "Alice", alice), "Alice");
    EXPECT_NE(Run("claims").find("name=Alice fingerprint=" + Fingerprint(alice)), std::string::npos);
    // The server's configured name is taken for every key, so even the owner of "Alice" gets a
    // variant of it.
    EXPECT_EQ(Join(0x205, config.name, alice), config.name + "2") << "the server's own name is nobody's";
}

// Under uniqueNames, an older player is signed out only by a newcomer with the same key. Another
// key gets a variant, as without the option.
TEST_F(KeyedLobby, UniqueNamesSignsOutOnlyTheSameKeysOlderCopy)
{
    config.uniqueNames = true;
    Make();
    std::string alice = NewKey();
    Join(0x201, "Alice", alice);
    Join(0x202, "Alice", NewKey());
    EXPECT_FALSE(session.WasDropped(0x201)) << "another key never signs the owner out";
    EXPECT_EQ(NewNameOf(0x202), "Alice2");
    Join(0x203, "Alice", alice);
    EXPECT_TRUE(session.WasDropped(0x201)) << "the owner's second copy takes over";
    EXPECT_EQ(NewNameOf(0x203), "");
}

TEST_F(KeyedLobby, ABanOfANameFollowsItsKeyAndUnbanLiftsEitherOrAll)
{
    std::string mallory = NewKey();
    Join(0x201, "Mallory", mallory, "10.0.0.9:4000");
    std::string fp = Fingerprint(mallory);
    EXPECT_EQ(Run("ban Mallory spam"), "ok banned name Mallory key " + fp + " address 10.0.0.9\n");
    EXPECT_TRUE(session.WasDropped(0x201));
    lobby->OnPlayerLeft(0x201);

    struct Row {
        const char* what;
        std::string name, key, peer;
        bool refused;
    };
    // Each case joins under a new id, checks whether it was dropped, then leaves, so no case holds
    // a name or a seat for the next.
    auto judge = [&](const Row& row, DPID id) {
        SCOPED_TRACE(row.what);
        Join(id, row.name, row.key, row.peer.c_str());
        EXPECT_EQ(session.WasDropped(id), row.refused);
        lobby->OnPlayerLeft(id);
    };
    DPID id = 0x300;
    for (const Row& row : { Row { "renamed, same address", "Marvin", mallory, "10.0.0.9:1", true },
             Row { "renamed, another address", "Marvin", mallory, "10.0.0.50:1", true },
             Row { "another key, the banned address", "Carol", NewKey(), "10.0.0.9:2", true },
             Row { "another key elsewhere", "Carol", NewKey(), "10.0.0.51:2", false } })
        judge(row, ++id);

    // Each of the three bans is lifted separately: the address, then the key by its fingerprint,
    // then the name. A second unban of the name finds nothing.
    EXPECT_EQ(Run("unban 10.0.0.9"), "ok\n");
    judge({ "the address alone lifted", "Carol", NewKey(), "10.0.0.9:3", false }, ++id);
    judge({ "the key still banned", "Marvin", mallory, "10.0.0.52:1", true }, ++id);
    EXPECT_EQ(Run("unban " + fp), "ok\n");
    EXPECT_EQ(Run("unban Mallory"), "ok\n") << "the name ban made with it";
    EXPECT_EQ(Run("unban Mallory"), "error: no such ban\n");
    judge({ "all lifted", "Mallory", mallory, "10.0.0.9:1", false }, ++id);

    // A fingerprint bans a key, present or not.
    Join(0x401, "Dave", mallory);
    EXPECT_EQ(Run("ban " + fp), "ok banned key " + fp + "\n");
    EXPECT_TRUE(session.WasDropped(0x401));
}

// The lost key's claim on "Alice" outlives its player, so the found key first gets "Alice2".
// release matches "alice" without case and frees the name. After the rebuild the found key's new
// claim holds, so the lost key no longer gets "Alice".
TEST_F(KeyedLobby, ReleaseFreesANameForTheNextKey)
{
    std::string lost = NewKey();
    std::string found = NewKey();
    Join(0x201, "Alice", lost);
    lobby->OnPlayerLeft(0x201);
    EXPECT_EQ(Join(0x202, "Alice", found), "Alice2");
    lobby->OnPlayerLeft(0x202);
    EXPECT_EQ(Run("release alice"), "ok released alice\n");
    EXPECT_EQ(Run("release alice"), "error: no such claim\n");
    EXPECT_EQ(Join(0x203, "Alice", found), "Alice");
    EXPECT_NE(Run("claims").find("name=Alice fingerprint=" + Fingerprint(found)), std::string::npos);
    Make();
    EXPECT_NE(Join(0x204, "Alice", lost), "Alice") << "the release and the new claim are stored";
}

// Hand-builds a database in the first layout: a bans table with no name column, a settings table,
// and no user_version set. The first open brings it up to date. The second must open the result as
// it is, and the old ban reads back with an empty name. Adding the same claim on both passes still
// leaves one claim.
TEST(BanStoreLayout, AFirstLayoutDatabaseIsBroughtUpToDateWithItsBans)
{
    ScratchFolder folder;
    std::string path = folder.File("old.db");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        const char* sql
            = "CREATE TABLE bans (kind TEXT NOT NULL, value TEXT NOT NULL COLLATE NOCASE,"
              " reason TEXT NOT NULL, by TEXT NOT NULL, at INTEGER NOT NULL, PRIMARY KEY (kind, value));"
              "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
              "INSERT INTO bans VALUES ('name', 'Mallory', 'spam', 'console', 5);"
              "INSERT INTO settings VALUES ('motd', 'kept');";
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open == 0 ? "brought up to date" : "opened again");
        auto store = OpenStore(path);
        BanRecord ban;
        ASSERT_TRUE(store->FindBan("mallory", "", ban));
        EXPECT_EQ(ban.reason, "spam");
        EXPECT_EQ(ban.name, "");
        EXPECT_EQ(store->Motd(""), "kept");
        EXPECT_EQ(store->AddClaim({ "Alice", std::string(64, 'a'), 1 }), 0);
        ASSERT_EQ(store->Claims().size(), 1u);
    }
    // RemoveBans takes the name's ban away and returns 0.
    EXPECT_EQ(OpenStore(path)->RemoveBans("Mallory"), 0);
    // A file of a later layout is refused, not misread.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        // The stored layout number is set above any the store knows, so Open must refuse the file
        // with an error rather than read it.
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 9", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    std::string error;
    EXPECT_FALSE(BanStore::Open(path, error));
    EXPECT_NE(error.find("later version"), std::string::npos) << error;
}

} // namespace
