// Duel invitations, opponent tests, private messages and refusals.
//
// Who may send what (others are dropped and logged):
//   WPKT_OPPONENT_TEST question   anyone; the answer says only free or busy
//   WPKT_OPPONENT_TEST answer     only the player our test is asking
//   WPKT_DUEL_INVITE              anyone; the refusal rule and the busy
//                                 answer come first
//   WPKT_MUTED                    only a player that owes us an answer to a
//                                 message, invitation or chat request we sent
//                                 it, so no stranger fills the notice bar
#include "agent/lobby/invitations.h"

#include "agent/state/debug_log.h"
#include "agent/state/gpd.h"
#include "agent/state/interface_block.h"
#include "agent/state/interface_services.h"
#include "agent/state/text_table.h"
#include "agent/lobby/badges.h"
#include "agent/lobby/dispatcher.h"
#include "agent/lobby/duel_link.h"
#include "agent/lobby/lobby_notices.h"
#include "agent/state/net_state.h"
#include "protocol/wire/player_records.h"
#include "agent/lobby/players.h"
#include "agent/messages/message_record.h"
#include "agent/messages/message_store.h"
#include "agent/transport/transport.h"
#include "protocol/wire/packet_types.h"
#include "agent/transport/reliable.h"
#include "platform/base/byte_io.h"
#include "platform/kernel/named_objects.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

namespace agent::lobby {

using agent::core::gpd;
using agent::packet::WdlPacket;

namespace {

    constexpr agent::core::LogSource Log { "Wardling" };

    // The most refusals owed to us that are remembered; older ones are
    // forgotten first (a refusal then only goes unshown).
    constexpr size_t MUTED_EXPECTATIONS_MAX = 64;

    // One opponent test at a time: the lock is held for the whole test, the
    // asked player and the answer are read by the receive thread.
    std::mutex s_testLock;
    std::atomic<uint32_t> s_testAsked { 0 };
    std::atomic<uint32_t> s_testAnswer { 0 };
    std::atomic<uint32_t> s_testTimeoutMs { OPPONENT_TEST_TIMEOUT_MS };

    // The player of the invitation out or being answered (m_dpidInvite) when
    // it left the session, 0 otherwise; the invitation's thread takes it.
    std::atomic<uint32_t> s_partnerLeft { 0 };

    std::mutex s_mutedLock;
    std::deque<uint32_t> s_mutedExpected;

    // Set while a stored invitation is being answered: one answer at a time.
    std::atomic<bool> s_answering { false };

    void Free(std::unique_ptr<WdlPacket>& record)
    {
        agent::packet::FreePacket(std::move(record));
        record.reset();
    }

    void LogWithPlayer(const char* format, const std::string& name, uint32_t id, int line)
    {
        char text[160];
        std::snprintf(text, sizeof text, format, name.c_str(), static_cast<unsigned long>(id));
        Log(text, agent::core::LOG_PROGRESS, line);
    }

    void ShowNoticeBoxText(const std::string& text)
    {
        auto services = agent::core::CurrentInterfaceServices();
        if (services.showNoticeBox)
            services.showNoticeBox(text.c_str());
        else
            PostLiteralNotice(text);
    }

    DuelWindowHooks Hooks();

    bool AcceptDialogOpen()
    {
        DuelWindowHooks hooks = Hooks();
        return hooks.acceptDialogOpen && hooks.acceptDialogOpen();
    }

    bool WaitingDialogOpen()
    {
        DuelWindowHooks hooks = Hooks();
        return hooks.waitingDialogOpen && hooks.waitingDialogOpen();
    }

    // Takes one expected refusal from `playerId`; false when none is owed.
    bool TakeMutedExpectation(uint32_t playerId)
    {
        std::lock_guard lock(s_mutedLock);
        for (auto it = s_mutedExpected.begin(); it != s_mutedExpected.end(); ++it) {
            if (*it == playerId) {
                s_mutedExpected.erase(it);
                return true;
            }
        }
        return false;
    }

