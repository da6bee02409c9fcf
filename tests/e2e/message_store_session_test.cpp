// The message store of a running agent reaches the session: an agent process
// joins a session hosted by the test (a lobby-server player and one other
// player, Carol); invitations stored while it is connected are looked at
// again when the user opens the lobby (a double click on the agent window).
// The store asks the session whether each sender is still there (a ping that
// Carol receives), keeps the invitations of players who are, and drops those
// of players who are not.
#include "agent/messages/message_record.h"
#include "protocol/wire/packet.h"
#include "protocol/wire/packet_types.h"
#include "automation_process.h"
#include "tests/dplay/dplay_test_util.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace agent::packet;
using agent::messages::MESSAGE_FILE_HEADER_SIZE;
using agent::messages::MESSAGE_RECORD_SIZE;
using dplay_test::Got;
using dplay_test::Peer;
using platform::dplay::DPID;

// The agent, its control tool and the game simulator; SetUp fails the test at once when any of the
// three is not built.
const std::string AGENT = OW_BINARY_DIR "/bin/orbweave";
const std::string CTL = OW_BINARY_DIR "/bin/orbweave-ctl";
const std::string GAMESIM = OW_BINARY_DIR "/bin/orbweave-gamesim";
// A player id no one in the session has.
constexpr DPID GONE = 0x7FFF1234;

// A file that cannot be opened reads as an empty string, so WaitForLog simply keeps polling until
// the debug log exists.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The test hosts the session itself: m_host creates the lobby-server player and Carol joins it.
// The agent is then pointed at the host's port through Orbweave.ini, so every packet it sends
// reaches a peer the test can watch.
class MessageStoreSession : public testing::Test {
protected:
    void SetUp() override
    {
        for (const std::string& program : { AGENT, CTL, GAMESIM })
            ASSERT_TRUE(e2e::IsExecutable(program)) << program << " is not built";
        // mkdtemp replaces the XXXXXX in place, so the buffer holds the real directory name
        // afterwards.
        char pattern[] = "/tmp/ow-store-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_socket = m_dir + "/automation.sock";

        // Hosting comes first: Carol joins on the host's listen port, and the ini file is written
        // with that same port.
        ASSERT_EQ(m_host.Host(), platform::dplay::DP_OK);
        ASSERT_EQ(
            m_host.CreatePlayer("Lobby", platform::dplay::DPPLAYER_SERVERPLAYER), platform::dplay::DP_OK);
        // Taken right after the server player is made, so StartConnected can tell that player's
        // creation apart from the agent's.
        m_server = m_host.Id();
        ASSERT_EQ(m_carol.JoinAt(m_host->GetListenPort()), platform::dplay::DP_OK);
        ASSERT_EQ(m_carol.CreatePlayer("Carol"), platform::dplay::DP_OK);

        std::ofstream(m_dir + "/Orbweave.ini")
            << "[Orbweave]\nServer=127.0.0.1\nPort=" << m_host->GetListenPort() << "\n";
        fs::copy_file(OW_SOURCE_DIR "/data/Orbweave.txt", m_dir + "/Orbweave.txt");
        static int serial = 0;
        // A name per process and per fixture. Parallel agents then never share shared-memory
        // objects, and TearDown can unlink exactly the objects whose names start with this one.
        m_namespace = "ow-store-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
        m_env = e2e::EnvironmentWith({ "ORBWEAVE_DISPLAY=headless", "ORBWEAVE_SCREEN=1024x768",
            "ORBWEAVE_AUTOMATION=" + m_socket, "ORBWEAVE_SOUND=off", "ORBWEAVE_NS=" + m_namespace,
            "ORBWEAVE_REGISTRY=" + m_dir + "/registry" });
    }

    void TearDown() override
    {
        // The agent must end with status 0, and a sanitizer report in its stderr fails the test
        // even when everything else passed.
        EXPECT_EQ(m_agent.Stop(10000), 0) << m_agent.Errors();
        for (const char* report : { "Sanitizer", "runtime error" })
            EXPECT_EQ(m_agent.Errors().find(report), std::string::npos) << m_agent.Errors();
        std::error_code ignored;
        const std::string prefix = m_namespace + ".";
        // When /dev/shm cannot be listed, the error code is set and the loop runs zero times;
        // shm_unlink needs the leading slash.
        for (const auto& entry : fs::directory_iterator("/dev/shm", ignored)) {
            std::string file = entry.path().filename().string();
            if (file.compare(0, prefix.size(), prefix) == 0)
                shm_unlink(("/" + file).c_str());
        }
        fs::remove_all(m_dir, ignored);
    }

    // Starts the agent with Alice's screen name; it connects at once.
    void StartConnected()
    {
        // The simulator stores Alice as the screen name in m_dir before the agent starts, so the
        // agent connects without asking for one.
        std::ofstream(m_dir + "/game.txt") << "record Alice\nquit\n";
        auto written = e2e::Run({ GAMESIM, "--dir", m_dir, "--script", m_dir + "/game.txt" }, m_env, 20000);
        ASSERT_EQ(written.exitCode, 0) << written.out << written.err;
        // $0 is m_dir and "$@" is the agent with its argument, so the agent runs with m_dir as its
        // working directory.
        ASSERT_TRUE(m_agent.Start(
            { "/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", m_dir, AGENT, "RUNFROMSHELL" }, m_env));
        // Carol sees every player creation; the first one that is not the server player's is the
        // agent's. Its id is kept to match the agent's pings later.
        auto created = m_carol.WaitFor(
            [&](const Got& g) {
                return g.sysType == platform::dplay::DPSYS_CREATEPLAYERORGROUP && g.playerId != m_server;
            },
            20000);
        ASSERT_TRUE(created.has_value()) << m_agent.Errors();
        m_alice = created->playerId;
        ASSERT_TRUE(WaitForLog("Everything worked")) << ReadFile(m_dir + "/OW_Debug.txt");
    }

