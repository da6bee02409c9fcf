// The joining side of a session (see session_client.h).
#include "platform/dplay/session_client.h"

#include "platform/base/player_id.h"
#include "platform/dplay/identity.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace platform::dplay {

namespace {

    // How far past our own time-out a host's may stretch our patience.
    constexpr uint64_t HOST_TIMEOUT_STRETCH = 12;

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

} // namespace

const char* SessionClient::RefusalText(Refusal refusal)
{
    switch (refusal) {
    case Refusal::None:
        return "accepted";
    case Refusal::Malformed:
        return "malformed";
    case Refusal::Unexpected:
        return "unexpected";
    case Refusal::BadPlayerId:
        return "reserved or taken player id in";
    case Refusal::TooManyPlayers:
        return "more players than a session holds in";
    case Refusal::NoKey:
        return "no key to answer";
    }
    return "refused";
}

SessionClient::SessionClient(std::shared_ptr<Loop> loop, const DirectPlayOptions& options,
    std::shared_ptr<Link> link, ReceiveQueue& localQueue)
    : m_loop(std::move(loop))
    , m_options(options)
    , m_link(std::move(link))
    , m_localQueue(localQueue)
{
}

SessionClient::~SessionClient()
{
    Close();
}

HRESULT SessionClient::Join(std::shared_ptr<Loop> loop, const DirectPlayOptions& options,
    std::shared_ptr<Link> link, const GUID& application, const GUID& instance, ReceiveQueue& localQueue,
    std::shared_ptr<SessionClient>& out)
{
    std::shared_ptr<SessionClient> client(new SessionClient(loop, options, link, localQueue));
    link->Start(client->weak_from_this());
    std::vector<uint8_t> hello;
    HelloMsg msg;
    msg.purpose = HelloPurpose::Join;
    msg.application = application;
    msg.instance = instance;
    EncodeHello(hello, msg);
    link->Write(hello);

    HRESULT result = DP_OK;
    {
        std::unique_lock lock(client->m_mutex);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
        bool finished = client->m_cv.wait_until(lock, deadline, [&] {
            return client->m_phase != Phase::Greeting
                || (client->m_welcomed && client->m_welcomeResult != DP_OK);
        });
        if (!finished)
            result = DPERR_TIMEOUT;
        else if (client->m_welcomed && client->m_welcomeResult != DP_OK)
            result = client->m_welcomeResult;
        else if (client->m_phase == Phase::Lost)
            result = DPERR_CONNECTIONLOST;
    }
    if (result != DP_OK) {
        {
            std::lock_guard lock(client->m_mutex);
            client->m_closing = true;
        }
        link->Close();
        return result;
    }
    // Keep-alive at the host's pace: it is the host that judges us silent.
    uint32_t period;
    {
        std::lock_guard lock(client->m_mutex);
        period = std::max<uint32_t>(20, client->m_options.keepAliveMs / 2);
    }
    std::weak_ptr<SessionClient> weak = client;
    client->m_timer = loop->StartPeriodic(period, [weak] {
        if (auto c = weak.lock())
            c->Tick();
    });
    // Reading from the host pauses while the receive queue is over its limit;
    // the queue calls back here when the receiver has caught up.
    localQueue.SetDrainCallback(options.receiveQueueLimit, [weak, loop] {
        loop->Post([weak] {
            if (auto c = weak.lock()) {
                if (c->m_readPaused) {
                    c->m_readPaused = false;
                    c->m_link->ResumeReading();
                }
            }
        });
    });
    out = client;
    return DP_OK;
}

void SessionClient::Close()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closing)
            return;
        m_closing = true;
        m_phase = Phase::Lost;
        m_sendChecked.store(0, std::memory_order_relaxed);
        m_cv.notify_all();
    }
    m_localQueue.SetDrainCallback(0, nullptr);
    if (m_timer)
        m_timer->Stop();
    std::vector<uint8_t> bye;
    EncodeBye(bye, DP_OK);
    m_link->Write(bye);
    m_link->CloseAfterFlush(500);
}

