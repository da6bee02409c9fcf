// The session service: our own stand-in for the DirectPlay interface the agent
// was written against. One object per "DirectPlay interface"; it joins or hosts
// one session over TCP/IP, the local network or a serial line. The creating side
// is the hub: every player holds one connection to it, and it relays messages,
// keeps the player table and sends the system messages. See
// docs/session-protocol.md for what travels on the wire.
//
// Every operation returns DP_OK (0) or one of the DPERR_ codes below. No
// operation throws. All operations may be called from any thread; Receive is
// meant for one receiving thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform::dplay {

using HRESULT = int32_t;
using DPID = uint32_t;

// ---------------------------------------------------------------------------
// Result codes. The values are our own; only the names follow DirectPlay.
constexpr HRESULT MakeDpError(uint32_t n)
{
    return static_cast<HRESULT>(0x80DA0000u | n);
}

constexpr HRESULT DP_OK = 0;
constexpr HRESULT DPERR_GENERIC = MakeDpError(1);
constexpr HRESULT DPERR_INVALIDPARAMS = MakeDpError(2);
constexpr HRESULT DPERR_INVALIDOBJECT = MakeDpError(3);
constexpr HRESULT DPERR_INVALIDPLAYER = MakeDpError(4);
constexpr HRESULT DPERR_INVALIDFLAGS = MakeDpError(5);
constexpr HRESULT DPERR_BUFFERTOOSMALL = MakeDpError(6);
constexpr HRESULT DPERR_NOMESSAGES = MakeDpError(7);
constexpr HRESULT DPERR_CANTADDPLAYER = MakeDpError(8);
constexpr HRESULT DPERR_CANTCREATEPLAYER = MakeDpError(9);
constexpr HRESULT DPERR_NOCONNECTION = MakeDpError(10);
constexpr HRESULT DPERR_SENDTOOBIG = MakeDpError(11);
constexpr HRESULT DPERR_NOSESSIONS = MakeDpError(12);
constexpr HRESULT DPERR_CONNECTIONLOST = MakeDpError(13);
constexpr HRESULT DPERR_SESSIONLOST = MakeDpError(14);
constexpr HRESULT DPERR_TIMEOUT = MakeDpError(15);
constexpr HRESULT DPERR_UNINITIALIZED = MakeDpError(16);
constexpr HRESULT DPERR_ALREADYINITIALIZED = MakeDpError(17);
constexpr HRESULT DPERR_ACCESSDENIED = MakeDpError(18);
constexpr HRESULT DPERR_BUSY = MakeDpError(19);
constexpr HRESULT DPERR_UNSUPPORTED = MakeDpError(20);
constexpr HRESULT DPERR_NOINTERFACE = MakeDpError(21);
constexpr HRESULT DPERR_OUTOFMEMORY = MakeDpError(22);
constexpr HRESULT DPERR_CANNOTCREATESERVER = MakeDpError(23);
constexpr HRESULT DPERR_INVALIDINTERFACE = MakeDpError(24);

// The code's name ("DPERR_NOMESSAGES"), for log lines; "DPERR_?" when unknown.
[[nodiscard]] const char* ResultName(HRESULT result);

// ---------------------------------------------------------------------------
// GUIDs: 16 bytes, compared bytewise. On the wire they travel as their 16 bytes
// in Data1 (little-endian), Data2, Data3, Data4 order.
struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
    friend bool operator==(const GUID&, const GUID&) = default;
};
constexpr GUID GUID_NULL {};
// A fresh random GUID (version 4).
[[nodiscard]] GUID NewGuid();
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
[[nodiscard]] std::string GuidToString(const GUID& guid);

// Service providers. Values are our own.
constexpr GUID DPSPGUID_TCPIP { 0x4F574401, 0x5350, 0x0001,
    { 0x80, 0x5C, 0x4F, 0x52, 0x42, 0x57, 0x56, 0x01 } };
// The serial line, taking the modem's place.
constexpr GUID DPSPGUID_MODEM { 0x4F574401, 0x5350, 0x0002,
    { 0x80, 0x5C, 0x4F, 0x52, 0x42, 0x57, 0x56, 0x02 } };
// The local network (UDP broadcast discovery, TCP sessions), taking IPX's place.
constexpr GUID DPSPGUID_IPX { 0x4F574401, 0x5350, 0x0003,
    { 0x80, 0x5C, 0x4F, 0x52, 0x42, 0x57, 0x56, 0x03 } };
