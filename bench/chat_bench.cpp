// A chat line from one member of a full chat to the nine others, through the
// session's host, against the session's own round trip measured in the same
// run, and the same line to one other member for scale.
//
// This process hosts a session on loopback and joins it with ten members,
// each a session object of its own, as ten agents would. Member 0 is this
// process's agent: the line leaves through the chat's own SendChatLine (one
// packet a seat, each relayed by the host), and a member has it when its
// packet has been taken from its queue and decoded as a chat line. The round
// trip is a ping from the agent through SendPacket to member 1 and its reply,
// decoded the same way. The two take turns within each iteration, so both see
// the same load on a shared machine; the summary gives their medians and the
// ratio. Every wait is bounded; a lost packet fails the benchmark.
#include "agent/state/gpd.h"
#include "agent/lobby/chat.h"
#include "protocol/wire/packet.h"
#include "protocol/wire/packet_types.h"
#include "agent/transport/reliable.h"
#include "platform/dplay/dplay.h"
#include "session_player.h"
#include "tests/support/temp_folder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform::dplay;
using namespace agent::packet;
using agent::core::gpd;
using Clock = std::chrono::steady_clock;

constexpr size_t MEMBERS = agent::lobby::CHAT_SEAT_COUNT;
// Longest wait for any one packet, in ms: a lost packet fails the benchmark
// rather than hanging it.
constexpr int STEP_LIMIT_MS = 5000;
// Iterations of each benchmark: steady medians within a second or two.
constexpr int ITERATIONS = 2000;

// Medians in microseconds, by name, for the summary.
std::map<std::string, double> g_medians;

