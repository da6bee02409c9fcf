// Fonts and text: metrics of the two height conventions, where ink lands for
// each alignment, opaque and transparent backgrounds, extents, word wrap and
// the other layout flags, and drawing from several threads at once.
#include "platform/gdi/gdi.h"

#include <gtest/gtest.h>

// Static linkage: several programs and tests each carry their own copy of the writer.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

using namespace platform::gdi;

namespace {

// PAPER is pure white, so any pixel still equal to it, or with a low byte of 255, was left
// untouched by drawing.
constexpr Pixel PAPER = MakePixel(255, 255, 255);
// An absolute system path; the FontFiles tests probe it and skip, rather than fail, when it is
// absent.
constexpr const char* DEJAVU_SERIF = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

// Width 0 is passed through unchanged; WidthNarrowsTheCharacters shows that a non-zero width
// becomes the average character width. Callers compare FamilyName with the expected family because
// Create returns a fallback face rather than null for an unknown face.
std::shared_ptr<const Font> Sans(int32_t height, int32_t width = 0, bool antialiased = true)
{
    FontDesc desc;
    desc.height = height;
    desc.width = width;
    desc.face = "DejaVu Sans";
    desc.antialiased = antialiased;
    return Font::Create(desc);
}

// The bounding box of pixels at least half as dark as black on white.
Rect InkBox(const Surface& s)
{
    // The box starts inverted, so the first dark pixel sets all four edges through min and max.
    // Right and bottom are exclusive: a single dark pixel at (5, 7) gives { 5, 7, 6, 8 }.
    Rect box { INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN };
    for (int32_t y = 0; y < s.Height(); ++y) {
        for (int32_t x = 0; x < s.Width(); ++x) {
            // A low byte of 128 or more counts as paper, so pale anti-aliased fringes stay outside
            // the box.
            if ((s.At(x, y) & 0xFF) >= 128)
                continue;
            box = { std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                std::max(box.bottom, y + 1) };
        }
    }
    // If nothing was dark, right is still INT32_MIN. An empty Rect is then returned so that
    // callers can test IsEmpty instead of the sentinels.
    return box.right == INT32_MIN ? Rect {} : box;
}

// Each test starts from a white 120 x 60 surface with the 20 px font selected and a transparent
// background, so only glyph ink changes pixels.
class TextTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_font = Sans(20);
        // A fallback face would move the ink and change the metrics the tests expect. GTEST_SKIP
        // in SetUp also skips the test body.
        if (!m_font || m_font->FamilyName() != "DejaVu Sans")
            GTEST_SKIP() << "DejaVu Sans is not installed";
        m_surface = Surface::Create(120, 60);
        m_surface->Fill(PAPER);
        m_dc = std::make_unique<DeviceContext>(m_surface);
        m_dc->SelectFont(m_font);
        // A transparent background keeps the text cell from counting as ink in InkBox. The opaque
        // test switches the mode itself.
        m_dc->SetBackgroundMode(BackgroundMode::Transparent);
    }

    std::shared_ptr<const Font> m_font;
    std::shared_ptr<Surface> m_surface;
    std::unique_ptr<DeviceContext> m_dc;
};

} // namespace

TEST(FontMetrics, PositiveHeightIsTheCellNegativeTheEm)
{
    struct Row {
        const char* name;
        int32_t height;
        int32_t cellMin, cellMax;
    } rows[] = {
        { "12 px cell", 12, 12, 12 },
        { "20 px cell", 20, 20, 20 },
        // DejaVu Sans' cell is 1.164 em: a 12 px em needs a 14 px cell.
        { "12 px em", -12, 14, 14 },
        { "default", 0, 16, 16 },
    };
    // Each row builds its own font. A GTEST_SKIP inside the loop ends the whole test at the first
    // row whose font has the wrong family.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto font = Sans(row.height);
        if (!font || font->FamilyName() != "DejaVu Sans")
            GTEST_SKIP() << "DejaVu Sans is not installed";
        const TextMetrics& m = font->Metrics();
        EXPECT_GE(m.height, row.cellMin);
        EXPECT_LE(m.height, row.cellMax);
        // The cell is exactly ascent plus descent, and a string's extent height is the cell height
        // whatever its characters.
        EXPECT_EQ(m.ascent + m.descent, m.height);
        EXPECT_GT(m.descent, 0);
        EXPECT_EQ(font->Extent("Hello").height, m.height);
    }
}