constexpr GUID IID_IDirectPlay4A { 0x4F574402, 0x4946, 0x0004,
    { 0x80, 0x5C, 0x4F, 0x52, 0x42, 0x57, 0x56, 0x04 } };

// Address chunk types for InitializeConnection (see address.h for the layout).
constexpr GUID DPAID_TotalSize { 0x4F574403, 0x4144, 0x0001,
    { 0x80, 0x5C, 0x4F, 0x52, 0x42, 0x57, 0x41, 0x01 } };
constexpr GUID DPAID_ServiceProvider { 0x4F574403, 0x4144, 0x0002,
    { 0x80, 0x5C, 0x4F, 0x52, 0x42, 0x57, 0x41, 0x02 } };
constexpr GUID DPAID_INetPort { 0x4F574403, 0x4144, 0x0003,
    { 0x80, 0x5C, 0x4F, 0x52, 0x42, 0x57, 0x41, 0x03 } };
constexpr GUID DPAID_INet { 0x4F574403, 0x4144, 0x0004, { 0x80, 0x5C, 0x4F, 0x52, 0x42, 0x57, 0x41, 0x04 } };
// Serial device path, ANSI, zero-terminated ("/dev/ttyS0").
constexpr GUID DPAID_ComPort { 0x4F574403, 0x4144, 0x0005,
    { 0x80, 0x5C, 0x4F, 0x52, 0x42, 0x57, 0x41, 0x05 } };
// Local network: the UDP discovery port (2 bytes) and the broadcast address
// (ANSI, zero-terminated, "127.255.255.255").
constexpr GUID DPAID_LanPort { 0x4F574403, 0x4144, 0x0006,
    { 0x80, 0x5C, 0x4F, 0x52, 0x42, 0x57, 0x41, 0x06 } };
constexpr GUID DPAID_LanBroadcast { 0x4F574403, 0x4144, 0x0007,
    { 0x80, 0x5C, 0x4F, 0x52, 0x42, 0x57, 0x41, 0x07 } };

// ---------------------------------------------------------------------------
// Records passed through the interface.

// dwSize every caller sets in a DPSESSIONDESC2 (the size it had on the 32-bit
// platform the agent comes from; our struct is larger on 64-bit hosts).
constexpr uint32_t DPSESSIONDESC2_SIZE = 80;
constexpr uint32_t DPNAME_SIZE = 16;
constexpr uint32_t DPCAPS_SIZE = 40;

struct DPSESSIONDESC2 {
    uint32_t dwSize = 0;
    uint32_t dwFlags = 0;
    GUID guidInstance;
    GUID guidApplication;
    uint32_t dwMaxPlayers = 0;
    uint32_t dwCurrentPlayers = 0;
    const char* lpszSessionNameA = nullptr;
    const char* lpszPasswordA = nullptr; // not supported: must be null or empty
    uint32_t dwReserved1 = 0;
    uint32_t dwReserved2 = 0;
    uint32_t dwUser1 = 0;
    uint32_t dwUser2 = 0;
    uint32_t dwUser3 = 0;
    uint32_t dwUser4 = 0;
};

struct DPNAME {
    uint32_t dwSize = 0;
    uint32_t dwFlags = 0;
    const char* lpszShortNameA = nullptr;
    const char* lpszLongNameA = nullptr;
};

struct DPCAPS {
    uint32_t dwSize = 0;
    uint32_t dwFlags = 0;
    uint32_t dwMaxBufferSize = 0;
    uint32_t dwMaxQueueSize = 0;
    uint32_t dwMaxPlayers = 0;
    uint32_t dwHundredBaud = 0;
    uint32_t dwLatency = 0;
    uint32_t dwMaxLocalPlayers = 0;
    uint32_t dwHeaderLength = 0;
    uint32_t dwTimeout = 0;
};
static_assert(sizeof(DPCAPS) == DPCAPS_SIZE);

// Session flags (dwFlags of DPSESSIONDESC2). Accepted and reported back; the
// service is always reliable and ordered, and always keeps players alive.
constexpr uint32_t DPSESSION_NEWPLAYERSDISABLED = 0x0001;
constexpr uint32_t DPSESSION_JOINDISABLED = 0x0020;
constexpr uint32_t DPSESSION_KEEPALIVE = 0x0040;
constexpr uint32_t DPSESSION_OPTIMIZELATENCY = 0x2000;
constexpr uint32_t DPSESSION_DIRECTPLAYPROTOCOL = 0x8000;

