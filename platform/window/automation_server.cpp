// The automation server: a Unix socket (mode 0600) that takes one JSON
// request per line and answers one line each. One thread accepts, one thread
// serves each connection (at most AUTOMATION_MAX_CLIENTS); all of them wake
// from poll() on a pipe when the server stops, so stopping never waits on a
// peer. The socket file is removed when the server stops or the process exits.
#include "platform/window/automation.h"
#include "platform/window/automation_json.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::window {

// Takes one request line without its newline and returns the response line, also without one;
// ServeClient appends the '\n' and passes the server's stopping flag along.
std::string HandleAutomationRequestWithStop(std::string_view line, const std::atomic<bool>* stop);

namespace {

    // Caps both the number of live connections, beyond which AcceptLoop answers "too many clients"
    // and closes, and the listen backlog in OpenListener.
    constexpr int AUTOMATION_MAX_CLIENTS = 8;
    // A request line longer than this is answered with "request too long" and never handled; see
    // ServeClient for how an unfinished long line is skipped.
    constexpr size_t AUTOMATION_MAX_LINE = json::JSON_MAX_INPUT;

    // One connection. Its serving thread only shuts the socket down; the fd is closed by
    // ReapFinished or StopAutomation after the thread is joined, so the fd number cannot be reused
    // while the entry is still in the list.
    struct Client {
        int fd = -1;
        std::thread thread;
        // Stored by ServeClient as its very last step, so a reaper that sees true can join the
        // thread without waiting on it.
        std::atomic<bool> finished { false };
    };

    // State shared by the accept thread, every client thread and StopAutomation; `mutex` guards
    // only `clients`.
    struct Server {
        std::mutex mutex;
        std::string path;
        int listenFd = -1;
        int wakeRead = -1;
        // Nobody ever reads the wake pipe, so once StopAutomation writes its one byte, wakeRead
        // stays readable and wakes every poll() on it, including polls that start later.
        int wakeWrite = -1;
        std::atomic<bool> stopping { false };
        std::thread acceptThread;
        std::vector<std::unique_ptr<Client>> clients;
    };

    // Guards g_server; one server per process, so StartAutomation returns 1 while one exists.
    std::mutex g_serverMutex;
    std::unique_ptr<Server> g_server;

    // The path removed at exit even if nobody stopped the server. A fixed buffer:
    // the exit handler must not depend on objects that may already be destroyed.
    char g_exitPath[sizeof(sockaddr_un::sun_path)] = {};
    // Lets atexit be registered once however many times the server is started and stopped.
    std::once_flag g_exitHandler;

    // StopAutomation empties g_exitPath after unlinking, so the handler does nothing once the
    // server was stopped normally.
    void RemoveSocketAtExit()
    {
        if (g_exitPath[0]) {
            ::unlink(g_exitPath);
        }
    }

    // Sends every byte or returns false. MSG_NOSIGNAL turns a closed peer into an EPIPE failure
    // instead of a SIGPIPE; EAGAIN waits up to 5000 ms for the socket to become writable.
    bool WriteAll(int fd, std::string_view data)
    {
        while (!data.empty()) {
            ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    pollfd p { fd, POLLOUT, 0 };
                    if (::poll(&p, 1, 5000) <= 0) {
                        return false; // a client that does not read is dropped
                    }
                    continue;
                }
                return false;
            }
            // A partial send drops what went out and loops for the rest.
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // Builds {"ok":false,"error":...} without a newline; callers append it.
    std::string ErrorLine(const char* error)
    {
        std::string out;
        json::ObjectWriter o(out);
        o.Field("ok", false).Field("error", error);
        o.End();
        return out;
    }

