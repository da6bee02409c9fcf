// ReceiveWait: a receiving thread that waits inside the service reads its
// connection to the host itself while nobody else does. What it must keep:
// every message in order (large ones too, and through flow control), the
// receive signal, the session's end, and the loop's reading once the thread
// stops calling.
#include "dplay_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

using namespace dplay_test;

// One message through ReceiveWait, waiting up to ms; system messages too.
std::optional<Got> WaitReceive(Peer& peer, uint32_t ms, std::vector<uint8_t>& buffer)
{
    DPID from = 0, to = 0;
    uint32_t size = static_cast<uint32_t>(buffer.size());
    HRESULT r = peer->ReceiveWait(&from, &to, DPRECEIVE_ALL, buffer.data(), &size, ms);
    if (r == DPERR_NOMESSAGES)
        return std::nullopt;
    EXPECT_EQ(r, DP_OK) << ResultName(r);
    if (r != DP_OK)
        return std::nullopt;
    Got g;
    g.from = from;
    g.to = to;
    if (from == DPID_SYSMSG)
        g.sysType = reinterpret_cast<const DPMSG_GENERIC*>(buffer.data())->dwType;
    else
        g.bytes.assign(buffer.begin(), buffer.begin() + size);
    return g;
}

struct Session {
    explicit Session(DirectPlayOptions options = FastOptions())
        : host(DPSPGUID_TCPIP, options)
        , joiner(DPSPGUID_TCPIP, options)
    {
        EXPECT_EQ(host.Host(), DP_OK);
        EXPECT_EQ(host.CreatePlayer("Host"), DP_OK);
        EXPECT_EQ(joiner.JoinAt(host->GetListenPort()), DP_OK);
        EXPECT_EQ(joiner.CreatePlayer("Joiner"), DP_OK);
        EXPECT_TRUE(host.WaitSystem(DPSYS_CREATEPLAYERORGROUP, joiner.Id()));
    }
    Peer host;
    Peer joiner;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(DP_MAX_MESSAGE_SIZE + 64);
};

// Sizes from a byte to larger than any read buffer, in one stream: the
// reading thread must reassemble frames across its reads and in order. The
// receive signal is still set for arrivals.
TEST(ReceiveWaitTest, TakesEveryMessageInOrderWhileItReadsTheConnectionItself)
{
    Session s;
    const std::vector<uint32_t> sizes = { 1, 48, 1024, 13 * 1024, 200 * 1024, 7, 70 * 1024, 3 };
    int signalled = s.joiner.Signal().Count();
    std::thread sender([&] {
        for (int round = 0; round < 20; ++round) {
            for (size_t i = 0; i < sizes.size(); ++i) {
                std::vector<uint8_t> m(sizes[i], static_cast<uint8_t>(round * 16 + i));
                EXPECT_EQ(s.host->Send(s.host.Id(), s.joiner.Id(), DPSEND_GUARANTEED, m.data(),
                              static_cast<uint32_t>(m.size())),
                    DP_OK);
            }
            // Some of them arrive while the receiver waits for bytes.
            std::this_thread::sleep_for(std::chrono::milliseconds(round % 3));
        }
    });
    for (int round = 0; round < 20; ++round) {
        for (size_t i = 0; i < sizes.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "round " << round << " message " << i);
            std::optional<Got> got;
            while ((got = WaitReceive(s.joiner, 5000, s.buffer)) && got->from == DPID_SYSMSG) { }
            ASSERT_TRUE(got);
            ASSERT_EQ(got->from, s.host.Id());
            ASSERT_EQ(got->bytes.size(), sizes[i]);
            EXPECT_EQ(got->bytes.front(), static_cast<uint8_t>(round * 16 + i));
            EXPECT_EQ(got->bytes.back(), static_cast<uint8_t>(round * 16 + i));
        }
    }
    sender.join();
    EXPECT_GT(s.joiner.Signal().Count(), signalled);
    EXPECT_FALSE(WaitReceive(s.joiner, 50, s.buffer)); // nothing more: the wait ends empty
}

