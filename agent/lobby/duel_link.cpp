// Registering and unregistering the opponent, posting outcomes, the face
// picture, and the handlers of the duel packets.
//
// Who may send what. A duel packet changes this player's link, so it is
// taken only from the player it concerns; others are dropped and logged:
//   WPKT_DUEL_ACCEPT          the player we invited, while our invitation to
//                             it is out; with none out it links nothing. An
//                             acceptance that crossed our withdrawal is
//                             answered with WPKT_DUEL_DECLINE (the accepter
//                             has linked itself already); any other is dropped
//   WPKT_DUEL_DECLINE         the player we invited, or the registered opponent
//   WPKT_ALREADY_REGISTERED   anyone; only the invited player closes the
//                             waiting dialog
//   WPKT_INVITE_WITHDRAW      anyone, for its own stored invitations; only the
//                             inviter being answered closes the accept dialog
//   every other code here     the registered opponent
#include "agent/lobby/duel_link.h"

#include "agent/state/debug_log.h"
#include "agent/state/gpd.h"
#include "agent/state/interface_block.h"
#include "agent/state/interface_services.h"
#include "agent/state/notices.h"
#include "agent/state/text_table.h"
#include "agent/lobby/lobby_notices.h"
#include "agent/state/net_state.h"
#include "protocol/wire/player_records.h"
#include "agent/lobby/players.h"
#include "agent/messages/message_record.h"
#include "agent/messages/message_store.h"
#include "agent/transport/transport.h"
#include "agent/packet_lists/packet_list.h"
#include "protocol/wire/packet_types.h"
#include "agent/transport/reliable.h"
#include "platform/base/byte_io.h"
#include "platform/kernel/file.h"
#include "platform/kernel/path.h"
#include "platform/kernel/threads.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

namespace agent::lobby {

using agent::core::gpd;

namespace {

    constexpr agent::core::LogSource Log { "Wardling" };

    std::mutex s_hooksLock;
    DuelWindowHooks s_hooks;

    DuelWindowHooks Hooks()
    {
        std::lock_guard lock(s_hooksLock);
        return s_hooks;
    }

    // The invited player while our invitation is out, 0 otherwise.
    std::atomic<uint32_t> s_invitationOut { 0 };

    // Players whose invitation we withdrew and whose acceptance may still be
    // on its way. A few are enough: one invitation is out at a time, and an
    // acceptance follows its withdrawal within a round trip.
    constexpr size_t WITHDRAWALS_REMEMBERED = 8;
    std::mutex s_withdrawnLock;
    std::deque<uint32_t> s_withdrawn;

    void ForgetWithdrawal(uint32_t playerId)
    {
        std::lock_guard lock(s_withdrawnLock);
        std::erase(s_withdrawn, playerId);
    }

    // True (once) when our invitation to `playerId` was withdrawn.
    bool TakeWithdrawal(uint32_t playerId)
    {
        std::lock_guard lock(s_withdrawnLock);
        auto it = std::find(s_withdrawn.begin(), s_withdrawn.end(), playerId);
        if (it == s_withdrawn.end())
            return false;
        s_withdrawn.erase(it);
        return true;
    }

