// The hub of a session (see session_host.h).
#include "platform/dplay/session_host.h"

#include "platform/base/player_id.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

namespace platform::dplay {

namespace {

    // Messages at least this large skip the gathering in WriteTo.
    constexpr size_t DIRECT_WRITE_MIN = 4096;
    // Capacity a connection's gathering buffer keeps while the host is quiet.
    constexpr size_t OUT_BUFFER_KEEP = 16 * 1024;

    // Connections that have not (yet) created a player are allowed beyond the
    // player maximum by this many, so a full session can still answer and
    // refuse politely; more than that are closed on arrival.
    constexpr size_t EXTRA_CONNECTIONS = 64;

    QueuedMessage SystemMessage(uint32_t type, const PlayerRecord& p, uint32_t currentPlayers)
    {
        QueuedMessage m;
        m.from = DPID_SYSMSG;
        m.sysType = type;
        m.playerId = p.id;
        m.currentPlayers = currentPlayers;
        m.shortName = p.shortName;
        m.longName = p.longName;
        if (type != DPSYS_SETPLAYERORGROUPNAME)
            m.bytes = p.data;
        return m;
    }

    void LogRefusal(const char* what, const std::string& peer)
    {
        std::fprintf(stderr, "dplay host: %s from %s; connection closed\n", what, peer.c_str());
    }

} // namespace

std::shared_ptr<SessionHost> SessionHost::Create(std::shared_ptr<Loop> loop, const DirectPlayOptions& options,
    const SessionInfo& session, ReceiveQueue& localQueue)
{
    std::shared_ptr<SessionHost> host(new SessionHost(std::move(loop), options, session, localQueue));
    std::weak_ptr<SessionHost> weak = host;
    uint32_t period = std::max<uint32_t>(20, options.keepAliveMs / 2);
    host->m_sweep = host->m_loop->StartPeriodic(period, [weak] {
        if (auto h = weak.lock())
            h->Sweep();
    });
    // Called by the program's thread as it takes messages; the resumption
    // itself is the loop's work.
    localQueue.SetDrainCallback(options.receiveQueueLimit, [weak, hostLoop = host->m_loop] {
        hostLoop->Post([weak] {
            if (auto h = weak.lock())
                h->OnLocalDrained();
        });
    });
    return host;
}

SessionHost::SessionHost(std::shared_ptr<Loop> loop, const DirectPlayOptions& options,
    const SessionInfo& session, ReceiveQueue& localQueue)
    : m_loop(std::move(loop))
    , m_options(options)
    , m_localQueue(localQueue)
    , m_session(session)
    , m_random(std::random_device {}())
{
}

SessionHost::~SessionHost()
{
    Shutdown();
}

void SessionHost::AddLink(std::shared_ptr<Link> link, LinkOrigin origin)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_shutdown) {
            link->Close();
            return;
        }
        size_t maxConns = std::max<size_t>(m_session.maxPlayers, 1) + EXTRA_CONNECTIONS;
        if (m_conns.size() >= maxConns) {
            LogRefusal("connection beyond the host's limit", link->PeerName());
            link->Close();
            return;
        }
        auto conn = std::make_unique<Conn>();
        conn->origin = origin;
        conn->arrivedMs = NowMs();
        if (origin == LinkOrigin::Network) {
            // One machine may not take every free connection by opening many
            // and never joining (they would go at the greeting deadline, but
            // it could open them again as fast).
            conn->address = link->PeerAddress();
            uint32_t& halfOpen = m_halfOpen[conn->address];
            if (m_options.halfOpenPerAddress != 0 && halfOpen >= m_options.halfOpenPerAddress) {
                LogRefusal("too many connections not yet joined", link->PeerName());
                link->Close();
                return;
            }
            ++halfOpen;
            conn->halfOpen = true;
        }
        conn->link = link;
        link->m_userData = conn.get();
        link->SetHighMark(m_options.sendQueueLimit);
        m_conns.emplace(link.get(), std::move(conn));
    }
    link->Start(weak_from_this());
}

