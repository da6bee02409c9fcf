// Transport send and receive over the session object.
#include "agent/transport/transport.h"

#include "agent/state/debug_log.h"
#include "agent/state/gpd.h"
#include "agent/state/interface_block.h"
#include "agent/state/interface_services.h"
#include "agent/state/notices.h"
#include "agent/state/net_state.h"
#include "agent/transport/direct_play_access.h"
#include "protocol/wire/packet_types.h"
#include "platform/base/byte_io.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace agent::net {

using namespace platform::dplay;
using agent::core::gpd;

namespace {

    constexpr agent::core::LogSource Log { "Wardling" };

    std::mutex g_hookLock;
    TransportWindowHooks g_hooks;

    TransportWindowHooks Hooks()
    {
        std::lock_guard lock(g_hookLock);
        return g_hooks;
    }

    void LogSendFailure(HRESULT r, DPID target, size_t length)
    {
        if (r == DPERR_INVALIDPARAMS) {
            Log("DirectPlay->Send() was passed invalid params", agent::core::LOG_ERROR, __LINE__);
            char line[200];
            std::snprintf(line, sizeof line,
                "Send(lpDirectPlay3A, (from)%lu, (to)%lu, DPSEND_GUARANTEED, (data), (datasize)%lu",
                static_cast<unsigned long>(gpd.m_dpidLocal.load()), static_cast<unsigned long>(target),
                static_cast<unsigned long>(length));
            Log(line, agent::core::LOG_ERROR, __LINE__);
        } else if (r == DPERR_INVALIDOBJECT) {
            Log("DirectPlay->Send() was given an invalid object", agent::core::LOG_ERROR, __LINE__);
        } else if (r == DPERR_INVALIDPLAYER) {
            Log("DirectPlay->Send() attempted to send to an invalid player", agent::core::LOG_ERROR,
                __LINE__);
        } else if (r == DPERR_SENDTOOBIG) {
            Log("DirectPlay->Send() was given too much data!", agent::core::LOG_ERROR, __LINE__);
        }
    }

    // The session hands system messages over as records whose pointers point into
    // the same buffer; the buffer is a vector of pointer-sized words so it is
    // aligned for them.
    using MessageBuffer = std::vector<uint64_t>;

    const uint8_t* Bytes(const MessageBuffer& buffer)
    {
        return reinterpret_cast<const uint8_t*>(buffer.data());
    }

    // A player joined: counted, and shown in an open lobby.
    void OnPlayerCreated(const MessageBuffer& buffer)
    {
        const auto* msg = reinterpret_cast<const DPMSG_CREATEPLAYERORGROUP*>(buffer.data());
        if (msg->dwPlayerType == DPPLAYERTYPE_PLAYER) {
            // A lobby server that comes after us is still the session's host
            // player only when we know of none yet.
            if ((msg->dwFlags & DPPLAYER_SERVERPLAYER) != 0 && gpd.m_dpidHost == 0 && gpd.m_bIsHost == 0)
                gpd.m_dpidHost = msg->dpId;
            CountUserIn();
            // A newcomer shows in an open lobby at once, as a player who
            // leaves disappears at once, instead of at the next periodic
            // refresh half a minute later.
            RefreshLobbyWindow();
        }
    }

    // A player left: counted out, the lobby's listeners told, and a duel
    // with it ended as a disconnect.
    void OnPlayerDestroyed(const MessageBuffer& buffer)
    {
        const auto* msg = reinterpret_cast<const DPMSG_DESTROYPLAYERORGROUP*>(buffer.data());
        if (msg->dwPlayerType != DPPLAYERTYPE_PLAYER)
            return;
        CountUserOut();
        if (msg->dpId == gpd.m_dpidHost)
            gpd.m_dpidHost = 0;
        TransportWindowHooks told = Hooks();
        for (const auto& hook : { told.chatPlayerGone, told.invitationPlayerGone }) {
            if (hook)
                hook(msg->dpId);
        }
        if (msg->dpId != 0 && msg->dpId == gpd.m_dpidOpponent) {
            agent::core::QueueNotice("OPPONENTDROP", 0, agent::core::NOTICE_SYSTEM);
            // The duel link sits above the transport: it is reached through
            // the services it installs (agent/lobby/duel_link.h).
            const agent::core::InterfaceServices services = agent::core::CurrentInterfaceServices();
            if (agent::core::TestInterfaceFlags(agent::core::ISDUELACTIVE)) {
                if (services.postOutcome)
                    (void)services.postOutcome(agent::core::GC_OUTCOME_DISCONNECT, msg->dpId);
                agent::lobby::SetNetState(agent::lobby::NETSTATE_DROP);
            }
            if (services.unregisterOpponent)
                services.unregisterOpponent(0);
        }
    }

