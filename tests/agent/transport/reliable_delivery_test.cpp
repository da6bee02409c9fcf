// Reliable delivery: numbering, in-order hand-over, resend requests, the NACK
// limit and the synchronisation handshake, over a recording session object.
#include "agent/state/gpd.h"
#include "agent/state/interface_block.h"
#include "agent/window/interface_threads.h"
#include "agent/lobby/dispatcher.h"
#include "agent/lobby/duel_link.h"
#include "agent/transport/network_threads.h"
#include "agent/packet_lists/packet_list.h"
#include "protocol/wire/packet_types.h"
#include "agent/transport/reliable.h"
#include "platform/kernel/threads.h"
#include "tests/agent/state/interface_test_support.h"
#include "tests/agent/transport/fake_direct_play.h"

#include <gtest/gtest.h>

namespace agent::test {
namespace {

    using namespace agent::packet;
    using agent::core::gpd;

    // The registered opponent. STRANGER is never registered, so it is used to show that messages
    // from anyone else are ignored.
    constexpr uint32_t OPPONENT = 0x1234;
    constexpr uint32_t STRANGER = 0x5678;

    class ReliableTest : public InterfaceTest {
    protected:
        // The order matters: the global state is reset before the interface block, events and both
        // packet lists are set up. The fake is installed before the duel link, the opponent and
        // the counters. Whatever set-up sent is then drained, so each test sees only its own
        // traffic.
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
            // A local id and both run flags are set so SendPacket actually goes out. Tests that
            // lower a flag check the offline paths.
            gpd.m_dpidLocal = 0x42;
            gpd.m_bIsDPRunning = 1;
            gpd.m_nThreadRun = 1;
            agent::lobby::RegisterOpponent(OPPONENT, "Rival");
            agent::lobby::ResetSequenceCounters();
            (void)m_dp.TakeSent();
        }

        // The fake is uninstalled before gpd is reset and before m_dp is destroyed, so gpd never
        // holds a pointer to a dead object.
        void TearDown() override
        {
            gpd.m_bIsDPRunning = 0;
            FakeDirectPlay::Uninstall();
            gpd.Reset();
            InterfaceTest::TearDown();
        }