    // Answers requests in the order they arrive: each complete line is handled and its answer
    // written before the next is looked at, and `buffer` keeps an unfinished line across reads.
    void ServeClient(Server& server, Client& client)
    {
        std::string buffer;
        bool discarding = false; // inside a line that was too long
        char chunk[4096];
        while (!server.stopping.load()) {
            // No time-out; only data, a closed peer or the wake pipe ends the wait.
            pollfd fds[2] = { { client.fd, POLLIN, 0 }, { server.wakeRead, POLLIN, 0 } };
            int ready = ::poll(fds, 2, -1);
            if (ready < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            // A stop wins over pending client data, so no new request starts once stopping is set.
            if (fds[1].revents || server.stopping.load()) {
                break;
            }
            ssize_t n = ::recv(client.fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break; // the peer closed or failed
            }
            buffer.append(chunk, static_cast<size_t>(n));
            // Offset of the first byte not yet consumed; everything before it is erased after the
            // inner loop, which is why `line` may view into `buffer` until then.
            size_t start = 0;
            bool alive = true;
            while (alive) {
                size_t end = buffer.find('\n', start);
                if (end == std::string::npos) {
                    break;
                }
                std::string_view line(buffer.data() + start, end - start);
                start = end + 1;
                // The newline that ends an overlong line: its tail is dropped without a second
                // answer, since the error was sent when the buffer overflowed.
                if (discarding) {
                    discarding = false;
                    continue;
                }
                // Accepts CRLF line endings as well as bare LF.
                if (!line.empty() && line.back() == '\r') {
                    line.remove_suffix(1);
                }
                // Blank lines get no answer at all.
                if (line.empty()) {
                    continue;
                }
                // The overflow check below only runs after a whole chunk is split, so a line that
                // passes the limit and ends within the same 4096-byte chunk lands here instead;
                // such a line can be up to AUTOMATION_MAX_LINE + 4096 bytes.
                if (line.size() > AUTOMATION_MAX_LINE) {
                    alive = WriteAll(client.fd, ErrorLine("request too long") + "\n");
                    continue;
                }
                // Synchronous: this client is not read again until the handler returns and the
                // answer is written.
                std::string response = HandleAutomationRequestWithStop(line, &server.stopping) + "\n";
                alive = WriteAll(client.fd, response);
            }
            buffer.erase(0, start);
            if (!alive) {
                break;
            }
            // After the erase only an unfinished line is left, so more than the limit here means
            // that line is already too long; it is dropped now rather than buffered without bound.
            if (buffer.size() > AUTOMATION_MAX_LINE) {
                // Answer once, then skip the rest of the line.
                buffer.clear();
                if (!discarding) {
                    discarding = true;
                    if (!WriteAll(client.fd, ErrorLine("request too long") + "\n")) {
                        break;
                    }
                }
            }
        }
        ::shutdown(client.fd, SHUT_RDWR);
        // After this store the thread touches nothing of the Client, which ReapFinished may then
        // join and destroy.
        client.finished.store(true);
    }

    // Joins and closes the connections whose threads have finished; it runs on the accept thread
    // each time its poll() returns, so a finished client stays in the list until then.
    void ReapFinished(Server& server)
    {
        std::lock_guard lock(server.mutex);
        for (auto it = server.clients.begin(); it != server.clients.end();) {
            if ((*it)->finished.load()) {
                (*it)->thread.join();
                ::close((*it)->fd);
                it = server.clients.erase(it);
            } else {
                ++it;
            }
        }
    }

    void AcceptLoop(Server& server)
    {
        while (!server.stopping.load()) {
            pollfd fds[2] = { { server.listenFd, POLLIN, 0 }, { server.wakeRead, POLLIN, 0 } };
            // No time-out: an idle program must not wake up for nothing.
            int ready = ::poll(fds, 2, -1);
            // EINTR falls through to the reap and then to the `ready <= 0` test, which loops
            // again.
            if (ready < 0 && errno != EINTR) {
                break;
            }
            // Reaping before the limit check means a client that has finished never counts against
            // a new connection.
            ReapFinished(server);
            if (server.stopping.load() || fds[1].revents) {
                break;
            }
            // Only a readable listening socket leads to accept; anything else polls again.
            if (ready <= 0 || !(fds[0].revents & POLLIN)) {
                continue;
            }
            // A failed accept is ignored and the loop keeps serving.
            int fd = ::accept4(server.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            std::lock_guard lock(server.mutex);
            if (server.clients.size() >= AUTOMATION_MAX_CLIENTS) {
                WriteAll(fd, ErrorLine("too many clients") + "\n");
                ::close(fd);
                continue;
            }
            auto client = std::make_unique<Client>();
            client->fd = fd;
            // The Client lives on the heap, so this pointer stays valid after the unique_ptr moves
            // into the vector, until ReapFinished or StopAutomation destroys it after joining the
            // thread.
            Client* raw = client.get();
            // Capturing the Server by reference holds because StopAutomation joins every client
            // thread before the Server is destroyed.
            client->thread = std::thread([&server, raw] { ServeClient(server, *raw); });
            server.clients.push_back(std::move(client));
        }
    }

    // True when a live server answers on `path`.
    bool SomeoneListens(const sockaddr_un& address)
    {
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe < 0) {
            return false;
        }
        bool live = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        return live;
    }

    // 0 with the listening fd in fdOut; 1 on failure, mostly with a message on stderr.
    int OpenListener(const std::string& path, int& fdOut)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The path and its terminating NUL must fit in sun_path, so the longest usable path is
        // sizeof sun_path - 1 characters.
        if (path.empty() || path.size() >= sizeof address.sun_path) {
            std::fprintf(stderr, "automation: socket path too long: %s\n", path.c_str());
            return 1;
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        struct stat info { };
        // lstat does not follow links, so a symbolic link at the path counts as "not a socket" and
        // is refused rather than followed.
        if (::lstat(path.c_str(), &info) == 0) {
            if (!S_ISSOCK(info.st_mode)) {
                std::fprintf(stderr, "automation: %s exists and is not a socket\n", path.c_str());
                return 1;
            }
            if (SomeoneListens(address)) {
                std::fprintf(stderr, "automation: %s is served by another process\n", path.c_str());
                return 1;
            }
            ::unlink(path.c_str()); // left behind by a process that died
        }
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return 1;
        }
        // The socket file takes its mode from the socket at bind time: only this
        // user may connect, from the first instant the path exists.
        ::fchmod(fd, 0600);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            std::fprintf(stderr, "automation: cannot bind %s: %s\n", path.c_str(), std::strerror(errno));
            ::close(fd);
            return 1;
        }
        ::chmod(path.c_str(), 0600);
        // bind already created the socket file, so a failing listen must remove it too.
        if (::listen(fd, AUTOMATION_MAX_CLIENTS) != 0) {
            ::close(fd);
            ::unlink(path.c_str());
            return 1;
        }
        fdOut = fd;
        return 0;
    }

} // namespace

