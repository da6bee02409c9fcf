// Routing of received packets and the link-control and server handlers.
#include "agent/lobby/dispatcher.h"

#include "agent/state/debug_log.h"
#include "agent/state/gpd.h"
#include "agent/state/interface_block.h"
#include "agent/state/notices.h"
#include "agent/state/text_table.h"
#include "agent/lobby/badges.h"
#include "agent/lobby/chat.h"
#include "agent/lobby/duel_link.h"
#include "agent/lobby/invitations.h"
#include "agent/lobby/lobby_notices.h"
#include "agent/state/net_state.h"
#include "agent/lobby/player_info_requests.h"
#include "protocol/wire/player_records.h"
#include "agent/lobby/players.h"
#include "agent/messages/message_record.h"
#include "agent/messages/message_store.h"
#include "agent/transport/direct_play_access.h"
#include "agent/transport/transport.h"
#include "agent/packet_lists/packet_list.h"
#include "protocol/wire/packet_sizes.h"
#include "protocol/wire/packet_types.h"
#include "agent/transport/reliable.h"
#include "platform/base/byte_io.h"
#include "platform/kernel/file.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace agent::lobby {

using agent::core::gpd;
using agent::packet::WdlPacket;
using namespace agent::packet;

namespace {

    // The session's shutdown, installed by the session layer above (see
    // SetSessionShutdown); guarded by s_sessionShutdownLock.
    std::mutex s_sessionShutdownLock;
    // Empty until SetSessionShutdown installs a function; ShutdownSession treats an empty one as a
    // failed shutdown.
    std::function<int()> s_sessionShutdown;

    // Takes this side out of the session. 0 when it is out; 1 when the
    // shutdown failed or none is installed.
    int ShutdownSession()
    {
        // The function is copied under the lock and called after the lock is released, so a long
        // shutdown never holds s_sessionShutdownLock and SetSessionShutdown is not blocked while
        // it runs.
        std::function<int()> shutdown;
        {
            std::lock_guard lock(s_sessionShutdownLock);
            shutdown = s_sessionShutdown;
        }
        // With nothing installed the result is 1, so EndSessionByServerVerdict stops and the
        // interface flags stay as they are.
        return shutdown ? shutdown() : 1;
    }

    // The log source tag carried by every log line written from this file.
    constexpr agent::core::LogSource Log { "Wardling" };

    // Who sent a packet: the transport id and the short name. The name is empty when DirectPlay is
    // not running, when the lookup fails, or for the opponent's game packets, whose name is never
    // looked up.
    struct Sender {
        uint32_t id = 0;
        std::string name;
    };

    // After this the record is null, so every handler reads what it needs from the payload before
    // calling it.
    void Free(std::unique_ptr<WdlPacket>& record)
    {
        FreePacket(std::move(record));
        record.reset();
    }

    // The data bytes a handler may read: the block, never past dwSize.
    size_t PayloadSize(const WdlPacket& packet)
    {
        // The smaller of the buffer and the declared size. For example, a 100-byte buffer with
        // dwSize 40 gives 40, and with dwSize 200 it gives 100.
        return packet.hData.size() < packet.dwSize ? packet.hData.size() : packet.dwSize;
    }

    // The payload's first 32-bit value. The size table has made sure the
    // codes read this way carry at least these four bytes.
    uint32_t PayloadU32(const WdlPacket& packet)
    {
        // The reader is bounded by PayloadSize, so it cannot read past either the buffer or
        // dwSize.
        platform::base::ByteReader reader(packet.hData.data(), PayloadSize(packet));
        return reader.U32();
    }

    // Codes whose short form logs a line of its own, which log readers know;
    // every other code logs the common line below.
    struct ShortPacketLine {
        uint32_t code;
        const char* text;
    };
    // Searched in order by HasLeastSize; a code not listed here gets the common line built from
    // the size rule's name and minimum.
    constexpr ShortPacketLine SHORT_PACKET_LINES[] = {
        { WPKT_OPPONENT_TEST, "Dropped a short opponent test answer" },
        { WPKT_FACE_PICTURE, "A face picture shorter than its header was refused" },
    };

