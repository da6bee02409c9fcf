// Receive's queue: the buffer-too-small answer, the receive signal, and the
// layout of system messages in the caller's buffer.
#include "platform/dplay/receive_queue.h"

#include "dplay_test_util.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::dplay;
using dplay_test::TestSignal;

QueuedMessage App(DPID from, DPID to, std::vector<uint8_t> bytes)
{
    QueuedMessage m;
    m.from = from;
    m.to = to;
    m.bytes = std::move(bytes);
    return m;
}

TEST(ReceiveQueueTest, TooSmallReportsTheSizeThenDelivers)
{
    ReceiveQueue q;
    q.AddPlayer(77, nullptr);
    ASSERT_TRUE(q.Push(App(5, 77, std::vector<uint8_t>(40, 9))));
    DPID from = 0, to = 0;
    uint32_t size = 16;
    alignas(8) uint8_t buffer[64];
    EXPECT_EQ(q.Take(&from, &to, DPRECEIVE_ALL, buffer, &size), DPERR_BUFFERTOOSMALL);
    EXPECT_EQ(size, 40u);
    size = 0;
    EXPECT_EQ(q.Take(&from, &to, DPRECEIVE_ALL, nullptr, &size), DPERR_BUFFERTOOSMALL);
    EXPECT_EQ(size, 40u);
    size = sizeof buffer;
    ASSERT_EQ(q.Take(&from, &to, DPRECEIVE_ALL, buffer, &size), DP_OK);
    EXPECT_EQ(size, 40u);
    EXPECT_EQ(from, 5u);
    EXPECT_EQ(to, 77u);
    EXPECT_EQ(buffer[39], 9);
    EXPECT_EQ(q.Take(&from, &to, DPRECEIVE_ALL, buffer, &size), DPERR_NOMESSAGES);
}

TEST(ReceiveQueueTest, SignalIsSetWhileMessagesWait)
{
    ReceiveQueue q;
    TestSignal signal;
    q.AddPlayer(77, &signal);
    q.Push(App(5, 77, { 1 }));
    EXPECT_EQ(signal.Count(), 1); // the first arrival sets it
    q.Push(App(5, 77, { 2 }));
    EXPECT_EQ(signal.Count(), 1); // already set: a burst wakes the receiver once
    DPID from, to;
    uint8_t buffer[8];
    uint32_t size = sizeof buffer;
    ASSERT_EQ(q.Take(&from, &to, DPRECEIVE_ALL, buffer, &size), DP_OK);
    EXPECT_EQ(signal.Count(), 2); // one left behind: set again
    size = sizeof buffer;
    ASSERT_EQ(q.Take(&from, &to, DPRECEIVE_ALL, buffer, &size), DP_OK);
    EXPECT_EQ(signal.Count(), 2); // empty now: not set
    EXPECT_EQ(buffer[0], 2); // in order
    q.Push(App(5, 77, { 5 }));
    EXPECT_EQ(signal.Count(), 3); // empty before: set on arrival
    size = sizeof buffer;
    ASSERT_EQ(q.Take(&from, &to, DPRECEIVE_ALL, buffer, &size), DP_OK);

    // A player that is gone is never signalled again and its messages go.
    q.Push(App(5, 77, { 3 }));
    q.RemovePlayer(77);
    EXPECT_FALSE(q.Push(App(5, 77, { 4 })));
    size = sizeof buffer;
    EXPECT_EQ(q.Take(&from, &to, DPRECEIVE_ALL, buffer, &size), DPERR_NOMESSAGES);
}

