// A session object with one local player for the benchmarks that drive a
// session on loopback from their own process: hosting or joining (by
// enumeration), sending, and bounded waits for a message, woken by the
// player's receive signal.
#pragma once

#include "platform/dplay/address.h"
#include "platform/dplay/dplay.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace bench_support {

using namespace platform::dplay;

// The agent's application, so an agent can join the benchmarks' sessions.
inline constexpr GUID SESSION_APPLICATION { 0x4CE2E1A0, 0xE276, 0x11D0,
    { 0xAF, 0x68, 0x00, 0x20, 0xAF, 0x3F, 0x3C, 0xE1 } };

class CountingSignal final : public ReceiveSignal {
public:
    void Set() override
    {
        std::lock_guard lock(m_mutex);
        ++m_count;
        m_cv.notify_all();
    }
    int Count()
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }
    void WaitBeyond(int count, int ms)
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_count > count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_count = 0;
};

inline DirectPlayOptions LoopbackOptions()
{
    DirectPlayOptions o;
    o.bindAddress = "127.0.0.1";
    o.tcpPort = 0;
    o.lanPort = 0;
    o.lanBroadcast = "127.255.255.255";
    return o;
}

// One session object with one local player.
struct Player {
    IDirectPlay4A* dp = nullptr;
    DPID id = 0;
    CountingSignal signal;
    std::vector<uint64_t> buffer = std::vector<uint64_t>(16 * 1024);

    ~Player()
    {
        if (dp != nullptr)
            dp->Release();
    }

    bool Host()
    {
        if (DirectPlayCreate(DPSPGUID_TCPIP, &dp, LoopbackOptions()) != DP_OK)
            return false;
        DPSESSIONDESC2 d;
        d.dwSize = DPSESSIONDESC2_SIZE;
        d.dwFlags = DPSESSION_KEEPALIVE | DPSESSION_DIRECTPLAYPROTOCOL | DPSESSION_OPTIMIZELATENCY;
        d.guidApplication = SESSION_APPLICATION;
        d.dwMaxPlayers = 16;
        d.lpszSessionNameA = "Quarn: The Conclave";
        d.dwUser1 = 0x01003500;
        return dp->Open(&d, DPOPEN_CREATE) == DP_OK;
    }

    bool Join(uint16_t port)
    {
        if (DirectPlayCreate(DPSPGUID_TCPIP, &dp, LoopbackOptions()) != DP_OK)
            return false;
        ProviderAddress a;
        a.provider = DPSPGUID_TCPIP;
        a.host = "127.0.0.1";
        a.port = port;
        std::vector<uint8_t> address = BuildAddress(a);
        if (dp->InitializeConnection(address.data(), 0) != DP_OK)
            return false;
        DPSESSIONDESC2 e;
        e.dwSize = DPSESSIONDESC2_SIZE;
        e.guidApplication = SESSION_APPLICATION;
        std::optional<GUID> found;
        dp->EnumSessions(
            &e, 0,
            [](const DPSESSIONDESC2* d, uint32_t*, uint32_t flags, void* c) {
                if (flags & DPESC_TIMEDOUT)
                    return false;
                *static_cast<std::optional<GUID>*>(c) = d->guidInstance;
                return true;
            },
            &found, DPENUMSESSIONS_AVAILABLE);
        if (!found)
            return false;
        DPSESSIONDESC2 j;
        j.dwSize = DPSESSIONDESC2_SIZE;
        j.guidInstance = *found;
        return dp->Open(&j, DPOPEN_JOIN) == DP_OK;
    }

    bool Create(const char* name, uint32_t flags = 0)
    {
        DPNAME n {};
        n.dwSize = DPNAME_SIZE;
        n.lpszShortNameA = name;
        n.lpszLongNameA = name;
        return dp->CreatePlayer(&id, &n, &signal, nullptr, 0, flags) == DP_OK;
    }

    // True when this object's session has `other` in its table: a session
    // hears of a player a moment after that player's CreatePlayer returns,
    // and refuses a send to one it does not know yet.
    bool Knows(DPID other)
    {
        uint32_t size = 0;
        HRESULT r = dp->GetPlayerName(other, nullptr, &size);
        return r == DP_OK || r == DPERR_BUFFERTOOSMALL;
    }

    bool Send(DPID to, const void* data, size_t size)
    {
        return dp->Send(id, to, DPSEND_GUARANTEED, data, static_cast<uint32_t>(size)) == DP_OK;
    }

    // One waiting message; false when none waits.
    bool Take(DPID& from, const uint8_t*& data, uint32_t& size)
    {
        DPID to = 0;
        size = static_cast<uint32_t>(buffer.size() * sizeof(uint64_t));
        if (dp->Receive(&from, &to, DPRECEIVE_ALL, buffer.data(), &size) != DP_OK)
            return false;
        data = reinterpret_cast<const uint8_t*>(buffer.data());
        return true;
    }

    // Waits (bounded) for a message that `match` accepts, dropping others.
    template <typename Match> bool WaitFor(Match match, int ms)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            int seen = signal.Count();
            DPID from = 0;
            const uint8_t* data = nullptr;
            uint32_t size = 0;
            while (Take(from, data, size))
                if (match(from, data, size))
                    return true;
            signal.WaitBeyond(seen, 20);
        }
        return false;
    }
};

} // namespace bench_support
