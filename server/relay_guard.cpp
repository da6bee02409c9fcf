// Quotas and the shape check of relayed messages (see relay_guard.h).
#include "server/relay_guard.h"

#include <algorithm>

namespace server {

TokenBucket::TokenBucket(double rate, double burst, uint64_t nowMs)
    : m_rate(rate)
    , m_burst(burst)
    , m_level(burst)
    , m_lastMs(nowMs)
{
}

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

bool RelayGuard::Check(platform::dplay::DPID from, std::span<const uint8_t> message, uint64_t nowMs)
{
    std::lock_guard lock(m_mutex);
    if (from == m_serverPlayer && from != 0)
        return true;
    auto [it, fresh] = m_entries.try_emplace(from);
    Entry& entry = it->second;
    if (fresh) {
        entry.messages = TokenBucket(m_limits.messagesPerSecond, m_limits.messageBurst, nowMs);
        entry.bytes = TokenBucket(m_limits.bytesPerSecond, m_limits.byteBurst, nowMs);
    }
    if (entry.overQuota)
        return false;
    // Both buckets are asked, so a refusal by the second leaves the first
    // charged: the sender is going anyway.
    bool within
        = entry.messages.Take(1, nowMs) && entry.bytes.Take(static_cast<double>(message.size()), nowMs);
    if (!within) {
        entry.overQuota = true;
        m_events.push_back({ from, true, MessageKind::Agent });
        return false;
    }
    MessageKind kind = ClassifyMessage(message);
    if (kind == MessageKind::Short || kind == MessageKind::ServerOnly) {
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
    events.swap(m_events);
    return events;
}

} // namespace server
