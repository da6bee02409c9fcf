// Reading theme pictures: colour counts, header variants, and damaged files
// refused without reading past their end.
#include "agent/graphics/palette.h"
#include "agent/graphics/picture.h"
#include "tests/agent/state/temp_dir_fixture.h"
#include "tests/agent/graphics/bmp_builder.h"

#include <gtest/gtest.h>

namespace agent::graphics {
namespace {

    using agent::test::BmpLayout;
    using agent::test::BuildBmp;

    // Field offsets in a BMP file with a 40-byte header.
    constexpr size_t OFFSET_HEADER_SIZE = 14;
    // Each info-header field sits 14 bytes after its place in the 40-byte header, behind the file
    // header: size at 14, width 18, height 22, two-byte planes at 26, two-byte bit count 28,
    // compression 30, and after the image size and the two resolutions, colours used at 46.
    constexpr size_t OFFSET_WIDTH = 18;
    constexpr size_t OFFSET_HEIGHT = 22;
    constexpr size_t OFFSET_BIT_COUNT = 28;
    constexpr size_t OFFSET_COMPRESSION = 30;
    constexpr size_t OFFSET_COLOURS_USED = 46;

    // Writes v little-endian over four bytes already in file, the order BuildBmp's PutU32 uses;
    // offset + 4 must not pass the end of file.
    void SetU32(std::vector<uint8_t>& file, size_t offset, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            file[offset + size_t(i)] = uint8_t(v >> (8 * i));
    }

    // A 2 x 2, 8-bit picture with a 4-entry table: 14 + 40 + 16 + 8 bytes.
    std::vector<uint8_t> SmallEightBit()
    {
        BmpLayout layout;
        layout.width = 2;
        layout.height = 2;
        layout.bitCount = 8;
        // With coloursUsed 4 the table is 16 bytes; a row of two 8-bit pixels pads to
        // ((2*8+31)/32)*4 = 4 bytes, so the rows take 8 and the whole file 78.
        layout.coloursUsed = 4;
        layout.colours = { 0x000000, 0xFF0000, 0x00FF00, 0x0000FF };
        layout.rows = { { 0, 1 }, { 2, 3 } };
        return BuildBmp(layout);
    }

    TEST(ColourCount, FollowsColoursUsedThenBitCount)
    {
        struct Row {
            const char* name;
            bool core;
            uint16_t bitCount;
            uint32_t used;
            uint32_t expected;
        };
        // The expectations: with the 40-byte header a nonzero used wins, otherwise 1, 4 and 8 bits
        // give 2^bitCount and 24 bits gives 0; with the 12-byte header used is never read.
        const Row rows[] = {
            { "1 bit", false, 1, 0, 2 },
            { "4 bits", false, 4, 0, 16 },
            { "8 bits", false, 8, 0, 256 },
            { "24 bits", false, 24, 0, 0 },
            { "4 bits, 5 used", false, 4, 5, 5 },
            { "24 bits with a table", false, 24, 12, 12 },
            { "core header ignores used", true, 8, 5, 256 },
            { "core 24 bits", true, 24, 0, 0 },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(ColourCountFor(row.core, row.bitCount, row.used), row.expected);
        }
    }

    TEST(Picture, FourBitWithoutColoursUsedHasSixteenColours)
    {
        BmpLayout layout;
        layout.width = 3;
        layout.height = 1;
        layout.bitCount = 4;
        // Entry i is red 16i, green 8i, blue i, so entry 15 reads 240, 120, 15.
        for (uint32_t i = 0; i < 16; ++i)
            layout.colours.push_back((i * 16) << 16 | (i * 8) << 8 | i);
        layout.rows = { { 15, 1, 7 } };
        auto file = BuildBmp(layout);
        auto picture = ParseBmpFile(file);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->ColourCount(), 16u);
        // 16 entries of 4 bytes; the single row of three 4-bit pixels is 12 bits, padded to 4
        // bytes.
        EXPECT_EQ(picture->ColourTable().size(), 64u);
        EXPECT_EQ(picture->Rows().size(), 4u);

        auto palette = BuildPalette(picture.get());
        ASSERT_NE(palette, nullptr);
        ASSERT_EQ(palette->Count(), 16u);
        EXPECT_EQ(palette->Entry(15), (platform::gdi::PaletteEntry { 240, 120, 15, 0 }));
    }

