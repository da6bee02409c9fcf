// Session establishment over the three connection kinds and the common step
// that brings the local player into the session.
#include "agent/session/session.h"

#include "agent/state/debug_log.h"
#include "agent/state/gpd.h"
#include "agent/state/interface_block.h"
#include "agent/state/notices.h"
#include "agent/state/settings.h"
#include "agent/state/text_table.h"
#include "agent/lobby/badges.h"
#include "agent/lobby/dispatcher.h"
#include "agent/state/net_state.h"
#include "agent/lobby/players.h"
#include "agent/session/connect_dialogs.h"
#include "agent/transport/direct_play_access.h"
#include "agent/transport/identity_key.h"
#include "agent/session/shutdown.h"
#include "agent/transport/transport.h"
#include "agent/transport/network_threads.h"
#include "platform/dplay/address.h"
#include "platform/kernel/threads.h"
#include "platform/window/window.h"

#include <cstring>
#include <mutex>
#include <optional>

namespace agent::net {

using namespace platform::dplay;
using agent::core::gpd;

namespace {

    constexpr agent::core::LogSource Log { "Wardling" };

    std::mutex g_promptLock;
    SessionPrompts g_prompts = DefaultSessionPrompts();

    // The session the current enumeration reported last. The callback may run on
    // the session service's thread, hence the lock.
    std::mutex g_foundLock;
    std::optional<GUID> g_foundSession;

    std::optional<GUID> FoundSession()
    {
        std::lock_guard lock(g_foundLock);
        return g_foundSession;
    }

    void ForgetFoundSession()
    {
        std::lock_guard lock(g_foundLock);
        g_foundSession.reset();
    }

    SessionPrompts Prompts()
    {
        std::lock_guard lock(g_promptLock);
        return g_prompts;
    }

    DPSESSIONDESC2 EnumerateDesc()
    {
        DPSESSIONDESC2 desc {};
        desc.dwSize = DPSESSIONDESC2_SIZE;
        desc.guidApplication = ORBWEAVE_APPLICATION_GUID;
        return desc;
    }

    DPSESSIONDESC2 JoinDesc(uint32_t flags, const GUID& instance)
    {
        DPSESSIONDESC2 desc {};
        desc.dwSize = DPSESSIONDESC2_SIZE;
        desc.dwFlags = flags;
        desc.guidInstance = instance;
        return desc;
    }

    DPSESSIONDESC2 CreateDesc(uint32_t maxPlayers)
    {
        DPSESSIONDESC2 desc {};
        desc.dwSize = DPSESSIONDESC2_SIZE;
        desc.dwFlags = SESSION_CREATE_FLAGS;
        desc.guidApplication = ORBWEAVE_APPLICATION_GUID;
        desc.dwMaxPlayers = maxPlayers;
        desc.lpszSessionNameA = ORBWEAVE_SESSION_NAME;
        desc.dwUser1 = SESSION_PROTOCOL_VERSION;
        return desc;
    }

    // Each enumeration starts with no session found.
    HRESULT Enumerate()
    {
        ForgetFoundSession();
        DPSESSIONDESC2 desc = EnumerateDesc();
        return WithDirectPlay([&](IDirectPlay4A& dp) {
            return dp.EnumSessions(&desc, 0, OnEnumSession, nullptr, DPENUMSESSIONS_AVAILABLE);
        });
    }

    HRESULT OpenSession(const DPSESSIONDESC2& desc, uint32_t flags)
    {
        return WithDirectPlay([&](IDirectPlay4A& dp) { return dp.Open(&desc, flags); });
    }

    // Joins the session the enumeration found, then forgets it.
    HRESULT JoinFound(uint32_t descFlags)
    {
        std::optional<GUID> found = FoundSession();
        DPSESSIONDESC2 desc = JoinDesc(descFlags, found.value_or(GUID_NULL));
        HRESULT r = OpenSession(desc, DPOPEN_JOIN);
        ForgetFoundSession();
        return r;
    }

    // The options of a new session object: the serial line comes from the
    // settings file; the other providers use the service's defaults.
    DirectPlayOptions OptionsFor(const GUID& provider)
    {
        DirectPlayOptions options = CurrentDirectPlayOptions();
        if (provider == DPSPGUID_MODEM && options.serialDevice.empty())
            options.serialDevice = agent::core::ReadModemDevice();
        return options;
    }