    // The player of a new invitation, or of an answer being started.
    void StartWith(uint32_t playerId)
    {
        s_partnerLeft = 0;
        gpd.m_dpidInvite = playerId;
    }

    // True when `playerId`, the player of our invitation, has left the session.
    bool PartnerLeft(uint32_t playerId)
    {
        uint32_t expected = playerId;
        return playerId != 0 && s_partnerLeft.compare_exchange_strong(expected, 0);
    }

    // The link state as it was before an invitation that did not go ahead.
    void EndInvitation(uint32_t invitee)
    {
        (void)ClearInvitationOut(invitee);
        gpd.m_bInvitePending = 0;
        uint32_t expected = invitee;
        (void)gpd.m_dpidInvite.compare_exchange_strong(expected, 0);
    }

    // Steps that refuse an invitation before it starts (and again after the
    // opponent test, since the state may have changed during the wait).
    bool RefusedByState()
    {
        if (gpd.m_bOpponentRegistered != 0) {
            PostSystemNotice("MULTI_ACCEPT");
            return true;
        }
        if (gpd.m_bAvailable == 0 || gpd.m_bInvitePending != 0 || AcceptDialogOpen() || WaitingDialogOpen()) {
            PostLiteralNotice(agent::core::LoadText("INVITE_TEXT")[4]);
            return true;
        }
        return false;
    }

    // The invitation is out: wait in the waiting dialog, then settle what the
    // answer (or its absence) leaves.
    void WaitForTheAnswer(uint32_t invitee, const std::string& name)
    {
        DuelWindowHooks hooks = Hooks();
        int result = DUEL_DIALOG_CANCEL;
        if (hooks.runWaitingDialog)
            result = hooks.runWaitingDialog(name);
        else
            Log("No waiting dialog to show: the invitation is withdrawn", agent::core::LOG_ERROR, __LINE__);
        // Taking the mark decides the race with an acceptance on the receive
        // thread: taken here, that acceptance is answered as a late one.
        if (result == DUEL_DIALOG_CANCEL && ClearInvitationOut(invitee)) {
            MarkInvitationWithdrawn(invitee);
            EndInvitation(invitee);
            (void)SendBarePacket(agent::packet::WPKT_INVITE_WITHDRAW, invitee);
            gpd.m_bAvailable = 1;
            ShowNoticeBoxText(FormatSectionText("INVITE_TEXT", 1, name));
            return;
        }
        if (gpd.m_bOpponentRegistered != 0)
            return;
        // Declined, busy, gone, or the dialog ended another way: free again.
        EndInvitation(invitee);
        gpd.m_bAvailable = 1;
        if (PartnerLeft(invitee))
            PostLiteralNotice(FormatSectionText("NOT_ONLINE", 0, name));
    }

    void SendDuelInvitation(uint32_t invitee, const std::string& name)
    {
        // The state is set before the packet leaves: the answer can come back
        // on the receive thread before the send returns.
        gpd.m_bAvailable = 0;
        gpd.m_bInvitePending = 1;
        gpd.m_dpidInvite = invitee;
        MarkInvitationOut(invitee);
        // It may have left since the test, when the receive thread found no
        // mark to take away: the waiting dialog then ends at once.
        if (s_partnerLeft == invitee)
            (void)ClearInvitationOut(invitee);
        ExpectMutedReplyFrom(invitee);
        if (SendBarePacket(agent::packet::WPKT_DUEL_INVITE, invitee) != 0) {
            EndInvitation(invitee);
            gpd.m_bAvailable = 1;
            PostLiteralNotice(FormatSectionText("NOT_ONLINE", 0, name));
            return;
        }
        WaitForTheAnswer(invitee, name);
    }

    // ---- Handlers.

    struct Sender {
        uint32_t id = 0;
        const std::string& name;
    };

    void ReplyBare(const Sender& sender, uint32_t type)
    {
        (void)SendBarePacket(type, sender.id);
    }

