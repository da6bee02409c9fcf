// Reliable delivery: numbering, in-order hand-over, resend requests, the NACK
// limit and the synchronisation handshake, over a recording session object.
#include "agent/core/gpd.h"
#include "agent/core/interface_block.h"
#include "agent/lobby/dispatcher.h"
#include "agent/lobby/duel_link.h"
#include "agent/packet/network_threads.h"
#include "agent/packet/packet_list.h"
#include "agent/packet/packet_types.h"
#include "agent/packet/reliable.h"
#include "tests/agent/core/interface_test_support.h"
#include "tests/agent/packet/fake_direct_play.h"

#include <gtest/gtest.h>

namespace agent::test {
namespace {

    using namespace agent::packet;
    using agent::core::gpd;

    // The registered opponent. STRANGER is never registered, so packets from it show what gets
    // ignored.
    constexpr uint32_t OPPONENT = 0x1234;
    constexpr uint32_t STRANGER = 0x5678;

    class ReliableTest : public InterfaceTest {
    protected:
        // Attaches the interface block and its events and names both packet lists before the fake
        // session is installed, then registers OPPONENT and zeroes the sequence counters. Anything
        // sent during set-up is drained so each test sees only its own sends.
        void SetUp() override
        {
            InterfaceTest::SetUp();
            gpd.Reset();
            ASSERT_EQ(agent::core::AttachInterfaceBlock(), 1);
            ASSERT_EQ(agent::core::CreateInterfaceEvents(), 0);
            ASSERT_TRUE(PacketList_Init(gpd.wdl_SendList, SEND_LIST_NAME));
            ASSERT_TRUE(PacketList_Init(gpd.wdl_RecvList, RECV_LIST_NAME));
            m_dp.Install();
            // Delivery ends the duel link through the services the link
            // installs, as the agent does at start-up.
            agent::lobby::InstallDuelLink();
            gpd.m_dpidLocal = 0x42;
            gpd.m_bIsDPRunning = 1;
            gpd.m_nThreadRun = 1;
            agent::lobby::RegisterOpponent(OPPONENT, "Rival");
            agent::lobby::ResetSequenceCounters();
            (void)m_dp.TakeSent();
        }

        // Drops the session flag before removing the fake, and resets gpd so no list or counter
        // carries into the next test.
        void TearDown() override
        {
            gpd.m_bIsDPRunning = 0;
            FakeDirectPlay::Uninstall();
            gpd.Reset();
            InterfaceTest::TearDown();
        }

        // A game packet with the given number and two marker bytes, so the order in which packets
        // reach the game can be read off their data.
        static WdlPacket GamePacket(uint32_t seq, uint8_t marker)
        {
            WdlPacket packet;
            packet.AppID = WAPP_GAME;
            packet.dwID = 0x99;
            packet.dwSeq = seq;
            EXPECT_TRUE(SetPacketData(packet, std::vector<uint8_t> { marker, marker }));
            return packet;
        }

        // Dispatches an agent packet as if it came from `sender`.
        static void Deliver(uint32_t type, uint32_t value, uint32_t sender)
        {
            // The value goes little-endian into a 4-byte payload, and the dispatcher must report
            // the packet consumed.
            auto record = NewPacket();
            record->AppID = WAPP_AGENT;
            record->dwID = type;
            EXPECT_TRUE(SetPacketData(*record,
                std::vector<uint8_t> {
                    uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24) }));
            EXPECT_EQ(
                agent::lobby::DispatchPacket(record, sender, "peer"), agent::lobby::RECEIVE_RESULT_CONSUMED);
        }

        // Drains every sent packet and keeps the numbers of the resend requests. Only the low two
        // bytes are read, which is enough for the small numbers here: bytes 01 00 00 00 give 1.
        std::vector<uint32_t> ResendRequestsSent()
        {
            std::vector<uint32_t> numbers;
            for (auto& sent : m_dp.TakeSent()) {
                if (sent.packet.dwID == WPKT_RESEND_REQUEST && sent.packet.hData.size() == 4)
                    numbers.push_back(sent.packet.hData[0] | (sent.packet.hData[1] << 8));
            }
            return numbers;
        }

        FakeDirectPlay m_dp;
    };

