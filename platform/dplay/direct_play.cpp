// The IDirectPlay4A object: the provider choice, enumeration, joining or
// hosting, and the calls the program makes, passed to the session's host or
// client side.
#include "platform/dplay/address.h"
#include "platform/dplay/dplay.h"
#include "platform/dplay/receive_queue.h"
#include "platform/dplay/session_client.h"
#include "platform/dplay/session_host.h"
#include "platform/dplay/transport.h"
#include "platform/dplay/wire.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace platform::dplay {

namespace {

    // Implements the IDirectPlay4A interface over a provider chosen at creation or by
    // InitializeConnection: TCP/IP, a LAN broadcast provider, or a serial line. EnumSessions finds
    // sessions by broadcast, by asking a named server, or over the serial line, and keeps them by
    // instance GUID so Open with DPOPEN_JOIN can reach the one picked. DPOPEN_CREATE instead
    // builds a SessionHost fed by a listener, an optional discovery responder, or a serial
    // answering line. Once a session is open, player, data and send calls go to whichever of the
    // host or client side exists; Sides copies that side under m_mutex and it is then used without
    // the lock. Messages from either side come out of one ReceiveQueue, and CloseSession must run
    // before a second Open can succeed.
    constexpr uint32_t SERIAL_REOPEN_MS = 500;
    // Sessions one enumeration reports at most. Far more than any network
    // holds; it keeps a flood of made-up answers from costing memory and
    // (each answer is compared with those before it) time.
    constexpr size_t MAX_SESSIONS_FOUND = 256;

    // True when p sits on a pointer-size boundary. GetSessionDesc and GetPlayerName need this
    // because the caller reads the filled buffer back as a struct holding pointers; both test it
    // only after the size check, so a size query with any pointer still learns the size.
    bool Aligned(const void* p)
    {
        return reinterpret_cast<uintptr_t>(p) % alignof(void*) == 0;
    }

    // Reads a name record; false when a name is over the limit.
    bool ReadName(const DPNAME* name, std::string& shortName, std::string& longName)
    {
        // Cleared first, so an early false return or a null field leaves empty names rather than
        // the caller's old ones; a null record yields two empty names and true.
        shortName.clear();
        longName.clear();
        if (name == nullptr)
            return true;
        // Either record size is accepted, DPNAME_SIZE or the full struct; any other size is
        // refused.
        if (name->dwSize != DPNAME_SIZE && name->dwSize != sizeof(DPNAME))
            return false;
        if (name->lpszShortNameA != nullptr) {
            // Scanning at most one character past the limit finds an over-long or unterminated
            // name without reading further: were the limit 8, a 9-character name gives n = 9 and
            // is refused, while an 8-character one is kept.
            size_t n = strnlen(name->lpszShortNameA, DP_MAX_NAME_LENGTH + 1);
            if (n > DP_MAX_NAME_LENGTH)
                return false;
            shortName.assign(name->lpszShortNameA, n);
        }
        if (name->lpszLongNameA != nullptr) {
            size_t n = strnlen(name->lpszLongNameA, DP_MAX_NAME_LENGTH + 1);
            if (n > DP_MAX_NAME_LENGTH)
                return false;
            longName.assign(name->lpszLongNameA, n);
        }
        return true;
    }

    // Waits for the host's answer to an enumeration hello on a link.
    class EnumHandler final : public LinkHandler {
    public:
        // Runs for each frame the link delivers. Keep-alives pass before the lock is taken; any
        // frame that is not a parsable welcome is logged and refused by returning false, and a
        // good welcome is stored and wakes Wait.
        bool OnFrame(Link& link, uint16_t kind, std::span<const uint8_t> body) override
        {
            if (kind == static_cast<uint16_t>(FrameKind::KeepAlive))
                return true;
            std::lock_guard lock(m_mutex);
            WelcomeMsg w;
            if (kind != static_cast<uint16_t>(FrameKind::Welcome) || !ParseWelcome(body, w)) {
                std::fprintf(stderr, "dplay joiner: %s %s from %s; connection closed\n",
                    kind == static_cast<uint16_t>(FrameKind::Welcome) ? "malformed" : "unexpected",
                    FrameKindName(kind), link.PeerName().c_str());
                return false;
            }
            m_welcome = w;
            m_have = true;
            m_cv.notify_all();
            return true;
        }
        // Marks the link as gone so a waiting Wait returns at once instead of at its deadline; the
        // flag is never cleared, so every later Wait on this handler fails unless a welcome is
        // already stored.
        void OnClosed(Link&) override
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            m_cv.notify_all();
        }
        // The welcome, or false at the deadline or when the link closed.
        bool Wait(uint64_t deadlineMs, WelcomeMsg& out)
        {
            std::unique_lock lock(m_mutex);
            // Both flags and the clock are rechecked after every wake, so a spurious wake-up only
            // leads to a shorter wait for the time still left, deadlineMs minus now.
            while (!m_have && !m_closed) {
                uint64_t now = NowMs();
                if (now >= deadlineMs)
                    return false;
                m_cv.wait_for(lock, std::chrono::milliseconds(deadlineMs - now));
            }
            if (!m_have)
                return false;
            out = m_welcome;
            // Consumed on return, so when the serial handler is reused by a later enumeration it
            // waits for a new welcome instead of handing back this one.
            m_have = false;
            return true;
        }