TEST(ReceiveQueueTest, SystemMessagesAreLaidOutWithPointersIntoTheBuffer)
{
    ReceiveQueue q;
    q.AddPlayer(1000, nullptr);
    QueuedMessage m;
    m.sysType = DPSYS_CREATEPLAYERORGROUP;
    m.to = 1000;
    m.playerId = 4242;
    m.currentPlayers = 3;
    m.shortName = "Alice";
    m.longName = "Alice Long";
    m.bytes = { 's', 't', 'a', 't', 'u', 's' };
    q.Push(QueuedMessage(m));
    DPID from = 1, to = 0;
    uint32_t size = 0;
    ASSERT_EQ(q.Take(&from, &to, DPRECEIVE_ALL, nullptr, &size), DPERR_BUFFERTOOSMALL);
    std::vector<uint64_t> storage((size + 7) / 8 + 1);
    // A misaligned buffer cannot hold the pointers: refused, message kept.
    uint32_t misSize = size;
    EXPECT_EQ(q.Take(&from, &to, DPRECEIVE_ALL, reinterpret_cast<uint8_t*>(storage.data()) + 1, &misSize),
        DPERR_INVALIDPARAMS);
    ASSERT_EQ(q.Take(&from, &to, DPRECEIVE_ALL, storage.data(), &size), DP_OK);
    EXPECT_EQ(from, DPID_SYSMSG);
    const auto* msg = reinterpret_cast<const DPMSG_CREATEPLAYERORGROUP*>(storage.data());
    EXPECT_EQ(msg->dwType, DPSYS_CREATEPLAYERORGROUP);
    EXPECT_EQ(msg->dwPlayerType, DPPLAYERTYPE_PLAYER);
    EXPECT_EQ(msg->dpId, 4242u);
    EXPECT_EQ(msg->dwCurrentPlayers, 3u);
    EXPECT_STREQ(msg->dpnName.lpszShortNameA, "Alice");
    EXPECT_STREQ(msg->dpnName.lpszLongNameA, "Alice Long");
    ASSERT_EQ(msg->dwDataSize, 6u);
    EXPECT_EQ(std::memcmp(msg->lpData, "status", 6), 0);
    // Everything pointed to lies inside the reported size.
    auto* begin = reinterpret_cast<const char*>(storage.data());
    EXPECT_LE(msg->dpnName.lpszLongNameA + 11, begin + size);
}

// Payloads share one buffer that is compacted as the oldest are taken: takes
// out of arrival order (a filter, a player removed) must still get each
// message's own bytes, across several compactions.
TEST(ReceiveQueueTest, PayloadsSurviveOutOfOrderTakesAndCompaction)
{
    ReceiveQueue q;
    q.AddPlayer(10, nullptr);
    q.AddPlayer(20, nullptr);
    q.AddPlayer(30, nullptr);
    constexpr int COUNT = 300; // 300 x ~1 KiB: several times the compaction threshold
    auto bytesOf = [](int i) { return std::vector<uint8_t>(1000 + i % 7, static_cast<uint8_t>(i)); };
    for (int i = 0; i < COUNT; ++i)
        ASSERT_TRUE(q.Push(App(static_cast<DPID>(i), i % 2 == 0 ? 10 : 20, bytesOf(i))));
    for (int i = 0; i < COUNT; i += 10)
        q.Push(App(static_cast<DPID>(i), 30, bytesOf(i)));
    q.RemovePlayer(30); // leaves holes between the others' payloads

    std::vector<uint8_t> buffer(2048);
    auto takeNext = [&](DPID player, int expected) {
        SCOPED_TRACE(expected);
        DPID from = 0, to = player;
        uint32_t size = static_cast<uint32_t>(buffer.size());
        ASSERT_EQ(q.Take(&from, &to, DPRECEIVE_TOPLAYER, buffer.data(), &size), DP_OK);
        EXPECT_EQ(from, static_cast<DPID>(expected));
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + size), bytesOf(expected));
    };
    // Player 20's messages first (each from the middle of the queue), then 10's.
    for (int i = 1; i < COUNT; i += 2)
        takeNext(20, i);
    for (int i = 0; i < COUNT / 2; i += 2)
        takeNext(10, i);
    // New arrivals land behind what is left and come out in order.
    for (int i = COUNT; i < COUNT + 40; i += 2)
        q.Push(App(static_cast<DPID>(i), 10, bytesOf(i)));
    for (int i = COUNT / 2; i < COUNT + 40; i += 2)
        takeNext(10, i);
    DPID from, to;
    uint32_t size = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(q.Take(&from, &to, DPRECEIVE_ALL, buffer.data(), &size), DPERR_NOMESSAGES);
    EXPECT_EQ(q.QueuedBytes(), 0u);
}

