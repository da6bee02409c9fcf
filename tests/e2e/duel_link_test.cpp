// Reliable delivery of duel packets from game to game through two agents:
// packets out of order reach the game in order, a missing one is asked for
// again once per turn (never when nothing later came) until the limit drops
// the duel, synchronisation hands each game the other's code, RESETLISTS
// drops what waits, an empty packet arrives as a zeroed in area, and an agent
// started after its game keeps the game's flags (checked at every start).
#include "duel_session.h"

namespace duel_e2e {
namespace {

    using DuelLink = DuelSession;

    bool GameFrom(const Seen& seen, const Side& side)
    {
        return seen.from == side.id && seen.IsGame();
    }

    TEST_F(DuelLink, PacketsOutOfOrderReachTheGameInOrderAfterOneRequest)
    {
        StartDuel("send 3 64 15000\n", "expect 3 64 20000\n");
        ASSERT_FALSE(HasFatalFailure());
        std::vector<Seen> held;
        for (int i = 0; i < 3; ++i) {
            auto game = WaitPacket([&](const Seen& s) { return GameFrom(s, m_a); }, 15000);
            ASSERT_TRUE(game.has_value()) << m_a.game.Output();
            EXPECT_EQ(game->packet.dwSeq, static_cast<uint32_t>(i));
            held.push_back(*game);
        }

        // Only packet 0: nothing later is known, so nothing is asked for.
        Forward(held[0]);
        ASSERT_TRUE(SaidLine(m_b, "packet 0 received size 64 ok")) << m_b.game.Output();
        int early = 0;
        Pump(600, [&](const Seen& s) { early += s.packet.dwID == WPKT_RESEND_REQUEST; });
        EXPECT_EQ(early, 0);

        // Packet 2 arrives before 1: 1 is asked for, and again on a later turn.
        Forward(held[2]);
        for (int request = 0; request < 2; ++request) {
            auto asked = WaitPacket(
                [&](const Seen& s) { return s.from == m_b.id && s.packet.dwID == WPKT_RESEND_REQUEST; },
                5000);
            ASSERT_TRUE(asked.has_value());
            EXPECT_EQ(asked->Number(), 1u);
            // The sender's agent answers the request from the copy it kept.
            if (request == 1)
                Forward(*asked);
        }
        auto resent = WaitPacket([&](const Seen& s) { return GameFrom(s, m_a); }, 5000);
        ASSERT_TRUE(resent.has_value());
        EXPECT_EQ(resent->packet.dwSeq, 1u);
        Forward(*resent);

        ASSERT_TRUE(SaidLine(m_b, "packet 1 received size 64 ok")) << m_b.game.Output();
        ASSERT_TRUE(SaidLine(m_b, "packet 2 received size 64 ok")) << m_b.game.Output();
        EXPECT_EQ(m_b.game.WaitExit(10000), 0) << m_b.game.Output();
    }

    TEST_F(DuelLink, FiftyRequestsForAMissingPacketThenTheDuelIsDropped)
    {
        StartDuel("send 3 16 15000\n", "expect 1 16 20000\nwait-clear ISOPPREGISTERED 20000\n");
        ASSERT_FALSE(HasFatalFailure());
        std::vector<Seen> held;
        for (int i = 0; i < 3; ++i) {
            auto game = WaitPacket([&](const Seen& s) { return GameFrom(s, m_a); }, 15000);
            ASSERT_TRUE(game.has_value());
            held.push_back(*game);
        }
        Forward(held[0]);
        Forward(held[2]);
        int requests = 0;
        int otherNumbers = 0;
        auto dropped = WaitPacket(
            [&](const Seen& s) { return s.from == m_b.id && s.packet.dwID == WPKT_DUEL_DROP; }, 20000,
            [&](const Seen& s) {
                if (s.from == m_b.id && s.packet.dwID == WPKT_RESEND_REQUEST) {
                    ++requests;
                    otherNumbers += s.Number() != 1;
                }
            });
        ASSERT_TRUE(dropped.has_value()) << m_b.game.Output();
        EXPECT_EQ(requests, 50);
        EXPECT_EQ(otherNumbers, 0);
        EXPECT_TRUE(SaidLine(m_b, "flag ISOPPREGISTERED clear")) << m_b.game.Output();
        EXPECT_EQ(m_b.game.WaitExit(10000), 0) << m_b.game.Output();
    }

    TEST_F(DuelLink, SynchronisationHandsEachGameTheOtherCode)
    {
        StartDuel("sync 5 15000\nsync 7 15000\n", "sync 5 15000\nsync 8 15000\n");
        ASSERT_FALSE(HasFatalFailure());
        auto [exitA, exitB] = RelayUntilGamesEnd(30000);
        EXPECT_EQ(exitA, 0) << m_a.game.Output();
        EXPECT_EQ(exitB, 0) << m_b.game.Output();
        EXPECT_TRUE(SaidLine(m_a, "flag SYNCDONE set reply 5 match")) << m_a.game.Output();
        EXPECT_TRUE(SaidLine(m_b, "flag SYNCDONE set reply 5 match")) << m_b.game.Output();
        EXPECT_TRUE(SaidLine(m_a, "flag SYNCDONE set reply 8 mismatch")) << m_a.game.Output();
        EXPECT_TRUE(SaidLine(m_b, "flag SYNCDONE set reply 7 mismatch")) << m_b.game.Output();
    }

    TEST_F(DuelLink, ResetListsDropsThePacketsThatWait)
    {
        StartDuel("send 2 16 15000\n",
            "wait-flag INPACKETREADY 20000\n"
            "reset\n"
            "wait-clear RESETLISTS 5000\n"
            "wait-clear INPACKETREADY 5000\n"
            "expect 1 any 800\n");
        ASSERT_FALSE(HasFatalFailure());
        std::vector<Seen> held;
        for (int i = 0; i < 2; ++i) {
            auto game = WaitPacket([&](const Seen& s) { return GameFrom(s, m_a); }, 15000);
            ASSERT_TRUE(game.has_value());
            held.push_back(*game);
        }
        // 1 before 0: by the time 0 is in the block, 1 waits in the list.
        Forward(held[1]);
        Forward(held[0]);
        Pump(
            15000, [](const Seen&) {}, [&] { return m_b.game.WaitExit(0) != -1; });
        EXPECT_TRUE(SaidLine(m_b, "packet 0 not received within 800 ms")) << m_b.game.Output();
        EXPECT_EQ(m_b.game.WaitExit(0), 1) << m_b.game.Output();
    }

    TEST_F(DuelLink, PacketWithoutDataArrivesAsAZeroedInArea)
    {
        StartDuel("send 1 200 15000\nsend 1 0 15000\n", "expect 1 200 20000\nexpect 1 0 20000\n");
        ASSERT_FALSE(HasFatalFailure());
        auto [exitA, exitB] = RelayUntilGamesEnd(30000);
        EXPECT_EQ(exitA, 0) << m_a.game.Output();
        EXPECT_EQ(exitB, 0) << m_b.game.Output();
        EXPECT_TRUE(SaidLine(m_b, "packet 1 received size 0 ok")) << m_b.game.Output();
    }

} // namespace
} // namespace duel_e2e
