// The theme generator, end to end: it writes the default theme into a fresh
// run directory, and the agent's own loader must then find every picture at
// the size its window draws, build the program palette from the lobby
// background, and read every sound as a short 16-bit mono PCM file.
#include "agent/graphics/paint.h"
#include "agent/graphics/palette.h"
#include "agent/graphics/theme.h"
#include "app/theme/resource_art.h"
#include "app/theme/theme_writer.h"
#include "tests/agent/state/temp_dir_fixture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using agent::graphics::LoadPicture;
using agent::graphics::LoadTheme;
using agent::graphics::PaintPicture;
using agent::graphics::ProgramPalette;
using agent::graphics::ThemePicture;
using platform::gdi::DeviceContext;
using platform::gdi::Pixel;
using platform::gdi::Rect;
using platform::gdi::Surface;

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One generated run directory shared by the read-only tests (generating takes
// a while under the sanitizers); each test runs with it as working folder.
class ThemeGenerator : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<test_support::TempFolder>("ow_theme_test");
        s_dir = s_folder->Path();
        std::string error;
        ASSERT_EQ(theme::WriteTheme({ s_dir, {} }, error), 0) << error;
    }
    static void TearDownTestSuite() { s_folder.reset(); }
    void SetUp() override
    {
        m_inside.emplace(s_dir);
        std::filesystem::remove("OW_Debug.txt");
    }
    void TearDown() override
    {
        agent::graphics::UnloadTheme();
        m_inside.reset();
    }

    static inline std::unique_ptr<test_support::TempFolder> s_folder;
    static inline std::filesystem::path s_dir;

private:
    std::optional<test_support::WorkingFolder> m_inside;
};

int Luminance(Pixel p)
{
    return int((((p >> 16) & 255) * 3 + ((p >> 8) & 255) * 6 + (p & 255)) / 10);
}

TEST_F(ThemeGenerator, EveryPictureLoadsAtTheSizeItsWindowDraws)
{
    LoadTheme(agent::graphics::DEFAULT_THEME);
    struct Row {
        int slot;
        int width;
        int height;
    };
    const Row rows[] = {
        { 0, 520, 420 }, // lobby window
        { 1, 66, 66 }, // agent window
        { 2, 49, 42 }, // top strip: six 7-row frames, 49 columns
        { 3, 42, 49 }, // right strip: six 7-column frames
        { 4, 48, 42 }, // bottom strip: 48 columns
        { 5, 42, 49 }, // left strip
        { 6, 446, 320 }, // player information dialog
        { 7, 412, 272 }, // button faces, close box, toggles
        { 8, 300, 180 }, // dialog background (source 0,0-300,180)
        { 9, 300, 180 }, // preferences background
        { 10, 386, 140 }, // message dialogs
        { 11, 88, 100 },
        { 12, 640, 36 }, // taunt bar
        { 13, 800, 36 },
        { 14, 132, 23 }, // taunt button face
        { 15, 32, 32 }, // notice bar tile
        { 16, 400, 300 }, // chat window
        { 17, 120, 420 }, // filter panel
        { 18, 140, 70 }, // badges: image and mask, 70 wide each
        { 19, 140, 86 },
        { 20, 140, 70 },
        { 21, 140, 70 },
        { 22, 140, 83 },
        { 23, 140, 70 },
        { 24, 140, 70 },
        { 25, 140, 70 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(agent::graphics::PICTURE_FILES[size_t(row.slot)]);
        auto picture = ThemePicture(row.slot);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->Width(), row.width);
        EXPECT_EQ(picture->Height(), row.height); // positive: bottom-up rows
        EXPECT_EQ(picture->BitCount(), 8);
        EXPECT_EQ(picture->ColourCount(), 256u);
    }
    EXPECT_EQ(ReadFile("OW_Debug.txt"), ""); // nothing missing, no 8-bit warning
}