TEST(FontMetrics, WidthNarrowsTheCharacters)
{
    auto normal = Sans(20);
    auto narrow = Sans(20, 7);
    ASSERT_TRUE(normal && narrow);
    // A width of 7 becomes the average character width exactly, while the cell height stays at the
    // requested 20.
    EXPECT_EQ(narrow->Metrics().averageCharWidth, 7);
    EXPECT_EQ(narrow->Metrics().height, 20);
    EXPECT_LT(narrow->Extent("abcdefghij").width, normal->Extent("abcdefghij").width);
}

TEST(FontFiles, AddedFileIsFoundByFamilyName)
{
    std::ifstream probe(DEJAVU_SERIF);
    if (!probe)
        GTEST_SKIP() << DEJAVU_SERIF << " missing";
    std::string family;
    // AddFontFile returns 0 on success and writes the registered family name through the pointer.
    ASSERT_EQ(AddFontFile(DEJAVU_SERIF, &family), 0);
    EXPECT_EQ(family, "DejaVu Serif");
    FontDesc desc;
    desc.height = 12;
    desc.face = "dejavu serif"; // family names match regardless of case
    auto font = Font::Create(desc);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->FamilyName(), "DejaVu Serif");
    // The first removal succeeds and the second returns non-zero, because the file is no longer
    // registered.
    EXPECT_EQ(RemoveFontFile(DEJAVU_SERIF), 0);
    EXPECT_NE(RemoveFontFile(DEJAVU_SERIF), 0);
    // A font made from the file keeps working after the file is removed.
    EXPECT_GT(font->Extent("abc").width, 0);
}

TEST(FontFiles, BadFilesAreRefused)
{
    // testing::TempDir() ends in a path separator, so the file name can be appended directly.
    const std::string junk = testing::TempDir() + "gdi_not_a_font.ttf";
    {
        // The inner scope closes the stream, so the bytes are on disk before AddFontFile reads
        // them.
        std::ofstream out(junk, std::ios::binary);
        out << "this is not a font file at all";
    }
    const std::string empty = testing::TempDir() + "gdi_empty.ttf";
    std::ofstream(empty, std::ios::binary).close();
    // The three inputs cover three ways to fail: a missing path, bytes that are not a font, and a
    // zero-byte file. Each must give a non-zero result.
    for (const std::string& path : { std::string("/nonexistent/Tt0127m_.ttf"), junk, empty }) {
        SCOPED_TRACE(path);
        EXPECT_NE(AddFontFile(path), 0);
    }
    // This cleanup still runs after a failed EXPECT, because EXPECT does not leave the test.
    std::remove(junk.c_str());
    std::remove(empty.c_str());
}

TEST(FontFiles, UnknownFaceFallsBackToASystemFont)
{
    FontDesc desc;
    desc.height = 12;
    desc.width = 6;
    desc.face = "System";
    auto font = Font::Create(desc);
    ASSERT_TRUE(font);
    EXPECT_FALSE(font->FamilyName().empty());
    FontDesc huge;
    // One pixel over FONT_MAX_PIXELS must make Create return null.
    huge.height = FONT_MAX_PIXELS + 1;
    EXPECT_FALSE(Font::Create(huge));
}

TEST_F(TextTest, BaselineAndCentreAlignmentAtAKnownPoint)
{
    // The agent window's state text: centred at x 60, baseline at y 39.
    m_dc->SetTextAlign(TEXT_ALIGN_BASELINE | TEXT_ALIGN_CENTRE);
    // TextOut returns 0 on success; the ink checks below mean nothing if it failed.
    ASSERT_EQ(m_dc->TextOut(60, 39, "HEH"), 0);
    Rect ink = InkBox(*m_surface);
    ASSERT_FALSE(ink.IsEmpty());
    // Capitals stand on the baseline: their last row is the one above it.
    EXPECT_EQ(ink.bottom, 39);
    // And reach about a cap height (0.73 em, 15 px at this size) above it.
    EXPECT_NEAR(ink.top, 39 - 12, 2);
    // Centred on x within a pixel or two of side bearing.
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 60, 2.0);
}

