// The player records' fixed layouts, and reading the active-name file and
// screen-name record files the game writes.
#include "protocol/wire/player_records.h"

#include "tests/support/folder_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace agent::lobby;

namespace {

// Reads a little-endian 16-bit value: the byte at offset is the low half. For example, bytes 0x02,
// 0x01 give 0x0102.
uint16_t U16At(const uint8_t* bytes, size_t offset)
{
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}
// Reads a little-endian 32-bit value. Each byte is widened to uint32_t before it is shifted, so
// the shift by 24 works on an unsigned value, not a promoted int.
uint32_t U32At(const uint8_t* bytes, size_t offset)
{
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8)
        | (static_cast<uint32_t>(bytes[offset + 2]) << 16) | (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

// Gives every field a distinct value so that a field written at the wrong offset, or in the wrong
// byte order, shows up in the layout checks. The screen name has 13 characters, which fills the
// 14-byte field that the offsets 261 and 275 leave, terminator included.
ScreenNameRecord SampleScreenNameRecord()
{
    ScreenNameRecord record;
    SetFieldText(record.szFaceName, "face07");
    SetFieldText(record.szScreenName, "Thirteen_Char");
    SetFieldText(record.szRealName, "Real Name");
    SetFieldText(record.szQuote, "A quote");
    SetFieldText(record.szEmail, "a@example.invalid");
    SetFieldText(record.szDate, "01/01/2004");
    // 0x0102 has two different bytes, so a swapped byte order would read back as 0x0201.
    record.wQtlWins = 0x0102;
    record.wQtlLosses = 3;
    record.wQtlDraws = 4;
    record.wQtlRanking = 1601;
    record.wUnused = { 9, 8, 7, 6 };
    // 40000 is above 32767, so reading this field as signed 16-bit would fail the check.
    record.wOverallWins = 40000;
    record.wOverallLosses = 11;
    record.wOverallDraws = 12;
    record.wConcedeRate = 0x0105; // only the low byte reaches the player information
    record.wDisconnectRate = 0xBEEF;
    record.byUnused = { 0xAA, 0xBB };
    record.dwUnused = 0xDEADBEEF;
    return record;
}

TEST(PlayerRecords, ScreenNameRecordLayoutAndRoundTrip)
{
    ScreenNameRecord record = SampleScreenNameRecord();
    auto bytes = SerialiseScreenNameRecord(record);
    // bytes is an array of uint8_t, so its sizeof is its element count. The offsets below add up
    // with no padding: 1832 to 1838 hold the four QTL words, 1840 to 1847 the four unused words,
    // 1848 to 1857 five more words, 1858 two bytes and 1860 the final 32-bit word, ending at 1864.
    static_assert(sizeof(bytes) == 1864);
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[0]), "face07");
    // The gaps between field starts give the text field sizes: screen name 14 bytes, real name
    // 256, quote 1024, e-mail 256 and date 21, which ends where wQtlWins begins at 1832.
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[261]), "Thirteen_Char");
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[275]), "Real Name");
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[531]), "A quote");
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[1555]), "a@example.invalid");
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[1811]), "01/01/2004");
    EXPECT_EQ(U16At(bytes.data(), 1832), 0x0102);
    EXPECT_EQ(U16At(bytes.data(), 1838), 1601);
    EXPECT_EQ(U16At(bytes.data(), 1840), 9);
    EXPECT_EQ(U16At(bytes.data(), 1848), 40000);
    EXPECT_EQ(U16At(bytes.data(), 1854), 0x0105);
    EXPECT_EQ(U16At(bytes.data(), 1856), 0xBEEF);
    EXPECT_EQ(bytes[1858], 0xAA);
    EXPECT_EQ(U32At(bytes.data(), 1860), 0xDEADBEEFu);

    ScreenNameRecord parsed;
    ASSERT_EQ(ParseScreenNameRecord(bytes, parsed), RecordResult::Ok);
    // Serialising the parsed record must reproduce every byte, so the unused fields are carried
    // through as well, not dropped.
    EXPECT_EQ(SerialiseScreenNameRecord(parsed), bytes);
}

