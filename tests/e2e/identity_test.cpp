// Screen names that belong to keys, with real agents (each in a game folder
// of its own, so with a key of its own) and a real orbweave-server: the
// owner is admitted and keeps the name; an impostor under the same name is
// renamed and never listed under it, whether the owner is there or away; the
// owner gets the name back after both are restarted; a ban follows a banned
// player who comes back under another name; `release` frees a name; and a
// client written from docs/session-protocol.md alone (raw socket,
// libsodium) completes the key proof and is let in.
#include "agent_run.h"
#include "server_run.h"

#include "tests/dplay/dplay_test_util.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

namespace {

using namespace e2e;

// The value of `key=` on the `who` line of `name` (empty: no such line).
std::string WhoField(const std::string& who, const std::string& name, const std::string& key)
{
    std::string line;
    for (size_t at = 0; at < who.size();) {
        size_t end = who.find('\n', at);
        line = who.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? who.size() : end + 1;
        if (!line.starts_with("name=" + name + " "))
            continue;
        size_t pos = line.find(" " + key + "=");
        if (pos == std::string::npos)
            return "";
        pos += key.size() + 2;
        return line.substr(pos, line.find(' ', pos) - pos);
    }
    return "";
}

class Identity : public LobbyServerTest {
protected:
    static std::string Notice(const std::string& key) { return ShippedText(key, 0); }

};

TEST_F(Identity, TheOwnerKeepsTheNameAndAnImpostorIsNeverListedUnderIt)
{
    auto server = std::make_unique<ServerRun>("");
    ASSERT_TRUE(server->Start(m_port));
    AgentRun alice("id-alice");
    Join(alice, "Alice");
    std::string who = server->WaitForUsers(1);
    std::string aliceKey = WhoField(who, "Alice", "fingerprint");
    ASSERT_EQ(aliceKey.size(), 16u) << who;
    EXPECT_NE(alice.Log().find("Made a new key pair"), std::string::npos) << "nothing asked of the player";

    // Someone watching the session sees every name the players get.
    dplay_test::Peer watcher;
    ASSERT_EQ(watcher.JoinAt(m_port), platform::dplay::DP_OK);
    ASSERT_EQ(watcher.CreatePlayer("Watcher"), platform::dplay::DP_OK);
    struct Search {
        platform::dplay::DPID id = 0;
    } owner;
    (void)watcher->EnumPlayers(
        nullptr,
        [](platform::dplay::DPID id, uint32_t, const platform::dplay::DPNAME* n, uint32_t, void* c) {
            if (n != nullptr && n->lpszShortNameA != nullptr && std::string(n->lpszShortNameA) == "Alice")
                static_cast<Search*>(c)->id = id;
            return true;
        },
        &owner, 0);
    ASSERT_NE(owner.id, 0u);
    // Anyone but the owner announced (created or renamed) as Alice, in any case.
    auto listedAsAlice = [ownerId = owner.id](const dplay_test::Got& g) {
        return (g.sysType == platform::dplay::DPSYS_CREATEPLAYERORGROUP
                   || g.sysType == platform::dplay::DPSYS_SETPLAYERORGROUPNAME)
            && g.playerId != ownerId && strcasecmp(g.name.c_str(), "alice") == 0;
    };

    // The impostor, present with the owner: renamed, and the owner stays.
    {
        AgentRun impostor("id-impostor");
        Join(impostor, "Alice");
        EXPECT_TRUE(impostor.WaitForLog("Server has assigned new screen name:  Alice2")) << impostor.Log();
        who = server->WaitForUsers(3);
        EXPECT_EQ(WhoField(who, "Alice", "fingerprint"), aliceKey) << who;
        EXPECT_NE(WhoField(who, "Alice2", "fingerprint"), aliceKey) << who;
        EXPECT_FALSE(watcher.WaitFor(listedAsAlice, 1500)) << "the impostor was announced as Alice";
        EXPECT_EQ(alice.NoticeLine().find(Notice("BOOTED_D")), std::string::npos);
    }
    server->WaitForUsers(2);

    // The owner away: still never the impostor's.
    EXPECT_EQ(alice.Process().Stop(15000), 0);
    server->WaitForUsers(1);
    {
        AgentRun impostor("id-impostor-2");
        Join(impostor, "ALICE");
        // Alice2 is the first impostor's now: its key took it.
        EXPECT_TRUE(impostor.WaitForLog("Server has assigned new screen name:  ALICE3")) << impostor.Log();
        who = server->WaitForUsers(2);
        EXPECT_EQ(who.find("name=Alice "), std::string::npos) << who;
        EXPECT_EQ(who.find("name=ALICE "), std::string::npos) << who;
        EXPECT_FALSE(watcher.WaitFor(listedAsAlice, 1500));
    }

    // Both restarted: the owner is Alice again, with nothing renamed.
    watcher->Close();
    EXPECT_EQ(server->Terminate(), 0) << server->Process().Errors();
    server->Process().Stop(0);
    ASSERT_TRUE(server->Start(m_port));
    auto claims = server->Ctl("claims");
    EXPECT_NE(claims.out.find("name=Alice fingerprint=" + aliceKey), std::string::npos) << claims.out;
    ASSERT_TRUE(alice.Start());
    ASSERT_TRUE(alice.WaitForLog("The server has accepted us as one of its own!")) << alice.Log();
    who = server->WaitForUsers(1);
    EXPECT_EQ(WhoField(who, "Alice", "fingerprint"), aliceKey) << who;
    EXPECT_EQ(alice.Log().find("Server has assigned new screen name"), std::string::npos) << alice.Log();
}

TEST_F(Identity, ABanFollowsTheKeyUnderANewNameAndReleaseFreesAName)
{
    ServerRun server("");
    ASSERT_TRUE(server.Start(m_port));
    AgentRun mallory("id-mallory");
    Join(mallory, "Mallory");
    std::string key = WhoField(server.WaitForUsers(1), "Mallory", "fingerprint");
    ASSERT_EQ(key.size(), 16u);
    auto banned = server.Ctl("ban Mallory spamming");
    EXPECT_EQ(banned.out, "ok banned name Mallory key " + key + " address 127.0.0.1\n");
    std::string kicked = Notice("BOOTED_P");
    EXPECT_NE(mallory.NoticeLineWith(kicked).find(kicked), std::string::npos);
    EXPECT_EQ(mallory.Process().Stop(15000), 0);
    server.WaitForUsers(0);

    // The address ban lifted alone: another player from it gets in, while
    // Mallory, back as Marvin, is still refused for the key.
    ASSERT_EQ(server.Ctl("unban 127.0.0.1").exitCode, 0);
    {
        AgentRun carol("id-carol");
        Join(carol, "Carol");
        EXPECT_TRUE(carol.WaitForLog("The server has accepted us as one of its own!")) << carol.Log();
    }
    auto game = mallory.Game("record Marvin\nquit\n");
    ASSERT_EQ(game.exitCode, 0) << game.err;
    ASSERT_TRUE(mallory.Start());
    std::string refused = Notice("ACCESSNO");
    EXPECT_NE(mallory.NoticeLineWith(refused).find(refused), std::string::npos) << mallory.Log();
    EXPECT_EQ(mallory.Process().Stop(15000), 0);

    // `unban Mallory` lifts the rest: Marvin is let in.
    ASSERT_EQ(server.Ctl("unban Mallory").exitCode, 0);
    EXPECT_EQ(server.Ctl("bans").out, "ok 0 bans\n");
    ASSERT_TRUE(mallory.Start());
    EXPECT_TRUE(mallory.WaitForLog("The server has accepted us as one of its own!")) << mallory.Log();
    EXPECT_EQ(mallory.Process().Stop(15000), 0);

    // A player who lost the key folder: a new key gets a variant until the
    // admin releases the name, then the name itself.
    {
        AgentRun newFolder("id-mallory-new");
        Join(newFolder, "Mallory");
        EXPECT_TRUE(newFolder.WaitForLog("Server has assigned new screen name:  Mallory2"))
            << newFolder.Log();
        EXPECT_EQ(newFolder.Process().Stop(15000), 0);
        server.WaitForUsers(0);
        EXPECT_EQ(server.Ctl("release Mallory").out, "ok released Mallory\n");
        EXPECT_EQ(server.Ctl("release Mallory").exitCode, 1) << "no longer claimed";
        ASSERT_TRUE(newFolder.Start());
        ASSERT_TRUE(newFolder.WaitForLog("The server has accepted us as one of its own!"));
        std::string who = server.WaitForUsers(1);
        EXPECT_NE(who.find("name=Mallory "), std::string::npos) << who;
        auto claims = server.Ctl("claims").out;
        EXPECT_NE(claims.find("name=Mallory fingerprint=" + WhoField(who, "Mallory", "fingerprint")),
            std::string::npos)
            << claims;
    }
    EXPECT_EQ(server.Terminate(), 0);
    std::string log = server.Process().Errors();
    EXPECT_NE(log.find("name=Marvin address=127.0.0.1 reason=\"banned key\""), std::string::npos) << log;
    EXPECT_NE(log.find("event=release name=Mallory by=socket"), std::string::npos) << log;
}

// ---------------------------------------------------------------------------
// A client written from docs/session-protocol.md alone: plain POSIX sockets
// and libsodium, nothing of the project's session code.
class DocumentClient {
public:
    explicit DocumentClient(uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~DocumentClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Header (u32 length, u16 kind, u16 0), then the body; little-endian.
    bool Send(uint16_t kind, const std::vector<uint8_t>& body)
    {
        std::vector<uint8_t> frame;
        PutU32(frame, static_cast<uint32_t>(body.size()));
        PutU16(frame, kind);
        PutU16(frame, 0);
        frame.insert(frame.end(), body.begin(), body.end());
        return ::send(m_fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
    }

    // The next frame, within 5 s.
    std::optional<std::pair<uint16_t, std::vector<uint8_t>>> Next()
    {
        for (int round = 0; round < 100; ++round) {
            if (m_in.size() >= 8) {
                uint32_t length = GetU32(m_in.data());
                uint16_t kind = static_cast<uint16_t>(m_in[4] | m_in[5] << 8);
                if (m_in.size() >= 8 + length) {
                    std::vector<uint8_t> body(m_in.begin() + 8, m_in.begin() + 8 + length);
                    m_in.erase(m_in.begin(), m_in.begin() + 8 + length);
                    return std::make_pair(kind, body);
                }
            }
            pollfd p { m_fd, POLLIN, 0 };
            if (::poll(&p, 1, 50) <= 0)
                continue;
            uint8_t buffer[4096];
            ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return std::nullopt;
            m_in.insert(m_in.end(), buffer, buffer + n);
        }
        return std::nullopt;
    }

    // The next frame of `kind`, KeepAlives skipped.
    std::optional<std::vector<uint8_t>> Expect(uint16_t kind)
    {
        while (auto frame = Next()) {
            if (frame->first == 3)
                continue;
            if (frame->first == kind)
                return frame->second;
            ADD_FAILURE() << "frame of kind " << frame->first << " where " << kind << " was due";
            return std::nullopt;
        }
        return std::nullopt;
    }

    static void PutU16(std::vector<uint8_t>& out, uint16_t v)
    {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    static void PutU32(std::vector<uint8_t>& out, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    static void PutText16(std::vector<uint8_t>& out, const std::string& text)
    {
        PutU16(out, static_cast<uint16_t>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
    }
    static uint32_t GetU32(const uint8_t* p)
    {
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    }

    bool Connected() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    std::vector<uint8_t> m_in;
};

TEST_F(Identity, AClientWrittenFromTheDocumentProvesItsKeyAndIsLetIn)
{
    ServerRun server("");
    ASSERT_TRUE(server.Start(m_port));
    ASSERT_GE(sodium_init(), 0);
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(publicKey, secretKey);

    DocumentClient client(m_port);
    ASSERT_TRUE(client.Connected());
    // Hello: magic "OWSP", version 1, purpose 2 (join), two zero GUIDs.
    std::vector<uint8_t> hello;
    DocumentClient::PutU32(hello, 0x5053574F);
    DocumentClient::PutU16(hello, 1);
    DocumentClient::PutU16(hello, 2);
    hello.resize(hello.size() + 32, 0);
    ASSERT_TRUE(client.Send(1, hello));

    // Welcome: magic, version, 0, result, keep-alive, time-out, then the
    // session: flags, instance GUID, ...
    auto welcome = client.Expect(2);
    ASSERT_TRUE(welcome);
    ASSERT_GE(welcome->size(), 40u);
    ASSERT_EQ(DocumentClient::GetU32(welcome->data() + 8), 0u) << "result";
    std::vector<uint8_t> instance(welcome->begin() + 24, welcome->begin() + 40);

    auto challenge = client.Expect(19);
    ASSERT_TRUE(challenge);
    ASSERT_EQ(challenge->size(), 32u);
    std::string context = "OrbWeave key proof 1";
    std::vector<uint8_t> signed_(context.begin(), context.end());
    signed_.insert(signed_.end(), challenge->begin(), challenge->end());
    signed_.insert(signed_.end(), instance.begin(), instance.end());
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, signed_.data(), signed_.size(), secretKey);
    std::vector<uint8_t> proof(publicKey, publicKey + sizeof publicKey);
    proof.insert(proof.end(), signature, signature + sizeof signature);
    ASSERT_TRUE(client.Send(20, proof));

    // The snapshot, then JoinComplete.
    bool joined = false;
    while (auto frame = client.Next()) {
        if (frame->first == 16) {
            joined = true;
            break;
        }
        ASSERT_TRUE(frame->first == 6 || frame->first == 3) << "kind " << frame->first;
    }
    ASSERT_TRUE(joined);

    // CreatePlayer: request id, flags 0, short and long name, no data.
    std::vector<uint8_t> create;
    DocumentClient::PutU32(create, 7);
    DocumentClient::PutU32(create, 0);
    DocumentClient::PutText16(create, "Docent");
    DocumentClient::PutText16(create, "Docent");
    DocumentClient::PutU32(create, 0);
    ASSERT_TRUE(client.Send(4, create));
    std::optional<std::vector<uint8_t>> result;
    while (auto frame = client.Next()) {
        if (frame->first == 5) {
            result = frame->second;
            break;
        }
    }
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), 12u);
    EXPECT_EQ(DocumentClient::GetU32(result->data()), 7u);
    EXPECT_EQ(DocumentClient::GetU32(result->data() + 4), 0u);

    // The server lists it with the fingerprint of the key it proved.
    unsigned char hash[8];
    crypto_generichash(hash, sizeof hash, publicKey, sizeof publicKey, nullptr, 0);
    char hex[17];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    std::string who = server.WaitForUsers(1);
    EXPECT_EQ(WhoField(who, "Docent", "fingerprint"), hex) << who;

    // The same proof on a connection of its own fails: its challenge is new.
    DocumentClient replay(m_port);
    ASSERT_TRUE(replay.Send(1, hello));
    ASSERT_TRUE(replay.Expect(2));
    ASSERT_TRUE(replay.Expect(19));
    ASSERT_TRUE(replay.Send(20, proof));
    std::optional<std::pair<uint16_t, std::vector<uint8_t>>> after;
    while ((after = replay.Next()) && after->first == 3) { }
    EXPECT_FALSE(after) << "closed, not joined";
    EXPECT_EQ(server.Terminate(), 0);
    std::string log = server.Process().Errors();
    EXPECT_NE(log.find("event=refuse address=127.0.0.1 reason=\"wrong key proof\""), std::string::npos)
        << log;
}

} // namespace
