// The badge file: toggling, clearing, compaction, lookups of damaged files,
// the image index rule, the refusal rule, and a kill in the middle of a
// toggle or a compaction.
#include "agent/lobby/badges.h"

#include "protocol/wire/packet_types.h"
#include "platform/base/byte_io.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace agent::lobby;

namespace {

// Relative path; the fixture's working folder puts it inside the temporary folder.
constexpr const char* FILE_PATH = "OrbWeave/Badges.dat";
// Scratch file used by compaction. Tests check it is gone afterwards.
constexpr const char* SCRATCH_PATH = "OrbWeave/Badges.tmp";

// A missing file leaves the stream failed and gives an empty vector, which the parser reads as no
// count and no entries.
std::vector<uint8_t> ReadBytes(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncates, so a shorter image fully replaces a longer earlier file.
void WriteBytes(const char* path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Names run from "P0" to "P19999", well within the 15 name characters an entry keeps.
std::string PlayerName(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "P%d", i);
    return name;
}

// Copies at most BADGE_NAME_SIZE - 1 bytes, so a longer name is cut and the last name byte is left
// for a terminator.
BadgeEntry Entry(const char* name, uint32_t kind)
{
    BadgeEntry entry;
    std::memcpy(entry.szName.data(), name, strnlen(name, BADGE_NAME_SIZE - 1));
    entry.dwKind = kind;
    return entry;
}

// Entries as parsed from the file on disk right now.
std::vector<BadgeEntry> Stored()
{
    return ParseBadgeFile(ReadBytes(FILE_PATH)).entries;
}

// m_dir is declared before m_inside, so the temporary folder exists before the working folder
// moves into it. SetUp runs after both, so OrbWeave is created inside the temporary folder.
class BadgeTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directory("OrbWeave"); }
    test_support::TempFolder m_dir { "ow-badges" };
    test_support::WorkingFolder m_inside { m_dir.Path() };
};

} // namespace

// A file is a 4-byte count followed by 20-byte entries, each with 16 name bytes and then a 4-byte
// kind. Two entries give 4 + 2 * 20 = 44 bytes, the second name sits at offset 24 and its kind at
// 24 + 16 = 40.
TEST(BadgeCodec, EntryLayoutAndDamagedImages)
{
    std::vector<uint8_t> bytes
        = SerialiseBadgeFile({ Entry("Ann", BADGE_FRIEND), Entry("Bob", BADGE_MUTED) });
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(platform::base::LoadU32(&bytes[0]), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[24])), "Bob");
    EXPECT_EQ(platform::base::LoadU32(&bytes[40]), BADGE_MUTED);

    struct Row {
        const char* name;
        size_t length;
        uint32_t count;
        size_t entries;
    };
    // The count is read only when all four of its bytes are present, and an entry only when it is
    // whole. For example, 34 = 4 + 20 + 10 bytes yields count 2 but one entry.
    const Row rows[] = {
        { "empty", 0, 0, 0 },
        { "half a count", 2, 0, 0 },
        { "count only", 4, 2, 0 },
        { "one entry and a half", 4 + 20 + 10, 2, 1 },
        { "whole", 44, 2, 2 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(row.length));
        BadgeFileImage image = ParseBadgeFile(cut);
        EXPECT_EQ(image.count, row.count);
        EXPECT_EQ(image.entries.size(), row.entries);
    }
    // A count far beyond the bytes yields only what is there.
    platform::base::StoreU32(bytes.data(), 0xFFFFFFFF);
    // The entries are bounded by the bytes present: a count of 0xFFFFFFFF over two whole entries
    // yields those two.
    EXPECT_EQ(ParseBadgeFile(bytes).entries.size(), 2u);
}

// Kinds 2 to 6 and 8 are protected. Normalising keeps 0 to 8 and maps anything else to 0, while
// image indices keep 0 to 9. Kind 9 therefore has image index 9 but normalises to none.
TEST(BadgeKinds, ProtectionAndImageIndices)
{
    for (uint32_t kind = 0; kind < 12; ++kind) {
        SCOPED_TRACE(kind);
        bool isProtected = (kind >= 2 && kind <= 6) || kind == 8;
        EXPECT_EQ(IsProtectedBadge(kind), isProtected);
        EXPECT_EQ(NormaliseBadgeKind(kind), kind <= 8 ? kind : 0u);
        EXPECT_EQ(BadgeImageIndex(kind), kind <= 9 ? static_cast<int32_t>(kind) : 0);
    }
}