    // The size table's check, made once before any handler reads the packet:
    // false (and one log line) when the payload is too short for its code.
    bool HasLeastSize(const WdlPacket& packet, const Sender& sender, int line)
    {
        size_t size = PayloadSize(packet);
        // Most packets pass here, and the check makes no log line.
        if (PacketSizeAllowed(packet.dwID, size))
            return true;
        // A listed code logs its own fixed text and skips the common line.
        for (const ShortPacketLine& known : SHORT_PACKET_LINES) {
            if (known.code == packet.dwID) {
                Log(known.text, agent::core::LOG_ERROR, line);
                return false;
            }
        }
        // The rule supplies the name and the minimum for the common line, for example "Dropped a
        // short X from name(7): 2 of 4 bytes".
        const PacketSizeRule* rule = FindPacketSizeRule(packet.dwID);
        char text[160];
        std::snprintf(text, sizeof text, "Dropped a short %s from %s(%lu): %lu of %lu bytes", rule->name,
            sender.name.c_str(), static_cast<unsigned long>(sender.id), static_cast<unsigned long>(size),
            static_cast<unsigned long>(rule->minimum));
        Log(text, agent::core::LOG_ERROR, line);
        return false;
    }

    // A bare reply in the agent class with no payload; the send result is not checked.
    void Reply(const Sender& sender, uint32_t type)
    {
        WdlPacket reply;
        reply.dwID = type;
        reply.AppID = WAPP_AGENT;
        (void)SendPacket(reply, sender.id);
    }

    // Sends a reply carrying `data` to the sender.
    void ReplyWith(const Sender& sender, uint32_t type, std::span<const uint8_t> data)
    {
        WdlPacket reply;
        reply.dwID = type;
        reply.AppID = WAPP_AGENT;
        // If the data cannot be attached, nothing is sent.
        if (!SetPacketData(reply, data))
            return;
        (void)SendPacket(reply, sender.id);
    }

    void LogDropped(const char* what, const Sender& sender, int line)
    {
        LogDroppedPacket(what, sender.id, sender.name, line);
    }

    bool FromOpponent(const Sender& sender)
    {
        // The nonzero check means an unknown sender (id 0) never passes, even while m_dpidOpponent
        // is also 0; the registered flag is tested first.
        return gpd.m_bOpponentRegistered != 0 && sender.id != 0 && sender.id == gpd.m_dpidOpponent;
    }

    bool FromHost(const Sender& sender)
    {
        // The same zero rule holds for the host: an id of 0 is never taken for the server.
        return sender.id != 0 && sender.id == gpd.m_dpidHost;
    }

    void HandleSync(std::unique_ptr<WdlPacket>& record, const Sender& sender)
    {
        // The code is read before Free nulls the record, and before the sender check, so the
        // record is freed on both paths.
        uint32_t code = PayloadU32(*record);
        Free(record);
        if (!FromOpponent(sender)) {
            LogDropped("a synchronisation code", sender, __LINE__);
            return;
        }
        // The code is stored before the event is raised, so whoever wakes on Synchronize reads the
        // new value. The event is set while m_csSynchronize is held.
        gpd.m_nSyncCode = static_cast<int32_t>(code);
        std::lock_guard lock(gpd.m_csSynchronize);
        agent::core::SetInterfaceEvent(agent::core::InterfaceEvent::Synchronize);
    }

    void HandleResendRequest(std::unique_ptr<WdlPacket>& record, const Sender& sender)
    {
        // The number is read first because the record is freed before the sender check.
        uint32_t number = PayloadU32(*record);
        Free(record);
        if (!FromOpponent(sender)) {
            LogDropped("a resend request", sender, __LINE__);
            return;
        }
        // Looks the packet number up in the list of kept sent packets. If no packet has that
        // number, the request is ignored without a log line.
        std::unique_ptr<WdlPacket> kept = PacketList_Find(gpd.wdl_SendList, number);
        if (kept)
            ResendPacket(*kept, WDEST_OPPONENT);
    }