// A burst handed over at once keeps its order (system messages among the
// others), copies payloads it was only pointed at, and wakes each receiver once.
TEST(ReceiveQueueTest, BatchKeepsOrderAndSetsEachSignalOnce)
{
    ReceiveQueue q;
    TestSignal first, second;
    q.AddPlayer(10, &first);
    q.AddPlayer(20, &second);
    std::vector<uint8_t> wire = { 1, 2, 3, 4, 5, 6 }; // stands for a read buffer
    std::vector<QueuedPush> batch(4);
    batch[0].from = 7;
    batch[0].to = 10;
    batch[0].payload = std::span<const uint8_t>(wire).subspan(0, 2);
    batch[1].system = std::make_unique<QueuedMessage>();
    batch[1].system->from = DPID_SYSMSG;
    batch[1].system->sysType = DPSYS_DESTROYPLAYERORGROUP;
    batch[1].system->playerId = 7;
    batch[1].toAll = true;
    batch[1].except = DPID_SYSMSG;
    batch[2].from = 7;
    batch[2].to = 10;
    batch[2].payload = std::span<const uint8_t>(wire).subspan(2, 3);
    batch[3].from = 7;
    batch[3].to = 99; // nobody here: dropped
    batch[3].payload = std::span<const uint8_t>(wire).subspan(5);
    size_t queued = 0;
    q.PushBatch(batch, &queued);
    EXPECT_EQ(queued, 5u);
    EXPECT_EQ(first.Count(), 1);
    EXPECT_EQ(second.Count(), 1);
    wire.assign(wire.size(), 0); // the read buffer is reused: copies must not change

    struct Row {
        DPID to;
        DPID from;
        std::vector<uint8_t> bytes; // empty: the system message
    };
    const Row rows[]
        = { { 10, 7, { 1, 2 } }, { 10, DPID_SYSMSG, {} }, { 20, DPID_SYSMSG, {} }, { 10, 7, { 3, 4, 5 } } };
    alignas(8) uint8_t buffer[256];
    for (const Row& row : rows) {
        DPID from = 0, to = row.to;
        uint32_t size = sizeof buffer;
        ASSERT_EQ(q.Take(&from, &to, DPRECEIVE_TOPLAYER, buffer, &size), DP_OK);
        EXPECT_EQ(from, row.from);
        if (!row.bytes.empty())
            EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + size), row.bytes);
        else
            EXPECT_EQ(reinterpret_cast<const DPMSG_GENERIC*>(buffer)->dwType, DPSYS_DESTROYPLAYERORGROUP);
    }
}

} // namespace

namespace {

// The network side stops reading while the receiver is behind and relies on
// this callback to start again: it must come once the receiver has taken
// the queue below half the limit, one message at a time, and again for the
// next time the limit is reached.
TEST(ReceiveQueueTest, DrainCallbackComesOnceBelowHalfAfterReachingTheLimit)
{
    ReceiveQueue q;
    q.AddPlayer(10, nullptr);
    q.AddPlayer(20, nullptr);
    int calls = 0;
    q.SetDrainCallback(1000, [&] { ++calls; });
    std::vector<uint8_t> buffer(256);
    auto take = [&] {
        DPID from = 0, to = 0;
        uint32_t size = static_cast<uint32_t>(buffer.size());
        return q.Take(&from, &to, DPRECEIVE_ALL, buffer.data(), &size);
    };
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 10; ++i)
            q.Push(App(1, 10, std::vector<uint8_t>(100, 'm'))); // 1000 bytes: the limit
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(take(), DP_OK); // 500 left: not below half yet
        EXPECT_EQ(calls, round - 1);
        ASSERT_EQ(take(), DP_OK);
        EXPECT_EQ(calls, round);
        while (take() == DP_OK) { }
        EXPECT_EQ(calls, round); // once per time the limit was reached
    }
    // Below the limit it never comes; dropping a player's backlog counts as
    // draining.
    for (int i = 0; i < 9; ++i)
        q.Push(App(1, 10, std::vector<uint8_t>(100, 'm')));
    EXPECT_EQ(take(), DP_OK);
    while (take() == DP_OK) { }
    EXPECT_EQ(calls, 2);
    for (int i = 0; i < 12; ++i)
        q.Push(App(1, 20, std::vector<uint8_t>(100, 'm')));
    q.RemovePlayer(20);
    EXPECT_EQ(calls, 3);
}

} // namespace
