// A duel packet from one game to the other through two agent processes and a
// host: time per packet and packets per second, against the interface's own
// 100 ms turn, and where the time goes.
//
// The bench process plays both games (it creates both interface blocks, each
// in its own namespace, before the agents start) and hosts the session. A
// relay player in the session invites each agent to a duel, and each agent's
// user accepts the invitation in its lobby (driven through automation, as a
// player would click), so each agent registers the relay as its opponent; the
// relay then carries the duel traffic between them, stamping when a packet
// passes. Measured in the same run:
//   BM_CrossProcessWakeup  one wake-up of another process through a named
//                          event in shared memory (half a ping-pong)
//   BM_SessionHop          one message from a player to another through the
//                          host, to a waiting receiver: the network alone
//   BM_DuelPacket          game A to game B, one packet at a time; split into
//                          A's leg (game A to the relay) and B's leg (relay to
//                          game B); each packet followed by a session hop
//                          between two other players, timed under the same load
//   BM_DuelStream          game A sends as fast as its agent takes packets
// After the run: what agent B adds between the network and the block (B's
// leg less the session hop taken beside it), as a multiple of a
// cross-process wake-up.
#include "agent/state/interface_block.h"
#include "gamesim/command.h"
#include "gamesim/duel_pattern.h"
#include "gamesim/game_side.h"
#include "platform/dplay/address.h"
#include "platform/dplay/dplay.h"
#include "platform/kernel/named_objects.h"
#include "protocol/wire/packet.h"
#include "protocol/wire/packet_types.h"
#include "session_player.h"
#include "tests/e2e/automation_process.h"

#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace platform::dplay;
using agent::core::InterfaceBlock;
using bench_support::Player;

const std::string AGENT = OW_BINARY_DIR "/bin/orbweave";
const std::string CTL = OW_BINARY_DIR "/bin/orbweave-ctl";
const std::string LOBBY_TITLE = "OrbWeave Lobby";
constexpr int MESSAGE_LIST = 1045;
constexpr int ACCEPT_BUTTON = 1066;
// Longest wait for any one step, in ms: a stuck step fails the benchmark
// rather than hanging it.
constexpr int STEP_LIMIT_MS = 5000;
constexpr uint32_t PACKET_BYTES = 16;

double Median(std::vector<uint64_t> samples)
{
    if (samples.empty())
        return 0;
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return static_cast<double>(samples[samples.size() / 2]);
}

uint64_t NowNs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Figures kept for the summary after the run, in ns. Medians: on two cores
// shared by two agents, the relay and the games, a preempted thread now and
// then costs a whole time slice, and the mean follows those outliers.
struct Figures {
    double wakeupNs = 0;
    double hopNs = 0;
    double packetNs = 0;
    double packetMeanNs = 0;
    double legANs = 0;
    double legBNs = 0;
    double hopBesideNs = 0;
    double streamPerSecond = 0;
} g_figures;

// String `index` of section `key` of the shipped text file.
std::string ShippedText(const std::string& key, int index)
{
    std::ifstream in(OW_SOURCE_DIR "/data/Orbweave.txt", std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = file.find("\n@" + key + "\n");
    if (at == std::string::npos)
        return {};
    at += key.size() + 3; // the header line
    for (int i = 0; i <= index; ++i) // the count line, then the strings before
        at = file.find('\n', at) + 1;
    return file.substr(at, file.find('\n', at) - at);
}

// Removes the named objects of namespace `ns` (they outlive their processes).
void RemoveNamespaceObjects(const std::string& ns)
{
    if (ns.empty())
        return;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/dev/shm", error)) {
        std::string name = entry.path().filename().string();
        if (name.compare(0, ns.size() + 1, ns + ".") == 0)
            shm_unlink(("/" + name).c_str());
    }
}

// A spin that gives the processor away between looks (two cores carry the
// agents, the relay and this loop).
template <typename Condition> bool SpinUntil(Condition condition, int ms)
{
    uint64_t deadline = NowNs() + static_cast<uint64_t>(ms) * 1000000;
    while (!condition()) {
        if (NowNs() >= deadline)
            return false;
        sched_yield();
    }
    return true;
}

// One game: its blocks and objects, opened in its namespace.
struct Game {
    std::string ns;
    std::string dir;
    std::unique_ptr<gamesim::GameSide> side;
    std::unique_ptr<platform::kernel::NamedMutex> mutex;
    std::unique_ptr<platform::kernel::NamedEvent> sendEvent;
    e2e::ChildProcess agent;
    DPID agentId = 0;
    std::string socket;
    std::atomic<bool> linked { false };

