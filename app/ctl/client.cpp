// Unix-socket client with deadlines: non-blocking I/O and poll, so a program
// that stops answering can never hold orbweave-ctl.
#include "app/ctl/client.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ctl {

namespace {

    // Milliseconds left until `deadline`, at least 0.
    int MsLeft(std::chrono::steady_clock::time_point deadline)
    {
        // Implements Client. Connect opens a non-blocking Unix stream socket and waits with poll
        // for a pending connect. Exchange writes the request plus a line feed, then reads until a
        // line feed, keeping any bytes past it in m_pending for the next call. Every wait goes
        // through WaitFor and MsLeft against the caller's one deadline, which bounds each step.
        // Exchange needs a successful Connect first, and the destructor closes m_fd.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return 0;
        // poll takes an int timeout, so very long waits are capped at 60,000,000 ms.
        return left.count() > 60'000'000 ? 60'000'000 : static_cast<int>(left.count());
    }

    // Waits for `events` on fd; 1 ready, 0 timed out, -1 error.
    int WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline)
    {
        while (true) {
            pollfd p { fd, events, 0 };
            // Once the deadline has passed the timeout is 0, so poll only checks readiness and
            // returns.
            int n = poll(&p, 1, MsLeft(deadline));
            if (n > 0)
                return 1;
            if (n == 0)
                return 0;
            // A signal interrupted poll: retry with the remaining time recomputed.
            if (errno != EINTR)
                return -1;
        }
    }

} // namespace

Client::~Client()
{
    if (m_fd >= 0)
        close(m_fd);
}

ClientError Client::Connect(
    const std::string& path, std::chrono::steady_clock::time_point deadline, std::string& error)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero, hence >=. The zeroed address supplies that
    // zero after the memcpy.
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        error = "socket path is empty or too long: " + path;
        return ClientError::Connect;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        error = std::string("cannot create a socket: ") + std::strerror(errno);
        return ClientError::Connect;
    }
    if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
        return ClientError::None;
    // For a Unix socket, EAGAIN means the server's listen queue is full.
    if (errno != EINPROGRESS && errno != EAGAIN) {
        error = "cannot connect to " + path + ": " + std::strerror(errno);
        return ClientError::Connect;
    }
    // A full listen queue: wait until the server accepts or time runs out.
    int ready = WaitFor(m_fd, POLLOUT, deadline);
    if (ready == 0) {
        error = "timed out connecting to " + path;
        return ClientError::TimedOut;
    }
    int soError = 0;
    socklen_t length = sizeof(soError);
    // After POLLOUT, SO_ERROR holds the connect result. A poll error has no soError, so errno is
    // reported.
    if (ready < 0 || getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0 || soError != 0) {
        error = "cannot connect to " + path + ": " + std::strerror(soError ? soError : errno);
        return ClientError::Connect;
    }
    return ClientError::None;
}

ClientError Client::Exchange(std::string_view request, std::chrono::steady_clock::time_point deadline,
    std::string& response, std::string& error)
{
    std::string line(request);
    line.push_back('\n');
    size_t sent = 0;
    while (sent < line.size()) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE.
        ssize_t n = send(m_fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int ready = WaitFor(m_fd, POLLOUT, deadline);
            if (ready == 0) {
                error = "timed out sending the request";
                return ClientError::TimedOut;
            }
            // A poll error, a zero-byte send and any other errno fall through to Io.
            if (ready > 0)
                continue;
        }
        error = std::string("cannot send the request: ") + std::strerror(errno);
        return ClientError::Io;
    }

    char buffer[65536];
    while (true) {
        // A line already buffered from an earlier read is returned without calling recv.
        size_t newline = m_pending.find('\n');
        if (newline != std::string::npos) {
            response = m_pending.substr(0, newline);
            if (!response.empty() && response.back() == '\r')
                response.pop_back();
            m_pending.erase(0, newline + 1);
            return ClientError::None;
        }
        // Checked only before each read, so m_pending can exceed the limit by up to one 64 KiB
        // read before being rejected.
        if (m_pending.size() > CLIENT_MAX_RESPONSE) {
            error = "the response is too long";
            return ClientError::TooLong;
        }
        ssize_t n = recv(m_fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            m_pending.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) {
            error = "the program closed the connection";
            return ClientError::Closed;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error = std::string("cannot read the response: ") + std::strerror(errno);
            return ClientError::Io;
        }
        // No data yet: wait for readability, then loop back to recv.
        int ready = WaitFor(m_fd, POLLIN, deadline);
        if (ready == 0) {
            error = "timed out waiting for the response";
            return ClientError::TimedOut;
        }
        if (ready < 0) {
            error = std::string("cannot read the response: ") + std::strerror(errno);
            return ClientError::Io;
        }
    }
}

} // namespace ctl
