// The dispatcher in a real session: the server's player and an ordinary
// player send packets to the agent, which answers, stores and ends the
// session as the sender is allowed to make it.
#include "agent/lobby/badges.h"
#include "protocol/wire/player_records.h"
#include "agent/messages/message_record.h"
#include "tests/agent/session/net_session_fixture.h"

namespace agent::test {
namespace {

    // Builds a payload from the string's characters plus one trailing zero byte, so "hello there"
    // becomes 12 bytes.
    std::vector<uint8_t> Text(const std::string& text)
    {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        return bytes;
    }

    class DispatcherSessionTest : public NetSessionTest { };

    TEST_F(DispatcherSessionTest, PrivateMessageIsStoredOrAnsweredMuted)
    {
        // Each row says whether the sender is listed as muted in the badge file and whether our
        // status carries do-not-disturb. `stored` says whether the message should land in the
        // global message file; when it does not, a WPKT_MUTED answer is expected instead.
        struct Row {
            const char* name;
            bool muteSender;
            bool doNotDisturb;
            bool stored;
        };
        const Row rows[] = {
            { "plain", false, false, true },
            { "muted sender", true, false, false },
            { "do not disturb", false, true, false },
        };
        // One peer serves every row; per-row state is rebuilt below rather than by rejoining.
        auto other = JoinOther("Mallory");
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // Wiping and recreating the folder each row drops both the badge file left by the
            // muted row and the previous row's message file, so the file checks see only this
            // row's message.
            std::filesystem::remove_all("OrbWeave");
            std::filesystem::create_directories("OrbWeave");
            if (row.muteSender) {
                // A one-entry badge list naming the sender with the muted kind, written as its
                // serialised image where the agent reads badges.
                agent::lobby::BadgeEntry entry;
                agent::lobby::SetFieldText(entry.szName, "Mallory");
                entry.dwKind = agent::lobby::BADGE_MUTED;
                auto image = agent::lobby::SerialiseBadgeFile({ entry });
                WriteFile("OrbWeave/Badges.dat",
                    std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
            }
            // Assigned in every row so the do-not-disturb flag of one row does not carry into the
            // next.
            gpd.m_dwStatusFlags = row.doNotDisturb ? agent::lobby::STATUS_FLAG_DND : 0;

            SendFrom(*other, other->Id(), m_agent, Wire(WPKT_PRIVATE_MESSAGE, Text("hello there")));
            // A ping after the message shows it has been handled.
            SendFrom(*other, other->Id(), m_agent, Wire(WPKT_PING));
            bool mutedReply = false;
            // The predicate sees each packet reaching the peer: it notes a WPKT_MUTED on the way
            // and stops only at the ping reply.
            auto got = other->WaitFor([&](const Got& g) {
                auto packet = AsPacket(g);
                if (packet && packet->dwID == WPKT_MUTED)
                    mutedReply = true;
                return packet && packet->dwID == WPKT_PING_REPLY;
            });
            ASSERT_TRUE(got.has_value());
            // A mute answer is expected exactly when the message is not stored.
            EXPECT_EQ(mutedReply, !row.stored);

            std::string file = ReadFile("OrbWeave/GlobalMsg.dat");
            // Both the text and the sender's name must be in the message file in the plain row,
            // and neither in the others.
            EXPECT_EQ(file.find("hello there") != std::string::npos, row.stored);
            EXPECT_EQ(file.find("Mallory") != std::string::npos, row.stored);
        }
    }

    TEST_F(DispatcherSessionTest, StatRankRequestIsAnsweredAndDataIsStored)
    {
        // An empty stat-rank request from the server is answered with a packet of the same type
        // whose size is the full player data size.
        SendFromServer(Wire(WPKT_STAT_RANK));
        auto reply = WaitForPacket(m_host, WPKT_STAT_RANK);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->dwSize, agent::lobby::PLAYER_DATA_SIZE);

        // A stat-rank packet that carries data is stored rather than answered. Marker bytes at
        // offsets 0 and 16 are polled under the player lock until they appear.
        std::vector<uint8_t> data(agent::lobby::PLAYER_DATA_SIZE, 0);
        data[0] = 'X';
        data[16] = 0x40;
        SendFromServer(Wire(WPKT_STAT_RANK, data));
        EXPECT_TRUE(Eventually([] {
            std::lock_guard lock(gpd.m_playerLock);
            return gpd.m_statRank[0] == 'X' && gpd.m_statRank[16] == 0x40;
        }));
    }

    TEST_F(DispatcherSessionTest, PlayerDataRequestIsAnsweredWithTheActiveRecord)
    {
        // The request carries four zero bytes; the answer must parse as a full player-info record
        // for the fixture's active player, "Tester".
        SendFromServer(Wire(WPKT_PLAYER_DATA_REQUEST, { 0, 0, 0, 0 }));
        auto reply = WaitForPacket(m_host, WPKT_PLAYER_DATA);
        ASSERT_TRUE(reply.has_value());
        ASSERT_EQ(reply->dwSize, agent::lobby::PLAYER_INFO_RECORD_SIZE);
        agent::lobby::PlayerInfoRecord info;
        ASSERT_EQ(agent::lobby::ParsePlayerInfoRecord(reply->hData, info), agent::lobby::RecordResult::Ok);
        EXPECT_EQ(agent::lobby::FieldText(info.szScreenName), "Tester");
    }

    TEST_F(DispatcherSessionTest, BootEndsTheSessionOnlyWhenTheHostSendsIt)
    {
        auto other = JoinOther("Mallory");
        // A boot from an ordinary player: the ping reply shows it was handled, yet the session
        // keeps running and no notice is posted.
        SendFrom(*other, other->Id(), m_agent, Wire(WPKT_BOOTED, { 1, 0, 0, 0 }));
        SendFrom(*other, other->Id(), m_agent, Wire(WPKT_PING));
        ASSERT_TRUE(WaitForPacket(*other, WPKT_PING_REPLY).has_value());
        EXPECT_EQ(gpd.m_bIsDPRunning.load(), 1);
        EXPECT_EQ(NoticeCount("Booted for manners"), 0);

        // The same boot from the server ends the session: the running flag drops and exactly one
        // notice is posted. The receive thread also exits within 5000 ms and the net-alive
        // interface flag is cleared.
        SendFromServer(Wire(WPKT_BOOTED, { 1, 0, 0, 0 }));
        EXPECT_TRUE(Eventually([] { return gpd.m_bIsDPRunning == 0; }));
        EXPECT_TRUE(Eventually([] { return NoticeCount("Booted for manners") == 1; }));
        EXPECT_TRUE(agent::packet::WaitForNetworkReceiveThread(5000));
        EXPECT_FALSE(agent::core::TestInterfaceFlags(agent::core::ISNETALIVE));
    }

} // namespace
} // namespace agent::test