TEST_F(BadgeTest, TogglingTwiceLeavesAHoleThatCompactionRemoves)
{
    // Lookups on a missing file give none and create nothing.
    EXPECT_EQ(BadgeOf("Ann"), BADGE_NONE); // no file: no badges
    EXPECT_EQ(ToggleBadge("Ann", BADGE_FRIEND), 1);
    EXPECT_EQ(BadgeOf("Ann"), BADGE_FRIEND);
    // One entry: 4 count bytes + 20 entry bytes.
    EXPECT_EQ(ReadBytes(FILE_PATH).size(), 24u);

    // Toggling the same kind again writes kind 0 into the entry in place, leaving a hole instead
    // of shrinking the file.
    EXPECT_EQ(ToggleBadge("Ann", BADGE_FRIEND), 0);
    std::vector<BadgeEntry> entries = Stored();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].dwKind, BADGE_NONE);
    EXPECT_EQ(BadgeOf("Ann"), BADGE_NONE);

    // A file holding only holes is deleted by compaction, and no scratch file is left behind.
    CompactBadges();
    EXPECT_FALSE(std::filesystem::exists(FILE_PATH));
    EXPECT_FALSE(std::filesystem::exists(SCRATCH_PATH));
}

TEST_F(BadgeTest, ToggleCases)
{
    struct Row {
        const char* name;
        std::vector<BadgeEntry> before;
        const char* who;
        uint32_t kind;
        int result;
        std::vector<uint32_t> kindsAfter;
    };
    // Rows cover name matching and kind changes. A different kind overwrites the entry, and letter
    // case makes a different name. Every entry of the name is toggled: an entry with the same kind
    // becomes a hole and one with another kind takes the new kind, so {Ann 1, Bob 1, Ann 7}
    // toggled with 1 becomes {0, 1, 1}. Kinds 0 and 9 are refused with 0 and leave the file alone.
    const Row rows[] = {
        { "mute on a friend turns the entry muted", { Entry("Ann", 1) }, "Ann", 7, 1, { 7 } },
        { "another letter case is another name", { Entry("Ann", 7) }, "ANN", 7, 1, { 7, 7 } },
        { "a new name is appended", { Entry("Ann", 1) }, "Bob", 1, 1, { 1, 1 } },
        { "every entry of the name toggles", { Entry("Ann", 1), Entry("Bob", 1), Entry("Ann", 7) }, "Ann", 1,
            1, { 0, 1, 1 } },
        { "a hole of the name is reused", { Entry("Ann", 0) }, "Ann", 7, 1, { 7 } },
        { "kind 0 is refused", { Entry("Ann", 1) }, "Ann", 0, 0, { 1 } },
        { "kind 9 is refused", { Entry("Ann", 1) }, "Ann", 9, 0, { 1 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from its own file image, so rows do not affect one another.
        WriteBytes(FILE_PATH, SerialiseBadgeFile(row.before));
        EXPECT_EQ(ToggleBadge(row.who, row.kind), row.result);
        std::vector<BadgeEntry> entries = Stored();
        std::vector<uint32_t> kinds;
        for (const BadgeEntry& entry : entries)
            kinds.push_back(entry.dwKind);
        EXPECT_EQ(kinds, row.kindsAfter);
    }
}

// Lookups stop at the first entry whose name matches exactly, including case.
TEST_F(BadgeTest, LookupsTakeTheFirstExactNameAndMapImages)
{
    WriteBytes(FILE_PATH,
        SerialiseBadgeFile(
            { Entry("ann", 7), Entry("Ann", 0), Entry("Ann", 1), Entry("Bob", 4), Entry("Odd", 42) }));
    // "ann" matches only the lowercase entry, whose kind is 7.
    EXPECT_EQ(BadgeOf("ann"), BADGE_MUTED);
    EXPECT_EQ(BadgeOf("Ann"), BADGE_NONE); // the first entry of the name is a hole
    // Kind 4 is BADGE_MASTER.
    EXPECT_EQ(BadgeOf("Bob"), BADGE_MASTER);
    EXPECT_EQ(BadgeOf("Odd"), BADGE_NONE); // unknown kinds count as none
    EXPECT_EQ(BadgeOf("Zed"), BADGE_NONE);

    // With the image flag, BadgeOf returns the mapped image index instead of the kind.
    SetBadgeImageIndex(BADGE_MASTER, 14);
    EXPECT_EQ(BadgeOf("Bob", true), 14u);
    // The image index map is global, so it is restored for later tests.
    SetBadgeImageIndex(BADGE_MASTER, static_cast<int32_t>(BADGE_MASTER));
    EXPECT_EQ(BadgeOf("Bob", true), BADGE_MASTER);
}

TEST_F(BadgeTest, NamesAreComparedAsTheyFitAnEntry)
{
    // Names longer than 15 characters are cut to 15 both when stored and when looked up, so the
    // 19-character name matches its 15-character prefix but not a 14-character one.
    EXPECT_EQ(ToggleBadge("ABCDEFGHIJKLMNOPQRS", BADGE_MUTED), 1);
    std::vector<BadgeEntry> entries = Stored();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(std::string(entries[0].szName.data()), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(BadgeOf("ABCDEFGHIJKLMNOPQRS"), BADGE_MUTED);
    EXPECT_EQ(BadgeOf("ABCDEFGHIJKLMNO"), BADGE_MUTED);
    EXPECT_EQ(BadgeOf("ABCDEFGHIJKLMN"), BADGE_NONE);

    // An entry whose 16 name bytes hold no terminator matches nothing shorter.
    BadgeEntry full;
    // All 16 name bytes are filled, leaving no terminator in the entry.
    std::memcpy(full.szName.data(), "PPPPPPPPPPPPPPPP", 16);
    full.dwKind = BADGE_FRIEND;
    WriteBytes(FILE_PATH, SerialiseBadgeFile({ full }));
    // The 15 P's do not match the unterminated 16-byte name.
    EXPECT_EQ(BadgeOf("PPPPPPPPPPPPPPP"), BADGE_NONE);
}

// A snapshot answers every name as BadgeOf did at the time it was read, and
// keeps that answer when the file changes afterwards.
TEST_F(BadgeTest, ASnapshotAnswersAsLookupsDidWhenItWasRead)
{
    EXPECT_EQ(BadgeSnapshot::Read().KindOf("ann"), BADGE_NONE); // no file: no badges
    BadgeEntry full;
    std::memcpy(full.szName.data(), "PPPPPPPPPPPPPPPP", 16);
    full.dwKind = BADGE_FRIEND;
    WriteBytes(FILE_PATH,
        SerialiseBadgeFile({ Entry("ann", 7), Entry("Ann", 0), Entry("Ann", 1), Entry("Bob", 4),
            Entry("Odd", 42), Entry("ABCDEFGHIJKLMNO", 2), full }));
    // The names cover case variants, the empty name, a name over 15 characters and its shorter
    // prefix, and both lengths around the unterminated entry.
    const char* const names[] = { "ann", "Ann", "ANN", "Bob", "Odd", "Zed", "", "ABCDEFGHIJKLMNOPQRS",
        "ABCDEFGHIJKLMN", "PPPPPPPPPPPPPPP", "PPPPPPPPPPPPPPPP" };
    BadgeSnapshot snapshot = BadgeSnapshot::Read();
    std::vector<uint32_t> before;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        before.push_back(BadgeOf(name));
        EXPECT_EQ(snapshot.KindOf(name), before.back());
    }
    // The snapshot and BadgeOf agree on a null name too.
    EXPECT_EQ(snapshot.KindOf(nullptr), BadgeOf(nullptr));
    // After the snapshot, the file changes Bob from master to muted. The snapshot keeps the old
    // answer, and only a fresh Read sees the new one.
    EXPECT_EQ(ToggleBadge("Bob", BADGE_MUTED), 1);
    EXPECT_EQ(snapshot.KindOf("Bob"), BADGE_MASTER);
    EXPECT_EQ(BadgeSnapshot::Read().KindOf("Bob"), BADGE_MUTED);
}

TEST_F(BadgeTest, ClearAndCompactKeepEverythingElse)
{
    WriteBytes(FILE_PATH,
        SerialiseBadgeFile({ Entry("Ann", 1), Entry("Bob", 7), Entry("Ann", 7), Entry("Cid", 42) }));
    // Clearing writes a hole into the first matching entry only; a later entry of the same name
    // keeps its kind.
    ClearBadge("Ann");
    std::vector<BadgeEntry> entries = Stored();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].dwKind, 0u);
    EXPECT_EQ(entries[2].dwKind, 7u); // only the first entry of the name
    // A name that is not stored leaves the file unchanged.
    ClearBadge("Nobody");
    EXPECT_EQ(Stored().size(), 4u);
    // Listing skips holes: four stored entries, one of them a hole, give three listed.
    std::vector<BadgeEntry> listed = ReadBadgeEntries();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(std::string(listed[0].szName.data()), "Bob");

    // Compaction drops the hole and keeps the order of the rest, including the unknown kind 42.
    // That leaves 4 + 3 * 20 = 64 bytes.
    CompactBadges();
    entries = Stored();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(std::string(entries[0].szName.data()), "Bob");
    EXPECT_EQ(std::string(entries[1].szName.data()), "Ann");
    EXPECT_EQ(entries[2].dwKind, 42u); // kept: not ours to throw away
    EXPECT_EQ(ReadBytes(FILE_PATH).size(), 64u);
    EXPECT_FALSE(std::filesystem::exists(SCRATCH_PATH));

    // After the file is deleted, clearing and compacting do not create it again.
    DeleteAllBadges();
    EXPECT_FALSE(std::filesystem::exists(FILE_PATH));
    ClearBadge("Bob"); // a missing file: nothing happens
    CompactBadges();
    EXPECT_FALSE(std::filesystem::exists(FILE_PATH));
}