void SessionHost::Shutdown()
{
    std::vector<std::shared_ptr<Link>> links;
    {
        std::lock_guard lock(m_mutex);
        if (m_shutdown)
            return;
        m_shutdown = true;
        for (auto& [ptr, conn] : m_conns) {
            ptr->m_userData = nullptr;
            links.push_back(conn->link);
        }
        m_conns.clear();
        m_halfOpen.clear();
        m_players.clear();
        ++m_tableVersion;
        m_session.currentPlayers = 0;
    }
    if (m_sweep)
        m_sweep->Stop();
    m_localQueue.SetDrainCallback(0, nullptr);
    std::vector<uint8_t> bye;
    EncodeBye(bye, DPERR_SESSIONLOST);
    for (auto& link : links) {
        link->Write(bye);
        link->CloseAfterFlush(500);
    }
}

bool SessionHost::Owns(const Conn& conn, DPID id) const
{
    return std::find(conn.players.begin(), conn.players.end(), id) != conn.players.end();
}

DPID SessionHost::NewIdLocked()
{
    while (true) {
        DPID id = m_random();
        // 0, 1 and 2 are destinations of the program above us (broadcast,
        // opponent, self) and 0xFFFFFFFF its "being created" marker.
        if (platform::base::IsReservedPlayerId(id) || m_players.contains(id))
            continue;
        return id;
    }
}

void SessionHost::InsertPlayerLocked(Conn* owner, DPID id, const std::string& shortName,
    const std::string& longName, std::span<const uint8_t> data, uint32_t flags)
{
    Player p;
    p.record.id = id;
    p.record.shortName = shortName;
    p.record.longName = longName;
    p.record.data.assign(data.begin(), data.end());
    // Only the host's own players may be the server player: programs trust
    // that player with server verdicts, so a joiner must never claim it.
    p.record.flags = owner == nullptr ? (flags & WIRE_PLAYER_SERVER) : 0;
    p.record.local = owner == nullptr;
    p.owner = owner;
    m_players.emplace(id, p);
    ++m_tableVersion;
    m_session.currentPlayers = static_cast<uint32_t>(m_players.size());
    if (owner != nullptr)
        owner->players.push_back(id);
    // Everyone else hears of the newcomer; the owner's connection too (it may
    // hold other players, and its copy of the table needs the record).
    PlayerMsg msg;
    msg.id = id;
    msg.flags = p.record.flags;
    msg.currentPlayers = m_session.currentPlayers;
    msg.shortName = shortName;
    msg.longName = longName;
    msg.data = p.record.data;
    m_scratch.clear();
    EncodePlayerCreated(m_scratch, msg);
    Broadcast(
        m_scratch, SystemMessage(DPSYS_CREATEPLAYERORGROUP, p.record, m_session.currentPlayers), id, owner);
}

void SessionHost::RemovePlayerLocked(DPID id, Conn* source)
{
    auto it = m_players.find(id);
    if (it == m_players.end())
        return;
    PlayerRecord record = std::move(it->second.record);
    Conn* owner = it->second.owner;
    m_players.erase(it);
    ++m_tableVersion;
    m_session.currentPlayers = static_cast<uint32_t>(m_players.size());
    if (owner != nullptr)
        std::erase(owner->players, id);
    m_scratch.clear();
    EncodePlayerGone(m_scratch, FrameKind::PlayerDestroyed, { id, m_session.currentPlayers });
    Broadcast(
        m_scratch, SystemMessage(DPSYS_DESTROYPLAYERORGROUP, record, m_session.currentPlayers), id, source);
}

// Sends a table change to every joined connection and the matching system
// message to the local players (all but `except`, the player it is about).
void SessionHost::Broadcast(
    std::span<const uint8_t> frame, const QueuedMessage& system, DPID except, Conn* source)
{
    for (auto& [ptr, conn] : m_conns) {
        if (conn->state == ConnState::Joined)
            WriteTo(*conn, frame, source);
    }
    size_t queued = 0;
    m_localQueue.PushToAll(system, except, &queued);
    DeliveredLocallyLocked(source, queued);
}

void SessionHost::DoomLocked(Conn& conn)
{
    if (conn.doomed)
        return;
    conn.doomed = true;
    m_doomed.push_back(conn.link.get());
}

void SessionHost::DropForLocked(Conn& conn, const std::string& reason)
{
    if (conn.doomed)
        return;
    std::string peer = conn.link->PeerName();
    LogRefusal(reason.c_str(), peer);
    if (m_options.onDrop) {
        for (DPID id : conn.players)
            m_options.onDrop(id, peer, reason.c_str());
    }
    DoomLocked(conn);
}