    private:
        // Guards the three fields below, written by the link's callbacks and read by the waiting
        // thread.
        std::mutex m_mutex;
        std::condition_variable m_cv;
        WelcomeMsg m_welcome;
        bool m_have = false;
        bool m_closed = false;
    };

    // One enumerated session and how to reach it: the address the reply came from and the TCP port
    // it announced, or, for the serial provider, serial set with no host or port, meaning
    // m_serialLink.
    struct FoundSession {
        SessionInfo session;
        std::string host;
        uint16_t port = 0;
        bool serial = false;
    };

    // The answering side of a serial line: when a caller hangs up, the line
    // is opened again for the next one.
    struct SerialAnswer {
        std::mutex mutex;
        std::shared_ptr<Link> link;
    };

    // m_mutex guards the session members; methods copy what they need under it and call the host,
    // the client and user callbacks without it.
    class DirectPlayImpl final : public IDirectPlay4A {
    public:
        DirectPlayImpl(const GUID& provider, const DirectPlayOptions& options)
            : m_options(options)
        {
            m_address.provider = provider;
            // A GUID_NULL provider means none is chosen yet: EnumSessions and Open then return
            // DPERR_UNINITIALIZED until InitializeConnection sets one.
            m_haveProvider = !(provider == GUID_NULL);
        }

        // Tears down any open session, so the host or client, the listeners and the serial line
        // are stopped before the members are destroyed.
        ~DirectPlayImpl() override { CloseSession(); }

        // Only IID_IDirectPlay4A is served; a match adds a reference the caller must release.
        HRESULT QueryInterface(const GUID& iid, IDirectPlay4A** out) override
        {
            if (out == nullptr)
                return DPERR_INVALIDPARAMS;
            if (!(iid == IID_IDirectPlay4A)) {
                *out = nullptr;
                return DPERR_NOINTERFACE;
            }
            AddRef();
            *out = this;
            return DP_OK;
        }

        uint32_t AddRef() override { return ++m_refs; }

        // The object deletes itself when the count, which starts at one from creation, reaches
        // zero; the result is DP_OK, not the remaining count.
        HRESULT Release() override
        {
            if (--m_refs == 0)
                delete this;
            return DP_OK;
        }

        // Replaces the provider address with a parsed address block; flags must be zero, only the
        // TCP/IP, IPX and modem providers are taken, and not while a host or client exists.
        HRESULT InitializeConnection(const void* address, uint32_t flags) override
        {
            if (flags != 0)
                return DPERR_INVALIDFLAGS;
            ProviderAddress parsed;
            HRESULT r = ParseAddress(address, 0, parsed);
            if (r != DP_OK)
                return r;
            if (!(parsed.provider == DPSPGUID_TCPIP || parsed.provider == DPSPGUID_IPX
                    || parsed.provider == DPSPGUID_MODEM))
                return DPERR_UNSUPPORTED;
            std::lock_guard lock(m_mutex);
            if (m_host || m_client)
                return DPERR_ALREADYINITIALIZED;
            m_address = parsed;
            m_haveProvider = true;
            return DP_OK;
        }

        HRESULT EnumSessions(const DPSESSIONDESC2* desc, uint32_t timeOutMs,
            LPDPENUMSESSIONSCALLBACK2 callback, void* context, uint32_t flags) override
        {
            if (desc == nullptr || callback == nullptr || desc->dwSize != DPSESSIONDESC2_SIZE)
                return DPERR_INVALIDPARAMS;
            std::vector<FoundSession> found;
            {
                std::lock_guard lock(m_mutex);
                if (!m_haveProvider)
                    return DPERR_UNINITIALIZED;
                if (m_host || m_client)
                    return DPERR_ALREADYINITIALIZED;
                // A zero timeout means the configured enumTimeoutMs.
                uint32_t timeout = timeOutMs != 0 ? timeOutMs : m_options.enumTimeoutMs;
                // Earlier results are dropped, so a join can only reach sessions from the latest
                // enumeration, or the configured TCP/IP server.
                m_found.clear();
                // The whole search runs with m_mutex held, so other calls that take the lock wait
                // for up to the timeout.
                HRESULT r = FindSessionsLocked(desc->guidApplication, timeout, found);
                if (r != DP_OK)
                    return r;
                // Keyed by the instance GUID's string form, the key JoinLocked looks up.
                for (const auto& f : found)
                    m_found[GuidToString(f.session.instance)] = f;
            }
            // The callbacks run without our lock: the caller may call us back.
            for (const auto& f : found) {
                const SessionInfo& s = f.session;
                // Full when no seat is left or joining is switched off: with maxPlayers 8 and
                // currentPlayers 8 the session counts as full.
                bool full = s.currentPlayers >= s.maxPlayers
                    || (s.flags & (DPSESSION_JOINDISABLED | DPSESSION_NEWPLAYERSDISABLED));
                // Full sessions are skipped only when AVAILABLE is asked without ALL; otherwise
                // every found session is reported.
                if ((flags & DPENUMSESSIONS_AVAILABLE) && !(flags & DPENUMSESSIONS_ALL) && full)
                    continue;
                DPSESSIONDESC2 d;
                d.dwSize = DPSESSIONDESC2_SIZE;
                d.dwFlags = s.flags;
                d.guidInstance = s.instance;
                d.guidApplication = s.application;
                d.dwMaxPlayers = s.maxPlayers;
                d.dwCurrentPlayers = s.currentPlayers;
                // The name pointer points into the local copy found and is valid only during this
                // callback.
                d.lpszSessionNameA = s.name.c_str();
                d.dwUser1 = s.user[0];
                d.dwUser2 = s.user[1];
                d.dwUser3 = s.user[2];
                d.dwUser4 = s.user[3];
                // The callback gets its own copy of the timeout each time; a value it writes back
                // is not used.
                uint32_t t = timeOutMs;
                // A false return stops the listing, and the final timed-out callback is then not
                // made.
                if (!callback(&d, &t, 0, context))
                    return DP_OK;
            }
            uint32_t t = timeOutMs;
            // Ends the listing with a null description and DPESC_TIMEDOUT, telling the caller no
            // more sessions follow.
            callback(nullptr, &t, DPESC_TIMEDOUT, context);
            return DP_OK;
        }

        // Joins or creates under m_mutex; the flags must be exactly DPOPEN_JOIN or DPOPEN_CREATE,
        // and a second Open is refused until Close has run.
        HRESULT Open(const DPSESSIONDESC2* desc, uint32_t flags) override
        {
            if (desc == nullptr || desc->dwSize != DPSESSIONDESC2_SIZE)
                return DPERR_INVALIDPARAMS;
            if (flags != DPOPEN_JOIN && flags != DPOPEN_CREATE)
                return DPERR_INVALIDFLAGS;
            std::lock_guard lock(m_mutex);
            if (!m_haveProvider)
                return DPERR_UNINITIALIZED;
            if (m_host || m_client)
                return DPERR_ALREADYINITIALIZED;
            return flags == DPOPEN_JOIN ? JoinLocked(*desc) : CreateLocked(*desc);
        }

        HRESULT Close() override
        {
            CloseSession();
            return DP_OK;
        }

        HRESULT GetSessionDesc(void* data, uint32_t* size) override
        {
            if (size == nullptr)
                return DPERR_INVALIDPARAMS;
            SessionInfo s;
            if (!Session(s))
                return DPERR_NOCONNECTION;
            // Room for the struct, the name and its terminator: a session named Arena needs
            // sizeof(DPSESSIONDESC2) + 6 bytes.
            uint32_t needed = static_cast<uint32_t>(sizeof(DPSESSIONDESC2) + s.name.size() + 1);
            // A null buffer or too small a size is answered with the needed size, so a caller can
            // ask once for the size and then again with a buffer.
            if (data == nullptr || *size < needed) {
                *size = needed;
                return DPERR_BUFFERTOOSMALL;
            }
            if (!Aligned(data))
                return DPERR_INVALIDPARAMS;
            auto* base = static_cast<uint8_t*>(data);
            char* name = reinterpret_cast<char*>(base + sizeof(DPSESSIONDESC2));
            // The name goes right after the struct inside the caller's buffer, so the pointer
            // stored in the description lives as long as that buffer.
            std::memcpy(name, s.name.c_str(), s.name.size() + 1);
            DPSESSIONDESC2 d;
            d.dwSize = DPSESSIONDESC2_SIZE;
            d.dwFlags = s.flags;
            d.guidInstance = s.instance;
            d.guidApplication = s.application;
            d.dwMaxPlayers = s.maxPlayers;
            d.dwCurrentPlayers = s.currentPlayers;
            d.lpszSessionNameA = name;
            d.dwUser1 = s.user[0];
            d.dwUser2 = s.user[1];
            d.dwUser3 = s.user[2];
            d.dwUser4 = s.user[3];
            std::memcpy(base, &d, sizeof d);
            *size = needed;
            return DP_OK;
        }

        HRESULT CreatePlayer(DPID* id, const DPNAME* name, ReceiveSignal* event, const void* data,
            uint32_t dataSize, uint32_t flags) override
        {
            std::string shortName, longName;
            // Over-long names, too much player data, or a size with no data are refused before
            // either side is asked.
            if (id == nullptr || !ReadName(name, shortName, longName) || dataSize > DP_MAX_PLAYERDATA_SIZE
                || (data == nullptr && dataSize != 0))
                return DPERR_INVALIDPARAMS;
            std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data), data ? dataSize : 0);
            auto [host, client] = Sides();
            HRESULT r = DPERR_NOCONNECTION;
            DPID newId = 0;
            // A host creates the player locally, a client asks through its link; the new id is
            // written to the caller only on success.
            if (host)
                r = host->CreateLocalPlayer(shortName, longName, bytes, flags, event, newId);
            else if (client)
                r = client->CreatePlayer(shortName, longName, bytes, flags, event, newId);
            if (r == DP_OK)
                *id = newId;
            return r;
        }

        HRESULT DestroyPlayer(DPID id) override
        {
            auto [host, client] = Sides();
            if (host) {
                // On the host, messages still queued for the destroyed player are removed from the
                // shared queue; the client path does not touch the queue here.
                HRESULT r = host->DestroyLocalPlayer(id);
                if (r == DP_OK)
                    m_queue.RemovePlayer(id);
                return r;
            }
            if (client)
                return client->DestroyPlayer(id);
            return DPERR_INVALIDPLAYER;
        }

        HRESULT EnumPlayers(
            const GUID* instance, LPDPENUMPLAYERSCALLBACK2 callback, void* context, uint32_t flags) override
        {
            if (callback == nullptr)
                return DPERR_INVALIDPARAMS;
            // Only the current session's players can be listed; any non-null instance other than
            // GUID_NULL is refused.
            if (instance != nullptr && !(*instance == GUID_NULL))
                return DPERR_UNSUPPORTED; // players of a session we are not in
            std::vector<PlayerRecord> players;
            // The records are fetched into a local vector first, so the callbacks run without any
            // lock and may call back into this object.
            if (!Players(players))
                return DPERR_NOCONNECTION;
            for (const auto& p : players) {
                DPNAME name;
                name.dwSize = DPNAME_SIZE;
                name.lpszShortNameA = p.shortName.c_str();
                name.lpszLongNameA = p.longName.c_str();
                // Only the local and server-player flags are mapped from the record; the flags
                // argument is not consulted.
                uint32_t playerFlags = (p.local ? DPPLAYER_LOCAL : 0)
                    | ((p.flags & WIRE_PLAYER_SERVER) ? DPPLAYER_SERVERPLAYER : 0);
                // A false return from the callback ends the listing early; DP_OK is still
                // returned.
                if (!callback(p.id, DPPLAYERTYPE_PLAYER, &name, playerFlags, context))
                    break;
            }
            return DP_OK;
        }

        HRESULT GetPlayerData(DPID id, void* data, uint32_t* size, uint32_t flags) override
        {
            if (size == nullptr)
                return DPERR_INVALIDPARAMS;
            PlayerRecord p;
            HRESULT r = Find(id, p);
            if (r != DP_OK)
                return r;
            auto needed = static_cast<uint32_t>(p.data.size());
            // A player with no data succeeds with size zero whatever buffer is given; otherwise a
            // missing or small buffer gets the needed size back.
            if (needed > 0 && (data == nullptr || *size < needed)) {
                *size = needed;
                return DPERR_BUFFERTOOSMALL;
            }
            if (needed > 0)
                std::memcpy(data, p.data.data(), needed);
            *size = needed;
            return DP_OK;
        }

        HRESULT SetPlayerData(DPID id, const void* data, uint32_t size, uint32_t flags) override
        {
            if (size > DP_MAX_PLAYERDATA_SIZE || (data == nullptr && size != 0))
                return DPERR_INVALIDPARAMS;
            std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data), data ? size : 0);
            // Routed to the side that owns the session; with neither side, the id cannot name a
            // player.
            auto [host, client] = Sides();
            if (host)
                return host->SetLocalData(id, bytes);
            if (client)
                return client->SetData(id, bytes);
            return DPERR_INVALIDPLAYER;
        }

        HRESULT GetPlayerName(DPID id, void* data, uint32_t* size) override
        {
            if (size == nullptr)
                return DPERR_INVALIDPARAMS;
            PlayerRecord p;
            HRESULT r = Find(id, p);
            if (r != DP_OK)
                return r;
            // The size of the record RenderNameRecord writes, holding both names.
            uint32_t needed = NameRecordSize(p.shortName, p.longName);
            if (data == nullptr || *size < needed) {
                *size = needed;
                return DPERR_BUFFERTOOSMALL;
            }
            // Tested after the size so a size query works with any pointer.
            if (!Aligned(data))
                return DPERR_INVALIDPARAMS;
            RenderNameRecord(p.shortName, p.longName, data);
            *size = needed;
            return DP_OK;
        }

        HRESULT SetPlayerName(DPID id, const DPNAME* name, uint32_t flags) override
        {
            std::string shortName, longName;
            if (!ReadName(name, shortName, longName))
                return DPERR_INVALIDPARAMS;
            auto [host, client] = Sides();
            if (host)
                return host->SetLocalName(id, shortName, longName);
            if (client)
                return client->SetName(id, shortName, longName);
            return DPERR_INVALIDPLAYER;
        }

        HRESULT GetPlayerCaps(DPID id, DPCAPS* caps, uint32_t flags) override
        {
            if (caps == nullptr || caps->dwSize != DPCAPS_SIZE)
                return DPERR_INVALIDPARAMS;
            PlayerRecord p;
            // The player must exist, but the caps filled are the same as GetCaps gives for the
            // whole session.
            HRESULT r = Find(id, p);
            if (r != DP_OK)
                return r;
            FillCaps(*caps);
            return DP_OK;
        }

        HRESULT GetCaps(DPCAPS* caps, uint32_t flags) override
        {
            if (caps == nullptr || caps->dwSize != DPCAPS_SIZE)
                return DPERR_INVALIDPARAMS;
            FillCaps(*caps);
            return DP_OK;
        }

        HRESULT Send(DPID from, DPID to, uint32_t flags, const void* data, uint32_t size) override
        {
            if (data == nullptr && size != 0)
                return DPERR_INVALIDPARAMS;
            // Messages over DP_MAX_MESSAGE_SIZE are refused before any side is touched.
            if (size > DP_MAX_MESSAGE_SIZE)
                return DPERR_SENDTOOBIG;
            std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data), data ? size : 0);
            // A joined session's sends take no lock of this object: the
            // client is reached through m_sendClient, which CloseSession
            // clears before it waits for the sends under way.
            m_sendsUnderWay.fetch_add(1);
            // The counter goes up before the pointer is read: if CloseSession clears the pointer
            // just after this load, it still sees the count and waits until this send returns, so
            // the client is not closed under it.
            if (SessionClient* joined = m_sendClient.load()) {
                HRESULT r = joined->Send(from, to, bytes);
                m_sendsUnderWay.fetch_sub(1);
                return r;
            }
            // With no joined client, the host, or a client seen through Sides, is reached under
            // the usual lock.
            m_sendsUnderWay.fetch_sub(1);
            auto [host, client] = Sides();
            if (host)
                return host->Send(from, to, bytes);
            if (client)
                return client->Send(from, to, bytes);
            return DPERR_INVALIDPLAYER;
        }

        // Takes the next queued message; the one queue holds what either side delivers.
        HRESULT Receive(DPID* from, DPID* to, uint32_t flags, void* data, uint32_t* size) override
        {
            return m_queue.Take(from, to, flags, data, size);
        }

        HRESULT ReceiveWait(
            DPID* from, DPID* to, uint32_t flags, void* data, uint32_t* size, uint32_t waitMs) override
        {
            // A message already waiting costs no more than Receive.
            HRESULT first = m_queue.Take(from, to, flags, data, size);
            // Without a wait, or with any result other than an empty queue, the first answer
            // stands.
            if (first != DPERR_NOMESSAGES || waitMs == 0)
                return first;
            uint64_t deadline = NowMs() + waitMs;
            std::shared_ptr<SessionClient> client;
            bool looked = false;
            while (true) {
                // The arrival count is read before the Take, so a message that lands between the
                // Take and WaitBeyond makes WaitBeyond return at once instead of being slept
                // through.
                uint64_t seen = m_queue.Arrivals();
                HRESULT r = m_queue.Take(from, to, flags, data, size);
                if (r != DPERR_NOMESSAGES)
                    return r;
                uint64_t now = NowMs();
                if (now >= deadline)
                    return r;
                // The client is looked up once per call; a session opened or closed during the
                // wait is not seen by this loop.
                if (!looked) {
                    client = Sides().second;
                    looked = true;
                }
                // A client can read its own link on this thread for up to the time left; a read or
                // a timeout loops back to the queue and the deadline test.
                ReadHereResult read = client ? client->ReadHere(static_cast<uint32_t>(deadline - now))
                                             : ReadHereResult::Unsupported;
                if (read == ReadHereResult::Read || read == ReadHereResult::Timeout)
                    continue;
                // A host's queue, a serial line, or another thread reading:
                // the frames come through the queue.
                m_queue.WaitBeyond(seen, deadline);
            }
        }

        // Zero when no TCP listener exists: when joined, before Open, or when hosting on a serial
        // line.
        uint16_t GetListenPort() override
        {
            std::lock_guard lock(m_mutex);
            return m_listener ? m_listener->Port() : 0;
        }

        HRESULT DropPlayer(DPID id, uint32_t graceMs) override
        {
            auto [host, client] = Sides();
            // Dropping a player, and reading its address or key below, are host-only; a joined
            // client or no session gets DPERR_UNSUPPORTED.
            return host ? host->DropRemotePlayer(id, graceMs) : DPERR_UNSUPPORTED;
        }

        HRESULT GetPlayerAddress(DPID id, std::string& address) override
        {
            auto [host, client] = Sides();
            return host ? host->PlayerAddress(id, address) : DPERR_UNSUPPORTED;
        }

        HRESULT GetPlayerKey(DPID id, std::vector<uint8_t>& key) override
        {
            auto [host, client] = Sides();
            return host ? host->PlayerKey(id, key) : DPERR_UNSUPPORTED;
        }

    private:
        // Copies both sides under m_mutex so callers use them unlocked; a Close running meanwhile
        // leaves them alive until the caller's copies go. Open sets one or the other, never both.
        std::pair<std::shared_ptr<SessionHost>, std::shared_ptr<SessionClient>> Sides()
        {
            std::lock_guard lock(m_mutex);
            return { m_host, m_client };
        }

        bool Session(SessionInfo& out)
        {
            auto [host, client] = Sides();
            if (host)
                out = host->Session();
            else if (client)
                out = client->Session();
            else
                return false;
            return true;
        }

        bool Players(std::vector<PlayerRecord>& out)
        {
            auto [host, client] = Sides();
            if (host)
                out = host->Players();
            else if (client)
                out = client->Players();
            else
                return false;
            return true;
        }

        HRESULT Find(DPID id, PlayerRecord& out)
        {
            auto [host, client] = Sides();
            // With neither side, no id names a player; a host is asked before a client.
            if (!host && !client)
                return DPERR_INVALIDPLAYER;
            bool found = host ? host->FindPlayer(id, out) : client->FindPlayer(id, out);
            return found ? DP_OK : DPERR_INVALIDPLAYER;
        }

        void FillCaps(DPCAPS& caps)
        {
            SessionInfo s;
            // Session is called before any lock is taken, because it locks m_mutex itself through
            // Sides and a std::mutex cannot be locked twice by one thread.
            bool inSession = Session(s);
            bool serial;
            {
                std::lock_guard lock(m_mutex);
                serial = m_address.provider == DPSPGUID_MODEM;
            }
            // Reset first so every field not set below is zero.
            caps = DPCAPS {};
            caps.dwSize = DPCAPS_SIZE;
            caps.dwFlags = DPCAPS_GUARANTEEDSUPPORTED | DPCAPS_GUARANTEEDOPTIMIZED;
            {
                std::lock_guard lock(m_mutex);
                if (m_host)
                    caps.dwFlags |= DPCAPS_ISHOST;
            }
            caps.dwMaxBufferSize = DP_MAX_MESSAGE_SIZE;
            caps.dwMaxQueueSize = 0;
            // Inside a session the limit is that session's; outside one, the global maximum.
            caps.dwMaxPlayers = inSession ? s.maxPlayers : DP_MAX_PLAYERS;
            caps.dwHundredBaud = serial ? 1152 : 0;
            caps.dwLatency = serial ? 50 : 1;
            caps.dwMaxLocalPlayers = DP_MAX_PLAYERS;
            caps.dwHeaderLength = WIRE_HEADER_SIZE + 12;
            caps.dwTimeout = m_options.timeoutMs;
        }

        std::shared_ptr<Loop> LoopLocked()
        {
            // The event loop is made on first use, from the options' loop if one was given; the
            // Enumerate helpers and StartSerialAnswerLocked use m_loop directly and depend on this
            // having run first.
            if (!m_loop)
                m_loop = Loop::From(m_options.eventLoop ? m_options.eventLoop : EventLoop::Create());
            return m_loop;
        }

        // The address's own port wins; zero there falls back to the options' tcpPort. The LAN port
        // and device below follow the same rule.
        uint16_t TcpPortLocked() const { return m_address.port != 0 ? m_address.port : m_options.tcpPort; }

        std::vector<std::string> BroadcastsLocked() const
        {
            // The address's broadcast address wins over the options' one; with neither, the list
            // is empty.
            const std::string& b
                = !m_address.lanBroadcast.empty() ? m_address.lanBroadcast : m_options.lanBroadcast;
            if (b.empty())
                return {};
            return { b };
        }

        uint16_t LanPortLocked() const
        {
            return m_address.lanPort != 0 ? m_address.lanPort : m_options.lanPort;
        }

        std::string DeviceLocked() const
        {
            return !m_address.device.empty() ? m_address.device : m_options.serialDevice;
        }

        HRESULT FindSessionsLocked(
            const GUID& application, uint32_t timeout, std::vector<FoundSession>& found)
        {
            // Picks the search by provider: the serial line for the modem, the named server for
            // TCP/IP with a host, and a broadcast on the LAN port otherwise.
            auto loop = LoopLocked();
            const GUID& provider = m_address.provider;
            if (provider == DPSPGUID_MODEM)
                return EnumerateSerialLocked(application, timeout, found);
            if (provider == DPSPGUID_TCPIP && !m_address.host.empty())
                return EnumerateTcpLocked(application, timeout, found);
            // The local network, and TCP/IP without a server name: ask by broadcast.
            uint16_t lanPort = LanPortLocked();
            // A zero LAN port means no broadcast is sent: the result is success with no sessions.
            if (lanPort == 0)
                return DP_OK;
            std::vector<uint8_t> request;
            EncodeEnumRequest(request, application);
            return loop->Discover(BroadcastsLocked(), lanPort, request, timeout,
                [&](std::span<const uint8_t> reply, const std::string& from) {
                    std::span<const uint8_t> body;
                    EnumReplyMsg msg;
                    // Replies that do not parse, announce port zero, or arrive once 256 sessions
                    // are held are dropped.
                    if (!ParseDatagram(reply, FrameKind::EnumReply, body) || !ParseEnumReply(body, msg)
                        || msg.port == 0 || found.size() >= MAX_SESSIONS_FOUND)
                        return;
                    // Another program on the port may answer for its own.
                    if (application != GUID_NULL && msg.session.application != application)
                        return;
                    // A linear check against each earlier answer; MAX_SESSIONS_FOUND bounds it to
                    // 256 comparisons per reply.
                    for (const auto& f : found) {
                        if (f.session.instance == msg.session.instance)
                            return; // heard twice (two interfaces)
                    }
                    // Reached later at the address the reply came from and the TCP port it
                    // announced.
                    found.push_back({ msg.session, from, msg.port, false });
                });
        }

        HRESULT EnumerateTcpLocked(
            const GUID& application, uint32_t timeout, std::vector<FoundSession>& found)
        {
            // The deadline is taken before connecting, so the connection and the wait for the
            // welcome share the one timeout.
            uint64_t deadline = NowMs() + timeout;
            std::shared_ptr<Link> link;
            uint16_t port = TcpPortLocked();
            // A failed connection is no error to the caller; it just means an empty list.
            if (m_loop->Connect(m_address.host, port, timeout, link) != DP_OK)
                return DP_OK; // nobody there: no sessions
            auto handler = std::make_shared<EnumHandler>();
            link->Start(handler);
            std::vector<uint8_t> hello;
            HelloMsg msg;
            msg.purpose = HelloPurpose::Enumerate;
            msg.application = application;
            EncodeHello(hello, msg);
            link->Write(hello);
            WelcomeMsg welcome;
            // The link is closed after one answer or the deadline; only a welcome carrying DP_OK
            // adds the server's session.
            bool answered = handler->Wait(deadline, welcome);
            link->Close();
            if (answered && welcome.result == DP_OK)
                found.push_back({ welcome.session, m_address.host, port, false });
            return DP_OK;
        }

        HRESULT EnumerateSerialLocked(
            const GUID& application, uint32_t timeout, std::vector<FoundSession>& found)
        {
            uint64_t deadline = NowMs() + timeout;
            // The serial line stays open between enumerations and into a join, so it is opened,
            // with a new handler, only when missing or closed.
            if (!m_serialLink || m_serialLink->IsClosed()) {
                std::string device = DeviceLocked();
                if (device.empty())
                    return DPERR_NOCONNECTION;
                // The closed link is dropped before the reopen, so a failed OpenSerial leaves no
                // stale link behind.
                m_serialLink.reset();
                HRESULT r = m_loop->OpenSerial(device, m_serialLink);
                if (r != DP_OK)
                    return r;
                m_serialEnum = std::make_shared<EnumHandler>();
                m_serialLink->Start(m_serialEnum);
            }
            std::vector<uint8_t> hello;
            HelloMsg msg;
            msg.purpose = HelloPurpose::Enumerate;
            msg.application = application;
            EncodeHello(hello, msg);
            m_serialLink->Write(hello);
            WelcomeMsg welcome;
            // A session found here is marked serial with no host or port, which makes JoinLocked
            // use m_serialLink.
            if (m_serialEnum->Wait(deadline, welcome) && welcome.result == DP_OK)
                found.push_back({ welcome.session, {}, 0, true });
            return DP_OK;
        }

        HRESULT JoinLocked(const DPSESSIONDESC2& desc)
        {
            // Reaches the session by how it was found: the kept serial line, the address and port
            // an enumeration heard, or, for a session not enumerated, the configured TCP/IP
            // server.
            auto loop = LoopLocked();
            auto it = m_found.find(GuidToString(desc.guidInstance));
            std::shared_ptr<Link> link;
            HRESULT r;
            if (it != m_found.end() && it->second.serial) {
                // A serial session needs the enumeration's line still open; it is not reopened
                // here.
                if (!m_serialLink || m_serialLink->IsClosed())
                    return DPERR_NOCONNECTION;
                link = m_serialLink;
            } else if (it != m_found.end()) {
                r = loop->Connect(it->second.host, it->second.port, m_options.timeoutMs, link);
                if (r != DP_OK)
                    return r;
            } else if (m_address.provider == DPSPGUID_TCPIP && !m_address.host.empty()) {
                // Not enumerated first: try the configured server for that session.
                r = loop->Connect(m_address.host, TcpPortLocked(), m_options.timeoutMs, link);
                if (r != DP_OK)
                    return r;
            } else {
                return DPERR_NOSESSIONS;
            }
            std::shared_ptr<SessionClient> client;
            // The client is given the shared queue, so its messages reach Receive and ReceiveWait.
            r = SessionClient::Join(loop, m_options, link, GUID_NULL, desc.guidInstance, m_queue, client);
            if (r != DP_OK) {
                // A failed join on the serial line drops m_serialLink, so the next enumeration
                // opens the line afresh.
                if (link == m_serialLink)
                    m_serialLink.reset();
                return r;
            }
            m_client = client;
            // Published for Send's lock-free path only after the join has succeeded; CloseSession
            // clears it before closing the client.
            m_sendClient.store(client.get());
            return DP_OK;
        }

        HRESULT CreateLocked(const DPSESSIONDESC2& desc)
        {
            SessionInfo s;
            s.flags = desc.dwFlags;
            s.instance = NewGuid();
            s.application = desc.guidApplication;
            // Zero or anything above DP_MAX_PLAYERS means the global maximum, so a request for 0
            // players gets DP_MAX_PLAYERS.
            s.maxPlayers = desc.dwMaxPlayers == 0 || desc.dwMaxPlayers > DP_MAX_PLAYERS ? DP_MAX_PLAYERS
                                                                                        : desc.dwMaxPlayers;
            s.currentPlayers = 0;
            if (desc.lpszSessionNameA != nullptr) {
                // The same one-past-the-limit scan as ReadName; a null name leaves the session
                // unnamed.
                size_t n = strnlen(desc.lpszSessionNameA, DP_MAX_SESSIONNAME_LENGTH + 1);
                if (n > DP_MAX_SESSIONNAME_LENGTH)
                    return DPERR_INVALIDPARAMS;
                s.name.assign(desc.lpszSessionNameA, n);
            }
            // Any non-empty password fails the create; an empty one is ignored.
            if (desc.lpszPasswordA != nullptr && desc.lpszPasswordA[0] != '\0')
                return DPERR_UNSUPPORTED;
            s.user[0] = desc.dwUser1;
            s.user[1] = desc.dwUser2;
            s.user[2] = desc.dwUser3;
            s.user[3] = desc.dwUser4;

            auto loop = LoopLocked();
            auto host = SessionHost::Create(loop, m_options, s, m_queue);
            // The listener, responder and reopen timer hold only this weak pointer, so they do not
            // keep the host alive; once it is gone, new links are closed and discovery gets an
            // empty answer.
            std::weak_ptr<SessionHost> weak = host;
            const GUID& provider = m_address.provider;
            if (provider == DPSPGUID_MODEM) {
                HRESULT r = StartSerialAnswerLocked(host);
                if (r != DP_OK) {
                    // Each failure shuts the host down itself, as it is not yet in m_host where
                    // CloseSession would find it.
                    host->Shutdown();
                    return r;
                }
                m_host = host;
                return DP_OK;
            }
            bool lan = provider == DPSPGUID_IPX;
            // The LAN provider listens on port 0 instead of the configured TCP port; the port in
            // use is read back from m_listener for the discovery answers.
            uint16_t port = lan ? 0 : TcpPortLocked();
            HRESULT r = loop->Listen(
                m_options.bindAddress, port,
                [weak](std::shared_ptr<Link> link) {
                    if (auto h = weak.lock())
                        h->AddLink(std::move(link));
                    else
                        link->Close();
                },
                m_listener);
            if (r != DP_OK) {
                host->Shutdown();
                return r;
            }
            uint16_t lanPort = LanPortLocked();
            if (lanPort != 0) {
                uint16_t tcpPort = m_listener->Port();
                r = loop->StartResponder(
                    m_options.bindAddress, lanPort,
                    [weak, tcpPort](std::span<const uint8_t> request) {
                        auto h = weak.lock();
                        return h ? h->AnswerDiscovery(request, tcpPort) : std::vector<uint8_t>();
                    },
                    m_responder);
                // Over TCP/IP the server's address is known; discovery is a convenience.
                if (r != DP_OK && lan) {
                    // A responder failure ends a LAN create, as discovery is its only way to be
                    // found, while TCP/IP carries on without one.
                    m_listener->Stop();
                    m_listener.reset();
                    host->Shutdown();
                    return r;
                }
            } else if (lan) {
                // Without a LAN port nobody could discover a LAN session, so the create is
                // refused.
                m_listener->Stop();
                m_listener.reset();
                host->Shutdown();
                return DPERR_CANNOTCREATESERVER;
            }
            m_host = host;
            return DP_OK;
        }

        HRESULT StartSerialAnswerLocked(const std::shared_ptr<SessionHost>& host)
        {
            // Makes the serial line the host's answering side, taking over any line an enumeration
            // left open, and starts a timer that checks every SERIAL_REOPEN_MS whether the line
            // needs opening again.
            std::string device = DeviceLocked();
            if (device.empty())
                return DPERR_NOCONNECTION;
            std::shared_ptr<Link> link = m_serialLink;
            // Cleared so the line is owned through the answer from here on; CloseSession then
            // releases it there rather than as m_serialLink.
            m_serialLink.reset();
            if (!link || link->IsClosed()) {
                HRESULT r = m_loop->OpenSerial(device, link);
                if (r != DP_OK)
                    return r;
            }
            auto answer = std::make_shared<SerialAnswer>();
            answer->link = link;
            host->AddLink(link, LinkOrigin::SerialLine);
            std::weak_ptr<SessionHost> weak = host;
            std::shared_ptr<Loop> loop = m_loop;
            // The timer holds the host weakly and its own copy of the loop; each tick does nothing
            // while the current line is open, and otherwise makes one reopen attempt and hands the
            // new line to the host.
            m_serialReopen = m_loop->StartPeriodic(SERIAL_REOPEN_MS, [weak, answer, device, loop] {
                auto h = weak.lock();
                if (!h)
                    return;
                // The answer's mutex orders this reopen against CloseSession's release of the
                // link.
                std::lock_guard lock(answer->mutex);
                if (answer->link && !answer->link->IsClosed())
                    return;
                std::shared_ptr<Link> fresh;
                if (loop->OpenSerial(device, fresh) == DP_OK) {
                    answer->link = fresh;
                    h->AddLink(fresh, LinkOrigin::SerialLine);
                }
            });
            m_serialAnswer = answer;
            return DP_OK;
        }

        void CloseSession()
        {
            std::shared_ptr<SessionHost> host;
            std::shared_ptr<SessionClient> client;
            std::shared_ptr<Listener> listener, responder;
            std::shared_ptr<Timer> reopen;
            std::shared_ptr<SerialAnswer> answer;
            std::shared_ptr<Link> serial;
            {
                // Every session member is moved out under the lock, so other calls see no session
                // at once, and all the stopping below runs without the lock.
                std::lock_guard lock(m_mutex);
                host = std::move(m_host);
                client = std::move(m_client);
                m_sendClient.store(nullptr);
                listener = std::move(m_listener);
                responder = std::move(m_responder);
                reopen = std::move(m_serialReopen);
                answer = std::move(m_serialAnswer);
                serial = std::move(m_serialLink);
                m_serialEnum.reset();
                m_found.clear();
            }
            // The reopen timer stops first so it cannot hand the host a new line, and the listener
            // and responder stop before the host so no new link or discovery reaches it during its
            // shutdown.
            if (reopen)
                reopen->Stop();
            if (listener)
                listener->Stop();
            if (responder)
                responder->Stop();
            if (host)
                host->Shutdown();
            if (client)
                client->Close();
            // A send still under way may use the client: it ends soon, as a
            // closed link lets a sender waiting for room go.
            while (m_sendsUnderWay.load() != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The condition holds only when a client was joined: with no client the link is
            // compared with itself.
            if (serial && serial != (client ? nullptr : serial))
                serial->Close();
            if (answer) {
                std::lock_guard lock(answer->mutex);
                // The host's goodbye is on its way; the line closes once it is written.
                answer->link.reset();
            }
            // Messages still queued from the closed session are dropped, so a later Receive finds
            // none of them.
            m_queue.RemoveAll();
        }

        // Starts at one for the reference DirectPlayCreate hands out.
        std::atomic<uint32_t> m_refs { 1 };
        DirectPlayOptions m_options;
        std::mutex m_mutex;
        ProviderAddress m_address;
        bool m_haveProvider = false;
        // Sessions from the last EnumSessions, keyed by GuidToString of the instance; read by
        // JoinLocked and cleared by each enumeration and by CloseSession.
        std::map<std::string, FoundSession> m_found;
        // One queue for the object's lifetime, shared by whichever host or client is open.
        ReceiveQueue m_queue;
        std::shared_ptr<SessionHost> m_host;
        std::shared_ptr<SessionClient> m_client;
        std::atomic<SessionClient*> m_sendClient { nullptr }; // m_client for Send
        // Sends in the lock-free path right now; CloseSession waits until it is zero.
        std::atomic<uint32_t> m_sendsUnderWay { 0 };
        std::shared_ptr<Listener> m_listener;
        std::shared_ptr<Listener> m_responder;
        // The serial line an enumeration opened, kept for a join or taken over by a serial host.
        std::shared_ptr<Link> m_serialLink;
        // The handler started on m_serialLink, reused by each serial enumeration on that line.
        std::shared_ptr<EnumHandler> m_serialEnum;
        std::shared_ptr<Timer> m_serialReopen;
        std::shared_ptr<SerialAnswer> m_serialAnswer;
        // Last: destroyed first, so the loop thread has stopped before the
        // queue and the rest go.
        std::shared_ptr<Loop> m_loop;
    };

} // namespace

