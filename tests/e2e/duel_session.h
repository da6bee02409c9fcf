// Two agents in a duel, each beside its own game stand-in, all real
// processes: the test process hosts the session on a loopback port chosen at
// run time and joins it with a relay player. The relay challenges each agent
// to a duel, and the agent's user accepts it from the lobby's message list
// (driven through the automation socket), so each agent registers the relay
// as its opponent through a real invitation. The relay then carries the
// agents' duel traffic between them, free to hold back, reorder or drop any
// packet. Every wait is bounded and every child process is stopped at the end.
#pragma once

#include "agent/resources/dialogs.h"
#include "agent/resources/invitation_dialogs.h"
#include "automation_process.h"
#include "protocol/wire/packet.h"
#include "protocol/wire/packet_types.h"
#include "tests/dplay/dplay_test_util.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace duel_e2e {

namespace fs = std::filesystem;
using namespace agent::packet;
using dplay_test::Got;
using dplay_test::Peer;
using platform::dplay::DPID;

inline const std::string AGENT = OW_BINARY_DIR "/bin/orbweave";
inline const std::string GAMESIM = OW_BINARY_DIR "/bin/orbweave-gamesim";
inline const std::string CTL = OW_BINARY_DIR "/bin/orbweave-ctl";
inline const std::string LOBBY_TITLE = "OrbWeave Lobby";
// The lobby's message list, and the accept button of the invitation dialog.
constexpr int MESSAGE_LIST = agent::resources::IDC_LOBBY_MESSAGES;
constexpr int ACCEPT_BUTTON = agent::resources::IDC_ACCEPT;

// A packet the relay received, with its sender.
struct Seen {
    DPID from = 0;
    WdlPacket packet;
    std::vector<uint8_t> wire;
    bool IsGame() const { return packet.AppID == WAPP_GAME; }
    uint32_t Number() const
    {
        if (packet.hData.size() < 4)
            return 0xFFFFFFFF;
        return packet.hData[0] | (packet.hData[1] << 8) | (packet.hData[2] << 16)
            | (static_cast<uint32_t>(packet.hData[3]) << 24);
    }
};

// Removes the named objects of namespace `ns` (they outlive their processes).
inline void RemoveNamespaceObjects(const std::string& ns)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/dev/shm", error)) {
        std::string name = entry.path().filename().string();
        if (name.compare(0, ns.size() + 1, ns + ".") == 0)
            shm_unlink(("/" + name).c_str());
    }
}

// One side of the duel: a run directory, a namespace, a game stand-in and an agent.
struct Side {
    std::string name;
    std::string dir;
    std::string ns;
    std::vector<std::string> env;
    e2e::ChildProcess game;
    e2e::ChildProcess agent;
    DPID id = 0;
    std::string socket;

    // Runs one orbweave-ctl request against this agent's automation socket.
    e2e::RunResult Ctl(std::vector<std::string> args) const
    {
        args.insert(args.begin(), { CTL, "--socket", socket });
        return e2e::Run(args, env, 30000);
    }
};

// What every stand-in script starts with: its record and face, a duel already
// active (a flag the agent must keep, having started after the game), the
// flags once the agent runs, then the wait for the duel link (long enough for
// both agents to be linked one after the other through their lobbies).
inline std::string ScriptHead(const std::string& name)
{
    return "record " + name
        + " smile\n"
          "face smile 64\n"
          "duel on\n"
          "wait-flag ISAGENTRUNNING 20000\n"
          "flags\n"
          "wait-flag ISOPPREGISTERED 60000\n";
}

