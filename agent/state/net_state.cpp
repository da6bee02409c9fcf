// Sounds, the network state and the indicators. The state and the state last
// asked for change together under one lock, so two threads setting states at
// once, or a settle thread waking while a new drop comes in, always leave a
// state, a sound decision and a drop time that belong together.
#include "agent/state/net_state.h"

#include "agent/state/debug_log.h"
#include "agent/state/gpd.h"
#include "agent/state/repaint_hook.h"

#include "platform/kernel/threads.h"
#include "platform/sound/sound.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

namespace agent::lobby {

using agent::core::gpd;

namespace {

    constexpr const char* SOUND_FOLDER = "OrbWeave\\Sounds\\";
    constexpr const char* LOG_SOURCE = "WdlThreads";

    std::mutex s_stateLock;
    // Wakes settle threads early: on cancellation only.
    std::condition_variable s_settleWake;
    // Guarded by s_stateLock.
    uint64_t s_dropStartMs = 0; // when the current drop began (monotonic clock)
    bool s_settleCancelled = false; // set by CancelNetStateSettle until re-armed
    std::atomic<uint32_t> s_settleDelayMs { NETSTATE_SETTLE_MS };

    const char* SoundForState(uint32_t state)
    {
        switch (state) {
        case NETSTATE_OFFLINE:
            return SOUND_NONET;
        case NETSTATE_CONNECTED:
            return SOUND_NET;
        case NETSTATE_USERS:
            return SOUND_USERS;
        case NETSTATE_OPPONENT:
            return SOUND_OPPONENT;
        case NETSTATE_DROP:
            return SOUND_DROP;
        default:
            return nullptr;
        }
    }

    uint32_t SettledState()
    {
        return gpd.m_nUsers.load() < 2 ? NETSTATE_CONNECTED : NETSTATE_USERS;
    }

    // Leaves the drop state; call with s_stateLock held.
    void SettleLocked()
    {
        if (gpd.m_nNetState.load() == NETSTATE_DROP)
            gpd.m_nNetState = SettledState();
    }

} // namespace

void PlaySoundThread(const char* fileName)
{
    if (!fileName || gpd.m_bPlaySounds.load() == 0)
        return;
    // Sounds are named by constants; a separator would reach outside the folder.
    if (std::strpbrk(fileName, "/\\") != nullptr)
        return;
    platform::sound::PlaySoundFile(std::string(SOUND_FOLDER) + fileName);
}

void PlaySoundAsync(const char* fileName)
{
    if (!fileName)
        return;
    std::string name(fileName);
    if (!platform::kernel::StartBackgroundThread([name] { PlaySoundThread(name.c_str()); }))
        agent::core::WriteDebugString(
            "Could not start a sound thread", agent::core::LOG_ERROR, LOG_SOURCE, __LINE__);
}

void SetNetState(uint32_t state)
{
    bool soundDue;
    {
        std::lock_guard lock(s_stateLock);
        if (gpd.m_nNetState.load() == NETSTATE_DROP)
            return;
        gpd.m_nNetState = state;
        soundDue = gpd.m_nLastNetState.exchange(state) != state;
        if (state == NETSTATE_DROP)
            s_dropStartMs = platform::kernel::TickCountMs();
    }

    const char* sound = SoundForState(state);
    if (sound && soundDue)
        PlaySoundAsync(sound);
    if (state == NETSTATE_DROP && !platform::kernel::StartBackgroundThread(SettleNetStateThread)) {
        // Without its settle thread the drop state would ignore every later
        // change for the rest of the run.
        agent::core::WriteDebugString(
            "Could not start the settle thread", agent::core::LOG_ERROR, LOG_SOURCE, __LINE__);
        std::lock_guard lock(s_stateLock);
        SettleLocked();
    }
    agent::core::RepaintAgentWindow();
}

void SettleNetStateThread()
{
    std::unique_lock lock(s_stateLock);
    auto cancelled = [] { return s_settleCancelled; };

    // First the full delay from our own start, as the drop handlers expect;
    // then, if a newer drop began meanwhile, until that drop has shown as long.
    uint64_t deadline = platform::kernel::TickCountMs() + s_settleDelayMs.load();
    for (;;) {
        if (cancelled())
            return;
        uint64_t now = platform::kernel::TickCountMs();
        if (now < deadline) {
            if (s_settleWake.wait_for(lock, std::chrono::milliseconds(deadline - now), cancelled))
                return;
            continue;
        }
        if (gpd.m_nNetState.load() != NETSTATE_DROP)
            return; // settled already, or no drop to settle
        uint64_t dropDeadline = s_dropStartMs + s_settleDelayMs.load();
        if (now < dropDeadline) {
            deadline = dropDeadline;
            continue;
        }
        SettleLocked();
        break;
    }
    lock.unlock();
    // The window would otherwise go on showing "dropped" until something else
    // makes it repaint.
    agent::core::RepaintAgentWindow();
}

void SetIndicator(uint32_t slot, uint32_t value)
{
    if (slot >= gpd.m_dwIndicators.size())
        return;
    gpd.m_dwIndicators[slot] = value;
}

void SetSettleDelayMs(uint32_t ms)
{
    s_settleDelayMs = ms == 0 ? NETSTATE_SETTLE_MS : ms;
}

void CancelNetStateSettle()
{
    {
        std::lock_guard lock(s_stateLock);
        s_settleCancelled = true;
    }
    s_settleWake.notify_all();
}

void AllowNetStateSettle()
{
    std::lock_guard lock(s_stateLock);
    s_settleCancelled = false;
}

} // namespace agent::lobby
