// Benchmarks of the session service against plain TCP measured in the same
// run: round trips and message rates through the host against a plain relay
// process, a broadcast to 127 players against writing the same bytes to 127
// sockets, how the broadcast scales from 32 to 128 players, and what 1,000
// idle players cost the host. Each service figure and its baseline are
// measured in turns within one benchmark, so both see the same load on a
// shared machine. All traffic stays on loopback; every loop is bounded in
// count and time. A summary of ratios is printed at the end.
#include "platform/dplay/address.h"
#include "platform/dplay/byte_io.h"
#include "platform/dplay/dplay.h"
#include "platform/dplay/session_host.h"
#include "platform/dplay/wire.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform::dplay;
using Clock = std::chrono::steady_clock;

namespace {

const GUID BENCH_APP { 0xB0B0B0B0, 1, 2, { 3, 4, 5, 6, 7, 8, 9, 10 } };
const uint32_t SIZES[] = { 48, 1024, 13 * 1024 };

// Results gathered for the summary, by name.
std::map<std::string, double> g_results;

double Micros(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// ---------------------------------------------------------------------------
// Plain sockets.

int Listen(uint16_t& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 1024);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

int Connect(uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool WriteAll(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// A message as the plain relay carries it: u32 length, then the bytes.
void Frame(const std::vector<uint8_t>& message, std::vector<uint8_t>& out)
{
    out.resize(4 + message.size());
    StoreU32(out.data(), static_cast<uint32_t>(message.size()));
    std::memcpy(out.data() + 4, message.data(), message.size());
}

// Messages on the plain relay: u32 length, then the bytes. Read in big
// chunks, as the service's links read, into a buffer that is allocated once:
// a reader that zeroed 64 KiB before every read would charge small writes
// far more than large ones.
class MessageReader {
public:
    explicit MessageReader(int fd)
        : m_fd(fd)
        , m_buffer(256 * 1024)
    {
    }
    bool Next(std::vector<uint8_t>& out)
    {
        while (true) {
            size_t have = m_end - m_begin;
            if (have >= 4) {
                uint32_t n = LoadU32(m_buffer.data() + m_begin);
                if (have - 4 >= n) {
                    const uint8_t* p = m_buffer.data() + m_begin + 4;
                    out.assign(p, p + n);
                    m_begin += 4 + n;
                    return true;
                }
                if (4 + n > m_buffer.size())
                    m_buffer.resize(4 + n);
            }
            // Room for the rest: the unread bytes move to the front.
            if (m_begin > 0) {
                std::memmove(m_buffer.data(), m_buffer.data() + m_begin, have);
                m_begin = 0;
                m_end = have;
            }
            ssize_t r = ::recv(m_fd, m_buffer.data() + m_end, m_buffer.size() - m_end, 0);
            if (r <= 0)
                return false;
            m_end += static_cast<size_t>(r);
        }
    }

private:
    int m_fd;
    std::vector<uint8_t> m_buffer;
    size_t m_begin = 0;
    size_t m_end = 0;
};

// ---------------------------------------------------------------------------
// Middle processes, forked before any thread exists.

struct ChildProcess {
    pid_t pid = -1;
    int control = -1; // closing it tells the child to end
    uint16_t port = 0;
};

void EndChild(ChildProcess& c)
{
    if (c.pid <= 0)
        return;
    ::close(c.control);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(c.pid, nullptr, WNOHANG) == c.pid)
            return;
        ::usleep(10000);
    }
    ::kill(c.pid, SIGKILL);
    ::waitpid(c.pid, nullptr, 0);
}

// Runs body(controlFd, reportPort) in a child; the child's port comes back.
template <class Body> ChildProcess Spawn(Body body)
{
    int report[2], control[2];
    if (::pipe(report) != 0 || ::pipe(control) != 0)
        return {};
    ChildProcess c;
    c.pid = ::fork();
    if (c.pid == 0) {
        ::close(report[0]);
        ::close(control[1]);
        ::alarm(600); // a benchmark's helper never outlives it for long
        body(control[0], report[1]);
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(control[0]);
    c.control = control[1];
    uint16_t port = 0;
    if (::read(report[0], &port, sizeof port) != sizeof port)
        port = 0;
    ::close(report[0]);
    c.port = port;
    return c;
}

// The plain relay: pairs connections as they come (first with second, third
// with fourth...) and copies what one sends to the other. It is the baseline
// with the same batching as the host: each wake-up reads what is there (up to
// 256 KiB) and writes it on in one write; it never waits for more, and it
// does no work per message (the host must parse, check and restamp each).
void RelayMain(int control, int report)
{
    uint16_t port = 0;
    int listener = Listen(port);
    [[maybe_unused]] ssize_t w = ::write(report, &port, sizeof port);
    std::vector<pollfd> fds = { { control, POLLIN, 0 }, { listener, POLLIN, 0 } };
    std::map<int, int> peer;
    std::vector<int> waiting;
    std::vector<uint8_t> buffer(256 * 1024);
    while (true) {
        if (::poll(fds.data(), fds.size(), 1000) < 0)
            break;
        if (fds[0].revents)
            break; // the benchmark closed the control pipe
        if (fds[1].revents & POLLIN) {
            int fd = ::accept(listener, nullptr, nullptr);
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            waiting.push_back(fd);
            if (waiting.size() == 2) {
                peer[waiting[0]] = waiting[1];
                peer[waiting[1]] = waiting[0];
                fds.push_back({ waiting[0], POLLIN, 0 });
                fds.push_back({ waiting[1], POLLIN, 0 });
                waiting.clear();
            }
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = ::recv(fds[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n <= 0) {
                fds[i].fd = -1;
                continue;
            }
            WriteAll(peer[fds[i].fd], buffer.data(), static_cast<size_t>(n));
        }
    }
}

// A session host with no player of its own, on a free port.
void HostMain(int control, int report, uint32_t maxPlayers)
{
    DirectPlayOptions o = DefaultOptions();
    o.bindAddress = "127.0.0.1";
    o.tcpPort = 0;
    o.lanPort = 0;
    IDirectPlay4A* dp = nullptr;
    uint16_t port = 0;
    if (DirectPlayCreate(DPSPGUID_TCPIP, &dp, o) == DP_OK) {
        DPSESSIONDESC2 d;
        d.dwSize = DPSESSIONDESC2_SIZE;
        d.guidApplication = BENCH_APP;
        d.dwMaxPlayers = maxPlayers;
        d.lpszSessionNameA = "bench";
        if (dp->Open(&d, DPOPEN_CREATE) == DP_OK)
            port = dp->GetListenPort();
    }
    [[maybe_unused]] ssize_t w = ::write(report, &port, sizeof port);
    char c;
    while (::read(control, &c, 1) > 0) { }
    if (dp)
        dp->Release();
}

ChildProcess g_relay, g_host, g_idleHost;

struct ProcSample {
    double cpuSeconds = 0;
    double rssKiB = 0;
};

ProcSample SampleProcess(pid_t pid)
{
    ProcSample s;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close != std::string::npos) {
        std::istringstream in(text.substr(close + 2));
        std::string field;
        unsigned long utime = 0, stime = 0;
        for (int i = 3; i <= 15; ++i) {
            in >> field;
            if (i == 14)
                utime = std::stoul(field);
            if (i == 15)
                stime = std::stoul(field);
        }
        s.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            s.rssKiB = std::stod(line.substr(6));
    }
    return s;
}

// CPU seconds used so far by this process (all its threads) and by `child`.
// Unlike wall time, the machine's other load does not enter it.
double CpuSeconds(const ChildProcess& child)
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime) + SampleProcess(child.pid).cpuSeconds;
}

// ---------------------------------------------------------------------------
// A joined player in this process.

// An auto-reset event, as a program would make one: setting it when it is
// already set costs no lock (the service sets it again after every Receive
// that leaves messages waiting).
class Signal final : public ReceiveSignal {
public:
    void Set() override
    {
        if (m_set.exchange(true))
            return;
        // The lock orders this with a waiter between its test and its sleep.
        {
            std::lock_guard lock(m_mutex);
        }
        m_cv.notify_one();
    }
    void Wait(int ms)
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_set.load(); });
        m_set = false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::atomic<bool> m_set { false };
};

