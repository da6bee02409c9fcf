// Real agents (headless, driven through automation) in the session of a
// real orbweave-server, each process with its own folder, namespace and
// loopback port: admission, the message of the day and admin messages in the
// agents' message files, kick, ban across a restart, duplicate names in both
// modes (the sign-out for a copy of the same game folder), the overflow
// redirect, SIGTERM signing everyone out, and a flooding session peer cut off
// while the agents' private messages still arrive.
#include "agent_run.h"
#include "server_run.h"

#include "protocol/wire/packet.h"
#include "protocol/wire/packet_types.h"
#include "tests/dplay/dplay_test_util.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace e2e;

// The bytes of every message file of the agent (its path spelling is the
// agent's own business).
std::string MessageFiles(const AgentRun& run)
{
    std::string all;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(run.Dir(), ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "globalmsg.dat")
            all += ReadFile(it->path());
    }
    return all;
}

// A private message as an agent writes it, from a session peer.
std::vector<uint8_t> PrivateMessage(const std::string& text)
{
    agent::packet::WdlPacket packet;
    packet.dwID = agent::packet::WPKT_PRIVATE_MESSAGE;
    packet.AppID = agent::packet::WAPP_AGENT;
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    EXPECT_TRUE(agent::packet::SetPacketData(packet, data));
    return agent::packet::PacketToWireBytes(packet);
}

// The id of the player called `name` in `peer`'s session, waited for
// (bounded): an agent renames its player to its screen name after joining.
platform::dplay::DPID PlayerNamed(dplay_test::Peer& peer, const std::string& name)
{
    struct Search {
        const std::string& name;
        platform::dplay::DPID id = 0;
    } search { name };
    (void)e2e::WaitUntil([&] {
        (void)peer->EnumPlayers(
            nullptr,
            [](platform::dplay::DPID id, uint32_t, const platform::dplay::DPNAME* n, uint32_t, void* c) {
                auto* s = static_cast<Search*>(c);
                if (n != nullptr && n->lpszShortNameA != nullptr && s->name == n->lpszShortNameA)
                    s->id = id;
                return true;
            },
            &search, 0);
        return search.id != 0;
    });
    return search.id;
}

bool IsBooted(const dplay_test::Got& g, uint32_t reason)
{
    agent::packet::WdlPacket p;
    return g.sysType == 0 && agent::packet::PacketFromWire(g.bytes, p) == agent::packet::PACKET_OK
        && p.dwID == agent::packet::WPKT_BOOTED && p.dwSize == 4 && p.hData[0] == reason;
}

bool WaitForMessage(const AgentRun& run, const std::string& text)
{
    return e2e::WaitUntil([&] { return MessageFiles(run).find(text) != std::string::npos; });
}

class ServerLobby : public LobbyServerTest {
protected:
    // One joined agent per name, in order.
    std::vector<std::unique_ptr<AgentRun>> JoinAll(const std::vector<std::string>& names)
    {
        std::vector<std::unique_ptr<AgentRun>> runs;
        for (const auto& name : names) {
            runs.push_back(std::make_unique<AgentRun>(name));
            Join(*runs.back(), name);
        }
        return runs;
    }

    // The first string of section `key`: the notice the agent shows for it.
    static std::string Notice(const std::string& key) { return ShippedText(key, 0); }

};

TEST_F(ServerLobby, AgentsAreWelcomedCountedAndHearTheAdmin)
{
    ServerRun server("motd = Welcome to the test lobby\n");
    ASSERT_TRUE(server.Start(m_port));
    auto agents = JoinAll({ "Alice", "Bob" });
    AgentRun& alice = *agents[0];
    AgentRun& bob = *agents[1];
    EXPECT_TRUE(alice.WaitForLog("The server has accepted us as one of its own!")) << alice.Log();
    EXPECT_TRUE(WaitForMessage(alice, "Welcome to the test lobby"));
    EXPECT_TRUE(WaitForMessage(bob, "Welcome to the test lobby"));
    std::string who = server.WaitForUsers(2);
    EXPECT_NE(who.find("name=Alice"), std::string::npos) << who;
    EXPECT_NE(who.find("name=Bob"), std::string::npos) << who;

    EXPECT_EQ(server.Ctl("say Maintenance at noon").exitCode, 0);
    EXPECT_TRUE(WaitForMessage(alice, "Maintenance at noon"));
    EXPECT_TRUE(WaitForMessage(bob, "Maintenance at noon"));

    EXPECT_EQ(bob.Process().Stop(15000), 0);
    who = server.WaitForUsers(1);
    EXPECT_TRUE(who.starts_with("ok 1 users")) << who;
    EXPECT_EQ(server.Terminate(), 0) << server.Process().Errors();
}

