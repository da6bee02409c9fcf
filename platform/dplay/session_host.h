// The hub of a session: the creating side. It accepts connections, answers
// enumeration, admits players up to the session's maximum, keeps the player
// table, relays messages stamped with their true sender, and tells everyone
// concerned about players coming, going and changing. One host serves all its
// connections from the loop thread; many hosts can share one loop.
//
// Local players (those of the object that created the session) live in the
// same table with no connection; their messages go through `localQueue`.
#pragma once

#include "platform/dplay/identity.h"
#include "platform/dplay/receive_queue.h"
#include "platform/dplay/transport.h"
#include "platform/dplay/wire.h"

#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::dplay {

struct PlayerRecord {
    DPID id = 0;
    std::string shortName;
    std::string longName;
    std::vector<uint8_t> data;
    uint32_t flags = 0; // WIRE_PLAYER_SERVER
    bool local = false;
};

// Where a connection came from: the network's connections compete for the
// host's connections and must greet within a deadline; a serial line is the
// only connection on its line.
enum class LinkOrigin { Network, SerialLine };

class SessionHost final : public LinkHandler, public std::enable_shared_from_this<SessionHost> {
public:
    static std::shared_ptr<SessionHost> Create(std::shared_ptr<Loop> loop, const DirectPlayOptions& options,
        const SessionInfo& session, ReceiveQueue& localQueue);
    ~SessionHost() override;

    // Takes a new connection (accepted socket or opened serial line), or
    // closes it at once when the host is full or its address already holds
    // as many connections not yet joined as the options allow.
    void AddLink(std::shared_ptr<Link> link, LinkOrigin origin = LinkOrigin::Network);
    // Ends the session: every connection is told and closed. Idempotent.
    void Shutdown();

    [[nodiscard]] HRESULT CreateLocalPlayer(const std::string& shortName, const std::string& longName,
        std::span<const uint8_t> data, uint32_t flags, ReceiveSignal* signal, DPID& id);
    [[nodiscard]] HRESULT DestroyLocalPlayer(DPID id);
    [[nodiscard]] HRESULT SetLocalData(DPID id, std::span<const uint8_t> data);
    [[nodiscard]] HRESULT SetLocalName(DPID id, const std::string& shortName, const std::string& longName);
    [[nodiscard]] HRESULT Send(DPID from, DPID to, std::span<const uint8_t> payload);
    // Closes the connection holding remote player `id` after a flush (see
    // IDirectPlay4A::DropPlayer); PlayerAddress names that connection's peer.
    [[nodiscard]] HRESULT DropRemotePlayer(DPID id, uint32_t graceMs);
    [[nodiscard]] HRESULT PlayerAddress(DPID id, std::string& address) const;
    // The key the connection holding remote player `id` proved (empty: none asked).
    [[nodiscard]] HRESULT PlayerKey(DPID id, std::vector<uint8_t>& key) const;

    [[nodiscard]] SessionInfo Session() const;
    [[nodiscard]] bool FindPlayer(DPID id, PlayerRecord& out) const;
    [[nodiscard]] std::vector<PlayerRecord> Players() const;
    // The reply to a discovery datagram (empty when it is not for us).
    [[nodiscard]] std::vector<uint8_t> AnswerDiscovery(
        std::span<const uint8_t> request, uint16_t tcpPort) const;
    [[nodiscard]] size_t ConnectionCount() const;

    // LinkHandler
    bool OnFrame(Link& link, uint16_t kind, std::span<const uint8_t> body) override;
    void OnClosed(Link& link) override;
    void OnDrained(Link& link) override;
    void BeginFrames(Link& link) override;
    void EndFrames(Link& link) override;

private:
    // Proving: welcomed, the key challenge sent, its proof awaited.
    enum class ConnState { Hello, Proving, Joined };
    struct Conn;
    struct Player {
        PlayerRecord record;
        Conn* owner = nullptr; // null: local
    };
    struct Conn {
        std::shared_ptr<Link> link;
        ConnState state = ConnState::Hello;
        LinkOrigin origin = LinkOrigin::Network;
        uint64_t arrivedMs = 0;
        // Counted in m_halfOpen under `address` until it joins or goes.
        bool halfOpen = false;
        std::string address;
        Challenge challenge {}; // sent when the host asks for a key proof
        std::vector<uint8_t> key; // the public key proven on this connection
        std::vector<DPID> players;
        int blockers = 0; // congested targets this connection's reading waits for
        std::vector<std::weak_ptr<Link>> waiting; // sources paused on this connection
        uint64_t congestedSinceMs = 0;
        bool doomed = false; // to be dropped once the current operation ends
        bool leaving = false; // closing after a flush: its frames are ignored
        // Frames for this connection gathered while one read is dispatched
        // (see WriteTo); empty whenever m_mutex is free.
        std::vector<uint8_t> out;
        // The player its last message went to, found again without a lookup
        // while the player table is unchanged (m_tableVersion).
        DPID lastTo = 0;
        uint64_t lastToVersion = 0;
        Player* lastTarget = nullptr;
    };