struct Player {
    IDirectPlay4A* dp = nullptr;
    DPID id = 0;
    Signal signal;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(DP_MAX_MESSAGE_SIZE);

    bool Join(uint16_t port, const char* name)
    {
        DirectPlayOptions o = DefaultOptions();
        o.lanPort = 0;
        if (DirectPlayCreate(DPSPGUID_TCPIP, &dp, o) != DP_OK)
            return false;
        ProviderAddress a;
        a.provider = DPSPGUID_TCPIP;
        a.host = "127.0.0.1";
        a.port = port;
        auto address = BuildAddress(a);
        dp->InitializeConnection(address.data(), 0);
        DPSESSIONDESC2 d;
        d.dwSize = DPSESSIONDESC2_SIZE;
        if (dp->Open(&d, DPOPEN_JOIN) != DP_OK)
            return false;
        DPNAME n;
        n.dwSize = DPNAME_SIZE;
        n.lpszShortNameA = name;
        return dp->CreatePlayer(&id, &n, &signal, nullptr, 0, 0) == DP_OK;
    }
    ~Player()
    {
        if (dp)
            dp->Release();
    }
    // Next application message (system messages skipped); its size, or -1.
    // ReceiveWait reads the clock only when the queue is empty: the plain
    // relay's reader does not read it per message either. While it waits,
    // this thread reads the connection itself (a program blocked in recv).
    int64_t Next(DPID& from, int ms = 5000)
    {
        while (true) {
            DPID to;
            uint32_t size = static_cast<uint32_t>(buffer.size());
            HRESULT r = dp->ReceiveWait(&from, &to, DPRECEIVE_ALL, buffer.data(), &size, ms);
            if (r == DP_OK && from != DPID_SYSMSG)
                return size;
            if (r == DPERR_NOMESSAGES)
                return -1;
        }
    }
};

