// The options file: positions from percentages, defaults for a missing file,
// short and damaged files, and a round trip through SaveOptions.
#include "agent/state/options.h"

#include "agent/state/gpd.h"
#include "tests/agent/state/temp_dir_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>

using namespace agent::core;

namespace {

// Nine fields, each written as four little-endian bytes, 36 bytes in all; the cast keeps a
// negative value's two's-complement bytes. Example: 958 = 0x3BE gives BE 03 00 00. Field order:
// left %, top %, auto-connect, system messages, sounds, single column width, three column widths.
std::string Record(const std::array<int32_t, 9>& fields)
{
    std::string bytes;
    for (int32_t field : fields) {
        uint32_t v = static_cast<uint32_t>(field);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>(v >> shift));
    }
    return bytes;
}

// Relative to the test's own folder.
constexpr const char* OPTIONS_PATH = "OrbWeave/OrbWeave_Options.dat";

// Every test runs on a 1024 x 768 screen with fresh defaults; TearDown puts DEFAULT_SCREEN_SIZE
// back, because the screen size is global state that would otherwise carry over into later tests.
class Options : public agent::test::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        SetScreenSize(1024, 768);
        SetOptionDefaults();
    }
    void TearDown() override
    {
        SetScreenSize(DEFAULT_SCREEN_SIZE.width, DEFAULT_SCREEN_SIZE.height);
        TempDirTest::TearDown();
    }
};

// With no file, LoadOptions returns 1 and leaves all current values alone. The default left is
// 1024 - 66 = 958, the top right corner, and the sounds flag set earlier stays 0.
TEST_F(Options, MissingFileKeepsDefaultsAtTopRight)
{
    gpd.m_bPlaySounds = 0; // what the user chose this run stays
    EXPECT_EQ(LoadOptions(), 1);
    EXPECT_EQ(gpd.m_nLeft.load(), 958);
    EXPECT_EQ(gpd.m_nTop.load(), 0);
    EXPECT_EQ(gpd.m_bAutoConnect.load(), 1);
    EXPECT_EQ(gpd.m_bPlaySounds.load(), 0);
    EXPECT_EQ(gpd.m_nSingleColumnWidth.load(), 292);
    EXPECT_EQ(gpd.m_nColumnWidths[2].load(), 58);
}

