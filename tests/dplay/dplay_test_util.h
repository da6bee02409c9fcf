// Helpers shared by the session service tests: a receive signal that can be
// waited on, options with short time-outs on loopback, a peer wrapper that
// waits for messages with a deadline, a raw protocol client for hostile
// input, and forked child processes with line pipes.
#pragma once

#include "platform/dplay/address.h"
#include "platform/dplay/byte_io.h"
#include "platform/dplay/dplay.h"
#include "platform/dplay/identity.h"
#include "platform/dplay/wire.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dplay_test {

using namespace platform::dplay;

// Counts Set calls; WaitSet waits for the next one (bounded).
class TestSignal final : public ReceiveSignal {
public:
    void Set() override
    {
        std::lock_guard lock(m_mutex);
        ++m_count;
        m_cv.notify_all();
    }
    int Count()
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }
    bool WaitBeyond(int count, int ms)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_count > count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_count = 0;
};

inline DirectPlayOptions FastOptions()
{
    DirectPlayOptions o;
    o.keepAliveMs = 100;
    o.timeoutMs = 800;
    o.enumTimeoutMs = 500;
    o.bindAddress = "127.0.0.1";
    o.tcpPort = 0;
    o.lanPort = 0;
    o.lanBroadcast = "127.255.255.255";
    return o;
}

// For peers in other processes whose tests are not about time-outs: a
// forked peer can be kept off the CPU for a second or more when the machine
// is busy, and FastOptions' 800 ms would then drop it from the session.
// Deaths are still seen at once, by the closed socket.
inline DirectPlayOptions LoadTolerantOptions()
{
    DirectPlayOptions o = FastOptions();
    o.timeoutMs = 8000;
    o.enumTimeoutMs = 4000;
    return o;
}

inline const GUID TEST_APP { 0x4CE2E1A0, 0xE276, 0x11D0, { 0xAF, 0x68, 0x00, 0x20, 0xAF, 0x3F, 0x3C, 0xE1 } };

inline std::vector<uint8_t> TcpAddress(const std::string& host, uint16_t port)
{
    ProviderAddress a;
    a.provider = DPSPGUID_TCPIP;
    a.host = host;
    a.port = port;
    return BuildAddress(a);
}

// A message as the tests look at it.
struct Got {
    DPID from = 0;
    DPID to = 0;
    uint32_t sysType = 0;
    DPID playerId = 0;
    std::string name;
    std::vector<uint8_t> bytes;
};

