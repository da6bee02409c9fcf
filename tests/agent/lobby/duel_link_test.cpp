// The opponent link: face pictures are written only as the opponent's picture
// file and only with bytes the packet holds; unregistering clears the link,
// the lists and both opponent files; the dispatcher's logging of unknown
// codes and foreign classes.
#include "agent/state/gpd.h"
#include "agent/state/interface_block.h"
#include "agent/lobby/dispatcher.h"
#include "agent/lobby/duel_link.h"
#include "agent/packet_lists/packet_list.h"
#include "protocol/wire/packet_types.h"
#include "tests/agent/state/interface_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace agent::test {
namespace {

    using namespace agent::packet;
    using agent::core::gpd;

    // Registered as the opponent in SetUp; 0x999 stands for any other sender.
    constexpr uint32_t OPPONENT = 0x777;

    class DuelLinkTest : public InterfaceTest {
    protected:
        // gpd is reset before the interface block is attached, and the opponent is registered
        // last, so every test starts linked to OPPONENT as "Rival".
        void SetUp() override
        {
            InterfaceTest::SetUp();
            gpd.Reset();
            ASSERT_EQ(agent::core::AttachInterfaceBlock(), 1);
            std::filesystem::create_directories("OrbWeave");
            agent::lobby::RegisterOpponent(OPPONENT, "Rival");
        }
        void TearDown() override
        {
            gpd.Reset();
            InterfaceTest::TearDown();
        }

        // The declared length is independent of the bytes actually sent, so tests can make it lie.
        // It is written low byte first at FACE_NAME_FIELD_SIZE. Picture bytes cycle from 'a', so
        // five bytes read "abcde".
        static std::unique_ptr<WdlPacket> FacePicture(
            const std::string& name, uint32_t length, size_t pictureBytes)
        {
            auto packet = NewPacket();
            packet->dwID = WPKT_FACE_PICTURE;
            packet->AppID = WAPP_AGENT;
            EXPECT_TRUE(AllocPacketData(
                *packet, static_cast<uint32_t>(agent::lobby::FACE_HEADER_SIZE + pictureBytes)));
            std::copy(name.begin(), name.end(), packet->hData.begin());
            for (int i = 0; i < 4; ++i)
                packet->hData[agent::lobby::FACE_NAME_FIELD_SIZE + i]
                    = static_cast<uint8_t>(length >> (8 * i));
            for (size_t i = 0; i < pictureBytes; ++i)
                packet->hData[agent::lobby::FACE_HEADER_SIZE + i] = static_cast<uint8_t>('a' + i % 26);
            return packet;
        }

        static std::string LogText() { return ReadFile("OW_Debug.txt"); }
    };

    TEST_F(DuelLinkTest, FacePictureIsWrittenOnlyAsTheOpponentsPicture)
    {
        // A picture is written only when the name is exactly the opponent's picture and the sender
        // is the registered opponent. The declared length must also fit the payload: 6 over 5
        // bytes and 0xFFFFFFFF are both refused.
        struct Row {
            const char* name;
            std::string fileName;
            uint32_t length;
            size_t bytes;
            uint32_t sender;
            bool written;
        };
        const Row rows[] = {
            { "the opponent's picture", "Orbweave\\Opponent.pic", 5, 5, OPPONENT, true },
            { "another file", "Orbweave\\Badges.dat", 5, 5, OPPONENT, false },
            { "a path out of the folder", "..\\..\\evil", 5, 5, OPPONENT, false },
            { "length past the payload", "Orbweave\\Opponent.pic", 6, 5, OPPONENT, false },
            { "huge length", "Orbweave\\Opponent.pic", 0xFFFFFFFF, 5, OPPONENT, false },
            { "not from the opponent", "Orbweave\\Opponent.pic", 5, 5, 0x999, false },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // Both files are removed each row so `exists` reflects only this row's packet.
            std::filesystem::remove("OrbWeave/Opponent.pic");
            std::filesystem::remove("OrbWeave/Badges.dat");
            auto packet = FacePicture(row.fileName, row.length, row.bytes);
            // Every row is consumed whether written or not, and the dispatcher takes the packet,
            // leaving the caller's pointer null.
            EXPECT_EQ(agent::lobby::DispatchPacket(packet, row.sender, "Rival"),
                agent::lobby::RECEIVE_RESULT_CONSUMED);
            EXPECT_EQ(packet, nullptr);
            EXPECT_EQ(std::filesystem::exists("OrbWeave/Opponent.pic"), row.written);
            EXPECT_FALSE(std::filesystem::exists("OrbWeave/Badges.dat"));
            if (row.written) {
                EXPECT_EQ(ReadFile("OrbWeave/Opponent.pic"), "abcde");
            }
        }
        // The "..\\..\\evil" row must not create a file anywhere the test can see.
        EXPECT_FALSE(std::filesystem::exists("evil"));
    }