// Pixels are percent × screen / 100, truncated and clamped to W - 66 or H - 66. Example: 33% of
// 1024 is 337.92, giving 337; 92% of 768 is 706, past 702, giving 702. A negative top lands on
// 702, not 0.
TEST_F(Options, PositionFromStoredPercent)
{
    struct Row {
        const char* name;
        int32_t leftPercent, topPercent;
        int32_t left, top;
    };
    const Row rows[] = {
        { "left 100% is pulled back to W - 66", 100, 0, 958, 0 },
        { "top -5% goes to H - 66", 50, -5, 512, 702 },
        { "inside", 10, 50, 102, 384 },
        { "truncated toward zero", 33, 33, 337, 253 },
        { "just inside the bottom", 50, 91, 512, 698 },
        { "just past the bottom", 50, 92, 512, 702 },
        { "huge percentages", INT32_MAX, INT32_MIN, 958, 702 },
        { "top left corner", 0, 0, 0, 0 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFile(OPTIONS_PATH, Record({ row.leftPercent, row.topPercent, 1, 1, 1, 292, 125, 137, 58 }));
        EXPECT_EQ(LoadOptions(), 0);
        EXPECT_EQ(gpd.m_nLeft.load(), row.left);
        EXPECT_EQ(gpd.m_nTop.load(), row.top);
    }
}

// At 800 x 600, 100% is pulled back to 800 - 66 = 734 and 50% of 600 is 300; a zero width is
// refused and the size stays 800.
TEST_F(Options, PositionFollowsTheInstalledScreenSize)
{
    ASSERT_TRUE(SetScreenSize(800, 600));
    EXPECT_FALSE(SetScreenSize(0, 600));
    EXPECT_EQ(GetScreenSize().width, 800);
    WriteFile(OPTIONS_PATH, Record({ 100, 50, 1, 1, 1, 292, 125, 137, 58 }));
    LoadOptions();
    EXPECT_EQ(gpd.m_nLeft.load(), 734);
    EXPECT_EQ(gpd.m_nTop.load(), 300);
}

// Fields 2 to 8 in record order; percentages 0 give position 0, 0.
TEST_F(Options, ReadsEveryField)
{
    WriteFile(OPTIONS_PATH, Record({ 0, 0, 0, 0, 1, 300, 100, 110, 120 }));
    ASSERT_EQ(LoadOptions(), 0);
    EXPECT_EQ(gpd.m_bAutoConnect.load(), 0);
    EXPECT_EQ(gpd.m_bShowSystemMessages.load(), 0);
    EXPECT_EQ(gpd.m_bPlaySounds.load(), 1);
    EXPECT_EQ(gpd.m_nSingleColumnWidth.load(), 300);
    EXPECT_EQ(gpd.m_nColumnWidths[0].load(), 100);
    EXPECT_EQ(gpd.m_nColumnWidths[1].load(), 110);
    EXPECT_EQ(gpd.m_nColumnWidths[2].load(), 120);
}

// Every truncation of a valid record: the whole fields present are read, the
// rest keep their defaults, nothing is read past the end.
TEST_F(Options, ShortFileReadsOnlyWholeFields)
{
    const std::string full = Record({ 50, 50, 0, 0, 0, 1, 2, 3, 4 });
    const int32_t defaults[9] = { 958, 0, 1, 1, 1, 292, 125, 137, 58 };
    const int32_t stored[9] = { 512, 384, 0, 0, 0, 1, 2, 3, 4 };
    // Lengths 0 to 36: length / 4 whole fields are read, and a partial field is ignored. Under 4
    // bytes nothing is read and LoadOptions returns 1. Stored left is 50% of 1024 = 512.
    for (size_t length = 0; length <= full.size(); ++length) {
        SCOPED_TRACE(length);
        SetOptionDefaults();
        WriteFile(OPTIONS_PATH, full.substr(0, length));
        EXPECT_EQ(LoadOptions(), length < 4 ? 1 : 0);
        size_t fields = length / 4;
        // The position needs both of its fields.
        auto expect = [&](size_t i) { return (i < 2 ? fields >= 2 : fields > i) ? stored[i] : defaults[i]; };
        EXPECT_EQ(gpd.m_nLeft.load(), expect(0));
        EXPECT_EQ(gpd.m_nTop.load(), expect(1));
        EXPECT_EQ(gpd.m_bAutoConnect.load(), expect(2));
        EXPECT_EQ(gpd.m_bShowSystemMessages.load(), expect(3));
        EXPECT_EQ(gpd.m_bPlaySounds.load(), expect(4));
        EXPECT_EQ(gpd.m_nSingleColumnWidth.load(), expect(5));
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(gpd.m_nColumnWidths[i].load(), expect(6 + i));
    }
}

// Each field is checked on its own: flags other than 0 or 1 and widths out of range (-3, 100000,
// INT32_MIN) keep their defaults, while 130 beside them is taken.
TEST_F(Options, DamagedFieldsKeepTheirDefaults)
{
    WriteFile(OPTIONS_PATH, Record({ 10, 10, 7, -1, 1, -3, 100000, 130, INT32_MIN }));
    ASSERT_EQ(LoadOptions(), 0);
    EXPECT_EQ(gpd.m_bAutoConnect.load(), 1);
    EXPECT_EQ(gpd.m_bShowSystemMessages.load(), 1);
    EXPECT_EQ(gpd.m_bPlaySounds.load(), 1);
    EXPECT_EQ(gpd.m_nSingleColumnWidth.load(), 292);
    EXPECT_EQ(gpd.m_nColumnWidths[0].load(), 125);
    EXPECT_EQ(gpd.m_nColumnWidths[1].load(), 130);
    EXPECT_EQ(gpd.m_nColumnWidths[2].load(), 58);
}

// 64 trailing bytes after the record are ignored.
TEST_F(Options, LongerFileReadsItsFirstRecord)
{
    WriteFile(OPTIONS_PATH, Record({ 0, 0, 0, 1, 1, 292, 125, 137, 58 }) + std::string(64, '\xff'));
    ASSERT_EQ(LoadOptions(), 0);
    EXPECT_EQ(gpd.m_nLeft.load(), 0);
    EXPECT_EQ(gpd.m_bAutoConnect.load(), 0);
}

// The save stores 512/1024 and 384/768 as 50 and 50, and loading them after a reset gives the same
// pixels back.
TEST_F(Options, SaveThenLoadRoundTrip)
{
    gpd.m_nLeft = 512;
    gpd.m_nTop = 384;
    gpd.m_bAutoConnect = 0;
    gpd.m_bShowSystemMessages = 1;
    gpd.m_bPlaySounds = 0;
    gpd.m_nSingleColumnWidth = 250;
    gpd.m_nColumnWidths[0] = 11;
    gpd.m_nColumnWidths[1] = 22;
    gpd.m_nColumnWidths[2] = 33;
    ASSERT_EQ(SaveOptions(), 0);
    EXPECT_EQ(ReadFile(OPTIONS_PATH), Record({ 50, 50, 0, 1, 0, 250, 11, 22, 33 }));

    gpd.Reset();
    SetOptionDefaults();
    ASSERT_EQ(LoadOptions(), 0);
    EXPECT_EQ(gpd.m_nLeft.load(), 512);
    EXPECT_EQ(gpd.m_nTop.load(), 384);
    EXPECT_EQ(gpd.m_bAutoConnect.load(), 0);
    EXPECT_EQ(gpd.m_bPlaySounds.load(), 0);
    EXPECT_EQ(gpd.m_nSingleColumnWidth.load(), 250);
    EXPECT_EQ(gpd.m_nColumnWidths[2].load(), 33);
}

// Saving truncates 958/1024 = 93.55% to 93, and loading gives 1024 × 93 / 100 = 952.32, so 952: a
// round trip can move the window a few pixels left.
TEST_F(Options, PositionIsStoredToWholePercent)
{
    gpd.m_nLeft = 958; // 93.55 %
    gpd.m_nTop = 0;
    ASSERT_EQ(SaveOptions(), 0);
    EXPECT_EQ(ReadFile(OPTIONS_PATH).substr(0, 4), Record({ 93, 0, 0, 0, 0, 0, 0, 0, 0 }).substr(0, 4));
    LoadOptions();
    EXPECT_EQ(gpd.m_nLeft.load(), 952);
}

// The existing folder "Orbweave" is written into, and no second "OrbWeave" is made beside it, even
// though the two names differ on a case-sensitive file system.
TEST_F(Options, SaveUsesTheExistingFolderWhateverItsCase)
{
    std::filesystem::create_directory("Orbweave");
    ASSERT_EQ(SaveOptions(), 0);
    EXPECT_TRUE(Exists("Orbweave/OrbWeave_Options.dat"));
    EXPECT_FALSE(Exists("OrbWeave"));
}

// The 100-byte file shrinks to the record's size, so no stale tail is left behind.
TEST_F(Options, SaveReplacesTheOldFileWhole)
{
    WriteFile(OPTIONS_PATH, std::string(100, 'q'));
    ASSERT_EQ(SaveOptions(), 0);
    EXPECT_EQ(ReadFile(OPTIONS_PATH).size(), OPTIONS_FILE_SIZE);
}

// ParseOptions returns the number of fields read, 9 here, and works on raw percentages without any
// screen conversion. Serialising the parsed record gives back the first OPTIONS_FILE_SIZE bytes
// unchanged.
TEST(OptionsCodec, ParseIgnoresBytesBeyondTheRecord)
{
    OptionsRecord record;
    std::string bytes = Record({ 1, 2, 0, 1, 0, 5, 6, 7, 8 }) + "extra";
    EXPECT_EQ(ParseOptions({ reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() }, record), 9u);
    EXPECT_EQ(record.columnWidths[2], 8);
    std::vector<uint8_t> again = SerialiseOptions(record);
    EXPECT_EQ(std::string(again.begin(), again.end()), bytes.substr(0, OPTIONS_FILE_SIZE));
}

} // namespace