TEST_F(ThemeGenerator, ProgramPaletteHoldsTheColoursWindowsNameByIndex)
{
    LoadTheme(agent::graphics::DEFAULT_THEME);
    auto palette = ProgramPalette();
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(palette->Count(), 256u);
    // The user list's palette-relative colours find exact entries.
    EXPECT_EQ(palette->NearestIndex(0x30, 0x32, 0x4A), 15u);
    EXPECT_EQ(palette->Entry(palette->NearestIndex(0xF7, 0xF0, 0xD0)),
        (platform::gdi::PaletteEntry { 0xF7, 0xF0, 0xD0, 0 }));
    struct Row {
        const char* name;
        size_t text;
        size_t background;
    };
    // Text entry on background entry, as the dialogs draw their fields.
    const Row rows[] = {
        { "message list", 255, 15 },
        { "chat members", 255, 78 },
        { "chat transcript", 0, 161 },
        { "message text boxes", 0, 187 },
        { "taunt field (black text)", 0, 211 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto lum = [&](size_t i) {
            auto e = palette->Entry(i);
            return (e.red * 3 + e.green * 6 + e.blue) / 10;
        };
        EXPECT_GT(std::abs(lum(row.text) - lum(row.background)), 140);
    }
    // Every entry is a colour of its own: a repeated entry would be a wasted shade.
    for (size_t a = 0; a < 256; ++a)
        for (size_t b = a + 1; b < 256; ++b)
            ASSERT_NE(palette->Entry(a), palette->Entry(b)) << a << " and " << b;
    // Badge masks need exact black and white.
    EXPECT_EQ(palette->Entry(palette->NearestIndex(0, 0, 0)), (platform::gdi::PaletteEntry { 0, 0, 0, 0 }));
    EXPECT_EQ(palette->Entry(palette->NearestIndex(255, 255, 255)),
        (platform::gdi::PaletteEntry { 255, 255, 255, 0 }));
}

TEST_F(ThemeGenerator, TextSitsOnBackgroundsItCanBeReadOn)
{
    LoadTheme(agent::graphics::DEFAULT_THEME);
    struct Row {
        const char* name;
        int slot;
        int x;
        int y;
        bool light; // dark text needs a light background and the other way round
    };
    const Row rows[] = {
        { "agent state word (black, x 33, baseline 39)", 1, 33, 35, true },
        { "button caption (dark)", 7, 43, 96 + 12, true },
        { "disabled button caption (grey)", 7, 43, 96 + 66 + 12, true },
        { "taunt button caption (black)", 14, 66, 12, true },
        { "notice bar (black)", 15, 16, 16, true },
        { "player value field (black)", 6, 300, 34, true },
        { "player title (white)", 6, 300, 10, false },
        { "filter title (black)", 17, 60, 20, true },
        { "filter count (black)", 17, 60, 346, true },
        { "filter label (grey)", 17, 70, 54, false },
        { "lobby labels (white)", 0, 380, 98, false },
        { "dialog text (white)", 8, 150, 90, false },
        { "chat title (olive)", 16, 60, 16, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto picture = ThemePicture(row.slot);
        ASSERT_NE(picture, nullptr);
        auto surface = Surface::Create(picture->Width(), picture->RowCount());
        DeviceContext dc(surface);
        Rect all { 0, 0, picture->Width(), picture->RowCount() };
        ASSERT_NE(PaintPicture(dc, all, picture.get(), all, ProgramPalette()), 0);
        int lum = Luminance(surface->At(row.x, row.y));
        if (row.light)
            EXPECT_GT(lum, 150);
        else
            EXPECT_LT(lum, 90);
    }
}

TEST_F(ThemeGenerator, BadgeMasksAreBlackOrWhiteAndImagesBlackOutside)
{
    LoadTheme(agent::graphics::DEFAULT_THEME);
    for (int slot = agent::graphics::PICTURE_BADGE_FRIEND; slot <= agent::graphics::PICTURE_BADGE_ZELREP;
         ++slot) {
        SCOPED_TRACE(slot);
        auto picture = ThemePicture(slot);
        ASSERT_NE(picture, nullptr);
        const int w = picture->Width() / 2, h = picture->RowCount();
        auto surface = Surface::Create(picture->Width(), h);
        DeviceContext dc(surface);
        Rect all { 0, 0, picture->Width(), h };
        ASSERT_NE(PaintPicture(dc, all, picture.get(), all, nullptr), 0);
        int opaque = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                Pixel mask = surface->At(w + x, y) & 0xFFFFFF;
                ASSERT_TRUE(mask == 0 || mask == 0xFFFFFF) << x << "," << y;
                if (mask == 0xFFFFFF)
                    ASSERT_EQ(surface->At(x, y) & 0xFFFFFF, 0u) << x << "," << y;
                else
                    ++opaque;
            }
        // Most of the badge is picture, and its corners show the dialog.
        EXPECT_GT(opaque, w * h / 3);
        EXPECT_EQ(surface->At(w, 0) & 0xFFFFFF, 0xFFFFFFu);
    }
}

TEST_F(ThemeGenerator, SoundsAreShortMonoPcmAndNotSilent)
{
    const char* names[] = { "Nonet.wav", "Net.wav", "Users.wav", "Opponent.wav", "Drop.wav", "Message.wav",
        "Chat.wav", "Taunt.wav" };
    std::vector<std::string> seen;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string bytes = ReadFile(std::string("OrbWeave/Sounds/") + name);
        ASSERT_GE(bytes.size(), 44u);
        auto u16
            = [&](size_t o) { return uint32_t(uint8_t(bytes[o])) | uint32_t(uint8_t(bytes[o + 1])) << 8; };
        auto u32 = [&](size_t o) { return u16(o) | u16(o + 2) << 16; };
        EXPECT_EQ(bytes.compare(0, 4, "RIFF"), 0);
        EXPECT_EQ(u32(4), bytes.size() - 8);
        EXPECT_EQ(bytes.compare(8, 8, "WAVEfmt "), 0);
        EXPECT_EQ(u32(16), 16u);
        EXPECT_EQ(u16(20), 1u); // PCM
        EXPECT_EQ(u16(22), 1u); // mono
        EXPECT_EQ(u32(24), 22050u);
        EXPECT_EQ(u32(28), 44100u);
        EXPECT_EQ(u16(32), 2u);
        EXPECT_EQ(u16(34), 16u);
        EXPECT_EQ(bytes.compare(36, 4, "data"), 0);
        const uint32_t dataBytes = u32(40);
        ASSERT_EQ(dataBytes, bytes.size() - 44);
        const double seconds = dataBytes / 2 / 22050.0;
        EXPECT_GE(seconds, 0.2);
        EXPECT_LE(seconds, 0.8);
        int peak = 0;
        for (size_t o = 44; o + 1 < bytes.size(); o += 2)
            peak = std::max(peak, std::abs(int(int16_t(u16(o)))));
        EXPECT_GT(peak, 8000); // audible
        EXPECT_LT(peak, 32767); // never clipped
        // Starts and ends at rest, so it does not click.
        EXPECT_LT(std::abs(int(int16_t(u16(44)))), 200);
        EXPECT_LT(std::abs(int(int16_t(u16(bytes.size() - 2)))), 200);
        for (const std::string& other : seen)
            EXPECT_NE(other, bytes); // every event sounds different
        seen.push_back(bytes);
    }
}