TEST_F(BadgeTest, DamagedFilesYieldWhatTheyValidlyHold)
{
    std::vector<uint8_t> bytes = SerialiseBadgeFile({ Entry("Ann", 1), Entry("Bob", 7) });
    // A count of 9 over two entries, with 7 stray bytes after them.
    platform::base::StoreU32(bytes.data(), 9); // count beyond the entries present
    bytes.resize(bytes.size() + 7, 0xEE); // and a torn tail
    WriteBytes(FILE_PATH, bytes);
    EXPECT_EQ(BadgeOf("Bob"), BADGE_MUTED);
    // The toggle rewrites the file from the two valid entries plus Cid. The count becomes 3 and
    // the torn tail is dropped: 4 + 3 * 20 = 64 bytes.
    EXPECT_EQ(ToggleBadge("Cid", BADGE_FRIEND), 1);
    std::vector<uint8_t> after = ReadBytes(FILE_PATH);
    EXPECT_EQ(platform::base::LoadU32(after.data()), 3u);
    EXPECT_EQ(after.size(), 64u);

    // Files of 0 and 3 bytes hold no whole count. Lookups give none, clearing does nothing, and a
    // toggle still writes a working file.
    for (size_t length : { 0, 3 }) {
        SCOPED_TRACE(length);
        WriteBytes(FILE_PATH, std::vector<uint8_t>(length, 0xFF));
        EXPECT_EQ(BadgeOf("Ann"), BADGE_NONE);
        ClearBadge("Ann");
        EXPECT_EQ(ToggleBadge("Ann", BADGE_MUTED), 1);
        EXPECT_EQ(BadgeOf("Ann"), BADGE_MUTED);
    }
}