bool SessionClient::Lost() const
{
    std::lock_guard lock(m_mutex);
    return m_phase == Phase::Lost;
}

bool SessionClient::IsLocalLocked(DPID id) const
{
    auto it = m_players.find(id);
    return it != m_players.end() && it->second.local;
}

void SessionClient::Tick()
{
    uint64_t now = NowMs();
    uint32_t keepAlive;
    uint32_t timeout;
    {
        std::lock_guard lock(m_mutex);
        keepAlive = m_options.keepAliveMs;
        timeout = m_options.timeoutMs;
    }
    if (!m_readPaused && now - std::min(now, m_link->LastReceiveMs()) >= timeout) {
        // The host has been silent past the time-out: the session is lost.
        m_link->Close();
        return;
    }
    if (now - std::min(now, m_link->LastSendMs()) >= keepAlive && m_link->QueuedBytes() == 0) {
        std::vector<uint8_t> frame;
        EncodeEmpty(frame, FrameKind::KeepAlive);
        m_link->Write(frame);
    }
    m_link->TrimBuffers();
    // A receiver that read the link itself and has stopped doing so: the
    // loop reads it again, so that the host is heard and its silence judged.
    m_link->RearmIfIdle();
}

void SessionClient::LoseLocked()
{
    if (m_phase == Phase::Lost)
        return;
    bool wasJoined = m_phase == Phase::Joined;
    m_phase = Phase::Lost;
    for (auto it = m_players.begin(); it != m_players.end();)
        it = it->second.local ? std::next(it) : m_players.erase(it);
    m_sendChecked.store(0, std::memory_order_relaxed);
    m_cv.notify_all();
    if (wasJoined && !m_closing) {
        QueuedMessage lost;
        lost.sysType = DPSYS_SESSIONLOST;
        PushToAllLocked(std::move(lost), DPID_SYSMSG);
    }
}

void SessionClient::OnClosed(Link& link)
{
    std::lock_guard lock(m_mutex);
    LoseLocked();
    FlushPushesLocked();
}

void SessionClient::BeginFrames(Link& link)
{
    m_batchLock.lock();
    m_inBatch = true;
}

void SessionClient::EndFrames(Link& link)
{
    FlushPushesLocked();
    m_inBatch = false;
    m_batchLock.unlock();
}

void SessionClient::OnReadHandedOver(Link& link)
{
    // A receiver waiting in the queue asked to read the link itself.
    m_localQueue.Wake();
}

void SessionClient::PushToAllLocked(QueuedMessage&& message, DPID except)
{
    QueuedPush push;
    push.system = std::make_unique<QueuedMessage>(std::move(message));
    push.toAll = true;
    push.except = except;
    m_pushes.push_back(std::move(push));
}

void SessionClient::FlushPushesLocked()
{
    if (m_pushes.empty())
        return;
    size_t queued = 0;
    m_localQueue.PushBatch(m_pushes, &queued);
    m_pushes.clear();
    // Reading from the host pauses while the receiver is behind; the queue's
    // drain callback resumes it.
    if (queued >= m_options.receiveQueueLimit && !m_readPaused) {
        m_readPaused = true;
        m_link->PauseReading();
    }
}

bool SessionClient::OnFrame(Link& link, uint16_t kind, std::span<const uint8_t> body)
{
    if (m_inBatch)
        return OnFrameLocked(kind, body);
    std::lock_guard lock(m_mutex);
    bool ok = OnFrameLocked(kind, body);
    FlushPushesLocked();
    return ok;
}

