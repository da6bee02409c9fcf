// Calls into the session object held in gpd. Every caller goes through
// WithDirectPlay, which holds gpd.m_dpLock shared for the call, so the
// session code can close and release the object without pulling it from
// under a thread that is sending.
#pragma once

#include "agent/state/gpd.h"
#include "platform/dplay/dplay.h"

#include <mutex>
#include <shared_mutex>

namespace agent::net {

// Runs `call(IDirectPlay4A&)` on the current interface and returns its
// result; DPERR_INVALIDOBJECT when there is none.
template <typename Call> platform::dplay::HRESULT WithDirectPlay(Call&& call)
{
    std::shared_lock lock(agent::core::gpd.m_dpLock);
    if (agent::core::gpd.m_lpDP4 == nullptr)
        return platform::dplay::DPERR_INVALIDOBJECT;
    return call(*agent::core::gpd.m_lpDP4);
}

// True while an interface exists.
[[nodiscard]] bool HaveDirectPlay();

// The receive signal handed to CreatePlayer: sets "WardlingReceiveEvent".
[[nodiscard]] platform::dplay::ReceiveSignal* ReceiveEventSignal();

// Options for the session objects the agent creates. Tests may replace them
// (shorter time-outs); the default is platform::dplay::DefaultOptions().
void SetDirectPlayOptions(const platform::dplay::DirectPlayOptions& options);
[[nodiscard]] platform::dplay::DirectPlayOptions CurrentDirectPlayOptions();

} // namespace agent::net
