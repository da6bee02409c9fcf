// The fixed packet lists: slot rules, NACK counting, the invalid list, the
// named mutex, and concurrent use by a filing thread and a taking thread.
#include "agent/packet_lists/packet_list.h"
#include "protocol/wire/packet_types.h"

#include "platform/kernel/named_objects.h"
#include "platform/kernel/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace agent::packet;

namespace {

// A packet whose every data byte is the low byte of `tag`, so a copy that
// mixed two packets shows.
WdlPacket Tagged(uint32_t tag, uint32_t size = 8)
{
    // The ID and sequence number both carry the tag, and HoldsTag checks the same ID. EXPECT is
    // used rather than ASSERT because gtest's ASSERT macros can only return from a function that
    // returns void.
    WdlPacket packet;
    packet.dwID = 0x7000 + tag;
    packet.AppID = WAPP_GAME;
    packet.dwSeq = tag;
    EXPECT_TRUE(AllocPacketData(packet, size));
    // The cast keeps only the low byte, so tags 7 and 263 (7 + 256) fill their data alike. Only
    // dwID tells those two apart.
    for (uint8_t& byte : packet.hData)
        byte = static_cast<uint8_t>(tag);
    return packet;
}

bool HoldsTag(const WdlPacket& packet, uint32_t tag)
{
    // The size check fails any packet whose dwSize disagrees with the length of its data block, so
    // a short or over-long copy is caught before the bytes are compared.
    if (packet.dwID != 0x7000 + tag || packet.hData.size() != packet.dwSize)
        return false;
    for (uint8_t byte : packet.hData) {
        if (byte != static_cast<uint8_t>(tag))
            return false;
    }
    return true;
}

class PacketListTest : public ::testing::Test {
protected:
    // The namespace variable is set before PacketList_Init, so the list's named mutex is created
    // inside this process's namespace.
    void SetUp() override
    {
        // A namespace of our own, so parallel test processes never share a mutex.
        std::string ns = "ow-test-pktlist-" + std::to_string(getpid());
        setenv("ORBWEAVE_NS", ns.c_str(), 1);
        ASSERT_TRUE(PacketList_Init(m_list, "wdl_TestList"));
    }
    void TearDown() override
    {
        PacketList_Destroy(m_list);
        // Runs after the list is destroyed and removes the named objects left in this process's
        // namespace.
        platform::kernel::UnlinkNamespaceObjects();
    }
    WdlPacketList m_list;
};

} // namespace

