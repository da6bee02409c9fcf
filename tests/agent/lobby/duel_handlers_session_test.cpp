// The duel packets in a real session: a player who accepts becomes the
// opponent and gets our record and face picture; the opponent's record is
// stored before OPPRECORDREADY; the link ends on the opponent's unregister,
// disconnect, drop, decline and concession with the right notices; the
// concession prompts reach their windows; and the same packets from anyone
// else change nothing.
#include "agent/lobby/duel_link.h"
#include "protocol/wire/player_records.h"
#include "agent/lobby/players.h"
#include "agent/messages/message_record.h"
#include "agent/messages/message_store.h"
#include "tests/agent/session/net_session_fixture.h"

#include <atomic>
#include <filesystem>
#include <functional>

namespace agent::test {
namespace {

    using agent::lobby::DuelWindowHooks;

    // Written as Orbweave.txt in SetUp. Each block is a key, a line count, then that many lines;
    // `%s` is filled with the sender's name, so MSGDUELACCEPT from the rival reads "Rival
    // accepts". INVITE_TEXT has four lines and the withdraw notice is its fourth.
    constexpr const char* DUEL_TEXTS = "@OPPONENTDROP\n1\nOpponent left\n"
                                       "@OPPNT_DISCONNECT\n1\nOpponent disconnected\n"
                                       "@DUEL_DROP\n1\nDuel dropped\n"
                                       "@UNREGISTER\n1\nUnregistered\n"
                                       "@ALREADY_REGISTERED\n1\nAlready dueling\n"
                                       "@MSGDUELACCEPT\n1\n%s accepts\n"
                                       "@MSGDUELDECLINE\n1\n%s declines\n"
                                       "@INVITE_TEXT\n4\na\nb\nc\n%s withdrew\n";

    // Each test starts with the active record "Tester" loaded and two joined peers. The rival is
    // the one tests invite and link with; the stranger sends the same packets and must change
    // nothing.
    class DuelHandlersSessionTest : public NetSessionTest {
    protected:
        void SetUp() override
        {
            NetSessionTest::SetUp();
            // A fatal failure in the base SetUp returns early so no files are written and no peers
            // join on a broken session.
            if (HasFatalFailure())
                return;
            // Texts, the screen-name record with face "Smile", its picture and the folder must all
            // exist before ReadActiveRecord loads the record. The serialised image is kept so
            // tests can compare it with the record the agent sends.
            WriteFile("Orbweave.txt", DUEL_TEXTS);
            agent::lobby::ScreenNameRecord record;
            agent::lobby::SetFieldText(record.szScreenName, "Tester");
            agent::lobby::SetFieldText(record.szFaceName, "Smile");
            m_recordImage = agent::lobby::SerialiseScreenNameRecord(record);
            WriteFile("ScreenNames/Tester.scn",
                std::string_view(reinterpret_cast<const char*>(m_recordImage.data()), m_recordImage.size()));
            WriteFile("playface/Smile.pic", "PICTURE-BYTES");
            std::filesystem::create_directories("OrbWeave");
            ASSERT_EQ(agent::lobby::ReadActiveRecord(), 1);
            m_rival = JoinOther("Rival");
            m_stranger = JoinOther("Mallory");
        }

        void TearDown() override
        {
            // Hooks set by a test capture that test's locals by reference, so they are cleared
            // before anything else runs. The invitation is marked as not out with 0, and any
            // forfeit prompt must finish within 5000 ms before the peers are released.
            agent::lobby::SetDuelWindowHooks({});
            agent::lobby::MarkInvitationOut(0);
            EXPECT_TRUE(agent::lobby::WaitForForfeitPrompt(5000));
            m_rival.reset();
            m_stranger.reset();
            NetSessionTest::TearDown();
        }

        // Sends `type` from `peer`, then a ping: the answer shows the agent has
        // handled the packet.
        void SendAndSettle(Peer& peer, uint32_t type, std::vector<uint8_t> data = {})
        {
            // An ASSERT inside a helper returns only from the helper, so a caller keeps running
            // after a missing ping reply.
            SendFrom(peer, peer.Id(), m_agent, Wire(type, std::move(data)));
            SendFrom(peer, peer.Id(), m_agent, Wire(WPKT_PING));
            ASSERT_TRUE(WaitForPacket(peer, WPKT_PING_REPLY).has_value());
        }