    // One forfeit prompt at a time; its thread marks its end here.
    std::mutex s_forfeitLock;
    std::condition_variable s_forfeitEnded;
    bool s_forfeitOpen = false;

} // namespace

void RegisterOpponent(uint32_t playerId, const char* name)
{
    {
        std::lock_guard lock(gpd.m_playerLock);
        SetFieldText(gpd.m_szOpponentName, name != nullptr ? name : "");
    }
    gpd.m_dpidOpponent = playerId;
    gpd.m_bOpponentRegistered = 1;
    agent::core::SetInterfaceFlags(agent::core::ISOPPREGISTERED);
    SetNetState(NETSTATE_OPPONENT);
}

void UnregisterOpponent(int notify)
{
    if (gpd.m_bIsDPRunning != 0 && gpd.m_bOpponentRegistered != 0) {
        if (notify == 1) {
            agent::packet::WdlPacket packet;
            packet.dwID = agent::packet::WPKT_DUEL_UNREGISTER;
            packet.AppID = agent::packet::WAPP_AGENT;
            uint32_t opponent = gpd.m_dpidOpponent;
            (void)agent::packet::SendPacket(packet, opponent);
        }
        agent::core::QueueNotice("UNREGISTER", 0, agent::core::NOTICE_SYSTEM);
        agent::net::RefreshLobbyWindow();
    }
    gpd.m_dpidOpponent = 0;
    gpd.m_bAvailable = 1;
    gpd.m_bInvitePending = 0;
    gpd.m_bOpponentRegistered = 0;
    {
        std::lock_guard lock(gpd.m_playerLock);
        gpd.m_szOpponentName.fill('\0');
    }
    agent::net::RefreshLobbyWindow();
    agent::core::ClearInterfaceFlags(
        agent::core::ISOPPJOINING | agent::core::OPPRECORDREADY | agent::core::ISOPPREGISTERED);
    platform::kernel::RemoveFile(OPPONENT_RECORD_FILE);
    platform::kernel::RemoveFile(OPPONENT_PICTURE_FILE);
    SetNetState(gpd.m_nUsers > 1 ? NETSTATE_USERS : NETSTATE_CONNECTED);
    agent::packet::PacketList_Clear(gpd.wdl_SendList);
    agent::packet::PacketList_Clear(gpd.wdl_RecvList);
    SetPlayerData();
}

void ResetSequenceCounters()
{
    gpd.m_dwNextSendSeq = 0;
    gpd.m_dwNextRecvSeq = 0;
}

uint32_t PostOutcome(uint32_t code, uint32_t playerId)
{
    if (!agent::core::TestInterfaceFlags(agent::core::ISDUELACTIVE) || gpd.m_bOpponentRegistered == 0)
        return 0;
    std::lock_guard lock(gpd.m_playerLock);
    switch (code) {
    case agent::core::GC_OUTCOME_WIN:
        Log("Posting GC_OUTCOME_WIN", agent::core::LOG_PROGRESS, __LINE__);
        break;
    case agent::core::GC_OUTCOME_LOSE:
        Log("Posting GC_OUTCOME_LOSE", agent::core::LOG_PROGRESS, __LINE__);
        break;
    case agent::core::GC_OUTCOME_DRAW:
        Log("Posting GC_OUTCOME_DRAW", agent::core::LOG_PROGRESS, __LINE__);
        break;
    case agent::core::GC_OUTCOME_CONCEDE:
        Log("Posting GC_OUTCOME_CONCEDE", agent::core::LOG_PROGRESS, __LINE__);
        ++gpd.m_localInfo.byConcedeRate;
        break;
    case agent::core::GC_OUTCOME_NOTHING:
        Log("Posting NOTHING.  Nothing at all.  Sorry.", agent::core::LOG_PROGRESS, __LINE__);
        break;
    case agent::core::GC_OUTCOME_DISCONNECT:
        Log("Posting GC_OUTCOME_DISCONNECT", agent::core::LOG_PROGRESS, __LINE__);
        ++gpd.m_localInfo.byDisconnectRate;
        break;
    default:
        Log("Posting GC_OUTCOME_NONE (default case)", agent::core::LOG_PROGRESS, __LINE__);
        break;
    }
    return playerId;
}

int SendFacePicture(uint32_t appClass)
{
    if (gpd.m_bOpponentRegistered == 0)
        return 1;
    std::string faceName;
    {
        std::lock_guard lock(gpd.m_playerLock);
        faceName = FieldText(gpd.m_szFaceName);
    }
    // The face name comes from the game's record file; it must stay a name
    // inside the picture folder.
    if (!platform::kernel::IsPlainFileName(faceName + ".pic"))
        return 1;
    std::string path = std::string(FACE_PICTURE_FOLDER) + "\\" + faceName + ".pic";
    auto bytes = platform::kernel::ReadWholeFile(path, FACE_PICTURE_MAX_BYTES);
    if (!bytes)
        return 1;
    agent::packet::WdlPacket packet;
    packet.dwID = agent::packet::WPKT_FACE_PICTURE;
    packet.AppID = appClass;
    if (!agent::packet::AllocPacketData(packet, static_cast<uint32_t>(FACE_HEADER_SIZE + bytes->size())))
        return 0;
    // The name field: the file name, zero-padded.
    platform::base::ByteWriter writer(std::span<uint8_t>(packet.hData));
    const std::string_view name = OPPONENT_PICTURE_FILE;
    writer.Bytes(name.data(), name.size());
    static constexpr std::array<uint8_t, FACE_NAME_FIELD_SIZE> PADDING {};
    writer.Bytes(PADDING.data(), FACE_NAME_FIELD_SIZE - name.size());
    writer.U32(static_cast<uint32_t>(bytes->size()));
    writer.Bytes(bytes->data(), bytes->size());
    if (agent::packet::SendPacket(packet, agent::packet::WDEST_OPPONENT) != 0)
        Log("Could not send your face file to WDEST_OPPONENT", agent::core::LOG_ERROR, __LINE__);
    return 0;
}

int WriteFacePicture(const agent::packet::WdlPacket& packet)
{
    // The dispatcher has dropped a picture shorter than its header; a reader
    // that still runs short refuses it below without reading past it.
    platform::base::ByteReader reader(packet.hData);
    std::span<const uint8_t> field = reader.Bytes(FACE_NAME_FIELD_SIZE);
    const uint32_t n = reader.U32();
    if (!reader.Ok())
        return 1;
    std::string name(reinterpret_cast<const char*>(field.data()),
        strnlen(reinterpret_cast<const char*>(field.data()), field.size()));
    // The sender names the file; the only file a peer may write is the
    // opponent's picture, whatever it asks for.
    if (name != OPPONENT_PICTURE_FILE) {
        Log("A face picture naming another file was refused", agent::core::LOG_ERROR, __LINE__);
        return 1;
    }
    std::span<const uint8_t> picture = reader.Bytes(n);
    if (!reader.Ok()) {
        Log("A face picture longer than its packet was refused", agent::core::LOG_ERROR, __LINE__);
        return 1;
    }
    // As for the opponent's record: the folder may not exist yet.
    (void)platform::kernel::CreateFolder("Orbweave");
    return platform::kernel::WriteFileAtomically(OPPONENT_PICTURE_FILE, picture) ? 0 : 1;
}

void InstallDuelLink()
{
    agent::core::UpdateInterfaceServices([](agent::core::InterfaceServices& services) {
        services.registeredOpponent
            = []() -> uint32_t { return gpd.m_bOpponentRegistered != 0 ? gpd.m_dpidOpponent.load() : 0; };
        services.unregisterOpponent = [](int notify) { UnregisterOpponent(notify); };
        services.postOutcome
            = [](uint32_t outcome, uint32_t playerId) { return PostOutcome(outcome, playerId); };
    });
}

// ---- The duel packets.

namespace {