TEST(PlayerRecords, PlayerInfoRecordLayoutAndRoundTrip)
{
    PlayerInfoRecord info;
    ApplyScreenNameRecord(SampleScreenNameRecord(), info);
    info.dwStatusFlags = STATUS_FLAG_DND | STATUS_FLAG_OPPONENT;
    info.dwFilterFlags = 0x55;
    auto bytes = SerialisePlayerInfoRecord(info);
    static_assert(sizeof(bytes) == 1632);
    // In the player information record the 16-bit counts are widened to 32 bits: wins at 24,
    // overall wins at 36, ranking at 48. The two rates keep one byte each: 0x0105 becomes 0x05 at
    // 56 and 0xBEEF becomes 0xEF at 57. The screen name field here runs from 58 to 74, 16 bytes
    // against 14 in the screen-name record.
    EXPECT_EQ(U32At(bytes.data(), 16), 0x14u);
    EXPECT_EQ(U32At(bytes.data(), 20), 0x55u);
    EXPECT_EQ(U32At(bytes.data(), 24), 0x0102u);
    EXPECT_EQ(U32At(bytes.data(), 36), 40000u);
    EXPECT_EQ(U32At(bytes.data(), 48), 1601u);
    EXPECT_EQ(bytes[56], 0x05); // low byte of the 16-bit rate
    EXPECT_EQ(bytes[57], 0xEF);
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[58]), "Thirteen_Char");
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[74]), "Real Name");
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[330]), "A quote");
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[1354]), "a@example.invalid");
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[1610]), "01/01/2004");

    PlayerInfoRecord parsed;
    ASSERT_EQ(ParsePlayerInfoRecord(bytes, parsed), RecordResult::Ok);
    EXPECT_EQ(SerialisePlayerInfoRecord(parsed), bytes);

    PlayerData data;
    // The ranking sits at 16, so the status field is 16 bytes. The 28-character text is cut to its
    // first 15 characters, "A status longer", with the terminator at 15.
    SetFieldText(data.szStatus, "A status longer than fifteen");
    data.dwQtlRanking = 1600;
    auto dataBytes = SerialisePlayerData(data);
    static_assert(sizeof(dataBytes) == 20);
    EXPECT_EQ(dataBytes[15], 0); // cut so the terminator fits
    EXPECT_EQ(U32At(dataBytes.data(), 16), 1600u);
    PlayerData parsedData;
    ASSERT_EQ(ParsePlayerData(dataBytes, parsedData), RecordResult::Ok);
    EXPECT_EQ(FieldText(parsedData.szStatus), "A status longer");
}

// Every truncation of a valid record is refused without reading past it
// (each parse gets an exact-size copy) and leaves the output untouched.
TEST(PlayerRecords, EveryTruncationIsRefused)
{
    // Tries every length from 0 up to 1863 for the screen-name record. The same length is tried on
    // the 1632-byte information record and on the 20-byte player data while it is below their
    // sizes, so one loop covers all three parsers.
    auto screen = SerialiseScreenNameRecord(SampleScreenNameRecord());
    PlayerInfoRecord info;
    ApplyScreenNameRecord(SampleScreenNameRecord(), info);
    auto infoBytes = SerialisePlayerInfoRecord(info);
    for (size_t length = 0; length < screen.size(); ++length) {
        std::vector<uint8_t> cut(screen.begin(), screen.begin() + static_cast<std::ptrdiff_t>(length));
        ScreenNameRecord out;
        // The sentinel 77 shows whether a refused parse wrote anything into the output.
        out.wQtlRanking = 77;
        ASSERT_EQ(ParseScreenNameRecord(cut, out), RecordResult::Short) << length;
        ASSERT_EQ(out.wQtlRanking, 77) << length;
        if (length < infoBytes.size()) {
            std::vector<uint8_t> infoCut(
                infoBytes.begin(), infoBytes.begin() + static_cast<std::ptrdiff_t>(length));
            PlayerInfoRecord infoOut;
            ASSERT_EQ(ParsePlayerInfoRecord(infoCut, infoOut), RecordResult::Short) << length;
        }
        if (length < PLAYER_DATA_SIZE) {
            PlayerData dataOut;
            // Only the span's length varies here. Its bytes come from the information record,
            // since ParsePlayerData is expected to refuse on length alone.
            ASSERT_EQ(ParsePlayerData(std::span<const uint8_t>(infoBytes.data(), length), dataOut),
                RecordResult::Short);
        }
    }
}