    bool RefusedByMuteRule(const Sender& sender)
    {
        return BadgeOf(sender.name.c_str()) == BADGE_MUTED || (gpd.m_dwStatusFlags & STATUS_FLAG_DND) != 0;
    }

    void HandleOpponentTestQuestion(const Sender& sender)
    {
        Log("Replying with OppntTest Data", agent::core::LOG_PROGRESS, __LINE__);
        uint32_t invite = gpd.m_dpidInvite;
        bool free = (invite != 0 && sender.id == invite)
            || (gpd.m_bOpponentRegistered == 0 && gpd.m_bAvailable == 1 && !AcceptDialogOpen());
        uint32_t answer = free ? 0 : 1;
        std::array<uint8_t, 4> data { static_cast<uint8_t>(answer), 0, 0, 0 };
        WdlPacket reply;
        reply.dwID = agent::packet::WPKT_OPPONENT_TEST;
        reply.AppID = agent::packet::WAPP_AGENT;
        if (agent::packet::SetPacketData(reply, data))
            (void)agent::packet::SendPacket(reply, sender.id);
    }

    void HandleOpponentTestAnswer(const WdlPacket& packet, const Sender& sender)
    {
        uint32_t asked = s_testAsked;
        if (asked == 0 || sender.id != asked) {
            char text[128];
            std::snprintf(text, sizeof text,
                "Dropped an opponent test answer from %s(%lu), who was not asked", sender.name.c_str(),
                static_cast<unsigned long>(sender.id));
            Log(text, agent::core::LOG_ERROR, __LINE__);
            return;
        }
        // The dispatcher has dropped an answer shorter than its four bytes.
        uint32_t answer = platform::base::ByteReader(packet.hData).U32();
        s_testAnswer = answer;
        agent::core::SetInterfaceEvent(agent::core::InterfaceEvent::OppntTest);
        char text[128];
        std::snprintf(text, sizeof text, "<invite> Received %d from %s(%lu)", static_cast<int>(answer),
            sender.name.c_str(), static_cast<unsigned long>(sender.id));
        Log(text, agent::core::LOG_PROGRESS, __LINE__);
    }

    void HandleOpponentTest(std::unique_ptr<WdlPacket>& record, const Sender& sender)
    {
        if (record->dwSize == 0)
            HandleOpponentTestQuestion(sender);
        else
            HandleOpponentTestAnswer(*record, sender);
        Free(record);
    }

    void HandleDuelInvite(std::unique_ptr<WdlPacket>& record, const Sender& sender)
    {
        Free(record);
        if (RefusedByMuteRule(sender)) {
            ReplyBare(sender, agent::packet::WPKT_DUEL_DECLINE);
            return;
        }
        if (gpd.m_bOpponentRegistered != 0 || gpd.m_bAvailable == 0) {
            ReplyBare(sender, agent::packet::WPKT_ALREADY_REGISTERED);
            return;
        }
        // One stored invitation per inviter: a repeated one adds nothing but
        // lines in the message list.
        if (agent::messages::HasInvitationFrom(agent::messages::MESSAGE_FILE_GLOBAL, sender.id)) {
            LogWithPlayer(
                "A repeated invitation from %s(%lu) was not stored again", sender.name, sender.id, __LINE__);
            return;
        }
        std::string text = agent::core::LoadText("MSGDUELINVITE")[0];
        auto message = agent::messages::MakeMessageRecord(
            agent::messages::MSG_DUEL_INVITE, sender.id, sender.name.c_str(), text.c_str());
        (void)agent::messages::LogMessage(message, agent::messages::MESSAGE_FILE_KIND_GLOBAL);
        SetIndicator(INDICATOR_DUEL, 1);
        PostLiteralNotice(FormatSectionText("INVITEBANNER", 0, sender.name));
        agent::net::RefreshLobbyWindow();
    }