    using agent::packet::WdlPacket;

    struct DuelSender {
        uint32_t id = 0;
        const std::string& name;
    };

    void Free(std::unique_ptr<WdlPacket>& record)
    {
        agent::packet::FreePacket(std::move(record));
        record.reset();
    }

    void RedrawAndRefreshLobby()
    {
        DuelWindowHooks hooks = Hooks();
        if (hooks.redrawLobby)
            hooks.redrawLobby();
        agent::net::RefreshLobbyWindow();
    }

    bool CloseWaitingDialog(int result)
    {
        DuelWindowHooks hooks = Hooks();
        return hooks.closeWaitingDialog ? hooks.closeWaitingDialog(result) : false;
    }

    bool FromOpponent(const DuelSender& sender)
    {
        return gpd.m_bOpponentRegistered != 0 && sender.id != 0 && sender.id == gpd.m_dpidOpponent;
    }

    bool FromInvitee(const DuelSender& sender)
    {
        uint32_t invited = gpd.m_dpidInvite;
        return invited != 0 && sender.id == invited;
    }

    void LogDropped(uint32_t code, const DuelSender& sender, int line)
    {
        char text[160];
        std::snprintf(text, sizeof text, "Dropped duel packet 0x%08lX from %s(%lu), who may not send it",
            static_cast<unsigned long>(code), sender.name.c_str(), static_cast<unsigned long>(sender.id));
        Log(text, agent::core::LOG_ERROR, line);
    }

    bool MaySend(uint32_t code, const DuelSender& sender)
    {
        using namespace agent::packet;
        switch (code) {
        case WPKT_DUEL_ACCEPT:
            // Checked again as the mark is taken (HandleAccept); a late one
            // from a player we withdrew from is answered there.
            return sender.id != 0;
        case WPKT_DUEL_DECLINE:
            return FromInvitee(sender) || FromOpponent(sender);
        case WPKT_ALREADY_REGISTERED:
        case WPKT_INVITE_WITHDRAW:
            return true;
        default:
            return FromOpponent(sender);
        }
    }

