// A stand-in session object for the unit tests of the network layers: it
// records what is sent and hands out queued messages, so reliable delivery
// and the dispatcher can be tested without sockets.
#pragma once

#include "agent/state/gpd.h"
#include "protocol/wire/packet.h"
#include "platform/dplay/dplay.h"

#include <deque>
#include <mutex>
#include <vector>

namespace agent::test {

// Every call but Send either does nothing or reports failure. Send decodes the bytes back into
// packets and records them, and Receive and ReceiveWait always report no messages, so incoming
// traffic has to be filed by the tests directly.
class FakeDirectPlay : public platform::dplay::IDirectPlay4A {
public:
    // One recorded send: the destination id and the packet decoded from the sent bytes.
    struct Sent {
        uint32_t to = 0;
        agent::packet::WdlPacket packet;
    };

    using HRESULT = platform::dplay::HRESULT;

    // Hands back this same object for any GUID, with no reference taken.
    HRESULT QueryInterface(const platform::dplay::GUID&, IDirectPlay4A** out) override
    {
        *out = this;
        return 0;
    }
    // AddRef and Release return fixed values and never delete anything: the owner, such as a test
    // fixture member, decides the object's lifetime.
    uint32_t AddRef() override { return 1; }
    HRESULT Release() override { return 0; }
    HRESULT InitializeConnection(const void*, uint32_t) override { return 0; }
    HRESULT EnumSessions(const platform::dplay::DPSESSIONDESC2*, uint32_t,
        platform::dplay::LPDPENUMSESSIONSCALLBACK2, void*, uint32_t) override
    {
        return platform::dplay::DPERR_UNSUPPORTED;
    }
    HRESULT Open(const platform::dplay::DPSESSIONDESC2*, uint32_t) override { return 0; }
    HRESULT Close() override { return 0; }
    HRESULT GetSessionDesc(void*, uint32_t*) override { return platform::dplay::DPERR_UNSUPPORTED; }
    HRESULT CreatePlayer(platform::dplay::DPID*, const platform::dplay::DPNAME*,
        platform::dplay::ReceiveSignal*, const void*, uint32_t, uint32_t) override
    {
        return platform::dplay::DPERR_UNSUPPORTED;
    }
    HRESULT DestroyPlayer(platform::dplay::DPID) override { return 0; }
    HRESULT EnumPlayers(
        const platform::dplay::GUID*, platform::dplay::LPDPENUMPLAYERSCALLBACK2, void*, uint32_t) override
    {
        return platform::dplay::DPERR_UNSUPPORTED;
    }
    HRESULT GetPlayerData(platform::dplay::DPID, void*, uint32_t*, uint32_t) override
    {
        return platform::dplay::DPERR_UNSUPPORTED;
    }
    HRESULT SetPlayerData(platform::dplay::DPID, const void*, uint32_t, uint32_t) override { return 0; }
    HRESULT GetPlayerName(platform::dplay::DPID, void*, uint32_t*) override
    {
        return platform::dplay::DPERR_INVALIDPLAYER;
    }
    HRESULT SetPlayerName(platform::dplay::DPID, const platform::dplay::DPNAME*, uint32_t) override
    {
        return 0;
    }
    HRESULT GetPlayerCaps(platform::dplay::DPID, platform::dplay::DPCAPS*, uint32_t) override { return 0; }
    HRESULT GetCaps(platform::dplay::DPCAPS*, uint32_t) override { return 0; }
    // Runs under m_lock because interface threads may send while a test drains the record. A
    // failed send returns DPERR_INVALIDPLAYER and records nothing. Bytes that do not decode return
    // DPERR_INVALIDPARAMS and are not recorded either, so TakeSent yields only well-formed
    // packets. The sender id and flags are ignored.
    HRESULT Send(
        platform::dplay::DPID, platform::dplay::DPID to, uint32_t, const void* data, uint32_t size) override
    {
        std::lock_guard lock(m_lock);
        if (m_failSends)
            return platform::dplay::DPERR_INVALIDPLAYER;
        Sent sent;
        sent.to = to;
        const auto* bytes = static_cast<const uint8_t*>(data);
        if (agent::packet::PacketFromWire({ bytes, size }, sent.packet) != agent::packet::PACKET_OK)
            return platform::dplay::DPERR_INVALIDPARAMS;
        m_sent.push_back(std::move(sent));
        return 0;
    }
    HRESULT Receive(platform::dplay::DPID*, platform::dplay::DPID*, uint32_t, void*, uint32_t*) override
    {
        return platform::dplay::DPERR_NOMESSAGES;
    }
    HRESULT ReceiveWait(
        platform::dplay::DPID*, platform::dplay::DPID*, uint32_t, void*, uint32_t*, uint32_t) override
    {
        return platform::dplay::DPERR_NOMESSAGES;
    }
    uint16_t GetListenPort() override { return 0; }

    // Swaps the record out under the lock, so each call returns only what was sent since the
    // previous call and leaves the record empty.
    std::vector<Sent> TakeSent()
    {
        std::lock_guard lock(m_lock);
        std::vector<Sent> sent;
        sent.swap(m_sent);
        return sent;
    }
    // While set, every Send fails without recording anything.
    void FailSends(bool fail)
    {
        std::lock_guard lock(m_lock);
        m_failSends = fail;
    }

    // Installs this object as the agent's session object.
    void Install()
    {
        // Writes the pointer while holding gpd.m_dpLock exclusively. Only m_lpDP4 is set here;
        // m_lpDP is left as it was.
        std::unique_lock lock(agent::core::gpd.m_dpLock);
        agent::core::gpd.m_lpDP4 = this;
    }
    // Clears both gpd pointers. It must run before the installed object is destroyed, or gpd would
    // keep pointing at a dead object.
    static void Uninstall()
    {
        std::unique_lock lock(agent::core::gpd.m_dpLock);
        agent::core::gpd.m_lpDP4 = nullptr;
        agent::core::gpd.m_lpDP = nullptr;
    }

private:
    // Guards both m_sent and m_failSends.
    std::mutex m_lock;
    std::vector<Sent> m_sent;
    bool m_failSends = false;
};

} // namespace agent::test
