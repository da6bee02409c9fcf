// The joining side of a session: one connection to the host, a copy of the
// player table kept current by the host's announcements, and the requests a
// joiner makes (create a player, send, change data or name). Messages and
// system messages for the local players go to `localQueue`.
#pragma once

#include "platform/dplay/receive_queue.h"
#include "platform/dplay/session_host.h"
#include "platform/dplay/transport.h"
#include "platform/dplay/wire.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform::dplay {

class SessionClient final : public LinkHandler, public std::enable_shared_from_this<SessionClient> {
public:
    // Greets the host over `link` and waits for the join to complete or fail
    // (DPERR_NOSESSIONS, DPERR_UNSUPPORTED, DPERR_TIMEOUT, DPERR_CONNECTIONLOST).
    static HRESULT Join(std::shared_ptr<Loop> loop, const DirectPlayOptions& options,
        std::shared_ptr<Link> link, const GUID& application, const GUID& instance, ReceiveQueue& localQueue,
        std::shared_ptr<SessionClient>& out);
    ~SessionClient() override;

    // Says goodbye and closes. Idempotent.
    void Close();

    [[nodiscard]] HRESULT CreatePlayer(const std::string& shortName, const std::string& longName,
        std::span<const uint8_t> data, uint32_t flags, ReceiveSignal* signal, DPID& id);
    [[nodiscard]] HRESULT DestroyPlayer(DPID id);
    [[nodiscard]] HRESULT SetData(DPID id, std::span<const uint8_t> data);
    [[nodiscard]] HRESULT SetName(DPID id, const std::string& shortName, const std::string& longName);
    [[nodiscard]] HRESULT Send(DPID from, DPID to, std::span<const uint8_t> payload);

    [[nodiscard]] SessionInfo Session() const;
    [[nodiscard]] bool FindPlayer(DPID id, PlayerRecord& out) const;
    [[nodiscard]] std::vector<PlayerRecord> Players() const;
    [[nodiscard]] bool Lost() const;
    // Reads the connection to the host on the caller's thread (see
    // Link::ReadHere); what it brings goes to the receive queue as usual.
    [[nodiscard]] ReadHereResult ReadHere(uint32_t waitMs) { return m_link->ReadHere(waitMs); }

    bool OnFrame(Link& link, uint16_t kind, std::span<const uint8_t> body) override;
    void OnClosed(Link& link) override;
    void BeginFrames(Link& link) override;
    void EndFrames(Link& link) override;
    void OnReadHandedOver(Link& link) override;

private:
    enum class Phase { Greeting, Joined, Lost };
    struct Pending {
        bool done = false;
        CreateResultMsg result;
        ReceiveSignal* signal = nullptr;
        std::string shortName, longName;
        std::vector<uint8_t> data;
        uint32_t flags = 0;
    };

    SessionClient(std::shared_ptr<Loop> loop, const DirectPlayOptions& options, std::shared_ptr<Link> link,
        ReceiveQueue& localQueue);
    // Why a frame from the host is refused (the connection is then closed
    // and the reason logged in one line).
    enum class Refusal {
        None,
        Malformed, // the body does not have its kind's layout
        Unexpected, // a kind unknown, for the host, or not allowed yet
        BadPlayerId, // a new player of ours given a reserved or taken id
        TooManyPlayers, // more players announced than a session holds
        NoKey, // a key challenge, and no usable key to prove with
    };
    [[nodiscard]] static const char* RefusalText(Refusal refusal);

    bool OnFrameLocked(uint16_t kind, std::span<const uint8_t> body);
    // True when `refusal` is None; otherwise logs it.
    bool Accepted(uint16_t kind, Refusal refusal);
    Refusal OnWelcome(std::span<const uint8_t> body);
    Refusal OnJoinComplete(std::span<const uint8_t> body);
    // Signs the host's challenge and sends the proof.
    Refusal OnKeyChallenge(std::span<const uint8_t> body);
    // The frames of a joined connection (and the snapshot before JoinComplete).
    Refusal OnJoinedFrame(uint16_t kind, std::span<const uint8_t> body);
    Refusal OnDeliver(std::span<const uint8_t> body);
    Refusal OnCreateResult(std::span<const uint8_t> body);
    Refusal OnPlayerCreated(std::span<const uint8_t> body);
    Refusal OnPlayerDestroyed(std::span<const uint8_t> body);
    Refusal OnDataChanged(std::span<const uint8_t> body);
    Refusal OnNameChanged(std::span<const uint8_t> body);
    // What the host sent for the local players is gathered here and handed
    // to the queue once per burst of frames (FlushPushesLocked).
    void PushToAllLocked(QueuedMessage&& message, DPID except);
    void FlushPushesLocked();
    void Tick();
    void LoseLocked();
    bool IsLocalLocked(DPID id) const;

    std::shared_ptr<Loop> m_loop;
    DirectPlayOptions m_options;
    std::shared_ptr<Link> m_link;
    ReceiveQueue& m_localQueue;
    std::shared_ptr<Timer> m_timer;

    mutable std::mutex m_mutex;
    // Held by the loop thread from BeginFrames to EndFrames; m_inBatch says
    // so (read and written by the loop thread only).
    std::unique_lock<std::mutex> m_batchLock { m_mutex, std::defer_lock };
    bool m_inBatch = false;
    std::vector<QueuedPush> m_pushes; // under m_mutex, empty whenever it is free
    std::condition_variable m_cv;
    Phase m_phase = Phase::Greeting;
    bool m_welcomed = false;
    HRESULT m_welcomeResult = DP_OK;
    bool m_challenged = false; // a key challenge came (one at most)
    bool m_snapshotBegun = false; // a PlayerCreated of the join snapshot came
    bool m_closing = false;
    // Set by whoever dispatches the host's frames; cleared on the loop thread.
    std::atomic<bool> m_readPaused { false };
    SessionInfo m_session;
    std::unordered_map<DPID, PlayerRecord> m_players;
    // The pair (from << 32 | to) Send last found valid, a local player to a
    // remote one while joined; 0 when none. Written under m_mutex, cleared
    // by every change to m_players and when the session is lost; read by
    // Send without the lock.
    std::atomic<uint64_t> m_sendChecked { 0 };
    uint32_t m_nextRequest = 1;
    std::map<uint32_t, Pending> m_pending;
};

} // namespace platform::dplay
