// The admin socket and its client (see admin_socket.h).
#include "server/admin_socket.h"

#include "server/admin_command.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace server {

namespace {

    // The accepting thread looks at its stop flag this often, in ms.
    constexpr int POLL_MS = 100;
    // Longest reply the client keeps (a `who` of every player fits).
    constexpr size_t REPLY_MAX = 1 << 20;

    // The steady clock is used so deadlines do not jump when the wall clock is set.
    int64_t NowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // The path must leave room for the terminating zero that the memset leaves in sun_path; an
    // empty path is refused.
    bool MakeAddress(const std::string& path, sockaddr_un& addr)
    {
        std::memset(&addr, 0, sizeof addr);
        addr.sun_family = AF_UNIX;
        if (path.empty() || path.size() >= sizeof addr.sun_path)
            return false;
        std::memcpy(addr.sun_path, path.data(), path.size());
        return true;
    }

    // Waits until `fd` is ready for `events` or the deadline passes.
    bool WaitFor(int fd, short events, int64_t deadline)
    {
        // The remaining time is recomputed on each pass, so retries after EINTR or a zero return
        // never stretch the deadline. A hang-up or error also makes poll return above zero; the
        // following recv or send then reports it.
        for (;;) {
            int64_t left = deadline - NowMs();
            if (left <= 0)
                return false;
            pollfd p { fd, events, 0 };
            int r = poll(&p, 1, static_cast<int>(left));
            if (r > 0)
                return true;
            if (r < 0 && errno != EINTR)
                return false;
        }
    }

    bool WriteAll(int fd, const std::string& text, int64_t deadline)
    {
        size_t done = 0;
        while (done < text.size()) {
            if (!WaitFor(fd, POLLOUT, deadline))
                return false;
            // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a
            // SIGPIPE that would end the process.
            ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

} // namespace

std::unique_ptr<AdminSocket> AdminSocket::Start(const std::string& path, Handler handle, std::string& error)
{
    sockaddr_un addr;
    if (!MakeAddress(path, addr)) {
        error = "admin socket path too long: " + path;
        return nullptr;
    }
    // A socket left by a server that was killed is in the way; anything
    // else at that path is not ours to remove.
    struct stat st;
    // lstat does not follow a symlink, so only a socket file itself at the path is removed.
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("admin socket: ") + std::strerror(errno);
        return nullptr;
    }
    // The mask makes the socket 0600 from its first moment: no window in
    // which another user could connect.
    mode_t old = umask(0177);
    int bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    umask(old);
    if (bound != 0 || listen(fd, 16) != 0) {
        error = "admin socket " + path + ": " + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    std::unique_ptr<AdminSocket> s(new AdminSocket());
    s->m_path = path;
    s->m_handle = std::move(handle);
    s->m_fd = fd;
    // The raw pointer stays valid because the destructor joins this thread before any member is
    // destroyed.
    s->m_thread = std::thread([raw = s.get()] { raw->Serve(); });
    return s;
}

AdminSocket::~AdminSocket()
{
    // Serve sees the flag within one POLL_MS period, so the join waits at most that long plus any
    // ServeClient in progress.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    close(m_fd);
    unlink(m_path.c_str());
}

void AdminSocket::Serve()
{
    while (!m_stop) {
        pollfd p { m_fd, POLLIN, 0 };
        // The timeout lets the loop re-check the stop flag; poll errors are simply retried on the
        // next pass.
        if (poll(&p, 1, POLL_MS) <= 0)
            continue;
        int client = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Handled inline, so a second client waits in the listen backlog until this one is done.
        ServeClient(client);
        close(client);
    }
}

// One client at a time: admin commands are rare, and the deadline bounds
// how long a client that sends nothing can hold the channel.
void AdminSocket::ServeClient(int fd)
{
    // One deadline covers the whole read, however many recv calls it takes.
    int64_t deadline = NowMs() + ADMIN_CLIENT_DEADLINE_MS;
    std::string line;
    char buffer[512];
    for (;;) {
        if (m_stop || !WaitFor(fd, POLLIN, deadline))
            return;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        line.append(buffer, static_cast<size_t>(n));
        // Bytes after the first newline are dropped. A client that closes without a newline still
        // has what it sent handled as the line.
        if (line.find('\n') != std::string::npos)
            break;
        // The check follows the append, so the buffer may pass ADMIN_LINE_MAX by up to 511 bytes
        // before refusal.
        if (line.size() > ADMIN_LINE_MAX) {
            WriteAll(fd, "error: line too long\n", deadline);
            return;
        }
    }
    if (size_t end = line.find('\n'); end != std::string::npos)
        line.resize(end);
    // The promise is shared with the callback so a reply arriving after this function has returned
    // still has a live promise to set.
    auto promise = std::make_shared<std::promise<std::string>>();
    auto answer = promise->get_future();
    m_handle(std::move(line), [promise](const std::string& text) { promise->set_value(text); });
    // A fresh wait of ADMIN_CLIENT_DEADLINE_MS, separate from the read deadline; the writes below
    // also get deadlines of their own.
    if (answer.wait_for(std::chrono::milliseconds(ADMIN_CLIENT_DEADLINE_MS)) != std::future_status::ready) {
        WriteAll(fd, "error: the server did not answer in time\n", NowMs() + ADMIN_CLIENT_DEADLINE_MS);
        return;
    }
    WriteAll(fd, answer.get(), NowMs() + ADMIN_CLIENT_DEADLINE_MS);
}

int SendAdminCommand(const std::string& path, const std::string& line, std::string& reply)
{
    sockaddr_un addr;
    if (!MakeAddress(path, addr)) {
        reply = "admin socket path too long";
        return 2;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        reply = "cannot reach the server at " + path + ": " + std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return 2;
    }
    // Twice the server's limit, so it outlasts the server's wait for its own answer and the
    // server's timeout message can still arrive.
    int64_t deadline = NowMs() + 2 * ADMIN_CLIENT_DEADLINE_MS;
    bool sent = WriteAll(fd, line + "\n", deadline);
    reply.clear();
    char buffer[4096];
    // Reads until the server closes, the deadline passes or REPLY_MAX is reached. The last chunk
    // may carry the reply up to 4095 bytes past REPLY_MAX.
    while (sent && reply.size() < REPLY_MAX && WaitFor(fd, POLLIN, deadline)) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        reply.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    if (reply.empty()) {
        reply = "no answer from the server";
        return 2;
    }
    // Any non-empty reply that does not start with "ok" returns 1, whether or not it starts with
    // "error:".
    return reply.starts_with("ok") ? 0 : 1;
}

} // namespace server