TEST_F(BadgeTest, AFileThatCannotBeWrittenIsLeftAlone)
{
    // Root ignores the file mode, so the read-only file would be written anyway.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    WriteBytes(FILE_PATH, SerialiseBadgeFile({ Entry("Ann", 1) }));
    std::filesystem::permissions(FILE_PATH, std::filesystem::perms::owner_read);
    // Both toggles fail with 0 on the read-only file, and neither the stored kind nor the entry
    // count changes.
    EXPECT_EQ(ToggleBadge("Bob", BADGE_MUTED), 0);
    EXPECT_EQ(ToggleBadge("Ann", BADGE_FRIEND), 0);
    EXPECT_EQ(BadgeOf("Ann"), BADGE_FRIEND);
    EXPECT_EQ(Stored().size(), 1u);
}

// Mute holds kind 7 and Pal holds kind 1. A muted sender's chat request or private message gets
// WPKT_MUTED and a duel invite gets WPKT_DUEL_DECLINE. "mute" is a different name, so it is not
// refused. A friend is refused only under do-not-disturb. A server message and chat text are never
// refused: WPKT_INVALID means no refusal.
TEST_F(BadgeTest, RefusalRule)
{
    WriteBytes(FILE_PATH, SerialiseBadgeFile({ Entry("Mute", 7), Entry("Pal", 1) }));
    using namespace agent::packet;
    struct Row {
        uint32_t type;
        const char* sender;
        bool doNotDisturb;
        uint32_t answer;
    };
    const Row rows[] = {
        { WPKT_CHAT_REQUEST, "Mute", false, WPKT_MUTED },
        { WPKT_PRIVATE_MESSAGE, "Mute", false, WPKT_MUTED },
        { WPKT_DUEL_INVITE, "Mute", false, WPKT_DUEL_DECLINE },
        { WPKT_PRIVATE_MESSAGE, "mute", false, WPKT_INVALID },
        { WPKT_PRIVATE_MESSAGE, "Pal", false, WPKT_INVALID },
        { WPKT_PRIVATE_MESSAGE, "Pal", true, WPKT_MUTED },
        { WPKT_DUEL_INVITE, "Pal", true, WPKT_DUEL_DECLINE },
        { WPKT_SERVER_MESSAGE, "Mute", true, WPKT_INVALID },
        { WPKT_CHAT_TEXT, "Mute", false, WPKT_INVALID },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sender);
        SCOPED_TRACE(row.type);
        EXPECT_EQ(RefusalAnswer(row.type, row.sender, row.doNotDisturb), row.answer);
    }
}