TEST_F(PacketListTest, SlotRules)
{
    // Each case runs against the fixture's one list. The loop below clears it first, so no case
    // sees another's packets.
    struct Case {
        const char* name;
        std::function<void(WdlPacketList&)> run;
    };
    const Case cases[] = {
        { "a duplicate add fails and leaves slot, packet and NACK count alone",
            [](WdlPacketList& list) {
                // The first CountNack stays under the limit and returns false, leaving the NACK
                // count of 5 at 1 for the duplicate add to preserve.
                ASSERT_TRUE(PacketList_Add(list, Tagged(5), 5));
                ASSERT_FALSE(PacketList_CountNack(list, 5));
                EXPECT_FALSE(PacketList_Add(list, Tagged(99), 5));
                EXPECT_EQ(PacketList_NackCount(list, 5), 1u);
                EXPECT_EQ(PacketList_HeldCount(list), 1u);
                // Find hands back its own copy. Tag 5 in it shows that Tagged(99) was never
                // written into the slot.
                std::unique_ptr<WdlPacket> held = PacketList_Find(list, 5);
                ASSERT_NE(held, nullptr);
                EXPECT_TRUE(HoldsTag(*held, 5));
            } },
        { "n+256 replaces n, resets the NACK count, keeps the held count",
            [](WdlPacketList& list) {
                ASSERT_TRUE(PacketList_Add(list, Tagged(7), 7));
                for (int i = 0; i < 10; ++i)
                    ASSERT_FALSE(PacketList_CountNack(list, 7));
                // 263 falls in the same slot as 7, so the add replaces packet 7 instead of adding
                // a second packet. The ten NACKs counted for 7 do not carry over.
                ASSERT_TRUE(PacketList_Add(list, Tagged(7 + 256), 7 + 256));
                EXPECT_EQ(PacketList_NackCount(list, 7 + 256), 0u);
                EXPECT_EQ(PacketList_HeldCount(list), 1u);
                EXPECT_FALSE(PacketList_Contains(list, 7));
                EXPECT_TRUE(PacketList_Contains(list, 7 + 256));
                // Highest follows the largest number added, here 263, not the slot index 7.
                EXPECT_EQ(PacketList_Highest(list), 7u + 256);
            } },
        { "clear empties the list and resets the highest number",
            [](WdlPacketList& list) {
                ASSERT_TRUE(PacketList_Add(list, Tagged(3), 3));
                ASSERT_TRUE(PacketList_Add(list, Tagged(300), 300));
                PacketList_Clear(list);
                EXPECT_TRUE(PacketList_IsEmpty(list));
                EXPECT_EQ(PacketList_HeldCount(list), 0u);
                // A cleared list reports 0 as at or past its highest. Contrast this with the lists
                // that are not valid, which report false for the same call.
                EXPECT_TRUE(PacketList_IsAtOrPastHighest(list, 0));
                EXPECT_FALSE(PacketList_Contains(list, 3));
            } },
        { "take on an empty slot returns none and changes nothing",
            [](WdlPacketList& list) {
                ASSERT_TRUE(PacketList_Add(list, Tagged(1), 1));
                // Slot 2 was never filled, so there is nothing to take and packet 1 stays where it
                // is.
                EXPECT_EQ(PacketList_Take(list, 2), nullptr);
                EXPECT_EQ(PacketList_HeldCount(list), 1u);
                EXPECT_TRUE(PacketList_Contains(list, 1));
            } },
        { "take hands over the packet, keeps number, NACK count and highest",
            [](WdlPacketList& list) {
                ASSERT_TRUE(PacketList_Add(list, Tagged(9), 9));
                ASSERT_FALSE(PacketList_CountNack(list, 9));
                std::unique_ptr<WdlPacket> taken = PacketList_Take(list, 9);
                ASSERT_NE(taken, nullptr);
                EXPECT_TRUE(HoldsTag(*taken, 9));
                EXPECT_TRUE(PacketList_IsEmpty(list));
                EXPECT_FALSE(PacketList_Contains(list, 9));
                // Take empties only the packet. The NACK count of 9 (1) and the highest number (9)
                // stay, and a second Take finds nothing.
                EXPECT_EQ(PacketList_NackCount(list, 9), 1u);
                EXPECT_EQ(PacketList_Highest(list), 9u);
                EXPECT_EQ(PacketList_Take(list, 9), nullptr);
            } },
        { "find of another number in the slot, or of an empty slot, gives none",
            [](WdlPacketList& list) {
                ASSERT_TRUE(PacketList_Add(list, Tagged(4), 4));
                // 260 lands in the slot of 4 but holds another number, so Find matches the full
                // number and not just the slot. Number 6 is an empty slot.
                EXPECT_EQ(PacketList_Find(list, 4 + 256), nullptr);
                EXPECT_EQ(PacketList_Find(list, 6), nullptr);
                EXPECT_NE(PacketList_Find(list, 4), nullptr);
            } },
        { "a packet without data is kept without a data block",
            [](WdlPacketList& list) {
                // A zero size is allowed. The held copy keeps dwSize 0 and an empty hData.
                ASSERT_TRUE(PacketList_Add(list, Tagged(2, 0), 2));
                std::unique_ptr<WdlPacket> held = PacketList_Find(list, 2);
                ASSERT_NE(held, nullptr);
                EXPECT_EQ(held->dwSize, 0u);
                EXPECT_TRUE(held->hData.empty());
            } },
        { "an inconsistent packet is refused rather than copied past its block",
            [](WdlPacketList& list) {
                // The block holds 4 bytes but dwSize claims 400. Add must check the two against
                // each other and refuse, not read 396 bytes past the block.
                WdlPacket bad = Tagged(8, 4);
                bad.dwSize = 400;
                EXPECT_FALSE(PacketList_Add(list, bad, 8));
                EXPECT_TRUE(PacketList_IsEmpty(list));
            } },
        { "the highest number only grows",
            [](WdlPacketList& list) {
                ASSERT_TRUE(PacketList_Add(list, Tagged(20), 20));
                // Adding 10 after 20 leaves the highest at 20. So 19 is still before it, and 20 is
                // at it.
                ASSERT_TRUE(PacketList_Add(list, Tagged(10), 10));
                EXPECT_EQ(PacketList_Highest(list), 20u);
                EXPECT_FALSE(PacketList_IsAtOrPastHighest(list, 19));
                EXPECT_TRUE(PacketList_IsAtOrPastHighest(list, 20));
            } },
    };
    for (const Case& c : cases) {
        // Tags any failure inside c.run with the case's name.
        SCOPED_TRACE(c.name);
        PacketList_Clear(m_list);
        c.run(m_list);
    }
}