TEST_F(ServerLobby, KickShowsTheNoticeAndABanSurvivesARestart)
{
    ServerRun server("");
    ASSERT_TRUE(server.Start(m_port));
    // Alice's game folder (and so her key) stays; her agent comes back in it.
    AgentRun alice("alice");
    Join(alice, "Alice");
    ASSERT_TRUE(server.WaitForUsers(1).starts_with("ok 1 users"));
    EXPECT_EQ(server.Ctl("kick Alice").exitCode, 0);
    std::string booted = Notice("BOOTED_P");
    EXPECT_NE(alice.NoticeLineWith(booted).find(booted), std::string::npos);
    EXPECT_EQ(alice.Process().Stop(15000), 0);
    EXPECT_EQ(server.Ctl("ban Alice spamming").exitCode, 0);
    EXPECT_EQ(server.Terminate(), 0) << server.Process().Errors();
    server.Process().Stop(0);

    ASSERT_TRUE(server.Start(m_port));
    auto bans = server.Ctl("bans");
    EXPECT_NE(bans.out.find("value=Alice reason=spamming by=socket"), std::string::npos) << bans.out;
    StartAgent(alice, "Alice");
    std::string refused = Notice("ACCESSNO");
    EXPECT_NE(alice.NoticeLineWith(refused).find(refused), std::string::npos) << alice.Log();
    EXPECT_TRUE(server.WaitForUsers(0).starts_with("ok 0 users"));
}

TEST_F(ServerLobby, ADuplicateNameIsRenamedOrUnderTheOptionSignsTheOlderOut)
{
    {
        ServerRun server("");
        ASSERT_TRUE(server.Start(m_port));
        auto agents = JoinAll({ "Alice", "Alice" });
        AgentRun& second = *agents[1];
        EXPECT_TRUE(second.WaitForLog("Server has assigned new screen name:  Alice2")) << second.Log();
        std::string who = server.WaitForUsers(2);
        EXPECT_NE(who.find("name=Alice2"), std::string::npos) << who;
    }
    LoopbackSocket secondPort(false); // a fresh port for the second server
    m_port = secondPort.Port();
    ServerRun server("unique_names = 1\n");
    ASSERT_TRUE(server.Start(m_port));
    // The name signs in once for its owner: the second is a copy of the
    // first's game folder, key included.
    AgentRun first("alice-first");
    Join(first, "Alice");
    AgentRun second("alice-copy");
    fs::copy_file(first.Dir() + "/Orbweave.key", second.Dir() + "/Orbweave.key");
    Join(second, "Alice");
    std::string signedOut = Notice("BOOTED_D");
    EXPECT_NE(first.NoticeLineWith(signedOut).find(signedOut), std::string::npos) << first.Log();
    EXPECT_EQ(second.Log().find("Server has assigned new screen name"), std::string::npos);
}

TEST_F(ServerLobby, AFullServerRedirectsTheNewcomer)
{
    ServerRun server("max_players = 1\noverflow_address = 127.0.0.1:27600\n");
    ASSERT_TRUE(server.Start(m_port));
    auto agents = JoinAll({ "Alice", "Bob" });
    AgentRun& bob = *agents[1];
    EXPECT_TRUE(bob.WaitForLog("The master server has redirected us to 127.0.0.1:27600")) << bob.Log();
    EXPECT_TRUE(server.WaitForUsers(1).starts_with("ok 1 users"));
}