TEST_F(BadgeTest, AKillDuringToggleOrCompactionLosesNoEntry)
{
    // 20000 entries: "P0".."P19999", every fourth a hole. Each round a child
    // toggles the last name or compacts; the parent kills it at a random
    // moment within the time the step takes here.
    std::vector<BadgeEntry> original;
    // Every i divisible by 4 is a hole, and the others get kind 1 + i % 7, in the range 1 to 7.
    for (int i = 0; i < 20000; ++i)
        original.push_back(Entry(PlayerName(i).c_str(), i % 4 == 0 ? 0 : 1 + (i % 7)));
    // 4 + 20000 * 20 = 400004 bytes, built once and rewritten before every run.
    const std::vector<uint8_t> image = SerialiseBadgeFile(original);

    struct Step {
        const char* name;
        void (*run)();
    };
    // Captureless lambdas, so they convert to the plain function pointers that the child process
    // calls after fork.
    const Step steps[] = {
        { "toggle", [] { ToggleBadge("P19999", BADGE_MUTED); } },
        { "compaction", [] { CompactBadges(); } },
    };
    // A fixed seed makes the kill delays repeat from run to run.
    std::mt19937 random(4242);
    // The 90-second limit bounds the whole test; rounds past it are skipped.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        WriteBytes(FILE_PATH, image);
        auto start = std::chrono::steady_clock::now();
        // One uncut run in this process measures how long the step takes, and each kill delay is
        // drawn from 0 to that span.
        step.run();
        auto span
            = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

        for (int round = 0; round < 40 && std::chrono::steady_clock::now() < deadline; ++round) {
            SCOPED_TRACE(round);
            // The timing run or the previous child changed the file, so each round starts again
            // from the original image.
            WriteBytes(FILE_PATH, image);
            int ready[2];
            // The child writes one byte once it is about to run the step. The parent blocks on
            // reading it, so the delay counts from the step's start rather than from fork.
            ASSERT_EQ(pipe(ready), 0);
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                close(ready[0]);
                char go = 1;
                (void)!write(ready[1], &go, 1);
                step.run();
                // _exit skips atexit handlers and stdio flushing, so the child does not run the
                // parent's test teardown.
                _exit(0);
            }
            close(ready[1]);
            char go = 0;
            (void)!read(ready[0], &go, 1);
            close(ready[0]);
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int64_t>(0, span.count())(random)));
            // SIGKILL cannot be caught, so the child stops at whatever point it had reached.
            kill(child, SIGKILL);
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);

            // Whatever was cut short, every named entry with a badge is there.
            std::vector<uint8_t> now = ReadBytes(FILE_PATH);
            // At least the count field must survive.
            ASSERT_GE(now.size(), 4u);
            std::vector<BadgeEntry> entries = Stored();
            // The stored count must equal the number of whole entries, so a cut-short write never
            // leaves a count that disagrees with the entries.
            ASSERT_EQ(platform::base::LoadU32(now.data()), entries.size());
            std::map<std::string, uint32_t> kinds;
            for (const BadgeEntry& entry : entries) {
                if (entry.dwKind != 0)
                    kinds[entry.szName.data()] = entry.dwKind;
            }
            // Names before the last must keep their kinds whatever the step was doing. P0 and
            // every fourth name are holes and are skipped.
            for (int i = 1; i < 19999; ++i) {
                if (i % 4 != 0) {
                    ASSERT_EQ(kinds[PlayerName(i)], static_cast<uint32_t>(1 + (i % 7))) << i;
                }
            }
            // 19999 % 7 is 0, so P19999 starts with kind 1 and must hold either that or
            // BADGE_MUTED, depending on whether the toggle finished.
            uint32_t last = kinds.count("P19999") ? kinds["P19999"] : 0;
            EXPECT_TRUE(last == BADGE_MUTED || last == static_cast<uint32_t>(1 + (19999 % 7)));
        }
    }
}
