// Device contexts without text: colour values through the palette, brushes,
// fills and frames under origin and clip, blits and surfaces.
#include "platform/gdi/gdi.h"

#include <gtest/gtest.h>

#include <array>

using namespace platform::gdi;

namespace {

// Every surface made by MakeSurface starts filled with this colour, and PaintedBox counts any
// other pixel as painted, so a test that paints this exact value would look as if it painted
// nothing.
constexpr Pixel PAPER = MakePixel(9, 9, 9);

// Create's result is used without a check, so w and h must be sizes that Surface::Create accepts
// (positive and within SURFACE_MAX_DIMENSION, per the Surfaces test).
std::shared_ptr<Surface> MakeSurface(int32_t w, int32_t h)
{
    auto s = Surface::Create(w, h);
    s->Fill(PAPER);
    return s;
}

std::shared_ptr<const Palette> ProgramPalette()
{
    // 256 entries is the largest count Palette::Create accepts; the Palette test shows 257 is
    // refused.
    std::array<PaletteEntry, 256> entries {};
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = { uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0 };
    // Entries 15 and 187 are overridden so that the index rows expect colours that differ from the
    // i, 255 - i, i / 2 pattern.
    entries[15] = { 10, 20, 30, 0 };
    entries[187] = { 187, 100, 50, 0 };
    return Palette::Create(entries);
}

// Pixels of the surface that differ from the paper, as a rectangle.
Rect PaintedBox(const Surface& s)
{
    // The box starts inverted so the first painted pixel sets all four sides; if only pixel 2,3
    // differs, the result is 2,3,3,4.
    Rect box { INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN };
    for (int32_t y = 0; y < s.Height(); ++y)
        for (int32_t x = 0; x < s.Width(); ++x)
            if (s.At(x, y) != PAPER)
                box = { std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                    std::max(box.bottom, y + 1) };
    // When nothing differs, right stays INT32_MIN and an empty default Rect is returned, which the
    // clip rows write as {}.
    return box.right == INT32_MIN ? Rect {} : box;
}

} // namespace

TEST(Colour, ValuesResolveThroughTheSelectedPalette)
{
    auto palette = ProgramPalette();
    struct Row {
        const char* name;
        bool withPalette;
        ColourRef colour;
        Pixel expected;
    } rows[] = {
        { "RGB", true, Rgb(192, 192, 0), MakePixel(192, 192, 0) },
        { "palette index 15", true, PaletteIndex(15), MakePixel(10, 20, 30) },
        { "palette index 187", true, PaletteIndex(187), MakePixel(187, 100, 50) },
        { "palette index past the palette", true, PaletteIndex(300), MakePixel(0, 0, 0) },
        // Entry i is (i, 255 - i, i / 2): 247,8,122 is 1 from entry 247 and 3 from 246.
        { "palette-relative nearest", true, PaletteRgb(247, 8, 122), MakePixel(247, 8, 123) },
        { "palette index, default palette", false, PaletteIndex(15), MakePixel(255, 255, 0) },
        { "palette index past the default palette", false, PaletteIndex(20), MakePixel(0, 0, 0) },
        { "palette-relative without palette is plain RGB", false, PaletteRgb(1, 2, 3), MakePixel(1, 2, 3) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto s = MakeSurface(1, 1);
        DeviceContext dc(s);
        if (row.withPalette)
            dc.SelectPalette(palette, true);
        // The colour is checked twice, once by ResolveColour and once through a solid brush
        // filling the 1 x 1 surface, so both paths must use the selected palette or, without one,
        // the default palette.
        EXPECT_EQ(dc.ResolveColour(row.colour), row.expected);
        // A brush resolves its colour at each use, through the same palette.
        ASSERT_EQ(dc.FillRect({ 0, 0, 1, 1 }, *Brush::CreateSolid(row.colour)), 0);
        EXPECT_EQ(s->At(0, 0), row.expected);
    }
}

TEST(Palette, CreationLimitsAndRealising)
{
    std::vector<PaletteEntry> none;
    std::vector<PaletteEntry> tooMany(257);
    // Palette::Create refuses zero entries and more than 256 entries.
    EXPECT_FALSE(Palette::Create(none));
    EXPECT_FALSE(Palette::Create(tooMany));
    auto palette = ProgramPalette();
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->Count(), 256u);

    DeviceContext dc(MakeSurface(2, 2));
    // SelectPalette returns the palette selected before the call, and a new device context has
    // none.
    auto previous = dc.SelectPalette(palette, false);
    EXPECT_FALSE(previous);
    // A true-colour display: realising never changes a system palette entry.
    EXPECT_EQ(dc.RealizePalette(), 0);
    // Selecting the empty previous palette again hands back the program palette, which restores
    // the context to its starting state.
    EXPECT_EQ(dc.SelectPalette(previous, true), palette);
}