bool SessionClient::OnFrameLocked(uint16_t kind, std::span<const uint8_t> body)
{
    if (kind == static_cast<uint16_t>(FrameKind::KeepAlive))
        return Accepted(kind, body.empty() ? Refusal::None : Refusal::Malformed);
    if (kind == static_cast<uint16_t>(FrameKind::Bye)) {
        // The host's goodbye: the session is over (not a refusal).
        LoseLocked();
        return false;
    }
    if (m_phase == Phase::Lost)
        return true; // closing: late frames are of no use
    if (m_phase == Phase::Greeting && !m_welcomed) {
        if (kind != static_cast<uint16_t>(FrameKind::Welcome))
            return Accepted(kind, Refusal::Unexpected);
        if (!Accepted(kind, OnWelcome(body)))
            return false;
        // A refusing Welcome ends the connection; Join reports its result.
        return m_welcomeResult == DP_OK;
    }
    if (m_phase == Phase::Greeting && kind == static_cast<uint16_t>(FrameKind::KeyChallenge)) {
        // Once, straight after the Welcome: before the snapshot begins.
        if (m_challenged || m_snapshotBegun)
            return Accepted(kind, Refusal::Unexpected);
        m_challenged = true;
        return Accepted(kind, OnKeyChallenge(body));
    }
    if (m_phase == Phase::Greeting && kind == static_cast<uint16_t>(FrameKind::JoinComplete))
        return Accepted(kind, OnJoinComplete(body));
    // Between the Welcome and JoinComplete only the table snapshot comes.
    if (m_phase == Phase::Greeting && kind != static_cast<uint16_t>(FrameKind::PlayerCreated))
        return Accepted(kind, Refusal::Unexpected);
    if (m_phase == Phase::Greeting)
        m_snapshotBegun = true;
    return Accepted(kind, OnJoinedFrame(kind, body));
}

bool SessionClient::Accepted(uint16_t kind, Refusal refusal)
{
    if (refusal == Refusal::None)
        return true;
    char unknown[24];
    const char* name = FrameKindName(kind);
    if (std::strcmp(name, "unknown") == 0) {
        std::snprintf(unknown, sizeof unknown, "frame of kind %u", unsigned { kind });
        name = unknown;
    }
    std::fprintf(stderr, "dplay joiner: %s %s from %s; connection closed\n", RefusalText(refusal), name,
        m_link->PeerName().c_str());
    return false;
}

SessionClient::Refusal SessionClient::OnJoinedFrame(uint16_t kind, std::span<const uint8_t> body)
{
    switch (static_cast<FrameKind>(kind)) {
    case FrameKind::Deliver:
        return OnDeliver(body);
    case FrameKind::CreatePlayerResult:
        return OnCreateResult(body);
    case FrameKind::PlayerCreated:
        return OnPlayerCreated(body);
    case FrameKind::PlayerDestroyed:
        return OnPlayerDestroyed(body);
    case FrameKind::DataChanged:
        return OnDataChanged(body);
    case FrameKind::NameChanged:
        return OnNameChanged(body);
    default:
        return Refusal::Unexpected; // unknown, or a kind only a joiner sends
    }
}

SessionClient::Refusal SessionClient::OnWelcome(std::span<const uint8_t> body)
{
    WelcomeMsg welcome;
    if (!ParseWelcome(body, welcome))
        return Refusal::Malformed;
    m_welcomed = true;
    m_welcomeResult = welcome.result;
    m_session = welcome.session;
    if (welcome.result == DP_OK) {
        // The host's pace is ours (it judges us silent by it), within a
        // bound of our own: its word must not make us wait for ever on
        // a connection that has died.
        uint64_t ceiling = uint64_t { m_options.timeoutMs } * HOST_TIMEOUT_STRETCH;
        if (welcome.keepAliveMs != 0)
            m_options.keepAliveMs
                = static_cast<uint32_t>(std::min<uint64_t>(welcome.keepAliveMs, ceiling / 2));
        if (welcome.timeoutMs > m_options.keepAliveMs)
            m_options.timeoutMs = static_cast<uint32_t>(std::min<uint64_t>(welcome.timeoutMs, ceiling));
    }
    m_cv.notify_all();
    return Refusal::None;
}

