// The stand-in against the agent's own block code in one process: who
// creates the block, and a whole duel packet stream game -> agent -> game
// through Thread_GameSend and Thread_Interface, with a loop-back in place of
// the network.
#include "gamesim/game_side.h"

#include "agent/window/interface_threads.h"
#include "protocol/wire/player_records.h"
#include "protocol/wire/packet_types.h"
#include "gamesim/duel_pattern.h"
#include "tests/agent/state/interface_test_support.h"

#include <sstream>
#include <string>
#include <vector>

using namespace agent::core;

namespace {

class GameSideTest : public agent::test::InterfaceTest {
protected:
    // Threads a test started are stopped here, before the base class's teardown, so none runs on
    // into the next test.
    void TearDown() override
    {
        StopInterfaceThreads();
        InterfaceTest::TearDown();
    }

    // Open gives null on failure with the reason in error, which the expectation prints.
    std::unique_ptr<gamesim::GameSide> OpenGame(uint8_t major = 1, uint8_t minor = 0x35)
    {
        std::string error;
        auto side = gamesim::GameSide::Open(
            [this](const std::string& line) { m_lines.push_back(line); }, error, major, minor);
        EXPECT_NE(side, nullptr) << error;
        return side;
    }

    // RunScript runs the script line by line and returns one of the GAMESIM_* results.
    int Run(gamesim::GameSide& side, const std::string& script)
    {
        std::istringstream input(script);
        return gamesim::RunScript(input, side, [this](const std::string& line) { m_lines.push_back(line); });
    }

    // A whole-line match: a line that only contains `line` does not count.
    bool Said(const std::string& line) const
    {
        for (const std::string& said : m_lines) {
            if (said == line)
                return true;
        }
        return false;
    }