    void StoreMessage(const Sender& sender, const std::string& text)
    {
        // Builds a text record from the sender. It is then announced as a system notice, appended
        // to the global message file, flagged on the message indicator and shown by a lobby
        // refresh, in that order.
        agent::messages::MessageRecord record = agent::messages::MakeMessageRecord(
            agent::messages::MSG_TEXT, sender.id, sender.name.c_str(), text.c_str());
        std::string notice = FormatSectionText("MSGRECEIVED", 0, agent::messages::MessageFromName(record));
        agent::core::QueueNotice(notice.c_str(), 1, agent::core::NOTICE_SYSTEM);
        (void)agent::messages::LogMessage(record, agent::messages::MESSAGE_FILE_KIND_GLOBAL);
        SetIndicator(INDICATOR_MESSAGE, 1);
        agent::net::RefreshLobbyWindow();
    }

    void HandlePrivateMessage(std::unique_ptr<WdlPacket>& record, const Sender& sender)
    {
        // A muted badge or our do-not-disturb flag refuses the message unread, and the sender is
        // told with WPKT_MUTED. Server messages have no such check.
        bool muted = BadgeOf(sender.name.c_str()) == BADGE_MUTED;
        bool doNotDisturb = (gpd.m_dwStatusFlags & STATUS_FLAG_DND) != 0;
        if (muted || doNotDisturb) {
            Free(record);
            Reply(sender, WPKT_MUTED);
            return;
        }
        // The text stops at its terminator, the payload's end, or MESSAGE_TEXT_SIZE - 1
        // characters, whichever comes first.
        std::string text = PayloadText(*record, agent::messages::MESSAGE_TEXT_SIZE - 1);
        StoreMessage(sender, text);
        Free(record);
        PlaySoundAsync(SOUND_MESSAGE);
    }

    void HandleServerMessage(std::unique_ptr<WdlPacket>& record, const Sender& sender)
    {
        std::string text = PayloadText(*record, agent::messages::MESSAGE_TEXT_SIZE - 1);
        StoreMessage(sender, text);
        Free(record);
        PlaySoundAsync(SOUND_MESSAGE);
    }

    // The opponent's taunt: its text goes to the notice line with the taunt
    // sound. (A refusal, WPKT_MUTED, is the invitations' and the chat's to
    // read: they know what was asked.)
    void HandleTaunt(std::unique_ptr<WdlPacket>& record)
    {
        // At most 255 characters are kept.
        std::string text = PayloadText(*record, 255);
        Free(record);
        {
            // The taunt field is shared with other threads and is written only under the player
            // lock.
            std::lock_guard lock(gpd.m_playerLock);
            SetFieldText(gpd.m_szTaunt, text);
        }
        agent::core::QueueNoticeText(text.c_str());
        PlaySoundAsync(SOUND_TAUNT);
    }

    // The server ended our session (boot or redirection).
    void EndSessionByServerVerdict()
    {
        // When the shutdown fails or none is installed, nothing further is done: the duel record,
        // the opponent and the flags stay as they are.
        if (ShutdownSession() != 0)
            return;
        // Must run before the flags are cleared below, which remove ISDUELACTIVE.
        if (agent::core::TestInterfaceFlags(agent::core::ISDUELACTIVE))
            AddDisconnectToActiveRecord();
        // Notify 0: the opponent is dropped locally and no WPKT_DUEL_UNREGISTER is sent.
        if (gpd.m_bOpponentRegistered != 0)
            UnregisterOpponent(0);
        agent::core::ClearInterfaceFlags(agent::core::ISNETALIVE | agent::core::ISDUELACTIVE);
    }

    void HandleBooted(std::unique_ptr<WdlPacket>& record)
    {
        // The reason is read before Free; the session is ended before any notice is queued.
        uint32_t reason = PayloadU32(*record);
        Free(record);
        EndSessionByServerVerdict();
        static constexpr const char* NOTICES[] = { "BOOTED_P", "BOOTED_M", "BOOTED_D" };
        // Reasons 0 to 2 pick a notice, so reason 1 gives "BOOTED_M". Any larger reason still ends
        // the session but queues no notice.
        if (reason < 3)
            agent::core::QueueNotice(NOTICES[reason], 0, agent::core::NOTICE_SYSTEM);
    }