    void HandleMuted(std::unique_ptr<WdlPacket>& record, const Sender& sender)
    {
        bool withData = record->dwSize != 0;
        Free(record);
        if (!TakeMutedExpectation(sender.id)) {
            char text[128];
            std::snprintf(text, sizeof text, "Dropped a refusal from %s(%lu), to whom nothing was sent",
                sender.name.c_str(), static_cast<unsigned long>(sender.id));
            Log(text, agent::core::LOG_ERROR, __LINE__);
            return;
        }
        if (withData)
            PostLiteralNotice(FormatSectionText("MSGDUELDECLINE", 0, sender.name));
        else
            PostSystemNotice("MUTED_MESSAGE");
    }

    // ---- Answering a stored invitation.

    void FailAnswer(const char* section, const std::string& name)
    {
        gpd.m_bInvitePending = 0;
        ShowNoticeBoxText(FormatSectionText(section, 0, name));
    }

    void AcceptInvitation(uint32_t inviter, const std::string& name)
    {
        agent::core::ClearInterfaceFlags(agent::core::ISOPPJOINING);
        gpd.m_bInvitePending = 0;
        // Reset before the game can see the link: a game waiting for
        // ISOPPREGISTERED sends at once, and a reset after its first packet
        // would number the next one 0 again.
        ResetSequenceCounters();
        RegisterOpponent(inviter, name.c_str());
        // The answer is given; a stale invite id would tell that player
        // "free" after the duel whatever the state.
        gpd.m_dpidInvite = 0;
        if (SendBarePacket(agent::packet::WPKT_DUEL_ACCEPT, inviter) != 0) {
            // It left after the question: there is nobody to be linked with.
            UnregisterOpponent(0);
            ShowNoticeBoxText(FormatSectionText("NOT_ONLINE", 0, name));
            return;
        }
        SendLocalRecordTo(inviter);
        if (gpd.m_bIsDPRunning != 0)
            SetNetState(NETSTATE_OPPONENT);
        DuelWindowHooks hooks = Hooks();
        if (hooks.redrawLobby)
            hooks.redrawLobby();
        (void)SendFacePicture(agent::packet::WAPP_AGENT);
        SetPlayerData();
        (void)agent::messages::DeclineStoredInvitations();
        agent::net::RefreshLobbyWindow();
    }

    void SettleAnswer(uint32_t inviter, const std::string& name, int result)
    {
        if (gpd.m_bOpponentRegistered != 0) {
            gpd.m_bInvitePending = 0;
            gpd.m_dpidInvite = 0;
            gpd.m_bAvailable = 1;
            PostSystemNotice("MULTI_ACCEPT");
            return;
        }
        // The record number the list showed may no longer be this
        // invitation's (a withdrawal compacts the file): remove it by sender.
        (void)agent::messages::RemoveInvitationsFrom(agent::messages::MESSAGE_FILE_GLOBAL, inviter);
        agent::net::RefreshLobbyWindow();
        // The inviter left while we were asked: whatever was pressed, there
        // is nobody to answer.
        if (PartnerLeft(inviter)) {
            gpd.m_bInvitePending = 0;
            gpd.m_dpidInvite = 0;
            gpd.m_bAvailable = 1;
            ShowNoticeBoxText(FormatSectionText("NOT_ONLINE", 0, name));
            return;
        }
        if (result == ACCEPT_DIALOG_ACCEPT) {
            AcceptInvitation(inviter, name);
            return;
        }
        if (result == ACCEPT_DIALOG_DECLINE) {
            (void)SendBarePacket(agent::packet::WPKT_DUEL_DECLINE, inviter);
            UnregisterOpponent(0);
        }
        gpd.m_bInvitePending = 0;
        gpd.m_dpidInvite = 0;
        gpd.m_bAvailable = 1;
    }

