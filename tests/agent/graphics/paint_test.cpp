// Drawing theme pictures onto small surfaces: the 1:1 path with its bottom-up
// row conversion, the stretch path with the source rectangle passed unchanged,
// the alert strips' frame selection, and the masked draw.
#include "agent/graphics/paint.h"
#include "agent/graphics/palette.h"
#include "tests/agent/graphics/bmp_builder.h"

#include <gtest/gtest.h>

namespace agent::graphics {
namespace {

    using agent::test::BmpLayout;
    using agent::test::BuildBmp;
    using platform::gdi::DeviceContext;
    using platform::gdi::MakePixel;
    using platform::gdi::Pixel;
    using platform::gdi::Rect;
    using platform::gdi::Surface;

    // Colour table entry i of the test pictures: red = 10 * i, so a pixel
    // tells which index it came from.
    uint32_t ColourOf(uint32_t index)
    {
        return (10 * index) << 16 | 0x0080FF;
    }
    Pixel PixelOf(uint32_t index)
    {
        return MakePixel(uint8_t(10 * index), 0x80, 0xFF);
    }

    // An 8-bit picture whose pixel (x, y), counted from the top left, has index y * width + x.
    std::unique_ptr<Picture> NumberedPicture(int32_t width, int32_t height, bool topDown = false)
    {
        BmpLayout layout;
        layout.width = width;
        layout.height = height;
        layout.topDown = topDown;
        for (uint32_t i = 0; i < 256; ++i)
            layout.colours.push_back(ColourOf(i));
        for (int32_t y = 0; y < height; ++y) {
            std::vector<uint32_t> row;
            for (int32_t x = 0; x < width; ++x)
                row.push_back(uint32_t(y * width + x));
            layout.rows.push_back(row);
        }
        return ParseBmpFile(BuildBmp(layout));
    }

    struct Canvas {
        std::shared_ptr<Surface> surface;
        DeviceContext dc;
        explicit Canvas(int32_t w, int32_t h)
            : surface(Surface::Create(w, h))
            , dc(surface)
        {
        }
    };

    TEST(PaintPicture, EqualSizesCopyOneToOneCountingRowsFromTheTop)
    {
        for (bool topDown : { false, true }) {
            SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
            auto picture = NumberedPicture(4, 4, topDown);
            ASSERT_NE(picture, nullptr);
            Canvas canvas(3, 3);
            // Source (1,1)-(3,3): the picture's pixels 5, 6 / 9, 10, drawn at 1,1.
            EXPECT_NE(
                PaintPicture(canvas.dc, Rect { 1, 1, 3, 3 }, picture.get(), Rect { 1, 1, 3, 3 }, nullptr), 0);
            EXPECT_EQ(canvas.surface->At(1, 1), PixelOf(5));
            EXPECT_EQ(canvas.surface->At(2, 1), PixelOf(6));
            EXPECT_EQ(canvas.surface->At(1, 2), PixelOf(9));
            EXPECT_EQ(canvas.surface->At(2, 2), PixelOf(10));
            EXPECT_EQ(canvas.surface->At(0, 0), MakePixel(0, 0, 0)); // untouched
        }
    }