    // One automation command to this game's agent; true when it succeeded.
    bool Ctl(std::vector<std::string> args, int timeoutMs = STEP_LIMIT_MS)
    {
        args.insert(args.begin(), { CTL, "--socket", socket });
        return e2e::Run(args, e2e::EnvironmentWith({}), timeoutMs + 5000).exitCode == 0;
    }

    bool Open(const std::string& name, const std::string& root)
    {
        ns = "owbench-duel-" + std::to_string(getpid()) + "-" + name;
        dir = root + "/" + name;
        socket = dir + "/automation.sock";
        fs::create_directories(dir);
        setenv("ORBWEAVE_NS", ns.c_str(), 1);
        std::string error;
        side = gamesim::GameSide::Open([](const std::string&) {}, error);
        mutex = platform::kernel::NamedMutex::Create(agent::core::INTERFACE_MUTEX_NAME, false);
        sendEvent = platform::kernel::NamedEvent::Create(
            agent::core::InterfaceEventName(agent::core::InterfaceEvent::Send), true, false);
        unsetenv("ORBWEAVE_NS");
        return side && mutex && sendEvent;
    }

    InterfaceBlock& Block() { return side->Block(); }

    // Game A's side of a packet: fill the out area and wake the agent.
    bool Put(uint32_t number, uint64_t stamp)
    {
        if (mutex->Wait(STEP_LIMIT_MS) == platform::kernel::WaitResult::TimedOut)
            return false;
        InterfaceBlock& b = Block();
        b.m_dwOutDest = agent::packet::WDEST_OPPONENT;
        b.m_dwOutID = gamesim::GAMESIM_PACKET_TYPE;
        b.m_dwOutAppID = agent::packet::WAPP_GAME;
        b.m_dwOutSize = PACKET_BYTES;
        std::memcpy(b.m_OutData, &stamp, sizeof stamp);
        std::memcpy(b.m_OutData + 8, &number, sizeof number);
        agent::core::SetBlockFlags(b, agent::core::OUTPACKETREADY);
        sendEvent->Set();
        mutex->Release();
        return true;
    }

    // Game B's side: wait for a packet and take it; its stamp, or 0.
    uint64_t Take(uint64_t& seenAt)
    {
        InterfaceBlock& b = Block();
        if (!SpinUntil(
                [&] { return agent::core::TestBlockFlags(b, agent::core::INPACKETREADY); }, STEP_LIMIT_MS))
            return 0;
        seenAt = NowNs();
        if (mutex->Wait(STEP_LIMIT_MS) == platform::kernel::WaitResult::TimedOut)
            return 0;
        uint64_t stamp = 0;
        std::memcpy(&stamp, b.m_InData, sizeof stamp);
        agent::core::ClearBlockFlags(b, agent::core::INPACKETREADY);
        mutex->Release();
        return stamp;
    }
};

// The session, the relay and both games with their agents, built once.
class DuelRig {
public:
    static DuelRig* Get()
    {
        static std::unique_ptr<DuelRig> rig = Build();
        return rig.get();
    }