double Median(std::vector<double> samples)
{
    if (samples.empty())
        return 0;
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

using bench_support::Player;

// Waits (bounded) for a packet of `type` at `player`, decoding each message
// as an agent does; others are dropped. The sender, or 0.
DPID WaitForPacket(Player& player, uint32_t type)
{
    DPID sender = 0;
    bool got = player.WaitFor(
        [&](DPID from, const uint8_t* data, uint32_t size) {
            WdlPacket packet;
            if (from == DPID_SYSMSG
                || PacketFromWire(std::span<const uint8_t>(data, size), packet) != PACKET_OK
                || packet.dwID != type)
                return false;
            sender = from;
            return true;
        },
        STEP_LIMIT_MS);
    return got ? sender : 0;
}

// The host, ten members in a chat, and member 0 as this process's agent.
class ChatOfTen {
public:
    bool Start()
    {
        if (!m_host.Host())
            return false;
        for (size_t i = 0; i < MEMBERS; ++i) {
            m_members[i] = std::make_unique<Player>();
            if (!m_members[i]->Join(m_host.dp->GetListenPort())
                || !m_members[i]->Create(("Member" + std::to_string(i)).c_str()))
                return false;
        }
        // The agent's session hears of the later members a moment after they
        // joined; a send to one it does not know yet would be refused.
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(STEP_LIMIT_MS);
        for (size_t i = 1; i < MEMBERS; ++i) {
            while (!m_members[0]->Knows(m_members[i]->id)) {
                if (Clock::now() >= deadline)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        gpd.m_lpDP4 = m_members[0]->dp;
        gpd.m_dpidLocal = m_members[0]->id;
        gpd.m_bIsDPRunning = 1;
        // Member 1 hosts the chat (seat 0); the agent is one of its members.
        {
            std::lock_guard lock(gpd.m_chatLock);
            for (size_t seat = 0; seat < MEMBERS; ++seat) {
                const Player& member = *m_members[(seat + 1) % MEMBERS];
                gpd.m_chatSeats[seat].dwInUse = 1;
                gpd.m_chatSeats[seat].dpid = member.id;
                agent::lobby::SetFieldText(gpd.m_chatSeats[seat].szName, "Member" + std::to_string(seat));
            }
            gpd.m_dpidChatHost = m_members[1]->id;
        }
        gpd.m_bChatWindow = 1;
        return true;
    }

    ~ChatOfTen()
    {
        agent::lobby::ClearChat();
        gpd.m_bIsDPRunning = 0;
        gpd.m_dpidLocal = 0;
        gpd.m_lpDP4 = nullptr;
    }

    // Microseconds from the agent's ping to member 1 until its reply is
    // decoded; negative when a packet was lost.
    double RoundTrip()
    {
        WdlPacket ping;
        ping.dwID = WPKT_PING;
        ping.AppID = WAPP_AGENT;
        WdlPacket reply;
        reply.dwID = WPKT_PING_REPLY;
        reply.AppID = WAPP_AGENT;
        std::vector<uint8_t> replyWire = PacketToWireBytes(reply);
        Player& agent = *m_members[0];
        Player& other = *m_members[1];
        Clock::time_point start = Clock::now();
        if (SendPacket(ping, other.id) != 0 || WaitForPacket(other, WPKT_PING) != agent.id)
            return -1;
        if (!other.Send(agent.id, replyWire.data(), replyWire.size())
            || WaitForPacket(agent, WPKT_PING_REPLY) != other.id)
            return -1;
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }

    // Microseconds from the agent's line until `others` members (seats 0 on)
    // have decoded it; with fewer than nine, the other seats are left empty
    // for the time of the call. Negative when a packet was lost.
    double Line(const std::string& text, size_t others)
    {
        agent::lobby::ChatSeatTable full = agent::lobby::ChatSeats();
        {
            std::lock_guard lock(gpd.m_chatLock);
            for (size_t seat = others; seat + 1 < MEMBERS; ++seat)
                gpd.m_chatSeats[seat].dwInUse = 0;
        }
        Clock::time_point start = Clock::now();
        agent::lobby::SendChatLine(text, m_members[0]->id);
        bool all = true;
        for (size_t i = 1; i <= others && all; ++i)
            all = WaitForPacket(*m_members[i], WPKT_CHAT_TEXT) == m_members[0]->id;
        double elapsed = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        std::lock_guard lock(gpd.m_chatLock);
        gpd.m_chatSeats = full;
        return all ? elapsed : -1;
    }

private:
    Player m_host;
    std::array<std::unique_ptr<Player>, MEMBERS> m_members;
};

// A line of the longest kind the input sends (252 characters and "..."), to
// `state.range(0)` others, with a round trip beside it in each iteration.
void BM_ChatLine(benchmark::State& state)
{
    test_support::TempFolder folder { "ow_chat_bench" };
    test_support::WorkingFolder inside { folder.Path() };
    ChatOfTen chat;
    if (!chat.Start()) {
        state.SkipWithError("the session or the chat could not be set up");
        return;
    }
    const size_t others = static_cast<size_t>(state.range(0));
    const std::string text = agent::lobby::ChatLineToSend(std::string(300, 'q'));
    std::vector<double> lines;
    std::vector<double> roundTrips;
    for (auto _ : state) {
        double roundTrip = chat.RoundTrip();
        double line = chat.Line(text, others);
        if (roundTrip < 0 || line < 0) {
            state.SkipWithError("a packet was lost");
            return;
        }
        state.SetIterationTime(line / 1e6);
        lines.push_back(line);
        roundTrips.push_back(roundTrip);
    }
    std::string name = std::to_string(others);
    g_medians["line." + name] = Median(lines);
    g_medians["rtt." + name] = Median(roundTrips);
    state.counters["line_us"] = g_medians["line." + name];
    state.counters["round_trip_us"] = g_medians["rtt." + name];
}

void PrintSummary()
{
    std::printf("\n== a chat line through the host against the session's round trip (same run)\n");
    for (size_t others : { size_t { 1 }, MEMBERS - 1 }) {
        std::string name = std::to_string(others);
        double line = g_medians["line." + name];
        double roundTrip = g_medians["rtt." + name];
        if (roundTrip <= 0)
            continue;
        std::printf("line to %zu other%s: median %.1f us vs a round trip of %.1f us = %.2fx (goal for nine: "
                    "at most 1.5)\n",
            others, others == 1 ? "" : "s", line, roundTrip, line / roundTrip);
    }
}

} // namespace

int main(int argc, char** argv)
{
    for (int others : { 1, static_cast<int>(MEMBERS - 1) }) {
        benchmark::RegisterBenchmark("ChatLine", BM_ChatLine)
            ->Arg(others)
            ->Iterations(ITERATIONS)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}