// Each row's outcome depends on the first blank-separated word. It is accepted up to 15
// characters. It is refused if it is empty, contains a slash or a backslash, or is "..". A NUL
// ends the text early.
TEST(PlayerRecords, ActiveNameIsTheFirstWordWhenItIsAPlainShortName)
{
    struct Row {
        const char* name;
        std::string text;
        RecordResult result;
        const char* word;
    };
    const Row rows[] = {
        { "plain", "Alice\r\n", RecordResult::Ok, "Alice" },
        { "leading blanks and more words", " \t\r\n  Bob the second\n", RecordResult::Ok, "Bob" },
        { "fifteen characters", "ABCDEFGHIJKLMNO", RecordResult::Ok, "ABCDEFGHIJKLMNO" },
        { "sixteen characters", "ABCDEFGHIJKLMNOP", RecordResult::NameTooLong, "" },
        { "a very long word", std::string(5000, 'x'), RecordResult::NameTooLong, "" },
        { "empty", "", RecordResult::NoName, "" },
        { "only blanks", "   \r\n\t", RecordResult::NoName, "" },
        { "up the tree", "../etc/passwd", RecordResult::NameNotPlain, "" },
        { "dot dot", "..", RecordResult::NameNotPlain, "" },
        { "backslash", "a\\b", RecordResult::NameNotPlain, "" },
        { "stops at a NUL", std::string("Eve\0rest", 8), RecordResult::Ok, "Eve" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The output starts as "unchanged" so that each refusal can be checked to leave it as it
        // was.
        std::string name = "unchanged";
        EXPECT_EQ(ParseActiveName(std::span<const uint8_t>(
                                      reinterpret_cast<const uint8_t*>(row.text.data()), row.text.size()),
                      name),
            row.result);
        EXPECT_EQ(name, row.result == RecordResult::Ok ? std::string(row.word) : std::string("unchanged"));
    }
    // A name that is accepted becomes a backslash-joined path under ScreenNames with a .scn
    // suffix. A name with a path separator, a drive colon or no characters gives an empty string.
    EXPECT_EQ(ScreenNameRecordPath("Alice"), "ScreenNames\\Alice.scn");
    EXPECT_EQ(ScreenNameRecordPath("../Alice"), "");
    EXPECT_EQ(ScreenNameRecordPath("C:x"), "");
    EXPECT_EQ(ScreenNameRecordPath(""), "");
}

class PlayerRecordFiles : public test_support::FolderTest { };

TEST_F(PlayerRecordFiles, ReadsTheActiveNameAndItsRecord)
{
    std::string name;
    // No active-name file has been written yet, so reading reports Missing rather than an empty
    // name.
    EXPECT_EQ(ReadActiveName(name), RecordResult::Missing);

    auto bytes = SerialiseScreenNameRecord(SampleScreenNameRecord());
    std::string image(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    WriteFile("ScreenNames/ActiveName.dat", "  Carol\n");
    // Only the first SCREEN_NAME_RECORD_SIZE bytes are read, so the appended text must not change
    // the result.
    WriteFile("ScreenNames/Carol.scn", image + "trailing bytes are ignored");
    // 1000 bytes is short of the 1864-byte record.
    WriteFile("ScreenNames/Short.scn", image.substr(0, 1000));

    ASSERT_EQ(ReadActiveName(name), RecordResult::Ok);
    EXPECT_EQ(name, "Carol");
    ScreenNameRecord record;
    std::array<uint8_t, SCREEN_NAME_RECORD_SIZE> raw {};
    ASSERT_EQ(ReadScreenNameFile(ScreenNameRecordPath(name), record, raw), RecordResult::Ok);
    EXPECT_EQ(raw, bytes);
    EXPECT_EQ(record.wQtlRanking, 1601);

    raw.fill(0);
    EXPECT_EQ(ReadScreenNameFile(ScreenNameRecordPath("Short"), record, raw), RecordResult::Short);
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ(ReadScreenNameFile(ScreenNameRecordPath("Nobody"), record, raw), RecordResult::Missing);
}

} // namespace