    void HandleRedirect(std::unique_ptr<WdlPacket>& record)
    {
        // The address is only logged here; nothing in this handler connects to it.
        std::string address = PayloadText(*record, 255);
        Free(record);
        EndSessionByServerVerdict();
        // 320 bytes holds the fixed text plus an address of up to 255 characters.
        char text[320];
        std::snprintf(text, sizeof text, "The master server has redirected us to %s", address.c_str());
        Log(text, agent::core::LOG_PROGRESS, __LINE__);
    }

    void HandleNewScreenName(std::unique_ptr<WdlPacket>& record)
    {
        // The name is cut to SCREEN_NAME_MAX_LENGTH characters and replaces the local name under
        // the player lock.
        std::string name = PayloadText(*record, SCREEN_NAME_MAX_LENGTH);
        Free(record);
        {
            std::lock_guard lock(gpd.m_playerLock);
            SetFieldText(gpd.m_szLocalName, name);
        }
        char text[96];
        std::snprintf(text, sizeof text, "Server has assigned new screen name:  %s", name.c_str());
        Log(text, agent::core::LOG_PROGRESS, __LINE__);
    }

    void HandlePlayerDataRequest(std::unique_ptr<WdlPacket>& record, const Sender& sender)
    {
        // The request carries nothing that is read, so it is freed at once. No reply is sent
        // unless ReadActiveRecord returns 1.
        Free(record);
        Log("Sending player data as requested...", agent::core::LOG_PROGRESS, __LINE__);
        if (ReadActiveRecord() != 1)
            return;
        std::array<uint8_t, PLAYER_INFO_RECORD_SIZE> bytes;
        {
            std::lock_guard lock(gpd.m_playerLock);
            // The current status flags are copied into the local record before it is serialised,
            // so the reply carries them.
            gpd.m_localInfo.dwStatusFlags = gpd.m_dwStatusFlags;
            bytes = SerialisePlayerInfoRecord(gpd.m_localInfo);
        }
        ReplyWith(sender, WPKT_PLAYER_DATA, bytes);
    }

    void HandlePlayerData(std::unique_ptr<WdlPacket>& record, const Sender& sender)
    {
        // A record nobody asked this sender for (or one that comes after the
        // dialog gave up) is dropped. A short one never gets here: the asking
        // dialog times out instead of showing half of one.
        PlayerInfoBytes bytes {};
        std::copy_n(record->hData.begin(), PLAYER_INFO_RECORD_SIZE, bytes.begin());
        // False when no dialog is waiting on this sender's record; then only the log line below is
        // written.
        bool delivered = DeliverPlayerInfo(sender.id, bytes);
        if (!delivered)
            LogDropped("a player information record", sender, __LINE__);
        if (delivered) {
            {
                std::lock_guard lock(gpd.m_playerLock);
                // The copy is made before the PlayerInfo event is raised, so a waiter woken by it
                // finds the record already in place.
                std::copy_n(record->hData.begin(), PLAYER_INFO_RECORD_SIZE, gpd.m_recvPlayerInfo.begin());
            }
            Log("Setting the player data event", agent::core::LOG_PROGRESS, __LINE__);
            agent::core::SetInterfaceEvent(agent::core::InterfaceEvent::PlayerInfo);
        }
        // Freed last because both copies above read the payload.
        Free(record);
    }

    void HandleUserCount(std::unique_ptr<WdlPacket>& record)
    {
        // The count is stored before the UserCount event is raised.
        gpd.m_nUsers = static_cast<int32_t>(PayloadU32(*record));
        agent::core::SetInterfaceEvent(agent::core::InterfaceEvent::UserCount);
        Free(record);
    }

    void HandleStatRank(std::unique_ptr<WdlPacket>& record, const Sender& sender)
    {
        // An empty payload is a request: the reply carries our status text and our ranking. A
        // non-empty one is the server's answer, which is stored and then signalled.
        if (record->dwSize == 0) {
            Free(record);
            PlayerData data;
            SetFieldText(data.szStatus, LocalStatusText());
            {
                std::lock_guard lock(gpd.m_playerLock);
                data.dwQtlRanking = gpd.m_localInfo.dwQtlRanking;
            }
            ReplyWith(sender, WPKT_STAT_RANK, SerialisePlayerData(data));
            return;
        }
        {
            std::lock_guard lock(gpd.m_playerLock);
            std::copy_n(record->hData.begin(), PLAYER_DATA_SIZE, gpd.m_statRank.begin());
        }
        agent::core::SetInterfaceEvent(agent::core::InterfaceEvent::StatRank);
        Free(record);
    }