    // Waits (bounded) until the agent's debug log holds `text`.
    bool WaitForLog(const std::string& text) const
    {
        return e2e::WaitUntil([&] { return ReadFile(m_dir + "/OW_Debug.txt").find(text) != std::string::npos; });
    }

    // Writes the global message file with one record per (kind, sender).
    void StoreMessages(const std::vector<std::pair<uint32_t, DPID>>& records)
    {
        // A header, then fixed-size records; StoreU32 writes the count little-endian into the
        // header's first four bytes. Three records, for example, take the header size plus three
        // record sizes.
        std::vector<uint8_t> bytes(MESSAGE_FILE_HEADER_SIZE + records.size() * MESSAGE_RECORD_SIZE);
        StoreU32(bytes.data(), static_cast<uint32_t>(records.size()));
        for (size_t i = 0; i < records.size(); ++i) {
            auto record
                = agent::messages::MakeMessageRecord(records[i].first, records[i].second, "Sender", "");
            agent::messages::SerialiseMessageRecord(record,
                std::span<uint8_t, MESSAGE_RECORD_SIZE>(
                    bytes.data() + MESSAGE_FILE_HEADER_SIZE + i * MESSAGE_RECORD_SIZE, MESSAGE_RECORD_SIZE));
        }
        fs::create_directories(m_dir + "/OrbWeave");
        std::ofstream(m_dir + "/OrbWeave/GlobalMsg.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // The kind of each stored record, in order.
    std::vector<uint32_t> StoredKinds() const
    {
        std::string file = ReadFile(m_dir + "/OrbWeave/GlobalMsg.dat");
        std::vector<uint32_t> kinds;
        // A trailing partial record is skipped, and the first four bytes of each whole record are
        // read as its kind.
        for (size_t at = MESSAGE_FILE_HEADER_SIZE; at + MESSAGE_RECORD_SIZE <= file.size();
             at += MESSAGE_RECORD_SIZE)
            kinds.push_back(LoadU32(reinterpret_cast<const uint8_t*>(file.data() + at)));
        return kinds;
    }

    // Little-endian, lowest byte first: 3 becomes 03 00 00 00.
    static void StoreU32(uint8_t* p, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    static uint32_t LoadU32(const uint8_t* p)
    {
        // The top byte is widened before the shift of 24, because a byte promoted to int and
        // shifted into the sign bit would overflow.
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }

    e2e::RunResult Ctl(std::vector<std::string> args)
    {
        args.insert(args.begin(), { CTL, "--socket", m_socket });
        return e2e::Run(args, m_env, 30000);
    }

    std::string m_dir;
    std::string m_socket;
    std::string m_namespace;
    std::vector<std::string> m_env;
    Peer m_host;
    DPID m_server = 0;
    Peer m_carol;
    DPID m_alice = 0;
    e2e::ChildProcess m_agent;
};

TEST_F(MessageStoreSession, OpeningTheLobbyAsksTheSessionWhoIsStillThere)
{
    StartConnected();
    // An ASSERT inside StartConnected returns only from that helper, so the test has to check for
    // a fatal failure itself before going on.
    ASSERT_FALSE(HasFatalFailure());
    using agent::messages::MSG_CHAT_INVITE;
    using agent::messages::MSG_DELETED;
    using agent::messages::MSG_DUEL_INVITE;
    struct Row {
        const char* name;
        uint32_t kind;
        DPID from;
        uint32_t kindAfter;
    };
    // Carol owns two of the three records, so she should get two pings. The record from GONE draws
    // no ping at her and should become MSG_DELETED, while every record keeps its position.
    const Row rows[] = {
        { "duel invitation from a player in the session", MSG_DUEL_INVITE, m_carol.Id(), MSG_DUEL_INVITE },
        { "duel invitation from a player who left", MSG_DUEL_INVITE, GONE, MSG_DELETED },
        { "chat invitation from a player in the session", MSG_CHAT_INVITE, m_carol.Id(), MSG_CHAT_INVITE },
    };
    std::vector<std::pair<uint32_t, DPID>> stored;
    std::vector<uint32_t> expected;
    for (const Row& row : rows) {
        stored.emplace_back(row.kind, row.from);
        expected.push_back(row.kindAfter);
    }
    StoreMessages(stored);

    // Opening the lobby is what makes the store check the session.
    auto opened = Ctl({ "double-click", "--class", "wdl_WindowClass" });
    ASSERT_EQ(opened.exitCode, 0) << opened.out << opened.err;

    // Carol is asked once per record of hers.
    int pings = 0;
    // A ping that does not come within 10 seconds ends the loop early; a third ping would not be
    // counted.
    while (pings < 2) {
        auto ping = m_carol.WaitFor(
            [&](const Got& g) {
                WdlPacket packet;
                // Only packets from the agent's player that parse as a wire packet of type ping
                // count.
                return g.from == m_alice && PacketFromWire(g.bytes, packet) == PACKET_OK
                    && packet.dwID == WPKT_PING;
            },
            10000);
        if (!ping)
            break;
        ++pings;
    }
    EXPECT_EQ(pings, 2);
    // The file keeps its three records in order; only the kind of the GONE sender's record
    // changes.
    EXPECT_EQ(StoredKinds(), expected);
}

} // namespace