// Connections are dropped here, after the operation that condemned them, so
// that no loop over the connections sees one vanish under it.
void SessionHost::ProcessDoomedLocked()
{
    while (!m_doomed.empty()) {
        Link* link = m_doomed.back();
        m_doomed.pop_back();
        auto it = m_conns.find(link);
        if (it != m_conns.end())
            DropConnLocked(*it->second);
    }
}

void SessionHost::WriteNowLocked(Conn& conn, std::span<const uint8_t> bytes)
{
    FlushOutLocked(conn);
    conn.link->Write(bytes);
}

void SessionHost::FlushOutLocked(Conn& conn)
{
    if (conn.out.empty())
        return;
    conn.link->WriteTaking(conn.out);
}

void SessionHost::WriteTo(
    Conn& target, std::span<const uint8_t> frame, Conn* source, std::span<const uint8_t> rest)
{
    if (target.doomed || target.link->IsClosed())
        return;
    size_t queued;
    // A large message is handed straight over when nothing waits before it:
    // copying it twice would cost more than the link's lock.
    if (m_inBatch && (!target.out.empty() || rest.size() < DIRECT_WRITE_MIN)) {
        // While a read is dispatched, what it produces for each connection
        // is gathered and handed to the link once when the read is done
        // (EndFrames): one link lock per destination per read, not per frame.
        if (target.out.empty())
            m_dirty.push_back(&target);
        target.out.insert(target.out.end(), frame.begin(), frame.end());
        target.out.insert(target.out.end(), rest.begin(), rest.end());
        queued = target.link->QueuedBytes() + target.out.size();
    } else {
        if (!target.link->WriteParts(frame, rest))
            return;
        queued = target.link->QueuedBytes();
    }
    if (queued < m_options.sendQueueLimit)
        return;
    if (queued >= m_options.sendQueueHardLimit) {
        // It has not read for a long while and the others keep talking to it:
        // it is the one that goes, not the host.
        DropForLocked(target,
            "player cannot keep up (" + std::to_string(queued) + " bytes waiting for it, limit "
                + std::to_string(m_options.sendQueueHardLimit) + ")");
        return;
    }
    if (target.congestedSinceMs == 0)
        target.congestedSinceMs = NowMs();
    // Flow control: the source stops being read until the target drains, so
    // one fast sender cannot fill the host's memory or crowd out the others.
    // A server does without it: there the backlog's bound drops the target.
    if (source != nullptr && source != &target && !m_options.dropSlowReaders)
        PauseSourceLocked(target.waiting, *source);
}

void SessionHost::PauseSourceLocked(std::vector<std::weak_ptr<Link>>& waiting, Conn& source)
{
    auto already = std::find_if(waiting.begin(), waiting.end(),
        [&](const std::weak_ptr<Link>& w) { return w.lock() == source.link; });
    if (already != waiting.end())
        return;
    waiting.push_back(source.link);
    if (source.blockers++ == 0)
        source.link->PauseReading();
}

void SessionHost::DeliverLocallyLocked(Conn* source, DPID from, DPID to, std::span<const uint8_t> payload)
{
    QueuedMessage m;
    m.from = from;
    m.to = to;
    m.bytes.assign(payload.begin(), payload.end());
    size_t queued = 0;
    if (to == DPID_ALLPLAYERS)
        m_localQueue.PushToAll(m, from, &queued);
    else
        m_localQueue.Push(std::move(m), &queued);
    DeliveredLocallyLocked(source, queued);
}

void SessionHost::DeliveredLocallyLocked(Conn* source, size_t queued)
{
    // The local players' program is behind: the connection that fills its
    // queue is not read until the program has caught up (the queue calls
    // back), so a peer cannot grow the host's memory without bound.
    if (source != nullptr && queued >= m_options.receiveQueueLimit)
        PauseSourceLocked(m_localWaiting, *source);
}

void SessionHost::OnLocalDrained()
{
    std::lock_guard lock(m_mutex);
    ResumeSourcesLocked(m_localWaiting);
    ProcessDoomedLocked();
}

void SessionHost::ResumeWaitingLocked(Conn& conn)
{
    conn.congestedSinceMs = 0;
    ResumeSourcesLocked(conn.waiting);
}

void SessionHost::ResumeSourcesLocked(std::vector<std::weak_ptr<Link>>& list)
{
    auto waiting = std::move(list);
    list.clear();
    for (auto& weak : waiting) {
        auto link = weak.lock();
        if (!link || link->m_userData == nullptr)
            continue;
        auto* source = static_cast<Conn*>(link->m_userData);
        if (--source->blockers == 0)
            source->link->ResumeReading();
    }
}