// Open
constexpr uint32_t DPOPEN_JOIN = 0x0001;
constexpr uint32_t DPOPEN_CREATE = 0x0002;
// EnumSessions
constexpr uint32_t DPENUMSESSIONS_AVAILABLE = 0x0001;
constexpr uint32_t DPENUMSESSIONS_ALL = 0x0002;
constexpr uint32_t DPESC_TIMEDOUT = 0x0001;
// Send
constexpr uint32_t DPSEND_GUARANTEED = 0x0001;
// Receive
constexpr uint32_t DPRECEIVE_ALL = 0x0001;
constexpr uint32_t DPRECEIVE_TOPLAYER = 0x0002;
constexpr uint32_t DPRECEIVE_FROMPLAYER = 0x0004;
constexpr uint32_t DPRECEIVE_PEEK = 0x0008;
// SetPlayerData, SetPlayerName
constexpr uint32_t DPSET_REMOTE = 0x0000;
constexpr uint32_t DPSET_GUARANTEED = 0x0002;
// GetPlayerData
constexpr uint32_t DPGET_REMOTE = 0x0000;
// GetPlayerCaps
constexpr uint32_t DPGETCAPS_GUARANTEED = 0x0001;
// DPCAPS dwFlags
constexpr uint32_t DPCAPS_ISHOST = 0x0002;
constexpr uint32_t DPCAPS_GUARANTEEDOPTIMIZED = 0x0004;
constexpr uint32_t DPCAPS_GUARANTEEDSUPPORTED = 0x0008;
// CreatePlayer / EnumPlayers flags
constexpr uint32_t DPPLAYER_SERVERPLAYER = 0x0100;
constexpr uint32_t DPPLAYER_LOCAL = 0x0008;
constexpr uint32_t DPENUMPLAYERS_ALL = 0x0000;

// Player type of system messages and EnumPlayers.
constexpr uint32_t DPPLAYERTYPE_GROUP = 0;
constexpr uint32_t DPPLAYERTYPE_PLAYER = 1;

// Special ids. Real player ids are never 0, 1, 2 or 0xFFFFFFFF.
constexpr DPID DPID_SYSMSG = 0; // the sender of a system message
constexpr DPID DPID_ALLPLAYERS = 0; // Send to every player but the sender

// Limits. A message larger than DP_MAX_MESSAGE_SIZE is refused with
// DPERR_SENDTOOBIG; names and player data above their limits with
// DPERR_INVALIDPARAMS.
constexpr uint32_t DP_MAX_MESSAGE_SIZE = 256 * 1024;
constexpr uint32_t DP_MAX_NAME_LENGTH = 255;
constexpr uint32_t DP_MAX_PLAYERDATA_SIZE = 4096;
constexpr uint32_t DP_MAX_SESSIONNAME_LENGTH = 255;
// Hard ceiling of dwMaxPlayers (0 asks for it).
constexpr uint32_t DP_MAX_PLAYERS = 4096;

// ---------------------------------------------------------------------------
// System messages: delivered by Receive with sender DPID_SYSMSG. The buffer
// holds one of the structs below; its pointers point into the same buffer
// (data and names follow the struct). The receive buffer must therefore be
// aligned for a pointer (any malloc/new buffer is); Receive refuses a
// misaligned one with DPERR_INVALIDPARAMS.
constexpr uint32_t DPSYS_CREATEPLAYERORGROUP = 0x0103;
constexpr uint32_t DPSYS_DESTROYPLAYERORGROUP = 0x0105;
constexpr uint32_t DPSYS_SETPLAYERORGROUPDATA = 0x0117;
constexpr uint32_t DPSYS_SETPLAYERORGROUPNAME = 0x0118;
constexpr uint32_t DPSYS_SESSIONLOST = 0x0131;
// Defined for callers that handle it; this service never migrates the host
// (the host is the hub, and its loss is DPSYS_SESSIONLOST for everyone).
constexpr uint32_t DPSYS_HOST = 0x0101;

struct DPMSG_GENERIC {
    uint32_t dwType;
};

struct DPMSG_CREATEPLAYERORGROUP {
    uint32_t dwType;
    uint32_t dwPlayerType;
    DPID dpId;
    uint32_t dwCurrentPlayers;
    const void* lpData;
    uint32_t dwDataSize;
    DPNAME dpnName;
    DPID dpIdParent;
    uint32_t dwFlags;
};

struct DPMSG_DESTROYPLAYERORGROUP {
    uint32_t dwType;
    uint32_t dwPlayerType;
    DPID dpId;
    const void* lpLocalData;
    uint32_t dwLocalDataSize;
    const void* lpRemoteData;
    uint32_t dwRemoteDataSize;
    DPNAME dpnName;
    DPID dpIdParent;
    uint32_t dwFlags;
};

