// The queue Receive takes messages from: application messages and system
// messages waiting for this object's local players, with their receive
// signals. System messages are kept as fields and laid out in the caller's
// buffer only when received, because their pointers point into that buffer.
#pragma once

#include "platform/dplay/dplay.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::dplay {

struct QueuedMessage {
    DPID from = 0;
    DPID to = 0;
    uint32_t sysType = 0; // 0: application message in `bytes`
    DPID playerId = 0;
    uint32_t currentPlayers = 0;
    std::string shortName;
    std::string longName;
    std::vector<uint8_t> bytes; // payload, or the player's data
};

// One message of a burst handed over with PushBatch. Small, as a burst of
// small messages makes one per message.
struct QueuedPush {
    DPID from = 0;
    DPID to = 0;
    // An application message's bytes, copied in by PushBatch: the caller
    // need not copy them first. Must stay valid until PushBatch returns.
    std::span<const uint8_t> payload;
    // Set for a system message (from/to/payload are then ignored).
    std::unique_ptr<QueuedMessage> system;
    bool toAll = false; // a copy for every registered player but `except`
    DPID except = 0;
};

class ReceiveQueue {
public:
    // Registers the signal of a local player (null: none).
    void AddPlayer(DPID player, ReceiveSignal* signal);
    // Forgets the player and drops what waits for it. After it returns the
    // player's signal is never called again.
    void RemovePlayer(DPID player);
    void RemoveAll();
    [[nodiscard]] bool HasPlayer(DPID player) const;
    [[nodiscard]] std::vector<DPID> Players() const;

    // Queues a message for `message.to`, which must be a registered player
    // (false and dropped otherwise). The player's signal is set when the
    // message is the first one waiting for it; Take sets it again while
    // more wait, so it is set whenever a message waits.
    // `queuedBytes`, when given, receives QueuedBytes() after the push.
    bool Push(QueuedMessage&& message, size_t* queuedBytes = nullptr);
    // Queues a copy for every registered player except `except` (to = each).
    void PushToAll(const QueuedMessage& message, DPID except, size_t* queuedBytes = nullptr);
    // Push and PushToAll for each entry in order, under one lock: a burst
    // sets each player's signal at most once. Leaves `pushes` moved from.
    void PushBatch(std::span<QueuedPush> pushes, size_t* queuedBytes = nullptr);

    [[nodiscard]] HRESULT Take(DPID* from, DPID* to, uint32_t flags, void* data, uint32_t* size);

    // For a receiver that waits inside the service: Arrivals counts the
    // messages queued (and Wake calls); read it before a Take that finds
    // nothing, then WaitBeyond waits until it has moved on or deadlineMs.
    [[nodiscard]] uint64_t Arrivals() const;
    void WaitBeyond(uint64_t seen, uint64_t deadlineMs);
    // Ends the waits of WaitBeyond (something else changed for the waiter).
    void Wake();
    [[nodiscard]] size_t QueuedBytes() const;

    // Once the queued bytes have reached `limit`, `callback` is called
    // (without the queue's lock) when takes or removals bring them below half
    // of it; then again after the next time they reach it.
    void SetDrainCallback(size_t limit, std::function<void()> callback);

private:
    struct Entry {
        ReceiveSignal* signal = nullptr;
        size_t waiting = 0; // messages queued for the player
    };
    // Application payloads are copied into chunks in arrival order, so a
    // stream of messages costs no allocation per message and no byte is
    // moved again once queued. A chunk is recycled when its last message is
    // taken; a message larger than a chunk gets one of its own size.
    struct Chunk {
        std::unique_ptr<uint8_t[]> bytes;
        size_t capacity = 0;
        size_t used = 0;
        size_t live = 0; // slots whose payload is here
    };
    // A waiting message. System messages (rare) keep their fields.
    struct Slot {
        DPID from = 0;
        DPID to = 0;
        uint32_t size = 0; // payload bytes of an application message
        const uint8_t* payload = nullptr;
        Chunk* chunk = nullptr;
        std::unique_ptr<QueuedMessage> system;
        Entry* entry = nullptr; // its player's (entries outlive their slots)
    };
    static size_t SlotBytes(const Slot& slot);
    void AppendLocked(Slot&& slot, Entry& entry);
    void AppendLocked(const QueuedMessage& message, DPID to, Entry& entry);
    void AppendLocked(DPID from, DPID to, std::span<const uint8_t> payload, Entry& entry);
    // A copy for every player but `except`: of *message when given, else of
    // the application message from `from` with `payload`.
    void PushToAllLocked(
        const QueuedMessage* message, DPID from, std::span<const uint8_t> payload, DPID except);
    // Copies a payload into the newest chunk (a new one when it is full).
    void StorePayloadLocked(Slot& slot, std::span<const uint8_t> payload);
    // Lets go of a slot's payload (the slot is being dropped).
    void ReleasePayloadLocked(const Slot& slot);
    static void SignalLocked(const Entry& entry);
    // The drain callback to call once the lock is released, if the bytes
    // just fell below half the limit after having reached it.
    std::function<void()> DrainedLocked();

    mutable std::mutex m_mutex;
    std::deque<Slot> m_slots;
    std::deque<std::unique_ptr<Chunk>> m_chunks; // oldest first; payloads go into the last
    std::vector<std::unique_ptr<Chunk>> m_spare; // emptied chunks kept for reuse
    std::unordered_map<DPID, Entry> m_players;
    size_t m_bytes = 0;
    uint64_t m_arrivals = 0;
    int m_waiters = 0; // threads in WaitBeyond
    std::condition_variable m_arrived;
    size_t m_limit = 0;
    bool m_overLimit = false; // reached m_limit and not yet drained below half
    std::function<void()> m_onDrained;
};

// Size a system message takes in a Receive buffer.
[[nodiscard]] uint32_t SystemMessageSize(const QueuedMessage& m);
// Lays the message out at `out` (SystemMessageSize bytes, pointer-aligned).
void RenderSystemMessage(const QueuedMessage& m, void* out);
// GetPlayerName's layout: a DPNAME then both names, zero-terminated.
[[nodiscard]] uint32_t NameRecordSize(const std::string& shortName, const std::string& longName);
void RenderNameRecord(const std::string& shortName, const std::string& longName, void* out);

} // namespace platform::dplay