        // The two data bytes both equal `marker`, so a test can tell which packet reached the game
        // from hData[0] alone.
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
            auto record = NewPacket();
            record->AppID = WAPP_AGENT;
            record->dwID = type;
            // The value travels as four bytes, low byte first: 9 becomes 09 00 00 00.
            EXPECT_TRUE(SetPacketData(*record,
                std::vector<uint8_t> {
                    uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24) }));
            EXPECT_EQ(
                agent::lobby::DispatchPacket(record, sender, "peer"), agent::lobby::RECEIVE_RESULT_CONSUMED);
        }

        // Drains everything sent and keeps only resend requests with four data bytes. The number
        // is read from the first two bytes, low byte first, so bytes 01 00 give 1. Other packets
        // sent are thrown away.
        std::vector<uint32_t> ResendRequestsSent()
        {
            std::vector<uint32_t> numbers;
            for (auto& sent : m_dp.TakeSent()) {
                if (sent.packet.dwID == WPKT_RESEND_REQUEST && sent.packet.hData.size() == 4)
                    numbers.push_back(sent.packet.hData[0] | (sent.packet.hData[1] << 8));
            }
            return numbers;
        }

        // Install stores this member's address in gpd, which is why TearDown uninstalls it first.
        FakeDirectPlay m_dp;
    };

    TEST_F(ReliableTest, PacketsArrivingOutOfOrderReachTheGameInOrder)
    {
        // Numbers 0, 2, 1 are filed before anything is taken, so by the time 1 is asked for it is
        // already there and no resend is needed.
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
        // A second packet under an already filed number is dropped; the first one's marker 0x01 is
        // delivered.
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

        FileGamePacket(GamePacket(2, 0x12));
        // While 1 is missing and 2 is held, every turn sends exactly one request for 1: three
        // turns give three separate single requests.
        for (int turn = 0; turn < 3; ++turn) {
            EXPECT_EQ(TakeNextInOrder(out, 1), TAKE_NOTHING);
            EXPECT_EQ(ResendRequestsSent(), std::vector<uint32_t> { 1 }) << "turn " << turn;
        }
    }

    // With 0 never arriving and 3 held, each of 50 turns sends one request and keeps the opponent.
    // The 51st turn instead sends WPKT_DUEL_DROP to the opponent, unregisters them and empties the
    // receive list.
    TEST_F(ReliableTest, FiftyRequestsThenTheFiftyFirstTurnDropsTheDuel)
    {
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
        // Agent packets take no number and are not kept for resending.
        EXPECT_EQ(SendPacket(agentPacket, WDEST_OPPONENT), 0);
        EXPECT_EQ(gpd.m_dwNextSendSeq.load(), 0u);
        EXPECT_TRUE(PacketList_IsEmpty(gpd.wdl_SendList));

        WdlPacket game = GamePacket(77, 1);
        EXPECT_EQ(SendPacket(game, WDEST_OPPONENT), 0);
        // The 77 the packet carried is replaced by the next send number, 0, and the packet is kept
        // under 0.
        EXPECT_EQ(game.dwSeq, 0u);
        EXPECT_TRUE(PacketList_Contains(gpd.wdl_SendList, 0));

        // Not running: still numbered and kept, but nothing goes out.
        gpd.m_bIsDPRunning = 0;
        (void)m_dp.TakeSent();
        WdlPacket offline = GamePacket(0, 2);
        EXPECT_NE(SendPacket(offline, WDEST_OPPONENT), 0);
        EXPECT_TRUE(PacketList_Contains(gpd.wdl_SendList, 1));
        EXPECT_TRUE(m_dp.TakeSent().empty());
    }

    TEST_F(ReliableTest, ResendRequestOnlyFromTheOpponentAndOnlyForKeptNumbers)
    {
        WdlPacket game = GamePacket(0, 5);
        ASSERT_EQ(SendPacket(game, WDEST_OPPONENT), 0);
        (void)m_dp.TakeSent();

        // A request from a stranger is ignored, and so is one from the opponent for 9, a number
        // never kept. Only the request for kept number 0 resends that packet to the opponent, with
        // its original number.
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

    TEST_F(ReliableTest, GameTooLargeForTheBlockIsRefusedBeforeItIsNumbered)
    {
        struct Row {
            const char* name;
            uint32_t size;
            bool sent;
        };
        const Row rows[] = {
            { "exactly the block's data area", GAME_PACKET_MAX_DATA, true },
            { "one byte more", GAME_PACKET_MAX_DATA + 1, false },
            { "far more", 65536, false },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // Read per row, because a packet sent in an earlier row advances the counter.
            uint32_t next = gpd.m_dwNextSendSeq.load();
            WdlPacket game;
            game.AppID = WAPP_GAME;
            game.dwID = 0x99;
            ASSERT_TRUE(AllocPacketData(game, row.size));
            EXPECT_EQ(SendPacket(game, WDEST_OPPONENT) == 0, row.sent);
            EXPECT_EQ(m_dp.TakeSent().size(), row.sent ? 1u : 0u);
            // A refused packet takes no number: the opponent never waits for it.
            EXPECT_EQ(gpd.m_dwNextSendSeq.load(), row.sent ? next + 1 : next);
            EXPECT_EQ(PacketList_Contains(gpd.wdl_SendList, next), row.sent);
        }
    }

    // The game's side of the block: takes what the agent placed there.
    std::vector<uint8_t> GameTakesMarkers(agent::core::InterfaceBlock& block, int passes)
    {
        std::vector<uint8_t> markers;
        for (int pass = 0; pass < passes; ++pass) {
            // Each pass offers one packet. If the ready flag is up, the marker is taken and the
            // flag cleared, as the game would, so the next pass can place another. A pass with
            // nothing to place adds nothing.
            agent::core::DeliverIncomingPacket(block);
            if (!agent::core::TestInterfaceFlags(agent::core::INPACKETREADY))
                continue;
            markers.push_back(block.m_dwInSize > 0 ? block.m_InData[0] : 0);
            agent::core::ClearInterfaceFlags(agent::core::INPACKETREADY);
        }
        return markers;
    }

    TEST_F(ReliableTest, GamePacketTooLargeForTheBlockIsSkippedAndDeliveryGoesOn)
    {
        // The first number is read per row because each row consumes three numbers. The oversized
        // packet is filed twice under first + 1, and a normal packet on each side of it.
        InstallReliableDelivery();
        struct Row {
            const char* name;
            uint32_t size;
        };
        const Row rows[]
            = { { "one byte more than the block holds", GAME_PACKET_MAX_DATA + 1 }, { "far more", 65536 } };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            uint32_t first = gpd.m_dwNextRecvSeq.load();
            WdlPacket big = GamePacket(first + 1, 0xBB);
            ASSERT_TRUE(AllocPacketData(big, row.size));
            FileGamePacket(GamePacket(first, 0xA0));
            FileGamePacket(big);
            FileGamePacket(big); // the peer sent it again: still one number
            FileGamePacket(GamePacket(first + 2, 0xA2));

            std::vector<uint8_t> expected { 0xA0, 0xA2 };
            // Four passes yield only 0xA0 and 0xA2. The counter still moves past all three
            // numbers, so the oversized one is skipped rather than awaited or requested, and the
            // duel stays up.
            EXPECT_EQ(GameTakesMarkers(*agent::core::GetInterfaceBlock(), 4), expected);
            EXPECT_EQ(gpd.m_dwNextRecvSeq.load(), first + 3);
            EXPECT_TRUE(ResendRequestsSent().empty());
            EXPECT_EQ(gpd.m_bOpponentRegistered.load(), 1u);
        }
    }

    TEST_F(ReliableTest, PacketsArrivingBetweenTurnsAreHandedOverButNeverAskAgain)
    {
        InstallReliableDelivery();
        agent::core::InterfaceBlock& block = *agent::core::GetInterfaceBlock();
        FileGamePacket(GamePacket(0, 0x10));
        // Between turns DeliverArrivedPacket hands over the next packet in order.
        agent::core::DeliverArrivedPacket(block);
        ASSERT_TRUE(agent::core::TestInterfaceFlags(agent::core::INPACKETREADY));
        EXPECT_EQ(block.m_InData[0], 0x10);
        agent::core::ClearInterfaceFlags(agent::core::INPACKETREADY);

        // 1 is missing while later numbers keep arriving.
        for (uint32_t n = 2; n < 60; ++n) {
            FileGamePacket(GamePacket(n, static_cast<uint8_t>(n)));
            agent::core::DeliverArrivedPacket(block);
        }
        EXPECT_TRUE(ResendRequestsSent().empty());
        EXPECT_FALSE(agent::core::TestInterfaceFlags(agent::core::INPACKETREADY));
        // The turn asks, once.
        agent::core::DeliverIncomingPacket(block);
        EXPECT_EQ(ResendRequestsSent(), std::vector<uint32_t> { 1 });
        FileGamePacket(GamePacket(1, 0x01));
        agent::core::DeliverArrivedPacket(block);
        EXPECT_EQ(block.m_InData[0], 0x01);
    }

    TEST_F(ReliableTest, BurstOfArrivalsWhileOneIsMissingKeepsTheDuel)
    {
        InstallReliableDelivery();
        // The interface mutex is created before the threads are started.
        ASSERT_EQ(agent::core::CreateInterfaceMutex(), 0);
        ASSERT_EQ(agent::core::StartInterfaceThreads(), 0);
        // 1 never comes; every later arrival wakes the interface thread. A
        // request per arrival would reach the limit within the burst.
        constexpr uint32_t ARRIVALS = 4 * PACKET_LIST_NACK_LIMIT;
        for (uint32_t n = 2; n < 2 + ARRIVALS; ++n) {
            FileGamePacket(GamePacket(n, 0x22));
            // The 1 ms pause gives the interface thread a chance to run between arrivals.
            platform::kernel::SleepMs(1);
        }
        // Threads are stopped before the record is drained, so no send can land after the count.
        EXPECT_EQ(agent::core::StopInterfaceThreads(), 0);
        size_t requests = 0;
        for (auto& sent : m_dp.TakeSent()) {
            EXPECT_NE(sent.packet.dwID, WPKT_DUEL_DROP);
            requests += sent.packet.dwID == WPKT_RESEND_REQUEST;
        }
        EXPECT_LT(requests, PACKET_LIST_NACK_LIMIT);
        EXPECT_EQ(gpd.m_bOpponentRegistered.load(), 1u);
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
            // The flag is cleared first in each row, so the check below shows that this row's
            // synchronisation set it.
            agent::core::ClearInterfaceFlags(agent::core::SYNCDONE);
            // The opponent's code is filed before the call, so the call finds its answer already
            // waiting. It returns 0 when the codes match and 1 when they differ, and stores the
            // opponent's code in m_nSyncReply.
            Deliver(WPKT_SYNC, static_cast<uint32_t>(row.theirs), OPPONENT);
            EXPECT_EQ(SynchronizeWithOpponent(row.mine), row.expected);
            EXPECT_TRUE(agent::core::TestInterfaceFlags(agent::core::SYNCDONE));
            EXPECT_EQ(agent::core::GetInterfaceBlock()->m_nSyncReply, row.theirs);
            auto sent = m_dp.TakeSent();
            ASSERT_FALSE(sent.empty());
            // The first thing sent is this side's own WPKT_SYNC.
            EXPECT_EQ(sent[0].packet.dwID, WPKT_SYNC);
        }
    }

    TEST_F(ReliableTest, SynchronisationEndsWhenThereIsNoOneLeftToAnswer)
    {
        struct Row {
            const char* name;
            void (*leave)();
        };
        // The lambdas capture nothing, so they convert to plain function pointers; gpd is global
        // and needs no capture.
        const Row rows[] = {
            { "opponent left", [] { agent::lobby::UnregisterOpponent(0); } },
            { "session ended", [] { gpd.m_bIsDPRunning = 0; } },
            { "agent stopping", [] { gpd.m_nThreadRun = 0; } },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // Each row restores both run flags and re-registers the opponent, because the previous
            // row removed one of them.
            gpd.m_bIsDPRunning = 1;
            gpd.m_nThreadRun = 1;
            agent::lobby::RegisterOpponent(OPPONENT, "Rival");
            // A code from someone else is no answer.
            Deliver(WPKT_SYNC, 7, STRANGER);
            row.leave();
            // Once the opponent, the session or the agent is gone, the call returns 1 instead of
            // waiting for an answer that cannot come.
            EXPECT_EQ(SynchronizeWithOpponent(7), 1);
        }
    }

} // namespace
} // namespace agent::test