TEST(Brushes, StockBrushesAndHollow)
{
    struct Row {
        const char* name;
        StockBrush which;
        Pixel expected;
    } rows[] = {
        { "black", StockBrush::Black, MakePixel(0, 0, 0) },
        { "gray", StockBrush::Gray, MakePixel(128, 128, 128) },
        { "white", StockBrush::White, MakePixel(255, 255, 255) },
        { "hollow paints nothing", StockBrush::Hollow, PAPER },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto s = MakeSurface(3, 3);
        DeviceContext dc(s);
        // The whole 3 x 3 surface is filled and only the centre is checked; the hollow stock brush
        // must leave the paper there.
        ASSERT_EQ(dc.FillRect({ 0, 0, 3, 3 }, *GetStockBrush(row.which)), 0);
        EXPECT_EQ(s->At(1, 1), row.expected);
    }
    EXPECT_TRUE(GetStockBrush(StockBrush::Hollow)->IsHollow());
    // GetStockBrush returns the same brush on each call for a given stock brush.
    EXPECT_EQ(GetStockBrush(StockBrush::Black), GetStockBrush(StockBrush::Black));
}

TEST(Fill, NoticeBarFramesBlackThenGrayInside)
{
    auto s = MakeSurface(6, 5);
    DeviceContext dc(s);
    Rect client { 0, 0, 6, 5 };
    ASSERT_EQ(dc.FrameRect(client, *GetStockBrush(StockBrush::Black)), 0);
    // Inflate(-1, -1) shrinks the client to 1,1,5,4; FrameRect paints only its one-pixel border,
    // so the paper inside is 2,2,4,3, the two P pixels in the grid.
    ASSERT_EQ(dc.FrameRect(client.Inflate(-1, -1), *GetStockBrush(StockBrush::Gray)), 0);
    constexpr Pixel K = MakePixel(0, 0, 0);
    constexpr Pixel G = MakePixel(128, 128, 128);
    constexpr Pixel P = PAPER;
    const Pixel expected[5][6] = {
        { K, K, K, K, K, K },
        { K, G, G, G, G, K },
        { K, G, P, P, G, K },
        { K, G, G, G, G, K },
        { K, K, K, K, K, K },
    };
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(s->At(x, y), expected[y][x]) << x << "," << y;
}