// ---------------------------------------------------------------------------
// Round trips.

struct Percentiles {
    double median = 0;
    double p99 = 0;
};

Percentiles Summarise(std::vector<double>& v)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return {};
    return { v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)] };
}

// The machine these run on is shared: its load changes from one second to
// the next. So the service and its baseline take turns in short blocks within
// one benchmark, and both see the same conditions.

// A round trip through the plain relay: A writes, B echoes, A reads.
class RelayRoundTrip {
public:
    explicit RelayRoundTrip(uint32_t size)
        : m_a(Connect(g_relay.port))
        , m_b(Connect(g_relay.port))
        , m_frame(4 + size, 'r')
        , m_replies(m_a)
    {
        StoreU32(m_frame.data(), size);
        m_echo = std::thread([this] {
            std::vector<uint8_t> m;
            std::vector<uint8_t> out;
            MessageReader reader(m_b);
            while (reader.Next(m)) {
                Frame(m, out);
                WriteAll(m_b, out.data(), out.size());
            }
        });
    }
    ~RelayRoundTrip()
    {
        ::shutdown(m_a, SHUT_RDWR);
        ::shutdown(m_b, SHUT_RDWR);
        m_echo.join();
        ::close(m_a);
        ::close(m_b);
    }
    bool Ok() const { return m_a >= 0 && m_b >= 0; }
    // Microseconds, or a negative value when the echo did not come back.
    double Once()
    {
        auto t0 = Clock::now();
        WriteAll(m_a, m_frame.data(), m_frame.size());
        if (!m_replies.Next(m_reply))
            return -1;
        return Micros(Clock::now() - t0);
    }

private:
    int m_a;
    int m_b;
    std::vector<uint8_t> m_frame;
    std::vector<uint8_t> m_reply;
    MessageReader m_replies;
    std::thread m_echo;
};

// The plain relay again, with ends shaped like any service that must set the
// program's event: a network thread reads the socket and hands each message
// to the program's thread, which sleeps on an event until one is there. Not a
// goal's baseline: it shows what that one hand-over at each receiving end
// costs by itself on this machine, the least a session service pays for
// Receive and its event over a program blocked in recv.
class HandOverEnd {
public:
    explicit HandOverEnd(int fd)
        : m_fd(fd)
        , m_reader([this] {
            MessageReader messages(m_fd);
            std::vector<uint8_t> m;
            while (messages.Next(m)) {
                {
                    std::lock_guard lock(m_mutex);
                    m_queue.push_back(m);
                }
                m_signal.Set();
            }
        })
    {
    }
    ~HandOverEnd()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        m_reader.join();
        ::close(m_fd);
    }
    int Fd() const { return m_fd; }
    bool Next(std::vector<uint8_t>& out, int ms)
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (true) {
            {
                std::lock_guard lock(m_mutex);
                if (!m_queue.empty()) {
                    out.swap(m_queue.front());
                    m_queue.pop_front();
                    return true;
                }
            }
            if (Clock::now() >= deadline)
                return false;
            m_signal.Wait(50);
        }
    }

private:
    int m_fd;
    std::mutex m_mutex;
    std::deque<std::vector<uint8_t>> m_queue;
    Signal m_signal;
    std::thread m_reader;
};

class HandOverRoundTrip {
public:
    explicit HandOverRoundTrip(uint32_t size)
        : m_frame(4 + size, 'h')
    {
        int a = Connect(g_relay.port);
        int b = Connect(g_relay.port);
        if (a < 0 || b < 0) {
            ::close(a);
            ::close(b);
            return;
        }
        StoreU32(m_frame.data(), size);
        m_a = std::make_unique<HandOverEnd>(a);
        m_b = std::make_unique<HandOverEnd>(b);
        m_echo = std::thread([this] {
            std::vector<uint8_t> m;
            std::vector<uint8_t> out;
            while (!m_stop) {
                if (!m_b->Next(m, 200))
                    continue;
                Frame(m, out);
                WriteAll(m_b->Fd(), out.data(), out.size());
            }
        });
    }
    ~HandOverRoundTrip()
    {
        m_stop = true;
        if (m_echo.joinable())
            m_echo.join();
    }
    bool Ok() const { return m_a && m_b; }
    double Once()
    {
        auto t0 = Clock::now();
        WriteAll(m_a->Fd(), m_frame.data(), m_frame.size());
        if (!m_a->Next(m_reply, 5000))
            return -1;
        return Micros(Clock::now() - t0);
    }

private:
    std::vector<uint8_t> m_frame;
    std::vector<uint8_t> m_reply;
    std::unique_ptr<HandOverEnd> m_a;
    std::unique_ptr<HandOverEnd> m_b;
    std::atomic<bool> m_stop { false };
    std::thread m_echo;
};