    // A player published its data: the status text and the ranking its row shows.
    void OnPlayerData(const MessageBuffer& buffer)
    {
        const auto* msg = reinterpret_cast<const DPMSG_SETPLAYERORGROUPDATA*>(buffer.data());
        TransportWindowHooks hooks = Hooks();
        if (hooks.setRowShownStatus && msg->lpData != nullptr) {
            // The status text is at most the first 16 bytes, cut there when a
            // peer published no terminator.
            char status[17] = {};
            uint32_t n = msg->dwDataSize < 16 ? msg->dwDataSize : 16;
            std::memcpy(status, msg->lpData, n);
            hooks.setRowShownStatus(msg->dpId, status);
        }
        // The ranking follows the status in the published data. A newcomer
        // publishes both right after it joins, often after the lobby has
        // listed it: without this its row would show 0 until the next
        // refresh.
        if (hooks.setRowRating && msg->lpData != nullptr && msg->dwDataSize >= 20) {
            platform::base::ByteReader reader(static_cast<const uint8_t*>(msg->lpData), msg->dwDataSize);
            reader.Skip(16);
            hooks.setRowRating(msg->dpId, reader.U32());
        }
    }

    // A player took a new name: its row shows it.
    void OnPlayerName(const MessageBuffer& buffer)
    {
        const auto* msg = reinterpret_cast<const DPMSG_SETPLAYERORGROUPNAME*>(buffer.data());
        TransportWindowHooks hooks = Hooks();
        if (hooks.setRowShownName && msg->dwPlayerType == DPPLAYERTYPE_PLAYER
            && msg->dpnName.lpszShortNameA != nullptr)
            hooks.setRowShownName(msg->dpId, msg->dpnName.lpszShortNameA);
    }

    int HandleSystemMessage(const MessageBuffer& buffer, uint32_t size, agent::packet::WdlPacket& packet)
    {
        if (size < sizeof(uint32_t))
            return RECEIVE_SYSTEM_HANDLED;
        uint32_t type = 0;
        std::memcpy(&type, Bytes(buffer), sizeof type);
        switch (type) {
        case DPSYS_SESSIONLOST:
            agent::core::QueueNotice("ERROR007", 0, agent::core::NOTICE_SYSTEM);
            return RECEIVE_SESSION_LOST;
        case DPSYS_CREATEPLAYERORGROUP:
            if (size >= sizeof(DPMSG_CREATEPLAYERORGROUP))
                OnPlayerCreated(buffer);
            return RECEIVE_SYSTEM_HANDLED;
        case DPSYS_DESTROYPLAYERORGROUP:
            if (size >= sizeof(DPMSG_DESTROYPLAYERORGROUP))
                OnPlayerDestroyed(buffer);
            return RECEIVE_SYSTEM_HANDLED;
        case DPSYS_HOST:
            Log("The hosting duties have migrated to this computer.", agent::core::LOG_PROGRESS, __LINE__);
            gpd.m_bIsHost = 1;
            return RECEIVE_SYSTEM_HANDLED;
        case DPSYS_SETPLAYERORGROUPDATA:
            if (size >= sizeof(DPMSG_SETPLAYERORGROUPDATA))
                OnPlayerData(buffer);
            return RECEIVE_SYSTEM_HANDLED;
        case DPSYS_SETPLAYERORGROUPNAME:
            if (size >= sizeof(DPMSG_SETPLAYERORGROUPNAME))
                OnPlayerName(buffer);
            return RECEIVE_NOTHING;
        default:
            // Anything else is taken as a packet only when it holds a whole one.
            if (agent::packet::PacketFromWire({ Bytes(buffer), size }, packet) != agent::packet::PACKET_OK)
                return RECEIVE_SYSTEM_HANDLED;
            return RECEIVE_PACKET;
        }
    }

} // namespace

void SetTransportWindowHooks(const TransportWindowHooks& hooks)
{
    std::lock_guard lock(g_hookLock);
    g_hooks = hooks;
}

void UpdateTransportWindowHooks(const std::function<void(TransportWindowHooks&)>& update)
{
    std::lock_guard lock(g_hookLock);
    update(g_hooks);
}

void RefreshLobbyWindow()
{
    TransportWindowHooks hooks = Hooks();
    if (hooks.refreshLobby)
        hooks.refreshLobby();
}

void SetRowShownStatus(uint32_t id, const char* status)
{
    TransportWindowHooks hooks = Hooks();
    if (hooks.setRowShownStatus)
        hooks.setRowShownStatus(id, status);
}

void AddServerUserRow(const agent::packet::WdlPacket& entry)
{
    TransportWindowHooks hooks = Hooks();
    if (hooks.addServerUser)
        hooks.addServerUser(entry);
}

int TransportSend(agent::packet::WdlPacket& packet, uint32_t destination)
{
    DPID target = destination;
    if (destination == agent::packet::WDEST_BROADCAST) {
        Log("Broadcasting is no longer allowed", agent::core::LOG_ERROR, __LINE__);
        return 1;
    }
    if (destination == agent::packet::WDEST_SELF) {
        Log("[DP] :: Cannot send packets to yourself!", agent::core::LOG_ERROR, __LINE__);
        return 1;
    }
    if (destination == agent::packet::WDEST_OPPONENT) {
        if (gpd.m_bOpponentRegistered == 0) {
            Log("Send to opponent with none registered.", agent::core::LOG_ERROR, __LINE__);
            return 1;
        }
        target = gpd.m_dpidOpponent;
    }
    packet.dwSerial = gpd.m_dwSendSerial.fetch_add(1);
    std::vector<uint8_t> wire = agent::packet::PacketToWireBytes(packet);
    if (wire.empty())
        return 1;
    DPID from = gpd.m_dpidLocal;
    HRESULT r = WithDirectPlay([&](IDirectPlay4A& dp) {
        return dp.Send(from, target, DPSEND_GUARANTEED, wire.data(), static_cast<uint32_t>(wire.size()));
    });
    if (r == DP_OK)
        return 0;
    LogSendFailure(r, target, wire.size());
    return 1;
}