SessionClient::Refusal SessionClient::OnKeyChallenge(std::span<const uint8_t> body)
{
    Challenge challenge;
    if (!ParseKeyChallenge(body, challenge))
        return Refusal::Malformed;
    if (m_options.identitySecretKey.size() != IDENTITY_SECRET_KEY_SIZE)
        return Refusal::NoKey;
    Identity identity = IdentityFromSecret(std::span<const uint8_t, IDENTITY_SECRET_KEY_SIZE>(
        m_options.identitySecretKey.data(), IDENTITY_SECRET_KEY_SIZE));
    if (!identity.valid)
        return Refusal::NoKey;
    KeyProofMsg proof;
    proof.publicKey = identity.publicKey;
    proof.signature = SignKeyProof(identity, challenge, m_session.instance);
    std::vector<uint8_t> frame;
    EncodeKeyProof(frame, proof);
    m_link->Write(frame);
    return Refusal::None;
}

SessionClient::Refusal SessionClient::OnJoinComplete(std::span<const uint8_t> body)
{
    if (!body.empty())
        return Refusal::Malformed;
    m_phase = Phase::Joined;
    m_cv.notify_all();
    return Refusal::None;
}

SessionClient::Refusal SessionClient::OnDeliver(std::span<const uint8_t> body)
{
    SendMsg msg;
    if (!ParseDeliver(body, msg))
        return Refusal::Malformed;
    // The payload is copied out of the read buffer when the burst is
    // handed to the queue (it stays put until then).
    // Filled in place: a message stream builds no temporary per message.
    QueuedPush& push = m_pushes.emplace_back();
    push.from = msg.from;
    push.to = msg.to;
    push.payload = msg.payload;
    push.toAll = msg.to == DPID_ALLPLAYERS;
    push.except = msg.from;
    return Refusal::None;
}

SessionClient::Refusal SessionClient::OnCreateResult(std::span<const uint8_t> body)
{
    CreateResultMsg msg;
    if (!ParseCreateResult(body, msg))
        return Refusal::Malformed;
    auto it = m_pending.find(msg.requestId);
    if (it == m_pending.end())
        return Refusal::None; // the waiter gave up
    if (msg.result == DP_OK) {
        if (platform::base::IsReservedPlayerId(msg.id) || m_players.contains(msg.id))
            return Refusal::BadPlayerId;
        // Registered here, on the loop thread, so that a message for the
        // new player arriving right behind the result finds it.
        PlayerRecord p;
        p.id = msg.id;
        p.shortName = it->second.shortName;
        p.longName = it->second.longName;
        p.data = it->second.data;
        p.flags = it->second.flags;
        p.local = true;
        m_players[msg.id] = p;
        m_sendChecked.store(0, std::memory_order_relaxed);
        // What came before the result was for the players as they were.
        FlushPushesLocked();
        m_localQueue.AddPlayer(msg.id, it->second.signal);
        // The announcement with the host's count follows; until then
        // count the new player ourselves.
        ++m_session.currentPlayers;
    }
    it->second.done = true;
    it->second.result = msg;
    m_cv.notify_all();
    return Refusal::None;
}

SessionClient::Refusal SessionClient::OnPlayerCreated(std::span<const uint8_t> body)
{
    PlayerMsg msg;
    if (!ParsePlayerCreated(body, msg))
        return Refusal::Malformed;
    m_session.currentPlayers = msg.currentPlayers;
    if (IsLocalLocked(msg.id))
        return Refusal::None; // our own, announced to the others
    // A host announcing more players than any session holds is broken or
    // hostile: it is cut off rather than allowed to grow our table.
    if (!m_players.contains(msg.id) && m_players.size() >= DP_MAX_PLAYERS)
        return Refusal::TooManyPlayers;
    PlayerRecord p;
    p.id = msg.id;
    p.shortName = msg.shortName;
    p.longName = msg.longName;
    p.data = msg.data;
    p.flags = msg.flags & WIRE_PLAYER_SERVER;
    m_players[msg.id] = p;
    m_sendChecked.store(0, std::memory_order_relaxed);
    if (!(msg.flags & WIRE_PLAYER_EXISTING))
        PushToAllLocked(SystemMessage(DPSYS_CREATEPLAYERORGROUP, p, msg.currentPlayers), msg.id);
    return Refusal::None;
}