HRESULT DirectPlayCreate(const GUID& provider, IDirectPlay4A** out)
{
    // Creates with DefaultOptions().
    return DirectPlayCreate(provider, out, DefaultOptions());
}

HRESULT DirectPlayCreate(const GUID& provider, IDirectPlay4A** out, const DirectPlayOptions& options)
{
    if (out == nullptr)
        return DPERR_INVALIDPARAMS;
    *out = nullptr;
    // GUID_NULL is accepted and leaves the provider choice to InitializeConnection.
    if (!(provider == GUID_NULL || provider == DPSPGUID_TCPIP || provider == DPSPGUID_IPX
            || provider == DPSPGUID_MODEM))
        return DPERR_UNSUPPORTED;
    // Options are made consistent: a keep-alive of 0 becomes 1000, a timeout not above the
    // keep-alive becomes twice it (1000 gives 2000), and a hard send-queue limit below the soft
    // one becomes four times the soft one (64 gives 256).
    DirectPlayOptions o = options;
    if (o.keepAliveMs == 0)
        o.keepAliveMs = 1000;
    if (o.timeoutMs <= o.keepAliveMs)
        o.timeoutMs = o.keepAliveMs * 2;
    if (o.sendQueueHardLimit < o.sendQueueLimit)
        o.sendQueueHardLimit = o.sendQueueLimit * 4;
    *out = new (std::nothrow) DirectPlayImpl(provider, o);
    // The nothrow new lets a failed allocation return DPERR_OUTOFMEMORY; *out is null on every
    // failure past the first check.
    return *out ? DP_OK : DPERR_OUTOFMEMORY;
}

} // namespace platform::dplay