    void AnswerInvitation(uint32_t inviter, const std::string& name)
    {
        if (gpd.m_bOpponentRegistered != 0) {
            PostSystemNotice("MULTI_ACCEPT");
            return;
        }
        gpd.m_bInvitePending = 1;
        s_partnerLeft = 0;
        if (ProbePlayer(inviter) != 0) {
            gpd.m_dpidInvite = 0;
            agent::net::RefreshLobbyWindow();
            FailAnswer("NOT_ONLINE", name);
            return;
        }
        switch (OpponentTest(inviter)) {
        case OPPONENT_TEST_NOT_SENT:
            FailAnswer("NOT_ONLINE", name);
            return;
        case OPPONENT_TEST_NO_ANSWER:
            FailAnswer("GENERIC_TIMEOUT", name);
            return;
        case OPPONENT_TEST_BUSY:
            FailAnswer("ALREADY_REGISTERED2", name);
            return;
        default:
            break;
        }
        gpd.m_bAvailable = 0;
        gpd.m_bInvitePending = 1;
        StartWith(inviter);
        DuelWindowHooks hooks = Hooks();
        int result = DUEL_DIALOG_CANCEL;
        if (hooks.runAcceptDialog)
            result = hooks.runAcceptDialog(name, agent::core::LoadText("INVITEDIALOGPROMPT")[0]);
        else
            Log("No accept dialog to show: the invitation is left unanswered", agent::core::LOG_ERROR,
                __LINE__);
        SettleAnswer(inviter, name, result);
    }

    DuelWindowHooks Hooks()
    {
        return CurrentDuelWindowHooks();
    }

} // namespace

int OpponentTest(uint32_t playerId)
{
    std::lock_guard lock(s_testLock);
    auto event = agent::core::GetInterfaceEvent(agent::core::InterfaceEvent::OppntTest);
    if (!event)
        return OPPONENT_TEST_NOT_SENT;
    (void)event->Reset();
    s_testAnswer = 0;
    s_testAsked = playerId;
    int result = OPPONENT_TEST_NOT_SENT;
    if (SendBarePacket(agent::packet::WPKT_OPPONENT_TEST, playerId) == 0) {
        if (event->Wait(s_testTimeoutMs) != platform::kernel::WaitResult::Signalled)
            result = OPPONENT_TEST_NO_ANSWER;
        else
            result = s_testAnswer != 0 ? OPPONENT_TEST_BUSY : OPPONENT_TEST_FREE;
    }
    s_testAsked = 0;
    return result;
}

void SetOpponentTestTimeoutMs(uint32_t ms)
{
    s_testTimeoutMs = ms != 0 ? ms : OPPONENT_TEST_TIMEOUT_MS;
}

void InviteThread(const std::function<InviteeChoice()>& choose)
{
    if (RefusedByState())
        return;
    InviteeChoice choice = choose ? choose() : InviteeChoice {};
    if (choice.selectedCount != 1 || choice.playerId == 0) {
        PostSystemNotice("ERROR010");
        return;
    }
    uint32_t invitee = choice.playerId;
    const std::string& name = choice.name;
    LogWithPlayer("<invite> Sending data to %s(%lu)", name, invitee, __LINE__);
    if (invitee == gpd.m_dpidLocal) {
        PostSystemNotice("SELF_INVITE");
        return;
    }
    if (agent::messages::HasInvitationFrom(agent::messages::MESSAGE_FILE_GLOBAL, invitee)) {
        PostLiteralNotice(FormatSectionText("INVITEBANNER", 0, name));
        return;
    }
    if (ProbePlayer(invitee) != 0) {
        PostLiteralNotice(FormatSectionText("ERROR102", 0, name));
        return;
    }
    // Known before the test, so that a player inviting us at the same moment
    // is told we are free (it is the player we are inviting).
    StartWith(invitee);
    int test = OpponentTest(invitee);
    if (test != OPPONENT_TEST_FREE)
        EndInvitation(invitee);
    switch (test) {
    case OPPONENT_TEST_NOT_SENT:
        PostLiteralNotice(FormatSectionText("NOT_ONLINE", 0, name));
        return;
    case OPPONENT_TEST_NO_ANSWER:
        ShowNoticeBoxText(agent::core::LoadText("GENERIC_TIMEOUT")[0]);
        return;
    case OPPONENT_TEST_BUSY:
        PostSystemNotice("ALREADY_REGISTERED");
        return;
    default:
        break;
    }
    if (RefusedByState()) {
        EndInvitation(invitee);
        return;
    }
    SendDuelInvitation(invitee, name);
}

void AnswerInviteThread(uint32_t inviterId, const std::string& inviterName)
{
    bool idle = false;
    if (AcceptDialogOpen() || !s_answering.compare_exchange_strong(idle, true)) {
        DuelWindowHooks hooks = Hooks();
        if (hooks.raiseAcceptDialog)
            hooks.raiseAcceptDialog();
        return;
    }
    AnswerInvitation(inviterId, inviterName);
    s_answering = false;
}

int SendPrivateMessage(uint32_t playerId, const std::string& text)
{
    std::string cut = text.substr(0, agent::messages::MESSAGE_TEXT_SIZE - 1);
    WdlPacket packet;
    packet.dwID = agent::packet::WPKT_PRIVATE_MESSAGE;
    packet.AppID = agent::packet::WAPP_AGENT;
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(cut.c_str()), cut.size() + 1);
    if (!agent::packet::SetPacketData(packet, bytes))
        return 1;
    ExpectMutedReplyFrom(playerId);
    return agent::packet::SendPacket(packet, playerId);
}