// The same through the session host: player A sends to B, B sends it back.
class SessionRoundTrip {
public:
    explicit SessionRoundTrip(uint32_t size)
        : m_message(size, 'r')
    {
        m_ok = m_a.Join(g_host.port, "A") && m_b.Join(g_host.port, "B");
        if (!m_ok)
            return;
        m_echo = std::thread([this] {
            while (!m_stop) {
                DPID from;
                int64_t n = m_b.Next(from, 200);
                if (n >= 0)
                    m_b.dp->Send(
                        m_b.id, m_a.id, DPSEND_GUARANTEED, m_b.buffer.data(), static_cast<uint32_t>(n));
            }
        });
        // A's table learns of B's player with its creation message.
        auto deadline = Clock::now() + std::chrono::seconds(5);
        while (m_a.dp->Send(m_a.id, m_b.id, DPSEND_GUARANTEED, m_message.data(), size) == DPERR_INVALIDPLAYER
            && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        DPID from;
        m_ok = m_a.Next(from) == size;
    }
    ~SessionRoundTrip()
    {
        m_stop = true;
        if (m_echo.joinable())
            m_echo.join();
    }
    bool Ok() const { return m_ok; }
    double Once()
    {
        auto size = static_cast<uint32_t>(m_message.size());
        auto t0 = Clock::now();
        m_a.dp->Send(m_a.id, m_b.id, DPSEND_GUARANTEED, m_message.data(), size);
        DPID from;
        if (m_a.Next(from) != size)
            return -1;
        return Micros(Clock::now() - t0);
    }

private:
    Player m_a;
    Player m_b;
    std::vector<uint8_t> m_message;
    std::atomic<bool> m_stop { false };
    std::thread m_echo;
    bool m_ok = false;
};

constexpr int ROUND_TRIP_BLOCK = 10; // round trips per turn: short, as the load changes quickly

// Each iteration: a block of relay round trips, then a block through the host.
void BM_RoundTrip(benchmark::State& state)
{
    auto size = static_cast<uint32_t>(state.range(0));
    RelayRoundTrip relay(size);
    HandOverRoundTrip handOver(size);
    SessionRoundTrip session(size);
    if (!relay.Ok() || !handOver.Ok() || !session.Ok()) {
        state.SkipWithError("cannot set up the round trips");
        return;
    }
    std::vector<double> relaySamples;
    std::vector<double> handOverSamples;
    std::vector<double> sessionSamples;
    // One turn: a block of round trips of one kind; false when one was lost.
    auto turn = [&](auto& trips, std::vector<double>& samples, const char* lost) {
        for (int i = 0; i < ROUND_TRIP_BLOCK; ++i) {
            double us = trips.Once();
            if (us < 0) {
                state.SkipWithError(lost);
                return false;
            }
            samples.push_back(us);
        }
        return true;
    };
    for (auto _ : state) {
        if (!turn(handOver, handOverSamples, "relay with hand-over lost a message")
            || !turn(relay, relaySamples, "relay lost a message")
            || !turn(session, sessionSamples, "echo lost"))
            return;
    }
    Percentiles r = Summarise(relaySamples);
    Percentiles h = Summarise(handOverSamples);
    Percentiles t = Summarise(sessionSamples);
    state.counters["relay_median_us"] = r.median;
    state.counters["relay_p99_us"] = r.p99;
    state.counters["session_median_us"] = t.median;
    state.counters["session_p99_us"] = t.p99;
    std::string key = std::to_string(size);
    g_results["rtt.relay." + key + ".median"] = r.median;
    g_results["rtt.relay." + key + ".p99"] = r.p99;
    g_results["rtt.handover." + key + ".median"] = h.median;
    g_results["rtt.handover." + key + ".p99"] = h.p99;
    g_results["rtt.session." + key + ".median"] = t.median;
    g_results["rtt.session." + key + ".p99"] = t.p99;
}

// ---------------------------------------------------------------------------
// Message rates: A sends a burst to B as fast as it can; B counts. A burst is
// long enough (several MiB, or 200,000 messages) that a scheduling delay on a
// busy machine is a small part of it, and each side reports its median burst.

uint32_t BurstCount(uint32_t size)
{
    return size <= 64 ? 200000 : size <= 2048 ? 20000 : 2000;
}

double BurstRate(uint32_t got, Clock::duration elapsed)
{
    double seconds = std::chrono::duration<double>(elapsed).count();
    return seconds > 0 ? got / seconds : 0;
}

// The sending side of the plain relay, doing what the service's sending side
// does and no more: the caller hands over one message at a time; a writer
// thread sends whatever has gathered since its last write in one write. It
// never waits for more to come (that would be a larger batch than the
// service makes), and the caller never makes a system call of its own per
// message (that would be a smaller one). Like the service, it lets the
// caller get only so far ahead (1 MiB): a queue allowed to grow to the whole
// burst would be written from cold memory and measure page faults.
class CoalescingWriter {
public:
    explicit CoalescingWriter(int fd)
        : m_fd(fd)
        , m_thread([this] { Run(); })
    {
    }
    ~CoalescingWriter()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_one();
        m_thread.join();
    }
    void Send(const uint8_t* message, uint32_t size)
    {
        bool wake;
        {
            std::unique_lock lock(m_mutex);
            if (m_pending.size() >= QUEUE_LIMIT) {
                m_full = true;
                m_room.wait(lock, [&] { return m_pending.size() < QUEUE_LIMIT; });
            }
            size_t at = m_pending.size();
            m_pending.resize(at + 4 + size);
            StoreU32(m_pending.data() + at, size);
            std::memcpy(m_pending.data() + at + 4, message, size);
            wake = m_idle;
            m_idle = false;
        }
        // Only a sleeping writer is woken; a busy one finds the bytes when
        // its write returns.
        if (wake)
            m_cv.notify_one();
    }

private:
    void Run()
    {
        std::vector<uint8_t> inflight;
        std::unique_lock lock(m_mutex);
        while (true) {
            if (m_pending.empty()) {
                if (m_stop)
                    return;
                m_idle = true;
                m_cv.wait(lock);
                continue;
            }
            inflight.clear();
            inflight.swap(m_pending);
            if (m_full) {
                m_full = false;
                m_room.notify_one();
            }
            lock.unlock();
            WriteAll(m_fd, inflight.data(), inflight.size());
            lock.lock();
        }
    }