void SessionHost::LeaveHalfOpenLocked(Conn& conn)
{
    if (!conn.halfOpen)
        return;
    conn.halfOpen = false;
    auto it = m_halfOpen.find(conn.address);
    assert(it != m_halfOpen.end() && it->second > 0 && "a half-open connection is counted under its address");
    if (--it->second == 0)
        m_halfOpen.erase(it);
}

void SessionHost::DropConnLocked(Conn& conn)
{
    auto link = conn.link;
    if (link->m_userData == nullptr)
        return;
    link->m_userData = nullptr;
    LeaveHalfOpenLocked(conn);
    std::vector<DPID> players = conn.players;
    for (DPID id : players)
        RemovePlayerLocked(id);
    // Resume after the removal: the sources it held may now have nowhere to write.
    ResumeWaitingLocked(conn);
    link->Close();
    // What was gathered for it goes with it (as its link's queue does).
    std::erase(m_dirty, &conn);
    m_conns.erase(link.get());
}

void SessionHost::OnClosed(Link& link)
{
    std::lock_guard lock(m_mutex);
    if (link.m_userData == nullptr)
        return;
    DropConnLocked(*static_cast<Conn*>(link.m_userData));
    ProcessDoomedLocked();
}

void SessionHost::OnDrained(Link& link)
{
    std::lock_guard lock(m_mutex);
    if (link.m_userData == nullptr)
        return;
    ResumeWaitingLocked(*static_cast<Conn*>(link.m_userData));
    ProcessDoomedLocked();
}

void SessionHost::BeginFrames(Link& link)
{
    m_batchLock.lock();
    m_inBatch = true;
}

void SessionHost::EndFrames(Link& link)
{
    for (Conn* conn : m_dirty)
        FlushOutLocked(*conn);
    m_dirty.clear();
    m_inBatch = false;
    m_batchLock.unlock();
}

bool SessionHost::OnFrame(Link& link, uint16_t kind, std::span<const uint8_t> body)
{
    if (m_inBatch)
        return OnFrameLocked(link, kind, body);
    std::lock_guard lock(m_mutex);
    return OnFrameLocked(link, kind, body);
}

bool SessionHost::OnFrameLocked(Link& link, uint16_t kind, std::span<const uint8_t> body)
{
    if (link.m_userData == nullptr || m_shutdown)
        return false;
    Conn& conn = *static_cast<Conn*>(link.m_userData);
    if (kind == static_cast<uint16_t>(FrameKind::KeepAlive))
        return body.empty();
    if (conn.leaving)
        return true; // dropped by the program: nothing it says counts any more
    bool ok;
    if (conn.state == ConnState::Hello) {
        ok = kind == static_cast<uint16_t>(FrameKind::Hello) && OnHello(conn, body);
        if (!ok)
            LogRefusal(
                kind == static_cast<uint16_t>(FrameKind::Hello) ? "malformed hello" : "frame before hello",
                link.PeerName());
    } else if (conn.state == ConnState::Proving) {
        const char* refusal = OnKeyProof(conn, kind, body);
        ok = refusal == nullptr;
        if (!ok) {
            LogRefusal(refusal, link.PeerName());
            if (m_options.onKeyProofRefused)
                m_options.onKeyProofRefused(link.PeerName(), refusal);
        }
    } else {
        ok = OnJoinedFrame(conn, kind, body);
        if (!ok)
            LogRefusal(FrameKindName(kind), link.PeerName());
    }
    ProcessDoomedLocked();
    return ok && link.m_userData != nullptr;
}