    void HandleStatusUpdate(std::unique_ptr<WdlPacket>& record, const Sender& sender)
    {
        PlayerData data;
        // When parsing fails the shown status is left unchanged; the record is freed on either
        // path.
        bool ok = ParsePlayerData(record->hData, data) == RecordResult::Ok;
        Free(record);
        if (ok)
            agent::net::SetRowShownStatus(sender.id, FieldText(data.szStatus).c_str());
    }

    void HandleUserEntry(std::unique_ptr<WdlPacket>& record)
    {
        // The row is built from the record before it is freed.
        agent::net::AddServerUserRow(*record);
        Free(record);
    }

    void NotYetHandled(std::unique_ptr<WdlPacket>& record)
    {
        // The code is printed as eight hexadecimal digits; the packet is then freed unread.
        char text[96];
        std::snprintf(
            text, sizeof text, "Packet 0x%08lX is not yet handled", static_cast<unsigned long>(record->dwID));
        Log(text, agent::core::LOG_ERROR, __LINE__);
        Free(record);
    }

    // Server packets (the server group and the server's player information)
    // are taken only from the session's server player.
    bool IsServerCode(uint32_t code)
    {
        // A code counts as a server packet if it is in the server group or is one of the four
        // player-information codes listed here.
        return PacketGroup(code) == PACKET_GROUP_SERVER || code == WPKT_USER_ENTRY || code == WPKT_USER_COUNT
            || code == WPKT_STATUS_UPDATE || code == WPKT_STAT_RANK;
    }

    void HandleAgentPacket(std::unique_ptr<WdlPacket>& record, const Sender& sender)
    {
        uint32_t code = record->dwID;
        // Made once, before the switch, so the server handlers below need no sender check of their
        // own.
        if (IsServerCode(code) && !FromHost(sender)) {
            LogDropped("a server packet", sender, __LINE__);
            Free(record);
            return;
        }
        switch (code) {
        case WPKT_SYNC:
        case WPKT_SYNC2:
            HandleSync(record, sender);
            return;
        // Any sender is answered; only the reply code, with no payload, goes back.
        case WPKT_PING:
            Free(record);
            Reply(sender, WPKT_PING_REPLY);
            return;
        // Raises the Ping event without checking which player answered.
        case WPKT_PING_REPLY:
            Free(record);
            agent::core::SetInterfaceEvent(agent::core::InterfaceEvent::Ping);
            return;
        case WPKT_RESEND_REQUEST:
            HandleResendRequest(record, sender);
            return;
        case WPKT_SERVER_ACCEPT:
            Log("The server has accepted us as one of its own!", agent::core::LOG_PROGRESS, __LINE__);
            Free(record);
            return;
        // Only a notice is queued; the session is not ended here.
        case WPKT_ACCESS_DENIED:
            agent::core::QueueNotice("ACCESSNO", 0, agent::core::NOTICE_SYSTEM);
            Free(record);
            return;
        case WPKT_BOOTED:
            HandleBooted(record);
            return;
        case WPKT_REDIRECT:
            HandleRedirect(record);
            return;
        case WPKT_NEW_SCREEN_NAME:
            HandleNewScreenName(record);
            return;
        case WPKT_SERVER_MESSAGE:
            HandleServerMessage(record, sender);
            return;
        case WPKT_PRIVATE_MESSAGE:
            HandlePrivateMessage(record, sender);
            return;
        case WPKT_TAUNT:
            HandleTaunt(record);
            return;
        case WPKT_USER_ENTRY:
            HandleUserEntry(record);
            return;
        case WPKT_PLAYER_DATA_REQUEST:
            HandlePlayerDataRequest(record, sender);
            return;
        case WPKT_PLAYER_DATA:
            HandlePlayerData(record, sender);
            return;
        case WPKT_USER_COUNT:
            HandleUserCount(record);
            return;
        case WPKT_STAT_RANK:
            HandleStatRank(record, sender);
            return;
        case WPKT_STATUS_UPDATE:
            HandleStatusUpdate(record, sender);
            return;
        default:
            // The remaining codes are passed to the duel, chat and invitation modules, in that
            // order. The module that takes a code also takes over freeing the record. A code with
            // a size rule that no module claims is logged and freed.
            if (IsDuelLinkCode(code))
                HandleDuelPacket(record, sender.id, sender.name);
            else if (IsChatCode(code))
                HandleChatPacket(record, sender.id, sender.name);
            else if (IsInvitationCode(code))
                HandleInvitationPacket(record, sender.id, sender.name);
            else
                NotYetHandled(record);
            return;
        }
    }