    struct CountContext {
        int users = 0;
        // The session being enumerated: the callback runs under the lock the
        // enumeration holds and calls it directly, never taking the lock twice.
        IDirectPlay4A* session = nullptr;
    };

    // Counts players the way the user list would without a window: a player that
    // is no longer reachable is skipped; a friend lights the friend indicator.
    bool CountPlayer(DPID id, uint32_t playerType, const DPNAME* name, uint32_t flags, void* context)
    {
        auto* count = static_cast<CountContext*>(context);
        if (playerType != DPPLAYERTYPE_PLAYER)
            return true;
        DPCAPS caps {};
        caps.dwSize = DPCAPS_SIZE;
        HRESULT r = count->session->GetPlayerCaps(id, &caps, DPGETCAPS_GUARANTEED);
        if (r != DP_OK) {
            Log("GetPlayerCaps() returned an error", agent::core::LOG_ERROR, __LINE__);
            return true;
        }
        if (name != nullptr && name->lpszShortNameA != nullptr
            && agent::lobby::BadgeOf(name->lpszShortNameA) == agent::lobby::BADGE_FRIEND)
            agent::lobby::SetIndicator(agent::lobby::INDICATOR_FRIEND, 1);
        ++count->users;
        return true;
    }

    // Notes the lobby server's player, from whom server packets are taken: the
    // first remote player that carries the server flag, when this agent joined
    // (a session this agent hosts has no server).
    bool NoteServerPlayer(DPID id, uint32_t playerType, const DPNAME*, uint32_t flags, void*)
    {
        if (playerType != DPPLAYERTYPE_PLAYER || (flags & DPPLAYER_SERVERPLAYER) == 0
            || (flags & DPPLAYER_LOCAL) != 0)
            return true;
        uint32_t none = 0;
        gpd.m_dpidHost.compare_exchange_strong(none, id);
        return false;
    }

} // namespace

SessionPrompts DefaultSessionPrompts()
{
    SessionPrompts prompts;
    prompts.chooseTcpIp = ChooseTcpIpConnection;
    prompts.chooseModem = ChooseModemConnection;
    prompts.acceptForeignVersion = AskToJoinForeignVersion;
    return prompts;
}

void SetSessionPrompts(const SessionPrompts& prompts)
{
    std::lock_guard lock(g_promptLock);
    g_prompts = prompts;
}

bool OnEnumSession(const DPSESSIONDESC2* desc, uint32_t*, uint32_t flags, void*)
{
    if ((flags & DPESC_TIMEDOUT) != 0 || desc == nullptr)
        return false;
    std::lock_guard lock(g_foundLock);
    g_foundSession = desc->guidInstance;
    return true;
}

std::vector<uint8_t> BuildTcpIpAddress(uint16_t port, const char* host, bool withHost)
{
    ProviderAddress address;
    address.provider = DPSPGUID_TCPIP;
    address.port = port;
    if (withHost && host != nullptr)
        address.host = host;
    return BuildAddress(address);
}

void InitTcpIpConnection()
{
    agent::core::ServerSettings settings;
    int32_t choice = agent::core::ReadServerSettings(settings);
    // The host name goes in only with auto-connect on; otherwise the user is
    // asked whether to host or join, and joining looks for a local session.
    bool withHost = choice != agent::core::SETTINGS_ASK_USER;
    std::vector<uint8_t> address = BuildTcpIpAddress(settings.port, settings.server.c_str(), withHost);
    (void)WithDirectPlay([&](IDirectPlay4A& dp) { return dp.InitializeConnection(address.data(), 0); });
}

void ReleaseDirectPlay()
{
    std::unique_lock lock(gpd.m_dpLock);
    if (gpd.m_lpDP4 != nullptr) {
        (void)gpd.m_lpDP4->Close();
        (void)gpd.m_lpDP4->Release();
        gpd.m_lpDP4 = nullptr;
    }
    if (gpd.m_lpDP != nullptr) {
        (void)gpd.m_lpDP->Close();
        (void)gpd.m_lpDP->Release();
        gpd.m_lpDP = nullptr;
    }
}

int CreateDirectPlay(const GUID& provider)
{
    // An interface left from an earlier attempt is closed first.
    if (HaveDirectPlay()) {
        uint32_t local = gpd.m_dpidLocal;
        if (local != 0) {
            if (WithDirectPlay([&](IDirectPlay4A& dp) { return dp.DestroyPlayer(local); }) != DP_OK)
                Log("An error occurred while deleting the player.", agent::core::LOG_ERROR, __LINE__);
            CountUserOut();
            gpd.m_dpidLocal = 0;
        }
        std::unique_lock lock(gpd.m_dpLock);
        if (gpd.m_lpDP4 != nullptr) {
            if (gpd.m_lpDP4->Close() != DP_OK)
                Log("Error calling IDirectPlay4A->Close()", agent::core::LOG_ERROR, __LINE__);
            if (gpd.m_lpDP4->Release() != DP_OK) {
                Log("Error calling IDirectPlay4A->Release()", agent::core::LOG_ERROR, __LINE__);
                return 1;
            }
            gpd.m_lpDP4 = nullptr;
        }
        if (gpd.m_lpDP != nullptr) {
            (void)gpd.m_lpDP->Release();
            gpd.m_lpDP = nullptr;
        }
    }
    gpd.m_dpidHost = 0;

    // The provider goes to the object itself: the modem and local-network
    // objects get no address from us and take their provider from here.
    // Every session is joined (or hosted) under the player's key: without a
    // usable key file the agent stays offline (PrepareIdentity says why).
    if (!agent::net::PrepareIdentity())
        return 1;
    IDirectPlay4A* object = nullptr;
    HRESULT r = DirectPlayCreate(provider, &object, OptionsFor(provider));
    if (r != DP_OK || object == nullptr) {
        Log("Could not create a DirectPlay object", agent::core::LOG_ERROR, __LINE__);
        return r != DP_OK ? r : 1;
    }
    IDirectPlay4A* dp4 = nullptr;
    r = object->QueryInterface(IID_IDirectPlay4A, &dp4);
    if (r != DP_OK || dp4 == nullptr) {
        Log("Could not retrieve a DirectPlay4A Interface", agent::core::LOG_ERROR, __LINE__);
        (void)object->Release();
        return r != DP_OK ? r : 1;
    }
    {
        std::unique_lock lock(gpd.m_dpLock);
        gpd.m_lpDP = object;
        gpd.m_lpDP4 = dp4;
    }
    if (provider == DPSPGUID_TCPIP)
        InitTcpIpConnection();
    return 0;
}

int ConnectTcpIp()
{
    agent::core::ServerSettings settings;
    int choice = agent::core::ReadServerSettings(settings);
    if (choice < 0) {
        SessionPrompts prompts = Prompts();
        choice = prompts.chooseTcpIp ? prompts.chooseTcpIp() : CHOICE_CANCEL;
    }
    int r = CreateDirectPlay(DPSPGUID_TCPIP);
    if (r != 0)
        return r;
    if (choice == CHOICE_CANCEL)
        return CONNECT_CANCELLED;
    if (choice == CHOICE_TCPIP_HOST) {
        gpd.m_bIsHost = 1;
        if (OpenSession(CreateDesc(MAX_PLAYERS_TCPIP), DPOPEN_CREATE) != DP_OK) {
            Log("An error occurred while creating TCP/IP session", agent::core::LOG_ERROR, __LINE__);
            ReleaseDirectPlay();
            return CONNECT_FAILED;
        }
    } else if (choice == CHOICE_TCPIP_JOIN) {
        if (Enumerate() != DP_OK || !FoundSession()) {
            ReleaseDirectPlay();
            Log("An error occurred while joining TCP/IP session", agent::core::LOG_ERROR, __LINE__);
            return CONNECT_FAILED;
        }
        Log("Session found...joining", agent::core::LOG_PROGRESS, __LINE__);
        gpd.m_bIsHost = 0;
        if (JoinFound(SESSION_CREATE_FLAGS) != DP_OK) {
            ReleaseDirectPlay();
            Log("An error occurred while joining TCP/IP session", agent::core::LOG_ERROR, __LINE__);
            return CONNECT_FAILED;
        }
        platform::kernel::DebuggerOutput("TCP/IP session joined sucessfully\n");
    } else {
        Log("Could not display TCP/IP connect dialog", agent::core::LOG_ERROR, __LINE__);
        return CONNECT_FAILED;
    }
    return CreateLocalPlayer();
}

int ConnectModem()
{
    SessionPrompts prompts = Prompts();
    int choice = prompts.chooseModem ? prompts.chooseModem() : CHOICE_CANCEL;
    int r = CreateDirectPlay(DPSPGUID_MODEM);
    if (r != 0)
        return r;
    if (choice == CHOICE_NO_DIALOG) {
        Log("Windows was unable to create the Modem Connect dialog", agent::core::LOG_ERROR, __LINE__);
        return CONNECT_FAILED;
    }
    if (choice == CHOICE_CANCEL)
        return CONNECT_CANCELLED;
    if (choice == CHOICE_MODEM_DIAL) {
        gpd.m_bIsHost = 0;
        if (Enumerate() != DP_OK) {
            Log("Could not enumerate sessions for the modem", agent::core::LOG_ERROR, __LINE__);
            return CONNECT_FAILED;
        }
        if (FoundSession() && JoinFound(0) != DP_OK)
            return CONNECT_FAILED;
    } else if (choice == CHOICE_MODEM_ANSWER) {
        gpd.m_bIsHost = 1;
        if (OpenSession(CreateDesc(MAX_PLAYERS_MODEM), DPOPEN_CREATE) != DP_OK)
            return CONNECT_FAILED;
    } else {
        Log("Windows was unable to create the Modem Connect dialog", agent::core::LOG_ERROR, __LINE__);
        return CONNECT_FAILED;
    }
    return CreateLocalPlayer();
}

int ConnectIpx()
{
    int r = CreateDirectPlay(DPSPGUID_IPX);
    if (r != 0)
        return r;
    if (Enumerate() != DP_OK) {
        Log("Could not enumerate sessions.", agent::core::LOG_ERROR, __LINE__);
        return CONNECT_FAILED;
    }
    if (FoundSession()) {
        gpd.m_bIsHost = 0;
        if (JoinFound(0) != DP_OK)
            return CONNECT_FAILED;
    } else {
        gpd.m_bIsHost = 1;
        if (OpenSession(CreateDesc(MAX_PLAYERS_IPX), DPOPEN_CREATE) != DP_OK)
            return CONNECT_FAILED;
    }
    return CreateLocalPlayer();
}

uint32_t GetSessionVersion()
{
    uint32_t size = 0;
    HRESULT r = WithDirectPlay([&](IDirectPlay4A& dp) { return dp.GetSessionDesc(nullptr, &size); });
    if (r != DPERR_BUFFERTOOSMALL || size < sizeof(DPSESSIONDESC2) || size > 64 * 1024)
        return 0;
    // The service writes the description and its strings into this buffer,
    // so it must be aligned for the description's pointers.
    std::vector<DPSESSIONDESC2> buffer((size + sizeof(DPSESSIONDESC2) - 1) / sizeof(DPSESSIONDESC2));
    uint32_t bufferSize = static_cast<uint32_t>(buffer.size() * sizeof(DPSESSIONDESC2));
    r = WithDirectPlay([&](IDirectPlay4A& dp) { return dp.GetSessionDesc(buffer.data(), &bufferSize); });
    if (r != DP_OK)
        return 0;
    return buffer[0].dwUser1;
}

int CountPlayersOnline()
{
    gpd.m_nUsers = 0;
    gpd.m_nListedUsers = 0;
    agent::lobby::SetIndicator(agent::lobby::INDICATOR_FRIEND, 0);
    CountContext count;
    HRESULT r = WithDirectPlay([&](IDirectPlay4A& dp) {
        count.session = &dp;
        return dp.EnumPlayers(nullptr, CountPlayer, &count, 0);
    });
    if (r != DP_OK) {
        agent::core::QueueNotice("ERROR006", 0, agent::core::NOTICE_SYSTEM);
        return 0;
    }
    gpd.m_nUsers = count.users;
    gpd.m_nListedUsers = count.users;
    LogUserCount(count.users);
    return count.users;
}

namespace {

