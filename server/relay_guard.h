// The guard the session host asks about every message a player sends (the
// host's relay filter): it keeps each player's quota of messages and bytes per
// second, counts what was relayed for the admin's listing, and drops what no
// agent may send (malformed packets, the server's own codes). A player over
// its quota is reported once; everything it sends after that is dropped, so
// one sender never holds up the relay of the others.
//
// The quota is for what a player says, not for the copies saying it needs:
// a chat line goes to each other seat of the chat as a copy of its own, and a
// chat's host sends the seat table to each member. The copies of one message
// to different receivers, sent close together, are charged as one message.
//
// Check runs on the session's loop thread; the rest on the server's thread.
#pragma once

#include "platform/dplay/dplay.h"
#include "server/server_packets.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

namespace server {

// A token bucket: `rate` tokens a second, at most `burst` kept. A cost above
// the burst can never be paid: such a message is always over the quota.
class TokenBucket {
public:
    TokenBucket() = default;
    TokenBucket(double rate, double burst, uint64_t nowMs);
    // Takes `cost` tokens when that many are there. False (nothing taken) otherwise.
    [[nodiscard]] bool Take(double cost, uint64_t nowMs);

private:
    double m_rate = 0;
    double m_burst = 0;
    double m_level = 0;
    uint64_t m_lastMs = 0;
};

struct QuotaLimits {
    double messagesPerSecond = 20;
    double messageBurst = 60;
    double bytesPerSecond = 128 * 1024;
    double byteBurst = 512 * 1024;
};

struct RelayCounters {
    uint64_t messages = 0; // relayed (or delivered to the server)
    uint64_t bytes = 0;
    uint64_t refused = 0; // dropped for their shape or their code
};

// What the server learns from the guard between two looks.
struct GuardEvent {
    platform::dplay::DPID player = 0;
    bool quotaHit = false; // else: a refused message
    MessageKind kind = MessageKind::Agent; // of a refused message
};

class RelayGuard {
public:
    RelayGuard(QuotaLimits limits, platform::dplay::DPID serverPlayer);

    // The relay filter for a message from `from` to `to`. Messages from a
    // player the guard does not know yet (it joined before the server saw it)
    // are counted from a fresh quota.
    [[nodiscard]] bool Check(platform::dplay::DPID from, platform::dplay::DPID to,
        std::span<const uint8_t> message, uint64_t nowMs);

    void SetServerPlayer(platform::dplay::DPID id);
    void Forget(platform::dplay::DPID id);
    [[nodiscard]] RelayCounters Counters(platform::dplay::DPID id) const;
    [[nodiscard]] RelayCounters Totals() const;
    // The events since the last call. At most one quota hit per player; at
    // most REFUSALS_REPORTED refusals per player, so a hostile sender cannot
    // fill the log.
    [[nodiscard]] std::vector<GuardEvent> TakeEvents();

    static constexpr uint64_t REFUSALS_REPORTED = 8;
    // Copies of one message charged once: to at most this many receivers (the
    // other nine seats of a full chat) ...
    static constexpr size_t COPY_RECEIVERS_MAX = 9;
    // ... sent within this long of the first (a chat sends its copies back
    // to back) ...
    static constexpr uint64_t COPY_WINDOW_MS = 1000;
    // ... and no longer than this (chat lines and seat tables are far
    // shorter; a larger message is charged for every copy).
    static constexpr size_t COPY_BYTES_MAX = 1024;

private:
    // The last message a player was charged for, and whom its copies went to.
    struct LastCharged {
        std::vector<uint8_t> message; // empty when none is kept
        uint64_t atMs = 0;
        std::array<platform::dplay::DPID, COPY_RECEIVERS_MAX> receivers {};
        size_t receiverCount = 0;
    };

    struct Entry {
        TokenBucket messages;
        TokenBucket bytes;
        RelayCounters counters;
        LastCharged last;
        bool overQuota = false;
    };

    // True when `message` to `to` is one more copy of the last charged
    // message, to a receiver it has not gone to yet; that receiver is noted.
    static bool TakeAsCopy(
        LastCharged& last, platform::dplay::DPID to, std::span<const uint8_t> message, uint64_t nowMs);
    static void KeepCharged(
        LastCharged& last, platform::dplay::DPID to, std::span<const uint8_t> message, uint64_t nowMs);

    QuotaLimits m_limits;
    mutable std::mutex m_mutex;
    platform::dplay::DPID m_serverPlayer = 0;
    std::unordered_map<platform::dplay::DPID, Entry> m_entries;
    RelayCounters m_totals;
    std::vector<GuardEvent> m_events;
};

} // namespace server