    TEST_F(ReliableTest, PacketsArrivingOutOfOrderReachTheGameInOrder)
    {
        // Filed as 0, 2, 1 and taken as 0, 1, 2. Each number was present when asked for, so no
        // resend request goes out.
        for (uint32_t seq : { 0u, 2u, 1u })
            FileGamePacket(GamePacket(seq, static_cast<uint8_t>(0xA0 + seq)));
        for (uint32_t n = 0; n < 3; ++n) {
            WdlPacket out;
            ASSERT_EQ(TakeNextInOrder(out, n), TAKE_DELIVERED) << n;
            ASSERT_EQ(out.hData.size(), 2u);
            EXPECT_EQ(out.hData[0], 0xA0 + n);
            EXPECT_EQ(out.AppID, WAPP_GAME);
        }
        EXPECT_TRUE(ResendRequestsSent().empty());
    }

    TEST_F(ReliableTest, DuplicateKeepsTheFirstPacket)
    {
        FileGamePacket(GamePacket(0, 0x01));
        // A second packet numbered 0 is dropped: the first one filed is the one delivered.
        FileGamePacket(GamePacket(0, 0x02));
        WdlPacket out;
        ASSERT_EQ(TakeNextInOrder(out, 0), TAKE_DELIVERED);
        EXPECT_EQ(out.hData[0], 0x01);
    }

    TEST_F(ReliableTest, OneResendRequestPerTurnOnlyWhileSomethingLaterHasArrived)
    {
        FileGamePacket(GamePacket(0, 0x10));
        WdlPacket out;
        ASSERT_EQ(TakeNextInOrder(out, 0), TAKE_DELIVERED);
        // Nothing later than 1 has arrived: nothing is missing yet.
        EXPECT_EQ(TakeNextInOrder(out, 1), TAKE_NOTHING);
        EXPECT_TRUE(ResendRequestsSent().empty());

        // Once 2 has arrived, 1 is known to be missing. Every turn that asks for it sends exactly
        // one request for 1, and the request repeats on each turn.
        FileGamePacket(GamePacket(2, 0x12));
        for (int turn = 0; turn < 3; ++turn) {
            EXPECT_EQ(TakeNextInOrder(out, 1), TAKE_NOTHING);
            EXPECT_EQ(ResendRequestsSent(), std::vector<uint32_t> { 1 }) << "turn " << turn;
        }
    }