// One object with one local player, on loopback.
class Peer {
public:
    explicit Peer(const GUID& provider = DPSPGUID_TCPIP, DirectPlayOptions options = FastOptions())
    {
        // A key of its own, as every agent has: hosts that ask for a key
        // proof (the lobby server) take it.
        if (options.identitySecretKey.empty()) {
            auto identity = platform::dplay::MakeIdentity();
            options.identitySecretKey.assign(identity.secretKey.begin(), identity.secretKey.end());
        }
        EXPECT_EQ(DirectPlayCreate(provider, &m_dp, options), DP_OK);
    }
    ~Peer()
    {
        if (m_dp != nullptr)
            m_dp->Release();
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    IDirectPlay4A* operator->() { return m_dp; }
    IDirectPlay4A* Get() { return m_dp; }

    HRESULT Host(uint32_t maxPlayers = 128, const char* name = "Quarn: The Conclave")
    {
        DPSESSIONDESC2 d;
        d.dwSize = DPSESSIONDESC2_SIZE;
        d.dwFlags = DPSESSION_KEEPALIVE | DPSESSION_DIRECTPLAYPROTOCOL | DPSESSION_OPTIMIZELATENCY;
        d.guidApplication = TEST_APP;
        d.dwMaxPlayers = maxPlayers;
        d.lpszSessionNameA = name;
        d.dwUser1 = 0x01003500;
        return m_dp->Open(&d, DPOPEN_CREATE);
    }

    // Enumerates and joins the last session reported. `names` gets each
    // callback in order: a session's name, or "(timed out)" for the last.
    HRESULT Join(std::vector<std::string>* names = nullptr)
    {
        DPSESSIONDESC2 e;
        e.dwSize = DPSESSIONDESC2_SIZE;
        e.guidApplication = TEST_APP;
        struct Ctx {
            std::optional<GUID> found;
            std::vector<std::string>* names;
            int timedOut = 0;
        } ctx { std::nullopt, names };
        HRESULT r = m_dp->EnumSessions(
            &e, 0,
            [](const DPSESSIONDESC2* d, uint32_t*, uint32_t flags, void* c) {
                auto* x = static_cast<Ctx*>(c);
                if (flags & DPESC_TIMEDOUT) {
                    ++x->timedOut;
                    if (x->names)
                        x->names->push_back("(timed out)");
                    return false;
                }
                x->found = d->guidInstance;
                if (x->names)
                    x->names->push_back(d->lpszSessionNameA ? d->lpszSessionNameA : "");
                return true;
            },
            &ctx, DPENUMSESSIONS_AVAILABLE);
        if (r != DP_OK)
            return r;
        EXPECT_EQ(ctx.timedOut, 1);
        if (!ctx.found)
            return DPERR_NOSESSIONS;
        DPSESSIONDESC2 j;
        j.dwSize = DPSESSIONDESC2_SIZE;
        j.dwFlags = 0xA040;
        j.guidInstance = *ctx.found;
        return m_dp->Open(&j, DPOPEN_JOIN);
    }

    // Points the object at a TCP/IP host on loopback and joins its session.
    HRESULT JoinAt(uint16_t port)
    {
        auto address = TcpAddress("127.0.0.1", port);
        HRESULT r = m_dp->InitializeConnection(address.data(), 0);
        return r != DP_OK ? r : Join();
    }

    // `flags`: DPPLAYER_SERVERPLAYER makes the lobby server's player.
    HRESULT CreatePlayer(const char* name, uint32_t flags = 0)
    {
        DPNAME n;
        n.dwSize = DPNAME_SIZE;
        n.lpszShortNameA = name;
        n.lpszLongNameA = name;
        return m_dp->CreatePlayer(&m_id, &n, &m_signal, nullptr, 0, flags);
    }

    DPID Id() const { return m_id; }
    TestSignal& Signal() { return m_signal; }

    // Takes one message if any waits.
    std::optional<Got> Poll()
    {
        alignas(8) static thread_local std::vector<uint64_t> storage(64 * 1024);
        DPID from = 0, to = 0;
        uint32_t size = static_cast<uint32_t>(storage.size() * 8);
        HRESULT r = m_dp->Receive(&from, &to, DPRECEIVE_ALL, storage.data(), &size);
        if (r == DPERR_NOMESSAGES)
            return std::nullopt;
        EXPECT_EQ(r, DP_OK) << ResultName(r);
        if (r != DP_OK)
            return std::nullopt;
        Got g;
        g.from = from;
        g.to = to;
        if (from == DPID_SYSMSG) {
            const auto* generic = reinterpret_cast<const DPMSG_GENERIC*>(storage.data());
            g.sysType = generic->dwType;
            if (g.sysType == DPSYS_CREATEPLAYERORGROUP) {
                const auto* m = reinterpret_cast<const DPMSG_CREATEPLAYERORGROUP*>(storage.data());
                g.playerId = m->dpId;
                g.name = m->dpnName.lpszShortNameA;
                g.bytes.assign(static_cast<const uint8_t*>(m->lpData),
                    static_cast<const uint8_t*>(m->lpData) + m->dwDataSize);
            } else if (g.sysType == DPSYS_DESTROYPLAYERORGROUP) {
                const auto* m = reinterpret_cast<const DPMSG_DESTROYPLAYERORGROUP*>(storage.data());
                g.playerId = m->dpId;
                g.name = m->dpnName.lpszShortNameA;
            } else if (g.sysType == DPSYS_SETPLAYERORGROUPDATA) {
                const auto* m = reinterpret_cast<const DPMSG_SETPLAYERORGROUPDATA*>(storage.data());
                g.playerId = m->dpId;
                g.bytes.assign(static_cast<const uint8_t*>(m->lpData),
                    static_cast<const uint8_t*>(m->lpData) + m->dwDataSize);
            } else if (g.sysType == DPSYS_SETPLAYERORGROUPNAME) {
                const auto* m = reinterpret_cast<const DPMSG_SETPLAYERORGROUPNAME*>(storage.data());
                g.playerId = m->dpId;
                g.name = m->dpnName.lpszShortNameA;
            }
        } else {
            auto* b = reinterpret_cast<const uint8_t*>(storage.data());
            g.bytes.assign(b, b + size);
        }
        return g;
    }

    // Waits (up to ms) for a message that `match` accepts; others are dropped.
    std::optional<Got> WaitFor(const std::function<bool(const Got&)>& match, int ms = 5000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            int seen = m_signal.Count();
            while (auto g = Poll()) {
                if (match(*g))
                    return g;
            }
            m_signal.WaitBeyond(seen, 50);
        }
        return std::nullopt;
    }