    // An acceptance of no invitation out. The one that crossed our
    // withdrawal comes from a player who has linked itself to us already: it
    // is told no, once, unless we are linked with it after all.
    void AnswerLateAccept(const DuelSender& sender)
    {
        bool linkedWithSender = gpd.m_bOpponentRegistered != 0 && gpd.m_dpidOpponent == sender.id;
        if (!TakeWithdrawal(sender.id) || linkedWithSender) {
            LogDropped(agent::packet::WPKT_DUEL_ACCEPT, sender, __LINE__);
            return;
        }
        char text[160];
        std::snprintf(text, sizeof text,
            "A late acceptance from %s(%lu) of a withdrawn invitation was declined", sender.name.c_str(),
            static_cast<unsigned long>(sender.id));
        Log(text, agent::core::LOG_PROGRESS, __LINE__);
        (void)SendBarePacket(agent::packet::WPKT_DUEL_DECLINE, sender.id);
    }

    // The invitee took our invitation: the link is set up on this side.
    void HandleAccept(std::unique_ptr<WdlPacket>& record, const DuelSender& sender)
    {
        // Taking the mark decides the race with a withdrawal on the inviting
        // thread: whichever side takes it, the other finds it gone.
        if (!FromInvitee(sender) || !ClearInvitationOut(sender.id)) {
            AnswerLateAccept(sender);
            Free(record);
            return;
        }
        gpd.m_dpidInvite = 0;
        gpd.m_bInvitePending = 0;
        (void)CloseWaitingDialog(DUEL_DIALOG_OK);
        if (gpd.m_bOpponentRegistered != 0) {
            Free(record);
            return;
        }
        ResetSequenceCounters();
        agent::core::SetInterfaceFlags(agent::core::ISOPPJOINING);
        RegisterOpponent(sender.id, sender.name.c_str());
        SetPlayerData();
        SendLocalRecordTo(sender.id);
        RedrawAndRefreshLobby();
        if (gpd.m_bIsDPRunning != 0)
            (void)SendFacePicture(agent::packet::WAPP_AGENT);
        PostLiteralNotice(FormatSectionText("MSGDUELACCEPT", 0, sender.name));
        Free(record);
    }

    void HandleDecline(std::unique_ptr<WdlPacket>& record, const DuelSender& sender)
    {
        (void)ClearInvitationOut(sender.id);
        (void)CloseWaitingDialog(DUEL_DIALOG_OK);
        gpd.m_bOpponentRegistered = 0;
        gpd.m_bInvitePending = 0;
        UnregisterOpponent(0);
        PostLiteralNotice(FormatSectionText("MSGDUELDECLINE", 0, sender.name));
        Free(record);
    }

    void HandleAlreadyRegistered(std::unique_ptr<WdlPacket>& record, const DuelSender& sender)
    {
        PostSystemNotice("ALREADY_REGISTERED");
        if (FromInvitee(sender)) {
            // The refusal ends our invitation: a later acceptance from the
            // same player is no answer to it.
            (void)ClearInvitationOut(sender.id);
            (void)CloseWaitingDialog(DUEL_DIALOG_CANCEL);
        }
        Free(record);
    }

    void HandleInviteWithdraw(std::unique_ptr<WdlPacket>& record, const DuelSender& sender)
    {
        DuelWindowHooks hooks = Hooks();
        // Only the inviter being answered may close the dialog that answers it.
        if (FromInvitee(sender) && hooks.acceptDialogOpen && hooks.acceptDialogOpen()) {
            Log("Closing the A/D window", agent::core::LOG_PROGRESS, __LINE__);
            if (hooks.closeAcceptDialog)
                hooks.closeAcceptDialog(DUEL_DIALOG_CANCEL);
        }
        (void)agent::messages::RemoveInvitationsFrom(agent::messages::MESSAGE_FILE_GLOBAL, sender.id);
        agent::net::RefreshLobbyWindow();
        PostLiteralNotice(FormatSectionText("INVITE_TEXT", 3, sender.name));
        Free(record);
    }