TEST_F(PacketListTest, TheFiftyFirstNackReportsTheLimitUntilAnAddResetsIt)
{
    ASSERT_TRUE(PacketList_Add(m_list, Tagged(12), 12));
    // The first PACKET_LIST_NACK_LIMIT calls all return false. The message gives the call number
    // if one of them reports the limit early.
    for (uint32_t i = 1; i <= PACKET_LIST_NACK_LIMIT; ++i)
        ASSERT_FALSE(PacketList_CountNack(m_list, 12)) << "call " << i;
    // Once past the limit, every further call keeps reporting it; this checks two in a row.
    EXPECT_TRUE(PacketList_CountNack(m_list, 12));
    EXPECT_TRUE(PacketList_CountNack(m_list, 12));
    // 268 replaces 12 in the same slot, and its fresh count starts below the limit again.
    ASSERT_TRUE(PacketList_Add(m_list, Tagged(12 + 256), 12 + 256));
    EXPECT_FALSE(PacketList_CountNack(m_list, 12 + 256));
}

TEST_F(PacketListTest, FindGivesACopyThatSurvivesAReplace)
{
    ASSERT_TRUE(PacketList_Add(m_list, Tagged(30, 64), 30));
    std::unique_ptr<WdlPacket> found = PacketList_Find(m_list, 30);
    ASSERT_NE(found, nullptr);
    // The replace and the clear below both change the list after Find. The copy must still hold
    // packet 30's 64 bytes, so Find cannot share the slot's storage.
    ASSERT_TRUE(PacketList_Add(m_list, Tagged(30 + 256, 64), 30 + 256));
    PacketList_Clear(m_list);
    EXPECT_TRUE(HoldsTag(*found, 30));
}

TEST(PacketListInvalid, EveryOperationOnAListThatIsNotValidDoesNothing)
{
    std::string ns = "ow-test-pktinv-" + std::to_string(getpid());
    setenv("ORBWEAVE_NS", ns.c_str(), 1);
    // This list is default-constructed and never passed to PacketList_Init.
    WdlPacketList neverInitialised;
    WdlPacketList destroyed;
    ASSERT_TRUE(PacketList_Init(destroyed, "wdl_TestDestroyed"));
    ASSERT_TRUE(PacketList_Add(destroyed, Tagged(1), 1));
    // Destroying a list that still holds packet 1 must leave it in the same inert state as one
    // never initialised.
    PacketList_Destroy(destroyed);

    for (WdlPacketList* list : { &neverInitialised, &destroyed }) {
        SCOPED_TRACE(list == &destroyed ? "destroyed" : "never initialised");
        // Every call must answer as if the list were empty: false, nullptr, or no effect. Unlock,
        // Clear and Destroy must also run harmlessly, and this includes a second Destroy on the
        // destroyed list.
        EXPECT_TRUE(PacketList_IsEmpty(*list));
        EXPECT_FALSE(PacketList_Add(*list, Tagged(1), 1));
        EXPECT_FALSE(PacketList_Contains(*list, 1));
        EXPECT_FALSE(PacketList_IsAtOrPastHighest(*list, 0));
        EXPECT_EQ(PacketList_Find(*list, 1), nullptr);
        EXPECT_FALSE(PacketList_CountNack(*list, 1));
        EXPECT_EQ(PacketList_Take(*list, 1), nullptr);
        EXPECT_FALSE(PacketList_Lock(*list));
        PacketList_Unlock(*list);
        PacketList_Clear(*list);
        PacketList_Destroy(*list);
    }
    // This test is not a fixture, so it removes its own namespace's named objects itself.
    platform::kernel::UnlinkNamespaceObjects();
}