// An unset or empty ORBWEAVE_AUTOMATION means no server and returns 0, not an error.
int StartAutomationFromEnvironment()
{
    const char* path = std::getenv("ORBWEAVE_AUTOMATION");
    if (!path || !*path) {
        return 0;
    }
    return StartAutomation(path);
}

// 0 once the accept thread runs; 1 when a server already exists or any setup step fails, after
// undoing the earlier steps.
int StartAutomation(std::string_view socketPath)
{
    std::lock_guard lock(g_serverMutex);
    if (g_server) {
        return 1;
    }
    auto server = std::make_unique<Server>();
    server->path = std::string(socketPath);
    if (OpenListener(server->path, server->listenFd) != 0) {
        return 1;
    }
    int pipeFds[2];
    // Non-blocking, so the single wake byte in StopAutomation never blocks the stopping thread.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(server->listenFd);
        ::unlink(server->path.c_str());
        return 1;
    }
    server->wakeRead = pipeFds[0];
    server->wakeWrite = pipeFds[1];
    // Fits because OpenListener rejected any path of sun_path size or more.
    std::memcpy(g_exitPath, server->path.c_str(), server->path.size() + 1);
    std::call_once(g_exitHandler, [] { std::atexit(RemoveSocketAtExit); });
    Server* raw = server.get();
    server->acceptThread = std::thread([raw] { AcceptLoop(*raw); });
    g_server = std::move(server);
    return 0;
}

// Takes the server out of g_server under the lock, then stops it without holding that lock; a
// second call finds nothing and returns.
void StopAutomation()
{
    std::unique_ptr<Server> server;
    {
        std::lock_guard lock(g_serverMutex);
        server = std::move(g_server);
    }
    if (!server) {
        return;
    }
    // Set before the wake byte, so any thread woken, or looping round, sees the stop.
    server->stopping.store(true);
    char wake = 1;
    (void)!::write(server->wakeWrite, &wake, 1);
    // The accept thread is joined first, so no client can be added while the list is walked below.
    server->acceptThread.join();
    {
        // Shutting each socket down makes a client thread blocked in recv or send return at once
        // instead of waiting on its peer.
        std::lock_guard lock(server->mutex);
        for (auto& client : server->clients) {
            ::shutdown(client->fd, SHUT_RDWR);
        }
    }
    // Join before close, so no thread still uses the fd when it is released.
    for (auto& client : server->clients) {
        client->thread.join();
        ::close(client->fd);
    }
    ::close(server->listenFd);
    ::close(server->wakeRead);
    ::close(server->wakeWrite);
    ::unlink(server->path.c_str());
    // The atexit handler must not unlink the path once this server no longer owns it.
    g_exitPath[0] = '\0';
}

} // namespace platform::window