TEST_F(TextTest, OtherAlignments)
{
    // The metrics are read once, and the rows use them to predict where the capitals' ink ends.
    // Top alignment at y 10 puts the baseline at 10 + ascent. Bottom alignment at y 50 puts it at
    // 50 - descent. InkBox's exclusive bottom then equals that baseline.
    const TextMetrics& m = m_font->Metrics();
    struct Row {
        const char* name;
        uint32_t align;
        int32_t x, y;
        bool leftEdge; // x is the ink's left edge, else its right edge
        int32_t inkBottom; // capitals end on the row above the baseline
    } rows[] = {
        { "top left", TEXT_ALIGN_TOP | TEXT_ALIGN_LEFT, 10, 10, true, 10 + m.ascent },
        { "baseline right", TEXT_ALIGN_BASELINE | TEXT_ALIGN_RIGHT, 100, 40, false, 40 },
        { "bottom left", TEXT_ALIGN_BOTTOM | TEXT_ALIGN_LEFT, 10, 50, true, 50 - m.descent },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The surface is refilled for each row, so InkBox measures only this row's text.
        m_surface->Fill(PAPER);
        m_dc->SetTextAlign(row.align);
        ASSERT_EQ(m_dc->TextOut(row.x, row.y, "HEH"), 0);
        Rect ink = InkBox(*m_surface);
        ASSERT_FALSE(ink.IsEmpty());
        // A tolerance of 3 allows for the side bearing of the first or last glyph.
        EXPECT_NEAR(row.leftEdge ? ink.left : ink.right, row.x, 3); // side bearings
        EXPECT_EQ(ink.bottom, row.inkBottom);
    }
}

TEST_F(TextTest, OpaqueFillsTheCellTransparentKeepsTheBackground)
{
    // BACK is the pixel form of the colour given to the DC as Rgb, so opaque fills can be compared
    // by equality.
    constexpr Pixel BACK = MakePixel(0, 0, 200);
    m_dc->SetBackgroundColour(Rgb(0, 0, 200));
    m_dc->SetTextAlign(TEXT_ALIGN_TOP | TEXT_ALIGN_LEFT);
    // With top-left alignment at (5, 5), the cell covers x 5 to 5 + width - 1 and y 5 to 5 +
    // height - 1. The extent is measured once with the same font.
    const Size extent = m_dc->TextExtent("Hi");
    for (BackgroundMode mode : { BackgroundMode::Opaque, BackgroundMode::Transparent }) {
        SCOPED_TRACE(mode == BackgroundMode::Opaque ? "opaque" : "transparent");
        m_surface->Fill(PAPER);
        m_dc->SetBackgroundMode(mode);
        ASSERT_EQ(m_dc->TextOut(5, 5, "Hi"), 0);
        Pixel inside = mode == BackgroundMode::Opaque ? BACK : PAPER;
        // The cell's top-left and bottom-right corners, where no glyph ink reaches, show the
        // background colour when opaque and the paper when transparent.
        EXPECT_EQ(m_surface->At(5, 5), inside);
        EXPECT_EQ(m_surface->At(5 + extent.width - 1, 5 + extent.height - 1), inside);
        // The pixels just left of, right of and below the cell stay paper in both modes, so the
        // opaque fill covers exactly the cell and no more.
        EXPECT_EQ(m_surface->At(4, 5), PAPER);
        EXPECT_EQ(m_surface->At(5 + extent.width, 5), PAPER);
        EXPECT_EQ(m_surface->At(5, 5 + extent.height), PAPER);
    }
}