    void ReportCreatePlayerFailure(HRESULT r)
    {
        const char* section = "ERROR401";
        const char* text = "A totally undefined error occurred while creating the player.";
        if (r == DPERR_CANTADDPLAYER) {
            section = "ERROR400";
            text = "Cannot add a player to this session.";
        } else if (r == DPERR_CANTCREATEPLAYER) {
            section = "ERROR400";
            text = "Cannot create the player.";
        } else if (r == DPERR_GENERIC) {
            section = "ERROR400";
            text = "A generic error occured while creating the player.";
        } else if (r == DPERR_NOCONNECTION) {
            text = "There is no valid connection on which to create a player.";
        }
        agent::core::QueueNotice(section, 0, agent::core::NOTICE_SYSTEM);
        Log(text, agent::core::LOG_ERROR, __LINE__);
    }

    // While a new session waits for the previous session's receive thread,
    // the calling thread (the main thread, on a reconnect) answers what is
    // sent to it: that thread may be in a send to it, and would otherwise
    // hold the agent frozen until the wait gave up and the connect failed.
    // Posted messages are left for the message loop.
    void ServeSentMessages()
    {
        platform::window::ServeSentMessages();
    }

} // namespace

int CreateLocalPlayer()
{
    // The previous session's receive thread ends when it sees the running
    // flag clear; it must have ended before this session sets the flag again,
    // or it would go on as this session's receive thread and the new one
    // could never start.
    if (!agent::packet::WaitForNetworkReceiveThread(
            agent::packet::RECEIVE_THREAD_STOP_MS, ServeSentMessages)) {
        Log("Could not start the network receive thread", agent::core::LOG_ERROR, __LINE__);
        return 1;
    }
    gpd.m_dpidLocal = 0xFFFFFFFFu;
    {
        std::lock_guard lock(gpd.m_playerLock);
        gpd.m_localInfo = agent::lobby::PlayerInfoRecord {};
    }
    if (agent::lobby::ReadActiveRecord() != 1) {
        gpd.m_dpidLocal = 0;
        return 1;
    }
    if (GetSessionVersion() != SESSION_PROTOCOL_VERSION) {
        agent::core::TextSection section = agent::core::LoadText("BAD_VERSION");
        SessionPrompts prompts = Prompts();
        bool yes = prompts.acceptForeignVersion && prompts.acceptForeignVersion(section[0], section[1]);
        if (!yes) {
            gpd.m_dpidLocal = 0;
            return 1;
        }
    }
    agent::core::ResetInterfaceEvent(agent::core::InterfaceEvent::Receive);
    std::string name = agent::lobby::LocalScreenName();
    DPNAME dpName {};
    dpName.dwSize = DPNAME_SIZE;
    dpName.lpszShortNameA = name.c_str();
    dpName.lpszLongNameA = name.c_str();
    DPID id = 0;
    HRESULT r = WithDirectPlay([&](IDirectPlay4A& dp) {
        return dp.CreatePlayer(&id, &dpName, ReceiveEventSignal(), nullptr, 0, 0);
    });
    if (r != DP_OK) {
        gpd.m_dpidLocal = 0;
        ReportCreatePlayerFailure(r);
        Log("Cleaning up failed or canceled connection attempt", agent::core::LOG_PROGRESS, __LINE__);
        (void)ShutdownNetwork();
        agent::lobby::SetNetState(agent::lobby::NETSTATE_OFFLINE);
        return 1;
    }
    gpd.m_dpidLocal = id;
    if (!agent::packet::PacketList_Init(gpd.wdl_SendList, agent::packet::SEND_LIST_NAME)
        || !agent::packet::PacketList_Init(gpd.wdl_RecvList, agent::packet::RECV_LIST_NAME))
        return 1;
    gpd.m_dwStatusFlags = 3;
    // A server greets a newcomer at once: its player is known from the table
    // as the join completes, before anything is dispatched. One that comes
    // later is announced by a system message that arrives before its packets.
    if (gpd.m_bIsHost == 0)
        (void)WithDirectPlay(
            [](IDirectPlay4A& dp) { return dp.EnumPlayers(nullptr, NoteServerPlayer, nullptr, 0); });
    gpd.m_bIsDPRunning = 1;
    // The lobby above the receive thread handles what arrives, and ends the
    // session through its shutdown when the server or the session says so.
    agent::lobby::SetSessionShutdown(ShutdownNetwork);
    if (agent::packet::StartNetworkReceiveThread(agent::lobby::ReceivePacket, ServeSentMessages) != 0) {
        Log("Could not start the network receive thread", agent::core::LOG_ERROR, __LINE__);
        (void)ShutdownNetwork();
        return 1;
    }
    CountUserIn();
    agent::lobby::SetPlayerData();
    int users = CountPlayersOnline();
    agent::lobby::SetNetState(users > 1 ? agent::lobby::NETSTATE_USERS : agent::lobby::NETSTATE_CONNECTED);
    Log("Everything worked.  Setting the ISNETALIVE bit", agent::core::LOG_PROGRESS, __LINE__);
    agent::core::SetInterfaceFlags(agent::core::ISNETALIVE);
    agent::lobby::SetPlayerData();
    return 0;
}

} // namespace agent::net
