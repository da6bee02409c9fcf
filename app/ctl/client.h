// The socket side of orbweave-ctl: one connection to a program's automation
// socket, one request line out, one response line back, each step bounded by
// a deadline.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace ctl {

// Longest response line we accept: a PNG of a large screen travels as base64
// in one line.
constexpr size_t CLIENT_MAX_RESPONSE = size_t(256) << 20;

enum class ClientError { None, Connect, Io, TimedOut, TooLong, Closed };

class Client {
public:
    Client() = default;
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Connects to the Unix socket at `path`. On failure `error` says why.
    ClientError Connect(
        const std::string& path, std::chrono::steady_clock::time_point deadline, std::string& error);
    // Sends `request` (one line, no line feed) and reads the response line.
    ClientError Exchange(std::string_view request, std::chrono::steady_clock::time_point deadline,
        std::string& response, std::string& error);

private:
    int m_fd = -1;
    std::string m_pending; // bytes read past the last line feed
};

} // namespace ctl
