// A process killed at any moment of an append or a compaction leaves a
// message file that holds every record committed before. A child process
// does the work; the parent kills it with SIGKILL at a random moment, over a
// bounded number of rounds, and then reads what is on disk.
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <thread>

using namespace agent::messages;
using namespace storetest;

namespace {

constexpr int ROUNDS = 30;
constexpr auto TIME_BUDGET = std::chrono::seconds(90);

std::string TextOf(uint32_t i)
{
    char text[32];
    std::snprintf(text, sizeof text, "message %u", i);
    return text;
}

// Runs `work` in a child and kills it `delay` after the child says it
// starts (so fork's own cost does not eat the window); waits for the child.
template <typename Work> void RunAndKill(Work work, std::chrono::microseconds delay)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        char go = 1;
        (void)!write(ready[1], &go, 1);
        work();
        _exit(0);
    }
    close(ready[1]);
    char go = 0;
    (void)!read(ready[0], &go, 1);
    close(ready[0]);
    std::this_thread::sleep_for(delay);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
}

} // namespace

TEST_F(StoreTest, AKillDuringCompactionLosesNoRecord)
{
    // Every third record is marked deleted; the others must survive.
    constexpr uint32_t RECORDS = 6000;
    std::vector<MessageRecord> records;
    for (uint32_t i = 0; i < RECORDS; ++i)
        records.push_back(Record(i % 3 == 0 ? MSG_DELETED : MSG_TEXT, 150, "K", TextOf(i).c_str()));
    const std::vector<uint8_t> original = FileImage(records);

    // How long one compaction takes here, so the kills land inside it.
    WriteBytes(GLOBAL, original);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(CompactMessageFile("OrbWeave\\GlobalMsg.dat"), STORE_OK);
    auto span
        = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

    std::mt19937 random(12345);
    auto deadline = std::chrono::steady_clock::now() + TIME_BUDGET;
    for (int round = 0; round < ROUNDS && std::chrono::steady_clock::now() < deadline; ++round) {
        SCOPED_TRACE(round);
        WriteBytes(GLOBAL, original);
        std::uniform_int_distribution<int64_t> pick(0, span.count());
        RunAndKill(
            [] { CompactMessageFile("OrbWeave\\GlobalMsg.dat"); }, std::chrono::microseconds(pick(random)));

        // Either the old file or the compacted one: both hold every kept text.
        StoredFile stored = ReadStore(GLOBAL);
        ASSERT_TRUE(stored.exists);
        ASSERT_EQ(stored.records.size(), stored.count);
        std::vector<std::string> live;
        for (const MessageRecord& record : stored.records) {
            if (record.dwKind != MSG_DELETED)
                live.push_back(MessageText(record));
        }
        std::vector<std::string> expected;
        for (uint32_t i = 0; i < RECORDS; ++i) {
            if (i % 3 != 0)
                expected.push_back(TextOf(i));
        }
        ASSERT_EQ(live, expected);
        // A compaction interrupted before its rename leaves the scratch file;
        // the next one simply overwrites it.
        std::filesystem::remove(SCRATCH);
    }
}

TEST_F(StoreTest, AKillDuringAppendsKeepsEveryCountedRecordWhole)
{
    std::mt19937 random(777);
    auto deadline = std::chrono::steady_clock::now() + TIME_BUDGET;
    for (int round = 0; round < ROUNDS && std::chrono::steady_clock::now() < deadline; ++round) {
        SCOPED_TRACE(round);
        uint32_t before = ReadStore(GLOBAL).count;
        std::uniform_int_distribution<int> pick(0, 20000);
        RunAndKill(
            [before] {
                for (uint32_t i = before; i < before + 100000; ++i)
                    LogMessage(Record(MSG_TEXT, 150, "K", TextOf(i).c_str()), 0);
            },
            std::chrono::microseconds(pick(random)));

        // Every counted record is there, whole, and in order; nothing counted
        // before the kill went missing.
        StoredFile stored = ReadStore(GLOBAL);
        if (!stored.exists)
            continue; // killed before the file was first created
        ASSERT_GE(stored.count, before);
        ASSERT_EQ(stored.records.size(), stored.count);
        for (uint32_t i = 0; i < stored.count; ++i)
            ASSERT_EQ(MessageText(stored.records[i]), TextOf(i)) << "record " << i;
    }
}