    static constexpr size_t QUEUE_LIMIT = 1024 * 1024; // the service's sendQueueLimit
    int m_fd;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::condition_variable m_room;
    std::vector<uint8_t> m_pending;
    bool m_full = false;
    bool m_idle = false;
    bool m_stop = false;
    std::thread m_thread;
};

// One burst from A to B through the host: messages B received per second.
double SessionBurst(Player& a, Player& b, const std::vector<uint8_t>& message, uint32_t count)
{
    auto size = static_cast<uint32_t>(message.size());
    std::atomic<uint32_t> got { 0 };
    std::thread reader([&] {
        DPID f;
        while (got < count && b.Next(f, 5000) >= 0)
            ++got;
    });
    auto t0 = Clock::now();
    for (uint32_t i = 0; i < count; ++i)
        a.dp->Send(a.id, b.id, DPSEND_GUARANTEED, message.data(), size);
    reader.join();
    return BurstRate(got, Clock::now() - t0);
}

// The same burst through the plain relay.
double RelayBurst(int a, MessageReader& messages, const std::vector<uint8_t>& message, uint32_t count)
{
    auto size = static_cast<uint32_t>(message.size());
    std::atomic<uint32_t> got { 0 };
    std::thread reader([&] {
        std::vector<uint8_t> m;
        while (got < count && messages.Next(m))
            ++got;
    });
    auto t0 = Clock::now();
    {
        CoalescingWriter writer(a);
        for (uint32_t i = 0; i < count; ++i)
            writer.Send(message.data(), size);
    }
    reader.join();
    return BurstRate(got, Clock::now() - t0);
}

// Each iteration: a burst through the relay, then one through the host.
void BM_Rate(benchmark::State& state)
{
    auto size = static_cast<uint32_t>(state.range(0));
    uint32_t count = BurstCount(size);
    std::vector<uint8_t> message(size, 't');
    Player a, b;
    if (!a.Join(g_host.port, "A") || !b.Join(g_host.port, "B")) {
        state.SkipWithError("cannot join the host");
        return;
    }
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (a.dp->Send(a.id, b.id, DPSEND_GUARANTEED, message.data(), size) == DPERR_INVALIDPLAYER
        && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    DPID from;
    b.Next(from);
    int relayA = Connect(g_relay.port);
    int relayB = Connect(g_relay.port);
    MessageReader messages(relayB);
    std::vector<double> relayRates;
    std::vector<double> sessionRates;
    double relayCpu = 0;
    double sessionCpu = 0;
    uint64_t bursts = 0;
    for (auto _ : state) {
        double c0 = CpuSeconds(g_relay);
        relayRates.push_back(RelayBurst(relayA, messages, message, count));
        relayCpu += CpuSeconds(g_relay) - c0;
        c0 = CpuSeconds(g_host);
        sessionRates.push_back(SessionBurst(a, b, message, count));
        sessionCpu += CpuSeconds(g_host) - c0;
        ++bursts;
    }
    double messagesSent = static_cast<double>(bursts) * count;
    g_results["cpu.relay." + std::to_string(size)] = 1e6 * relayCpu / messagesSent;
    g_results["cpu.session." + std::to_string(size)] = 1e6 * sessionCpu / messagesSent;
    ::close(relayA);
    ::close(relayB);
    double relay = Summarise(relayRates).median;
    double session = Summarise(sessionRates).median;
    state.counters["relay_msgs_per_s"] = relay;
    state.counters["session_msgs_per_s"] = session;
    g_results["rate.relay." + std::to_string(size)] = relay;
    g_results["rate.session." + std::to_string(size)] = session;
}

// ---------------------------------------------------------------------------
// Broadcast: one message to every other player, until all have it.

// Reads from many sockets and counts the bytes they got.
class Drain {
public:
    explicit Drain(std::vector<int> fds)
        : m_fds(std::move(fds))
    {
        m_epoll = ::epoll_create1(0);
        for (int fd : m_fds) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            epoll_event e {};
            e.events = EPOLLIN;
            e.data.fd = fd;
            ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &e);
        }
        m_thread = std::thread([this] { Run(); });
    }
    ~Drain()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_epoll);
        for (int fd : m_fds)
            ::close(fd);
    }
    uint64_t Bytes() const { return m_bytes.load(); }
    bool WaitFor(uint64_t bytes, int ms)
    {
        // Sleeps on the counter rather than spinning: the host under test
        // needs the CPU. The reader wakes this thread only once the target is
        // reached (or on its idle tick, for the deadline), not after every
        // batch of sockets it drained: those wake-ups would be timed too.
        m_target.store(bytes);
        auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        uint64_t seen;
        while ((seen = m_bytes.load()) < bytes) {
            if (Clock::now() > deadline)
                return false;
            m_bytes.wait(seen);
        }
        return true;
    }