TEST_F(TextTest, AntialiasedInkHasIntermediateShades)
{
    for (bool antialiased : { true, false }) {
        SCOPED_TRACE(antialiased ? "anti-aliased" : "monochrome");
        m_surface->Fill(PAPER);
        // Each round selects a new font that differs only in the anti-aliasing flag.
        m_dc->SelectFont(Sans(20, 0, antialiased));
        ASSERT_EQ(m_dc->TextOut(4, 4, "Wavy so"), 0);
        int shades = 0;
        for (int32_t y = 0; y < m_surface->Height(); ++y)
            for (int32_t x = 0; x < m_surface->Width(); ++x) {
                uint32_t v = m_surface->At(x, y) & 0xFF;
                // Counts pixels whose low byte lies strictly between 0 and 255. Monochrome text
                // makes only full ink or paper, so the count must be zero; anti-aliased text must
                // give more than 10.
                shades += v > 0 && v < 255;
            }
        if (antialiased)
            EXPECT_GT(shades, 10);
        else
            EXPECT_EQ(shades, 0);
    }
}

TEST_F(TextTest, TextColourResolvesThroughThePalette)
{
    // The vector holds 16 value-initialised entries, and only index 15 gets a colour.
    std::vector<PaletteEntry> entries(16);
    entries[15] = { 200, 10, 30, 0 };
    m_dc->SelectPalette(Palette::Create(entries), true);
    // PaletteIndex makes the text colour resolve to palette entry 15 instead of being taken as an
    // RGB value.
    m_dc->SetTextColour(PaletteIndex(15));
    ASSERT_EQ(m_dc->TextOut(4, 4, "IIII"), 0);
    int full = 0;
    for (int32_t y = 0; y < m_surface->Height(); ++y)
        for (int32_t x = 0; x < m_surface->Width(); ++x)
            full += m_surface->At(x, y) == MakePixel(200, 10, 30);
    EXPECT_GT(full, 20); // the stems of "I" are fully covered
}

TEST_F(TextTest, ExtentGrowsWithTheString)
{
    const std::string text = "Hello, world";
    int32_t previous = 0;
    // Every longer prefix must be strictly wider and keep the cell height, so no character,
    // including the space and the comma, adds zero width.
    for (size_t n = 1; n <= text.size(); ++n) {
        SCOPED_TRACE(text.substr(0, n));
        Size extent = m_dc->TextExtent(text.substr(0, n));
        EXPECT_GT(extent.width, previous);
        EXPECT_EQ(extent.height, m_font->Metrics().height);
        previous = extent.width;
    }
    EXPECT_EQ(m_dc->TextExtent("").width, 0);
    // The width of "ab" equals the sum of "a" and "b", so measuring adds nothing between these two
    // characters.
    EXPECT_EQ(m_dc->TextExtent("ab").width, m_dc->TextExtent("a").width + m_dc->TextExtent("b").width);
}

