// The asked-for player information records (see player_info_requests.h).
// One lock and one condition variable serve all requests: there are only as
// many as information dialogs are open.
#include "agent/lobby/player_info_requests.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace agent::lobby {

// Its fields are read and written only under s_lock. Once `arrived` or `cancelled` is set,
// DeliverPlayerInfo no longer fills the request.
class PlayerInfoRequest {
public:
    uint32_t playerId = 0;
    bool arrived = false;
    bool cancelled = false;
    PlayerInfoBytes record {};
};

namespace {

    // s_lock guards s_requests and every request's fields. s_changed wakes all waiters on any
    // change, and each one checks only its own flags.
    std::mutex s_lock;
    std::condition_variable s_changed;
    std::vector<std::shared_ptr<PlayerInfoRequest>> s_requests;

    // Removes by pointer identity; the caller holds s_lock.
    void Withdraw(const std::shared_ptr<PlayerInfoRequest>& request)
    {
        std::erase(s_requests, request);
    }

} // namespace

std::shared_ptr<PlayerInfoRequest> ExpectPlayerInfo(uint32_t playerId)
{
    auto request = std::make_shared<PlayerInfoRequest>();
    request->playerId = playerId;
    std::lock_guard lock(s_lock);
    s_requests.push_back(request);
    return request;
}

bool DeliverPlayerInfo(uint32_t sender, const PlayerInfoBytes& record)
{
    bool taken = false;
    {
        std::lock_guard lock(s_lock);
        for (const auto& request : s_requests) {
            // Sender 0 never matches. A request that already has its answer keeps its first
            // record. Two dialogs open for the same player each get a copy.
            if (sender == 0 || request->playerId != sender || request->arrived || request->cancelled)
                continue;
            request->record = record;
            request->arrived = true;
            taken = true;
        }
    }
    // Notified after the lock is released, so woken waiters do not block on it at once.
    if (taken)
        s_changed.notify_all();
    return taken;
}

PlayerInfoWait WaitForPlayerInfo(
    const std::shared_ptr<PlayerInfoRequest>& request, uint32_t timeoutMs, PlayerInfoBytes& record)
{
    std::unique_lock lock(s_lock);
    // The predicate covers spurious wakeups. With timeoutMs 0 the result is TimedOut unless a flag
    // is already set.
    bool done = s_changed.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [&] { return request->arrived || request->cancelled; });
    // Withdrawn on every outcome, so a later record for this player finds no request and is
    // ignored.
    Withdraw(request);
    if (!done)
        return PlayerInfoWait::TimedOut;
    // Cancelled takes precedence when the record arrived in the same moment.
    if (request->cancelled)
        return PlayerInfoWait::Cancelled;
    record = request->record;
    return PlayerInfoWait::Arrived;
}

void CancelPlayerInfo(const std::shared_ptr<PlayerInfoRequest>& request)
{
    {
        std::lock_guard lock(s_lock);
        request->cancelled = true;
    }
    s_changed.notify_all();
}

void CancelAllPlayerInfo()
{
    {
        std::lock_guard lock(s_lock);
        // Only requests registered at this moment are cancelled; one made afterwards waits
        // normally.
        for (const auto& request : s_requests)
            request->cancelled = true;
    }
    s_changed.notify_all();
}

} // namespace agent::lobby