class ThemeGeneratorRun : public agent::test::TempDirTest { };

TEST_F(ThemeGeneratorRun, WritesTheFacePictureAndReusesFoldersOfAnyCase)
{
    {
        std::string error;
        ASSERT_EQ(theme::WriteTheme({ m_dir, {} }, error), 0) << error;
    }
    auto face = LoadPicture("playface\\Default.pic");
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->Width(), 64);
    EXPECT_EQ(face->Height(), 64);

    // A second run over a folder spelt differently writes into it, not beside it.
    std::filesystem::rename(m_dir / "OrbWeave", m_dir / "orbweave");
    std::string error;
    ASSERT_EQ(theme::WriteTheme({ m_dir, {} }, error), 0) << error;
    EXPECT_FALSE(Exists("OrbWeave"));
    EXPECT_TRUE(Exists("orbweave/Default/WardlingBackground.bmp"));
    EXPECT_FALSE(Exists("orbweave/Default/WardlingBackground.bmp.new"));
}

TEST(ThemeGeneratorErrors, RefusesARunDirectoryItCannotWriteInto)
{
    std::string error;
    EXPECT_NE(theme::WriteTheme({ "/nonexistent/orbweave-run", {} }, error), 0);
    EXPECT_NE(error.find("does not exist"), std::string::npos);

    test_support::TempFolder dir("ow_theme_test");
    {
        std::ofstream(dir / "OrbWeave") << "a file where the folder should be";
    }
    error.clear();
    EXPECT_NE(theme::WriteTheme({ dir.Path(), {} }, error), 0);
    EXPECT_NE(error.find("OrbWeave"), std::string::npos) << error;
}

} // namespace

namespace {

// The icons and cursor compiled into the agent are the generator's output;
// a change to the drawing code must be followed by regenerating them.
TEST(ThemeResources, CompiledInIconsAndCursorMatchTheGenerator)
{
    const std::filesystem::path folder = std::filesystem::path(OW_SOURCE_DIR) / "agent" / "resources";
    EXPECT_EQ(ReadFile(folder / "icons_data.inc"), theme::ListIconsSource())
        << "run: orbweave-theme --emit-resources agent/resources";
    EXPECT_EQ(ReadFile(folder / "cursor_data.inc"), theme::IdleCursorSource())
        << "run: orbweave-theme --emit-resources agent/resources";
}

} // namespace