    // The sender's short name, cut to SENDER_NAME_MAX characters; empty when it
    // cannot be obtained.
    std::string SenderName(uint32_t id)
    {
        // The service writes a DPNAME and its strings: the buffer must be aligned
        // for the pointers in it.
        std::vector<uint64_t> buffer(8192 / sizeof(uint64_t));
        // In and out: the buffer's byte size going in, and what the service needs coming back. The
        // uint64_t vector supplies 8192 bytes with 8-byte alignment.
        uint32_t size = 8192;
        platform::dplay::HRESULT r = agent::net::WithDirectPlay(
            [&](platform::dplay::IDirectPlay4A& dp) { return dp.GetPlayerName(id, buffer.data(), &size); });
        // Any failure, including a buffer that is too small, yields an empty name rather than an
        // error.
        if (r != platform::dplay::DP_OK)
            return std::string();
        const auto* name = reinterpret_cast<const platform::dplay::DPNAME*>(buffer.data());
        if (name->lpszShortNameA == nullptr)
            return std::string();
        // The name stops at its terminator or at SENDER_NAME_MAX (19) characters.
        return std::string(name->lpszShortNameA, strnlen(name->lpszShortNameA, SENDER_NAME_MAX));
    }

} // namespace

std::string PayloadText(const WdlPacket& packet, size_t maxLength)
{
    // The same bound as PayloadSize, because this function is shared outside the file.
    size_t n = packet.hData.size() < packet.dwSize ? packet.hData.size() : packet.dwSize;
    const char* text = reinterpret_cast<const char*>(packet.hData.data());
    // strnlen stops at the payload's end when there is no terminator. For example, for "abc\0xyz"
    // with n = 7 the length is 3, and with maxLength 2 the result is "ab".
    size_t length = n == 0 ? 0 : strnlen(text, n);
    if (length > maxLength)
        length = maxLength;
    return std::string(text, length);
}

void LogDroppedPacket(const char* what, uint32_t senderId, const std::string& senderName, int line)
{
    char text[160];
    std::snprintf(text, sizeof text, "Dropped %s from %s(%lu), who may not send it", what, senderName.c_str(),
        static_cast<unsigned long>(senderId));
    Log(text, agent::core::LOG_ERROR, line);
}