struct DPMSG_SETPLAYERORGROUPDATA {
    uint32_t dwType;
    uint32_t dwPlayerType;
    DPID dpId;
    const void* lpData;
    uint32_t dwDataSize;
};

struct DPMSG_SETPLAYERORGROUPNAME {
    uint32_t dwType;
    uint32_t dwPlayerType;
    DPID dpId;
    DPNAME dpnName;
};

struct DPMSG_SESSIONLOST {
    uint32_t dwType;
};

// ---------------------------------------------------------------------------
// The receive signal: set by the service while messages wait for a local
// player (after every arrival, and again after a Receive that leaves messages
// behind). Set is called from the service's own thread, never while the caller
// is inside an operation of this object, and never after DestroyPlayer, Close
// or the final Release of the player's object has returned.
class ReceiveSignal {
public:
    virtual ~ReceiveSignal() = default;
    virtual void Set() = 0;
};

// Callbacks. Return true to go on, false to stop.
// EnumSessions: once per session found (flags 0), then once with
// DPESC_TIMEDOUT and a null description.
using LPDPENUMSESSIONSCALLBACK2
    = bool (*)(const DPSESSIONDESC2* desc, uint32_t* timeOut, uint32_t flags, void* context);
using LPDPENUMPLAYERSCALLBACK2
    = bool (*)(DPID id, uint32_t playerType, const DPNAME* name, uint32_t flags, void* context);

class EventLoop;

// Tunables of one object. Defaults come from the environment (see
// docs/session-protocol.md, "Configuration"), so tests can shorten them.
struct DirectPlayOptions {
    // Silence before a keep-alive is sent, in ms.
    uint32_t keepAliveMs = 1000;
    // Silence after which a peer is taken for dead, in ms.
    uint32_t timeoutMs = 5000;
    // Default enumeration time-out (EnumSessions with time-out 0), in ms.
    uint32_t enumTimeoutMs = 1500;
    // Bytes queued towards one connection above which its sources are paused
    // and local senders wait; a connection that stays above it for timeoutMs,
    // or reaches sendQueueHardLimit, is dropped.
    uint32_t sendQueueLimit = 1u << 20;
    uint32_t sendQueueHardLimit = 16u << 20;
    // Hosts only. False (a game's session): a congested connection holds back
    // whoever writes to it, as above. True (a lobby server's session, where
    // one player that stops reading must not hold up everyone): nobody waits
    // for a congested connection, neither a local player's Send nor the
    // connections whose messages are relayed to it; its backlog grows until
    // sendQueueHardLimit, and there the connection is dropped.
    bool dropSlowReaders = false;
    // Bytes waiting in Receive's queue above which reading from the host pauses.
    uint32_t receiveQueueLimit = 32u << 20;
    // A connection accepted from the network that has not joined (its join
    // Hello answered) this many ms after it arrived is closed, so a peer
    // cannot hold a connection by greeting slowly or never. An honest joiner
    // greets at once; one time-out is as long as a slow network needs. Serial
    // lines have no such deadline (their one caller picks a session at a
    // person's pace). 0: no deadline.
    uint32_t helloDeadlineMs = 5000;
    // Connections from one network address that have not joined yet, at most;
    // one more is closed on arrival. Each lasts only a round trip for an
    // honest joiner, so a few cover several players behind one router joining
    // at once, while one machine cannot take every free connection. 0: no bound.
    uint32_t halfOpenPerAddress = 16;
    // Address the TCP/IP and local-network hosts listen on ("0.0.0.0" = all).
    std::string bindAddress = "0.0.0.0";
    // TCP/IP port used when the address names none (0: any free port when
    // hosting, which GetListenPort then reports).
    uint16_t tcpPort = 27500;
    // UDP port and broadcast address of local-network discovery (port 0: a
    // TCP/IP host does not answer discovery, a local-network one cannot host).
    uint16_t lanPort = 27501;
    std::string lanBroadcast; // empty: every interface's broadcast address
    // Serial device used when no DPAID_ComPort chunk was given.
    std::string serialDevice;
    // Share one event loop (one thread) between several objects, e.g. a server
    // hosting many sessions. Null: the object starts its own.
    std::shared_ptr<EventLoop> eventLoop;
    // Hosts only: asked about every message a joined connection sends, after
    // its sender has been stamped and before it is relayed or queued for a
    // local player. False drops the message. Called on the loop thread while
    // the host's table is locked: it must be quick and must not call this
    // object. Empty: everything is relayed. For servers that enforce quotas.
    std::function<bool(DPID from, DPID to, std::span<const uint8_t> message)> relayFilter;
    // Hosts only: told of each remote player whose connection the host drops
    // on its own judgement (it stopped reading, fell silent, never joined in
    // time), with the peer ("address:port") and the reason, before the
    // player's removal is announced. Called on whichever thread made the
    // judgement while the host's table is locked: it must be quick and must
    // not call this object. For servers that log why a player went.
    std::function<void(DPID player, const std::string& peer, const char* reason)> onDrop;
    // Joiners: the secret key (libsodium's 64-byte Ed25519 form, see
    // identity.h) that answers a host's key challenge. Empty: a host that
    // asks for a key proof cannot be joined.
    std::vector<uint8_t> identitySecretKey;
    // Hosts: every joiner from another program must prove it holds a key
    // before it is joined (a KeyChallenge after the Welcome).
    bool requireKeyProof = false;
    // Hosts only: told of each connection closed for a missing, malformed or
    // wrong key proof, with the peer ("address:port") and the reason. Called
    // on the loop thread while the host's table is locked, like onDrop.
    std::function<void(const std::string& peer, const char* reason)> onKeyProofRefused;
    // Hosts only: the short name to record for a remote player being created
    // or renamed, given its connection's proven key (empty without a proof)
    // and the name it asked for. Called on the loop thread while the host's
    // table is locked: it must be quick and must not call this object. Empty:
    // every player keeps the name it asked for. For servers that let a name
    // belong to one key.
    std::function<std::string(DPID player, std::span<const uint8_t> key, const std::string& shortName)>
        nameFor;
};