    TEST(Picture, CoreHeaderUsesThreeByteEntries)
    {
        BmpLayout layout;
        layout.coreHeader = true;
        layout.width = 2;
        layout.height = 1;
        layout.bitCount = 1;
        layout.colours = { 0x102030, 0xA0B0C0 };
        layout.rows = { { 1, 0 } };
        auto picture = ParseBmpFile(BuildBmp(layout));
        ASSERT_NE(picture, nullptr);
        EXPECT_TRUE(picture->HasCoreHeader());
        // Two entries of three bytes each, not four.
        EXPECT_EQ(picture->ColourTable().size(), 6u);
        auto palette = BuildPalette(picture.get());
        ASSERT_NE(palette, nullptr);
        EXPECT_EQ(palette->Entry(1), (platform::gdi::PaletteEntry { 0xA0, 0xB0, 0xC0, 0 }));
    }

    TEST(Picture, TwentyFourBitsHasNoPalette)
    {
        BmpLayout layout;
        layout.width = 1;
        layout.height = 1;
        layout.bitCount = 24;
        layout.rows = { { 0x123456 } };
        auto picture = ParseBmpFile(BuildBmp(layout));
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->ColourCount(), 0u);
        // A 24-bit picture carries no colour table to build from, and a null picture gives null
        // too.
        EXPECT_EQ(BuildPalette(picture.get()), nullptr);
        EXPECT_EQ(BuildPalette(nullptr), nullptr);
    }

    TEST(Picture, EveryTruncationIsRefused)
    {
        const auto file = SmallEightBit();
        ASSERT_NE(ParseBmpFile(file), nullptr);
        // Every prefix of the 78-byte file, from empty to one byte short, must be refused.
        for (size_t length = 0; length < file.size(); ++length) {
            SCOPED_TRACE(length);
            // An exact-size copy, so that a read past the end trips the sanitizer.
            std::vector<uint8_t> cut(file.begin(), file.begin() + std::ptrdiff_t(length));
            EXPECT_EQ(ParseBmpFile(cut), nullptr);
        }
    }

    TEST(Picture, LyingHeadersAreRefused)
    {
        struct Row {
            const char* name;
            size_t offset;
            uint32_t value;
            PictureError expected;
        };
        // Each row damages one field of SmallEightBit; Create sees 64 bytes: 40 of header, 16 of
        // table, 8 of rows. A width of 9 needs 12-byte rows (24 in all), a height of 3 needs 12,
        // 200 colours need 800 bytes, and 5 colours push the rows 4 bytes on, leaving 4 of the 8
        // they need. 124 is accepted later in this file but runs past the 64 bytes; 0x80000000 is
        // the one negative height with no positive int32 counterpart.
        const Row rows[] = {
            { "header size 20", OFFSET_HEADER_SIZE, 20, PictureError::BadHeaderSize },
            { "header size past the file", OFFSET_HEADER_SIZE, 124, PictureError::TooShort },
            { "header size huge", OFFSET_HEADER_SIZE, 0xFFFFFFFF, PictureError::BadHeaderSize },
            { "width 0", OFFSET_WIDTH, 0, PictureError::BadWidth },
            { "width negative", OFFSET_WIDTH, 0xFFFFFFFE, PictureError::BadWidth },
            { "width huge", OFFSET_WIDTH, 0x7FFFFFFF, PictureError::BadWidth },
            { "width past the rows", OFFSET_WIDTH, 9, PictureError::RowsTooShort },
            { "height 0", OFFSET_HEIGHT, 0, PictureError::BadHeight },
            { "height huge", OFFSET_HEIGHT, 0x7FFFFFFF, PictureError::BadHeight },
            { "height most negative", OFFSET_HEIGHT, 0x80000000, PictureError::BadHeight },
            { "height past the rows", OFFSET_HEIGHT, 3, PictureError::RowsTooShort },
            { "bit count 0", OFFSET_BIT_COUNT, 0, PictureError::BadBitCount },
            { "bit count 3", OFFSET_BIT_COUNT, 3, PictureError::BadBitCount },
            { "bit count 64", OFFSET_BIT_COUNT, 64, PictureError::BadBitCount },
            { "run-length compressed", OFFSET_COMPRESSION, 1, PictureError::Compressed },
            { "bit fields", OFFSET_COMPRESSION, 3, PictureError::Compressed },
            { "colours used 257", OFFSET_COLOURS_USED, 257, PictureError::TooManyColours },
            { "colours used huge", OFFSET_COLOURS_USED, 0xFFFFFFFF, PictureError::TooManyColours },
            { "colour table past the file", OFFSET_COLOURS_USED, 200, PictureError::ColourTableTooShort },
            { "colour table eats the rows", OFFSET_COLOURS_USED, 5, PictureError::RowsTooShort },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            auto file = SmallEightBit();
            SetU32(file, row.offset, row.value);
            if (row.offset == OFFSET_BIT_COUNT) // a 16-bit field: keep the compression intact
                file[OFFSET_BIT_COUNT + 2] = file[OFFSET_BIT_COUNT + 3] = 0;
            PictureError error = PictureError::None;
            // Create takes the bytes after the 14-byte file header and reports why it refused
            // through error, which starts as None so a missing report shows.
            EXPECT_EQ(Picture::Create(std::vector<uint8_t>(file.begin() + 14, file.end()), &error), nullptr);
            EXPECT_EQ(error, row.expected);
        }
    }

    TEST(Picture, CoreHeaderRefusesDepthsItCannotHold)
    {
        BmpLayout layout;
        layout.coreHeader = true;
        layout.width = 1;
        layout.height = 1;
        layout.bitCount = 24;
        layout.rows = { { 0 } };
        auto file = BuildBmp(layout);
        // In the 12-byte header the bit count follows 4 size, 2 width, 2 height and 2 planes
        // bytes, at 14 + 10 = 24, so this puts a depth the core header cannot carry there.
        file[24] = 16; // bit count field of the 12-byte header
        PictureError error = PictureError::None;
        EXPECT_EQ(Picture::Create(std::vector<uint8_t>(file.begin() + 14, file.end()), &error), nullptr);
        EXPECT_EQ(error, PictureError::BadBitCount);
    }

    TEST(Picture, TopDownAndExtendedHeadersAreAccepted)
    {
        BmpLayout layout;
        layout.width = 2;
        layout.height = 2;
        layout.bitCount = 24;
        // BuildBmp stores the height negated for top-down rows; RowCount still reports 2.
        layout.topDown = true;
        layout.rows = { { 1, 2 }, { 3, 4 } };
        auto picture = ParseBmpFile(BuildBmp(layout));
        ASSERT_NE(picture, nullptr);
        EXPECT_FALSE(picture->IsBottomUp());
        EXPECT_EQ(picture->RowCount(), 2);

        // A 124-byte header: the 40-byte header plus 84 bytes of extensions.
        auto file = SmallEightBit();
        // The extra bytes go in at 54, the end of the 40-byte header, so the table and rows follow
        // the longer header unchanged; the file header's size and offset fields are left as they
        // were.
        SetU32(file, OFFSET_HEADER_SIZE, 124);
        file.insert(file.begin() + 54, 84, 0);
        auto extended = ParseBmpFile(file);
        ASSERT_NE(extended, nullptr);
        EXPECT_EQ(extended->HeaderSize(), 124u);
        EXPECT_EQ(extended->ColourCount(), 4u);
    }

    // Each test runs in a fresh temporary folder, so OW_Debug.txt and the OrbWeave folders start
    // absent.
    class LoadPictureTest : public agent::test::TempDirTest { };

    TEST_F(LoadPictureTest, LogsOnlyAFileThatCannotBeOpened)
    {
        // The name uses backslashes; the failure is logged into OW_Debug.txt in the current
        // folder.
        EXPECT_EQ(LoadPicture("OrbWeave\\Default\\missing.bmp"), nullptr);
        const std::string log = ReadFile("OW_Debug.txt");
        EXPECT_NE(log.find("Could not load bitmap OrbWeave\\Default\\missing.bmp"), std::string::npos) << log;
        EXPECT_NE(log.find("WdlImage"), std::string::npos);

        // Clear the log so the checks below see only what these loads write.
        std::filesystem::remove("OW_Debug.txt");
        // These files open but are not valid bitmaps: unrelated bytes, a bare two-byte start, and
        // SmallEightBit one byte short.
        WriteFile("OrbWeave/Default/notbmp.bmp", "PK\x03\x04 this is not a bitmap at all");
        WriteFile("OrbWeave/Default/short.bmp", "BM");
        auto damaged = SmallEightBit();
        damaged.resize(damaged.size() - 1);
        WriteFile("OrbWeave/Default/damaged.bmp", agent::test::AsString(damaged));
        EXPECT_EQ(LoadPicture("OrbWeave\\Default\\notbmp.bmp"), nullptr);
        EXPECT_EQ(LoadPicture("OrbWeave\\Default\\short.bmp"), nullptr);
        EXPECT_EQ(LoadPicture("OrbWeave\\Default\\damaged.bmp"), nullptr);
        // Refusing a file that did open writes no log at all.
        EXPECT_FALSE(Exists("OW_Debug.txt"));
    }

    TEST_F(LoadPictureTest, LoadsThroughTheCaseInsensitivePath)
    {
        // Stored with different letter case and forward slashes; the backslash name below must
        // still find it.
        WriteFile("Orbweave/default/Good.BMP", agent::test::AsString(SmallEightBit()));
        auto picture = LoadPicture("OrbWeave\\Default\\good.bmp");
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->Width(), 2);
        EXPECT_EQ(picture->Height(), 2);
        EXPECT_EQ(picture->ColourCount(), 4u);
    }

} // namespace
} // namespace agent::graphics
