// Pixel tests of DIB drawing: row order, depths, the bottom-up source
// rectangle of the stretch, the AND/OR masked draw and refused headers.
#include "platform/gdi/gdi.h"

#include <gtest/gtest.h>

#include <array>

using namespace platform::gdi;

namespace {

constexpr Pixel BACKGROUND = MakePixel(9, 9, 9);

std::shared_ptr<Surface> MakeSurface(int32_t w, int32_t h)
{
    auto s = Surface::Create(w, h);
    s->Fill(BACKGROUND);
    return s;
}

// A 4-entry colour table (blue, green, red, reserved).
constexpr std::array<uint8_t, 16> QUADS = {
    0, 0, 255, 0, // 0 red
    0, 255, 0, 0, // 1 green
    255, 0, 0, 0, // 2 blue
    255, 255, 255, 0, // 3 white
};
constexpr Pixel RED = MakePixel(255, 0, 0);
constexpr Pixel GREEN = MakePixel(0, 255, 0);
constexpr Pixel BLUE = MakePixel(0, 0, 255);
constexpr Pixel WHITE = MakePixel(255, 255, 255);

// 3 x 2, 8 bits, bottom-up: rows are 3 bytes plus 1 byte of padding. The
// first stored row is the picture's bottom row.
constexpr std::array<uint8_t, 8> BITS_8 = {
    2, 3, 0, 0xEE, // bottom: blue white red
    0, 1, 2, 0xEE, // top: red green blue
};

Dib Dib8(int32_t height = 2)
{
    Dib d;
    d.width = 3;
    d.height = height;
    d.bitCount = 8;
    d.colourCount = 4;
    d.colourTable = QUADS;
    d.bits = BITS_8;
    return d;
}

void ExpectRow(const Surface& s, int32_t y, std::initializer_list<Pixel> row)
{
    int32_t x = 0;
    for (Pixel p : row) {
        EXPECT_EQ(s.At(x, y), p) << "x " << x << " y " << y;
        ++x;
    }
}

} // namespace

TEST(DibDraw, OneToOneBottomUpRowsWithPadding)
{
    auto s = MakeSurface(5, 4);
    DeviceContext dc(s);
    // The whole picture at 1,1: source y = height - top - rows = 0.
    EXPECT_EQ(dc.DrawDib(1, 1, 3, 2, 0, 0, 0, 2, Dib8()), 2);
    ExpectRow(*s, 0, { BACKGROUND, BACKGROUND, BACKGROUND, BACKGROUND, BACKGROUND });
    ExpectRow(*s, 1, { BACKGROUND, RED, GREEN, BLUE, BACKGROUND });
    ExpectRow(*s, 2, { BACKGROUND, BLUE, WHITE, RED, BACKGROUND });
    ExpectRow(*s, 3, { BACKGROUND, BACKGROUND, BACKGROUND, BACKGROUND, BACKGROUND });
}