TEST_F(TextTest, DrawTextLayout)
{
    const int32_t lineHeight = m_font->Metrics().height;
    // twoWords is the exact width of the whole string: at that width the text fits one line, and
    // one pixel less forces a break.
    const int32_t twoWords = m_dc->TextExtent("Hello world").width;
    struct Row {
        const char* name;
        std::string text;
        int32_t width;
        uint32_t format;
        int32_t lines;
    } rows[] = {
        { "fits on one line", "Hello world", twoWords, TEXT_FORMAT_WORD_BREAK, 1 },
        { "breaks between words", "Hello world", twoWords - 1, TEXT_FORMAT_WORD_BREAK, 2 },
        { "three words on three lines", "Hello big world", m_dc->TextExtent("world").width,
            TEXT_FORMAT_WORD_BREAK, 3 },
        { "line feeds break lines", "a\nb\r\nc\rd", 100, 0, 4 },
        { "single line ignores line feeds", "a\nb", 100, TEXT_FORMAT_SINGLE_LINE, 1 },
        { "single line ignores word break", "Hello world", 10,
            TEXT_FORMAT_SINGLE_LINE | TEXT_FORMAT_WORD_BREAK, 1 },
        { "long word stays whole", "Incomprehensibilities", 30, TEXT_FORMAT_WORD_BREAK, 1 },
        { "long word breaks in edit style", "Incomprehensibilities", 30,
            TEXT_FORMAT_WORD_BREAK | TEXT_FORMAT_EDIT_CONTROL, 0 },
        { "empty lines count", "a\n\nb", 100, 0, 3 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The 1000 px height never limits the layout, so only the width and the flags decide the
        // line count.
        Rect rect { 0, 0, row.width, 1000 };
        // With TEXT_FORMAT_CALC_RECT, DrawText returns the text's height and rewrites the rect to
        // the area the text needs.
        int height = m_dc->DrawText(row.text, rect, row.format | TEXT_FORMAT_CALC_RECT);
        // A line count of 0 marks the edit-style row, whose count depends on where the word is
        // split. It needs at least three lines and a right edge within the given width.
        if (row.lines > 0) {
            EXPECT_EQ(height, row.lines * lineHeight);
        } else {
            EXPECT_GE(height, 3 * lineHeight);
            EXPECT_LE(rect.right, row.width);
        }
        // The top is 0, so the adjusted bottom equals the returned height.
        EXPECT_EQ(rect.bottom, height);
    }
}

TEST_F(TextTest, DrawTextPrefixAndEllipsis)
{
    // Each call gets its own copy, because CALC_RECT rewrites the rect it is given.
    Rect prefixed { 0, 0, 200, 100 };
    Rect plain = prefixed;
    Rect kept = prefixed;
    m_dc->DrawText("&Open", prefixed, TEXT_FORMAT_CALC_RECT);
    m_dc->DrawText("Open", plain, TEXT_FORMAT_CALC_RECT);
    m_dc->DrawText("&Open", kept, TEXT_FORMAT_CALC_RECT | TEXT_FORMAT_NO_PREFIX);
    // A prefix ampersand takes no width, so "&Open" measures the same as "Open". With NO_PREFIX
    // the ampersand is measured as a character and the text is wider.
    EXPECT_EQ(prefixed.right, plain.right);
    EXPECT_GT(kept.right, plain.right);
    Rect doubled { 0, 0, 200, 100 };
    Rect ampersand = doubled;
    m_dc->DrawText("a&&b", doubled, TEXT_FORMAT_CALC_RECT);
    m_dc->DrawText("a&b", ampersand, TEXT_FORMAT_CALC_RECT | TEXT_FORMAT_NO_PREFIX);
    // "&&" measures as one literal ampersand, the same as "a&b" drawn with NO_PREFIX.
    EXPECT_EQ(doubled.right, ampersand.right);

    Rect narrow { 0, 0, 60, 100 };
    m_dc->DrawText("A rather long caption", narrow,
        TEXT_FORMAT_CALC_RECT | TEXT_FORMAT_SINGLE_LINE | TEXT_FORMAT_END_ELLIPSIS);
    // The truncated caption with its ellipsis must fit within 60 px and still fill more than half
    // of that width.
    EXPECT_LE(narrow.right, 60);
    EXPECT_GT(narrow.right, 30);
}

TEST_F(TextTest, DrawTextStaysInItsRectangleAndCentres)
{
    // Word-broken notice text in a box: no ink outside it.
    Rect box { 20, 5, 80, 45 };
    m_dc->DrawText("The quick brown fox jumps over the lazy dog again and again", box,
        TEXT_FORMAT_WORD_BREAK | TEXT_FORMAT_EDIT_CONTROL);
    Rect ink = InkBox(*m_surface);
    ASSERT_FALSE(ink.IsEmpty());
    // The ink lies wholly in the box only when clipping the ink box to it changes nothing.
    // EDIT_CONTROL also lets over-long words break instead of running past the right edge.
    EXPECT_EQ(ink.Intersect(box), ink);

    // Single line centred both ways: the ink's middle is the box's middle.
    m_surface->Fill(PAPER);
    Rect centred { 0, 0, 120, 60 };
    m_dc->DrawText("HEH", centred, TEXT_FORMAT_SINGLE_LINE | TEXT_FORMAT_CENTRE | TEXT_FORMAT_VCENTRE);
    ink = InkBox(*m_surface);
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 60, 2.0);
    // The vertical tolerance is looser because the capitals' ink is not centred in the cell: there
    // is descent space below them and none above.
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 30, 4.0);
}