private:
    void Run()
    {
        std::vector<uint8_t> buffer(64 * 1024);
        epoll_event events[256];
        while (!m_stop) {
            int n = ::epoll_wait(m_epoll, events, 256, 50);
            for (int i = 0; i < n; ++i) {
                while (true) {
                    ssize_t r = ::recv(events[i].data.fd, buffer.data(), buffer.size(), 0);
                    if (r <= 0)
                        break;
                    m_bytes += static_cast<uint64_t>(r);
                }
            }
            if (n <= 0 || m_bytes.load() >= m_target.load())
                m_bytes.notify_all();
        }
    }

    std::vector<int> m_fds;
    int m_epoll = -1;
    std::atomic<bool> m_stop { false };
    std::atomic<uint64_t> m_bytes { 0 };
    std::atomic<uint64_t> m_target { 0 };
    std::thread m_thread;
};

// A joiner speaking the protocol by hand: hello, one player, then silence.
int RawJoin(uint16_t port, const char* name)
{
    int fd = Connect(port);
    if (fd < 0)
        return -1;
    std::vector<uint8_t> out;
    EncodeHello(out, HelloMsg {});
    PlayerMsg p;
    p.requestId = 1;
    p.shortName = name;
    EncodeCreatePlayer(out, p);
    WriteAll(fd, out.data(), out.size());
    // Read until our CreatePlayerResult.
    std::vector<uint8_t> in;
    uint8_t tmp[65536];
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        pollfd pfd { fd, POLLIN, 0 };
        if (::poll(&pfd, 1, 100) <= 0)
            continue;
        ssize_t r = ::recv(fd, tmp, sizeof tmp, 0);
        if (r <= 0)
            break;
        in.insert(in.end(), tmp, tmp + r);
        bool tooLarge = false;
        bool done = false;
        size_t used
            = SplitFrames(in.data(), in.size(), tooLarge, [&](uint16_t kind, std::span<const uint8_t>) {
                  done = done || kind == static_cast<uint16_t>(FrameKind::CreatePlayerResult);
                  return true;
              });
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(used));
        if (done)
            return fd;
    }
    ::close(fd);
    return -1;
}

struct BroadcastSetup {
    IDirectPlay4A* dp = nullptr;
    DPID id = 0;
    std::unique_ptr<Drain> drain;
    ~BroadcastSetup()
    {
        drain.reset();
        if (dp)
            dp->Release();
    }
};

bool StartBroadcastHost(BroadcastSetup& s, int receivers)
{
    DirectPlayOptions o = DefaultOptions();
    o.bindAddress = "127.0.0.1";
    o.tcpPort = 0;
    o.lanPort = 0;
    o.keepAliveMs = 60000; // no keep-alive bytes in the counts
    o.timeoutMs = 600000;
    if (DirectPlayCreate(DPSPGUID_TCPIP, &s.dp, o) != DP_OK)
        return false;
    DPSESSIONDESC2 d;
    d.dwSize = DPSESSIONDESC2_SIZE;
    d.guidApplication = BENCH_APP;
    d.dwMaxPlayers = 128;
    if (s.dp->Open(&d, DPOPEN_CREATE) != DP_OK)
        return false;
    DPNAME n;
    n.dwSize = DPNAME_SIZE;
    n.lpszShortNameA = "Server";
    if (s.dp->CreatePlayer(&s.id, &n, nullptr, nullptr, 0, DPPLAYER_SERVERPLAYER) != DP_OK)
        return false;
    std::vector<int> fds;
    for (int i = 0; i < receivers; ++i) {
        int fd = RawJoin(s.dp->GetListenPort(), "R");
        if (fd < 0)
            return false;
        fds.push_back(fd);
    }
    // Creation announcements still on their way are drained before timing.
    s.drain = std::make_unique<Drain>(fds);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return true;
}

constexpr uint32_t BROADCAST_SIZE = 1024;