TEST_F(ServerLobby, SigtermSignsEveryoneOutAndTheServerExitsZero)
{
    ServerRun server("");
    ASSERT_TRUE(server.Start(m_port));
    auto agents = JoinAll({ "Alice", "Bob" });
    AgentRun& alice = *agents[0];
    AgentRun& bob = *agents[1];
    ASSERT_TRUE(server.WaitForUsers(2).starts_with("ok 2 users"));
    EXPECT_EQ(server.Terminate(), 0) << server.Process().Errors();
    std::string maintenance = Notice("BOOTED_M");
    EXPECT_NE(alice.NoticeLineWith(maintenance).find(maintenance), std::string::npos) << alice.Log();
    EXPECT_NE(bob.NoticeLineWith(maintenance).find(maintenance), std::string::npos) << bob.Log();
    std::string log = server.Process().Errors();
    EXPECT_NE(log.find("event=shutdown reason=signal"), std::string::npos) << log;
    EXPECT_NE(log.find("event=stop"), std::string::npos) << log;
}

TEST_F(ServerLobby, AFlooderIsCutOffWhileTheAgentsPrivateMessagesArrive)
{
    ServerRun server("quota_messages_per_second = 5\nquota_message_burst = 10\n");
    ASSERT_TRUE(server.Start(m_port));
    auto agents = JoinAll({ "Alice", "Bob" });
    AgentRun& alice = *agents[0];
    AgentRun& bob = *agents[1];
    ASSERT_TRUE(server.WaitForUsers(2).starts_with("ok 2 users"));

    // Two well-behaved players and a flooder, written with the session service.
    dplay_test::Peer carol;
    dplay_test::Peer dave;
    dplay_test::Peer flood;
    for (auto [peer, name] : { std::pair { &carol, "Carol" }, { &dave, "Dave" }, { &flood, "Flood" } }) {
        ASSERT_EQ(peer->JoinAt(m_port), platform::dplay::DP_OK) << name;
        ASSERT_EQ(peer->CreatePlayer(name), platform::dplay::DP_OK) << name;
    }
    ASSERT_TRUE(server.WaitForUsers(5).starts_with("ok 5 users"));
    platform::dplay::DPID aliceId = PlayerNamed(flood, "Alice");
    platform::dplay::DPID bobId = PlayerNamed(flood, "Bob");
    ASSERT_NE(aliceId, 0u);
    ASSERT_NE(bobId, 0u);

    auto spam = PrivateMessage("spam spam spam");
    for (int i = 0; i < 500; ++i) {
        if (flood->Send(flood.Id(), i % 2 ? aliceId : bobId, platform::dplay::DPSEND_GUARANTEED, spam.data(),
                static_cast<uint32_t>(spam.size()))
            != platform::dplay::DP_OK)
            break;
    }
    struct Row {
        dplay_test::Peer* from;
        platform::dplay::DPID to;
        std::string text;
        AgentRun* agent;
    };
    const Row rows[] = {
        { &carol, aliceId, "Carol to Alice: a duel tonight?", &alice },
        { &carol, bobId, "Carol to Bob: good game", &bob },
        { &dave, aliceId, "Dave to Alice: hello", &alice },
        { &dave, bobId, "Dave to Bob: see you in the lobby", &bob },
    };
    for (const auto& row : rows) {
        auto message = PrivateMessage(row.text);
        EXPECT_EQ((*row.from)->Send(row.from->Id(), row.to, platform::dplay::DPSEND_GUARANTEED,
                      message.data(), static_cast<uint32_t>(message.size())),
            platform::dplay::DP_OK)
            << row.text;
    }
    EXPECT_TRUE(flood.WaitFor([](const dplay_test::Got& g) { return IsBooted(g, 0); }, 15000))
        << "the flooder is signed out with reason 0";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_TRUE(WaitForMessage(*row.agent, row.text));
    }
    EXPECT_TRUE(server.WaitForUsers(4).starts_with("ok 4 users"));
    EXPECT_EQ(server.Terminate(), 0);
    std::string log = server.Process().Errors();
    EXPECT_NE(log.find("event=quota"), std::string::npos) << log;
    EXPECT_NE(log.find("event=kick"), std::string::npos) << log;
}

} // namespace