int TransportSendToEach(agent::packet::WdlPacket& packet, std::span<const uint32_t> destinations)
{
    constexpr size_t SERIAL_AT = 24; // dwSerial in the wire header
    std::vector<uint8_t> wire;
    int refused = 0;
    for (uint32_t destination : destinations) {
        if (destination == agent::packet::WDEST_BROADCAST || destination == agent::packet::WDEST_SELF
            || destination == agent::packet::WDEST_OPPONENT) {
            refused += TransportSend(packet, destination);
            continue;
        }
        packet.dwSerial = gpd.m_dwSendSerial.fetch_add(1);
        if (wire.empty()) {
            wire = agent::packet::PacketToWireBytes(packet);
            if (wire.empty())
                return static_cast<int>(destinations.size());
        } else {
            for (size_t i = 0; i < 4; ++i)
                wire[SERIAL_AT + i] = static_cast<uint8_t>(packet.dwSerial >> (8 * i));
        }
        DPID from = gpd.m_dpidLocal;
        HRESULT r = WithDirectPlay([&](IDirectPlay4A& dp) {
            return dp.Send(
                from, destination, DPSEND_GUARANTEED, wire.data(), static_cast<uint32_t>(wire.size()));
        });
        if (r != DP_OK) {
            LogSendFailure(r, destination, wire.size());
            ++refused;
        }
    }
    return refused;
}

int ReceiveDataDP(agent::packet::WdlPacket& packet, uint32_t& sender)
{
    MessageBuffer buffer;
    uint32_t size = 0;
    HRESULT r = DP_OK;
    while (true) {
        size += 16;
        if (size > RECEIVE_MAX_MESSAGE + 16) {
            r = DPERR_GENERIC;
            break;
        }
        buffer.assign((size + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0);
        DPID from = 0;
        DPID to = 0;
        uint32_t got = static_cast<uint32_t>(buffer.size() * sizeof(uint64_t));
        r = WithDirectPlay(
            [&](IDirectPlay4A& dp) { return dp.Receive(&from, &to, DPRECEIVE_ALL, buffer.data(), &got); });
        sender = from;
        if (r == DPERR_BUFFERTOOSMALL) {
            size = got;
            continue;
        }
        size = got;
        break;
    }
    if (r != DP_OK) {
        if (r == DPERR_NOMESSAGES)
            return RECEIVE_NOTHING;
        if (r == DPERR_INVALIDPARAMS)
            Log("Invalid parameters were used with IDirectPlay3A->Receive(...)", agent::core::LOG_ERROR,
                __LINE__);
        else if (r == DPERR_INVALIDOBJECT)
            Log("An invalid object was received by DirectPlay.", agent::core::LOG_ERROR, __LINE__);
        else if (r == DPERR_INVALIDPLAYER)
            Log("An invalid player was \"looked for\" in DirectPlay.", agent::core::LOG_ERROR, __LINE__);
        else
            Log("A generic DirectPlay error occurred while receiving data.", agent::core::LOG_ERROR,
                __LINE__);
        return RECEIVE_ERROR;
    }
    if (sender != DPID_SYSMSG) {
        // A message too short for its own header is no packet: it is dropped
        // and the record stays empty, which the dispatcher frees silently.
        if (agent::packet::PacketFromWire({ Bytes(buffer), size }, packet) != agent::packet::PACKET_OK)
            Log("A message too short for a packet was dropped", agent::core::LOG_ERROR, __LINE__);
        return RECEIVE_PACKET;
    }
    int result = HandleSystemMessage(buffer, size, packet);
    if (result != RECEIVE_PACKET)
        sender = 0;
    return result;
}

void LogUserCount(int users)
{
    char line[64];
    std::snprintf(line, sizeof line, "Players in the session: %d", users);
    Log(line, agent::core::LOG_TRACE, __LINE__);
}

void CountUserIn()
{
    int users = ++gpd.m_nUsers;
    LogUserCount(users);
    if (users > 1 && gpd.m_bOpponentRegistered == 0)
        agent::lobby::SetNetState(agent::lobby::NETSTATE_USERS);
}

void CountUserOut()
{
    int users = --gpd.m_nUsers;
    LogUserCount(users);
    if (users > 1 && gpd.m_bOpponentRegistered != 0)
        return;
    if (users == 1)
        agent::lobby::SetNetState(agent::lobby::NETSTATE_CONNECTED);
    RefreshLobbyWindow();
}

} // namespace agent::net