SessionClient::Refusal SessionClient::OnPlayerDestroyed(std::span<const uint8_t> body)
{
    PlayerGoneMsg msg;
    if (!ParsePlayerGone(body, msg))
        return Refusal::Malformed;
    m_session.currentPlayers = msg.currentPlayers;
    auto it = m_players.find(msg.id);
    if (it == m_players.end())
        return Refusal::None;
    PlayerRecord p = std::move(it->second);
    m_players.erase(it);
    m_sendChecked.store(0, std::memory_order_relaxed);
    if (p.local) {
        FlushPushesLocked();
        m_localQueue.RemovePlayer(p.id);
    }
    PushToAllLocked(SystemMessage(DPSYS_DESTROYPLAYERORGROUP, p, msg.currentPlayers), msg.id);
    return Refusal::None;
}

SessionClient::Refusal SessionClient::OnDataChanged(std::span<const uint8_t> body)
{
    PlayerMsg msg;
    if (!ParsePlayerData(body, msg))
        return Refusal::Malformed;
    auto it = m_players.find(msg.id);
    if (it == m_players.end() || it->second.local)
        return Refusal::None;
    it->second.data = msg.data;
    PushToAllLocked(SystemMessage(DPSYS_SETPLAYERORGROUPDATA, it->second, m_session.currentPlayers), msg.id);
    return Refusal::None;
}

SessionClient::Refusal SessionClient::OnNameChanged(std::span<const uint8_t> body)
{
    PlayerMsg msg;
    if (!ParsePlayerName(body, msg))
        return Refusal::Malformed;
    auto it = m_players.find(msg.id);
    if (it == m_players.end() || it->second.local)
        return Refusal::None;
    it->second.shortName = msg.shortName;
    it->second.longName = msg.longName;
    PushToAllLocked(SystemMessage(DPSYS_SETPLAYERORGROUPNAME, it->second, m_session.currentPlayers), msg.id);
    return Refusal::None;
}

HRESULT SessionClient::CreatePlayer(const std::string& shortName, const std::string& longName,
    std::span<const uint8_t> data, uint32_t flags, ReceiveSignal* signal, DPID& id)
{
    std::unique_lock lock(m_mutex);
    if (m_phase != Phase::Joined)
        return DPERR_NOCONNECTION;
    uint32_t request = m_nextRequest++;
    Pending& pending = m_pending[request];
    pending.signal = signal;
    pending.shortName = shortName;
    pending.longName = longName;
    pending.data.assign(data.begin(), data.end());
    pending.flags = (flags & DPPLAYER_SERVERPLAYER) ? WIRE_PLAYER_SERVER : 0;
    PlayerMsg msg;
    msg.requestId = request;
    msg.flags = pending.flags;
    msg.shortName = shortName;
    msg.longName = longName;
    msg.data = pending.data;
    std::vector<uint8_t> frame;
    EncodeCreatePlayer(frame, msg);
    m_link->Write(frame);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.timeoutMs);
    bool answered
        = m_cv.wait_until(lock, deadline, [&] { return m_pending[request].done || m_phase == Phase::Lost; });
    Pending done = std::move(m_pending[request]);
    m_pending.erase(request);
    if (!done.done)
        return answered ? DPERR_NOCONNECTION : DPERR_TIMEOUT;
    if (done.result.result != DP_OK)
        return done.result.result;
    id = done.result.id;
    return DP_OK;
}

HRESULT SessionClient::DestroyPlayer(DPID id)
{
    std::lock_guard lock(m_mutex);
    if (!IsLocalLocked(id))
        return DPERR_INVALIDPLAYER;
    m_players.erase(id);
    m_sendChecked.store(0, std::memory_order_relaxed);
    m_localQueue.RemovePlayer(id);
    if (m_phase != Phase::Joined)
        return DP_OK;
    std::vector<uint8_t> frame;
    EncodePlayerGone(frame, FrameKind::DestroyPlayer, { id, 0 });
    m_link->Write(frame);
    return DP_OK;
}