    TEST_F(ReliableTest, FiftyRequestsThenTheFiftyFirstTurnDropsTheDuel)
    {
        // Packet 3 waits while 0 never comes. Each of 50 turns sends one request and keeps the
        // opponent; the 51st sends only a duel drop to the opponent, unregisters it and empties
        // the receive list.
        FileGamePacket(GamePacket(3, 0x33));
        WdlPacket out;
        for (int turn = 1; turn <= 50; ++turn) {
            ASSERT_EQ(TakeNextInOrder(out, 0), TAKE_NOTHING);
            ASSERT_EQ(ResendRequestsSent().size(), 1u) << "turn " << turn;
            ASSERT_EQ(gpd.m_bOpponentRegistered.load(), 1u);
        }
        EXPECT_EQ(TakeNextInOrder(out, 0), TAKE_NOTHING);
        auto sent = m_dp.TakeSent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].packet.dwID, WPKT_DUEL_DROP);
        EXPECT_EQ(sent[0].to, OPPONENT);
        EXPECT_EQ(gpd.m_bOpponentRegistered.load(), 0u);
        EXPECT_TRUE(PacketList_IsEmpty(gpd.wdl_RecvList));
    }

    TEST_F(ReliableTest, GamePacketsAreNumberedAndKeptAgentPacketsAreNot)
    {
        WdlPacket agentPacket;
        agentPacket.AppID = WAPP_AGENT;
        agentPacket.dwID = WPKT_PING;
        EXPECT_EQ(SendPacket(agentPacket, WDEST_OPPONENT), 0);
        // Agent packets take no number, leaving the next send number at 0, and are not kept for
        // resending.
        EXPECT_EQ(gpd.m_dwNextSendSeq.load(), 0u);
        EXPECT_TRUE(PacketList_IsEmpty(gpd.wdl_SendList));

        WdlPacket game = GamePacket(77, 1);
        EXPECT_EQ(SendPacket(game, WDEST_OPPONENT), 0);
        // The packet's own number, 77, is replaced by the next send number, 0, and the packet is
        // kept under that number.
        EXPECT_EQ(game.dwSeq, 0u);
        EXPECT_TRUE(PacketList_Contains(gpd.wdl_SendList, 0));

        // Not running: still numbered and kept, but nothing goes out.
        gpd.m_bIsDPRunning = 0;
        (void)m_dp.TakeSent();
        WdlPacket offline = GamePacket(0, 2);
        // With the session stopped the send fails, yet the packet still takes number 1 and is
        // kept.
        EXPECT_NE(SendPacket(offline, WDEST_OPPONENT), 0);
        EXPECT_TRUE(PacketList_Contains(gpd.wdl_SendList, 1));
        EXPECT_TRUE(m_dp.TakeSent().empty());
    }

    TEST_F(ReliableTest, ResendRequestOnlyFromTheOpponentAndOnlyForKeptNumbers)
    {
        WdlPacket game = GamePacket(0, 5);
        ASSERT_EQ(SendPacket(game, WDEST_OPPONENT), 0);
        (void)m_dp.TakeSent();

        // Requests from a stranger and for a number never kept send nothing. Only a request for 0
        // from the opponent resends the game packet, with its number.
        Deliver(WPKT_RESEND_REQUEST, 0, STRANGER);
        EXPECT_TRUE(m_dp.TakeSent().empty());
        Deliver(WPKT_RESEND_REQUEST, 9, OPPONENT);
        EXPECT_TRUE(m_dp.TakeSent().empty());
        Deliver(WPKT_RESEND_REQUEST, 0, OPPONENT);
        auto sent = m_dp.TakeSent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].to, OPPONENT);
        EXPECT_EQ(sent[0].packet.AppID, WAPP_GAME);
        EXPECT_EQ(sent[0].packet.dwSeq, 0u);
    }

    TEST_F(ReliableTest, OversizedGamePacketIsNeverFiled)
    {
        WdlPacket big;
        big.AppID = WAPP_GAME;
        big.dwSeq = 0;
        // One byte over the interface block's data size; such a packet must never reach the
        // receive list.
        ASSERT_TRUE(AllocPacketData(big, static_cast<uint32_t>(agent::core::INTERFACE_DATA_SIZE + 1)));
        FileGamePacket(big);
        EXPECT_TRUE(PacketList_IsEmpty(gpd.wdl_RecvList));
    }

    TEST_F(ReliableTest, SynchronisationSetsSyncDoneWithTheOpponentsCode)
    {
        struct Row {
            const char* name;
            int32_t mine;
            int32_t theirs;
            int expected;
        };
        const Row rows[] = { { "matching", 7, 7, 0 }, { "different", 7, 9, 1 } };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // Cleared in each row so the check below shows this call set it. The opponent's code
            // is delivered first so the reply is waiting. The result is 0 when the codes match and
            // 1 when they differ, SYNCDONE is set either way, the reply is stored and our own sync
            // packet is the first thing sent.
            agent::core::ClearInterfaceFlags(agent::core::SYNCDONE);
            Deliver(WPKT_SYNC, static_cast<uint32_t>(row.theirs), OPPONENT);
            EXPECT_EQ(SynchronizeWithOpponent(row.mine), row.expected);
            EXPECT_TRUE(agent::core::TestInterfaceFlags(agent::core::SYNCDONE));
            EXPECT_EQ(agent::core::GetInterfaceBlock()->m_nSyncReply, row.theirs);
            auto sent = m_dp.TakeSent();
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(sent[0].packet.dwID, WPKT_SYNC);
        }
    }

    TEST_F(ReliableTest, SynchronisationEndsWhenThereIsNoOneLeftToAnswer)
    {
        struct Row {
            const char* name;
            void (*leave)();
        };
        // Each way of losing the other side must end the wait with 1 instead of blocking.
        const Row rows[] = {
            { "opponent left", [] { agent::lobby::UnregisterOpponent(0); } },
            { "session ended", [] { gpd.m_bIsDPRunning = 0; } },
            { "agent stopping", [] { gpd.m_nThreadRun = 0; } },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // The running flags and the opponent are restored in each row, since the previous row
            // took one of them away.
            gpd.m_bIsDPRunning = 1;
            gpd.m_nThreadRun = 1;
            agent::lobby::RegisterOpponent(OPPONENT, "Rival");
            // A code from someone else is no answer.
            Deliver(WPKT_SYNC, 7, STRANGER);
            row.leave();
            EXPECT_EQ(SynchronizeWithOpponent(7), 1);
        }
    }

} // namespace
} // namespace agent::test