bool SessionHost::OnHello(Conn& conn, std::span<const uint8_t> body)
{
    HelloMsg hello;
    if (!ParseHello(body, hello))
        return false;
    WelcomeMsg welcome;
    welcome.keepAliveMs = m_options.keepAliveMs;
    welcome.timeoutMs = m_options.timeoutMs;
    welcome.session = m_session;
    bool appMatches = hello.application == GUID_NULL || hello.application == m_session.application;
    if (hello.version != WIRE_VERSION)
        welcome.result = DPERR_UNSUPPORTED;
    else if (!appMatches)
        welcome.result = DPERR_NOSESSIONS;
    else if (hello.purpose == HelloPurpose::Join) {
        if (!(hello.instance == GUID_NULL || hello.instance == m_session.instance)
            || (m_session.flags & DPSESSION_JOINDISABLED))
            welcome.result = DPERR_NOSESSIONS;
    }
    m_scratch.clear();
    EncodeWelcome(m_scratch, welcome);
    if (welcome.result != DP_OK) {
        WriteNowLocked(conn, m_scratch);
        conn.link->CloseAfterFlush(1000);
        return true;
    }
    if (hello.purpose == HelloPurpose::Enumerate) {
        // The connection stays open for a join that may follow (the serial
        // line has only this one connection); a TCP enumerator just closes.
        WriteNowLocked(conn, m_scratch);
        return true;
    }
    if (m_options.requireKeyProof) {
        // The joiner learns the session's instance from the Welcome and signs
        // it with the challenge, fresh for this connection alone. It is not
        // joined before its proof holds, so the greeting deadline covers the
        // proof as well.
        conn.challenge = NewChallenge();
        EncodeKeyChallenge(m_scratch, conn.challenge);
        WriteNowLocked(conn, m_scratch);
        conn.state = ConnState::Proving;
        return true;
    }
    CompleteJoinLocked(conn);
    return true;
}

const char* SessionHost::OnKeyProof(Conn& conn, uint16_t kind, std::span<const uint8_t> body)
{
    if (kind != static_cast<uint16_t>(FrameKind::KeyProof))
        return "frame before key proof";
    KeyProofMsg proof;
    if (!ParseKeyProof(body, proof))
        return "malformed key proof";
    if (!VerifyKeyProof(proof.publicKey, proof.signature, conn.challenge, m_session.instance))
        return "wrong key proof";
    conn.key.assign(proof.publicKey.begin(), proof.publicKey.end());
    m_scratch.clear();
    CompleteJoinLocked(conn);
    return nullptr;
}

void SessionHost::CompleteJoinLocked(Conn& conn)
{
    // The joiner gets the table as it stands, then the live changes.
    for (const auto& [id, p] : m_players) {
        PlayerMsg msg;
        msg.id = id;
        msg.flags = WIRE_PLAYER_EXISTING | p.record.flags;
        msg.currentPlayers = m_session.currentPlayers;
        msg.shortName = p.record.shortName;
        msg.longName = p.record.longName;
        msg.data = p.record.data;
        EncodePlayerCreated(m_scratch, msg);
    }
    EncodeEmpty(m_scratch, FrameKind::JoinComplete);
    WriteNowLocked(conn, m_scratch);
    conn.state = ConnState::Joined;
    LeaveHalfOpenLocked(conn);
}

std::string SessionHost::NameForLocked(Conn& conn, DPID id, const std::string& shortName) const
{
    if (!m_options.nameFor)
        return shortName;
    std::string name = m_options.nameFor(id, conn.key, shortName);
    // The program's answer is recorded and announced: it must be a name the
    // protocol carries (the same limits as a joiner's own).
    if (name.empty() || name.size() > DP_MAX_NAME_LENGTH || name.find('\0') != std::string::npos)
        return shortName;
    return name;
}

void SessionHost::OnCreatePlayer(Conn& conn, const PlayerMsg& msg)
{
    CreateResultMsg result;
    result.requestId = msg.requestId;
    std::vector<uint8_t> reply;
    if (m_players.size() >= m_session.maxPlayers || (m_session.flags & DPSESSION_NEWPLAYERSDISABLED)) {
        result.result = DPERR_CANTADDPLAYER;
        EncodeCreateResult(reply, result);
        WriteNowLocked(conn, reply);
        return;
    }
    // The result goes out before the announcement, so the creator knows the
    // id is its own when its copy of the table receives the record.
    result.id = NewIdLocked();
    EncodeCreateResult(reply, result);
    WriteNowLocked(conn, reply);
    std::string shortName = NameForLocked(conn, result.id, msg.shortName);
    // A long name that repeated the short one follows it.
    std::string longName = msg.longName == msg.shortName ? shortName : msg.longName;
    InsertPlayerLocked(&conn, result.id, shortName, longName, msg.data, msg.flags);
}