    std::vector<std::string> m_lines;
};

TEST_F(GameSideTest, TheGameCreatingFirstKeepsItsFlagsAndVersionWhenTheAgentAttaches)
{
    auto game = OpenGame(1, 0x36);
    ASSERT_TRUE(game->CreatedBlock());
    ASSERT_EQ(Run(*game, "duel on\nset RESETLISTS\n"), gamesim::GAMESIM_OK);

    ASSERT_EQ(AttachInterfaceBlock(), 1);
    EXPECT_EQ(InterfaceFlags(), ISDUELACTIVE | RESETLISTS);
    EXPECT_EQ(GetInterfaceBlock()->m_byVersionMinor, 0x36);
}

TEST_F(GameSideTest, TheGameOpeningLaterKeepsTheAgentsFlags)
{
    ASSERT_EQ(AttachInterfaceBlock(), 1);
    SetInterfaceFlags(ISAGENTRUNNING | ISNETALIVE);
    auto game = OpenGame();
    EXPECT_FALSE(game->CreatedBlock());
    EXPECT_TRUE(Said("block opened flags 0x00004001 ISNETALIVE ISAGENTRUNNING"));
    EXPECT_EQ(InterfaceFlags(), ISAGENTRUNNING | ISNETALIVE);
    EXPECT_EQ(GetInterfaceBlock()->m_byVersionMajor, 1);
    EXPECT_EQ(GetInterfaceBlock()->m_byVersionMinor, 0x35);
}

// Loop-back: sendPacket stamps each packet with m_dwNextSendSeq and files it in wdl_RecvList under
// that number, and takeNextInOrder hands it back, or returns 4 while that number is not there yet.
TEST_F(GameSideTest, DuelPacketsMakeTheRoundTripInOrderAndIntact)
{
    ASSERT_EQ(CreateInterfaceMutex(), 0);
    ASSERT_EQ(AttachInterfaceBlock(), 1);
    ASSERT_TRUE(agent::packet::PacketList_Init(gpd.wdl_RecvList, agent::packet::RECV_LIST_NAME));
    // Loop-back: what the agent sends comes straight back, numbered.
    UpdateInterfaceServices([](InterfaceServices& s) {
        s.sendPacket = [](agent::packet::WdlPacket& packet, uint32_t) {
            packet.dwSeq = gpd.m_dwNextSendSeq++;
            return agent::packet::PacketList_Add(gpd.wdl_RecvList, packet, packet.dwSeq) ? 0 : 1;
        };
        s.takeNextInOrder = [](agent::packet::WdlPacket& packet, uint32_t number) {
            if (!agent::packet::PacketList_Contains(gpd.wdl_RecvList, number))
                return 4;
            packet = *agent::packet::PacketList_Take(gpd.wdl_RecvList, number);
            return 0;
        };
    });
    auto game = OpenGame();
    ASSERT_EQ(CreateInterfaceEvents(), 0);
    ASSERT_EQ(StartInterfaceThreads(), 0);

    // Numbers run on across commands: "send 4" is 0 to 3, and the two single sends are 4 and 5,
    // with sizes 0 and 13312, the ends of the accepted range.
    ASSERT_EQ(Run(*game, "send 4 1000\nexpect 4 1000\nsend 1 0\nsend 1 13312\nexpect 2 any\n"),
        gamesim::GAMESIM_OK);
    EXPECT_TRUE(Said("packet 0 received size 1000 ok"));
    EXPECT_TRUE(Said("packet 3 received size 1000 ok"));
    EXPECT_TRUE(Said("packet 4 received size 0 ok"));
    EXPECT_TRUE(Said("packet 5 received size 13312 ok"));

    // A packet that is not the next number is caught.
    EXPECT_EQ(Run(*game, "send 1 64\n"), gamesim::GAMESIM_OK);
    // The stray carries the duel data for number 9 but is filed under 7, so it arrives in order
    // with the wrong contents.
    agent::packet::WdlPacket stray;
    stray.dwID = gamesim::GAMESIM_PACKET_TYPE;
    stray.AppID = agent::packet::WAPP_GAME;
    ASSERT_TRUE(agent::packet::AllocPacketData(stray, 64));
    gamesim::FillDuelData(9, stray.hData);
    m_lines.clear();
    // Packet 6 (what the game sent) comes first and is fine; then a stray 9
    // filed under 7 is delivered where 7 was expected.
    ASSERT_TRUE(agent::packet::PacketList_Add(gpd.wdl_RecvList, stray, 7));
    // The mismatch makes the expect fail, and RunScript returns GAMESIM_FAILED rather than
    // GAMESIM_ERROR.
    EXPECT_EQ(Run(*game, "expect 2 64 3000\n"), gamesim::GAMESIM_FAILED);
    EXPECT_TRUE(Said("packet 6 received size 64 ok"));
    EXPECT_TRUE(Said("packet 7 received size 64 bad: carries number 9"));
}

// A malformed line gives GAMESIM_ERROR with its line number, and a wait that runs out gives
// GAMESIM_FAILED. m_lines holding one line shows the "flags" after the failed wait never ran.
// After "quit", the later wait is never reached, so the script ends GAMESIM_OK.
TEST_F(GameSideTest, ScriptsStopAtTheFirstMalformedLineOrFailedWait)
{
    auto game = OpenGame();
    EXPECT_EQ(Run(*game, "flags\nsend two 3\nflags\n"), gamesim::GAMESIM_ERROR);
    EXPECT_TRUE(Said("error: line 2: send: count 'two' is not a number from 0 to 1000000"));
    m_lines.clear();
    EXPECT_EQ(Run(*game, "wait-flag SYNCDONE 30\nflags\n"), gamesim::GAMESIM_FAILED);
    EXPECT_TRUE(Said("wait-flag: SYNCDONE not set within 30 ms"));
    EXPECT_EQ(m_lines.size(), 1u);
    EXPECT_EQ(Run(*game, "quit\nwait-flag SYNCDONE 30\n"), gamesim::GAMESIM_OK);
}

// The identity command sets IDENTITYCHANGED in the block and writes the active name and that
// name's record file, which the agent's lobby code then reads back.
TEST_F(GameSideTest, IdentityWritesTheRecordTheAgentReads)
{
    auto game = OpenGame();
    ASSERT_EQ(Run(*game, "identity Bob bobface\n"), gamesim::GAMESIM_OK);
    EXPECT_TRUE(TestBlockFlags(game->Block(), IDENTITYCHANGED));

    std::string name;
    ASSERT_EQ(agent::lobby::ReadActiveName(name), agent::lobby::RecordResult::Ok);
    EXPECT_EQ(name, "Bob");
    agent::lobby::ScreenNameRecord record;
    // ReadScreenNameFile fills this with the record's raw bytes as well as the parsed record.
    std::array<uint8_t, agent::lobby::SCREEN_NAME_RECORD_SIZE> raw;
    ASSERT_EQ(agent::lobby::ReadScreenNameFile(agent::lobby::ScreenNameRecordPath(name), record, raw),
        agent::lobby::RecordResult::Ok);
    EXPECT_EQ(agent::lobby::FieldText(record.szScreenName), "Bob");
    EXPECT_EQ(agent::lobby::FieldText(record.szFaceName), "bobface");
}

} // namespace