    void HandleUnregister(std::unique_ptr<WdlPacket>& record)
    {
        Free(record);
        (void)PostOutcome(agent::core::GC_OUTCOME_DISCONNECT, gpd.m_dpidOpponent);
        UnregisterOpponent(0);
        PostSystemNotice("OPPONENTDROP");
        RedrawAndRefreshLobby();
    }

    // Entering the drop state starts the thread that settles it again.
    void ShowDropWhileDueling()
    {
        if (agent::core::TestInterfaceFlags(agent::core::ISDUELACTIVE))
            SetNetState(NETSTATE_DROP);
    }

    void HandleOpponentDisconnect(std::unique_ptr<WdlPacket>& record)
    {
        (void)PostOutcome(agent::core::GC_OUTCOME_DISCONNECT, gpd.m_dpidOpponent);
        ShowDropWhileDueling();
        Free(record);
        UnregisterOpponent(0);
        PostSystemNotice("OPPNT_DISCONNECT");
    }

    void HandleDuelDrop(std::unique_ptr<WdlPacket>& record)
    {
        (void)PostOutcome(agent::core::GC_OUTCOME_NOTHING, gpd.m_dpidOpponent);
        UnregisterOpponent(0);
        ShowDropWhileDueling();
        Log("DUEL_DROP", agent::core::LOG_ERROR, __LINE__);
        PostSystemNotice("DUEL_DROP");
        Free(record);
    }

    void ForfeitPromptThread()
    {
        DuelWindowHooks hooks = Hooks();
        int result = 0;
        if (hooks.runForfeitPrompt)
            result = hooks.runForfeitPrompt();
        else
            Log("No forfeit prompt to show", agent::core::LOG_ERROR, __LINE__);
        if (result == DUEL_DIALOG_CANCEL)
            (void)SendBarePacket(agent::packet::WPKT_CONCEDE_CANCEL, agent::packet::WDEST_OPPONENT);
        std::lock_guard lock(s_forfeitLock);
        s_forfeitOpen = false;
        s_forfeitEnded.notify_all();
    }

    void HandleConcedeCountdown(std::unique_ptr<WdlPacket>& record)
    {
        Free(record);
        {
            // A second count-down while the prompt is up asks the same
            // question; the open prompt answers it.
            std::lock_guard lock(s_forfeitLock);
            if (s_forfeitOpen)
                return;
            s_forfeitOpen = true;
        }
        if (!platform::kernel::StartBackgroundThread(ForfeitPromptThread)) {
            Log("Could not start the forfeit prompt thread", agent::core::LOG_ERROR, __LINE__);
            std::lock_guard lock(s_forfeitLock);
            s_forfeitOpen = false;
            s_forfeitEnded.notify_all();
        }
    }

    void HandleConcedeCancel(std::unique_ptr<WdlPacket>& record)
    {
        Free(record);
        DuelWindowHooks hooks = Hooks();
        if (hooks.commandCountdownDialog)
            hooks.commandCountdownDialog(COUNTDOWN_CANCEL_COMMAND);
    }

