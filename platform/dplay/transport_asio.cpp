// The Asio side of the transport: the loop thread, TCP and serial links, the
// TCP listener and UDP discovery. Kept in one file because every file that
// includes Asio takes seconds to compile.
#include "platform/dplay/serial_arq.h"
#include "platform/dplay/transport.h"
#include "platform/dplay/wire.h"

#include <asio.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <termios.h>

namespace platform::dplay {

namespace {

    // NowMs of a time already read: the clock is slow to read in a virtual
    // machine, and the write path needs it at two resolutions.
    uint64_t ToMs(std::chrono::steady_clock::time_point t)
    {
        using namespace std::chrono;
        return static_cast<uint64_t>(duration_cast<milliseconds>(t.time_since_epoch()).count());
    }

} // namespace

uint64_t NowMs()
{
    return ToMs(std::chrono::steady_clock::now());
}

namespace {

    // Read buffers start small so that an idle connection costs little; they
    // grow while a peer sends a lot and shrink back when it goes quiet.
    constexpr size_t READ_BUFFER_MIN = 2048;
    constexpr size_t READ_BUFFER_BUSY = 64 * 1024;
    // Write buffers above this are given back when the link is idle.
    constexpr size_t WRITE_BUFFER_KEEP = 16 * 1024;
    // How long a link closed after a flush waits for the peer to close its
    // end when the flush itself took no time, in ms: long enough for a peer
    // that reads and leaves, short enough not to keep a silent one.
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
    thread_local bool t_collectDirty = false;
    thread_local std::vector<std::shared_ptr<LinkBase>> t_dirtyLinks;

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
                m_flushTimer
                    = std::make_unique<asio::steady_timer>(m_io, std::chrono::milliseconds(timeoutMs));
                m_flushTimer->async_wait([self, this](const asio::error_code& ec) {
                    if (!ec)
                        CloseNow();
                });
            });
        }

        void PauseReading() override { m_paused = true; }
        void ResumeReading() override
        {
            // Posted: the caller may hold the lock the handler takes when the
            // frames already waiting in the buffer are dispatched.
            auto self = shared_from_this();
            asio::post(m_io, [self, this] {
                if (!m_paused)
                    return;
                m_paused = false;
                if (!m_reading && !m_closed) {
                    if (!DispatchAndFlush())
                        return;
                    StartRead();
                }
            });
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
                m_flushTimer
                    = std::make_unique<asio::steady_timer>(m_io, std::chrono::milliseconds(LINGER_MS));
                m_flushTimer->async_wait([self, this](const asio::error_code& ec) {
                    if (!ec)
                        CloseNow();
                });
            }
            m_readLength = 0;
            m_paused = false;
            StartRead();
        }

        // Set once the sending side has ended: nothing more is written (under
        // m_writeMutex; read without it on the loop thread, its only writer).
        bool m_lingering = false;
        // Turns stream bytes just read into frame bytes in m_readBuffer
        // (serial unwraps its line framing; TCP has nothing to do).
        virtual void AfterRead(size_t n) { m_readLength += n; }

        void StartRead()
        {
            if (m_closed || m_paused || m_reading)
                return;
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
            AsyncReadSome(
                asio::buffer(m_readBuffer.data() + m_readLength, m_readBuffer.size() - m_readLength),
                [self, this](const asio::error_code& ec, size_t n) {
                    m_reading = false;
                    if (ec) {
                        CloseNow();
                        return;
                    }
                    m_lastReceive.store(NowMs(), std::memory_order_relaxed);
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
        bool DispatchFrames()
        {
            auto handler = m_handler.lock();
            if (!handler) {
                CloseNow();
                return false;
            }
            bool tooLarge = false;
            bool refused = false;
            handler->BeginFrames(*this);
            size_t used = SplitFrames(m_readBuffer.data(), m_readLength, tooLarge,
                [&](uint16_t kind, std::span<const uint8_t> body) {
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
            if (refused || tooLarge) {
                CloseNow();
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
        bool m_paused = false;
        bool m_shrinkRead = false;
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

    // -----------------------------------------------------------------------
    class TcpLink final : public LinkBase {
    public:
        TcpLink(asio::io_context& io, asio::ip::tcp::socket socket)
            : LinkBase(io)
            , m_socket(std::move(socket))
        {
            asio::error_code ec;
            m_fd = m_socket.native_handle();
            m_socket.set_option(asio::ip::tcp::no_delay(true), ec);
            auto ep = m_socket.remote_endpoint(ec);
            if (!ec)
                m_peer = ep.address().to_string() + ":" + std::to_string(ep.port());
        }

        bool Write(std::span<const uint8_t> frames) override { return WriteParts(frames, {}); }

        bool WriteParts(std::span<const uint8_t> head, std::span<const uint8_t> rest) override
        {
            // A caller outside the loop writes straight to an idle socket: one
            // thread hop less on every message. On the loop thread frames are
            // queued instead, so that all a read produced goes out in one write.
            // The lock keeps this ordered with queued bytes and with closing.
            // A caller sending in a burst (its previous write was moments ago)
            // is queued as well, so that the burst leaves in few large writes.
            // While a write is under way the caller is in a burst anyway, and
            // the clock (slow to read in a virtual machine) is not consulted.
            bool onLoop = m_io.get_executor().running_in_this_thread();
            std::lock_guard lock(m_writeMutex);
            if (m_closed || m_lingering)
                return false;
            if (onLoop || m_writing || m_flushPosted || !m_pending.empty()) {
                AppendLocked(head, rest);
                return true;
            }
            auto now = std::chrono::steady_clock::now();
            bool burst = now - m_lastDirect < BURST_GAP || now - m_lastFlushed < BURST_GAP;
            m_lastDirect = now;
            if (!burst) {
                iovec parts[2] = { { const_cast<uint8_t*>(head.data()), head.size() },
                    { const_cast<uint8_t*>(rest.data()), rest.size() } };
                msghdr message {};
                message.msg_iov = parts;
                message.msg_iovlen = 2;
                ssize_t n = ::sendmsg(m_fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) {
                    m_lastSend.store(ToMs(now), std::memory_order_relaxed);
                    auto sent = static_cast<size_t>(n);
                    size_t fromHead = std::min(sent, head.size());
                    head = head.subspan(fromHead);
                    rest = rest.subspan(sent - fromHead);
                }
                // Errors other than a full buffer show up on the queued path.
            }
            AppendLocked(head, rest);
            return true;
        }

        void TrimBuffers() override
        {
            LinkBase::TrimBuffers();
            std::lock_guard lock(m_writeMutex);
            if (!m_writing && m_inflight.capacity() > WRITE_BUFFER_KEEP)
                std::vector<uint8_t>().swap(m_inflight);
            if (m_pending.empty() && m_pending.capacity() > WRITE_BUFFER_KEEP)
                std::vector<uint8_t>().swap(m_pending);
        }

        std::string PeerName() const override { return m_peer; }

    protected:
        void AsyncReadSome(
            asio::mutable_buffer buffer, std::function<void(const asio::error_code&, size_t)> done) override
        {
            m_socket.async_read_some(buffer, std::move(done));
        }

        void CloseStream() override
        {
            asio::error_code ec;
            m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
            m_socket.close(ec);
        }

        bool HalfCloseStream() override
        {
            asio::error_code ec;
            m_socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
            return !ec;
        }

        void Flush(bool posted) override
        {
            {
                std::lock_guard lock(m_writeMutex);
                if (posted)
                    m_flushPosted = false;
                if (!TakePendingLocked())
                    return;
            }
            WriteInflight();
        }

    private:
        // Moves the queue into m_inflight for the next write, if one may start.
        bool TakePendingLocked()
        {
            if (m_writing || m_pending.empty() || m_closed)
                return false;
            m_writing = true;
            m_inflight.clear();
            m_inflight.swap(m_pending);
            return true;
        }

        // Loop thread, m_writing set: m_inflight goes straight to the socket
        // when it takes it all (no asynchronous operation, no completion to
        // wait for); what it does not take is written asynchronously.
        void WriteInflight()
        {
            ssize_t n = ::send(m_fd, m_inflight.data(), m_inflight.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            size_t offset = n > 0 ? static_cast<size_t>(n) : 0;
            if (offset < m_inflight.size()) {
                // A full socket buffer, or an error the asynchronous write reports.
                AsyncWriteRest(offset);
                return;
            }
            FinishWrite();
        }

        // After all of m_inflight was written: the accounting, and a flush
        // for what was queued meanwhile (deferred, so one busy link does
        // not keep the loop to itself).
        void FinishWrite()
        {
            bool drained;
            auto now = std::chrono::steady_clock::now();
            {
                std::lock_guard lock(m_writeMutex);
                m_writing = false;
                m_lastFlushed = now;
                drained = CountWrittenLocked(m_inflight.size());
                if (!m_pending.empty() && !m_flushPosted && !m_closed) {
                    m_flushPosted = true;
                    auto self = shared_from_this();
                    asio::post(m_io, [self, this] { Flush(true); });
                }
            }
            AfterWritten(drained, ToMs(now));
        }

        void AsyncWriteRest(size_t offset)
        {
            auto self = shared_from_this();
            asio::async_write(m_socket, asio::buffer(m_inflight.data() + offset, m_inflight.size() - offset),
                [self, this](const asio::error_code& ec, size_t) {
                    size_t sent = m_inflight.size();
                    if (ec) {
                        {
                            std::lock_guard lock(m_writeMutex);
                            m_writing = false;
                        }
                        CloseNow();
                        return;
                    }
                    // One lock for the accounting and the next write: the
                    // sending thread contends for it on every message.
                    bool drained;
                    bool more;
                    auto now = std::chrono::steady_clock::now();
                    {
                        std::lock_guard lock(m_writeMutex);
                        m_writing = false;
                        m_lastFlushed = now;
                        drained = CountWrittenLocked(sent);
                        more = TakePendingLocked();
                    }
                    AfterWritten(drained, ToMs(now));
                    if (more)
                        WriteInflight();
                });
        }

        asio::ip::tcp::socket m_socket;
        int m_fd = -1; // for direct writes; closed only after m_closed is set under m_writeMutex
        // Writes closer together than this count as a burst (see Write).
        static constexpr std::chrono::microseconds BURST_GAP { 30 };
        std::chrono::steady_clock::time_point m_lastDirect {}; // under m_writeMutex
        std::chrono::steady_clock::time_point m_lastFlushed {}; // under m_writeMutex
        std::vector<uint8_t> m_inflight; // touched by the loop thread and under m_writeMutex
        std::string m_peer;
    };

    // -----------------------------------------------------------------------
    // A serial line: frames travel inside the line framing of SerialArq,
    // which resends what noise destroyed.
    class SerialLink final : public LinkBase {
    public:
        SerialLink(asio::io_context& io, asio::serial_port port, std::string device)
            : LinkBase(io)
            , m_port(std::move(port))
            , m_device(std::move(device))
            , m_timer(io)
        {
        }

        bool Write(std::span<const uint8_t> frames) override { return Enqueue(frames); }
        std::string PeerName() const override { return m_device; }

    protected:
        void AsyncReadSome(
            asio::mutable_buffer buffer, std::function<void(const asio::error_code&, size_t)> done) override
        {
            // The line bytes land in m_lineBuffer; AfterRead unwraps them into
            // the frame buffer. `buffer` only sizes the read.
            m_lineBuffer.resize(std::min<size_t>(buffer.size(), 4096));
            m_port.async_read_some(asio::buffer(m_lineBuffer), std::move(done));
        }

        void AfterRead(size_t n) override
        {
            m_stream.clear();
            m_arq.OnLineBytes(std::span<const uint8_t>(m_lineBuffer.data(), n), m_stream);
            if (m_readBuffer.size() < m_readLength + m_stream.size())
                m_readBuffer.resize(m_readLength + m_stream.size());
            if (!m_stream.empty())
                std::memcpy(m_readBuffer.data() + m_readLength, m_stream.data(), m_stream.size());
            m_readLength += m_stream.size();
            // Acknowledgements and the window may have moved.
            Flush(false);
        }

        void CloseStream() override
        {
            asio::error_code ec;
            m_timer.cancel();
            m_port.close(ec);
        }

        void Flush(bool posted) override
        {
            std::vector<uint8_t> taken;
            {
                std::lock_guard lock(m_writeMutex);
                if (posted)
                    m_flushPosted = false;
                if (m_closed)
                    return;
                taken.swap(m_pending);
                // Moved into the line queue under the lock so that Acknowledged
                // never sees the bytes in neither place.
                if (!taken.empty())
                    m_arq.Submit(taken);
                taken.clear();
            }
            if (!m_lineWriting) {
                m_lineOut.clear();
                m_arq.Poll(NowMs(), m_lineOut);
                if (!m_lineOut.empty()) {
                    m_lineWriting = true;
                    auto self = shared_from_this();
                    asio::async_write(
                        m_port, asio::buffer(m_lineOut), [self, this](const asio::error_code& ec, size_t) {
                            m_lineWriting = false;
                            if (ec) {
                                CloseNow();
                                return;
                            }
                            Acknowledged();
                            Flush(false);
                        });
                }
            }
            Acknowledged();
            ArmTimer();
        }

    private:
        // Queued bytes count until the peer acknowledged them.
        void Acknowledged()
        {
            size_t total;
            size_t queued;
            {
                std::lock_guard lock(m_writeMutex);
                total = m_arq.PendingBytes() + m_pending.size();
                queued = m_queued.load();
            }
            if (queued > total)
                Written(queued - total);
        }

        void ArmTimer()
        {
            if (m_timerArmed || !m_arq.Waiting() || m_closed)
                return;
            m_timerArmed = true;
            m_timer.expires_after(std::chrono::milliseconds(50));
            auto self = shared_from_this();
            m_timer.async_wait([self, this](const asio::error_code& ec) {
                m_timerArmed = false;
                if (!ec)
                    Flush(false);
            });
        }

        asio::serial_port m_port;
        std::string m_device;
        asio::steady_timer m_timer;
        bool m_timerArmed = false;
        SerialArq m_arq;
        std::vector<uint8_t> m_lineBuffer;
        std::vector<uint8_t> m_stream;
        std::vector<uint8_t> m_lineOut;
        bool m_lineWriting = false;
    };

    // -----------------------------------------------------------------------
    class AsioTimer final : public Timer, public std::enable_shared_from_this<AsioTimer> {
    public:
        AsioTimer(asio::io_context& io, uint32_t periodMs, std::function<void()> fn)
            : m_timer(io)
            , m_period(periodMs)
            , m_fn(std::move(fn))
        {
        }
        void Arm()
        {
            m_timer.expires_after(std::chrono::milliseconds(m_period));
            auto self = shared_from_this();
            m_timer.async_wait([self](const asio::error_code& ec) {
                if (ec || self->m_stopped)
                    return;
                self->m_fn();
                if (!self->m_stopped)
                    self->Arm();
            });
        }
        void Stop() override
        {
            m_stopped = true;
            auto self = shared_from_this();
            asio::post(m_timer.get_executor(), [self] { self->m_timer.cancel(); });
        }

    private:
        asio::steady_timer m_timer;
        uint32_t m_period;
        std::function<void()> m_fn;
        std::atomic<bool> m_stopped { false };
    };

    class TcpListener final : public Listener, public std::enable_shared_from_this<TcpListener> {
    public:
        TcpListener(asio::io_context& io, asio::ip::tcp::acceptor acceptor,
            std::function<void(std::shared_ptr<Link>)> onAccept)
            : m_io(io)
            , m_acceptor(std::move(acceptor))
            , m_onAccept(std::move(onAccept))
        {
            m_port = m_acceptor.local_endpoint().port();
        }
        uint16_t Port() const override { return m_port; }
        void Stop() override
        {
            auto self = shared_from_this();
            std::promise<void> done;
            auto fut = done.get_future();
            asio::post(m_io, [self, &done] {
                asio::error_code ec;
                self->m_stopped = true;
                self->m_acceptor.close(ec);
                done.set_value();
            });
            // Waits so that no accept is handed over after Stop returns.
            fut.wait();
        }
        void Accept()
        {
            auto self = shared_from_this();
            m_acceptor.async_accept([self](const asio::error_code& ec, asio::ip::tcp::socket socket) {
                if (self->m_stopped)
                    return;
                if (!ec)
                    self->m_onAccept(std::make_shared<TcpLink>(self->m_io, std::move(socket)));
                if (ec == asio::error::operation_aborted || !self->m_acceptor.is_open())
                    return;
                if (ec) {
                    // Out of descriptors and the like: try again shortly rather than spin.
                    auto timer
                        = std::make_shared<asio::steady_timer>(self->m_io, std::chrono::milliseconds(100));
                    timer->async_wait([self, timer](const asio::error_code&) {
                        if (!self->m_stopped)
                            self->Accept();
                    });
                    return;
                }
                self->Accept();
            });
        }

    private:
        asio::io_context& m_io;
        asio::ip::tcp::acceptor m_acceptor;
        std::function<void(std::shared_ptr<Link>)> m_onAccept;
        uint16_t m_port = 0;
        bool m_stopped = false; // loop thread only
    };

    class UdpResponder final : public Listener, public std::enable_shared_from_this<UdpResponder> {
    public:
        UdpResponder(asio::io_context& io, asio::ip::udp::socket socket,
            std::function<std::vector<uint8_t>(std::span<const uint8_t>)> answer)
            : m_io(io)
            , m_socket(std::move(socket))
            , m_answer(std::move(answer))
        {
            m_port = m_socket.local_endpoint().port();
        }
        uint16_t Port() const override { return m_port; }
        void Stop() override
        {
            auto self = shared_from_this();
            std::promise<void> done;
            auto fut = done.get_future();
            asio::post(m_io, [self, &done] {
                asio::error_code ec;
                self->m_stopped = true;
                self->m_socket.close(ec);
                done.set_value();
            });
            fut.wait();
        }
        void Receive()
        {
            auto self = shared_from_this();
            m_socket.async_receive_from(
                asio::buffer(m_buffer), m_from, [self](const asio::error_code& ec, size_t n) {
                    if (self->m_stopped || ec == asio::error::operation_aborted)
                        return;
                    if (!ec) {
                        auto reply = self->m_answer(std::span<const uint8_t>(self->m_buffer.data(), n));
                        if (!reply.empty()) {
                            asio::error_code sendError;
                            self->m_socket.send_to(asio::buffer(reply), self->m_from, 0, sendError);
                        }
                    }
                    self->Receive();
                });
        }

    private:
        asio::io_context& m_io;
        asio::ip::udp::socket m_socket;
        std::function<std::vector<uint8_t>(std::span<const uint8_t>)> m_answer;
        std::array<uint8_t, 2048> m_buffer {};
        asio::ip::udp::endpoint m_from;
        uint16_t m_port = 0;
        bool m_stopped = false;
    };

    // Every IPv4 interface's broadcast address, loopback's included (so two
    // programs on one machine find each other).
    std::vector<std::string> InterfaceBroadcasts()
    {
        std::vector<std::string> out;
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0)
            return out;
        for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
            if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP))
                continue;
            char text[INET_ADDRSTRLEN] = {};
            if ((i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr != nullptr) {
                auto* b = reinterpret_cast<sockaddr_in*>(i->ifa_broadaddr);
                inet_ntop(AF_INET, &b->sin_addr, text, sizeof text);
            } else if (i->ifa_flags & IFF_LOOPBACK) {
                std::strcpy(text, "127.255.255.255");
            } else {
                continue;
            }
            if (std::find(out.begin(), out.end(), text) == out.end())
                out.emplace_back(text);
        }
        freeifaddrs(list);
        return out;
    }

    // -----------------------------------------------------------------------
    class AsioLoop final : public Loop {
        // What the loop thread runs on. The thread holds its own reference:
        // when the last owner lets go of the loop from inside one of its
        // handlers, the context must outlive that handler and the run that
        // called it, so it is freed by whichever of the two finishes last.
        struct Core {
            asio::io_context io;
            asio::executor_work_guard<asio::io_context::executor_type> work { asio::make_work_guard(io) };
            std::atomic<std::thread::id> threadId {};
        };

    public:
        AsioLoop()
            : m_core(std::make_shared<Core>())
            , m_io(m_core->io)
        {
            m_thread = std::thread([core = m_core] {
                core->threadId.store(std::this_thread::get_id());
                core->io.run();
            });
        }
        ~AsioLoop() override
        {
            m_core->work.reset();
            m_io.stop();
            if (m_thread.joinable()) {
                if (std::this_thread::get_id() == m_thread.get_id())
                    m_thread.detach(); // the thread's own reference frees the context once its run returns
                else
                    m_thread.join();
            }
        }

        void Post(std::function<void()> fn) override { asio::post(m_io, std::move(fn)); }
        bool InLoopThread() const override { return std::this_thread::get_id() == m_core->threadId.load(); }

        std::shared_ptr<Timer> StartPeriodic(uint32_t periodMs, std::function<void()> fn) override
        {
            auto t = std::make_shared<AsioTimer>(m_io, periodMs, std::move(fn));
            t->Arm();
            return t;
        }

        HRESULT Listen(const std::string& bindAddress, uint16_t port,
            std::function<void(std::shared_ptr<Link>)> onAccept, std::shared_ptr<Listener>& out) override
        {
            asio::error_code ec;
            auto address = asio::ip::make_address(bindAddress.empty() ? "0.0.0.0" : bindAddress, ec);
            if (ec)
                return DPERR_INVALIDPARAMS;
            asio::ip::tcp::acceptor acceptor(m_io);
            asio::ip::tcp::endpoint ep(address, port);
            acceptor.open(ep.protocol(), ec);
            if (!ec)
                acceptor.set_option(asio::socket_base::reuse_address(true), ec);
            if (!ec)
                acceptor.bind(ep, ec);
            if (!ec)
                acceptor.listen(asio::socket_base::max_listen_connections, ec);
            if (ec)
                return DPERR_CANNOTCREATESERVER;
            auto listener = std::make_shared<TcpListener>(m_io, std::move(acceptor), std::move(onAccept));
            asio::post(m_io, [listener] { listener->Accept(); });
            out = listener;
            return DP_OK;
        }

        HRESULT Connect(
            const std::string& host, uint16_t port, uint32_t timeoutMs, std::shared_ptr<Link>& out) override
        {
            asio::error_code ec;
            asio::ip::tcp::resolver resolver(m_io);
            auto endpoints
                = resolver.resolve(host, std::to_string(port), asio::ip::resolver_base::numeric_service, ec);
            if (ec || endpoints.empty())
                return DPERR_NOCONNECTION;
            auto socket = std::make_shared<asio::ip::tcp::socket>(m_io);
            auto state = std::make_shared<std::promise<asio::error_code>>();
            auto result = state->get_future();
            auto timer = std::make_shared<asio::steady_timer>(m_io, std::chrono::milliseconds(timeoutMs));
            asio::post(m_io, [socket, state, timer, endpoints] {
                timer->async_wait([socket](const asio::error_code& e) {
                    if (!e) {
                        asio::error_code ignored;
                        socket->close(ignored);
                    }
                });
                asio::async_connect(*socket, endpoints,
                    [state, timer](const asio::error_code& e, const asio::ip::tcp::endpoint&) {
                        timer->cancel();
                        state->set_value(e);
                    });
            });
            asio::error_code connectError = result.get();
            if (connectError)
                return connectError == asio::error::operation_aborted ? DPERR_TIMEOUT : DPERR_NOCONNECTION;
            out = std::make_shared<TcpLink>(m_io, std::move(*socket));
            return DP_OK;
        }

        HRESULT OpenSerial(const std::string& device, std::shared_ptr<Link>& out) override
        {
            asio::error_code ec;
            asio::serial_port port(m_io);
            port.open(device, ec);
            if (ec)
                return DPERR_NOCONNECTION;
            // Raw 8N1 without flow control; the speed matters only on real lines.
            port.set_option(asio::serial_port_base::baud_rate(115200), ec);
            port.set_option(asio::serial_port_base::character_size(8), ec);
            port.set_option(asio::serial_port_base::parity(asio::serial_port_base::parity::none), ec);
            port.set_option(asio::serial_port_base::stop_bits(asio::serial_port_base::stop_bits::one), ec);
            port.set_option(
                asio::serial_port_base::flow_control(asio::serial_port_base::flow_control::none), ec);
            // Whatever an earlier user left in the line's buffers is stale.
            ::tcflush(port.native_handle(), TCIOFLUSH);
            out = std::make_shared<SerialLink>(m_io, std::move(port), device);
            return DP_OK;
        }

        HRESULT StartResponder(const std::string& bindAddress, uint16_t port,
            std::function<std::vector<uint8_t>(std::span<const uint8_t>)> answer,
            std::shared_ptr<Listener>& out) override
        {
            asio::error_code ec;
            auto address = asio::ip::make_address(bindAddress.empty() ? "0.0.0.0" : bindAddress, ec);
            if (ec)
                return DPERR_INVALIDPARAMS;
            // Discovery datagrams arrive on the wildcard address whatever the
            // TCP bind address is: broadcasts are not addressed to one host.
            if (address.is_v4() && !address.is_unspecified())
                address = asio::ip::address_v4::any();
            asio::ip::udp::socket socket(m_io);
            asio::ip::udp::endpoint ep(address, port);
            socket.open(ep.protocol(), ec);
            if (!ec)
                socket.set_option(asio::socket_base::reuse_address(true), ec);
            if (!ec)
                socket.bind(ep, ec);
            if (ec)
                return DPERR_CANNOTCREATESERVER;
            auto responder = std::make_shared<UdpResponder>(m_io, std::move(socket), std::move(answer));
            asio::post(m_io, [responder] { responder->Receive(); });
            out = responder;
            return DP_OK;
        }

        HRESULT Discover(const std::vector<std::string>& broadcasts, uint16_t port,
            std::span<const uint8_t> request, uint32_t timeoutMs,
            const std::function<void(std::span<const uint8_t>, const std::string&)>& onReply) override
        {
            // A blocking socket of the caller's own, driven with poll: the
            // loop thread is never held up by an enumeration.
            asio::io_context local;
            asio::error_code ec;
            asio::ip::udp::socket socket(local);
            socket.open(asio::ip::udp::v4(), ec);
            if (!ec)
                socket.set_option(asio::socket_base::broadcast(true), ec);
            if (!ec)
                socket.bind(asio::ip::udp::endpoint(asio::ip::address_v4::any(), 0), ec);
            if (ec)
                return DPERR_NOCONNECTION;
            std::vector<std::string> targets = broadcasts.empty() ? InterfaceBroadcasts() : broadcasts;
            bool sent = false;
            for (const auto& t : targets) {
                auto address = asio::ip::make_address_v4(t, ec);
                if (ec)
                    continue;
                socket.send_to(asio::buffer(request.data(), request.size()),
                    asio::ip::udp::endpoint(address, port), 0, ec);
                sent = sent || !ec;
            }
            if (!sent)
                return DPERR_NOCONNECTION;
            uint64_t deadline = NowMs() + timeoutMs;
            std::array<uint8_t, 2048> buffer {};
            while (true) {
                uint64_t now = NowMs();
                if (now >= deadline)
                    break;
                pollfd pfd { socket.native_handle(), POLLIN, 0 };
                int r = ::poll(&pfd, 1, static_cast<int>(deadline - now));
                if (r <= 0)
                    continue;
                asio::ip::udp::endpoint from;
                size_t n = socket.receive_from(asio::buffer(buffer), from, 0, ec);
                if (ec)
                    continue;
                onReply(std::span<const uint8_t>(buffer.data(), n), from.address().to_string());
            }
            return DP_OK;
        }

    private:
        std::shared_ptr<Core> m_core;
        asio::io_context& m_io;
        std::thread m_thread;
    };

} // namespace

std::shared_ptr<EventLoop> EventLoop::Create()
{
    return std::make_shared<AsioLoop>();
}

std::shared_ptr<Loop> Loop::From(const std::shared_ptr<EventLoop>& loop)
{
    return std::static_pointer_cast<Loop>(loop);
}

} // namespace platform::dplay
