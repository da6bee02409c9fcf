// The UI text reader: header matching, the count line, entry lines and their
// splitting, the result codes, and reading real files.
#include "agent/state/text_table.h"

#include "tests/agent/state/temp_dir_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using agent::core::LoadTextSection;
using agent::core::ParseTextSection;
using agent::core::TextSection;

namespace {

// Views the string's characters as unsigned bytes without copying them, so the span is only good
// while `text` lives; each call here passes it straight into the parse within one full expression.
std::span<const uint8_t> Bytes(const std::string& text)
{
    return { reinterpret_cast<const uint8_t*>(text.data()), text.size() };
}

// "e<i>", built by appending (GCC 12 warns falsely on "e" + std::string).
std::string EntryName(int i)
{
    return std::string(1, 'e').append(std::to_string(i));
}

// Builds a "@MANY" section whose count line announces `count` entries, followed by `lineCount`
// entry lines e0, e1 and so on. For example, Entries(40, 40) gives the count line "40" and then e0
// to e39.
std::string Entries(int count, int lineCount)
{
    std::string text = "@MANY\n";
    text.append(std::to_string(count)).append("\n");
    for (int i = 0; i < lineCount; ++i)
        text.append(EntryName(i)).append("\n");
    return text;
}

// One table row. The parse's return value and the section's stored result are both expected to
// equal `result`, and only the slots listed are checked.
struct ParseCase {
    const char* name;
    std::string file;
    const char* key;
    int32_t result;
    std::vector<std::string> slots; // expected slots 0..n-1
};

// The table expects 0 when no section matches or no usable positive count follows. It expects the
// count when every announced entry was stored, and a negative number when fewer were stored: one
// entry of three gives -1, and 32 of 40 gives -32.
TEST(TextSectionParse, Cases)
{
    // A 300-character line is read as a piece of 254 that keeps 253 after losing its last
    // character, as a last line without line feed does. The remaining 46 characters fill the
    // second announced slot.
    const std::string longLine(300, 'a');
    // 253 characters plus the line feed make exactly one piece of 254, so nothing is cut.
    const std::string fullLine(253, 'b');
    // A count line's trailing text is skipped however long it is, so the next line is still the
    // first entry.
    const std::string longComment(100, 'c');
    // The NUL row passes its length, 11, so the string keeps the bytes after the NUL; its expected
    // slot "a" is one character short of the text before the NUL.
    const ParseCase cases[] = {
        { "header with trailing blank does not match", "@DUEL_DROP \n1\nx\n", "DUEL_DROP", 0, {} },
        { "lower-case key does not match", "@duel_drop\n1\nx\n", "DUEL_DROP", 0, {} },
        { "section missing", "@OTHER\n1\nx\n", "DUEL_DROP", 0, {} },
        { "count with comment", "@K\n3 three entries follow\na\nb\nc\n", "K", 3, { "a", "b", "c" } },
        { "long comment never shifts entries", "@K\n1 " + longComment + "\nentry\n", "K", 1, { "entry" } },
        { "blank lines before the count", "@K\n\n  \n  2\na\nb\n", "K", 2, { "a", "b" } },
        { "40 announced and present", Entries(40, 40), "MANY", -32, { "e0", "e1" } },
        { "file ends after one of three", "@K\n3\na\n", "K", -1, { "a" } },
        { "count zero", "@K\n0\na\n", "K", 0, {} },
        { "negative count", "@K\n-2\na\n", "K", 0, {} },
        { "no count", "@K\nwords\n", "K", 0, {} },
        { "no entries at all", "@K\n2\n", "K", 0, {} },
        { "last line without line feed loses its last character", "@K\n2\nfirst\nsecond", "K", 2,
            { "first", "secon" } },
        { "line of 300 splits after 254", "@K\n2\n" + longLine + "\n", "K", 2,
            { std::string(253, 'a'), std::string(46, 'a') } },
        { "line of 253 stays whole", "@K\n1\n" + fullLine + "\n", "K", 1, { fullLine } },
        { "CR LF reads as line feed", "@K\r\n2\r\na\r\nb\r\n", "K", 2, { "a", "b" } },
        { "first matching header wins", "junk\n@OTHER\n1\nz\n@K\n1\nfirst\n@K\n1\nsecond\n", "K", 1,
            { "first" } },
        { "empty entry line", "@K\n2\n\nb\n", "K", 2, { "", "b" } },
        { "entry holding a NUL ends there", std::string("@K\n1\nab\0cd\n", 11), "K", 1, { "a" } },
        { "key too long for a line", "@K\n1\nx\n", "", 0, {} },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TextSection section;
        // A fresh section per row, so no slot text carries over between rows.
        EXPECT_EQ(ParseTextSection(Bytes(row.file), row.key, section), row.result);
        EXPECT_EQ(section.result, row.result);
        for (size_t i = 0; i < row.slots.size(); ++i)
            EXPECT_EQ(std::string(section[static_cast<int>(i)]), row.slots[i]) << "slot " << i;
    }
}

// Entries past the 32nd are not stored: slot 32 reads as empty even though e32 to e39 are in the
// file.
TEST(TextSectionParse, FortyAnnouncedFillsAllThirtyTwoSlots)
{
    TextSection section;
    ASSERT_EQ(ParseTextSection(Bytes(Entries(40, 40)), "MANY", section), -32);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(std::string(section[i]), EntryName(i));
    EXPECT_STREQ(section[32], "");
}

// A parse overwrites only the slots it fills. Here the second parse replaces slot 0 and leaves "y"
// and "z" from the first.
TEST(TextSectionParse, SlotsBeyondTheEntriesKeepTheirText)
{
    TextSection section;
    ASSERT_EQ(ParseTextSection(Bytes("@A\n3\nx\ny\nz\n"), "A", section), 3);
    ASSERT_EQ(ParseTextSection(Bytes("@B\n1\nnew\n"), "B", section), 1);
    EXPECT_STREQ(section[0], "new");
    EXPECT_STREQ(section[1], "y");
    // A missing section leaves every slot alone.
    ASSERT_EQ(ParseTextSection(Bytes("@B\n1\nnew\n"), "C", section), 0);
    EXPECT_STREQ(section[0], "new");
    EXPECT_STREQ(section[2], "z");
}

TEST(TextSectionParse, AKeyLongerThanALinePieceNeverMatches)
{
    // A header of 300 characters is read in pieces; no piece equals it.
    std::string key(300, 'K');
    TextSection section;
    // The full 300-character key is searched, and the result is the same 0 as for a missing
    // section.
    EXPECT_EQ(ParseTextSection(Bytes("@" + key + "\n1\nx\n"), key.c_str(), section), 0);
}

// File tests use the fixture's WriteFile and plain relative file names.
class TextSectionFile : public agent::test::TempDirTest { };

// With no file to read, the result is 0 and slot 0 stays empty.
TEST_F(TextSectionFile, MissingFileGivesZero)
{
    TextSection section;
    EXPECT_EQ(LoadTextSection("Orbweave.txt", "DUEL_DROP", section), 0);
    EXPECT_STREQ(section[0], "");
}

// SKILLLEVELNAMES exists only in MP_UIstrings.txt and DUEL_DROP only in Orbweave.txt, so each
// successful lookup shows which file was read.
TEST_F(TextSectionFile, ReadsTheNamedFileAndLoadTextReadsOrbweaveTxt)
{
    WriteFile("Orbweave.txt", "@DUEL_DROP\n2\nYour opponent dropped\nsecond\n");
    WriteFile("MP_UIstrings.txt", "@SKILLLEVELNAMES\n1\nNovice\n");

    TextSection ui;
    EXPECT_EQ(LoadTextSection(agent::core::TEXT_FILE_UI, "SKILLLEVELNAMES", ui), 1);
    EXPECT_STREQ(ui[0], "Novice");

    // LoadText takes no file name and returns the section by value; this case expects it to find
    // DUEL_DROP in Orbweave.txt.
    TextSection main = agent::core::LoadText("DUEL_DROP");
    EXPECT_EQ(main.result, 2);
    EXPECT_STREQ(main[0], "Your opponent dropped");
    EXPECT_STREQ(main[1], "second");
}

} // namespace