TEST_F(PacketListTest, LockIsExclusiveBetweenThreads)
{
    // The increments are plain reads and writes: only the list's mutex keeps
    // them from racing (ThreadSanitizer would report it otherwise).
    int counter = 0;
    auto work = [this, &counter] {
        for (int i = 0; i < 200; ++i) {
            // Inside the lambda a failing ASSERT only returns from the lambda. The other thread
            // goes on, and the count at the end shows the failure.
            ASSERT_TRUE(PacketList_Lock(m_list));
            int seen = counter;
            // The yield between the read and the write widens the window in which an unexcluded
            // thread would lose an increment. A total of 400 (2 × 200) needs every increment to be
            // exclusive.
            std::this_thread::yield();
            counter = seen + 1;
            PacketList_Unlock(m_list);
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 400);
}

TEST_F(PacketListTest, AMutexLeftByADeadHolderFailsOnceThenWorks)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Takes the list's named mutex and dies holding it.
        auto mutex = platform::kernel::NamedMutex::Create("wdl_TestList", false);
        // The exit code is 0 only if the wait took the mutex. _exit then ends the process without
        // releasing it.
        _exit(mutex && mutex->Wait(1000) == platform::kernel::WaitResult::Signalled ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Only an exit code of 0 shows the child really held the mutex when it died.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The first Lock after the holder's death reports failure, even though the mutex was abandoned
    // rather than held.
    EXPECT_FALSE(PacketList_Lock(m_list)); // abandoned: reported as a failure...
    // ...and not left owned by us, so another thread can take it at once.
    bool otherThreadGotIt = false;
    // A second thread can take the lock at once only if the failed Lock above did not leave the
    // mutex owned by the test thread.
    std::thread other([this, &otherThreadGotIt] {
        otherThreadGotIt = PacketList_Lock(m_list);
        if (otherThreadGotIt)
            PacketList_Unlock(m_list);
    });
    other.join();
    EXPECT_TRUE(otherThreadGotIt);
}

TEST_F(PacketListTest, FilingAndTakingThreadsDeliverEveryPacketInOrder)
{
    // The receive thread files packets (under the named mutex, as it does);
    // the interface thread takes the next number when it is there. With at
    // most 200 numbers in flight no slot is reused before it is taken.
    constexpr uint32_t COUNT = 3000;
    // WINDOW stays below 256, the distance at which a number replaces an earlier one in its slot.
    constexpr uint32_t WINDOW = 200;
    std::atomic<uint32_t> taken { 0 };
    std::atomic<bool> failed { false };
    // All three loops check this deadline or the failed flag, so a stall ends the test instead of
    // hanging it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);

    std::thread filer([&] {
        for (uint32_t n = 0; n < COUNT && !failed;) {
            // Back-pressure: the filer waits while it is WINDOW numbers ahead of what has been
            // taken.
            if (n >= taken + WINDOW) {
                std::this_thread::yield();
                if (std::chrono::steady_clock::now() > deadline)
                    failed = true;
                continue;
            }
            if (!PacketList_Lock(m_list)) {
                failed = true;
                break;
            }
            // Add is called with the mutex held and released right after. A refused add, such as a
            // duplicate, fails the test.
            bool added = PacketList_Add(m_list, Tagged(n, 16), n);
            PacketList_Unlock(m_list);
            if (!added)
                failed = true;
            ++n;
        }
    });
    std::thread finder([&] {
        // Looks packets up as the resend path does, while they move.
        while (taken < COUNT && !failed) {
            uint32_t n = taken;
            // This Find can race with the Take below, so a missing copy is allowed. A copy that is
            // present must carry number n's tag whole.
            std::unique_ptr<WdlPacket> copy = PacketList_Find(m_list, n);
            if (copy && !HoldsTag(*copy, n))
                failed = true;
            std::this_thread::yield();
        }
    });
    uint32_t next = 0;
    while (next < COUNT && !failed) {
        if (std::chrono::steady_clock::now() > deadline) {
            failed = true;
            break;
        }
        // The taking thread polls Contains and calls Take only once the next number is there, so
        // packets come out in filing order.
        if (!PacketList_Contains(m_list, next)) {
            std::this_thread::yield();
            continue;
        }
        std::unique_ptr<WdlPacket> packet = PacketList_Take(m_list, next);
        if (!packet || !HoldsTag(*packet, next)) {
            failed = true;
            break;
        }
        // Stores the new count in the atomic, which the filer reads for its window and the finder
        // reads for the number it looks up.
        taken = ++next;
    }
    // The joins come before the checks, so every thread has stopped using the list. The list must
    // end empty, because each filed number was taken.
    filer.join();
    finder.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(next, COUNT);
    EXPECT_TRUE(PacketList_IsEmpty(m_list));
}