bool SessionHost::OnJoinedFrame(Conn& conn, uint16_t kind, std::span<const uint8_t> body)
{
    switch (static_cast<FrameKind>(kind)) {
    case FrameKind::Send: {
        SendMsg msg;
        if (!ParseSend(body, msg))
            return false;
        // The sender is who the connection is, whatever the frame claims: a
        // forged id is replaced by the connection's own player.
        DPID from = msg.from;
        if (!Owns(conn, from)) {
            if (conn.players.empty())
                return true; // no player yet: nobody to send as
            from = conn.players.front();
        }
        if (m_options.relayFilter && !m_options.relayFilter(from, msg.to, msg.payload))
            return true;
        Route(&conn, from, msg.to, msg.payload);
        return true;
    }
    case FrameKind::CreatePlayer: {
        PlayerMsg msg;
        if (!ParseCreatePlayer(body, msg))
            return false;
        OnCreatePlayer(conn, msg);
        return true;
    }
    case FrameKind::DestroyPlayer: {
        PlayerGoneMsg msg;
        if (!ParsePlayerGone(body, msg))
            return false;
        if (Owns(conn, msg.id))
            RemovePlayerLocked(msg.id, &conn);
        return true; // someone else's player: ignored
    }
    case FrameKind::SetData: {
        PlayerMsg msg;
        if (!ParsePlayerData(body, msg))
            return false;
        if (!Owns(conn, msg.id))
            return true;
        auto& p = m_players.at(msg.id);
        p.record.data = msg.data;
        m_scratch.clear();
        EncodePlayerData(m_scratch, FrameKind::DataChanged, msg.id, msg.data);
        Broadcast(m_scratch, SystemMessage(DPSYS_SETPLAYERORGROUPDATA, p.record, m_session.currentPlayers),
            msg.id, &conn);
        return true;
    }
    case FrameKind::SetName: {
        PlayerMsg msg;
        if (!ParsePlayerName(body, msg))
            return false;
        if (!Owns(conn, msg.id))
            return true;
        auto& p = m_players.at(msg.id);
        std::string shortName = NameForLocked(conn, msg.id, msg.shortName);
        p.record.longName = msg.longName == msg.shortName ? shortName : msg.longName;
        p.record.shortName = std::move(shortName);
        m_scratch.clear();
        EncodePlayerName(m_scratch, FrameKind::NameChanged, msg.id, p.record.shortName, p.record.longName);
        Broadcast(m_scratch, SystemMessage(DPSYS_SETPLAYERORGROUPNAME, p.record, m_session.currentPlayers),
            msg.id, &conn);
        return true;
    }
    case FrameKind::Bye:
        DoomLocked(conn);
        return true;
    default:
        return false;
    }
}

// The message goes to each link as it is, behind a Deliver prefix: one copy
// per receiver, into its link's queue.
void SessionHost::Route(Conn* source, DPID from, DPID to, std::span<const uint8_t> payload)
{
    uint8_t prefix[WIRE_DELIVER_PREFIX];
    if (to == DPID_ALLPLAYERS) {
        WriteDeliverPrefix(prefix, from, DPID_ALLPLAYERS, payload.size());
        for (auto& [ptr, conn] : m_conns) {
            Conn& c = *conn;
            if (c.state != ConnState::Joined || c.players.empty())
                continue;
            if (&c == source && c.players.size() == 1)
                continue; // only the sender lives there
            WriteTo(c, prefix, source, payload);
        }
        DeliverLocallyLocked(source, from, to, payload);
        return;
    }
    Player* target;
    if (source != nullptr && source->lastTo == to && source->lastToVersion == m_tableVersion) {
        target = source->lastTarget;
    } else {
        auto it = m_players.find(to);
        if (it == m_players.end())
            return; // gone meanwhile: the sender learns it from the destroy message
        target = &it->second;
        if (source != nullptr) {
            source->lastTo = to;
            source->lastToVersion = m_tableVersion;
            source->lastTarget = target;
        }
    }
    if (target->owner == nullptr) {
        DeliverLocallyLocked(source, from, to, payload);
        return;
    }
    WriteDeliverPrefix(prefix, from, to, payload.size());
    WriteTo(*target->owner, prefix, source, payload);
}