TEST(DibDraw, OneToOneSourceYCountsFromTheBottom)
{
    struct Row {
        const char* name;
        int32_t xSrc, ySrc;
        std::initializer_list<Pixel> expected;
    } rows[] = {
        { "top row, columns 1-2", 1, 1, { GREEN, BLUE } },
        { "bottom row, columns 0-1", 0, 0, { BLUE, WHITE } },
        { "bottom row, columns 1-2", 1, 0, { WHITE, RED } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto s = MakeSurface(2, 1);
        DeviceContext dc(s);
        EXPECT_EQ(dc.DrawDib(0, 0, 2, 1, row.xSrc, row.ySrc, 0, 2, Dib8()), 2);
        ExpectRow(*s, 0, row.expected);
    }
}

TEST(DibDraw, TopDownRowsAndScanLineCountPastTheHeight)
{
    auto s = MakeSurface(3, 2);
    DeviceContext dc(s);
    // Negative height: the first stored row is the top. A scan-line count past
    // the height (a 16-bit count of a negative height) is cut to the height.
    EXPECT_EQ(dc.DrawDib(0, 0, 3, 2, 0, 0, 0, 0xFFFE, Dib8(-2)), 2);
    ExpectRow(*s, 0, { BLUE, WHITE, RED });
    ExpectRow(*s, 1, { RED, GREEN, BLUE });
}

TEST(DibDraw, SourceOutsideThePictureIsNotDrawn)
{
    auto s = MakeSurface(4, 3);
    DeviceContext dc(s);
    EXPECT_EQ(dc.DrawDib(0, 0, 4, 3, 1, 0, 0, 2, Dib8()), 2);
    ExpectRow(*s, 0, { BACKGROUND, BACKGROUND, BACKGROUND, BACKGROUND });
    ExpectRow(*s, 1, { GREEN, BLUE, BACKGROUND, BACKGROUND });
    ExpectRow(*s, 2, { WHITE, RED, BACKGROUND, BACKGROUND });
}

TEST(DibDraw, LowAndHighDepths)
{
    // 4 bits, 3 x 2: two bytes of nibbles plus two of padding per row.
    constexpr std::array<uint8_t, 8> bits4 = { 0x23, 0x00, 0xEE, 0xEE, 0x01, 0x20, 0xEE, 0xEE };
    // 1 bit, 3 x 2 with the first two entries: 1 byte plus 3 of padding.
    constexpr std::array<uint8_t, 8> bits1 = { 0b01000000, 0xEE, 0xEE, 0xEE, 0b10100000, 0xEE, 0xEE, 0xEE };
    // 24 bits, 2 x 1: 6 bytes plus 2 of padding.
    constexpr std::array<uint8_t, 8> bits24 = { 10, 20, 30, 40, 50, 60, 0xEE, 0xEE };
    // 16 bits (5-5-5), 1 x 1: pure red, pure blue would be 0x001F.
    constexpr std::array<uint8_t, 4> bits16 = { 0x00, 0x7C, 0xEE, 0xEE };
    // 32 bits, 1 x 1: blue, green, red, unused.
    constexpr std::array<uint8_t, 4> bits32 = { 1, 2, 3, 0x77 };
    struct Row {
        const char* name;
        int32_t width, height;
        uint16_t bitCount;
        std::span<const uint8_t> bits;
        std::vector<Pixel> top, bottom;
    } rows[] = {
        { "4-bit", 3, 2, 4, bits4, { RED, GREEN, BLUE }, { BLUE, WHITE, RED } },
        { "1-bit", 3, 2, 1, bits1, { GREEN, RED, GREEN }, { RED, GREEN, RED } },
        { "24-bit", 2, 1, 24, bits24, { MakePixel(30, 20, 10), MakePixel(60, 50, 40) }, {} },
        { "16-bit", 1, 1, 16, bits16, { MakePixel(255, 0, 0) }, {} },
        { "32-bit", 1, 1, 32, bits32, { MakePixel(3, 2, 1) }, {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Dib d;
        d.width = row.width;
        d.height = row.height;
        d.bitCount = row.bitCount;
        // Colour count 0: the table holds the full 2^bitCount entries.
        std::array<uint8_t, 64> table16 {};
        std::copy(QUADS.begin(), QUADS.end(), table16.begin());
        d.colourTable = table16;
        d.bits = row.bits;
        ASSERT_EQ(CheckDib(d), DibError::None);
        auto s = MakeSurface(row.width, row.height);
        DeviceContext dc(s);
        EXPECT_EQ(dc.DrawDib(0, 0, row.width, row.height, 0, 0, 0, uint32_t(row.height), d), row.height);
        for (int32_t x = 0; x < row.width; ++x) {
            EXPECT_EQ(s->At(x, 0), row.top[size_t(x)]) << "top x " << x;
            if (row.height > 1) {
                EXPECT_EQ(s->At(x, 1), row.bottom[size_t(x)]) << "bottom x " << x;
            }
        }
    }
}

// Six frames of 7 rows stacked in one 8-bit picture 49 wide, as the alert
// strips are. Stored row r (0 = first stored) has colour index r / 7.
struct Strip {
    static constexpr int32_t WIDTH = 49;
    static constexpr int32_t FRAME = 7;
    static constexpr int32_t HEIGHT = 6 * FRAME;
    std::vector<uint8_t> bits = std::vector<uint8_t>(size_t(52) * HEIGHT);
    std::array<uint8_t, 24> table {};
    Strip()
    {
        for (int32_t r = 0; r < HEIGHT; ++r)
            std::fill_n(bits.begin() + r * 52, WIDTH, uint8_t(r / FRAME));
        for (int i = 0; i < 6; ++i)
            table[size_t(i) * 4 + 2] = uint8_t(10 * (i + 1)); // frame k is red 10(k+1)
    }
    Dib Make(bool bottomUp) const
    {
        Dib d;
        d.width = WIDTH;
        d.height = bottomUp ? HEIGHT : -HEIGHT;
        d.bitCount = 8;
        d.colourCount = 6;
        d.colourTable = table;
        d.bits = bits;
        return d;
    }
};

TEST(DibStretch, SourceRectangleFollowsTheBottomUpConvention)
{
    Strip strip;
    for (bool bottomUp : { true, false }) {
        for (int32_t frame = 0; frame < 6; ++frame) {
            SCOPED_TRACE(testing::Message() << (bottomUp ? "bottom-up" : "top-down") << " frame " << frame);
            // The top strip of the agent window: source 0,7n-49,7n+7 onto 51 x 7.
            auto s = MakeSurface(51, 7);
            DeviceContext dc(s);
            EXPECT_EQ(dc.StretchDib(
                          0, 0, 51, 7, 0, Strip::FRAME * frame, 49, 7, strip.Make(bottomUp), RasterOp::Copy),
                Strip::HEIGHT);
            // Source y = 7n selects stored rows 7n..7n+6 in both row orders: from
            // the bottom of a bottom-up picture, from the top of a top-down one.
            Pixel want = MakePixel(uint8_t(10 * (frame + 1)), 0, 0);
            for (int32_t y = 0; y < 7; ++y)
                for (int32_t x = 0; x < 51; ++x)
                    ASSERT_EQ(s->At(x, y), want) << x << "," << y;
        }
    }
}

TEST(DibStretch, NearestPixelDropsAndRepeats)
{
    // Shrink 3 x 2 to 2 x 1: the top row, columns 0 and 1 (3 * dx / 2).
    auto small = MakeSurface(2, 1);
    DeviceContext dcSmall(small);
    EXPECT_EQ(dcSmall.StretchDib(0, 0, 2, 1, 0, 0, 3, 2, Dib8(), RasterOp::Copy), 2);
    ExpectRow(*small, 0, { RED, GREEN });
    // Grow 3 x 2 to 6 x 4: every pixel twice in each direction.
    auto big = MakeSurface(6, 4);
    DeviceContext dcBig(big);
    EXPECT_EQ(dcBig.StretchDib(0, 0, 6, 4, 0, 0, 3, 2, Dib8(), RasterOp::Copy), 2);
    ExpectRow(*big, 0, { RED, RED, GREEN, GREEN, BLUE, BLUE });
    ExpectRow(*big, 1, { RED, RED, GREEN, GREEN, BLUE, BLUE });
    ExpectRow(*big, 3, { BLUE, BLUE, WHITE, WHITE, RED, RED });
}

TEST(DibStretch, MaskedDrawThroughAMemoryBitmap)
{
    // 2 x 1 drawn from a 4 x 1 picture: left half the image, right half the mask.
    // Pixel 0 is opaque (mask black, image green), pixel 1 transparent (mask
    // white, image black).
    constexpr std::array<uint8_t, 8> quads = { 0, 0, 0, 0, 255, 255, 255, 0 };
    constexpr std::array<uint8_t, 4> bits = { 2, 0, 0, 1 };
    std::array<uint8_t, 12> table {};
    std::copy(quads.begin(), quads.end(), table.begin());
    table[8 + 1] = 255; // entry 2: green
    Dib d;
    d.width = 4;
    d.height = 1;
    d.bitCount = 8;
    d.colourCount = 3;
    d.colourTable = table;
    d.bits = bits;

    auto target = MakeSurface(4, 1);
    DeviceContext dc(target);
    auto memory = DeviceContext::CreateCompatible(&dc);
    auto bitmap = DeviceContext::CreateCompatibleBitmap(&dc, 2, 1);
    ASSERT_TRUE(bitmap);
    memory->SelectBitmap(bitmap);
    // Mask with AND, then the image with OR, at x = 1.
    EXPECT_GT(memory->DrawDib(0, 0, 2, 1, 2, 0, 0, 1, d), 0);
    EXPECT_EQ(dc.Blit(1, 0, 2, 1, *memory, 0, 0, RasterOp::And), 0);
    EXPECT_GT(memory->DrawDib(0, 0, 2, 1, 0, 0, 0, 1, d), 0);
    EXPECT_EQ(dc.Blit(1, 0, 2, 1, *memory, 0, 0, RasterOp::Or), 0);
    ExpectRow(*target, 0, { BACKGROUND, GREEN, BACKGROUND, BACKGROUND });

    // The same straight from the picture with the stretch's raster operations.
    auto direct = MakeSurface(4, 1);
    DeviceContext dcDirect(direct);
    EXPECT_GT(dcDirect.StretchDib(1, 0, 2, 1, 2, 0, 2, 1, d, RasterOp::And), 0);
    EXPECT_GT(dcDirect.StretchDib(1, 0, 2, 1, 0, 0, 2, 1, d, RasterOp::Or), 0);
    ExpectRow(*direct, 0, { BACKGROUND, GREEN, BACKGROUND, BACKGROUND });
}

TEST(DibDraw, PaletteIndexColourTable)
{
    std::array<PaletteEntry, 8> entries {};
    entries[7] = { 1, 2, 3, 0 };
    entries[5] = { 4, 5, 6, 0 };
    auto palette = Palette::Create(entries);
    constexpr std::array<uint8_t, 4> indices = { 7, 0, 5, 0 }; // two 16-bit entries
    constexpr std::array<uint8_t, 4> bits = { 1, 0, 0xEE, 0xEE };
    Dib d;
    d.width = 2;
    d.height = 1;
    d.bitCount = 8;
    d.colourCount = 2;
    d.table = DibTable::PaletteIndices;
    d.colourTable = indices;
    d.bits = bits;
    auto s = MakeSurface(2, 1);
    DeviceContext dc(s);
    dc.SelectPalette(palette, true);
    EXPECT_EQ(dc.DrawDib(0, 0, 2, 1, 0, 0, 0, 1, d), 1);
    ExpectRow(*s, 0, { MakePixel(4, 5, 6), MakePixel(1, 2, 3) });
}

TEST(DibDraw, ClippedToTheChildAndOffsetByItsOrigin)
{
    auto s = MakeSurface(6, 4);
    // A child at 2,1 of size 2 x 2.
    DeviceContext dc(s, { 2, 1 }, Rect::FromXywh(2, 1, 2, 2));
    EXPECT_EQ(dc.DrawDib(-1, 0, 3, 2, 0, 0, 0, 2, Dib8()), 2);
    ExpectRow(*s, 0, { BACKGROUND, BACKGROUND, BACKGROUND, BACKGROUND, BACKGROUND, BACKGROUND });
    ExpectRow(*s, 1, { BACKGROUND, BACKGROUND, GREEN, BLUE, BACKGROUND, BACKGROUND });
    ExpectRow(*s, 2, { BACKGROUND, BACKGROUND, WHITE, RED, BACKGROUND, BACKGROUND });
    ExpectRow(*s, 3, { BACKGROUND, BACKGROUND, BACKGROUND, BACKGROUND, BACKGROUND, BACKGROUND });
}

TEST(DibDraw, RefusedHeadersDrawNothing)
{
    std::vector<uint8_t> plenty(4096, 1);
    std::vector<uint8_t> table(1024, 0);
    struct Row {
        const char* name;
        int32_t width, height;
        uint16_t bitCount;
        uint32_t compression, colourCount;
        size_t tableBytes, bitsBytes;
        DibError expected;
    } rows[] = {
        { "valid", 3, 2, 8, 0, 4, 16, 8, DibError::None },
        { "zero width", 0, 2, 8, 0, 4, 16, 8, DibError::BadWidth },
        { "negative width", -3, 2, 8, 0, 4, 16, 8, DibError::BadWidth },
        { "huge width", 0x40000000, 1, 8, 0, 4, 16, 4096, DibError::BadWidth },
        { "zero height", 3, 0, 8, 0, 4, 16, 8, DibError::BadHeight },
        { "most negative height", 3, INT32_MIN, 8, 0, 4, 16, 8, DibError::BadHeight },
        { "huge height", 3, 0x7FFFFFFF, 8, 0, 4, 16, 4096, DibError::BadHeight },
        { "bit count 3", 3, 2, 3, 0, 4, 16, 8, DibError::BadBitCount },
        { "bit count 0", 3, 2, 0, 0, 4, 16, 8, DibError::BadBitCount },
        { "run-length compressed", 3, 2, 8, 1, 4, 16, 8, DibError::Compressed },
        { "colour count past 256", 3, 2, 8, 0, 257, 1024, 8, DibError::TooManyColours },
        { "colour table past the data", 3, 2, 8, 0, 4, 15, 8, DibError::ColourTableTooShort },
        { "full table for 0 colours", 3, 2, 8, 0, 0, 1020, 8, DibError::ColourTableTooShort },
        { "bits one byte short", 3, 2, 8, 0, 4, 16, 7, DibError::BitsTooShort },
        { "bits without padding", 3, 2, 24, 0, 0, 0, 18, DibError::BitsTooShort },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Dib d;
        d.width = row.width;
        d.height = row.height;
        d.bitCount = row.bitCount;
        d.compression = row.compression;
        d.colourCount = row.colourCount;
        d.colourTable = std::span<const uint8_t>(table).first(row.tableBytes);
        d.bits = std::span<const uint8_t>(plenty).first(row.bitsBytes);
        EXPECT_EQ(CheckDib(d), row.expected);
        auto s = MakeSurface(4, 4);
        DeviceContext dc(s);
        int drawn = dc.DrawDib(0, 0, 3, 2, 0, 0, 0, 2, d);
        int stretched = dc.StretchDib(0, 0, 4, 4, 0, 0, 3, 2, d, RasterOp::Copy);
        if (row.expected == DibError::None) {
            EXPECT_GT(drawn, 0);
            EXPECT_GT(stretched, 0);
            continue;
        }
        EXPECT_EQ(drawn, 0);
        EXPECT_EQ(stretched, 0);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x)
                ASSERT_EQ(s->At(x, y), BACKGROUND);
    }
}

TEST(DibDraw, PartialScanLinesNeedOnlyTheRowsGiven)
{
    // Rows 1 .. 1 of a bottom-up 3 x 2 picture (its top row) given alone.
    Dib d = Dib8();
    d.bits = std::span<const uint8_t>(BITS_8).subspan(4);
    auto s = MakeSurface(3, 2);
    DeviceContext dc(s);
    EXPECT_EQ(dc.DrawDib(0, 0, 3, 2, 0, 0, 1, 1, d), 1);
    ExpectRow(*s, 0, { RED, GREEN, BLUE });
    ExpectRow(*s, 1, { BACKGROUND, BACKGROUND, BACKGROUND });
    // Asking for two rows with one given is refused.
    EXPECT_EQ(dc.DrawDib(0, 0, 3, 2, 0, 0, 0, 2, d), 0);
}