    ~DuelRig()
    {
        m_running = false;
        if (m_relayThread.joinable())
            m_relayThread.join();
        for (Game* g : { &m_a, &m_b }) {
            g->agent.Stop(10000);
            g->side.reset();
            RemoveNamespaceObjects(g->ns);
        }
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // One message between two other players of the same session, to a
    // waiting receiver: the network alone, under the same load as the duel
    // packet it is taken beside. Its time in ns, or 0 when it failed.
    uint64_t Hop()
    {
        static const std::vector<uint8_t> message(48 + PACKET_BYTES, 1);
        uint64_t start = NowNs();
        if (!m_hopFrom.Send(m_hopTo.id, message.data(), message.size()))
            return 0;
        bool arrived = m_hopTo.WaitFor(
            [&](DPID sender, const uint8_t*, uint32_t) { return sender == m_hopFrom.id; }, STEP_LIMIT_MS);
        return arrived ? NowNs() - start : 0;
    }

    Game& A() { return m_a; }
    Game& B() { return m_b; }
    // When the relay took game packet `number` from A, just before passing it to B.
    uint64_t RelayIn(uint32_t number) const { return m_relayIn[number % m_relayIn.size()].load(); }

private:
    static std::unique_ptr<DuelRig> Build()
    {
        std::unique_ptr<DuelRig> rig(new DuelRig());
        if (!rig->Start()) {
            std::fprintf(stderr, "duel rig: %s\n", rig->m_error.c_str());
            return nullptr;
        }
        return rig;
    }

    bool Fail(const std::string& why)
    {
        m_error = why;
        return false;
    }

    bool Start()
    {
        if (access(AGENT.c_str(), X_OK) != 0)
            return Fail(AGENT + " is not built");
        std::string pattern = (fs::temp_directory_path() / "owbench-duel-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return Fail("no temporary folder");
        m_root = pattern;
        if (!m_host.Host() || !m_host.Create("Lobby", DPPLAYER_SERVERPLAYER))
            return Fail("cannot host");
        uint16_t port = m_host.dp->GetListenPort();
        if (!m_relay.Join(port) || !m_relay.Create("Relay"))
            return Fail("the relay cannot join");
        if (!m_hopFrom.Join(port) || !m_hopFrom.Create("HopFrom") || !m_hopTo.Join(port)
            || !m_hopTo.Create("HopTo"))
            return Fail("the hop players cannot join");
        bool known = m_hopFrom.WaitFor(
            [&](DPID from, const uint8_t* data, uint32_t) {
                const auto* m = reinterpret_cast<const DPMSG_CREATEPLAYERORGROUP*>(data);
                return from == DPID_SYSMSG && m->dwType == DPSYS_CREATEPLAYERORGROUP && m->dpId == m_hopTo.id;
            },
            STEP_LIMIT_MS);
        if (!known)
            return Fail("the hop players do not see each other");
        for (Game* g : { &m_a, &m_b }) {
            const char* name = g == &m_a ? "Alice" : "Bob";
            if (!g->Open(name, m_root))
                return Fail("cannot open the game objects");
            gamesim::Command record;
            record.kind = gamesim::CommandKind::Record;
            record.name = name;
            std::error_code ec;
            fs::current_path(g->dir, ec);
            (void)g->side->Execute(record);
            fs::current_path(m_root, ec);
            std::ofstream(g->dir + "/Orbweave.ini") << "[Orbweave]\nServer=127.0.0.1\nPort=" << port << "\n";
            fs::copy_file(OW_SOURCE_DIR "/data/Orbweave.txt", g->dir + "/Orbweave.txt");
            std::vector<std::string> env = e2e::EnvironmentWith(
                { "ORBWEAVE_DISPLAY=headless", "ORBWEAVE_SOUND=off", "ORBWEAVE_NS=" + g->ns,
                    "ORBWEAVE_REGISTRY=" + g->dir + "/registry", "ORBWEAVE_AUTOMATION=" + g->socket });
            if (!g->agent.Start(
                    { "/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", g->dir, AGENT, "RUNFROMSHELL" }, env))
                return Fail("cannot start the agent");
            bool created = m_relay.WaitFor(
                [&](DPID from, const uint8_t* data, uint32_t) {
                    if (from != DPID_SYSMSG)
                        return false;
                    const auto* m = reinterpret_cast<const DPMSG_CREATEPLAYERORGROUP*>(data);
                    if (m->dwType != DPSYS_CREATEPLAYERORGROUP || m->dpId == m_host.id
                        || m->dpId == m_hopFrom.id || m->dpId == m_hopTo.id)
                        return false;
                    g->agentId = m->dpId;
                    return true;
                },
                20000);
            if (!created)
                return Fail("the agent did not join");
        }
        // The relay invites each agent; its user accepts in the lobby. The
        // answerer tells each agent's opponent test that the relay is free
        // and notes when an agent has linked itself (its player record).
        m_answering = true;
        m_relayThread = std::thread([this] { AnswerInvitations(); });
        bool allLinked = true;
        for (Game* g : { &m_a, &m_b }) {
            if (!Invite(*g)) {
                allLinked = false;
                break;
            }
        }
        m_answering = false;
        m_relayThread.join();
        if (!allLinked)
            return false;
        m_running = true;
        m_relayThread = std::thread([this] { Relay(); });
        return true;
    }

    // Sends the invitation to `g`'s agent and accepts it there as its user
    // would: the lobby opened from the agent window, the invitation opened
    // from the message list, Accept pressed.
    bool Invite(Game& g)
    {
        agent::packet::WdlPacket invite;
        invite.dwID = agent::packet::WPKT_DUEL_INVITE;
        invite.AppID = agent::packet::WAPP_AGENT;
        std::vector<uint8_t> wire = agent::packet::PacketToWireBytes(invite);
        if (!m_relay.Send(g.agentId, wire.data(), wire.size()))
            return Fail("cannot send the invitation");
        if (!g.Ctl({ "wait", "window", "--class", "wdl_WindowClass", "--timeout", "20000" }, 20000)
            || !g.Ctl({ "double-click", "--class", "wdl_WindowClass" })
            || !g.Ctl({ "wait", "window", "--title", LOBBY_TITLE, "--timeout", "20000" }, 20000))
            return Fail("the agent's lobby did not open");
        // The invitation is listed once the agent has stored it.
        const std::string dialog = ShippedText("MISC_DIALOG_TITLES", 2);
        bool asked = false;
        for (int attempt = 0; attempt < 100 && !asked; ++attempt) {
            asked = g.Ctl({ "select", "--title", LOBBY_TITLE, "--control", std::to_string(MESSAGE_LIST),
                        "--row", "0", "--double" })
                && g.Ctl({ "wait", "window", "--title", dialog, "--timeout", "1000" }, 1000);
            if (!asked)
                usleep(100000);
        }
        if (!asked)
            return Fail("the agent's user was never asked to accept the invitation");
        if (!g.Ctl({ "click", "--title", dialog, "--control", std::to_string(ACCEPT_BUTTON) }))
            return Fail("the invitation could not be accepted");
        if (!SpinUntil([&] { return g.linked.load(); }, 20000))
            return Fail("the agent did not take the duel");
        return true;
    }

    // While the duel is set up: answers the agents' opponent tests (the relay
    // is free) and notes which agent has sent its player record, which it
    // does once it has linked itself to the relay.
    void AnswerInvitations()
    {
        while (m_answering) {
            int seen = m_relay.signal.Count();
            DPID from = 0;
            const uint8_t* data = nullptr;
            uint32_t size = 0;
            while (m_relay.Take(from, data, size)) {
                Game* g = from == m_a.agentId ? &m_a : from == m_b.agentId ? &m_b : nullptr;
                agent::packet::WdlPacket packet;
                if (g == nullptr || from == 0
                    || agent::packet::PacketFromWire(std::span<const uint8_t>(data, size), packet)
                        != agent::packet::PACKET_OK)
                    continue;
                if (packet.dwID == agent::packet::WPKT_OPPONENT_TEST && packet.dwSize == 0) {
                    agent::packet::WdlPacket free;
                    free.dwID = agent::packet::WPKT_OPPONENT_TEST;
                    free.AppID = agent::packet::WAPP_AGENT;
                    (void)agent::packet::AllocPacketData(free, 4); // 0: free
                    std::vector<uint8_t> wire = agent::packet::PacketToWireBytes(free);
                    (void)m_relay.Send(from, wire.data(), wire.size());
                } else if (packet.dwID == agent::packet::WPKT_DUEL_PLAYER_RECORD) {
                    g->linked = true;
                }
            }
            m_relay.signal.WaitBeyond(seen, 20);
        }
    }

    // Passes every message between the two agents, stamping each game packet
    // from A (by the number game A put in its data) before passing it on.
    void Relay()
    {
        constexpr size_t NUMBER_AT = 8; // in the data, after the stamp
        while (m_running) {
            int seen = m_relay.signal.Count();
            DPID from = 0;
            const uint8_t* data = nullptr;
            uint32_t size = 0;
            while (m_relay.Take(from, data, size)) {
                if (from == DPID_SYSMSG)
                    continue;
                uint64_t in = NowNs();
                bool fromA = from == m_a.agentId;
                agent::packet::WdlPacket packet;
                if (fromA
                    && agent::packet::PacketFromWire(std::span<const uint8_t>(data, size), packet)
                        == agent::packet::PACKET_OK
                    && packet.AppID == agent::packet::WAPP_GAME && packet.hData.size() >= NUMBER_AT + 4) {
                    uint32_t number = 0;
                    std::memcpy(&number, packet.hData.data() + NUMBER_AT, sizeof number);
                    m_relayIn[number % m_relayIn.size()] = in;
                }
                m_relay.Send(fromA ? m_b.agentId : m_a.agentId, data, size);
            }
            m_relay.signal.WaitBeyond(seen, 50);
        }
    }

    DuelRig() = default;

    std::string m_error;
    std::string m_root;
    Player m_host;
    Player m_relay;
    Player m_hopFrom;
    Player m_hopTo;
    Game m_a;
    Game m_b;
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_answering { false };
    std::thread m_relayThread;
    std::array<std::atomic<uint64_t>, 1024> m_relayIn {};
};

// ---- Baseline: one cross-process wake-up through a named event.

void BM_CrossProcessWakeup(benchmark::State& state)
{
    std::string ns = "owbench-wake-" + std::to_string(getpid());
    setenv("ORBWEAVE_NS", ns.c_str(), 1);
    auto ping = platform::kernel::NamedEvent::Create("BenchPing", false, false);
    auto pong = platform::kernel::NamedEvent::Create("BenchPong", false, false);
    auto* stop = static_cast<std::atomic<int>*>(
        mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (stop) std::atomic<int>(0);
    pid_t child = fork();
    if (child == 0) {
        // The child answers every ping until told to stop (or left alone).
        for (int idle = 0; stop->load() == 0 && idle < 100;) {
            if (ping->Wait(100) == platform::kernel::WaitResult::Signalled) {
                idle = 0;
                pong->Set();
            } else {
                ++idle;
            }
        }
        _exit(0);
    }
    std::vector<uint64_t> roundTrips;
    for (auto _ : state) {
        uint64_t start = NowNs();
        ping->Set();
        if (pong->Wait(STEP_LIMIT_MS) != platform::kernel::WaitResult::Signalled) {
            state.SkipWithError("no answer from the child");
            break;
        }
        roundTrips.push_back(NowNs() - start);
    }
    // A round trip is two wake-ups.
    g_figures.wakeupNs = Median(roundTrips) / 2;
    stop->store(1);
    ping->Set();
    waitpid(child, nullptr, 0);
    munmap(stop, sizeof(std::atomic<int>));
    platform::kernel::UnlinkNamespaceObjects();
    unsetenv("ORBWEAVE_NS");
}

// ---- Baseline: one message through the host to a waiting receiver.

void BM_SessionHop(benchmark::State& state)
{
    Player host;
    Player from;
    Player to;
    if (!host.Host() || !host.Create("Lobby", DPPLAYER_SERVERPLAYER)) {
        state.SkipWithError("cannot host");
        return;
    }
    uint16_t port = host.dp->GetListenPort();
    if (!from.Join(port) || !from.Create("From") || !to.Join(port) || !to.Create("To")) {
        state.SkipWithError("cannot join");
        return;
    }
    // The sender must know the receiver before it can send to it.
    if (!from.WaitFor(
            [&](DPID sender, const uint8_t* data, uint32_t) {
                const auto* m = reinterpret_cast<const DPMSG_CREATEPLAYERORGROUP*>(data);
                return sender == DPID_SYSMSG && m->dwType == DPSYS_CREATEPLAYERORGROUP && m->dpId == to.id;
            },
            STEP_LIMIT_MS)) {
        state.SkipWithError("the receiver did not appear");
        return;
    }
    std::vector<uint8_t> message(48 + PACKET_BYTES, 1);
    std::vector<uint64_t> hops;
    for (auto _ : state) {
        uint64_t start = NowNs();
        if (!from.Send(to.id, message.data(), message.size())
            || !to.WaitFor(
                [&](DPID sender, const uint8_t*, uint32_t) { return sender == from.id; }, STEP_LIMIT_MS)) {
            state.SkipWithError("the message did not arrive");
            break;
        }
        hops.push_back(NowNs() - start);
    }
    g_figures.hopNs = Median(hops);
}

// ---- The duel packet, one at a time.

void BM_DuelPacket(benchmark::State& state)
{
    DuelRig* rig = DuelRig::Get();
    if (rig == nullptr) {
        state.SkipWithError("the duel could not be set up");
        return;
    }
    Game& a = rig->A();
    Game& b = rig->B();
    uint32_t number = 0;
    std::vector<uint64_t> legA;
    std::vector<uint64_t> legB;
    std::vector<uint64_t> total;
    std::vector<uint64_t> hops;
    for (auto _ : state) {
        if (!SpinUntil([&] { return !agent::core::TestBlockFlags(a.Block(), agent::core::OUTPACKETREADY); },
                STEP_LIMIT_MS)) {
            state.SkipWithError("agent A did not take the packet");
            break;
        }
        uint64_t sent = NowNs();
        uint32_t thisNumber = number++;
        if (!a.Put(thisNumber, sent)) {
            state.SkipWithError("game A could not put the packet");
            break;
        }
        uint64_t seenAt = 0;
        uint64_t stamp = b.Take(seenAt);
        if (stamp != sent) {
            state.SkipWithError("game B did not get the packet");
            break;
        }
        uint64_t relayed = rig->RelayIn(thisNumber);
        if (relayed < sent || relayed > seenAt) {
            state.SkipWithError("the relay did not stamp the packet");
            break;
        }
        legA.push_back(relayed - sent);
        legB.push_back(seenAt - relayed);
        total.push_back(seenAt - sent);
        uint64_t hop = rig->Hop();
        if (hop == 0) {
            state.SkipWithError("the session hop did not arrive");
            break;
        }
        hops.push_back(hop);
    }
    if (!total.empty()) {
        double sum = 0;
        for (uint64_t t : total)
            sum += static_cast<double>(t);
        g_figures.packetMeanNs = sum / static_cast<double>(total.size());
        g_figures.packetNs = Median(total);
        g_figures.legANs = Median(legA);
        g_figures.legBNs = Median(legB);
        g_figures.hopBesideNs = Median(hops);
        state.counters["median_us"] = g_figures.packetNs / 1000;
        state.counters["legA_us"] = g_figures.legANs / 1000;
        state.counters["legB_us"] = g_figures.legBNs / 1000;
    }
}

// ---- The duel packets as fast as the games and agents take them.

void BM_DuelStream(benchmark::State& state)
{
    DuelRig* rig = DuelRig::Get();
    if (rig == nullptr) {
        state.SkipWithError("the duel could not be set up");
        return;
    }
    Game& a = rig->A();
    Game& b = rig->B();
    const int count = static_cast<int>(state.range(0));
    double seconds = 0;
    int64_t packets = 0;
    for (auto _ : state) {
        std::atomic<bool> failed { false };
        uint64_t start = NowNs();
        std::thread sender([&] {
            for (int i = 0; i < count && !failed; ++i) {
                if (!SpinUntil(
                        [&] { return !agent::core::TestBlockFlags(a.Block(), agent::core::OUTPACKETREADY); },
                        STEP_LIMIT_MS)
                    || !a.Put(static_cast<uint32_t>(i), NowNs()))
                    failed = true;
            }
        });
        for (int i = 0; i < count && !failed; ++i) {
            uint64_t seenAt = 0;
            if (b.Take(seenAt) == 0)
                failed = true;
        }
        sender.join();
        if (failed) {
            state.SkipWithError("a packet did not arrive");
            break;
        }
        seconds += static_cast<double>(NowNs() - start) / 1e9;
        packets += count;
    }
    if (seconds > 0) {
        g_figures.streamPerSecond = static_cast<double>(packets) / seconds;
        state.counters["packets_per_s"] = g_figures.streamPerSecond;
    }
}

} // namespace

BENCHMARK(BM_CrossProcessWakeup)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_SessionHop)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_DuelPacket)->Iterations(1000)->UseRealTime();
BENCHMARK(BM_DuelStream)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);