class DuelSession : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(e2e::IsExecutable(AGENT)) << AGENT << " is not built";
        ASSERT_TRUE(e2e::IsExecutable(GAMESIM)) << GAMESIM << " is not built";
        ASSERT_TRUE(e2e::IsExecutable(CTL)) << CTL << " is not built";

        ASSERT_EQ(m_host.Host(), platform::dplay::DP_OK);
        ASSERT_EQ(
            m_host.CreatePlayer("Lobby", platform::dplay::DPPLAYER_SERVERPLAYER), platform::dplay::DP_OK);
        m_server = m_host.Id();
        auto address = dplay_test::TcpAddress("127.0.0.1", m_host->GetListenPort());
        ASSERT_EQ(m_relay->InitializeConnection(address.data(), 0), platform::dplay::DP_OK);
        ASSERT_EQ(m_relay.Join(), platform::dplay::DP_OK);
        ASSERT_EQ(m_relay.CreatePlayer("Relay"), platform::dplay::DP_OK);

        static int serial = 0;
        ++serial;
        for (Side* side : { &m_a, &m_b }) {
            side->name = side == &m_a ? "Alice" : "Bob";
            side->dir = m_root + "/" + side->name;
            fs::create_directories(side->dir);
            std::ofstream(side->dir + "/Orbweave.ini")
                << "[Orbweave]\nServer=127.0.0.1\nPort=" << m_host->GetListenPort() << "\n";
            fs::copy_file(OW_SOURCE_DIR "/data/Orbweave.txt", side->dir + "/Orbweave.txt");
            side->ns
                = "ow-duel-" + std::to_string(getpid()) + "-" + std::to_string(serial) + "-" + side->name;
            side->socket = side->dir + "/automation.sock";
            side->env = e2e::EnvironmentWith({ "ORBWEAVE_DISPLAY=headless", "ORBWEAVE_SCREEN=1024x768",
                "ORBWEAVE_SOUND=off", "ORBWEAVE_REGISTRY=" + side->dir + "/registry",
                "ORBWEAVE_NS=" + side->ns, "ORBWEAVE_AUTOMATION=" + side->socket });
        }
    }

    void TearDown() override
    {
        for (Side* side : { &m_a, &m_b }) {
            side->game.Stop(2000);
            // SIGTERM ends an agent as Exit does; a sanitizer report in a
            // child fails the test here.
            EXPECT_EQ(side->agent.Stop(10000), 0) << side->name << ": " << side->agent.Errors();
            for (const char* report : { "Sanitizer", "runtime error" })
                EXPECT_EQ(side->agent.Errors().find(report), std::string::npos) << side->agent.Errors();
            if (!side->ns.empty())
                RemoveNamespaceObjects(side->ns);
        }
    }

    // Starts both stand-ins with their scripts (they create the blocks), then
    // the agents one after the other, and links each agent with the relay.
    void StartDuel(const std::string& bodyA, const std::string& bodyB)
    {
        StartGame(m_a, ScriptHead("Alice") + bodyA);
        StartGame(m_b, ScriptHead("Bob") + bodyB);
        if (testing::Test::HasFatalFailure())
            return;
        StartAgent(m_a);
        StartAgent(m_b);
        for (Side* side : { &m_a, &m_b }) {
            // The stand-in made the block first: its duel flag is still there
            // once the agent runs.
            std::string flags;
            ASSERT_TRUE(side->game.WaitForLine("flags ", 20000, flags)) << side->game.Output();
            EXPECT_NE(flags.find("ISDUELACTIVE"), std::string::npos) << flags;
            EXPECT_NE(flags.find("ISAGENTRUNNING"), std::string::npos) << flags;
        }
        LinkWithRelay(m_a);
        LinkWithRelay(m_b);
    }

    void StartGame(Side& side, const std::string& script)
    {
        std::string path = side.dir + "/game.script";
        std::ofstream(path) << script;
        ASSERT_TRUE(side.game.Start({ GAMESIM, "--dir", side.dir, "--script", path }, side.env));
        std::string line;
        ASSERT_TRUE(side.game.WaitForLine("block created", 10000, line))
            << side.game.Output() << side.game.Errors();
    }

    void StartAgent(Side& side)
    {
        ASSERT_TRUE(side.agent.Start(
            { "/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", side.dir, AGENT, "RUNFROMSHELL" }, side.env));
        auto created = m_relay.WaitFor(
            [&](const Got& g) {
                return g.sysType == platform::dplay::DPSYS_CREATEPLAYERORGROUP && g.playerId != m_server
                    && g.playerId != m_relay.Id();
            },
            20000);
        ASSERT_TRUE(created.has_value()) << side.agent.Errors();
        side.id = created->playerId;
    }

    // The relay challenges the agent; the agent's user opens the lobby and
    // double-clicks the stored challenge; the relay tells the agent's
    // opponent test it is free; the user accepts, and the agent answers with
    // its acceptance and record.
    void LinkWithRelay(Side& side)
    {
        SendTo(side.id, PacketToWireBytes(Bare(WPKT_DUEL_INVITE)));
        ASSERT_EQ(
            side.Ctl({ "wait", "window", "--class", "wdl_WindowClass", "--timeout", "15000" }).exitCode, 0);
        ASSERT_EQ(side.Ctl({ "double-click", "--class", "wdl_WindowClass" }).exitCode, 0);
        ASSERT_EQ(side.Ctl({ "wait", "window", "--title", LOBBY_TITLE, "--timeout", "15000" }).exitCode, 0)
            << side.agent.Errors();
        // The challenge is stored when the list shows it.
        bool listed = e2e::WaitUntil(
            [&] {
                return side.Ctl({ "select", "--title", LOBBY_TITLE, "--control", std::to_string(MESSAGE_LIST),
                                    "--row", "0", "--double" })
                           .exitCode
                    == 0;
            },
            e2e::WAIT_MS, 100);
        ASSERT_TRUE(listed) << side.agent.Errors();
        auto test = WaitPacket(
            [&](const Seen& s) { return s.from == side.id && s.packet.dwID == WPKT_OPPONENT_TEST; }, 15000);
        ASSERT_TRUE(test.has_value()) << side.agent.Errors();
        WdlPacket free = Bare(WPKT_OPPONENT_TEST);
        ASSERT_TRUE(SetPacketData(free, std::vector<uint8_t> { 0, 0, 0, 0 }));
        SendTo(side.id, PacketToWireBytes(free));
        ASSERT_EQ(
            side.Ctl({ "wait", "window", "--title", InvitationTitle(), "--timeout", "15000" }).exitCode, 0);
        auto click
            = side.Ctl({ "click", "--title", InvitationTitle(), "--control", std::to_string(ACCEPT_BUTTON) });
        ASSERT_EQ(click.exitCode, 0) << click.out << click.err;
        auto accepted = WaitPacket(
            [&](const Seen& s) { return s.from == side.id && s.packet.dwID == WPKT_DUEL_ACCEPT; }, 15000);
        ASSERT_TRUE(accepted.has_value()) << side.agent.Errors();
        auto record = WaitPacket(
            [&](const Seen& s) { return s.from == side.id && s.packet.dwID == WPKT_DUEL_PLAYER_RECORD; },
            15000);
        ASSERT_TRUE(record.has_value()) << side.agent.Errors();
    }

    // The accept/decline dialog's title: string 2 of its section.
    static std::string InvitationTitle()
    {
        std::ifstream in(OW_SOURCE_DIR "/data/Orbweave.txt");
        std::string line;
        while (std::getline(in, line) && line != "@MISC_DIALOG_TITLES") { }
        for (int i = 0; i < 4 && std::getline(in, line); ++i) { }
        return line;
    }

    static WdlPacket Bare(uint32_t type)
    {
        WdlPacket packet;
        packet.dwID = type;
        packet.AppID = WAPP_AGENT;
        return packet;
    }

    void SendTo(DPID to, const std::vector<uint8_t>& wire)
    {
        ASSERT_EQ(m_relay->Send(m_relay.Id(), to, platform::dplay::DPSEND_GUARANTEED, wire.data(),
                      static_cast<uint32_t>(wire.size())),
            platform::dplay::DP_OK);
    }

    // Sends what the relay received from one agent on to the other.
    void Forward(const Seen& seen) { SendTo(seen.from == m_a.id ? m_b.id : m_a.id, seen.wire); }

    // The next packet `match` accepts within `ms`; every packet it does not
    // accept goes to `other`, or waits for a later call when there is none
    // (a game may start sending while the other agent is still being linked).
    std::optional<Seen> WaitPacket(const std::function<bool(const Seen&)>& match, int ms,
        const std::function<void(const Seen&)>& other = nullptr)
    {
        std::vector<Seen> waiting = std::move(m_waiting);
        m_waiting.clear();
        std::optional<Seen> found;
        for (Seen& seen : waiting) {
            if (!found && match(seen))
                found = std::move(seen);
            else if (other)
                other(seen);
            else
                m_waiting.push_back(std::move(seen));
        }
        if (found)
            return found;
        m_relay.WaitFor(
            [&](const Got& got) {
                if (got.from == platform::dplay::DPID_SYSMSG)
                    return false;
                Seen seen;
                seen.from = got.from;
                seen.wire = got.bytes;
                if (PacketFromWire(got.bytes, seen.packet) != PACKET_OK)
                    return false;
                if (match(seen)) {
                    found = std::move(seen);
                    return true;
                }
                if (other)
                    other(seen);
                else
                    m_waiting.push_back(std::move(seen));
                return false;
            },
            ms);
        return found;
    }

    // Runs the relay for `ms` (or until `done`), handing every packet to `each`.
    void Pump(
        int ms, const std::function<void(const Seen&)>& each, const std::function<bool()>& done = nullptr)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done && done())
                return;
            WaitPacket([](const Seen&) { return false; }, 50, each);
        }
    }

    // Forwards everything between the agents until both stand-ins have ended
    // (bounded by `ms`); their exit codes.
    std::pair<int, int> RelayUntilGamesEnd(int ms)
    {
        Pump(
            ms, [&](const Seen& seen) { Forward(seen); },
            [&] { return m_a.game.WaitExit(0) != -1 && m_b.game.WaitExit(0) != -1; });
        return { m_a.game.WaitExit(0), m_b.game.WaitExit(0) };
    }

    // Whether the stand-in's output has a line starting with `prefix`.
    static bool SaidLine(Side& side, const std::string& prefix, int ms = 15000)
    {
        std::string line;
        return side.game.WaitForLine(prefix, ms, line);
    }

    test_support::TempFolder m_folder { "ow-duel-e2e" };
    std::string m_root = m_folder.String();
    Peer m_host;
    DPID m_server = 0;
    Peer m_relay;
    std::vector<Seen> m_waiting;
    Side m_a;
    Side m_b;
};

} // namespace duel_e2e
