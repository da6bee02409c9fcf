// Local-network discovery on the Asio side: the host's UDP responder, and
// the enumerator's broadcast and collection of replies.
#include "platform/dplay/transport_asio.h"

#include <array>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>

namespace platform::dplay::asio_side {

namespace {

    // Owns a bound UDP socket and replies to each datagram with whatever m_answer returns. Each
    // pending receive holds a shared reference to the responder, so it stays alive until the
    // receive chain ends.
    class UdpResponder final : public Listener, public std::enable_shared_from_this<UdpResponder> {
    public:
        UdpResponder(asio::io_context& io, asio::ip::udp::socket socket,
            std::function<std::vector<uint8_t>(std::span<const uint8_t>)> answer)
            : m_io(io)
            , m_socket(std::move(socket))
            , m_answer(std::move(answer))
        {
            // The port is read back from the socket, so binding to port 0 reports the port the
            // system chose.
            m_port = m_socket.local_endpoint().port();
        }
        uint16_t Port() const override { return m_port; }
        void Stop() override
        {
            // Waits so that no request is answered after Stop returns.
            RunOnLoopAndWait(m_io, [self = shared_from_this()] {
                asio::error_code ec;
                self->m_stopped = true;
                self->m_socket.close(ec);
            });
        }
        void Receive()
        {
            auto self = shared_from_this();
            m_socket.async_receive_from(
                asio::buffer(m_buffer), m_from, [self](const asio::error_code& ec, size_t n) {
                    // After Stop, a completion that was already queued returns without replying or
                    // rearming. This ends the chain and drops the last reference held by the loop.
                    if (self->m_stopped || ec == asio::error::operation_aborted)
                        return;
                    // Any other receive error skips the reply, but the code still rearms below, so
                    // one bad datagram never stops the responder.
                    if (!ec) {
                        auto reply = self->m_answer(std::span<const uint8_t>(self->m_buffer.data(), n));
                        // An empty reply means the request is ignored. A failed send is also
                        // ignored, so an unreachable sender cannot end the loop.
                        if (!reply.empty()) {
                            asio::error_code sendError;
                            // m_from is overwritten by every receive, so it must be used here,
                            // before Receive rearms.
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
        // A datagram longer than 2048 bytes is truncated to this size, and n never exceeds it.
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
        // If the interface list cannot be read, the result is empty. DiscoverByBroadcast then has
        // no targets and returns DPERR_NOCONNECTION.
        if (getifaddrs(&list) != 0)
            return out;
        for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
            // Only IPv4 interfaces that are up and have an address are considered.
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
            // Two interfaces on the same subnet share one broadcast address, so it is kept once
            // and the request is sent there once.
            if (std::find(out.begin(), out.end(), text) == out.end())
                out.emplace_back(text);
        }
        freeifaddrs(list);
        return out;
    }

} // namespace

HRESULT StartDiscoveryResponder(asio::io_context& io, const std::string& bindAddress, uint16_t port,
    std::function<std::vector<uint8_t>(std::span<const uint8_t>)> answer, std::shared_ptr<Listener>& out)
{
    asio::error_code ec;
    // An empty bind address means every local interface.
    auto address = asio::ip::make_address(bindAddress.empty() ? "0.0.0.0" : bindAddress, ec);
    if (ec)
        return DPERR_INVALIDPARAMS;
    // Discovery datagrams arrive on the wildcard address whatever the
    // TCP bind address is: broadcasts are not addressed to one host.
    if (address.is_v4() && !address.is_unspecified())
        address = asio::ip::address_v4::any();
    asio::ip::udp::socket socket(io);
    asio::ip::udp::endpoint ep(address, port);
    socket.open(ep.protocol(), ec);
    if (!ec)
        socket.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        socket.bind(ep, ec);
    if (ec)
        return DPERR_CANNOTCREATESERVER;
    auto responder = std::make_shared<UdpResponder>(io, std::move(socket), std::move(answer));
    // The first receive is posted so that it starts on the loop thread, like every later receive
    // started from a completion.
    asio::post(io, [responder] { responder->Receive(); });
    out = responder;
    return DP_OK;
}

HRESULT DiscoverByBroadcast(const std::vector<std::string>& broadcasts, uint16_t port,
    std::span<const uint8_t> request, uint32_t timeoutMs,
    const std::function<void(std::span<const uint8_t>, const std::string&)>& onReply)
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
    // An empty caller list falls back to every local interface's broadcast address.
    std::vector<std::string> targets = broadcasts.empty() ? InterfaceBroadcasts() : broadcasts;
    bool sent = false;
    for (const auto& t : targets) {
        auto address = asio::ip::make_address_v4(t, ec);
        if (ec)
            continue;
        socket.send_to(
            asio::buffer(request.data(), request.size()), asio::ip::udp::endpoint(address, port), 0, ec);
        // Sending counts as a success if at least one target accepted the request.
        sent = sent || !ec;
    }
    if (!sent)
        return DPERR_NOCONNECTION;
    // Replies are collected until the deadline rather than stopping at the first one, because
    // several hosts may answer. For example, with timeoutMs 500 and NowMs 1000 the deadline is
    // 1500.
    uint64_t deadline = NowMs() + timeoutMs;
    std::array<uint8_t, 2048> buffer {};
    while (true) {
        uint64_t now = NowMs();
        if (now >= deadline)
            break;
        pollfd pfd { socket.native_handle(), POLLIN, 0 };
        // The wait is limited to the time left. At now 1200 in that example, poll waits at most
        // 300 ms. A timeout or interruption (r <= 0) loops back to check the deadline again.
        int r = ::poll(&pfd, 1, static_cast<int>(deadline - now));
        if (r <= 0)
            continue;
        asio::ip::udp::endpoint from;
        // The socket is readable, so this receive returns at once. A failed receive skips that
        // datagram only.
        size_t n = socket.receive_from(asio::buffer(buffer), from, 0, ec);
        if (ec)
            continue;
        // buffer is reused for the next datagram, so onReply must copy any bytes it keeps.
        onReply(std::span<const uint8_t>(buffer.data(), n), from.address().to_string());
    }
    return DP_OK;
}

} // namespace platform::dplay::asio_side