        // Our invitation to `peer` is out, as the invitation thread leaves it.
        static void InvitationOutTo(Peer& peer)
        {
            // m_bAvailable at 0 marks us busy. MarkInvitationOut records the invited peer on the
            // duel link side, and TearDown resets it with 0.
            gpd.m_dpidInvite = peer.Id();
            gpd.m_bInvitePending = 1;
            gpd.m_bAvailable = 0;
            agent::lobby::MarkInvitationOut(peer.Id());
        }

        void LinkWithRival()
        {
            // Ends with the rival registered as opponent; the ASSERTs abort only this helper, not
            // the calling test.
            InvitationOutTo(*m_rival);
            SendAndSettle(*m_rival, WPKT_DUEL_ACCEPT);
            ASSERT_EQ(gpd.m_bOpponentRegistered.load(), 1u);
            ASSERT_EQ(gpd.m_dpidOpponent.load(), m_rival->Id());
        }

        // Looks only at the registered flag, not at the opponent id.
        static bool Linked() { return gpd.m_bOpponentRegistered != 0; }

        std::array<uint8_t, agent::lobby::SCREEN_NAME_RECORD_SIZE> m_recordImage {};
        std::unique_ptr<Peer> m_rival;
        std::unique_ptr<Peer> m_stranger;
    };

