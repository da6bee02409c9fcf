// Invitations, opponent tests, private messages and refusals in a real
// session: the agent under test speaks to test players (a rival and a
// stranger) through the session service. The windows are stood in for by
// hooks that record what they were asked to show.
#include "agent/state/interface_services.h"
#include "agent/lobby/badges.h"
#include "agent/lobby/dispatcher.h"
#include "agent/lobby/duel_link.h"
#include "agent/lobby/invitations.h"
#include "agent/state/net_state.h"
#include "protocol/wire/player_records.h"
#include "agent/lobby/players.h"
#include "agent/messages/message_record.h"
#include "agent/messages/message_store.h"
#include "agent/transport/transport.h"
#include "agent/transport/network_threads.h"
#include "agent/transport/reliable.h"
#include "tests/agent/session/net_session_fixture.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace agent::test {
namespace {

    using agent::lobby::DuelWindowHooks;
    using agent::lobby::InviteeChoice;

    // Text table written to Orbweave.txt in SetUp. Each section is an @ key, then a line count,
    // then that many lines; the @INVITE_TEXT section holds five. Tests compare notices and boxes
    // against these lines word for word. For example, "Busy already" is the fifth @INVITE_TEXT
    // line, and "Rival is gone" is @NOT_ONLINE with the name filled in. Changing a line here means
    // changing the expected strings below.
    constexpr const char* INVITE_TEXTS = "@MULTI_ACCEPT\n1\nAlready have one\n"
                                         "@INVITE_TEXT\n5\nWaiting for %s\nYou withdrew from %s\nWithdraw\n"
                                         "%s withdrew\nBusy already\n"
                                         "@ERROR010\n1\nPick one\n"
                                         "@SELF_INVITE\n1\nNot yourself\n"
                                         "@INVITEBANNER\n1\n%s challenges you\n"
                                         "@ERROR102\n1\n%s unreachable\n"
                                         "@NOT_ONLINE\n1\n%s is gone\n"
                                         "@GENERIC_TIMEOUT\n1\nNo answer\n"
                                         "@ALREADY_REGISTERED\n1\nThey are busy\n"
                                         "@ALREADY_REGISTERED2\n1\nInviter busy\n"
                                         "@INVITEDIALOGPROMPT\n1\n%s wants a duel\n"
                                         "@MSGDUELINVITE\n1\nA duel?\n"
                                         "@MSGDUELACCEPT\n1\n%s accepts\n"
                                         "@MSGDUELDECLINE\n1\n%s declines\n"
                                         "@MUTED_MESSAGE\n1\nNot taking messages\n"
                                         "@UNREGISTER\n1\nUnregistered\n";

    // Reads the first four payload bytes as a little-endian 32-bit answer; for example, {1,0,0,0}
    // gives 1. A payload under four bytes gives 0xFFFFFFFF, which matches neither free (0) nor
    // busy (1), so a short reply never passes as an answer. The top byte is widened to uint32_t
    // before its 24-bit shift so it is not shifted as a signed int.
    uint32_t AnswerOf(const WdlPacket& packet)
    {
        if (packet.hData.size() < 4)
            return 0xFFFFFFFF;
        return packet.hData[0] | (packet.hData[1] << 8) | (packet.hData[2] << 16)
            | (static_cast<uint32_t>(packet.hData[3]) << 24);
    }

    // Four-byte little-endian answer payload that carries only the low byte of answer; the callers
    // pass 0 or 1, which fit.
    std::vector<uint8_t> AnswerBytes(uint32_t answer)
    {
        return { static_cast<uint8_t>(answer), 0, 0, 0 };
    }

    // Stands in for the waiting and accept/decline dialogs: the waiting
    // dialog ends as the real one does (at once when no invitation is out,
    // with OK or "refused" when the receive side closes it, or with Cancel
    // when the test withdraws), the accept dialog answers what the test chose.
    class FakeDialogs {
    public:
        // The hooks share this object's state under m_lock, and opening either dialog notifies
        // m_changed so the Wait helpers wake. The lambdas capture this, so the object must outlive
        // any hook set given to SetDuelWindowHooks; TearDown clears the hooks.
        DuelWindowHooks Hooks()
        {
            DuelWindowHooks hooks;
            // Marks the waiting dialog open, which wakes WaitUntilWaiting and Withdraw. It then
            // blocks up to 10 s until a close result is recorded or InvitationOutTo() reports
            // nothing out. wait_for with a predicate returns the predicate's final value, so an
            // invitation that ended without a notify still ends as OK at the bound. Only the bound
            // reached with the invitation still out and nothing recorded gives Cancel.
            hooks.runWaitingDialog = [this](const std::string& name) {
                std::unique_lock lock(m_lock);
                m_waitingName = name;
                m_waitingOpen = true;
                m_changed.notify_all();
                bool ended = m_changed.wait_for(lock, std::chrono::seconds(10),
                    [this] { return m_closeWith != 0 || agent::lobby::InvitationOutTo() == 0; });
                int result = m_closeWith != 0 ? m_closeWith : agent::lobby::DUEL_DIALOG_OK;
                if (!ended)
                    result = agent::lobby::DUEL_DIALOG_CANCEL;
                // Clearing the recorded result keeps it from ending the next waiting dialog, which
                // matters where one test runs several invitations in a row.
                m_closeWith = 0;
                m_waitingOpen = false;
                m_changed.notify_all();
                return result;
            };
            hooks.waitingDialogOpen = [this] {
                std::lock_guard lock(m_lock);
                return m_waitingOpen;
            };
            // Returns false when no waiting dialog is up, so the caller can tell that nothing was
            // closed. A Cancel passed here is recorded as WAITING_DIALOG_REFUSED, which keeps it
            // apart from the player's own Cancel that Withdraw records.
            hooks.closeWaitingDialog = [this](int result) {
                std::lock_guard lock(m_lock);
                if (!m_waitingOpen)
                    return false;
                m_closeWith = result == agent::lobby::DUEL_DIALOG_CANCEL
                    ? agent::lobby::WAITING_DIALOG_REFUSED
                    : result;
                m_changed.notify_all();
                return true;
            };
            // Records the name and prompt on every call, so tests can check them after Join. When
            // not held, it returns m_acceptAnswer at once and never marks itself open, so
            // acceptDialogOpen stays false and WaitUntilAsked runs out.
            hooks.runAcceptDialog = [this](const std::string& name, const std::string& prompt) {
                std::unique_lock lock(m_lock);
                m_acceptName = name;
                m_acceptPrompt = prompt;
                if (!m_acceptHeld)
                    return m_acceptAnswer;
                // Held open until closed from outside (or the bound runs out).
                m_acceptOpen = true;
                m_changed.notify_all();
                // A zero result counts as not closed, so only a nonzero close from
                // closeAcceptDialog ends the wait early. If the 10 s bound runs out, the preset
                // m_acceptAnswer is returned, as a late click would be.
                bool closed = m_changed.wait_for(
                    lock, std::chrono::seconds(10), [this] { return m_acceptClosedWith != 0; });
                int result = closed ? m_acceptClosedWith : m_acceptAnswer;
                m_acceptClosedWith = 0;
                m_acceptOpen = false;
                return result;
            };
            hooks.acceptDialogOpen = [this] {
                std::lock_guard lock(m_lock);
                return m_acceptOpen;
            };
            // Stores the result only while a held dialog is open, so a close aimed at no open
            // dialog is forgotten rather than ending the next one. The notify wakes the held wait
            // either way.
            hooks.closeAcceptDialog = [this](int result) {
                std::lock_guard lock(m_lock);
                if (m_acceptOpen)
                    m_acceptClosedWith = result;
                m_changed.notify_all();
            };
            return hooks;
        }

