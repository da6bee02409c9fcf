// The admin channel over a Unix socket (mode 0600, so only the server's own
// user may send commands): one command line per connection, answered with
// the command's reply, then closed. The same file holds the client that
// `orbweave-server ctl` uses.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace server {

// How long one client may take to send its line, and how long the server
// waits for its own answer, in ms.
constexpr int ADMIN_CLIENT_DEADLINE_MS = 5000;

class AdminSocket {
public:
    // `handle` gets the line and a callback for the reply (callable from any
    // thread, once). Null with `error` set when the socket cannot be made.
    using Handler = std::function<void(std::string line, std::function<void(const std::string&)> reply)>;
    [[nodiscard]] static std::unique_ptr<AdminSocket> Start(
        const std::string& path, Handler handle, std::string& error);
    ~AdminSocket(); // stops the thread and removes the socket file
    AdminSocket(const AdminSocket&) = delete;
    AdminSocket& operator=(const AdminSocket&) = delete;

private:
    AdminSocket() = default;
    void Serve();
    void ServeClient(int fd);

    std::string m_path;
    Handler m_handle;
    int m_fd = -1;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

// Sends one command line to the server at `path` and collects the reply.
// 0 when the reply starts with "ok"; 1 for an "error:" reply; 2 when the
// server cannot be reached or does not answer in time (`reply` says why).
[[nodiscard]] int SendAdminCommand(const std::string& path, const std::string& line, std::string& reply);

} // namespace server