    TEST_F(DuelHandlersSessionTest, AcceptRegistersTheSenderAndSendsRecordAndFace)
    {
        // Nonzero send and receive sequence numbers before the accept show that registering the
        // opponent resets both to 0.
        gpd.m_dwNextSendSeq = 7;
        gpd.m_dwNextRecvSeq = 9;
        InvitationOutTo(*m_rival);
        SendFrom(*m_rival, m_rival->Id(), m_agent, Wire(WPKT_DUEL_ACCEPT));

        // The rival gets our record, byte for byte the image written in SetUp. It also gets the
        // face picture: a FACE_HEADER_SIZE header plus the 13 bytes of "PICTURE-BYTES". The header
        // starts with the zero-terminated name the receiver should write the picture under.
        auto record = WaitForPacket(*m_rival, WPKT_DUEL_PLAYER_RECORD);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->hData, std::vector<uint8_t>(m_recordImage.begin(), m_recordImage.end()));
        auto face = WaitForPacket(*m_rival, WPKT_FACE_PICTURE);
        ASSERT_TRUE(face.has_value());
        ASSERT_EQ(face->hData.size(), agent::lobby::FACE_HEADER_SIZE + 13);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(face->hData.data())), "Orbweave\\Opponent.pic");

        EXPECT_EQ(gpd.m_dpidOpponent.load(), m_rival->Id());
        EXPECT_EQ(gpd.m_dwNextSendSeq.load(), 0u);
        EXPECT_EQ(gpd.m_dwNextRecvSeq.load(), 0u);
        // Accepting sets both the joining and the registered interface flags.
        EXPECT_TRUE(
            agent::core::TestInterfaceFlags(agent::core::ISOPPJOINING | agent::core::ISOPPREGISTERED));
        {
            std::lock_guard lock(gpd.m_playerLock);
            EXPECT_EQ(agent::lobby::FieldText(gpd.m_szOpponentName), "Rival");
        }
        // The notice is the MSGDUELACCEPT line with "Rival" filled in, and it is posted exactly
        // once.
        EXPECT_TRUE(Eventually([] { return NoticeCount("Rival accepts") == 1; }));

        // A second acceptance while linked changes nothing.
        SendAndSettle(*m_stranger, WPKT_DUEL_ACCEPT);
        EXPECT_EQ(gpd.m_dpidOpponent.load(), m_rival->Id());
        EXPECT_EQ(NoticeCount("Mallory accepts"), 0);
    }

    TEST_F(DuelHandlersSessionTest, AcceptFromAnyoneButTheInvitedPlayerIsDropped)
    {
        // While the invitation is out to the rival, the stranger's acceptance is dropped. It is
        // logged with the packet's code and the sender's name, and the invitation stays with the
        // rival.
        InvitationOutTo(*m_rival);
        SendAndSettle(*m_stranger, WPKT_DUEL_ACCEPT);
        EXPECT_FALSE(Linked());
        EXPECT_EQ(gpd.m_dpidInvite.load(), m_rival->Id());
        EXPECT_NE(
            ReadFile("OW_Debug.txt").find("Dropped duel packet 0x02000002 from Mallory"), std::string::npos);

        // The invited rival's acceptance links and clears all invitation state: the invite id, the
        // pending flag and the link-side record.
        SendAndSettle(*m_rival, WPKT_DUEL_ACCEPT);
        EXPECT_TRUE(Linked());
        EXPECT_EQ(gpd.m_dpidInvite.load(), 0u);
        EXPECT_EQ(gpd.m_bInvitePending.load(), 0u);
        EXPECT_EQ(agent::lobby::InvitationOutTo(), 0u);
    }

    // An acceptance nobody asked for, or one that comes after the invitation
    // ended (withdrawn, refused as busy), links nobody.
    TEST_F(DuelHandlersSessionTest, AcceptWithNoInvitationOutIsIgnored)
    {
        // Each row's `before` sets up state, then the rival accepts and must link nobody.
        struct Row {
            const char* name;
            std::function<void()> before;
        };
        const Row rows[] = {
            { "never invited", [] {} },
            { "answering the rival's own invitation",
                [this] {
                    // gpd's invite fields are set but MarkInvitationOut is not called, so these
                    // fields alone are not enough to link.
                    gpd.m_dpidInvite = m_rival->Id();
                    gpd.m_bInvitePending = 1;
                } },
            { "after the rival said it was busy",
                [this] {
                    InvitationOutTo(*m_rival);
                    // The rival's busy answer ends the invitation, so the acceptance after it is
                    // ignored.
                    SendAndSettle(*m_rival, WPKT_ALREADY_REGISTERED);
                } },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            row.before();
            SendAndSettle(*m_rival, WPKT_DUEL_ACCEPT);
            EXPECT_FALSE(Linked());
            EXPECT_FALSE(agent::core::TestInterfaceFlags(agent::core::ISOPPREGISTERED));
            // Reset after each row so the next row starts with no invitation in gpd.
            gpd.m_dpidInvite = 0;
            gpd.m_bInvitePending = 0;
        }
    }

    TEST_F(DuelHandlersSessionTest, OpponentRecordIsStoredBeforeTheFlag)
    {
        LinkWithRival();
        std::vector<uint8_t> image(m_recordImage.begin(), m_recordImage.end());
        // Changing the first byte makes the stored file distinguishable from our own record image.
        image[0] = 'Z';

        // The stranger's record is neither written to disk nor allowed to raise OPPRECORDREADY.
        SendAndSettle(*m_stranger, WPKT_DUEL_PLAYER_RECORD, image);
        EXPECT_FALSE(std::filesystem::exists("OrbWeave/Opponent.scn"));
        EXPECT_FALSE(agent::core::TestInterfaceFlags(agent::core::OPPRECORDREADY));

        SendAndSettle(*m_rival, WPKT_DUEL_PLAYER_RECORD, image);
        // After the rival's record is settled, the flag is set and the file holds exactly the sent
        // bytes.
        EXPECT_TRUE(agent::core::TestInterfaceFlags(agent::core::OPPRECORDREADY));
        EXPECT_EQ(ReadFile("OrbWeave/Opponent.scn"), std::string(image.begin(), image.end()));
    }

    // An agent that has stored nothing yet has no "OrbWeave" folder: its
    // first opponent's record and face picture are stored all the same.
    TEST_F(DuelHandlersSessionTest, OpponentFilesAreStoredWithoutTheFolder)
    {
        // Removing the folder before linking shows the agent creates it when storing the record
        // and the picture.
        std::filesystem::remove_all("OrbWeave");
        LinkWithRival();
        std::vector<uint8_t> image(m_recordImage.begin(), m_recordImage.end());
        SendAndSettle(*m_rival, WPKT_DUEL_PLAYER_RECORD, image);
        EXPECT_TRUE(agent::core::TestInterfaceFlags(agent::core::OPPRECORDREADY));
        EXPECT_EQ(ReadFile("OrbWeave/Opponent.scn"), std::string(image.begin(), image.end()));
        // A hand-built face payload: the target name at the start, a length of 3 at
        // FACE_NAME_FIELD_SIZE (low byte set, the rest zero), then three picture bytes after the
        // header. Only those bytes, "abc", end up in the file.
        std::vector<uint8_t> face(agent::lobby::FACE_HEADER_SIZE + 3, 0);
        std::string name = "Orbweave\\Opponent.pic";
        std::copy(name.begin(), name.end(), face.begin());
        face[agent::lobby::FACE_NAME_FIELD_SIZE] = 3;
        face[agent::lobby::FACE_HEADER_SIZE] = 'a';
        face[agent::lobby::FACE_HEADER_SIZE + 1] = 'b';
        face[agent::lobby::FACE_HEADER_SIZE + 2] = 'c';
        SendAndSettle(*m_rival, WPKT_FACE_PICTURE, face);
        EXPECT_EQ(ReadFile("OrbWeave/Opponent.pic"), "abc");
    }

    TEST_F(DuelHandlersSessionTest, LinkEndsOnlyWhenTheOpponentSaysSo)
    {
        // Each row is a packet type that ends the link, the notice it should post (concede has
        // none checked), and how much the local disconnect rate should grow with ISDUELACTIVE set.
        // The concede rate must stay 0 in every row.
        struct Row {
            const char* name;
            uint32_t type;
            const char* notice;
            int disconnectRateAdded;
        };
        const Row rows[] = {
            { "unregister", WPKT_DUEL_UNREGISTER, "Opponent left", 1 },
            { "disconnect", WPKT_OPPONENT_DISCONNECT, "Opponent disconnected", 1 },
            { "drop", WPKT_DUEL_DROP, "Duel dropped", 0 },
            { "decline", WPKT_DUEL_DECLINE, "Rival declines", 0 },
            { "concede", WPKT_CONCEDE, nullptr, 0 },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // Notices are cleared each row so a count of 1 refers to this row only.
            agent::core::ClearNotices();
            // Relinking each row is needed because the previous row's packet ended the link.
            LinkWithRival();
            WriteFile("OrbWeave/Opponent.pic", "x");
            agent::core::SetInterfaceFlags(agent::core::ISDUELACTIVE);
            int rateBefore;
            {
                std::lock_guard lock(gpd.m_playerLock);
                rateBefore = gpd.m_localInfo.byDisconnectRate;
            }

            // The stranger's packet of the same type leaves the link and the flag untouched.
            SendAndSettle(*m_stranger, row.type);
            EXPECT_TRUE(Linked());
            EXPECT_TRUE(agent::core::TestInterfaceFlags(agent::core::ISOPPREGISTERED));

            SendAndSettle(*m_rival, row.type);
            EXPECT_FALSE(Linked());
            EXPECT_EQ(gpd.m_dpidOpponent.load(), 0u);
            EXPECT_FALSE(agent::core::TestInterfaceFlags(agent::core::ISOPPREGISTERED));
            EXPECT_FALSE(std::filesystem::exists("OrbWeave/Opponent.pic"));
            if (row.notice != nullptr) {
                EXPECT_EQ(NoticeCount(row.notice), 1);
            }
            std::lock_guard lock(gpd.m_playerLock);
            EXPECT_EQ(gpd.m_localInfo.byDisconnectRate, rateBefore + row.disconnectRateAdded);
            EXPECT_EQ(gpd.m_localInfo.byConcedeRate, 0);
        }
        // The stranger's dropped packets are logged with its name followed by "(".
        EXPECT_NE(ReadFile("OW_Debug.txt").find("from Mallory("), std::string::npos);
    }

    TEST_F(DuelHandlersSessionTest, ConcessionPromptsReachTheirWindows)
    {
        // Atomics, because the agent calls these hooks and the test reads the counters afterwards,
        // possibly across threads.
        std::atomic<int> prompts { 0 };
        std::atomic<int> closedWith { 0 };
        std::atomic<uint32_t> countdownCommand { 0 };
        DuelWindowHooks hooks;
        // The prompt returns CANCEL at once, as if the user cancelled it.
        hooks.runForfeitPrompt = [&] {
            ++prompts;
            return agent::lobby::DUEL_DIALOG_CANCEL;
        };
        hooks.closeForfeitPrompt = [&](int result) { closedWith = result; };
        hooks.commandCountdownDialog = [&](uint32_t command) { countdownCommand = command; };
        agent::lobby::SetDuelWindowHooks(hooks);
        LinkWithRival();

        // The opponent's count-down opens the prompt; cancelling it answers.
        SendFrom(*m_rival, m_rival->Id(), m_agent, Wire(WPKT_CONCEDE_COUNTDOWN));
        // Cancelling the prompt sends WPKT_CONCEDE_CANCEL back to the rival. The prompt must then
        // finish before its run count is read.
        EXPECT_TRUE(WaitForPacket(*m_rival, WPKT_CONCEDE_CANCEL).has_value());
        EXPECT_TRUE(agent::lobby::WaitForForfeitPrompt(5000));
        EXPECT_EQ(prompts.load(), 1);

        // The stranger's cancel does not reach the countdown dialog; the rival's passes it
        // COUNTDOWN_CANCEL_COMMAND.
        SendAndSettle(*m_stranger, WPKT_CONCEDE_CANCEL);
        EXPECT_EQ(countdownCommand.load(), 0u);
        SendAndSettle(*m_rival, WPKT_CONCEDE_CANCEL);
        EXPECT_EQ(countdownCommand.load(), agent::lobby::COUNTDOWN_CANCEL_COMMAND);

        // The rival's concession closes the forfeit prompt with OK and ends the link.
        SendAndSettle(*m_rival, WPKT_CONCEDE);
        EXPECT_EQ(closedWith.load(), agent::lobby::DUEL_DIALOG_OK);
        EXPECT_FALSE(Linked());
    }

    TEST_F(DuelHandlersSessionTest, WithdrawClosesOnlyTheDialogAnsweringTheSender)
    {
        // Counts only closings of the accept dialog with CANCEL.
        std::atomic<int> closed { 0 };
        DuelWindowHooks hooks;
        // The accept dialog is reported open, so a withdraw has a dialog to close.
        hooks.acceptDialogOpen = [] { return true; };
        hooks.closeAcceptDialog = [&](int result) {
            if (result == agent::lobby::DUEL_DIALOG_CANCEL)
                ++closed;
        };
        agent::lobby::SetDuelWindowHooks(hooks);
        // Invitations from both peers go into the global message file; HasInvitationFrom finds
        // them by sender id, not by the "someone" text.
        for (Peer* inviter : { m_rival.get(), m_stranger.get() }) {
            auto invitation = agent::messages::MakeMessageRecord(
                agent::messages::MSG_DUEL_INVITE, inviter->Id(), "someone", "duel?");
            ASSERT_EQ(agent::messages::LogMessage(invitation, agent::messages::MESSAGE_FILE_KIND_GLOBAL), 0);
        }
        // The open dialog answers the rival, since the invite id names the rival.
        gpd.m_dpidInvite = m_rival->Id();

        // The stranger's withdraw removes only its own invitation and posts its notice, but leaves
        // the dialog answering the rival open.
        SendAndSettle(*m_stranger, WPKT_INVITE_WITHDRAW);
        EXPECT_EQ(closed.load(), 0);
        EXPECT_FALSE(
            agent::messages::HasInvitationFrom(agent::messages::MESSAGE_FILE_GLOBAL, m_stranger->Id()));
        EXPECT_TRUE(agent::messages::HasInvitationFrom(agent::messages::MESSAGE_FILE_GLOBAL, m_rival->Id()));
        EXPECT_EQ(NoticeCount("Mallory withdrew"), 1);

        // The rival's withdraw closes the dialog with CANCEL and removes its invitation.
        SendAndSettle(*m_rival, WPKT_INVITE_WITHDRAW);
        EXPECT_EQ(closed.load(), 1);
        EXPECT_FALSE(agent::messages::HasInvitationFrom(agent::messages::MESSAGE_FILE_GLOBAL, m_rival->Id()));
    }

} // namespace
} // namespace agent::test