HRESULT SessionClient::SetData(DPID id, std::span<const uint8_t> data)
{
    std::lock_guard lock(m_mutex);
    auto it = m_players.find(id);
    if (it == m_players.end())
        return DPERR_INVALIDPLAYER;
    if (!it->second.local)
        return DPERR_ACCESSDENIED;
    if (m_phase != Phase::Joined)
        return DPERR_CONNECTIONLOST;
    it->second.data.assign(data.begin(), data.end());
    std::vector<uint8_t> frame;
    EncodePlayerData(frame, FrameKind::SetData, id, data);
    m_link->Write(frame);
    return DP_OK;
}

HRESULT SessionClient::SetName(DPID id, const std::string& shortName, const std::string& longName)
{
    std::lock_guard lock(m_mutex);
    auto it = m_players.find(id);
    if (it == m_players.end())
        return DPERR_INVALIDPLAYER;
    if (!it->second.local)
        return DPERR_ACCESSDENIED;
    if (m_phase != Phase::Joined)
        return DPERR_CONNECTIONLOST;
    it->second.shortName = shortName;
    it->second.longName = longName;
    std::vector<uint8_t> frame;
    EncodePlayerName(frame, FrameKind::SetName, id, shortName, longName);
    m_link->Write(frame);
    return DP_OK;
}

HRESULT SessionClient::Send(DPID from, DPID to, std::span<const uint8_t> payload)
{
    // A stream of messages between the same two players is checked once:
    // the pair stays valid, without the lock, until the table changes.
    uint64_t key = (uint64_t { from } << 32) | to;
    if (m_sendChecked.load(std::memory_order_acquire) != key) {
        std::lock_guard lock(m_mutex);
        if (!IsLocalLocked(from))
            return DPERR_INVALIDPLAYER;
        if (m_phase != Phase::Joined)
            return DPERR_CONNECTIONLOST;
        if (to != DPID_ALLPLAYERS) {
            auto it = m_players.find(to);
            if (it == m_players.end())
                return DPERR_INVALIDPLAYER;
            if (it->second.local) {
                // Between two players of this object: no need for the wire.
                QueuedMessage m;
                m.from = from;
                m.to = to;
                m.bytes.assign(payload.begin(), payload.end());
                m_localQueue.Push(std::move(m));
                return DP_OK;
            }
        }
        // Stored under the lock, so a change to the table made after the
        // checks above always clears it again.
        m_sendChecked.store(key, std::memory_order_release);
    }
    // Wait (bounded) while the link to the host is congested, so a fast
    // sender cannot queue without limit. The host drops a receiver that took
    // nothing for a whole time-out (seen at its next sweep) and then reads
    // from us again: waiting two time-outs lets that happen before giving up.
    if (m_link->QueuedBytes() >= m_options.sendQueueLimit && !m_loop->InLoopThread()) {
        if (!m_link->WaitForRoom(m_options.sendQueueLimit, NowMs() + 2 * uint64_t { m_options.timeoutMs }))
            return m_link->IsClosed() ? DPERR_CONNECTIONLOST : DPERR_BUSY;
    }
    // The frame's prefix is built here and the message handed over as it
    // is: the link copies it once, into its queue or the socket.
    // A broadcast comes back from the host only when this connection holds
    // other players, and is then delivered to all of ours but the sender.
    uint8_t prefix[WIRE_SEND_PREFIX];
    WriteSendPrefix(prefix, from, to, DPSEND_GUARANTEED, payload.size());
    return m_link->WriteParts(prefix, payload) ? DP_OK : DPERR_CONNECTIONLOST;
}

SessionInfo SessionClient::Session() const
{
    std::lock_guard lock(m_mutex);
    return m_session;
}

bool SessionClient::FindPlayer(DPID id, PlayerRecord& out) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_players.find(id);
    if (it == m_players.end())
        return false;
    out = it->second;
    return true;
}

std::vector<PlayerRecord> SessionClient::Players() const
{
    std::lock_guard lock(m_mutex);
    std::vector<PlayerRecord> out;
    out.reserve(m_players.size());
    for (const auto& [id, p] : m_players)
        out.push_back(p);
    return out;
}

} // namespace platform::dplay
