// The notice queue: the two kinds, a full queue, text from a section, and the
// timer's ageing, packing and joining.
#include "agent/state/notices.h"

#include "tests/agent/state/temp_dir_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace agent::core;

namespace {

// Each test starts in a fresh folder with gpd reset; the queue itself is emptied explicitly where
// a test needs a clean start.
class Notices : public agent::test::TempDirTest { };

// Texts of the slots in use, in slot order; free slots between used ones are skipped, so the
// result shows arrival order once the queue is packed.
std::vector<std::string> UsedTexts()
{
    std::vector<std::string> texts;
    for (const auto& slot : SnapshotNotices()) {
        if (slot.inUse)
            texts.emplace_back(slot.text.data());
    }
    return texts;
}

// A new notice takes the first free slot with the full lifetime still to run.
TEST_F(Notices, NewNoticeGetsFullLifetime)
{
    QueueNoticeText("hello");
    auto slots = SnapshotNotices();
    EXPECT_EQ(slots[0].inUse, 1u);
    EXPECT_EQ(slots[0].remainingMs, NOTICE_LIFETIME_MS);
    EXPECT_STREQ(slots[0].text.data(), "hello");
    EXPECT_EQ(slots[1].inUse, 0u);
}

// Every call returns 0, the ninth included, so a full queue drops the newest notice silently and
// keeps the first eight in arrival order.
TEST_F(Notices, NinthNoticeIsDropped)
{
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(QueueNoticeText(std::string(1, 'n').append(std::to_string(i)).c_str()), 0);
    std::vector<std::string> expected { "n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7" };
    EXPECT_EQ(UsedTexts(), expected);
}

// A second argument of 1 passes the text itself; the next test passes 0 to look the text up by
// section key.
TEST_F(Notices, KindsAgainstShowSystemMessages)
{
    struct Row {
        const char* name;
        int32_t showSystem;
        uint32_t kind;
        bool shown;
    };
    const Row rows[] = {
        { "system, shown", 1, NOTICE_SYSTEM, true },
        { "system, hidden", 0, NOTICE_SYSTEM, false },
        { "always, system off", 0, NOTICE_ALWAYS, true },
        { "always, system on", 1, NOTICE_ALWAYS, true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ClearNotices();
        gpd.m_bShowSystemMessages = row.showSystem;
        QueueNotice("text", 1, row.kind);
        EXPECT_EQ(UsedTexts().size(), row.shown ? 1u : 0u);
    }
    // The taunt form is always shown.
    ClearNotices();
    gpd.m_bShowSystemMessages = 0;
    QueueNoticeText("taunt");
    EXPECT_EQ(UsedTexts(), std::vector<std::string> { "taunt" });
}

// The section format is a line "@KEY", a count line, then the strings; only string 0 is taken, and
// "unused" never shows.
TEST_F(Notices, KeyTakesStringZeroOfTheSection)
{
    WriteFile("Orbweave.txt", "@ERROR006\n2\nCould not list the players\nunused\n");
    QueueNotice("ERROR006", 0, NOTICE_SYSTEM);
    // A missing section has no text to show.
    QueueNotice("NO_SUCH_SECTION", 0, NOTICE_SYSTEM);
    EXPECT_EQ(UsedTexts(), std::vector<std::string> { "Could not list the players" });
}

// 3000 characters are cut to NOTICE_TEXT_SIZE - 1, leaving room for the terminator.
TEST_F(Notices, TextIsCutTo1023Characters)
{
    std::string text(3000, 'x');
    QueueNoticeText(text.c_str());
    EXPECT_EQ(UsedTexts().at(0), std::string(NOTICE_TEXT_SIZE - 1, 'x'));
}

// Trace: "first" ages 4000, then 250, then 3750, 8000 ms in all, so it expires on the third pass;
// "second!" and "third" only age 250 + 3750 = 4000 ms. Texts are joined with ". " and the line
// ends in ".".
TEST_F(Notices, AgeingExpiresPacksAndJoins)
{
    QueueNoticeText("first");
    NoticePass pass = AgeNotices(4000);
    EXPECT_FALSE(pass.expired);
    EXPECT_EQ(pass.active, 1);

    QueueNoticeText("second!");
    QueueNoticeText("third");
    pass = AgeNotices(250);
    EXPECT_EQ(pass.line, "first. second!. third.");
    pass = AgeNotices(3750); // "first" has now had its 8000 ms
    EXPECT_TRUE(pass.expired);
    EXPECT_EQ(pass.active, 2);
    EXPECT_EQ(pass.line, "second!. third.");
    // The two left were moved to the front, in arrival order.
    auto slots = SnapshotNotices();
    EXPECT_STREQ(slots[0].text.data(), "second!");
    EXPECT_STREQ(slots[1].text.data(), "third");
    EXPECT_EQ(slots[2].inUse, 0u);
    EXPECT_EQ(slots[1].remainingMs, NOTICE_LIFETIME_MS - 4000);
}

// The closing "." is added only when the last text does not already end in punctuation;
// punctuation inside a text doesn't count, and an empty queue gives an empty line.
TEST_F(Notices, JoinedLineEndsInPunctuationOnce)
{
    struct Row {
        const char* name;
        std::vector<std::string> texts;
        std::string line;
    };
    const Row rows[] = {
        { "none", {}, "" },
        { "plain", { "a", "b" }, "a. b." },
        { "ends in question mark", { "a", "b?" }, "a. b?" },
        { "ends in a letter after punctuation inside", { "a.b" }, "a.b." },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ClearNotices();
        for (const auto& text : row.texts)
            QueueNoticeText(text.c_str());
        EXPECT_EQ(AgeNotices(0).line, row.line);
    }
}

// Three 1000-character texts would join past 3000 characters; all three stay active while the line
// is cut to NOTICE_TEXT_SIZE - 1.
TEST_F(Notices, JoinedLineStaysWithinTheNoticeLine)
{
    std::string text(1000, 'y');
    for (int i = 0; i < 3; ++i)
        QueueNoticeText(text.c_str());
    NoticePass pass = AgeNotices(250);
    EXPECT_EQ(pass.active, 3);
    EXPECT_EQ(pass.line.size(), NOTICE_TEXT_SIZE - 1);
}

// Clearing frees every slot, so the next notice is the only one in use.
TEST_F(Notices, ClearEmptiesEverySlot)
{
    QueueNoticeText("a");
    QueueNoticeText("b");
    ClearNotices();
    EXPECT_TRUE(UsedTexts().empty());
    QueueNoticeText("c");
    EXPECT_EQ(UsedTexts(), std::vector<std::string> { "c" });
}

// Producers on several threads while the timer ages: run under ThreadSanitizer
// this shows the slots are only touched under the lock.
TEST_F(Notices, QueueingWhileTheTimerAges)
{
    // Four producers queue 200 notices each, far more than the slots hold, so drops on a full
    // queue are exercised too.
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t) {
        producers.emplace_back([t] {
            const std::string text = std::string(1, 't').append(std::to_string(t));
            for (int i = 0; i < 200; ++i)
                QueueNoticeText(text.c_str());
        });
    }
    // Each pass ages by half the lifetime, so a notice expires on its second pass and slots keep
    // freeing while producers run.
    int maxActive = 0;
    for (int i = 0; i < 200; ++i)
        maxActive = std::max(maxActive, AgeNotices(NOTICE_LIFETIME_MS / 2).active);
    for (auto& producer : producers)
        producer.join();
    EXPECT_LE(maxActive, NOTICE_SLOT_COUNT);
    EXPECT_LE(AgeNotices(0).active, NOTICE_SLOT_COUNT);
}

} // namespace