namespace {

void PrintSummary()
{
    const Figures& f = g_figures;
    if (f.wakeupNs <= 0 || f.packetNs <= 0)
        return;
    const double turnNs = 100e6;
    double agentB = f.legBNs - f.hopBesideNs;
    std::printf("\nmedians of the run:\n");
    std::printf("duel packet, game to game:       %9.1f us  (%.4f of the 100 ms turn; mean %.1f us)\n",
        f.packetNs / 1e3, f.packetNs / turnNs, f.packetMeanNs / 1e3);
    std::printf("  leg A, game A to the relay:    %9.1f us  (%.2f x a cross-process wake-up)\n",
        f.legANs / 1e3, f.legANs / f.wakeupNs);
    std::printf("  leg B, relay to game B:        %9.1f us  (%.2f x a cross-process wake-up)\n",
        f.legBNs / 1e3, f.legBNs / f.wakeupNs);
    std::printf(
        "  session hop beside it:         %9.1f us  (alone: %.1f us)\n", f.hopBesideNs / 1e3, f.hopNs / 1e3);
    std::printf("  cross-process wake-up:         %9.1f us\n", f.wakeupNs / 1e3);
    std::printf(
        "agent B, network to block:       %9.1f us  = %.2f x a cross-process wake-up (goal: at most 1.5)\n",
        agentB / 1e3, agentB / f.wakeupNs);
    if (f.streamPerSecond > 0)
        std::printf("stream: %.1f packets/s = %.2f x the 10 per second of the 100 ms turn\n",
            f.streamPerSecond, f.streamPerSecond / 10.0);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    PrintSummary();
    benchmark::Shutdown();
    // Without the duel there is no figure: `make bench` is told so.
    return g_figures.packetNs > 0 ? 0 : 1;
}
