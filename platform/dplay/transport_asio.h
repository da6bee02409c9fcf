// What the Asio side of the transport shares between its files: the part of
// a link common to TCP and serial lines (the queue of bytes for the peer, the
// frame splitter, the handler), and the makers of each kind of connection
// the loop (transport_asio.cpp) offers. Included only by transport_asio*.cpp:
// every file that includes Asio takes seconds to compile.
#pragma once

#include "platform/dplay/transport.h"
#include "platform/dplay/wire.h"

#include <asio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include <pthread.h>

namespace platform::dplay::asio_side {

// The clock is slow to read in a virtual machine, and the write path needs it
// at two resolutions: it reads it once and converts.
using platform::base::ToMs;

// Read buffers start small so that an idle connection costs little; they
// grow while a peer sends a lot and shrink back when it goes quiet.
constexpr size_t READ_BUFFER_MIN = 2048;
constexpr size_t READ_BUFFER_BUSY = 64 * 1024;
// Write buffers above this are given back when the link is idle.
constexpr size_t WRITE_BUFFER_KEEP = 16 * 1024;
// How long a link closed after a flush waits for the peer to close its end
// when the flush itself took no time, in ms: long enough for a peer that reads
// and leaves, short enough not to keep a silent one.
constexpr uint32_t LINGER_MS = 2000;

class LinkBase;

// A mutex that spins a little before it sleeps. A link's write queue is
// locked for a few instructions at a time, by the sending thread on every
// message and by the loop around every write; a thread that went to sleep
// on it would cost a wake-up (slow in a virtual machine) for a lock that
// is free again a moment later. Lower-case members: it is a Lockable.
class AdaptiveMutex {
public:
    AdaptiveMutex()
    {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
        pthread_mutex_init(&m_mutex, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    ~AdaptiveMutex() { pthread_mutex_destroy(&m_mutex); }
    AdaptiveMutex(const AdaptiveMutex&) = delete;
    AdaptiveMutex& operator=(const AdaptiveMutex&) = delete;
    void lock() { pthread_mutex_lock(&m_mutex); }
    bool try_lock() { return pthread_mutex_trylock(&m_mutex) == 0; }
    void unlock() { pthread_mutex_unlock(&m_mutex); }

private:
    pthread_mutex_t m_mutex;
};

// While the loop thread dispatches the frames of one read, the links the
// handler wrote to gather here and are flushed as soon as the dispatch
// ends: a relayed message leaves without a further trip through the
// loop's queue, and all a read produced for one peer still goes out in
// one write.
inline thread_local bool t_collectDirty = false;
inline thread_local std::vector<std::shared_ptr<LinkBase>> t_dirtyLinks;

// -----------------------------------------------------------------------
// The part of a link shared by TCP and serial: the queue of bytes for the
// peer, the frame splitter, the handler.
class LinkBase : public Link {
public:
    explicit LinkBase(asio::io_context& io)
        : m_io(io)
    {
        m_lastReceive = m_lastSend = NowMs();
    }

    void Start(std::weak_ptr<LinkHandler> handler) override
    {
        // The handler is swapped on the loop thread, which alone reads it;
        // a link can change hands (serial enumeration, then the join).
        auto self = shared_from_this();
        asio::post(m_io, [self, this, handler = std::move(handler)] {
            m_handler = handler;
            StartRead();
        });
    }

    // Loop thread: runs fn with the writes it makes to links gathered, then
    // flushes each link once. A periodic sweep that writes a keep-alive to
    // every idle link then costs one write per link and no posted flush.
    static void RunGathered(const std::function<void()>& fn)
    {
        if (t_collectDirty) {
            fn();
            return;
        }
        t_collectDirty = true;
        fn();
        t_collectDirty = false;
        for (auto& link : t_dirtyLinks)
            link->Flush(true);
        t_dirtyLinks.clear();
    }

    bool IsClosed() const override { return m_closed.load(); }
    size_t QueuedBytes() const override { return m_queued.load(std::memory_order_relaxed); }
    void SetHighMark(size_t mark) override { m_highMark = mark; }
    uint64_t LastReceiveMs() const override { return m_lastReceive.load(std::memory_order_relaxed); }
    uint64_t LastSendMs() const override { return m_lastSend.load(std::memory_order_relaxed); }

    bool WaitForRoom(size_t limit, uint64_t deadlineMs) override
    {
        std::unique_lock lock(m_writeMutex);
        while (!m_closed && m_queued.load() >= limit) {
            uint64_t now = NowMs();
            if (now >= deadlineMs)
                return false;
            m_roomCv.wait_for(lock, std::chrono::milliseconds(deadlineMs - now));
        }
        return !m_closed;
    }

    void Close() override
    {
        auto self = shared_from_this();
        asio::post(m_io, [self, this] { CloseNow(); });
    }

    void CloseAfterFlush(uint32_t timeoutMs) override
    {
        auto self = shared_from_this();
        asio::post(m_io, [self, this, timeoutMs] {
            if (QueuedBytes() == 0) {
                FinishFlushed();
                return;
            }
            m_closeWhenFlushed = true;
            m_flushTimer = std::make_unique<asio::steady_timer>(m_io, std::chrono::milliseconds(timeoutMs));
            m_flushTimer->async_wait([self, this](const asio::error_code& ec) {
                if (!ec)
                    CloseNow();
            });
        });
    }

    // Loop thread, or the caller reading the link (ReadHere).
    void PauseReading() override { m_paused = true; }
    void ResumeReading() override
    {
        // Posted: the caller may hold the lock the handler takes when the
        // frames already waiting in the buffer are dispatched.
        auto self = shared_from_this();
        asio::post(m_io, [self, this] {
            if (!m_paused.exchange(false))
                return;
            // The pause was ours: the peer's silence counts from now.
            Heard();
            // A caller reading the link (ReadHere) dispatches what waits itself.
            if (!m_reading && !m_closed && ClaimForLoop()) {
                if (!DispatchAndFlush())
                    return;
                StartRead();
            }
        });
    }

    ReadHereResult ReadHere(uint32_t waitMs) override
    {
        if (!CanReadHere())
            return ReadHereResult::Unsupported;
        {
            std::lock_guard lock(m_writeMutex);
            if (m_closed || m_lingering)
                return ReadHereResult::Closed;
            PrepareReadHereLocked();
        }
        if (!TryLead())
            return ReadHereResult::Busy;
        ReadHereResult result = LeadRead(waitMs);
        m_readState.fetch_and(~READ_LEADER, std::memory_order_release);
        return result;
    }

    void RearmIfIdle() override
    {
        uint32_t s = m_readState.load(std::memory_order_acquire);
        if (s & READ_LEADER_SEEN) {
            // A caller read (or wanted to) since the last look: it is its job.
            m_readState.fetch_and(~READ_LEADER_SEEN, std::memory_order_relaxed);
            return;
        }
        if ((s & (READ_LOOP | READ_LEADER)) || m_reading || m_closed)
            return;
        m_readState.fetch_and(~READ_WANTED, std::memory_order_relaxed);
        StartRead();
    }

    void TrimBuffers() override
    {
        if (!m_reading || m_readLength != 0 || m_readBuffer.size() <= READ_BUFFER_MIN)
            return;
        // A read is in progress into the buffer: it can only be replaced
        // between reads, so mark it and let the next read shrink it.
        m_shrinkRead = true;
    }

protected:
    virtual void AsyncReadSome(
        asio::mutable_buffer buffer, std::function<void(const asio::error_code&, size_t)> done)
        = 0;
    virtual void CloseStream() = 0;
    // Ends the sending direction only (TCP); false when the stream cannot.
    virtual bool HalfCloseStream() { return false; }

    // Loop thread, after the last queued byte has gone. Closing a socket
    // whose peer still sends resets the connection, and the peer's system
    // then throws away what its program had not read yet: the very words
    // the flush was for. So the sending side is ended first, and the link
    // closes when the peer has closed its end (or after the flush timer).
    void FinishFlushed()
    {
        {
            std::lock_guard lock(m_writeMutex);
            if (m_closed || m_lingering)
                return;
            m_lingering = true;
        }
        if (!HalfCloseStream()) {
            CloseNow();
            return;
        }
        if (!m_flushTimer) {
            auto self = shared_from_this();
            m_flushTimer = std::make_unique<asio::steady_timer>(m_io, std::chrono::milliseconds(LINGER_MS));
            m_flushTimer->async_wait([self, this](const asio::error_code& ec) {
                if (!ec)
                    CloseNow();
            });
        }
        m_paused = false;
        // A read under way goes on; a caller reading the link keeps it
        // (the flush timer closes the link in the end).
        if (!m_reading && ClaimForLoop()) {
            m_readLength = 0;
            StartRead();
        }
    }

    // Set once the sending side has ended: nothing more is written (under
    // m_writeMutex; read without it on the loop thread, its only writer).
    bool m_lingering = false;
    // Turns stream bytes just read into frame bytes in m_readBuffer
    // (serial unwraps its line framing; TCP has nothing to do).
    virtual void AfterRead(size_t n) { m_readLength += n; }

    // Who reads the link (m_readState): the loop (an asynchronous read under
    // way, or its frames being dispatched) or a caller's thread (ReadHere),
    // never both; the bit held gives its thread the read buffer, m_readLength
    // and the handler's frame calls.
    static constexpr uint32_t READ_LOOP = 1;
    static constexpr uint32_t READ_LEADER = 2;
    // A caller found the loop reading: the loop lets go after this read.
    static constexpr uint32_t READ_WANTED = 4;
    // A caller read, or asked to, since RearmIfIdle last looked.
    static constexpr uint32_t READ_LEADER_SEEN = 8;

    // Loop thread: takes the reading (or finds it held already). False
    // while a caller reads.
    bool ClaimForLoop()
    {
        uint32_t s = m_readState.load(std::memory_order_relaxed);
        while (true) {
            if (s & READ_LEADER)
                return false;
            if (s & READ_LOOP)
                return true;
            if (m_readState.compare_exchange_weak(s, s | READ_LOOP, std::memory_order_acquire))
                return true;
        }
    }

    // A caller's thread: takes the reading when nobody has it; otherwise
    // asks the loop to let go after its current read.
    bool TryLead()
    {
        uint32_t s = m_readState.load(std::memory_order_relaxed);
        while (true) {
            if (s & (READ_LOOP | READ_LEADER)) {
                uint32_t asked = s | READ_WANTED | READ_LEADER_SEEN;
                if (asked == s || m_readState.compare_exchange_weak(s, asked, std::memory_order_relaxed))
                    return false;
                continue;
            }
            uint32_t taken = (s | READ_LEADER | READ_LEADER_SEEN) & ~READ_WANTED;
            if (m_readState.compare_exchange_weak(s, taken, std::memory_order_acquire))
                return true;
        }
    }

    // The stream read on a caller's thread (ReadHere), for streams that can.
    virtual bool CanReadHere() const { return false; }
    // Under m_writeMutex, the link open: readies the caller's reads.
    virtual void PrepareReadHereLocked() { }
    // Reads without waiting: bytes read, 0 at the end of the stream,
    // READ_WOULD_BLOCK, or READ_FAILED.
    static constexpr ptrdiff_t READ_WOULD_BLOCK = -1;
    static constexpr ptrdiff_t READ_FAILED = -2;
    virtual ptrdiff_t ReadNow(uint8_t* at, size_t room) { return READ_FAILED; }
    // Waits up to ms for the stream to have something to read (or to end).
    virtual bool WaitReadable(uint32_t ms) { return false; }

    // A caller's thread holding READ_LEADER: one read, and its frames.
    ReadHereResult LeadRead(uint32_t waitMs)
    {
        if (m_paused)
            return ReadHereResult::Busy;
        // A whole frame left in the buffer (by a pause) goes first.
        FrameHeader h;
        if (ParseFrameHeader(m_readBuffer.data(), m_readLength, h) == HeaderStatus::Ok
            && m_readLength >= WIRE_HEADER_SIZE + h.length)
            return DispatchFrames(true) ? ReadHereResult::Read : ReadHereResult::Closed;
        if (m_readBuffer.size() < READ_BUFFER_MIN)
            m_readBuffer.resize(READ_BUFFER_MIN);
        size_t want = ReadSpaceWanted();
        if (m_readBuffer.size() - m_readLength < want)
            m_readBuffer.resize(m_readLength + want);
        uint8_t* at = m_readBuffer.data() + m_readLength;
        size_t room = m_readBuffer.size() - m_readLength;
        // A caller that had to wait last time (one waiting for a reply) most
        // likely waits again: it waits first instead of trying a read that
        // finds nothing, one system call less per message.
        // A stream that fills the buffer (a burst) is read first again.
        bool waited = m_leaderWaited;
        if (waited && !WaitReadable(waitMs))
            return ReadHereResult::Timeout;
        ptrdiff_t n = ReadNow(at, room);
        if (n == READ_WOULD_BLOCK) {
            waited = m_leaderWaited = true;
            if (!WaitReadable(waitMs))
                return ReadHereResult::Timeout;
            n = ReadNow(at, room);
            if (n == READ_WOULD_BLOCK)
                return ReadHereResult::Timeout;
        }
        m_leaderWaited = waited && !(n > 0 && static_cast<size_t>(n) == room);
        if (n <= 0) {
            Close();
            return ReadHereResult::Closed;
        }
        bool filled = static_cast<size_t>(n) == room;
        AfterRead(static_cast<size_t>(n));
        if (!DispatchFrames(true))
            return ReadHereResult::Closed;
        if (filled && m_readBuffer.size() < READ_BUFFER_BUSY)
            m_readBuffer.resize(std::min(READ_BUFFER_BUSY, m_readBuffer.size() * 2));
        return ReadHereResult::Read;
    }

    void StartRead()
    {
        if (m_closed || m_reading)
            return;
        if (!ClaimForLoop())
            return; // a caller's thread reads
        if (m_paused) {
            m_readState.fetch_and(~READ_LOOP, std::memory_order_release);
            return;
        }
        if (m_readState.load(std::memory_order_relaxed) & READ_WANTED) {
            // A caller waits to read the link itself: hand it over.
            m_readState.fetch_and(~(READ_LOOP | READ_WANTED), std::memory_order_release);
            if (auto handler = m_handler.lock())
                handler->OnReadHandedOver(*this);
            return;
        }
        if (m_shrinkRead && m_readLength == 0) {
            std::vector<uint8_t>(READ_BUFFER_MIN).swap(m_readBuffer);
            m_shrinkRead = false;
        }
        if (m_readBuffer.size() < READ_BUFFER_MIN)
            m_readBuffer.resize(READ_BUFFER_MIN);
        size_t want = ReadSpaceWanted();
        if (m_readBuffer.size() - m_readLength < want)
            m_readBuffer.resize(m_readLength + want);
        m_reading = true;
        auto self = shared_from_this();
        AsyncReadSome(asio::buffer(m_readBuffer.data() + m_readLength, m_readBuffer.size() - m_readLength),
            [self, this](const asio::error_code& ec, size_t n) {
                m_reading = false;
                if (ec) {
                    CloseNow();
                    return;
                }
                if (m_lingering) {
                    // Only the peer's end is awaited now; what it says is not heard.
                    StartRead();
                    return;
                }
                bool filled = m_readLength + n == m_readBuffer.size();
                AfterRead(n);
                if (!DispatchAndFlush())
                    return;
                if (filled && m_readBuffer.size() < READ_BUFFER_BUSY)
                    m_readBuffer.resize(std::min(READ_BUFFER_BUSY, m_readBuffer.size() * 2));
                StartRead();
            });
    }

    // The peer completed a frame: it is alive (see LastReceiveMs).
    void Heard() { m_lastReceive.store(NowMs(), std::memory_order_relaxed); }

    // Free space the next read should have: at least what completes the
    // frame at the front of the buffer.
    size_t ReadSpaceWanted() const
    {
        FrameHeader h;
        if (ParseFrameHeader(m_readBuffer.data(), m_readLength, h) == HeaderStatus::Ok) {
            size_t whole = WIRE_HEADER_SIZE + h.length;
            if (whole > m_readLength)
                return std::max<size_t>(whole - m_readLength, 512);
        }
        return 512;
    }

    // DispatchFrames, then the writes it caused. False when this link closed.
    bool DispatchAndFlush()
    {
        t_collectDirty = true;
        bool open = DispatchFrames();
        t_collectDirty = false;
        // Flushing cannot add to the list: t_collectDirty is off.
        for (auto& link : t_dirtyLinks)
            link->Flush(true);
        t_dirtyLinks.clear();
        return open;
    }

    // Hands complete frames to the handler. False when the link closed.
    // `here`: on a caller's thread (ReadHere), which leaves closing to the loop.
    bool DispatchFrames(bool here = false)
    {
        auto handler = m_handler.lock();
        if (!handler) {
            here ? Close() : CloseNow();
            return false;
        }
        bool tooLarge = false;
        bool refused = false;
        bool whole = false;
        handler->BeginFrames(*this);
        size_t used = SplitFrames(
            m_readBuffer.data(), m_readLength, tooLarge, [&](uint16_t kind, std::span<const uint8_t> body) {
                whole = true;
                if (!handler->OnFrame(*this, kind, body)) {
                    refused = true;
                    return false;
                }
                // A handler may pause reading (flow control):
                // the rest waits in the buffer.
                return !m_paused && !m_closed;
            });
        // Before any close: OnClosed takes the lock EndFrames lets go of.
        handler->EndFrames(*this);
        // Only whole frames show the peer alive: bytes dripping into a
        // frame that never completes do not (a serial line counts its
        // line frames instead, in AfterRead).
        if (whole)
            Heard();
        if (refused || tooLarge) {
            here ? Close() : CloseNow();
            return false;
        }
        if (m_closed)
            return false;
        if (used > 0) {
            std::memmove(m_readBuffer.data(), m_readBuffer.data() + used, m_readLength - used);
            m_readLength -= used;
        }
        return true;
    }

    // Loop thread: hands the queued bytes to the stream. `posted`: called
    // by the flush AppendLocked posted (whose flag it clears).
    virtual void Flush(bool posted) = 0;

    // Any thread: appends to the queue and makes sure a flush follows.
    bool Enqueue(std::span<const uint8_t> bytes)
    {
        std::lock_guard lock(m_writeMutex);
        if (m_closed || m_lingering)
            return false;
        AppendLocked(bytes);
        return true;
    }

    // Write that takes the caller's buffer instead of copying it when
    // nothing is queued (the host's gathered output for a peer).
    bool WriteTaking(std::vector<uint8_t>& frames) override
    {
        std::lock_guard lock(m_writeMutex);
        if (m_closed || m_lingering) {
            frames.clear();
            return false;
        }
        if (!m_pending.empty() || frames.empty()) {
            AppendLocked(frames);
        } else {
            m_pending.swap(frames);
            QueuedLocked(m_pending.size());
        }
        frames.clear();
        return true;
    }

    void AppendLocked(std::span<const uint8_t> bytes, std::span<const uint8_t> more = {})
    {
        if (bytes.empty() && more.empty())
            return;
        m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
        m_pending.insert(m_pending.end(), more.begin(), more.end());
        QueuedLocked(bytes.size() + more.size());
    }

    // The accounting of `added` bytes just put in m_pending, and the flush
    // that sends them.
    void QueuedLocked(size_t added)
    {
        size_t queued = m_queued.fetch_add(added, std::memory_order_relaxed) + added;
        size_t mark = m_highMark.load(std::memory_order_relaxed);
        if (mark != 0 && queued >= mark)
            m_wasHigh = true;
        if (!m_flushPosted && !m_writing) {
            // Deferred rather than written here: what the loop queues while
            // handling one read goes out in a single write.
            m_flushPosted = true;
            auto self = std::static_pointer_cast<LinkBase>(shared_from_this());
            if (t_collectDirty && m_io.get_executor().running_in_this_thread())
                t_dirtyLinks.push_back(std::move(self));
            else
                asio::post(m_io, [self] { self->Flush(true); });
        }
    }

    // After a write of `n` queued bytes finished.
    void Written(size_t n)
    {
        bool drained;
        {
            std::lock_guard lock(m_writeMutex);
            drained = CountWrittenLocked(n);
        }
        AfterWritten(drained, NowMs());
    }

    // The accounting half of Written; true when the queue has drained
    // below the low mark.
    bool CountWrittenLocked(size_t n)
    {
        m_queued.fetch_sub(n, std::memory_order_relaxed);
        if (m_wasHigh && m_queued.load() < m_highMark / 2) {
            m_wasHigh = false;
            return true;
        }
        return false;
    }

    // The rest of Written, outside the lock.
    void AfterWritten(bool drained, uint64_t nowMs)
    {
        m_roomCv.notify_all();
        m_lastSend.store(nowMs, std::memory_order_relaxed);
        if (drained) {
            if (auto handler = m_handler.lock())
                handler->OnDrained(*this);
        }
        if (m_closeWhenFlushed && QueuedBytes() == 0)
            FinishFlushed();
    }

    void CloseNow()
    {
        {
            std::lock_guard lock(m_writeMutex);
            if (m_closed)
                return;
            m_closed = true;
        }
        m_roomCv.notify_all();
        CloseStream();
        if (m_flushTimer)
            m_flushTimer->cancel();
        if (auto handler = m_handler.lock())
            handler->OnClosed(*this);
    }

    asio::io_context& m_io;
    std::weak_ptr<LinkHandler> m_handler;
    std::vector<uint8_t> m_readBuffer;
    size_t m_readLength = 0;
    bool m_reading = false;
    std::atomic<bool> m_paused { false }; // set by whoever dispatches frames
    std::atomic<uint32_t> m_readState { 0 }; // READ_ bits
    bool m_shrinkRead = false;
    bool m_leaderWaited = false; // with READ_LEADER: the last caller's read found nothing
    bool m_closeWhenFlushed = false;
    std::unique_ptr<asio::steady_timer> m_flushTimer;

    mutable AdaptiveMutex m_writeMutex;
    std::condition_variable_any m_roomCv;
    std::vector<uint8_t> m_pending; // guarded by m_writeMutex
    bool m_writing = false; // guarded by m_writeMutex
    bool m_flushPosted = false; // guarded by m_writeMutex
    bool m_wasHigh = false; // guarded by m_writeMutex
    std::atomic<bool> m_closed { false };
    std::atomic<size_t> m_queued { 0 };
    std::atomic<size_t> m_highMark { 0 };
    std::atomic<uint64_t> m_lastReceive;
    std::atomic<uint64_t> m_lastSend;
};

// Runs `fn` on the loop thread and returns once it has run. Never call it on
// the loop thread.
void RunOnLoopAndWait(asio::io_context& io, const std::function<void()>& fn);

// TCP (transport_asio_tcp.cpp). Accepted links are handed over unstarted.
[[nodiscard]] HRESULT ListenTcp(asio::io_context& io, const std::string& bindAddress, uint16_t port,
    std::function<void(std::shared_ptr<Link>)> onAccept, std::shared_ptr<Listener>& out);
[[nodiscard]] HRESULT ConnectTcp(asio::io_context& io, const std::string& host, uint16_t port,
    uint32_t timeoutMs, std::shared_ptr<Link>& out);
// A serial line (transport_asio_serial.cpp).
[[nodiscard]] HRESULT OpenSerialLine(
    asio::io_context& io, const std::string& device, std::shared_ptr<Link>& out);
// Local-network discovery (transport_asio_discovery.cpp).
[[nodiscard]] HRESULT StartDiscoveryResponder(asio::io_context& io, const std::string& bindAddress,
    uint16_t port, std::function<std::vector<uint8_t>(std::span<const uint8_t>)> answer,
    std::shared_ptr<Listener>& out);
[[nodiscard]] HRESULT DiscoverByBroadcast(const std::vector<std::string>& broadcasts, uint16_t port,
    std::span<const uint8_t> request, uint32_t timeoutMs,
    const std::function<void(std::span<const uint8_t>, const std::string&)>& onReply);

} // namespace platform::dplay::asio_side