    TEST(PaintPicture, OneToOneReadsOnlyInsideThePictureAndKeepsItDecodedPerPalette)
    {
        auto picture = NumberedPicture(4, 4);
        ASSERT_NE(picture, nullptr);
        auto palette = BuildPalette(picture.get());
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "decoded now" : "decoded before");
            Canvas canvas(3, 3);
            // Source (2,2)-(5,5) runs past the picture: only 10, 11 / 14, 15 are drawn.
            EXPECT_NE(
                PaintPicture(canvas.dc, Rect { 0, 0, 3, 3 }, picture.get(), Rect { 2, 2, 5, 5 }, palette), 0);
            EXPECT_EQ(canvas.surface->At(0, 0), PixelOf(10));
            EXPECT_EQ(canvas.surface->At(1, 0), PixelOf(11));
            EXPECT_EQ(canvas.surface->At(0, 1), PixelOf(14));
            EXPECT_EQ(canvas.surface->At(1, 1), PixelOf(15));
            EXPECT_EQ(canvas.surface->At(2, 2), MakePixel(0, 0, 0)); // untouched
        }
        // Kept while the palette stays; decoded again for another palette.
        auto kept = picture->Decoded(palette);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(picture->Decoded(palette), kept);
        auto other = picture->Decoded(platform::gdi::Palette::Default());
        ASSERT_NE(other, nullptr);
        EXPECT_NE(other, kept);
        EXPECT_EQ(other->At(3, 0), PixelOf(3));
        EXPECT_EQ(other->At(0, 3), PixelOf(12));
    }

    TEST(PaintPicture, OnePixelWiderStretchesTheBottomUpSourceRectangle)
    {
        auto picture = NumberedPicture(4, 4);
        ASSERT_NE(picture, nullptr);
        Canvas canvas(3, 2);
        // Source (0,0)-(2,2) passed unchanged counts from the bottom row: the
        // picture's bottom-left block 8, 9 / 12, 13 widened to 3 columns.
        EXPECT_NE(
            PaintPicture(canvas.dc, Rect { 0, 0, 3, 2 }, picture.get(), Rect { 0, 0, 2, 2 }, nullptr), 0);
        EXPECT_EQ(canvas.surface->At(0, 0), PixelOf(8));
        EXPECT_EQ(canvas.surface->At(1, 0), PixelOf(8));
        EXPECT_EQ(canvas.surface->At(2, 0), PixelOf(9));
        EXPECT_EQ(canvas.surface->At(0, 1), PixelOf(12));
        EXPECT_EQ(canvas.surface->At(2, 1), PixelOf(13));
    }

    TEST(PaintPicture, NullPictureDrawsNothingAndPaletteIsRestored)
    {
        Canvas canvas(2, 2);
        canvas.surface->Fill(MakePixel(1, 2, 3));
        EXPECT_EQ(PaintPicture(canvas.dc, Rect { 0, 0, 2, 2 }, nullptr, Rect { 0, 0, 2, 2 }, nullptr), 0);
        EXPECT_EQ(canvas.surface->At(1, 1), MakePixel(1, 2, 3));

        auto picture = NumberedPicture(2, 2);
        auto palette = BuildPalette(picture.get());
        ASSERT_NE(palette, nullptr);
        auto before = canvas.dc.SelectedPalette();
        EXPECT_NE(
            PaintPicture(canvas.dc, Rect { 0, 0, 2, 2 }, picture.get(), Rect { 0, 0, 2, 2 }, palette), 0);
        EXPECT_EQ(canvas.dc.SelectedPalette(), before);
    }

    // The agent window's alert strips: six 7-pixel frames side by side (left,
    // right; drawn 1:1) or one above the other (top, bottom; drawn stretched,
    // so frame n lies 7n rows above the picture's bottom edge).
    TEST(PaintPicture, StripFrameNPicksItsOwnPixels)
    {
        BmpLayout side;
        side.width = 42;
        side.height = 49;
        BmpLayout across;
        across.width = 49;
        across.height = 42;
        for (uint32_t i = 0; i < 256; ++i) {
            side.colours.push_back(ColourOf(i));
            across.colours.push_back(ColourOf(i));
        }
        for (int32_t y = 0; y < 49; ++y) {
            std::vector<uint32_t> row;
            for (int32_t x = 0; x < 42; ++x)
                row.push_back(uint32_t(x / 7));
            side.rows.push_back(row);
        }
        for (int32_t y = 0; y < 42; ++y)
            across.rows.push_back(std::vector<uint32_t>(49, uint32_t(5 - y / 7)));
        auto left = ParseBmpFile(BuildBmp(side));
        auto top = ParseBmpFile(BuildBmp(across));
        ASSERT_NE(left, nullptr);
        ASSERT_NE(top, nullptr);

        for (int32_t n = 0; n < 6; ++n) {
            SCOPED_TRACE(n);
            Canvas canvas(66, 66);
            EXPECT_NE(PaintPicture(canvas.dc, Rect { 3, 9, 10, 58 }, left.get(),
                          Rect { 7 * n, 0, 7 * n + 7, 49 }, nullptr),
                0);
            EXPECT_NE(PaintPicture(canvas.dc, Rect { 10, 3, 61, 10 }, top.get(),
                          Rect { 0, 7 * n, 49, 7 * n + 7 }, nullptr),
                0);
            for (int32_t y = 9; y < 58; ++y)
                for (int32_t x = 3; x < 10; ++x)
                    ASSERT_EQ(canvas.surface->At(x, y), PixelOf(uint32_t(n))) << x << "," << y;
            for (int32_t y = 3; y < 10; ++y)
                for (int32_t x = 10; x < 61; ++x)
                    ASSERT_EQ(canvas.surface->At(x, y), PixelOf(uint32_t(n))) << x << "," << y;
        }
    }

    TEST(PaintMaskedPicture, AndsTheMaskThenOrsTheImage)
    {
        // 3 x 1 drawn: image | mask. Pixel 0 opaque red, pixel 1 transparent,
        // pixel 2 opaque green.
        BmpLayout layout;
        layout.width = 6;
        layout.height = 1;
        layout.bitCount = 24;
        layout.rows = { { 0xFF0000, 0x000000, 0x00FF00, 0x000000, 0xFFFFFF, 0x000000 } };
        auto picture = ParseBmpFile(BuildBmp(layout));
        ASSERT_NE(picture, nullptr);

        Canvas canvas(5, 1);
        canvas.surface->Fill(MakePixel(0x20, 0x40, 0xC0));
        EXPECT_EQ(PaintMaskedPicture(canvas.dc, 1, 0, 3, 1, picture.get(), nullptr), 1);
        EXPECT_EQ(canvas.surface->At(0, 0), MakePixel(0x20, 0x40, 0xC0));
        EXPECT_EQ(canvas.surface->At(1, 0), MakePixel(0xFF, 0, 0));
        EXPECT_EQ(canvas.surface->At(2, 0), MakePixel(0x20, 0x40, 0xC0));
        EXPECT_EQ(canvas.surface->At(3, 0), MakePixel(0, 0xFF, 0));
        EXPECT_EQ(canvas.surface->At(4, 0), MakePixel(0x20, 0x40, 0xC0));

        // A missing badge picture must not black out the dialog behind it.
        EXPECT_EQ(PaintMaskedPicture(canvas.dc, 0, 0, 5, 1, nullptr, nullptr), 0);
        EXPECT_EQ(canvas.surface->At(0, 0), MakePixel(0x20, 0x40, 0xC0));
    }

} // namespace
} // namespace agent::graphics
