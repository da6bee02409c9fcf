// Routing of received packets and the link-control and server handlers.
#include "agent/lobby/dispatcher.h"

#include "agent/core/debug_log.h"
#include "agent/core/gpd.h"
#include "agent/core/interface_block.h"
#include "agent/core/notices.h"
#include "agent/net/direct_play_access.h"
#include "agent/net/shutdown.h"
#include "agent/net/transport.h"
#include "agent/packet/byte_io.h"
#include "agent/packet/packet_list.h"
#include "agent/packet/packet_types.h"
#include "agent/packet/reliable.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace agent::lobby {

using agent::core::gpd;
using agent::packet::WdlPacket;
using namespace agent::packet;

namespace {

    constexpr const char* SOURCE = "Wardling";

    void Log(const char* text, uint32_t level, int line)
    {
        agent::core::WriteDebugString(text, level, SOURCE, line);
    }

    struct Sender {
        uint32_t id = 0;
        std::string name;
    };

    void Free(std::unique_ptr<WdlPacket>& record)
    {
        FreePacket(std::move(record));
        record.reset();
    }

    // The payload's first 32-bit value; false when the payload is too short.
    bool ReadU32(const WdlPacket& packet, uint32_t& value)
    {
        if (packet.dwSize < 4 || packet.hData.size() < 4)
            return false;
        value = static_cast<uint32_t>(packet.hData[0]) | (static_cast<uint32_t>(packet.hData[1]) << 8)
            | (static_cast<uint32_t>(packet.hData[2]) << 16) | (static_cast<uint32_t>(packet.hData[3]) << 24);
        return true;
    }

    void Reply(const Sender& sender, uint32_t type)
    {
        WdlPacket reply;
        reply.dwID = type;
        reply.AppID = WAPP_AGENT;
        (void)SendPacket(reply, sender.id);
    }

    void LogDropped(const char* what, const Sender& sender, int line)
    {
        char text[160];
        std::snprintf(text, sizeof text, "Dropped %s from %s(%lu), who may not send it", what,
            sender.name.c_str(), static_cast<unsigned long>(sender.id));
        Log(text, agent::core::LOG_ERROR, line);
    }

    bool FromOpponent(const Sender& sender)
    {
        return gpd.m_bOpponentRegistered != 0 && sender.id != 0 && sender.id == gpd.m_dpidOpponent;
    }

    bool FromHost(const Sender& sender)
    {
        return sender.id != 0 && sender.id == gpd.m_dpidHost;
    }

    void HandleSync(std::unique_ptr<WdlPacket>& record, const Sender& sender)
    {
        uint32_t code = 0;
        bool ok = ReadU32(*record, code);
        Free(record);
        if (!FromOpponent(sender)) {
            LogDropped("a synchronisation code", sender, __LINE__);
            return;
        }
        if (!ok)
            return;
        gpd.m_nSyncCode = static_cast<int32_t>(code);
        std::lock_guard lock(gpd.m_csSynchronize);
        agent::core::SetInterfaceEvent(agent::core::InterfaceEvent::Synchronize);
    }

    void HandleResendRequest(std::unique_ptr<WdlPacket>& record, const Sender& sender)
    {
        uint32_t number = 0;
        bool ok = ReadU32(*record, number);
        Free(record);
        if (!FromOpponent(sender)) {
            LogDropped("a resend request", sender, __LINE__);
            return;
        }
        if (!ok)
            return;
        std::unique_ptr<WdlPacket> kept = PacketList_Find(gpd.wdl_SendList, number);
        if (kept)
            ResendPacket(*kept, WDEST_OPPONENT);
    }

    void NotYetHandled(std::unique_ptr<WdlPacket>& record)
    {
        char text[96];
        std::snprintf(
            text, sizeof text, "Packet 0x%08lX is not yet handled", static_cast<unsigned long>(record->dwID));
        Log(text, agent::core::LOG_ERROR, __LINE__);
        Free(record);
    }

    // The codes of the packet table; everything else is unknown.
    bool IsKnownCode(uint32_t code)
    {
        switch (code) {
        case WPKT_SYNC:
        case WPKT_SYNC2:
        case WPKT_PING:
        case WPKT_PING_REPLY:
        case WPKT_RESEND_REQUEST:
        case WPKT_DUEL_INVITE:
        case WPKT_DUEL_ACCEPT:
        case WPKT_DUEL_DECLINE:
        case WPKT_DUEL_UNREGISTER:
        case WPKT_DUEL_PLAYER_RECORD:
        case WPKT_OPPONENT_DISCONNECT:
        case WPKT_MUTED:
        case WPKT_ALREADY_REGISTERED:
        case WPKT_DUEL_DROP:
        case WPKT_OPPONENT_TEST:
        case WPKT_INVITE_WITHDRAW:
        case WPKT_CONCEDE:
        case WPKT_CONCEDE_COUNTDOWN:
        case WPKT_CONCEDE_CANCEL:
        case WPKT_CHAT_REQUEST:
        case WPKT_CHAT_JOIN:
        case WPKT_CHAT_DECLINE:
        case WPKT_CHAT_BUSY:
        case WPKT_CHAT_FULL:
        case WPKT_CHAT_TEXT:
        case WPKT_CHAT_LEAVE:
        case WPKT_CHAT_SEATS:
        case WPKT_CHAT_RENAME:
        case WPKT_PRIVATE_MESSAGE:
        case WPKT_TAUNT:
        case WPKT_BOOTED:
        case WPKT_SERVER_ACCEPT:
        case WPKT_ACCESS_DENIED:
        case WPKT_REDIRECT:
        case WPKT_NEW_SCREEN_NAME:
        case WPKT_SERVER_MESSAGE:
        case WPKT_USER_ENTRY:
        case WPKT_PLAYER_DATA_REQUEST:
        case WPKT_PLAYER_DATA:
        case WPKT_USER_COUNT:
        case WPKT_STAT_RANK:
        case WPKT_STATUS_UPDATE:
            return true;
        default:
            return false;
        }
    }