    TEST_F(DuelLinkTest, UnregisterClearsTheLinkListsAndFiles)
    {
        // Each list gets a game packet so the test can show that unregistering empties both.
        ASSERT_TRUE(PacketList_Init(gpd.wdl_SendList, SEND_LIST_NAME));
        ASSERT_TRUE(PacketList_Init(gpd.wdl_RecvList, RECV_LIST_NAME));
        WdlPacket game;
        game.AppID = WAPP_GAME;
        ASSERT_TRUE(PacketList_Add(gpd.wdl_SendList, game, 0));
        ASSERT_TRUE(PacketList_Add(gpd.wdl_RecvList, game, 3));
        WriteFile("OrbWeave/Opponent.scn", "x");
        WriteFile("OrbWeave/Opponent.pic", "y");
        EXPECT_TRUE(agent::core::TestInterfaceFlags(agent::core::ISOPPREGISTERED));

        // Unregistering clears the registered flag, the opponent id and the interface flag,
        // empties both lists and deletes both opponent files.
        agent::lobby::UnregisterOpponent(0);
        EXPECT_EQ(gpd.m_bOpponentRegistered.load(), 0u);
        EXPECT_EQ(gpd.m_dpidOpponent.load(), 0u);
        EXPECT_FALSE(agent::core::TestInterfaceFlags(agent::core::ISOPPREGISTERED));
        EXPECT_TRUE(PacketList_IsEmpty(gpd.wdl_SendList));
        EXPECT_TRUE(PacketList_IsEmpty(gpd.wdl_RecvList));
        EXPECT_FALSE(std::filesystem::exists("OrbWeave/Opponent.scn"));
        EXPECT_FALSE(std::filesystem::exists("OrbWeave/Opponent.pic"));
    }

    TEST_F(DuelLinkTest, PostOutcomeCountsOnlyDuringADuel)
    {
        // Outside a duel PostOutcome returns 0 and counts nothing. With ISDUELACTIVE set it
        // returns the opponent's id and raises the concede and disconnect rates by one each.
        EXPECT_EQ(agent::lobby::PostOutcome(agent::core::GC_OUTCOME_CONCEDE, OPPONENT), 0u);
        EXPECT_EQ(gpd.m_localInfo.byConcedeRate, 0);
        agent::core::SetInterfaceFlags(agent::core::ISDUELACTIVE);
        EXPECT_EQ(agent::lobby::PostOutcome(agent::core::GC_OUTCOME_CONCEDE, OPPONENT), OPPONENT);
        EXPECT_EQ(agent::lobby::PostOutcome(agent::core::GC_OUTCOME_DISCONNECT, OPPONENT), OPPONENT);
        EXPECT_EQ(gpd.m_localInfo.byConcedeRate, 1);
        EXPECT_EQ(gpd.m_localInfo.byDisconnectRate, 1);
        EXPECT_NE(LogText().find("Posting GC_OUTCOME_CONCEDE"), std::string::npos);
    }

    TEST_F(DuelLinkTest, UnknownCodesAndForeignClassesAreLogged)
    {
        // Each row dispatches a 2-byte packet that is consumed and leaves its own line in the
        // debug log. The foreign-class line prints the id in decimal, so 0x05000002 shows as
        // 83886082.
        struct Row {
            const char* name;
            uint32_t id;
            uint32_t appId;
            const char* logged;
        };
        const Row rows[] = {
            { "invalid code", WPKT_INVALID, WAPP_AGENT,
                "Wardling hurled an WPKT_INVALID into the bit bucket" },
            { "unknown group-5 code", 0x05000002, WAPP_AGENT, "Unknown packet for Wardling" },
            { "foreign class", 0x05000002, 3, "pkt :: dwID(83886082), AppID(3), dwSize(2)" },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            auto packet = NewPacket();
            packet->dwID = row.id;
            packet->AppID = row.appId;
            ASSERT_TRUE(AllocPacketData(*packet, 2));
            EXPECT_EQ(
                agent::lobby::DispatchPacket(packet, 0x999, "x"), agent::lobby::RECEIVE_RESULT_CONSUMED);
            EXPECT_NE(LogText().find(row.logged), std::string::npos);
        }
        // After all rows the log also holds a generic "Unhandled packet" line.
        EXPECT_NE(LogText().find("Unhandled packet"), std::string::npos);
    }

    TEST_F(DuelLinkTest, GamePacketsAreReturnedOnlyFromTheOpponent)
    {
        // A game-class packet from the opponent is returned as a game packet and stays with the
        // caller. From anyone else it is consumed and the pointer is cleared.
        for (uint32_t sender : { OPPONENT, 0x999u }) {
            auto packet = NewPacket();
            packet->AppID = WAPP_GAME;
            packet->dwID = 0x12345;
            int result = agent::lobby::DispatchPacket(packet, sender, "x");
            if (sender == OPPONENT) {
                EXPECT_EQ(result, agent::lobby::RECEIVE_RESULT_GAME_PACKET);
                EXPECT_NE(packet, nullptr);
            } else {
                EXPECT_EQ(result, agent::lobby::RECEIVE_RESULT_CONSUMED);
                EXPECT_EQ(packet, nullptr);
            }
        }
    }

} // namespace
} // namespace agent::test