    std::optional<Got> WaitSystem(uint32_t type, DPID player, int ms = 5000)
    {
        return WaitFor(
            [&](const Got& g) { return g.sysType == type && (player == 0 || g.playerId == player); }, ms);
    }

private:
    IDirectPlay4A* m_dp = nullptr;
    DPID m_id = 0;
    TestSignal m_signal;
};

// A bare TCP client that speaks frames by hand, for hostile input.
class RawClient {
public:
    // `from`: the loopback address to connect from (127.0.0.0/8), so that a
    // test can play several machines; null: the system's choice.
    explicit RawClient(uint16_t port, const char* from = nullptr)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (from != nullptr) {
            sockaddr_in local {};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        int one = 1;
        if (m_fd >= 0)
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~RawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Connected() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }

    bool SendBytes(const std::vector<uint8_t>& b)
    {
        size_t off = 0;
        while (off < b.size()) {
            ssize_t n = ::send(m_fd, b.data() + off, b.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            off += static_cast<size_t>(n);
        }
        return true;
    }

    // Next frame (kind, body) within ms; nullopt on time-out or close.
    std::optional<std::pair<uint16_t, std::vector<uint8_t>>> ReadFrame(int ms = 3000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (true) {
            FrameHeader h;
            if (ParseFrameHeader(m_buffer.data(), m_buffer.size(), h) == HeaderStatus::Ok
                && m_buffer.size() >= WIRE_HEADER_SIZE + h.length) {
                std::vector<uint8_t> body(
                    m_buffer.begin() + WIRE_HEADER_SIZE, m_buffer.begin() + WIRE_HEADER_SIZE + h.length);
                m_buffer.erase(m_buffer.begin(), m_buffer.begin() + WIRE_HEADER_SIZE + h.length);
                return std::make_pair(h.kind, body);
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0)
                return std::nullopt;
            pollfd p { m_fd, POLLIN, 0 };
            if (::poll(&p, 1, static_cast<int>(left)) <= 0)
                continue;
            uint8_t tmp[65536];
            ssize_t n = ::recv(m_fd, tmp, sizeof tmp, 0);
            if (n <= 0) {
                m_closed = true;
                return std::nullopt;
            }
            m_buffer.insert(m_buffer.end(), tmp, tmp + n);
        }
    }

    // Reads frames until one of `kind` (others skipped).
    std::optional<std::vector<uint8_t>> ReadKind(FrameKind kind, int ms = 3000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            auto f = ReadFrame(100);
            if (f && f->first == static_cast<uint16_t>(kind))
                return f->second;
            if (m_closed)
                return std::nullopt;
        }
        return std::nullopt;
    }