// One message from the host's own player to every joined player, until all
// have it: microseconds, or a negative value when it did not arrive.
double SessionBroadcast(BroadcastSetup& s, int receivers, const std::vector<uint8_t>& message)
{
    uint64_t frame = WIRE_DELIVER_PREFIX + message.size();
    uint64_t target = s.drain->Bytes() + frame * static_cast<uint64_t>(receivers);
    auto t0 = Clock::now();
    s.dp->Send(
        s.id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, message.data(), static_cast<uint32_t>(message.size()));
    if (!s.drain->WaitFor(target, 5000))
        return -1;
    return Micros(Clock::now() - t0);
}

// The baseline: the same Deliver frame written to plain sockets one by one.
class SocketFan {
public:
    explicit SocketFan(int receivers)
    {
        uint16_t port = 0;
        int listener = Listen(port);
        std::vector<int> clients;
        for (int i = 0; i < receivers; ++i) {
            clients.push_back(Connect(port));
            int fd = ::accept(listener, nullptr, nullptr);
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            m_servers.push_back(fd);
        }
        ::close(listener);
        m_drain = std::make_unique<Drain>(clients);
        EncodeDeliver(m_frame, 1234, 0, std::vector<uint8_t>(BROADCAST_SIZE, 'b'));
    }
    ~SocketFan()
    {
        for (int fd : m_servers)
            ::close(fd);
    }
    double Once()
    {
        uint64_t target = m_drain->Bytes() + m_frame.size() * m_servers.size();
        auto t0 = Clock::now();
        for (int fd : m_servers)
            WriteAll(fd, m_frame.data(), m_frame.size());
        if (!m_drain->WaitFor(target, 5000))
            return -1;
        return Micros(Clock::now() - t0);
    }

private:
    std::vector<int> m_servers;
    std::unique_ptr<Drain> m_drain;
    std::vector<uint8_t> m_frame;
};

// The host's broadcast to 127 and to 31 players against plain sockets, the
// four taking turns so that all see the same load.
void BM_Broadcast(benchmark::State& state)
{
    BroadcastSetup big, small;
    if (!StartBroadcastHost(big, 127) || !StartBroadcastHost(small, 31)) {
        state.SkipWithError("setup failed");
        return;
    }
    SocketFan fanBig(127);
    SocketFan fanSmall(31);
    std::vector<uint8_t> message(BROADCAST_SIZE, 'b');
    std::vector<double> sessionBig, sessionSmall, socketsBig, socketsSmall;
    for (auto _ : state) {
        double times[4] = { fanBig.Once(), SessionBroadcast(big, 127, message), fanSmall.Once(),
            SessionBroadcast(small, 31, message) };
        if (*std::min_element(times, times + 4) < 0) {
            state.SkipWithError("a broadcast was lost");
            return;
        }
        socketsBig.push_back(times[0]);
        sessionBig.push_back(times[1]);
        socketsSmall.push_back(times[2]);
        sessionSmall.push_back(times[3]);
    }
    g_results["broadcast.sockets.127"] = Summarise(socketsBig).median;
    g_results["broadcast.session.127"] = Summarise(sessionBig).median;
    g_results["broadcast.sockets.31"] = Summarise(socketsSmall).median;
    g_results["broadcast.session.31"] = Summarise(sessionSmall).median;
    state.counters["session_127_us"] = g_results["broadcast.session.127"];
    state.counters["sockets_127_us"] = g_results["broadcast.sockets.127"];
    state.counters["session_31_us"] = g_results["broadcast.session.31"];
    state.counters["sockets_31_us"] = g_results["broadcast.sockets.31"];
}

// ---------------------------------------------------------------------------
// 1,000 idle players: CPU and memory of the host process.