int DispatchPacket(std::unique_ptr<WdlPacket>& record, uint32_t senderId, const char* senderName)
{
    // A null name leaves the name empty; a longer name is cut to SENDER_NAME_MAX characters.
    Sender sender;
    sender.id = senderId;
    if (senderName != nullptr)
        sender.name.assign(senderName, strnlen(senderName, SENDER_NAME_MAX));
    // Game packets are checked before the size table: only the registered opponent's are passed
    // on, and any other sender's are freed here.
    if (record->AppID == WAPP_GAME) {
        // Game packets come only from the opponent the game plays.
        if (!FromOpponent(sender)) {
            LogDropped("a game packet", sender, __LINE__);
            Free(record);
            return RECEIVE_RESULT_CONSUMED;
        }
        // The record is not freed: the receive thread keeps it as a game packet.
        return RECEIVE_RESULT_GAME_PACKET;
    }
    // Agent packets and face pictures (taken with any other class) are read
    // by handlers: the size table is checked for them here, once.
    bool read = record->AppID == WAPP_AGENT || record->dwID == WPKT_FACE_PICTURE;
    if (read && !HasLeastSize(*record, sender, __LINE__)) {
        Free(record);
        return RECEIVE_RESULT_CONSUMED;
    }
    // A face picture is taken whatever its class, and only from the opponent. WriteFacePicture
    // refuses a picture that names any file but the opponent's picture.
    if (record->dwID == WPKT_FACE_PICTURE) {
        if (!FromOpponent(sender))
            LogDropped("a face picture", sender, __LINE__);
        else
            (void)WriteFacePicture(*record);
        Free(record);
        return RECEIVE_RESULT_CONSUMED;
    }
    if (record->AppID == WAPP_AGENT) {
        // WPKT_INVALID is dropped with a progress line; a code with no size rule is logged as
        // unknown.
        if (record->dwID == WPKT_INVALID) {
            Free(record);
            Log("Wardling hurled an WPKT_INVALID into the bit bucket", agent::core::LOG_PROGRESS, __LINE__);
        } else if (FindPacketSizeRule(record->dwID) != nullptr) {
            HandleAgentPacket(record, sender);
        } else {
            Log("Unknown packet for Wardling", agent::core::LOG_ERROR, __LINE__);
            Free(record);
        }
        return RECEIVE_RESULT_CONSUMED;
    }
    // Other classes are only logged. A record whose id or class is still 0 is freed without a log
    // line.
    if (record->dwID != 0 && record->AppID != 0) {
        Log("Unhandled packet", agent::core::LOG_ERROR, __LINE__);
        char text[128];
        std::snprintf(text, sizeof text, "pkt :: dwID(%lu), AppID(%lu), dwSize(%lu)",
            static_cast<unsigned long>(record->dwID), static_cast<unsigned long>(record->AppID),
            static_cast<unsigned long>(record->dwSize));
        Log(text, agent::core::LOG_ERROR, __LINE__);
    }
    Free(record);
    return RECEIVE_RESULT_CONSUMED;
}

int ReceivePacket(std::unique_ptr<WdlPacket>& record)
{
    // Clears the id, the class and the data, so nothing left from an earlier packet is read as
    // this one's.
    record->dwID = 0;
    record->AppID = 0;
    ReleasePacketData(*record);
    // Starts as the record's dwFrom; without DirectPlay running no receive is made and no name is
    // looked up.
    uint32_t senderId = record->dwFrom;
    std::string senderName;
    if (gpd.m_bIsDPRunning != 0) {
        int r = agent::net::ReceiveDataDP(*record, senderId);
        if (r == agent::net::RECEIVE_ERROR) {
            Log("ReceiveDataDP returned an ERROR", agent::core::LOG_ERROR, __LINE__);
            // On an error the record is left with the caller, as it is for the two pass-through
            // results below.
            return RECEIVE_RESULT_ERROR;
        }
        if (r == agent::net::RECEIVE_NOTHING || r == agent::net::RECEIVE_SYSTEM_HANDLED)
            return r;
        if (r == agent::net::RECEIVE_SESSION_LOST) {
            // The transport has posted "ERROR007" once; the session is gone,
            // so this side of it is taken down too and the network no longer
            // shows as running.
            Free(record);
            (void)ShutdownSession();
            // The record is freed before the shutdown, and the result tells the caller there is
            // nothing left to read.
            return RECEIVE_RESULT_CONSUMED;
        }
        // The opponent's game packets go back to the receive thread without
        // looking at the sender's name; every other packet may use or log it.
        bool opponentGamePacket = record->AppID == WAPP_GAME && gpd.m_bOpponentRegistered != 0
            && senderId != 0 && senderId == gpd.m_dpidOpponent;
        // The name lookup is a DirectPlay call, so the opponent's game packets skip it on the game
        // path.
        if (!opponentGamePacket)
            senderName = SenderName(senderId);
    }
    // An empty name is passed as "" and not as null, so DispatchPacket keeps it empty.
    return DispatchPacket(record, senderId, senderName.c_str());
}

void SetSessionShutdown(std::function<int()> shutdown)
{
    std::lock_guard lock(s_sessionShutdownLock);
    // Passing an empty function uninstalls the shutdown; from then on ShutdownSession returns 1.
    s_sessionShutdown = std::move(shutdown);
}

int ProbePlayer(uint32_t playerId)
{
    WdlPacket ping;
    ping.dwID = WPKT_PING;
    ping.AppID = WAPP_AGENT;
    // A bare agent-class ping; the caller gets SendPacket's result unchanged.
    return SendPacket(ping, playerId);
}

} // namespace agent::lobby
