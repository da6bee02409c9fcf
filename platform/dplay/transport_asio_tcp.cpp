// TCP on the Asio side: the link over a socket, the listener that accepts
// them, and connecting to a host.
#include "platform/dplay/transport_asio.h"

#include <cerrno>
#include <future>

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace platform::dplay::asio_side {

namespace {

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
            if (!ec) {
                m_address = ep.address().to_string();
                m_peer = m_address + ":" + std::to_string(ep.port());
            }
        }

        ~TcpLink() override
        {
            if (m_leaderFd >= 0)
                ::close(m_leaderFd);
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
        std::string PeerAddress() const override { return m_address; }

    protected:
        // A caller's thread reads through a descriptor of its own for the
        // same socket: the loop may close the socket's descriptor (and the
        // system hand its number to another file) while that thread waits.
        // Closing shuts the socket down first, which ends such a wait.
        bool CanReadHere() const override { return true; }
        void PrepareReadHereLocked() override
        {
            if (m_leaderFd < 0)
                m_leaderFd = ::dup(m_fd);
        }
        ptrdiff_t ReadNow(uint8_t* at, size_t room) override
        {
            if (m_leaderFd < 0)
                return READ_FAILED;
            ssize_t n = ::recv(m_leaderFd, at, room, MSG_DONTWAIT);
            if (n >= 0)
                return n;
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? READ_WOULD_BLOCK : READ_FAILED;
        }
        bool WaitReadable(uint32_t ms) override
        {
            pollfd p { m_leaderFd, POLLIN, 0 };
            return ::poll(&p, 1, static_cast<int>(ms)) > 0;
        }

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
        int m_leaderFd = -1; // for ReadHere: made under m_writeMutex while open, closed with the link
        // Writes closer together than this count as a burst (see Write).
        static constexpr std::chrono::microseconds BURST_GAP { 30 };
        std::chrono::steady_clock::time_point m_lastDirect {}; // under m_writeMutex
        std::chrono::steady_clock::time_point m_lastFlushed {}; // under m_writeMutex
        std::vector<uint8_t> m_inflight; // touched by the loop thread and under m_writeMutex
        std::string m_peer;
        std::string m_address;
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
            // Waits so that no accept is handed over after Stop returns.
            RunOnLoopAndWait(m_io, [self = shared_from_this()] {
                asio::error_code ec;
                self->m_stopped = true;
                self->m_acceptor.close(ec);
            });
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

} // namespace

HRESULT ListenTcp(asio::io_context& io, const std::string& bindAddress, uint16_t port,
    std::function<void(std::shared_ptr<Link>)> onAccept, std::shared_ptr<Listener>& out)
{
    asio::error_code ec;
    auto address = asio::ip::make_address(bindAddress.empty() ? "0.0.0.0" : bindAddress, ec);
    if (ec)
        return DPERR_INVALIDPARAMS;
    asio::ip::tcp::acceptor acceptor(io);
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
    auto listener = std::make_shared<TcpListener>(io, std::move(acceptor), std::move(onAccept));
    asio::post(io, [listener] { listener->Accept(); });
    out = listener;
    return DP_OK;
}

HRESULT ConnectTcp(asio::io_context& io, const std::string& host, uint16_t port, uint32_t timeoutMs,
    std::shared_ptr<Link>& out)
{
    asio::error_code ec;
    asio::ip::tcp::resolver resolver(io);
    auto endpoints
        = resolver.resolve(host, std::to_string(port), asio::ip::resolver_base::numeric_service, ec);
    if (ec || endpoints.empty())
        return DPERR_NOCONNECTION;
    auto socket = std::make_shared<asio::ip::tcp::socket>(io);
    auto state = std::make_shared<std::promise<asio::error_code>>();
    auto result = state->get_future();
    auto timer = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(timeoutMs));
    asio::post(io, [socket, state, timer, endpoints] {
        timer->async_wait([socket](const asio::error_code& e) {
            if (!e) {
                asio::error_code ignored;
                socket->close(ignored);
            }
        });
        asio::async_connect(
            *socket, endpoints, [state, timer](const asio::error_code& e, const asio::ip::tcp::endpoint&) {
                timer->cancel();
                state->set_value(e);
            });
    });
    asio::error_code connectError = result.get();
    if (connectError)
        return connectError == asio::error::operation_aborted ? DPERR_TIMEOUT : DPERR_NOCONNECTION;
    out = std::make_shared<TcpLink>(io, std::move(*socket));
    return DP_OK;
}

} // namespace platform::dplay::asio_side