    // Server packets (group 4) are taken only from the session's host player.
    bool IsServerCode(uint32_t code)
    {
        return (code & 0xFF000000u) == 0x04000000u || code == WPKT_USER_ENTRY || code == WPKT_USER_COUNT
            || code == WPKT_STATUS_UPDATE;
    }

    void HandleAgentPacket(std::unique_ptr<WdlPacket>& record, const Sender& sender)
    {
        uint32_t code = record->dwID;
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
        case WPKT_PING:
            Free(record);
            Reply(sender, WPKT_PING_REPLY);
            return;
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
        case WPKT_ACCESS_DENIED:
            agent::core::QueueNotice("ACCESSNO", 0, agent::core::NOTICE_SYSTEM);
            Free(record);
            return;
        default:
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
        uint32_t size = 8192;
        platform::dplay::HRESULT r = agent::net::WithDirectPlay(
            [&](platform::dplay::IDirectPlay4A& dp) { return dp.GetPlayerName(id, buffer.data(), &size); });
        if (r != platform::dplay::DP_OK)
            return std::string();
        const auto* name = reinterpret_cast<const platform::dplay::DPNAME*>(buffer.data());
        if (name->lpszShortNameA == nullptr)
            return std::string();
        return std::string(name->lpszShortNameA, strnlen(name->lpszShortNameA, SENDER_NAME_MAX));
    }

} // namespace

int DispatchPacket(std::unique_ptr<WdlPacket>& record, uint32_t senderId, const char* senderName)
{
    Sender sender;
    sender.id = senderId;
    if (senderName != nullptr)
        sender.name.assign(senderName, strnlen(senderName, SENDER_NAME_MAX));
    if (record->AppID == WAPP_GAME) {
        // Game packets come only from the opponent the game plays.
        if (!FromOpponent(sender)) {
            LogDropped("a game packet", sender, __LINE__);
            Free(record);
            return RECEIVE_RESULT_CONSUMED;
        }
        return RECEIVE_RESULT_GAME_PACKET;
    }
    if (record->dwID == WPKT_FACE_PICTURE) {
        NotYetHandled(record);
        return RECEIVE_RESULT_CONSUMED;
    }
    if (record->AppID == WAPP_AGENT) {
        if (record->dwID == WPKT_INVALID) {
            Free(record);
            Log("Wardling hurled an WPKT_INVALID into the bit bucket", agent::core::LOG_PROGRESS, __LINE__);
        } else if (IsKnownCode(record->dwID)) {
            HandleAgentPacket(record, sender);
        } else {
            Log("Unknown packet for Wardling", agent::core::LOG_ERROR, __LINE__);
            Free(record);
        }
        return RECEIVE_RESULT_CONSUMED;
    }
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
    record->dwID = 0;
    record->AppID = 0;
    ReleasePacketData(*record);
    uint32_t senderId = record->dwFrom;
    std::string senderName;
    if (gpd.m_bIsDPRunning != 0) {
        int r = agent::net::ReceiveDataDP(*record, senderId);
        if (r == agent::net::RECEIVE_ERROR) {
            Log("ReceiveDataDP returned an ERROR", agent::core::LOG_ERROR, __LINE__);
            return RECEIVE_RESULT_ERROR;
        }
        if (r == agent::net::RECEIVE_NOTHING || r == agent::net::RECEIVE_SYSTEM_HANDLED)
            return r;
        if (r == agent::net::RECEIVE_SESSION_LOST) {
            // The transport has posted "ERROR007" once; the session is gone,
            // so this side of it is taken down too and the network no longer
            // shows as running.
            Free(record);
            (void)agent::net::ShutdownNetwork();
            return RECEIVE_RESULT_CONSUMED;
        }
        senderName = SenderName(senderId);
    }
    return DispatchPacket(record, senderId, senderName.c_str());
}

int ProbePlayer(uint32_t playerId)
{
    WdlPacket ping;
    ping.dwID = WPKT_PING;
    ping.AppID = WAPP_AGENT;
    return SendPacket(ping, playerId);
}

} // namespace agent::lobby
