// Quotas and the shape check of relayed messages (see relay_guard.h).
#include "server/relay_guard.h"

#include "protocol/wire/packet.h"

#include <algorithm>
#include <cstring>

namespace server {

namespace {

    // The header fields that differ between two copies of one message: the
    // serial every send stamps (bytes 24 to 27) and the sender's meaningless
    // data handle (bytes 44 to 47). Everything else is what the player said.
    constexpr size_t SERIAL_AT = 24;
    constexpr size_t HANDLE_AT = 44;
    constexpr size_t FIELD_SIZE = 4;

    // Two messages say the same when they are the same length, hold at least a full header, and
    // match byte for byte outside the two 4-byte fields. Only bytes 0 to 23, 28 to 43, and 48 to
    // the end are compared.
    bool SameSaying(std::span<const uint8_t> kept, std::span<const uint8_t> message)
    {
        if (kept.size() != message.size() || message.size() < agent::packet::PACKET_HEADER_SIZE)
            return false;
        const uint8_t* a = kept.data();
        const uint8_t* b = message.data();
        constexpr size_t BETWEEN = SERIAL_AT + FIELD_SIZE;
        constexpr size_t AFTER = HANDLE_AT + FIELD_SIZE;
        return std::memcmp(a, b, SERIAL_AT) == 0
            && std::memcmp(a + BETWEEN, b + BETWEEN, HANDLE_AT - BETWEEN) == 0
            && std::memcmp(a + AFTER, b + AFTER, message.size() - AFTER) == 0;
    }

} // namespace

TokenBucket::TokenBucket(double rate, double burst, uint64_t nowMs)
    : m_rate(rate)
    , m_burst(burst)
    , m_level(burst)
    , m_lastMs(nowMs)
{
}

// Refills lazily from the time since the last call, at `rate` per second, capped at `burst`; a
// clock that goes back adds nothing. Example: rate 10, burst 20, level 5, then 300 ms later the
// level is 8. A cost of 8 then passes and leaves 0, while a cost of 9 fails and takes nothing.
bool TokenBucket::Take(double cost, uint64_t nowMs)
{
    if (nowMs > m_lastMs) {
        m_level = std::min(m_burst, m_level + m_rate * static_cast<double>(nowMs - m_lastMs) / 1000.0);
        m_lastMs = nowMs;
    }
    if (cost > m_level)
        return false;
    m_level -= cost;
    return true;
}

RelayGuard::RelayGuard(QuotaLimits limits, platform::dplay::DPID serverPlayer)
    : m_limits(limits)
    , m_serverPlayer(serverPlayer)
{
}

void RelayGuard::SetServerPlayer(platform::dplay::DPID id)
{
    std::lock_guard lock(m_mutex);
    m_serverPlayer = id;
}

bool RelayGuard::TakeAsCopy(
    LastCharged& last, platform::dplay::DPID to, std::span<const uint8_t> message, uint64_t nowMs)
{
    // A message is a free copy only when it matches the last charged one within COPY_WINDOW_MS, a
    // receiver slot is free, and its receiver is new. This way one saying sent to several players
    // is paid for once.
    if (last.message.empty() || nowMs < last.atMs || nowMs - last.atMs > COPY_WINDOW_MS
        || last.receiverCount >= last.receivers.size() || !SameSaying(last.message, message))
        return false;
    const auto end = last.receivers.begin() + static_cast<std::ptrdiff_t>(last.receiverCount);
    // A second copy to the same receiver is said again, and charged.
    if (std::find(last.receivers.begin(), end, to) != end)
        return false;
    last.receivers[last.receiverCount++] = to;
    return true;
}

void RelayGuard::KeepCharged(
    LastCharged& last, platform::dplay::DPID to, std::span<const uint8_t> message, uint64_t nowMs)
{
    // Oversized or header-short messages are not kept, so the next message is always charged;
    // clearing also ends any earlier copy window.
    if (message.size() > COPY_BYTES_MAX || message.size() < agent::packet::PACKET_HEADER_SIZE) {
        last.message.clear();
        return;
    }
    last.message.assign(message.begin(), message.end());
    last.atMs = nowMs;
    // The charged send fills the first receiver slot, so a repeat to that same receiver is charged
    // again.
    last.receivers[0] = to;
    last.receiverCount = 1;
}

bool RelayGuard::Check(
    platform::dplay::DPID from, platform::dplay::DPID to, std::span<const uint8_t> message, uint64_t nowMs)
{
    std::lock_guard lock(m_mutex);
    // The server player's own sends pass unchecked; the zero test keeps an unset server player
    // from exempting sender 0.
    if (from == m_serverPlayer && from != 0)
        return true;
    auto [it, fresh] = m_entries.try_emplace(from);
    Entry& entry = it->second;
    // Buckets start full at a sender's first message, so a newcomer may send a burst at once.
    if (fresh) {
        entry.messages = TokenBucket(m_limits.messagesPerSecond, m_limits.messageBurst, nowMs);
        entry.bytes = TokenBucket(m_limits.bytesPerSecond, m_limits.byteBurst, nowMs);
    }
    // Once over quota, a sender stays refused until Forget erases its entry; only the first
    // overrun raises an event.
    if (entry.overQuota)
        return false;
    if (!TakeAsCopy(entry.last, to, message, nowMs)) {
        // Both buckets are asked, so a refusal by the second leaves the first
        // charged: the sender is going anyway.
        bool within
            = entry.messages.Take(1, nowMs) && entry.bytes.Take(static_cast<double>(message.size()), nowMs);
        if (!within) {
            entry.overQuota = true;
            m_events.push_back({ from, true, MessageKind::Agent });
            return false;
        }
        KeepCharged(entry.last, to, message, nowMs);
    }
    // The shape is checked after charging, so refused messages still use up quota.
    MessageKind kind = ClassifyMessage(message);
    if (kind == MessageKind::Short || kind == MessageKind::ServerOnly) {
        // Only the first REFUSALS_REPORTED refusals per sender raise events, which bounds the
        // event list for a sender that keeps sending bad messages; the totals still count every
        // one.
        if (++entry.counters.refused <= REFUSALS_REPORTED)
            m_events.push_back({ from, false, kind });
        ++m_totals.refused;
        return false;
    }
    ++entry.counters.messages;
    entry.counters.bytes += message.size();
    ++m_totals.messages;
    m_totals.bytes += message.size();
    return true;
}

void RelayGuard::Forget(platform::dplay::DPID id)
{
    std::lock_guard lock(m_mutex);
    m_entries.erase(id);
}

RelayCounters RelayGuard::Counters(platform::dplay::DPID id) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(id);
    // An unknown or forgotten id yields all-zero counters.
    return it == m_entries.end() ? RelayCounters {} : it->second.counters;
}

RelayCounters RelayGuard::Totals() const
{
    std::lock_guard lock(m_mutex);
    return m_totals;
}

std::vector<GuardEvent> RelayGuard::TakeEvents()
{
    std::lock_guard lock(m_mutex);
    std::vector<GuardEvent> events;
    // The swap hands over the pending events and leaves an empty list, so each event is taken only
    // once.
    events.swap(m_events);
    return events;
}

} // namespace server