void ExpectMutedReplyFrom(uint32_t playerId)
{
    std::lock_guard lock(s_mutedLock);
    if (s_mutedExpected.size() >= MUTED_EXPECTATIONS_MAX)
        s_mutedExpected.pop_front();
    s_mutedExpected.push_back(playerId);
}

bool IsInvitationCode(uint32_t code)
{
    using namespace agent::packet;
    return code == WPKT_DUEL_INVITE || code == WPKT_OPPONENT_TEST || code == WPKT_MUTED;
}

void HandleInvitationPacket(
    std::unique_ptr<agent::packet::WdlPacket>& record, uint32_t senderId, const std::string& senderName)
{
    using namespace agent::packet;
    Sender sender { senderId, senderName };
    switch (record->dwID) {
    case WPKT_OPPONENT_TEST:
        HandleOpponentTest(record, sender);
        return;
    case WPKT_DUEL_INVITE:
        HandleDuelInvite(record, sender);
        return;
    case WPKT_MUTED:
        HandleMuted(record, sender);
        return;
    default:
        Free(record);
        return;
    }
}

void InvitationPlayerGone(uint32_t playerId)
{
    if (playerId == 0 || playerId != gpd.m_dpidInvite)
        return;
    // Marked before the mark is taken: the inviting thread reads them in the
    // other order (see SendDuelInvitation).
    s_partnerLeft = playerId;
    (void)ClearInvitationOut(playerId);
    DuelWindowHooks hooks = Hooks();
    if (hooks.closeWaitingDialog)
        (void)hooks.closeWaitingDialog(DUEL_DIALOG_OK);
    if (hooks.acceptDialogOpen && hooks.acceptDialogOpen() && hooks.closeAcceptDialog)
        hooks.closeAcceptDialog(DUEL_DIALOG_CANCEL);
}

void InstallInvitationSessionWatch()
{
    agent::net::UpdateTransportWindowHooks([](agent::net::TransportWindowHooks& hooks) {
        hooks.invitationPlayerGone = [](uint32_t id) { InvitationPlayerGone(id); };
    });
}

void ResetInvitations()
{
    {
        std::lock_guard lock(s_mutedLock);
        s_mutedExpected.clear();
    }
    MarkInvitationOut(0);
    s_partnerLeft = 0;
    s_testTimeoutMs = OPPONENT_TEST_TIMEOUT_MS;
}

} // namespace agent::lobby
