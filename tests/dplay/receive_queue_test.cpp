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

} // namespace
