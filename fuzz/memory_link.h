// A session-host connection for the fuzz harnesses: it keeps what the host
// writes and reads nothing, so a harness feeds the host's frames by hand.
#pragma once

#include "platform/dplay/session_host.h"

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace fuzz_support {

using namespace platform::dplay;

// A connection that keeps what the host writes.
class MemoryLink final : public Link {
public:
    void Start(std::weak_ptr<LinkHandler>) override { }
    bool Write(std::span<const uint8_t> frames) override
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return false;
        m_written.insert(m_written.end(), frames.begin(), frames.end());
        return true;
    }
    void Close() override
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    void CloseAfterFlush(uint32_t) override { Close(); }
    bool IsClosed() const override
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }
    size_t QueuedBytes() const override { return 0; }
    void SetHighMark(size_t) override { }
    bool WaitForRoom(size_t, uint64_t) override { return true; }
    void PauseReading() override { }
    void ResumeReading() override { }
    void TrimBuffers() override { }
    uint64_t LastReceiveMs() const override { return NowMs(); }
    uint64_t LastSendMs() const override { return NowMs(); }
    std::string PeerName() const override { return "fuzz"; }

    std::vector<uint8_t> Written()
    {
        std::lock_guard lock(m_mutex);
        return m_written;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<uint8_t> m_written;
    bool m_closed = false;
};

} // namespace fuzz_support