    void HandleConcede(std::unique_ptr<WdlPacket>& record)
    {
        Log("Hiding forfeit dialog", agent::core::LOG_PROGRESS, __LINE__);
        DuelWindowHooks hooks = Hooks();
        if (hooks.closeForfeitPrompt)
            hooks.closeForfeitPrompt(DUEL_DIALOG_OK);
        (void)PostOutcome(agent::core::GC_OUTCOME_WIN, gpd.m_dpidOpponent);
        UnregisterOpponent(0);
        Free(record);
    }

} // namespace

void SendLocalRecordTo(uint32_t destination)
{
    agent::packet::WdlPacket packet;
    packet.dwID = agent::packet::WPKT_DUEL_PLAYER_RECORD;
    packet.AppID = agent::packet::WAPP_AGENT;
    std::array<uint8_t, SCREEN_NAME_RECORD_SIZE> image;
    {
        std::lock_guard lock(gpd.m_playerLock);
        image = gpd.m_activeRecordImage;
    }
    if (agent::packet::SetPacketData(packet, image))
        (void)agent::packet::SendPacket(packet, destination);
}

uint32_t InvitationOutTo()
{
    return s_invitationOut.load();
}

void MarkInvitationOut(uint32_t playerId)
{
    // A new invitation to a player replaces what we withdrew from it before;
    // taking every mark away (the session ended) forgets all withdrawals.
    if (playerId != 0) {
        ForgetWithdrawal(playerId);
    } else {
        std::lock_guard lock(s_withdrawnLock);
        s_withdrawn.clear();
    }
    s_invitationOut = playerId;
}

bool ClearInvitationOut(uint32_t playerId)
{
    uint32_t expected = playerId;
    return playerId != 0 && s_invitationOut.compare_exchange_strong(expected, 0);
}

void MarkInvitationWithdrawn(uint32_t playerId)
{
    std::lock_guard lock(s_withdrawnLock);
    if (s_withdrawn.size() >= WITHDRAWALS_REMEMBERED)
        s_withdrawn.pop_front();
    s_withdrawn.push_back(playerId);
}

void AnnounceConcedeCountdown()
{
    (void)SendBarePacket(agent::packet::WPKT_CONCEDE_COUNTDOWN, agent::packet::WDEST_OPPONENT);
}

void ConcedeAtCountdownEnd()
{
    if (gpd.m_bOpponentRegistered == 0)
        return;
    (void)SendBarePacket(agent::packet::WPKT_CONCEDE, agent::packet::WDEST_OPPONENT);
    (void)PostOutcome(agent::core::GC_OUTCOME_CONCEDE, gpd.m_dpidOpponent);
    UnregisterOpponent(1);
    PostSystemNotice("UNREGISTER");
    agent::net::RefreshLobbyWindow();
}

void SetDuelWindowHooks(const DuelWindowHooks& hooks)
{
    std::lock_guard lock(s_hooksLock);
    s_hooks = hooks;
}

void UpdateDuelWindowHooks(const std::function<void(DuelWindowHooks&)>& update)
{
    std::lock_guard lock(s_hooksLock);
    update(s_hooks);
}

DuelWindowHooks CurrentDuelWindowHooks()
{
    return Hooks();
}

bool IsDuelLinkCode(uint32_t code)
{
    using namespace agent::packet;
    switch (code) {
    case WPKT_DUEL_ACCEPT:
    case WPKT_DUEL_DECLINE:
    case WPKT_ALREADY_REGISTERED:
    case WPKT_INVITE_WITHDRAW:
    case WPKT_DUEL_PLAYER_RECORD:
    case WPKT_DUEL_UNREGISTER:
    case WPKT_OPPONENT_DISCONNECT:
    case WPKT_DUEL_DROP:
    case WPKT_CONCEDE_COUNTDOWN:
    case WPKT_CONCEDE_CANCEL:
    case WPKT_CONCEDE:
        return true;
    default:
        return false;
    }
}

void HandleDuelPacket(
    std::unique_ptr<agent::packet::WdlPacket>& record, uint32_t senderId, const std::string& senderName)
{
    using namespace agent::packet;
    DuelSender sender { senderId, senderName };
    uint32_t code = record->dwID;
    if (!MaySend(code, sender)) {
        LogDropped(code, sender, __LINE__);
        Free(record);
        return;
    }
    switch (code) {
    case WPKT_DUEL_ACCEPT:
        HandleAccept(record, sender);
        return;
    case WPKT_DUEL_DECLINE:
        HandleDecline(record, sender);
        return;
    case WPKT_ALREADY_REGISTERED:
        HandleAlreadyRegistered(record, sender);
        return;
    case WPKT_INVITE_WITHDRAW:
        HandleInviteWithdraw(record, sender);
        return;
    case WPKT_DUEL_PLAYER_RECORD:
        (void)WriteOpponentRecord(*record);
        Free(record);
        return;
    case WPKT_DUEL_UNREGISTER:
        HandleUnregister(record);
        return;
    case WPKT_OPPONENT_DISCONNECT:
        HandleOpponentDisconnect(record);
        return;
    case WPKT_DUEL_DROP:
        HandleDuelDrop(record);
        return;
    case WPKT_CONCEDE_COUNTDOWN:
        HandleConcedeCountdown(record);
        return;
    case WPKT_CONCEDE_CANCEL:
        HandleConcedeCancel(record);
        return;
    case WPKT_CONCEDE:
        HandleConcede(record);
        return;
    default:
        Free(record);
        return;
    }
}

bool WaitForForfeitPrompt(uint32_t timeoutMs)
{
    std::unique_lock lock(s_forfeitLock);
    return s_forfeitEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return !s_forfeitOpen; });
}

} // namespace agent::lobby