TEST_F(TextTest, ClippedToTheChild)
{
    // A child control at 30,10 of 40 x 20 paints into the top-level surface.
    DeviceContext child(m_surface, { 30, 10 }, Rect::FromXywh(30, 10, 40, 20));
    child.SelectFont(m_font);
    child.SetBackgroundMode(BackgroundMode::Transparent);
    // The child's origin is (30, 10) and its clip rect matches it. Starting 10 px left of the
    // origin makes the W's run past both side edges, so ink from 30 to 70 means they were cut
    // exactly at the clip edges.
    ASSERT_EQ(child.TextOut(-10, 0, "WWWWWWWWWW"), 0);
    Rect ink = InkBox(*m_surface);
    ASSERT_FALSE(ink.IsEmpty());
    EXPECT_EQ(ink.left, 30);
    EXPECT_EQ(ink.right, 70);
    EXPECT_GE(ink.top, 10);
    EXPECT_LE(ink.bottom, 30);
}

TEST_F(TextTest, SameFontFromSeveralThreads)
{
    // The glyph cache fills concurrently; every thread must get the same picture.
    auto fresh = Sans(17);
    ASSERT_TRUE(fresh);
    constexpr int THREADS = 4;
    std::vector<std::shared_ptr<Surface>> surfaces;
    for (int i = 0; i < THREADS; ++i) {
        surfaces.push_back(Surface::Create(200, 30));
        surfaces.back()->Fill(PAPER);
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        // i is captured by value because the loop variable keeps changing. The rest is captured by
        // reference and stays alive because every thread is joined below.
        threads.emplace_back([&, i] {
            DeviceContext dc(surfaces[size_t(i)]);
            dc.SelectFont(fresh);
            dc.SetBackgroundMode(BackgroundMode::Transparent);
            // Every surface gets the same 20 draws at the same spot, so the surfaces end identical
            // only if each thread got the same glyphs.
            for (int round = 0; round < 20; ++round)
                (void)dc.TextOut(2, 2, "The quick brown fox 0123456789");
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int i = 1; i < THREADS; ++i)
        EXPECT_EQ(surfaces[size_t(i)]->ToRgba(), surfaces[0]->ToRgba());
}

// Writes a sample of anti-aliased text to the PNG named by OW_GDI_SAMPLE_PNG,
// for a person to look at; does nothing otherwise.
TEST_F(TextTest, WritesASampleWhenAsked)
{
    const char* path = std::getenv("OW_GDI_SAMPLE_PNG");
    if (!path)
        GTEST_SKIP() << "set OW_GDI_SAMPLE_PNG to write a sample";
    auto sample = Surface::Create(320, 120);
    sample->Fill(MakePixel(230, 220, 190));
    DeviceContext dc(sample);
    dc.SetBackgroundMode(BackgroundMode::Transparent);
    dc.SelectFont(Sans(20, 7));
    dc.SetTextAlign(TEXT_ALIGN_BASELINE | TEXT_ALIGN_CENTRE);
    (void)dc.TextOut(160, 24, "Connected: 12 users online");
    dc.SelectFont(Sans(12, 6));
    dc.SetTextAlign(TEXT_ALIGN_TOP | TEXT_ALIGN_LEFT);
    dc.SetTextColour(Rgb(120, 20, 20));
    (void)dc.TextOut(8, 32, "Small 12/6 System-style caption: Duel, Chat, Info");
    dc.SetTextColour(Rgb(0, 0, 0));
    dc.SelectFont(Sans(-13));
    Rect box { 8, 50, 312, 116 };
    // The frame is drawn one pixel outside the text box, so wrapped text inside the box never
    // paints over it.
    dc.FrameRect(box.Inflate(1, 1), *GetStockBrush(StockBrush::Gray));
    dc.DrawText("A notice that is long enough to be broken into several lines by the word wrap. "
                "Ellipsis & prefixes: &Open",
        box, TEXT_FORMAT_WORD_BREAK | TEXT_FORMAT_EDIT_CONTROL);
    std::vector<uint8_t> rgba = sample->ToRgba();
    // stbi_write_png returns 0 on failure. Its last argument is the row stride: four bytes per
    // pixel times the width.
    ASSERT_NE(
        stbi_write_png(path, sample->Width(), sample->Height(), 4, rgba.data(), sample->Width() * 4), 0);
}