    // True when the host closed the connection within ms.
    bool WaitClosed(int ms = 3000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!m_closed && std::chrono::steady_clock::now() < deadline)
            ReadFrame(50);
        return m_closed;
    }

    // Hello (join), the key proof when the host asks for one (with a key
    // made for this client), and the snapshot up to JoinComplete.
    bool JoinSession()
    {
        std::vector<uint8_t> b;
        HelloMsg h;
        EncodeHello(b, h);
        if (!SendBytes(b))
            return false;
        auto welcomeBody = ReadKind(FrameKind::Welcome);
        WelcomeMsg welcome;
        if (!welcomeBody || !ParseWelcome(*welcomeBody, welcome) || welcome.result != DP_OK)
            return false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
        while (std::chrono::steady_clock::now() < deadline) {
            auto f = ReadFrame(100);
            if (m_closed)
                return false;
            if (!f)
                continue;
            if (f->first == static_cast<uint16_t>(FrameKind::JoinComplete))
                return true;
            Challenge challenge;
            if (f->first == static_cast<uint16_t>(FrameKind::KeyChallenge)
                && ParseKeyChallenge(f->second, challenge)) {
                Identity identity = MakeIdentity();
                KeyProofMsg proof;
                proof.publicKey = identity.publicKey;
                proof.signature = SignKeyProof(identity, challenge, welcome.session.instance);
                b.clear();
                EncodeKeyProof(b, proof);
                if (!SendBytes(b))
                    return false;
            }
        }
        return false;
    }

    // Creates a player; its id or 0.
    DPID CreatePlayer(const std::string& name, HRESULT* result = nullptr, uint32_t wireFlags = 0)
    {
        std::vector<uint8_t> b;
        PlayerMsg m;
        m.requestId = ++m_request;
        m.flags = wireFlags;
        m.shortName = name;
        m.longName = name;
        EncodeCreatePlayer(b, m);
        SendBytes(b);
        auto body = ReadKind(FrameKind::CreatePlayerResult);
        if (!body)
            return 0;
        CreateResultMsg r;
        if (!ParseCreateResult(*body, r))
            return 0;
        if (result)
            *result = r.result;
        return r.result == DP_OK ? r.id : 0;
    }

private:
    int m_fd = -1;
    bool m_closed = false;
    uint32_t m_request = 0;
    std::vector<uint8_t> m_buffer;
};

// A forked child running `body` with two line pipes; killed and reaped when
// the handle goes. Fork children before the test starts any thread.
class Child {
public:
    using Body = std::function<int(Child&)>;