HRESULT SessionHost::CreateLocalPlayer(const std::string& shortName, const std::string& longName,
    std::span<const uint8_t> data, uint32_t flags, ReceiveSignal* signal, DPID& id)
{
    std::lock_guard lock(m_mutex);
    if (m_shutdown)
        return DPERR_NOCONNECTION;
    if (m_players.size() >= m_session.maxPlayers || (m_session.flags & DPSESSION_NEWPLAYERSDISABLED))
        return DPERR_CANTADDPLAYER;
    id = NewIdLocked();
    // Registered with the queue before anyone can address it.
    m_localQueue.AddPlayer(id, signal);
    InsertPlayerLocked(
        nullptr, id, shortName, longName, data, (flags & DPPLAYER_SERVERPLAYER) ? WIRE_PLAYER_SERVER : 0);
    ProcessDoomedLocked();
    return DP_OK;
}

HRESULT SessionHost::DestroyLocalPlayer(DPID id)
{
    std::lock_guard lock(m_mutex);
    auto it = m_players.find(id);
    if (it == m_players.end() || it->second.owner != nullptr)
        return DPERR_INVALIDPLAYER;
    RemovePlayerLocked(id);
    ProcessDoomedLocked();
    return DP_OK;
}

HRESULT SessionHost::DropRemotePlayer(DPID id, uint32_t graceMs)
{
    std::lock_guard lock(m_mutex);
    auto it = m_players.find(id);
    if (it == m_players.end())
        return DPERR_INVALIDPLAYER;
    Conn* conn = it->second.owner;
    if (conn == nullptr)
        return DPERR_ACCESSDENIED;
    conn->leaving = true;
    // What the program sent it was written before the lock came free, so the
    // flush carries it (a refusal, a verdict) ahead of the close.
    conn->link->CloseAfterFlush(graceMs);
    return DP_OK;
}

HRESULT SessionHost::PlayerAddress(DPID id, std::string& address) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_players.find(id);
    if (it == m_players.end())
        return DPERR_INVALIDPLAYER;
    if (it->second.owner == nullptr)
        return DPERR_ACCESSDENIED;
    address = it->second.owner->link->PeerName();
    return DP_OK;
}

HRESULT SessionHost::PlayerKey(DPID id, std::vector<uint8_t>& key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_players.find(id);
    if (it == m_players.end())
        return DPERR_INVALIDPLAYER;
    if (it->second.owner == nullptr)
        return DPERR_ACCESSDENIED;
    key = it->second.owner->key;
    return DP_OK;
}

HRESULT SessionHost::SetLocalData(DPID id, std::span<const uint8_t> data)
{
    std::lock_guard lock(m_mutex);
    auto it = m_players.find(id);
    if (it == m_players.end())
        return DPERR_INVALIDPLAYER;
    if (it->second.owner != nullptr)
        return DPERR_ACCESSDENIED;
    it->second.record.data.assign(data.begin(), data.end());
    m_scratch.clear();
    EncodePlayerData(m_scratch, FrameKind::DataChanged, id, data);
    Broadcast(m_scratch,
        SystemMessage(DPSYS_SETPLAYERORGROUPDATA, it->second.record, m_session.currentPlayers), id);
    ProcessDoomedLocked();
    return DP_OK;
}

HRESULT SessionHost::SetLocalName(DPID id, const std::string& shortName, const std::string& longName)
{
    std::lock_guard lock(m_mutex);
    auto it = m_players.find(id);
    if (it == m_players.end())
        return DPERR_INVALIDPLAYER;
    if (it->second.owner != nullptr)
        return DPERR_ACCESSDENIED;
    it->second.record.shortName = shortName;
    it->second.record.longName = longName;
    m_scratch.clear();
    EncodePlayerName(m_scratch, FrameKind::NameChanged, id, shortName, longName);
    Broadcast(m_scratch,
        SystemMessage(DPSYS_SETPLAYERORGROUPNAME, it->second.record, m_session.currentPlayers), id);
    ProcessDoomedLocked();
    return DP_OK;
}

HRESULT SessionHost::Send(DPID from, DPID to, std::span<const uint8_t> payload)
{
    std::shared_ptr<Link> congested;
    {
        std::lock_guard lock(m_mutex);
        if (m_shutdown)
            return DPERR_CONNECTIONLOST;
        auto f = m_players.find(from);
        if (f == m_players.end() || f->second.owner != nullptr)
            return DPERR_INVALIDPLAYER;
        if (to != DPID_ALLPLAYERS) {
            auto t = m_players.find(to);
            if (t == m_players.end())
                return DPERR_INVALIDPLAYER;
            if (t->second.owner != nullptr)
                congested = t->second.owner->link;
        }
        Route(nullptr, from, to, payload);
        ProcessDoomedLocked();
    }
    // A local sender waits (outside the lock) while its target is congested,
    // as a remote one would be paused; the wait ends with the time-out. A
    // server's sender never waits: the target's backlog bound settles it.
    if (congested && !m_options.dropSlowReaders && !m_loop->InLoopThread()
        && congested->QueuedBytes() >= m_options.sendQueueLimit)
        congested->WaitForRoom(m_options.sendQueueLimit, NowMs() + m_options.timeoutMs);
    return DP_OK;
}