void BM_IdlePlayers(benchmark::State& state)
{
    constexpr int PLAYERS = 1000;
    for (auto _ : state) {
        ProcSample before = SampleProcess(g_idleHost.pid);
        std::mutex mutex;
        std::vector<int> fds;
        std::atomic<bool> stop { false };
        // Keep-alives once a second for every player joined so far.
        std::thread keepAlive([&] {
            std::vector<uint8_t> frame;
            EncodeEmpty(frame, FrameKind::KeepAlive);
            while (!stop) {
                {
                    std::lock_guard lock(mutex);
                    for (int fd : fds)
                        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                }
                for (int i = 0; i < 20 && !stop; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        int joined = 0;
        for (int i = 0; i < PLAYERS; ++i) {
            int fd = RawJoin(g_idleHost.port, "Idle");
            if (fd < 0)
                break;
            std::lock_guard lock(mutex);
            fds.push_back(fd);
            ++joined;
        }
        // Let the joining settle, then watch the host for five seconds.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ProcSample start = SampleProcess(g_idleHost.pid);
        auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        ProcSample end = SampleProcess(g_idleHost.pid);
        double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        stop = true;
        keepAlive.join();
        for (int fd : fds)
            ::close(fd);
        double cpuPercent = 100.0 * (end.cpuSeconds - start.cpuSeconds) / wall;
        double perPlayerKiB = joined > 0 ? (end.rssKiB - before.rssKiB) / joined : 0;
        state.counters["players"] = joined;
        state.counters["cpu_percent"] = cpuPercent;
        state.counters["KiB_per_player"] = perPlayerKiB;
        g_results["idle.players"] = joined;
        g_results["idle.cpu_percent"] = cpuPercent;
        g_results["idle.kib_per_player"] = perPlayerKiB;
    }
}

void PrintSummary()
{
    auto get = [](const std::string& k) { return g_results.count(k) ? g_results[k] : 0.0; };
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("\n== session service against plain TCP (same run)\n");
    for (uint32_t size : SIZES) {
        std::string s = std::to_string(size);
        double m = ratio(get("rtt.session." + s + ".median"), get("rtt.relay." + s + ".median"));
        double p = ratio(get("rtt.session." + s + ".p99"), get("rtt.relay." + s + ".p99"));
        std::printf(
            "round trip %6u B: median %.1f us vs %.1f us = %.2fx (goal <= 1.5x), p99 %.1f us vs %.1f us = "
            "%.2fx (goal <= 2x)\n",
            size, get("rtt.session." + s + ".median"), get("rtt.relay." + s + ".median"), m,
            get("rtt.session." + s + ".p99"), get("rtt.relay." + s + ".p99"), p);
    }
    for (uint32_t size : SIZES) {
        std::string s = std::to_string(size);
        std::printf(
            "(round trip %6u B: the relay with a hand-over at each receiving end alone: median %.1f us = "
            "%.2fx the relay; the service is %.2fx of it)\n",
            size, get("rtt.handover." + s + ".median"),
            ratio(get("rtt.handover." + s + ".median"), get("rtt.relay." + s + ".median")),
            ratio(get("rtt.session." + s + ".median"), get("rtt.handover." + s + ".median")));
    }
    for (uint32_t size : SIZES) {
        std::string s = std::to_string(size);
        double r = ratio(get("rate.session." + s), get("rate.relay." + s));
        std::printf("rate       %6u B: %.0f msg/s vs %.0f msg/s = %.2f of the relay (goal >= 0.9)\n", size,
            get("rate.session." + s), get("rate.relay." + s), r);
    }
    for (uint32_t size : SIZES) {
        std::string s = std::to_string(size);
        std::printf(
            "cpu        %6u B: %.2f us vs %.2f us of CPU per message = %.2fx (not a goal: where the rate "
            "goes, whatever else loads the machine)\n",
            size, get("cpu.session." + s), get("cpu.relay." + s),
            ratio(get("cpu.session." + s), get("cpu.relay." + s)));
    }
    std::printf("broadcast to 127: %.1f us vs %.1f us on 127 sockets = %.2fx (goal <= 1.1x)\n",
        get("broadcast.session.127"), get("broadcast.sockets.127"),
        ratio(get("broadcast.session.127"), get("broadcast.sockets.127")));
    std::printf("broadcast 128 players vs 32: %.1f us vs %.1f us = %.2fx (goal <= 4.5x)\n",
        get("broadcast.session.127"), get("broadcast.session.31"),
        ratio(get("broadcast.session.127"), get("broadcast.session.31")));
    std::printf("(plain sockets, 127 vs 31: %.1f us vs %.1f us = %.2fx)\n", get("broadcast.sockets.127"),
        get("broadcast.sockets.31"), ratio(get("broadcast.sockets.127"), get("broadcast.sockets.31")));
    std::printf(
        "1000 idle players: %.0f joined, host CPU %.2f %% of one core (goal < 5 %%), %.1f KiB per player "
        "(goal <= 32 KiB)\n",
        get("idle.players"), get("idle.cpu_percent"), get("idle.kib_per_player"));
}

} // namespace

int main(int argc, char** argv)
{
    // 1,000 players need 1,000 descriptors on each side.
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 8192));
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    // The middle processes first, while this process has no thread.
    g_relay = Spawn([](int control, int report) { RelayMain(control, report); });
    g_host = Spawn([](int control, int report) { HostMain(control, report, 128); });
    g_idleHost = Spawn([](int control, int report) { HostMain(control, report, 1200); });
    if (g_relay.port == 0 || g_host.port == 0 || g_idleHost.port == 0) {
        std::fprintf(stderr, "helper processes did not start\n");
        return 1;
    }

    for (uint32_t size : SIZES) {
        benchmark::RegisterBenchmark(("RoundTrip/" + std::to_string(size)).c_str(), BM_RoundTrip)
            ->Arg(size)
            ->Iterations(2000 / ROUND_TRIP_BLOCK)
            ->UseRealTime();
    }
    for (uint32_t size : SIZES) {
        benchmark::RegisterBenchmark(("Rate/" + std::to_string(size)).c_str(), BM_Rate)
            ->Arg(size)
            ->Iterations(7)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("Broadcast", BM_Broadcast)->Iterations(500)->UseRealTime();
    benchmark::RegisterBenchmark("IdlePlayers/1000", BM_IdlePlayers)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kSecond);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    EndChild(g_relay);
    EndChild(g_host);
    EndChild(g_idleHost);
    return 0;
}