// In "update area narrows", the extra clip 1,1,3,100 is moved by the origin to 11,3,13,102 and cut
// by the base clip 10,2,16,8, giving 11,3,13,8.
TEST(Clip, ChildOriginBaseClipAndExtraClip)
{
    struct Row {
        const char* name;
        Point origin;
        Rect baseClip; // surface coordinates
        bool extra;
        Rect extraClip; // logical
        Rect fill; // logical
        Rect painted; // surface coordinates
    } rows[] = {
        { "whole surface", { 0, 0 }, { 0, 0, 20, 10 }, false, {}, { 2, 3, 5, 4 }, { 2, 3, 5, 4 } },
        { "child offsets", { 10, 2 }, { 10, 2, 16, 8 }, false, {}, { 0, 0, 2, 2 }, { 10, 2, 12, 4 } },
        { "child clips", { 10, 2 }, { 10, 2, 16, 8 }, false, {}, { -50, -50, 50, 50 }, { 10, 2, 16, 8 } },
        { "update area narrows", { 10, 2 }, { 10, 2, 16, 8 }, true, { 1, 1, 3, 100 }, { -50, -50, 50, 50 },
            { 11, 3, 13, 8 } },
        { "clip past the surface", { 0, 0 }, { -5, -5, 100, 100 }, false, {}, { -9, -9, 99, 99 },
            { 0, 0, 20, 10 } },
        { "empty extra clip", { 0, 0 }, { 0, 0, 20, 10 }, true, { 5, 5, 5, 9 }, { 0, 0, 20, 10 }, {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto s = MakeSurface(20, 10);
        // The origin is the surface point where logical 0,0 lands, and the base clip is given in
        // surface coordinates; a base clip larger than the surface is still cut to the surface.
        DeviceContext dc(s, row.origin, row.baseClip);
        if (row.extra)
            dc.IntersectClip(row.extraClip);
        ASSERT_EQ(dc.FillRect(row.fill, *GetStockBrush(StockBrush::White)), 0);
        EXPECT_EQ(PaintedBox(*s), row.painted);
    }
}

TEST(Clip, ResetRestoresTheBaseClip)
{
    auto s = MakeSurface(12, 12);
    DeviceContext dc(s, { 3, 3 }, { 3, 3, 11, 11 });
    // ClipBox is the base clip 3,3,11,11 less the origin 3,3.
    EXPECT_EQ(dc.ClipBox(), (Rect { 0, 0, 8, 8 })); // logical coordinates
    dc.IntersectClip({ 0, 0, 2, 2 });
    dc.IntersectClip({ 1, 1, 5, 5 });
    // The two extra clips accumulate: 0,0,2,2 cut by 1,1,5,5 leaves 1,1,2,2.
    EXPECT_EQ(dc.ClipBox(), (Rect { 1, 1, 2, 2 }));
    // ResetClip drops every extra clip and goes back to the base clip, not to the whole surface.
    dc.ResetClip();
    EXPECT_EQ(dc.ClipBox(), (Rect { 0, 0, 8, 8 }));
}

TEST(Blit, MemoryBitmapToWindowWithEachOperation)
{
    struct Row {
        const char* name;
        RasterOp op;
        Pixel expected; // destination 0x0F0F0F combined with source 0x33CC55
    } rows[] = {
        { "copy", RasterOp::Copy, MakePixel(0x33, 0xCC, 0x55) },
        { "and", RasterOp::And, MakePixel(0x03, 0x0C, 0x05) },
        { "or", RasterOp::Or, MakePixel(0x3F, 0xCF, 0x5F) },
        { "xor", RasterOp::Xor, MakePixel(0x3C, 0xC3, 0x5A) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto window = Surface::Create(8, 8);
        window->Fill(MakePixel(0x0F, 0x0F, 0x0F));
        // A child at 2,2 receives the copy.
        DeviceContext dc(window, { 2, 2 }, Rect::FromXywh(2, 2, 4, 4));
        // The memory context has nothing to copy from until a bitmap is selected into it, so the
        // bitmap is filled and selected before the blit.
        auto memory = DeviceContext::CreateCompatible(&dc);
        auto bitmap = DeviceContext::CreateCompatibleBitmap(&dc, 3, 3);
        ASSERT_TRUE(bitmap);
        bitmap->Fill(MakePixel(0x33, 0xCC, 0x55));
        memory->SelectBitmap(bitmap);
        // Logical 1,1 plus the child origin 2,2 puts the 3 x 3 copy at surface 3,3 through 5,5,
        // which is why 3,3 and 5,5 change while 2,2 and 6,6 do not.
        ASSERT_EQ(dc.Blit(1, 1, 3, 3, *memory, 0, 0, row.op), 0);
        EXPECT_EQ(window->At(3, 3), row.expected);
        EXPECT_EQ(window->At(5, 5), row.expected);
        EXPECT_EQ(window->At(2, 2), MakePixel(0x0F, 0x0F, 0x0F)); // outside the copied area
        EXPECT_EQ(window->At(6, 6), MakePixel(0x0F, 0x0F, 0x0F)); // outside the child
    }
}

TEST(Blit, OverlappingCopyWithinOneSurface)
{
    auto s = Surface::Create(5, 1);
    for (int32_t x = 0; x < 5; ++x)
        s->Row(0)[x] = MakePixel(uint8_t(x), 0, 0);
    DeviceContext dc(s);
    // Source and destination overlap on one surface; the result must match a copy of the source
    // taken before any writing, or a left-to-right copy would spread pixel 0 across the row.
    ASSERT_EQ(dc.Blit(1, 0, 4, 1, dc, 0, 0, RasterOp::Copy), 0);
    for (int32_t x = 1; x < 5; ++x)
        EXPECT_EQ(s->At(x, 0), MakePixel(uint8_t(x - 1), 0, 0));
}

TEST(Blit, SourceOutsideItsSurfaceAndBadSizes)
{
    auto target = MakeSurface(4, 4);
    DeviceContext dc(target);
    auto src = Surface::Create(2, 2);
    src->Fill(MakePixel(1, 1, 1));
    DeviceContext memory(src);
    // Source -1,-1 maps source pixel 0,0 to destination 1,1; only the 2 x 2 part lying inside the
    // source surface is copied, giving 1,1,3,3.
    ASSERT_EQ(dc.Blit(0, 0, 4, 4, memory, -1, -1, RasterOp::Copy), 0);
    EXPECT_EQ(PaintedBox(*target), (Rect { 1, 1, 3, 3 }));
    // A negative width makes Blit return nonzero, and so does a zero source width for StretchBlit
    // on the next line.
    EXPECT_NE(dc.Blit(0, 0, -1, 4, memory, 0, 0, RasterOp::Copy), 0);
    EXPECT_NE(dc.StretchBlit(0, 0, 4, 4, memory, 0, 0, 0, 2, RasterOp::Copy), 0);
}

TEST(Blit, StretchDoublesPixels)
{
    auto src = Surface::Create(2, 1);
    src->Row(0)[0] = MakePixel(1, 0, 0);
    src->Row(0)[1] = MakePixel(2, 0, 0);
    DeviceContext memory(src);
    auto target = MakeSurface(4, 2);
    DeviceContext dc(target);
    // Each destination pixel takes source column x / 2 of the single source row, so red runs
    // 1,1,2,2 on both rows.
    ASSERT_EQ(dc.StretchBlit(0, 0, 4, 2, memory, 0, 0, 2, 1, RasterOp::Copy), 0);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(target->At(x, y), MakePixel(uint8_t(1 + x / 2), 0, 0));
}

TEST(Fill, FocusRectDrawnTwiceRestores)
{
    auto s = MakeSurface(7, 5);
    const std::vector<uint8_t> before = s->ToRgba();
    DeviceContext dc(s);
    // The focus rectangle changes only its outline, so a second identical call restores every byte
    // and the inside at 2,2 is never touched.
    dc.DrawFocusRect({ 1, 1, 6, 4 });
    EXPECT_NE(s->ToRgba(), before);
    EXPECT_EQ(s->At(2, 2), PAPER); // inside untouched
    dc.DrawFocusRect({ 1, 1, 6, 4 });
    EXPECT_EQ(s->ToRgba(), before);
    dc.InvertRect({ 0, 0, 1, 1 });
    // InvertRect flips each channel, and paper 9 becomes 255 - 9 = 246.
    EXPECT_EQ(s->At(0, 0), MakePixel(246, 246, 246));
}

TEST(Surfaces, SizesAndByteOrder)
{
    struct Row {
        const char* name;
        int32_t w, h;
        bool ok;
    } rows[] = {
        { "1 x 1", 1, 1, true },
        { "lobby window", 520, 420, true },
        { "zero width", 0, 5, false },
        { "negative height", 5, -1, false },
        { "side past the limit", SURFACE_MAX_DIMENSION + 1, 1, false },
        { "area past the limit", SURFACE_MAX_DIMENSION, SURFACE_MAX_DIMENSION, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Surface::Create(row.w, row.h) != nullptr, row.ok);
    }
    auto s = Surface::Create(1, 1);
    EXPECT_EQ(s->At(0, 0), MakePixel(0, 0, 0));
    // At outside the surface returns 0.
    EXPECT_EQ(s->At(1, 0), 0u);
    s->Fill(MakePixel(1, 2, 3));
    // ToRgba lays bytes out red, green, blue, then alpha 255.
    EXPECT_EQ(s->ToRgba(), (std::vector<uint8_t> { 1, 2, 3, 255 }));
    EXPECT_EQ(RgbFromPixel(MakePixel(1, 2, 3)), Rgb(1, 2, 3));
}

TEST(Clip, DrawingWithoutASurfaceDoesNothing)
{
    // A context without a surface must accept every call: fills return 0, GetPixel gives 0, the
    // clip box is empty and the text calls return without drawing.
    DeviceContext dc(nullptr);
    EXPECT_EQ(dc.FillRect({ 0, 0, 5, 5 }, *GetStockBrush(StockBrush::Black)), 0);
    dc.SetPixel(0, 0, Rgb(1, 2, 3));
    EXPECT_EQ(dc.GetPixel(0, 0), 0u);
    EXPECT_TRUE(dc.ClipBox().IsEmpty());
    (void)dc.TextOut(0, 0, "x");
    Rect rect { 0, 0, 50, 50 };
    (void)dc.DrawText("x y", rect, TEXT_FORMAT_WORD_BREAK);
}

TEST(Clip, ExtremeCoordinatesStayInsideTheClip)
{
    // Sums of such coordinates and the child's origin must neither overflow
    // (the sanitizer build checks) nor reach pixels outside the child.
    constexpr int32_t MIN = INT32_MIN;
    constexpr int32_t MAX = INT32_MAX;
    // These rectangles include an inverted one (left MAX, right MIN) and ones whose sums with the
    // origin 4,4 would pass INT32_MAX.
    const Rect rects[] = {
        { MIN, MIN, MAX, MAX },
        { MAX - 1, MAX - 1, MAX, MAX },
        { MIN, MIN, MIN + 1, MIN + 1 },
        { MAX, MIN, MIN, MAX },
    };
    // One 8-bit pixel pads to a 4-byte row, and two colours need 8 table bytes, so this picture is
    // sized to pass the header checks and each DIB call reaches its coordinate handling.
    constexpr std::array<uint8_t, 4> bits = { 0, 0, 0, 0 };
    constexpr std::array<uint8_t, 8> table = { 255, 255, 255, 0, 255, 255, 255, 0 };
    Dib dib;
    dib.width = 1;
    dib.height = 1;
    dib.bitCount = 8;
    dib.colourCount = 2;
    dib.colourTable = table;
    dib.bits = bits;
    auto source = Surface::Create(4, 4);
    DeviceContext memory(source);
    for (const Rect& r : rects) {
        SCOPED_TRACE(testing::Message() << r.left << "," << r.top << "," << r.right << "," << r.bottom);
        auto s = MakeSurface(16, 16);
        // The child covers surface 4,4 through 12,12, and every call below must keep its pixels
        // inside that box.
        DeviceContext dc(s, { 4, 4 }, Rect::FromXywh(4, 4, 8, 8));
        const Brush& white = *GetStockBrush(StockBrush::White);
        (void)dc.FillRect(r, white);
        (void)dc.FrameRect(r, white);
        dc.InvertRect(r);
        dc.DrawFocusRect(r);
        dc.IntersectClip(r);
        dc.ResetClip();
        dc.SetPixel(r.left, r.top, Rgb(255, 255, 255));
        (void)dc.DrawDib(r.left, r.top, 1, 1, r.right, r.bottom, 0, 1, dib);
        (void)dc.StretchDib(r.left, r.top, 5, 5, r.right, r.bottom, 1, 1, dib, RasterOp::Copy);
        (void)dc.StretchDib(0, 0, 8, 8, r.left, r.top, MAX, MAX, dib, RasterOp::Copy);
        (void)dc.Blit(r.left, r.top, MAX, MAX, memory, r.right, r.bottom, RasterOp::Copy);
        (void)dc.StretchBlit(r.left, r.top, MAX, MAX, memory, r.right, r.bottom, 3, 3, RasterOp::Copy);
        dc.SetTextAlign(TEXT_ALIGN_CENTRE | TEXT_ALIGN_BASELINE);
        (void)dc.TextOut(r.left, r.top, "Wide text");
        // The box is taken again from r before each DrawText, so every call starts from the same
        // rectangle whatever the previous call did to it.
        Rect box = r;
        (void)dc.DrawText("Some words to wrap", box, TEXT_FORMAT_WORD_BREAK | TEXT_FORMAT_CENTRE);
        box = r;
        (void)dc.DrawText(
            "Some words", box, TEXT_FORMAT_SINGLE_LINE | TEXT_FORMAT_VCENTRE | TEXT_FORMAT_END_ELLIPSIS);
        box = r;
        (void)dc.DrawText("Some words", box, TEXT_FORMAT_CALC_RECT | TEXT_FORMAT_WORD_BREAK);
        Rect painted = PaintedBox(*s);
        // A painted box that already lies inside the child is unchanged by the intersection, so
        // any pixel painted outside the child makes the two differ.
        EXPECT_EQ(painted.Intersect(Rect::FromXywh(4, 4, 8, 8)), painted);
    }
}