        // True once a held accept dialog is open; otherwise false after 10 s, which includes every
        // case where m_acceptHeld is false.
        bool WaitUntilAsked()
        {
            std::unique_lock lock(m_lock);
            return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_acceptOpen; });
        }

        // The player pressed Cancel in the waiting dialog.
        void Withdraw()
        {
            // Waits up to 10 s for the waiting dialog and ignores the outcome. It then sets the
            // result directly rather than through closeWaitingDialog, so the result stays
            // DUEL_DIALOG_CANCEL instead of becoming the refused result.
            std::unique_lock lock(m_lock);
            m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_waitingOpen; });
            m_closeWith = agent::lobby::DUEL_DIALOG_CANCEL;
            m_changed.notify_all();
        }

        // True once the waiting dialog is open; tests read m_waitingName after this returns.
        bool WaitUntilWaiting()
        {
            std::unique_lock lock(m_lock);
            return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_waitingOpen; });
        }

        // Guards every field below; m_changed wakes the hooks and the wait helpers when the state
        // they look for changes.
        std::mutex m_lock;
        std::condition_variable m_changed;
        bool m_waitingOpen = false;
        // Result the waiting dialog ends with; 0 means none recorded.
        int m_closeWith = 0;
        std::string m_waitingName;
        // What the accept dialog returns when not held, or when held and never closed within the
        // bound.
        int m_acceptAnswer = agent::lobby::DUEL_DIALOG_CANCEL;
        bool m_acceptHeld = false; // the accept dialog stays open until closed
        bool m_acceptOpen = false;
        // Close result recorded by closeAcceptDialog; 0 means not closed.
        int m_acceptClosedWith = 0;
        std::string m_acceptName;
        std::string m_acceptPrompt;
    };

    class InvitationsSessionTest : public NetSessionTest {
    protected:
        // The text table and the OrbWeave directory are created first, and then ReadActiveRecord
        // must return 1. The notice-box hook, dialog hooks and invitation watch go in before the
        // two test players join, so nothing the players cause reaches the agent before the hooks
        // are in place.
        void SetUp() override
        {
            NetSessionTest::SetUp();
            // A failed base set-up leaves no session to build on; returning here lets gtest report
            // that fatal failure.
            if (HasFatalFailure())
                return;
            WriteFile("Orbweave.txt", INVITE_TEXTS);
            std::filesystem::create_directories("OrbWeave");
            ASSERT_EQ(agent::lobby::ReadActiveRecord(), 1);
            // Connects the message store to ProbePlayer and SendPacket; TearDown sets both back to
            // null.
            agent::messages::SetMessageStoreNetwork(&agent::lobby::ProbePlayer, &agent::packet::SendPacket);
            agent::core::UpdateInterfaceServices([this](agent::core::InterfaceServices& services) {
                // The invitation thread and the session may show boxes from other threads, so
                // texts are appended under m_boxLock and read back through Boxes().
                services.showNoticeBox = [this](const char* text) {
                    std::lock_guard lock(m_boxLock);
                    m_boxes.push_back(text);
                };
            });
            agent::lobby::SetDuelWindowHooks(m_dialogs.Hooks());
            agent::lobby::InstallInvitationSessionWatch();
            m_rival = JoinOther("Rival");
            m_stranger = JoinOther("Mallory");
        }

        void TearDown() override
        {
            // The invitation thread is joined first so it cannot call a hook while the hooks are
            // being cleared. After that the invitation state and the message store's network are
            // reset, and then the peers leave and the base session closes.
            if (m_thread.joinable())
                m_thread.join();
            agent::lobby::SetDuelWindowHooks({});
            // Clears the transport's invitation player-gone hook so the next test does not inherit
            // it.
            agent::net::UpdateTransportWindowHooks(
                [](agent::net::TransportWindowHooks& hooks) { hooks.invitationPlayerGone = nullptr; });
            agent::lobby::ResetInvitations();
            agent::messages::SetMessageStoreNetwork(nullptr, nullptr);
            m_rival.reset();
            m_stranger.reset();
            NetSessionTest::TearDown();
        }

        void SendAndSettle(Peer& peer, uint32_t type, std::vector<uint8_t> data = {})
        {
            // The ping goes out after the packet from the same peer, and its reply is awaited.
            // With one peer's packets handled in order, checks made after this see the agent after
            // it has handled the packet. A missing reply records a fatal failure in this helper.
            SendFrom(peer, peer.Id(), m_agent, Wire(type, std::move(data)));
            SendFrom(peer, peer.Id(), m_agent, Wire(WPKT_PING));
            ASSERT_TRUE(WaitForPacket(peer, WPKT_PING_REPLY).has_value());
        }

        // The answer the agent gives `peer` when it asks whether the agent is free.
        uint32_t AskIfFree(Peer& peer)
        {
            // An empty OPPONENT_TEST packet is the question, and the agent's answer comes back as
            // the same packet type with four answer bytes. 0xFFFFFFFF means no reply or a short
            // one.
            SendFrom(peer, peer.Id(), m_agent, Wire(WPKT_OPPONENT_TEST));
            auto answer = WaitForPacket(peer, WPKT_OPPONENT_TEST);
            return answer ? AnswerOf(*answer) : 0xFFFFFFFF;
        }

        void StartInvitation(Peer& invitee, int selected = 1, const char* name = "Rival")
        {
            InviteeChoice choice { selected, invitee.Id(), name };
            // InviteThread blocks until the invitation ends, so it runs on m_thread while the test
            // plays the invitee. The chooser always returns the fixed choice. m_thread must be
            // joined before the next call, because assigning to a joinable std::thread calls
            // std::terminate.
            m_thread = std::thread([choice] { agent::lobby::InviteThread([choice] { return choice; }); });
        }

        // `invitee` answers the agent's opponent test with `answer`.
        void AnswerTest(Peer& invitee, uint32_t answer)
        {
            // Waiting for the agent's question first matters, because an answer that arrives with
            // no question out is dropped.
            ASSERT_TRUE(WaitForPacket(invitee, WPKT_OPPONENT_TEST).has_value());
            SendFrom(invitee, invitee.Id(), m_agent, Wire(WPKT_OPPONENT_TEST, AnswerBytes(answer)));
        }

        void Join()
        {
            // The joinable check lets tests call Join after the thread has ended or when it was
            // never started.
            if (m_thread.joinable())
                m_thread.join();
        }

        std::vector<std::string> Boxes()
        {
            std::lock_guard lock(m_boxLock);
            // Returns a copy under the lock, so callers can read it while other threads may still
            // add boxes.
            return m_boxes;
        }

        static void StoreInvitationFrom(Peer& inviter, const char* name)
        {
            // Writes an invitation record from inviter into the global message file, as a received
            // invitation is stored, so answer tests can start without the network exchange. The
            // write must return 0.
            auto record = agent::messages::MakeMessageRecord(
                agent::messages::MSG_DUEL_INVITE, inviter.Id(), name, "A duel?");
            ASSERT_EQ(agent::messages::LogMessage(record, agent::messages::MESSAGE_FILE_KIND_GLOBAL), 0);
        }

        static bool Linked() { return gpd.m_bOpponentRegistered != 0; }

        FakeDialogs m_dialogs;
        std::mutex m_boxLock;
        std::vector<std::string> m_boxes;
        std::thread m_thread;
        std::unique_ptr<Peer> m_rival;
        std::unique_ptr<Peer> m_stranger;
    };

    TEST_F(InvitationsSessionTest, OpponentTestQuestionIsAnsweredFromTheLinkState)
    {
        struct Row {
            const char* name;
            uint32_t registered;
            uint32_t available;
            bool acceptDialogOpen;
            bool askerIsInvited;
            uint32_t answer;
        };
        // The answer is 1 (busy) when linked, when unavailable because inviting someone else, or
        // when an accept dialog is open. It is 0 when free, and also when unavailable but the
        // asker is the very player being invited: in that row m_dpidInvite equals the rival's id.
        const Row rows[] = {
            { "free", 0, 1, false, false, 0 },
            { "linked", 1, 1, false, false, 1 },
            { "inviting someone else", 0, 0, false, false, 1 },
            { "answering an invitation", 0, 1, true, false, 1 },
            { "inviting the asker", 0, 0, false, true, 0 },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            gpd.m_bOpponentRegistered = row.registered;
            gpd.m_bAvailable = row.available;
            gpd.m_dpidInvite = row.askerIsInvited ? m_rival->Id() : 0;
            // Each row installs a fresh hook set whose acceptDialogOpen reports the row's value;
            // the other hooks remain those of m_dialogs.
            DuelWindowHooks hooks = m_dialogs.Hooks();
            bool open = row.acceptDialogOpen;
            hooks.acceptDialogOpen = [open] { return open; };
            agent::lobby::SetDuelWindowHooks(hooks);
            EXPECT_EQ(AskIfFree(*m_rival), row.answer);
        }
        // Puts the link flag back to unlinked after the "linked" row. The debug log must record at
        // least one reply.
        gpd.m_bOpponentRegistered = 0;
        EXPECT_NE(ReadFile("OW_Debug.txt").find("Replying with OppntTest Data"), std::string::npos);
    }

    TEST_F(InvitationsSessionTest, OpponentTestCountsOnlyTheAnswerOfThePlayerAsked)
    {
        // -1 means OpponentTest has not returned yet.
        std::atomic<int> result { -1 };
        std::thread test([&] { result = agent::lobby::OpponentTest(m_rival->Id()); });
        ASSERT_TRUE(WaitForPacket(*m_rival, WPKT_OPPONENT_TEST).has_value());
        // A stranger claims the rival is busy; only the rival's answer counts.
        SendAndSettle(*m_stranger, WPKT_OPPONENT_TEST, AnswerBytes(1));
        // Checked after SendAndSettle, so the stranger's answer has been handled and still did not
        // end the wait.
        EXPECT_EQ(result.load(), -1);
        // Settled: the receive thread logs the answer just after it wakes the
        // test, so the log is read only once it has handled what came next.
        SendAndSettle(*m_rival, WPKT_OPPONENT_TEST, AnswerBytes(0));
        test.join();
        EXPECT_EQ(result.load(), agent::lobby::OPPONENT_TEST_FREE);
        EXPECT_NE(
            ReadFile("OW_Debug.txt").find("Dropped an opponent test answer from Mallory"), std::string::npos);
        EXPECT_NE(ReadFile("OW_Debug.txt").find("<invite> Received 0 from Rival("), std::string::npos);

        // An answer nobody asked for is dropped too (and sets nothing).
        ASSERT_TRUE(agent::core::ResetInterfaceEvent(agent::core::InterfaceEvent::OppntTest));
        SendAndSettle(*m_rival, WPKT_OPPONENT_TEST, AnswerBytes(1));
        EXPECT_FALSE(agent::core::GetInterfaceEvent(agent::core::InterfaceEvent::OppntTest)->IsSet());
    }

    TEST_F(InvitationsSessionTest, OpponentTestResults)
    {
        struct Row {
            const char* name;
            int answer; // -1: no answer, -2: a short answer only
            int expected;
        };
        const Row rows[] = {
            { "free", 0, agent::lobby::OPPONENT_TEST_FREE },
            { "busy", 1, agent::lobby::OPPONENT_TEST_BUSY },
            { "silent", -1, agent::lobby::OPPONENT_TEST_NO_ANSWER },
            { "short answer", -2, agent::lobby::OPPONENT_TEST_NO_ANSWER },
        };
        // The short bound keeps the silent and short-answer rows quick, and it also applies to the
        // later calls in this test.
        agent::lobby::SetOpponentTestTimeoutMs(700);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            std::atomic<int> result { -1 };
            std::thread test([&] { result = agent::lobby::OpponentTest(m_rival->Id()); });
            ASSERT_TRUE(WaitForPacket(*m_rival, WPKT_OPPONENT_TEST).has_value());
            // Rows with answer -1 send nothing. The -2 row sends a two-byte payload, too short for
            // the four-byte answer, so both rows end as OPPONENT_TEST_NO_ANSWER once the 700 ms
            // have passed.
            if (row.answer >= 0)
                SendFrom(*m_rival, m_rival->Id(), m_agent,
                    Wire(WPKT_OPPONENT_TEST, AnswerBytes(static_cast<uint32_t>(row.answer))));
            if (row.answer == -2)
                SendFrom(*m_rival, m_rival->Id(), m_agent, Wire(WPKT_OPPONENT_TEST, { 0, 0 }));
            test.join();
            EXPECT_EQ(result.load(), row.expected);
        }
        // A player who has left cannot be asked.
        uint32_t gone = m_stranger->Id();
        // Resetting the peer takes the stranger out of the session. The wait ends once ProbePlayer
        // returns nonzero for its id, after which OpponentTest does not send.
        m_stranger.reset();
        EXPECT_TRUE(Eventually([&] { return agent::lobby::ProbePlayer(gone) != 0; }));
        EXPECT_EQ(agent::lobby::OpponentTest(gone), agent::lobby::OPPONENT_TEST_NOT_SENT);
    }

    TEST_F(InvitationsSessionTest, ReceivedInvitationIsStoredOrRefused)
    {
        struct Row {
            const char* name;
            std::function<void()> before;
            uint32_t reply; // 0: stored, no reply
        };
        const Row rows[] = {
            { "muted sender",
                [] { ASSERT_EQ(agent::lobby::ToggleBadge("Rival", agent::lobby::BADGE_MUTED), 1); },
                WPKT_DUEL_DECLINE },
            { "do not disturb", [] { gpd.m_dwStatusFlags = agent::lobby::STATUS_FLAG_DND; },
                WPKT_DUEL_DECLINE },
            { "linked", [] { gpd.m_bOpponentRegistered = 1; }, WPKT_ALREADY_REGISTERED },
            { "inviting", [] { gpd.m_bAvailable = 0; }, WPKT_ALREADY_REGISTERED },
            { "free", [] {}, 0 },
        };
        // Each row starts from cleared badges, status flags, link, availability and notices, then
        // applies its own change. The free row is last, so its stored invitation is still there
        // for the duplicate check after the loop, and the refusal rows run with nothing stored
        // from the rival.
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            std::filesystem::remove("OrbWeave/Badges.dat");
            gpd.m_dwStatusFlags = 0;
            gpd.m_bOpponentRegistered = 0;
            gpd.m_bAvailable = 1;
            agent::core::ClearNotices();
            row.before();
            SendFrom(*m_rival, m_rival->Id(), m_agent, Wire(WPKT_DUEL_INVITE));
            // A refused invitation is answered with the row's reply packet and nothing is stored;
            // continue skips the stored-case checks.
            if (row.reply != 0) {
                EXPECT_TRUE(WaitForPacket(*m_rival, row.reply).has_value());
                EXPECT_FALSE(
                    agent::messages::HasInvitationFrom(agent::messages::MESSAGE_FILE_GLOBAL, m_rival->Id()));
                continue;
            }
            EXPECT_TRUE(Eventually([&] {
                return agent::messages::HasInvitationFrom(
                    agent::messages::MESSAGE_FILE_GLOBAL, m_rival->Id());
            }));
            EXPECT_TRUE(Eventually([] { return NoticeCount("Rival challenges you") == 1; }));
            // Only the free row gets here, so the duel indicator must read 1 after its single
            // stored invitation.
            EXPECT_EQ(gpd.m_dwIndicators[agent::lobby::INDICATOR_DUEL].load(), 1u);
        }
        gpd.m_bOpponentRegistered = 0;
        // A repeated invitation from the same player is not stored twice.
        auto sizeBefore = std::filesystem::file_size("OrbWeave/GlobalMsg.dat");
        SendAndSettle(*m_rival, WPKT_DUEL_INVITE);
        EXPECT_EQ(std::filesystem::file_size("OrbWeave/GlobalMsg.dat"), sizeBefore);
    }

    TEST_F(InvitationsSessionTest, RefusalIsShownOnlyWhenItAnswersWhatWeSent)
    {
        // Nothing was sent to the stranger: its refusals change nothing.
        SendAndSettle(*m_stranger, WPKT_MUTED);
        SendAndSettle(*m_stranger, WPKT_MUTED, { 1 });
        EXPECT_EQ(NoticeCount("Not taking messages"), 0);
        EXPECT_EQ(NoticeCount("Mallory declines"), 0);

        ASSERT_EQ(agent::lobby::SendPrivateMessage(m_rival->Id(), "hello"), 0);
        auto message = WaitForPacket(*m_rival, WPKT_PRIVATE_MESSAGE);
        ASSERT_TRUE(message.has_value());
        // The private message payload is the text followed by one zero byte.
        EXPECT_EQ(message->hData, std::vector<uint8_t>({ 'h', 'e', 'l', 'l', 'o', 0 }));
        SendAndSettle(*m_rival, WPKT_MUTED);
        EXPECT_EQ(NoticeCount("Not taking messages"), 1);
        // One message, one refusal: a second one is not shown.
        agent::core::ClearNotices();
        // The first refusal used up the one message sent, so this second refusal shows nothing.
        SendAndSettle(*m_rival, WPKT_MUTED);
        EXPECT_EQ(NoticeCount("Not taking messages"), 0);

        // A fresh message allows one more refusal. Its payload byte selects the "declines" notice,
        // and the stranger's earlier refusals must appear in the debug log as dropped.
        ASSERT_EQ(agent::lobby::SendPrivateMessage(m_rival->Id(), "again"), 0);
        SendAndSettle(*m_rival, WPKT_MUTED, { 9 });
        EXPECT_EQ(NoticeCount("Rival declines"), 1);
        EXPECT_NE(ReadFile("OW_Debug.txt").find("Dropped a refusal from Mallory"), std::string::npos);
    }

    TEST_F(InvitationsSessionTest, PrivateMessageIsCutAtItsField)
    {
        struct Row {
            const char* name;
            std::string text;
            size_t sent;
        };
        // The text field holds 255 characters: 256 'y' arrives as 255 bytes plus the zero, 256
        // bytes in all. Format directives are sent as their six literal bytes.
        const Row rows[] = {
            { "empty", "", 0 },
            { "255 characters", std::string(255, 'x'), 255 },
            { "256 characters", std::string(256, 'y'), 255 },
            { "far too long", std::string(4000, 'z'), 255 },
            { "format directives", "%s%n%x", 6 },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            ASSERT_EQ(agent::lobby::SendPrivateMessage(m_rival->Id(), row.text), 0);
            auto message = WaitForPacket(*m_rival, WPKT_PRIVATE_MESSAGE);
            ASSERT_TRUE(message.has_value());
            // The payload length is the kept text plus one terminator; for example, 0 + 1 for the
            // empty row.
            ASSERT_EQ(message->hData.size(), row.sent + 1);
            EXPECT_EQ(message->hData.back(), 0);
            EXPECT_EQ(
                std::string(message->hData.begin(), message->hData.end() - 1), row.text.substr(0, row.sent));
        }
    }

    TEST_F(InvitationsSessionTest, InvitationAcceptedLinksBothWays)
    {
        // The agent first asks the invitee whether it is free. Only after a free answer does it
        // send DUEL_INVITE and open the waiting dialog, marking itself unavailable with an
        // invitation pending.
        StartInvitation(*m_rival);
        AnswerTest(*m_rival, 0);
        ASSERT_TRUE(WaitForPacket(*m_rival, WPKT_DUEL_INVITE).has_value());
        ASSERT_TRUE(m_dialogs.WaitUntilWaiting());
        EXPECT_EQ(m_dialogs.m_waitingName, "Rival");
        EXPECT_EQ(gpd.m_bAvailable.load(), 0u);
        EXPECT_EQ(gpd.m_bInvitePending.load(), 1u);

        SendFrom(*m_rival, m_rival->Id(), m_agent, Wire(WPKT_DUEL_ACCEPT));
        // On acceptance the agent sends its player record and the waiting dialog ends, so
        // InviteThread returns. On this inviting side both the joining and the registered flags
        // are set.
        EXPECT_TRUE(WaitForPacket(*m_rival, WPKT_DUEL_PLAYER_RECORD).has_value());
        Join();
        EXPECT_TRUE(Linked());
        EXPECT_EQ(gpd.m_dpidOpponent.load(), m_rival->Id());
        EXPECT_TRUE(
            agent::core::TestInterfaceFlags(agent::core::ISOPPJOINING | agent::core::ISOPPREGISTERED));
        EXPECT_TRUE(Eventually([] { return NoticeCount("Rival accepts") == 1; }));
        EXPECT_EQ(agent::lobby::InvitationOutTo(), 0u);
    }

    TEST_F(InvitationsSessionTest, InvitationEndsFreeWhenItDoesNotGoAhead)
    {
        struct Row {
            const char* name;
            uint32_t answer; // the invitee's packet after the invitation
            bool withdraw;
            const char* notice;
        };
        // Every way the invitation can fail must leave the agent unlinked and available, with no
        // invitation recorded. Declined and busy show their notices, while a withdrawal sends
        // WPKT_INVITE_WITHDRAW.
        const Row rows[] = {
            { "declined", WPKT_DUEL_DECLINE, false, "Rival declines" },
            { "busy", WPKT_ALREADY_REGISTERED, false, "They are busy" },
            { "withdrawn", 0, true, nullptr },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            agent::core::ClearNotices();
            StartInvitation(*m_rival);
            AnswerTest(*m_rival, 0);
            ASSERT_TRUE(WaitForPacket(*m_rival, WPKT_DUEL_INVITE).has_value());
            ASSERT_TRUE(m_dialogs.WaitUntilWaiting());
            if (row.withdraw) {
                m_dialogs.Withdraw();
                EXPECT_TRUE(WaitForPacket(*m_rival, WPKT_INVITE_WITHDRAW).has_value());
            } else {
                SendFrom(*m_rival, m_rival->Id(), m_agent, Wire(row.answer));
            }
            Join();
            EXPECT_FALSE(Linked());
            EXPECT_EQ(gpd.m_bAvailable.load(), 1u);
            EXPECT_EQ(gpd.m_bInvitePending.load(), 0u);
            EXPECT_EQ(gpd.m_dpidInvite.load(), 0u);
            EXPECT_EQ(agent::lobby::InvitationOutTo(), 0u);
            if (row.notice != nullptr) {
                EXPECT_TRUE(Eventually([&] { return NoticeCount(row.notice) == 1; }));
            }
            // Whatever comes late from the invitee links nothing.
            SendAndSettle(*m_rival, WPKT_DUEL_ACCEPT);
            EXPECT_FALSE(Linked());
        }
        // Across the three rows only the withdrawal shows a box; the declined and busy rows end
        // with notices alone.
        auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], "You withdrew from Rival");
    }

    // The invited player leaves the session while the waiting dialog is up:
    // the invitation ends by itself with the notice for a player no longer
    // online.
    TEST_F(InvitationsSessionTest, InvitationEndsWhenTheInvitedPlayerLeaves)
    {
        StartInvitation(*m_rival);
        AnswerTest(*m_rival, 0);
        ASSERT_TRUE(WaitForPacket(*m_rival, WPKT_DUEL_INVITE).has_value());
        ASSERT_TRUE(m_dialogs.WaitUntilWaiting());
        m_rival.reset();
        // Join returns only once runWaitingDialog has ended. If the dialog had run out its 10 s
        // bound with the invitation still out, it would have ended as Cancel, which the empty-box
        // check below rules out.
        Join();
        EXPECT_TRUE(Eventually([] { return NoticeCount("Rival is gone") == 1; }));
        // No withdrawal: nobody pressed anything.
        EXPECT_TRUE(Boxes().empty());
        EXPECT_FALSE(Linked());
        EXPECT_EQ(gpd.m_bAvailable.load(), 1u);
        EXPECT_EQ(gpd.m_bInvitePending.load(), 0u);
        EXPECT_EQ(gpd.m_dpidInvite.load(), 0u);
        EXPECT_EQ(agent::lobby::InvitationOutTo(), 0u);
    }

    // The inviter leaves while its stored invitation is being answered: the
    // accept/decline dialog is cancelled, nobody is linked to a player who
    // is gone, and the answer ends with the same notice.
    TEST_F(InvitationsSessionTest, AnswerEndsWhenTheInviterLeaves)
    {
        StoreInvitationFrom(*m_rival, "Rival");
        uint32_t inviter = m_rival->Id();
        // Holding the dialog open lets the test remove the inviter while the dialog is up; Join
        // returns only once the dialog has ended.
        m_dialogs.m_acceptHeld = true;
        // What the dialog would give had nobody closed it: a late click on Accept.
        m_dialogs.m_acceptAnswer = agent::lobby::ACCEPT_DIALOG_ACCEPT;
        m_thread = std::thread([inviter] { agent::lobby::AnswerInviteThread(inviter, "Rival"); });
        AnswerTest(*m_rival, 0);
        ASSERT_TRUE(m_dialogs.WaitUntilAsked());
        m_rival.reset();
        Join();
        // The inviter's departure shows here as a box, and its stored invitation is removed.
        EXPECT_EQ(Boxes(), std::vector<std::string>({ "Rival is gone" }));
        EXPECT_FALSE(Linked());
        EXPECT_EQ(gpd.m_bAvailable.load(), 1u);
        EXPECT_EQ(gpd.m_bInvitePending.load(), 0u);
        EXPECT_EQ(gpd.m_dpidInvite.load(), 0u);
        EXPECT_FALSE(agent::messages::HasInvitationFrom(agent::messages::MESSAGE_FILE_GLOBAL, inviter));
    }

    // The invitee accepted as we withdrew: its acceptance finds no invitation
    // out. It has linked itself to us already, so it is answered with a
    // decline (once); nothing links us, and a stranger's acceptance is dropped.
    TEST_F(InvitationsSessionTest, AcceptanceCrossingTheWithdrawalIsDeclined)
    {
        StartInvitation(*m_rival);
        AnswerTest(*m_rival, 0);
        ASSERT_TRUE(WaitForPacket(*m_rival, WPKT_DUEL_INVITE).has_value());
        ASSERT_TRUE(m_dialogs.WaitUntilWaiting());
        m_dialogs.Withdraw();
        EXPECT_TRUE(WaitForPacket(*m_rival, WPKT_INVITE_WITHDRAW).has_value());
        Join();

        // The withdrawal is finished and joined, so this acceptance arrives with no invitation
        // out; it must draw exactly one decline.
        SendFrom(*m_rival, m_rival->Id(), m_agent, Wire(WPKT_DUEL_ACCEPT));
        EXPECT_TRUE(WaitForPacket(*m_rival, WPKT_DUEL_DECLINE).has_value());
        EXPECT_FALSE(Linked());
        EXPECT_EQ(gpd.m_bAvailable.load(), 1u);
        EXPECT_EQ(gpd.m_bInvitePending.load(), 0u);

        // The next thing either sees is its ping's answer: no second decline,
        // no record, no link.
        for (Peer* peer : { m_rival.get(), m_stranger.get() }) {
            SendFrom(*peer, peer->Id(), m_agent, Wire(WPKT_DUEL_ACCEPT));
            SendFrom(*peer, peer->Id(), m_agent, Wire(WPKT_PING));
            // The filter passes over opponent-test packets. The first other packet must be the
            // ping reply, so a second decline or a player record sent for either acceptance fails
            // the check.
            auto next = peer->WaitFor([](const Got& got) {
                auto packet = AsPacket(got);
                return packet && packet->dwID != WPKT_OPPONENT_TEST;
            });
            ASSERT_TRUE(next.has_value());
            EXPECT_EQ(AsPacket(*next)->dwID, WPKT_PING_REPLY);
        }
        EXPECT_FALSE(Linked());
    }

    TEST_F(InvitationsSessionTest, InvitationRefusedBeforeAnythingIsSent)
    {
        struct Row {
            const char* name;
            std::function<void()> before;
            int selected;
            bool self;
            const char* notice;
        };
        const Row rows[] = {
            { "linked", [] { gpd.m_bOpponentRegistered = 1; }, 1, false, "Already have one" },
            { "not available", [] { gpd.m_bAvailable = 0; }, 1, false, "Busy already" },
            { "no selection", [] {}, 0, false, "Pick one" },
            { "two selected", [] {}, 2, false, "Pick one" },
            { "self", [] {}, 1, true, "Not yourself" },
            { "their invitation is stored", [this] { StoreInvitationFrom(*m_rival, "Rival"); }, 1, false,
                "Rival challenges you" },
        };
        // InviteThread runs on the test thread here because every row refuses before anything is
        // sent. Each row starts with no stored messages, cleared notices, unlinked and available.
        // The "self" row chooses the agent's own id, and selected counts of 0 and 2 both show
        // "Pick one".
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            std::filesystem::remove("OrbWeave/GlobalMsg.dat");
            agent::core::ClearNotices();
            gpd.m_bOpponentRegistered = 0;
            gpd.m_bAvailable = 1;
            row.before();
            InviteeChoice choice { row.selected, row.self ? m_agent : m_rival->Id(), "Rival" };
            agent::lobby::InviteThread([choice] { return choice; });
            EXPECT_EQ(NoticeCount(row.notice), 1);
            EXPECT_EQ(gpd.m_dpidInvite.load(), 0u);
            EXPECT_EQ(gpd.m_bInvitePending.load(), 0u);
        }
        gpd.m_bOpponentRegistered = 0;
        // Nothing reached the rival: the first packet it sees is our ping's answer.
        SendAndSettle(*m_rival, WPKT_PING);
        EXPECT_FALSE(WaitForPacket(*m_rival, WPKT_OPPONENT_TEST, 300).has_value());
    }

    TEST_F(InvitationsSessionTest, InvitationAfterABusyOrMissingAnswer)
    {
        // With a 700 ms bound, the second invitation's unanswered test gives up quickly. The busy
        // answer shows a notice, while the missing answer shows the "No answer" box and never
        // sends DUEL_INVITE.
        agent::lobby::SetOpponentTestTimeoutMs(700);
        StartInvitation(*m_rival);
        AnswerTest(*m_rival, 1);
        Join();
        EXPECT_EQ(NoticeCount("They are busy"), 1);
        EXPECT_EQ(gpd.m_dpidInvite.load(), 0u);

        StartInvitation(*m_rival);
        ASSERT_TRUE(WaitForPacket(*m_rival, WPKT_OPPONENT_TEST).has_value());
        Join();
        EXPECT_EQ(Boxes(), std::vector<std::string>({ "No answer" }));
        EXPECT_EQ(gpd.m_dpidInvite.load(), 0u);
        EXPECT_EQ(gpd.m_bAvailable.load(), 1u);
        EXPECT_FALSE(WaitForPacket(*m_rival, WPKT_DUEL_INVITE, 300).has_value());
    }

    // Both players invite each other: each answers the other's test with
    // "free" (the asker is the player it invites), the invitation that comes
    // second meets a busy player, and nobody ends linked twice or hangs.
    TEST_F(InvitationsSessionTest, CrossedInvitationsEndDefined)
    {
        StartInvitation(*m_rival);
        ASSERT_TRUE(WaitForPacket(*m_rival, WPKT_OPPONENT_TEST).has_value());
        // The rival, inviting us too, asks us meanwhile.
        EXPECT_EQ(AskIfFree(*m_rival), 0u);
        // Answering the agent's outstanding question as free lets its invitation go ahead.
        SendFrom(*m_rival, m_rival->Id(), m_agent, Wire(WPKT_OPPONENT_TEST, AnswerBytes(0)));
        ASSERT_TRUE(WaitForPacket(*m_rival, WPKT_DUEL_INVITE).has_value());
        // The rival's own invitation now meets our unavailable state.
        SendFrom(*m_rival, m_rival->Id(), m_agent, Wire(WPKT_DUEL_INVITE));
        EXPECT_TRUE(WaitForPacket(*m_rival, WPKT_ALREADY_REGISTERED).has_value());
        // ...and the rival, busy with its own, refuses ours.
        SendFrom(*m_rival, m_rival->Id(), m_agent, Wire(WPKT_ALREADY_REGISTERED));
        // After the rival's refusal, InviteThread returns and the agent is available again with
        // nothing linked.
        Join();
        EXPECT_FALSE(Linked());
        EXPECT_EQ(gpd.m_bAvailable.load(), 1u);
        EXPECT_EQ(gpd.m_dpidInvite.load(), 0u);
    }

    TEST_F(InvitationsSessionTest, StoredInvitationAccepted)
    {
        StoreInvitationFrom(*m_rival, "Rival");
        StoreInvitationFrom(*m_stranger, "Mallory");
        // The accept dialog is not held, so it returns Accept at once. The agent still asks the
        // inviter first, then sends DUEL_ACCEPT and its player record.
        m_dialogs.m_acceptAnswer = agent::lobby::ACCEPT_DIALOG_ACCEPT;
        m_thread = std::thread([this] { agent::lobby::AnswerInviteThread(m_rival->Id(), "Rival"); });
        // The inviter, having invited us, says it is free.
        AnswerTest(*m_rival, 0);
        EXPECT_TRUE(WaitForPacket(*m_rival, WPKT_DUEL_ACCEPT).has_value());
        EXPECT_TRUE(WaitForPacket(*m_rival, WPKT_DUEL_PLAYER_RECORD).has_value());
        // Every other stored invitation is declined and removed.
        EXPECT_TRUE(WaitForPacket(*m_stranger, WPKT_DUEL_DECLINE).has_value());
        Join();
        EXPECT_EQ(m_dialogs.m_acceptName, "Rival");
        // The dialog receives the prompt unformatted, with the name passed separately.
        EXPECT_EQ(m_dialogs.m_acceptPrompt, "%s wants a duel");
        EXPECT_TRUE(Linked());
        EXPECT_EQ(gpd.m_dpidOpponent.load(), m_rival->Id());
        // On the accepting side only the registered flag is set, not the joining flag.
        EXPECT_FALSE(agent::core::TestInterfaceFlags(agent::core::ISOPPJOINING));
        EXPECT_TRUE(agent::core::TestInterfaceFlags(agent::core::ISOPPREGISTERED));
        EXPECT_FALSE(agent::messages::HasInvitationFrom(agent::messages::MESSAGE_FILE_GLOBAL, m_rival->Id()));
        EXPECT_FALSE(
            agent::messages::HasInvitationFrom(agent::messages::MESSAGE_FILE_GLOBAL, m_stranger->Id()));
    }

    TEST_F(InvitationsSessionTest, StoredInvitationNotAccepted)
    {
        struct Row {
            const char* name;
            int dialogAnswer;
            int testAnswer; // -1: the inviter has left
            uint32_t sent; // what the inviter receives at the end, 0: nothing
            const char* box;
        };
        // The "cancelled" row sends nothing but still removes the stored invitation. The "inviter
        // busy" row keeps it and shows the box, so that row removes the file itself.
        const Row rows[] = {
            { "declined", agent::lobby::ACCEPT_DIALOG_DECLINE, 0, WPKT_DUEL_DECLINE, nullptr },
            { "cancelled", agent::lobby::DUEL_DIALOG_CANCEL, 0, 0, nullptr },
            { "inviter busy", agent::lobby::ACCEPT_DIALOG_ACCEPT, 1, 0, "Inviter busy" },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            StoreInvitationFrom(*m_rival, "Rival");
            m_dialogs.m_acceptAnswer = row.dialogAnswer;
            m_thread = std::thread([this] { agent::lobby::AnswerInviteThread(m_rival->Id(), "Rival"); });
            AnswerTest(*m_rival, static_cast<uint32_t>(row.testAnswer));
            // Rows with sent 0 wait for no packet; the checks after Join cover the end state.
            if (row.sent != 0) {
                EXPECT_TRUE(WaitForPacket(*m_rival, row.sent).has_value());
            }
            Join();
            EXPECT_FALSE(Linked());
            EXPECT_EQ(gpd.m_bAvailable.load(), 1u);
            EXPECT_EQ(gpd.m_bInvitePending.load(), 0u);
            EXPECT_EQ(gpd.m_dpidInvite.load(), 0u);
            if (row.box != nullptr) {
                EXPECT_EQ(Boxes().back(), row.box);
                EXPECT_TRUE(
                    agent::messages::HasInvitationFrom(agent::messages::MESSAGE_FILE_GLOBAL, m_rival->Id()));
                std::filesystem::remove("OrbWeave/GlobalMsg.dat");
            } else {
                EXPECT_FALSE(
                    agent::messages::HasInvitationFrom(agent::messages::MESSAGE_FILE_GLOBAL, m_rival->Id()));
            }
        }
    }

    TEST_F(InvitationsSessionTest, StoredInvitationOfAPlayerWhoLeft)
    {
        StoreInvitationFrom(*m_stranger, "Mallory");
        uint32_t gone = m_stranger->Id();
        m_stranger.reset();
        EXPECT_TRUE(Eventually([&] { return agent::lobby::ProbePlayer(gone) != 0; }));
        // Called on the test thread: with the inviter gone it returns after showing one box, and
        // nothing is linked or left pending.
        agent::lobby::AnswerInviteThread(gone, "Mallory");
        EXPECT_EQ(Boxes(), std::vector<std::string>({ "Mallory is gone" }));
        EXPECT_EQ(gpd.m_bInvitePending.load(), 0u);
        EXPECT_EQ(gpd.m_bAvailable.load(), 1u);
        EXPECT_FALSE(Linked());
    }

    TEST_F(InvitationsSessionTest, TauntReachesTheOpponentCutAtItsField)
    {
        struct Row {
            const char* name;
            std::string typed;
            size_t sent;
        };
        const Row rows[] = {
            { "short", "gg", 2 },
            { "empty", "", 0 },
            { "too long", std::string(300, 'q'), 255 },
            { "format directives", "%s%n", 4 },
        };
        std::string typed;
        // The taunt bar returns whatever typed holds and reports it confirmed. typed is captured
        // by reference, so changing it per row changes what is sent.
        agent::core::UpdateInterfaceServices([&typed](agent::core::InterfaceServices& services) {
            services.runTauntBar = [&typed](std::string& text) {
                text = typed;
                return true;
            };
        });
        // The link is made without an invitation thread: marking an invitation out to the rival
        // and recording it as invited lets the rival's acceptance link directly.
        agent::lobby::MarkInvitationOut(m_rival->Id());
        gpd.m_dpidInvite = m_rival->Id();
        SendAndSettle(*m_rival, WPKT_DUEL_ACCEPT);
        ASSERT_TRUE(Linked());
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            agent::core::ClearNotices();
            typed = row.typed;
            agent::packet::Thread_Taunt();
            auto taunt = WaitForPacket(*m_rival, WPKT_TAUNT);
            ASSERT_TRUE(taunt.has_value());
            // The text, its terminator and four zero bytes.
            ASSERT_EQ(taunt->hData.size(), row.sent + 5);
            EXPECT_EQ(std::string(taunt->hData.begin(), taunt->hData.begin() + row.sent),
                typed.substr(0, row.sent));
            EXPECT_EQ(
                std::vector<uint8_t>(taunt->hData.end() - 5, taunt->hData.end()), std::vector<uint8_t>(5, 0));
            if (!row.typed.empty()) {
                // Shown locally even with system messages off.
                EXPECT_EQ(NoticeCount(typed.substr(0, row.sent).c_str()), 1);
            }
        }
        // Without an opponent the bar does not open and nothing is sent.
        std::atomic<int> opened { 0 };
        agent::core::UpdateInterfaceServices([&opened](agent::core::InterfaceServices& services) {
            services.runTauntBar = [&opened](std::string&) {
                ++opened;
                return true;
            };
        });
        // After unlinking, Thread_Taunt must return without calling runTauntBar, so opened stays
        // 0.
        agent::lobby::UnregisterOpponent(0);
        agent::packet::Thread_Taunt();
        EXPECT_EQ(opened.load(), 0);
    }

    TEST_F(InvitationsSessionTest, CountdownRunOutConcedesTheDuel)
    {
        // Linked the same way as in the taunt test; the duel-active flag is set before the
        // countdown is announced.
        agent::lobby::MarkInvitationOut(m_rival->Id());
        gpd.m_dpidInvite = m_rival->Id();
        SendAndSettle(*m_rival, WPKT_DUEL_ACCEPT);
        ASSERT_TRUE(Linked());
        agent::core::SetInterfaceFlags(agent::core::ISDUELACTIVE);
        agent::lobby::AnnounceConcedeCountdown();
        EXPECT_TRUE(WaitForPacket(*m_rival, WPKT_CONCEDE_COUNTDOWN).has_value());
        // When the countdown runs out, the agent sends a concession and an unregister, ends the
        // link and counts one concession in the local player info, which is read under
        // m_playerLock.
        agent::lobby::ConcedeAtCountdownEnd();
        EXPECT_TRUE(WaitForPacket(*m_rival, WPKT_CONCEDE).has_value());
        EXPECT_TRUE(WaitForPacket(*m_rival, WPKT_DUEL_UNREGISTER).has_value());
        EXPECT_FALSE(Linked());
        EXPECT_GE(NoticeCount("Unregistered"), 1);
        {
            std::lock_guard lock(gpd.m_playerLock);
            EXPECT_EQ(gpd.m_localInfo.byConcedeRate, 1);
        }
        // Run out after the link ended: nothing more is sent or counted.
        agent::lobby::ConcedeAtCountdownEnd();
        SendAndSettle(*m_rival, WPKT_PING);
        EXPECT_FALSE(WaitForPacket(*m_rival, WPKT_CONCEDE, 300).has_value());
        std::lock_guard lock(gpd.m_playerLock);
        EXPECT_EQ(gpd.m_localInfo.byConcedeRate, 1);
    }

} // namespace
} // namespace agent::test