// Options from the environment: ORBWEAVE_DPLAY_KEEPALIVE_MS,
// ORBWEAVE_DPLAY_TIMEOUT_MS, ORBWEAVE_DPLAY_ENUM_MS, ORBWEAVE_DPLAY_BIND,
// ORBWEAVE_DPLAY_PORT, ORBWEAVE_LAN_PORT, ORBWEAVE_LAN_BROADCAST, ORBWEAVE_MODEM_DEVICE.
[[nodiscard]] DirectPlayOptions DefaultOptions();

// One event loop thread that any number of objects can share.
class EventLoop {
public:
    [[nodiscard]] static std::shared_ptr<EventLoop> Create();
    virtual ~EventLoop() = default;
};

// ---------------------------------------------------------------------------
// The interface. Reference counted like its model: DirectPlayCreate gives one
// reference, QueryInterface another; the object is closed and freed at the
// last Release.
class IDirectPlay4A {
public:
    virtual HRESULT QueryInterface(const GUID& iid, IDirectPlay4A** out) = 0;
    virtual uint32_t AddRef() = 0;
    // DP_OK when the reference was given up (the object goes with the last).
    virtual HRESULT Release() = 0;

    // Takes a DirectPlay address (chunks, see address.h). DPERR_ALREADYINITIALIZED
    // once a session is open; DPERR_INVALIDPARAMS for a malformed address.
    virtual HRESULT InitializeConnection(const void* address, uint32_t flags) = 0;
    // Finds sessions of desc->guidApplication (GUID_NULL: any). timeOutMs 0:
    // the provider's default. Calls back once per session, then once with
    // DPESC_TIMEDOUT. DPERR_NOCONNECTION without a provider.
    virtual HRESULT EnumSessions(const DPSESSIONDESC2* desc, uint32_t timeOutMs,
        LPDPENUMSESSIONSCALLBACK2 callback, void* context, uint32_t flags)
        = 0;
    // DPOPEN_JOIN: joins desc->guidInstance as found by the last enumeration.
    // DPOPEN_CREATE: hosts a new session. DPERR_NOSESSIONS when the session is
    // not (or no longer) there, DPERR_NOCONNECTION / DPERR_CANNOTCREATESERVER
    // when the provider cannot reach or listen, DPERR_TIMEOUT.
    virtual HRESULT Open(const DPSESSIONDESC2* desc, uint32_t flags) = 0;
    // Leaves the session: local players are destroyed (others are told), the
    // host ends the session for everyone. DP_OK also when nothing was open.
    virtual HRESULT Close() = 0;
    // size in/out. DPERR_BUFFERTOOSMALL with *size set when data is null or short.
    virtual HRESULT GetSessionDesc(void* data, uint32_t* size) = 0;
    // Remote access to these needs a session; DPERR_NOCONNECTION without one.
    // DPERR_CANTADDPLAYER when the session is full.
    virtual HRESULT CreatePlayer(DPID* id, const DPNAME* name, ReceiveSignal* event, const void* data,
        uint32_t dataSize, uint32_t flags)
        = 0;
    virtual HRESULT DestroyPlayer(DPID id) = 0;
    virtual HRESULT EnumPlayers(
        const GUID* instance, LPDPENUMPLAYERSCALLBACK2 callback, void* context, uint32_t flags)
        = 0;
    virtual HRESULT GetPlayerData(DPID id, void* data, uint32_t* size, uint32_t flags) = 0;
    // Local players only (DPERR_ACCESSDENIED for others).
    virtual HRESULT SetPlayerData(DPID id, const void* data, uint32_t size, uint32_t flags) = 0;
    // The buffer receives a DPNAME followed by its strings (pointer-aligned
    // buffer required).
    virtual HRESULT GetPlayerName(DPID id, void* data, uint32_t* size) = 0;
    virtual HRESULT SetPlayerName(DPID id, const DPNAME* name, uint32_t flags) = 0;
    // DP_OK when the player is in the session (reachable).
    virtual HRESULT GetPlayerCaps(DPID id, DPCAPS* caps, uint32_t flags) = 0;
    virtual HRESULT GetCaps(DPCAPS* caps, uint32_t flags) = 0;
    // Guaranteed, ordered. DPERR_INVALIDPLAYER when `from` is not local or `to`
    // is not in the session; DPERR_SENDTOOBIG; DPERR_CONNECTIONLOST; DPERR_BUSY
    // when the connection stayed congested for twice the time-out.
    virtual HRESULT Send(DPID from, DPID to, uint32_t flags, const void* data, uint32_t size) = 0;
    // One message. DPERR_NOMESSAGES when none waits; DPERR_BUFFERTOOSMALL with
    // *size = the size needed (the message stays queued).
    virtual HRESULT Receive(DPID* from, DPID* to, uint32_t flags, void* data, uint32_t* size) = 0;
    // Not in the model: Receive that waits up to waitMs for a message
    // (DPERR_NOMESSAGES when none came). While it waits for a joined
    // session's next message, the calling thread reads the connection to the
    // host itself when no other thread is reading it, so the message reaches
    // it without a hand-over from the service's thread (the loop reads the
    // connection again once the caller has stayed away for about a
    // keep-alive interval). Receive signals are still set for every arrival;
    // while the caller reads, they are set on its own thread, inside this call.
    virtual HRESULT ReceiveWait(
        DPID* from, DPID* to, uint32_t flags, void* data, uint32_t* size, uint32_t waitMs)
        = 0;