SessionInfo SessionHost::Session() const
{
    std::lock_guard lock(m_mutex);
    return m_session;
}

bool SessionHost::FindPlayer(DPID id, PlayerRecord& out) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_players.find(id);
    if (it == m_players.end())
        return false;
    out = it->second.record;
    return true;
}

std::vector<PlayerRecord> SessionHost::Players() const
{
    std::lock_guard lock(m_mutex);
    std::vector<PlayerRecord> out;
    out.reserve(m_players.size());
    for (const auto& [id, p] : m_players)
        out.push_back(p.record);
    return out;
}

size_t SessionHost::ConnectionCount() const
{
    std::lock_guard lock(m_mutex);
    return m_conns.size();
}

std::vector<uint8_t> SessionHost::AnswerDiscovery(std::span<const uint8_t> request, uint16_t tcpPort) const
{
    std::vector<uint8_t> reply;
    std::span<const uint8_t> body;
    GUID application;
    // Not logged: anyone on the network can send datagrams, as many as they like.
    if (!ParseDatagram(request, FrameKind::EnumRequest, body) || !ParseEnumRequest(body, application))
        return reply;
    std::lock_guard lock(m_mutex);
    if (m_shutdown || !(application == GUID_NULL || application == m_session.application))
        return reply;
    EnumReplyMsg msg;
    msg.port = tcpPort;
    msg.session = m_session;
    EncodeEnumReply(reply, msg);
    return reply;
}

const char* SessionHost::SweepVerdictLocked(const Conn& conn, uint64_t now) const
{
    const Link& link = *conn.link;
    auto since = [now](uint64_t then) { return now - std::min(now, then); };
    // A connection paused by flow control cannot be heard; it is not silent.
    // Only whole frames count (LastReceiveMs): a byte now and then is silence.
    if (conn.blockers == 0 && since(link.LastReceiveMs()) >= m_options.timeoutMs)
        return "no whole frame within the time-out";
    // Keep-alives alone do not keep a greeting going for ever: one machine
    // could hold every free connection that way.
    if (conn.state != ConnState::Joined && conn.origin == LinkOrigin::Network
        && m_options.helloDeadlineMs != 0 && since(conn.arrivedMs) >= m_options.helloDeadlineMs)
        return "not joined within the greeting deadline";
    // Congested and not one byte taken for a whole time-out: it has
    // stopped reading. A slow reader that still makes progress stays.
    if (conn.congestedSinceMs != 0 && link.QueuedBytes() >= m_options.sendQueueLimit
        && since(conn.congestedSinceMs) >= m_options.timeoutMs
        && since(link.LastSendMs()) >= m_options.timeoutMs)
        return "not reading past the time-out";
    return nullptr;
}

void SessionHost::Sweep()
{
    uint64_t now = NowMs();
    std::vector<uint8_t> keepAlive;
    EncodeEmpty(keepAlive, FrameKind::KeepAlive);
    std::lock_guard lock(m_mutex);
    std::vector<std::pair<Conn*, const char*>> dead;
    for (auto& [ptr, conn] : m_conns) {
        Link& link = *conn->link;
        if (const char* verdict = SweepVerdictLocked(*conn, now)) {
            dead.emplace_back(conn.get(), verdict);
            continue;
        }
        if (link.QueuedBytes() < m_options.sendQueueLimit)
            conn->congestedSinceMs = 0;
        if (now - std::min(now, link.LastSendMs()) >= m_options.keepAliveMs && link.QueuedBytes() == 0)
            link.Write(keepAlive);
        link.TrimBuffers();
        if (conn->out.capacity() > OUT_BUFFER_KEEP)
            std::vector<uint8_t>().swap(conn->out);
    }
    for (auto [conn, verdict] : dead)
        DropForLocked(*conn, verdict);
    ProcessDoomedLocked();
}

} // namespace platform::dplay
