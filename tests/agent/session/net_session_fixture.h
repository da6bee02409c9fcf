// A fixture for tests in which the agent joins a real session: a host with a
// lobby-server player is created in the test process on a loopback port
// chosen at run time; the agent joins it through its own connection code,
// and the tests speak packets to it as the server or as other players.
#pragma once

#include "agent/state/gpd.h"
#include "agent/state/interface_block.h"
#include "agent/state/notices.h"
#include "agent/lobby/duel_link.h"
#include "protocol/wire/player_records.h"
#include "agent/transport/direct_play_access.h"
#include "agent/session/session.h"
#include "agent/session/shutdown.h"
#include "agent/transport/network_threads.h"
#include "protocol/wire/packet.h"
#include "protocol/wire/packet_types.h"
#include "tests/agent/state/interface_test_support.h"
#include "tests/agent/transport/wire_packets.h"
#include "tests/dplay/dplay_test_util.h"
#include "tests/support/poll.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

namespace agent::test {

using namespace agent::packet;
using agent::core::gpd;
using dplay_test::Got;
using dplay_test::Peer;

inline constexpr const char* TEXTS = "@ERROR007\n1\nThe session was lost\n"
                                     "@ACCESSNO\n1\nAccess denied\n"
                                     "@BOOTED_M\n1\nBooted for manners\n"
                                     "@MSGRECEIVED\n1\nMessage from %s\n";

// A bound for waits on the session under load: generous, since it only
// ends a wait that would otherwise never end.
inline constexpr int SESSION_WAIT_MS = 30000;

// Waits (bounded) until `condition` holds.
template <typename Condition> bool Eventually(Condition condition, int ms = 5000)
{
    return test_support::PollUntil(condition, std::chrono::milliseconds(ms));
}

inline int NoticeCount(const char* text)
{
    int count = 0;
    for (const auto& slot : agent::core::SnapshotNotices())
        if (slot.inUse != 0 && std::string(slot.text.data()) == text)
            ++count;
    return count;
}

class NetSessionTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        PrepareSession();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(agent::net::ConnectTcpIp(), 0);
        m_agent = gpd.m_dpidLocal;
    }

    // The host with its lobby-server player, and the agent's settings, texts
    // and screen name; the agent has not joined yet.
    void PrepareSession()
    {
        InterfaceTest::SetUp();
        gpd.Reset();
        ASSERT_EQ(agent::core::AttachInterfaceBlock(), 1);
        ASSERT_EQ(agent::core::CreateInterfaceEvents(), 0);
        agent::net::SetDirectPlayOptions(dplay_test::FastOptions());
        // The transport ends the duel link through the services the link
        // installs, as the agent does at start-up.
        agent::lobby::InstallDuelLink();

        ASSERT_EQ(m_host.Host(), platform::dplay::DP_OK);
        ASSERT_EQ(
            m_host.CreatePlayer("Lobby", platform::dplay::DPPLAYER_SERVERPLAYER), platform::dplay::DP_OK);
        m_server = m_host.Id();

        WriteFile("Orbweave.ini",
            "[Orbweave]\nServer=127.0.0.1\nPort=" + std::to_string(m_host->GetListenPort()) + "\n");
        WriteFile("Orbweave.txt", TEXTS);
        agent::lobby::ScreenNameRecord record;
        agent::lobby::SetFieldText(record.szScreenName, "Tester");
        auto image = agent::lobby::SerialiseScreenNameRecord(record);
        WriteFile("ScreenNames/ActiveName.dat", "Tester\n");
        WriteFile("ScreenNames/Tester.scn",
            std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    }

    void TearDown() override
    {
        (void)agent::net::ShutdownNetwork();
        EXPECT_TRUE(agent::packet::WaitForNetworkReceiveThread(5000));
        gpd.Reset();
        InterfaceTest::TearDown();
    }

    void SendFromServer(const std::vector<uint8_t>& wire)
    {
        ASSERT_EQ(m_host->Send(m_server, m_agent, platform::dplay::DPSEND_GUARANTEED, wire.data(),
                      static_cast<uint32_t>(wire.size())),
            platform::dplay::DP_OK);
    }

    // The next packet of `type` the agent sends to the host's player.
    std::optional<WdlPacket> WaitForPacket(Peer& peer, uint32_t type, int ms = 5000)
    {
        auto got = peer.WaitFor(
            [&](const Got& g) {
                auto packet = AsPacket(g);
                return packet && packet->dwID == type;
            },
            ms);
        if (!got)
            return std::nullopt;
        return AsPacket(*got);
    }

    // A second player joining the same session. When the agent is in the
    // session, this returns once the agent's session knows the newcomer: the
    // host tells the agent's connection of it a moment after the newcomer's
    // own CreatePlayer returns, and until then a send from the agent to it is
    // refused as one to an unknown player (an invitation would be lost).
    std::unique_ptr<Peer> JoinOther(const char* name)
    {
        auto other = std::make_unique<Peer>();
        auto address = dplay_test::TcpAddress("127.0.0.1", m_host->GetListenPort());
        EXPECT_EQ((*other)->InitializeConnection(address.data(), 0), platform::dplay::DP_OK);
        EXPECT_EQ(other->Join(), platform::dplay::DP_OK);
        EXPECT_EQ(other->CreatePlayer(name), platform::dplay::DP_OK);
        if (m_agent != 0) {
            EXPECT_TRUE(Eventually([&] { return AgentKnows(other->Id()); }, SESSION_WAIT_MS)) << name;
        }
        return other;
    }

    // True when the agent's session has `id` in its player table.
    static bool AgentKnows(platform::dplay::DPID id)
    {
        uint32_t size = 0;
        auto r = agent::net::WithDirectPlay(
            [&](platform::dplay::IDirectPlay4A& dp) { return dp.GetPlayerName(id, nullptr, &size); });
        return r == platform::dplay::DP_OK || r == platform::dplay::DPERR_BUFFERTOOSMALL;
    }

    static void SendFrom(
        Peer& peer, platform::dplay::DPID from, platform::dplay::DPID to, const std::vector<uint8_t>& wire)
    {
        ASSERT_EQ(peer->Send(from, to, platform::dplay::DPSEND_GUARANTEED, wire.data(),
                      static_cast<uint32_t>(wire.size())),
            platform::dplay::DP_OK);
    }

    Peer m_host;
    platform::dplay::DPID m_server = 0;
    uint32_t m_agent = 0;
};

} // namespace agent::test