    SessionHost(std::shared_ptr<Loop> loop, const DirectPlayOptions& options, const SessionInfo& session,
        ReceiveQueue& localQueue);

    bool OnFrameLocked(Link& link, uint16_t kind, std::span<const uint8_t> body);
    bool OnHello(Conn& conn, std::span<const uint8_t> body);
    // Null when the proof holds (the connection is then joined), else why not.
    const char* OnKeyProof(Conn& conn, uint16_t kind, std::span<const uint8_t> body);
    // Sends the table snapshot and JoinComplete: the connection is joined.
    void CompleteJoinLocked(Conn& conn);
    // The short name a remote player of `conn` is recorded under.
    std::string NameForLocked(Conn& conn, DPID id, const std::string& shortName) const;
    bool OnJoinedFrame(Conn& conn, uint16_t kind, std::span<const uint8_t> body);
    void OnCreatePlayer(Conn& conn, const PlayerMsg& msg);
    void Route(Conn* source, DPID from, DPID to, std::span<const uint8_t> payload);
    // Queues `frame` (then `rest`, the message of a Deliver) for `target`.
    void WriteTo(
        Conn& target, std::span<const uint8_t> frame, Conn* source, std::span<const uint8_t> rest = {});
    // Writes `bytes` to the connection after whatever WriteTo gathered for it.
    void WriteNowLocked(Conn& conn, std::span<const uint8_t> bytes);
    // Hands what WriteTo gathered for `conn` to its link.
    void FlushOutLocked(Conn& conn);
    // `source`: the connection whose request caused the change, which flow
    // control holds back like a sender of messages.
    void Broadcast(
        std::span<const uint8_t> frame, const QueuedMessage& system, DPID except, Conn* source = nullptr);
    void InsertPlayerLocked(Conn* owner, DPID id, const std::string& shortName, const std::string& longName,
        std::span<const uint8_t> data, uint32_t flags);
    void DoomLocked(Conn& conn);
    // Dooms `conn` on the host's own judgement: logged, and the program told.
    void DropForLocked(Conn& conn, const std::string& reason);
    void ProcessDoomedLocked();
    void RemovePlayerLocked(DPID id, Conn* source = nullptr);
    void DropConnLocked(Conn& conn);
    // Takes the connection out of its address's count of connections not yet joined.
    void LeaveHalfOpenLocked(Conn& conn);
    // Why Sweep drops `conn` at `now`, or null when it stays.
    const char* SweepVerdictLocked(const Conn& conn, uint64_t now) const;
    void ResumeWaitingLocked(Conn& conn);
    // Stops reading from `source` until `waiting` is resumed (once per list).
    void PauseSourceLocked(std::vector<std::weak_ptr<Link>>& waiting, Conn& source);
    // Goes on reading from every connection in `waiting`, which is emptied.
    void ResumeSourcesLocked(std::vector<std::weak_ptr<Link>>& waiting);
    // A message for a local player (`to`) or for all of them but the sender
    // (DPID_ALLPLAYERS), from `source` (null: a local player).
    void DeliverLocallyLocked(Conn* source, DPID from, DPID to, std::span<const uint8_t> payload);
    // After `source` gave the local players something that left `queued`
    // bytes waiting for them.
    void DeliveredLocallyLocked(Conn* source, size_t queued);
    void OnLocalDrained();
    DPID NewIdLocked();
    void Sweep();
    bool Owns(const Conn& conn, DPID id) const;

    std::shared_ptr<Loop> m_loop;
    DirectPlayOptions m_options;
    ReceiveQueue& m_localQueue;
    std::shared_ptr<Timer> m_sweep;

    mutable std::mutex m_mutex;
    // Held by the loop thread from BeginFrames to EndFrames: one lock per
    // burst of frames. m_inBatch is read and written by the loop thread only.
    std::unique_lock<std::mutex> m_batchLock { m_mutex, std::defer_lock };
    bool m_inBatch = false;
    SessionInfo m_session;
    bool m_shutdown = false;
    std::unordered_map<Link*, std::unique_ptr<Conn>> m_conns;
    std::unordered_map<DPID, Player> m_players;
    // Connections from the network not yet joined, per peer address.
    std::unordered_map<std::string, uint32_t> m_halfOpen;
    // Counts insertions into and removals from m_players (starts above any
    // Conn::lastToVersion so that an empty cache never matches).
    uint64_t m_tableVersion = 1;
    std::mt19937 m_random;
    std::vector<uint8_t> m_scratch; // frame being built, under m_mutex
    std::vector<Link*> m_doomed;
    std::vector<Conn*> m_dirty; // connections with gathered frames, under m_mutex
    // Connections not read until the local players' program catches up.
    std::vector<std::weak_ptr<Link>> m_localWaiting;
};

} // namespace platform::dplay