// A thread that has read the connection itself and then stops calling
// ReceiveWait (it waits on its signal instead): the loop takes the reading
// back, so arrivals still set the signal, and the host's keep-alives keep
// the session alive for several time-outs.
TEST(ReceiveWaitTest, LoopReadsAgainOnceTheThreadStopsCalling)
{
    Session s;
    char c = 'x';
    ASSERT_EQ(s.host->Send(s.host.Id(), s.joiner.Id(), DPSEND_GUARANTEED, &c, 1), DP_OK);
    auto first = WaitReceive(s.joiner, 5000, s.buffer);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes, std::vector<uint8_t>({ 'x' }));
    EXPECT_FALSE(WaitReceive(s.joiner, 20, s.buffer));

    // Three time-outs (800 ms each) without calling: the session must live.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * 800));
    int seen = s.joiner.Signal().Count();
    c = 'y';
    ASSERT_EQ(s.host->Send(s.host.Id(), s.joiner.Id(), DPSEND_GUARANTEED, &c, 1), DP_OK);
    ASSERT_TRUE(s.joiner.Signal().WaitBeyond(seen, 5000));
    auto got = s.joiner.WaitFor([](const Got& g) { return g.from != DPID_SYSMSG; });
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes, std::vector<uint8_t>({ 'y' }));
    uint32_t size = 0;
    EXPECT_EQ(s.host->GetPlayerName(s.joiner.Id(), nullptr, &size), DPERR_BUFFERTOOSMALL)
        << "the host dropped the joiner";
}

// The host ends the session while the joiner's thread waits reading the
// connection: the wait ends with the session's loss, not at its deadline.
TEST(ReceiveWaitTest, SessionLostReachesAThreadWaitingOnTheConnection)
{
    Session s;
    std::atomic<bool> lost { false };
    std::thread receiver([&] {
        std::vector<uint8_t> buffer(64 * 1024);
        for (int i = 0; i < 100 && !lost; ++i) {
            auto got = WaitReceive(s.joiner, 30000, buffer);
            if (got && got->sysType == DPSYS_SESSIONLOST)
                lost = true;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(s.host->Close(), DP_OK);
    receiver.join();
    EXPECT_TRUE(lost.load());
}

// A flood larger than the joiner's receive queue while its thread reads the
// connection itself: reading pauses when the queue is full and goes on as
// the thread takes messages; all arrive in order and nobody is dropped.
TEST(ReceiveWaitTest, FloodThroughAFullReceiveQueueArrivesWhole)
{
    DirectPlayOptions small = FastOptions();
    small.sendQueueLimit = 64 * 1024;
    small.receiveQueueLimit = 64 * 1024;
    Session s(small);
    constexpr uint32_t COUNT = 3000;
    std::thread flood([&] {
        std::vector<uint8_t> m(1000);
        for (uint32_t i = 0; i < COUNT; ++i) {
            std::memcpy(m.data(), &i, sizeof i);
            if (s.host->Send(s.host.Id(), s.joiner.Id(), DPSEND_GUARANTEED, m.data(), 1000) != DP_OK)
                return;
        }
    });
    // Behind for a while (within the time-out), so the queue fills.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    uint32_t next = 0;
    bool lost = false;
    while (next < COUNT && !lost) {
        auto got = WaitReceive(s.joiner, 5000, s.buffer);
        if (!got)
            break;
        if (got->from == DPID_SYSMSG) {
            lost = got->sysType == DPSYS_SESSIONLOST;
            continue;
        }
        uint32_t index = 0;
        ASSERT_EQ(got->bytes.size(), 1000u);
        std::memcpy(&index, got->bytes.data(), sizeof index);
        ASSERT_EQ(index, next);
        ++next;
    }
    flood.join();
    EXPECT_FALSE(lost);
    EXPECT_EQ(next, COUNT);
}

} // namespace