    // Not in the model: the TCP port the hosted session listens on (0 when
    // not hosting over TCP/IP or the local network). For tests and servers.
    virtual uint16_t GetListenPort() = 0;
    // Not in the model, for servers (hosts only): closes the connection that
    // holds remote player `id` once what was sent to it has gone out, or after
    // graceMs; its players are then destroyed for everyone. Frames it sends
    // meanwhile are ignored. DPERR_INVALIDPLAYER for an unknown player,
    // DPERR_ACCESSDENIED for a local one, DPERR_UNSUPPORTED when not hosting.
    virtual HRESULT DropPlayer(DPID id, uint32_t graceMs) { return DPERR_UNSUPPORTED; }
    // Not in the model (hosts only): the peer address ("127.0.0.1:40000") of
    // the connection holding remote player `id`. Errors as DropPlayer.
    virtual HRESULT GetPlayerAddress(DPID id, std::string& address) { return DPERR_UNSUPPORTED; }
    // Not in the model (hosts only): the public key the connection holding
    // remote player `id` proved it holds; empty when the host asked for no
    // proof. Errors as DropPlayer.
    virtual HRESULT GetPlayerKey(DPID id, std::vector<uint8_t>& key) { return DPERR_UNSUPPORTED; }

protected:
    virtual ~IDirectPlay4A() = default;
};

// Creates an object. `provider` may be GUID_NULL (then InitializeConnection
// chooses) or one of the DPSPGUID_ values (used when no connection is given).
HRESULT DirectPlayCreate(const GUID& provider, IDirectPlay4A** out);
HRESULT DirectPlayCreate(const GUID& provider, IDirectPlay4A** out, const DirectPlayOptions& options);

} // namespace platform::dplay