    explicit Child(Body body, unsigned alarmSeconds = 30)
    {
        int toChild[2], toParent[2];
        if (::pipe(toChild) != 0 || ::pipe(toParent) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(toChild[1]);
            ::close(toParent[0]);
            m_in = toChild[0];
            m_out = toParent[1];
            ::alarm(alarmSeconds); // a child never outlives a stuck test
            int code = body(*this);
            ::_exit(code);
        }
        ::close(toChild[0]);
        ::close(toParent[1]);
        m_out = toChild[1];
        m_in = toParent[0];
    }
    ~Child()
    {
        Kill(SIGKILL);
        Reap();
        if (m_in >= 0)
            ::close(m_in);
        if (m_out >= 0)
            ::close(m_out);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return m_pid; }
    void Kill(int sig)
    {
        if (m_pid > 0 && !m_reaped)
            ::kill(m_pid, sig);
    }
    // Exit code, or -signal; waits up to ms.
    int Reap(int ms = 5000)
    {
        if (m_pid <= 0 || m_reaped)
            return m_status;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (true) {
            int status = 0;
            pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_reaped = true;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
                return m_status;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                m_reaped = true;
                m_status = -SIGKILL;
                return m_status;
            }
            ::usleep(10000);
        }
    }

    void WriteLine(const std::string& line)
    {
        std::string l = line + "\n";
        [[maybe_unused]] ssize_t n = ::write(m_out, l.data(), l.size());
    }
    // Next line within ms (without the line feed); nullopt on time-out or EOF.
    std::optional<std::string> ReadLine(int ms = 10000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (true) {
            auto nl = m_pending.find('\n');
            if (nl != std::string::npos) {
                std::string line = m_pending.substr(0, nl);
                m_pending.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0)
                return std::nullopt;
            pollfd p { m_in, POLLIN, 0 };
            if (::poll(&p, 1, static_cast<int>(left)) <= 0)
                continue;
            char buf[512];
            ssize_t n = ::read(m_in, buf, sizeof buf);
            if (n <= 0)
                return std::nullopt;
            m_pending.append(buf, static_cast<size_t>(n));
        }
    }
    // Reads lines until one starting with `prefix`; returns the rest of it.
    // When none comes, the lines passed over are printed: they usually say
    // why (the session was lost, a send failed).
    std::optional<std::string> Expect(const std::string& prefix, int ms = 10000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::string skipped;
        while (true) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now())
                            .count();
            auto line = left > 0 ? ReadLine(static_cast<int>(left)) : std::nullopt;
            if (!line) {
                std::fprintf(stderr, "child %d: no '%s' within %d ms; passed over:\n%s",
                    static_cast<int>(m_pid), prefix.c_str(), ms,
                    skipped.empty() ? "(nothing)\n" : skipped.c_str());
                return std::nullopt;
            }
            if (line->rfind(prefix, 0) == 0)
                return line->substr(prefix.size());
            skipped += "  " + *line + "\n";
        }
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    bool m_reaped = false;
    int m_status = 0;
    std::string m_pending;
};

// A local-network host played by the test: a UDP socket on a free port that
// answers the first datagram it gets (within 5 s) with `replies`, one
// datagram each.
class FakeResponder {
public:
    explicit FakeResponder(std::vector<std::vector<uint8_t>> replies)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            socklen_t len = sizeof a;
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
            m_port = ntohs(a.sin_port);
        }
        m_thread = std::thread([this, replies = std::move(replies)] {
            pollfd p { m_fd, POLLIN, 0 };
            if (::poll(&p, 1, 5000) <= 0)
                return;
            uint8_t request[2048];
            sockaddr_in from {};
            socklen_t fromLen = sizeof from;
            if (::recvfrom(m_fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &fromLen)
                <= 0)
                return;
            for (const auto& d : replies)
                ::sendto(m_fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
        });
    }
    ~FakeResponder()
    {
        Finish();
        ::close(m_fd);
    }
    FakeResponder(const FakeResponder&) = delete;
    FakeResponder& operator=(const FakeResponder&) = delete;

    // The port to enumerate on; 0 when the socket could not be bound.
    uint16_t Port() const { return m_port; }
    // Waits until it has answered (or given up).
    void Finish()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
};

// Two pseudo-terminals joined by socat, as a serial line between `A()` and
// `B()`. Construct it before the test starts any thread (it forks).
class PtyPair {
public:
    static bool SocatInstalled() { return std::system("command -v socat >/dev/null 2>&1") == 0; }

    PtyPair()
        : m_dir(std::filesystem::temp_directory_path() / ("dplay-pty-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_dir);
        std::string a = A(), b = B();
        m_socat = std::make_unique<Child>([a, b](Child&) {
            ::execlp("socat", "socat", ("pty,raw,echo=0,link=" + a).c_str(),
                ("pty,raw,echo=0,link=" + b).c_str(), static_cast<char*>(nullptr));
            return 127;
        });
        for (int i = 0; i < 200 && !Ready(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~PtyPair()
    {
        m_socat.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool Ready() const { return std::filesystem::exists(A()) && std::filesystem::exists(B()); }
    std::string A() const { return (m_dir / "a").string(); }
    std::string B() const { return (m_dir / "b").string(); }
    // The line going dead.
    void Cut() { m_socat->Kill(SIGKILL); }

private:
    std::filesystem::path m_dir;
    std::unique_ptr<Child> m_socat;
};

} // namespace dplay_test
