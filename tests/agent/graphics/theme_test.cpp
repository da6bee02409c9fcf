// Loading the theme's 26 picture slots and the program palette, and the
// palette handling every window shares.
#include "agent/graphics/paint.h"
#include "agent/graphics/palette.h"
#include "agent/graphics/theme.h"
#include "tests/agent/state/temp_dir_fixture.h"
#include "tests/agent/graphics/bmp_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace agent::graphics {
namespace {

    using agent::test::BmpLayout;
    using agent::test::BuildBmp;

    // Fixture on a temporary folder: each test writes its theme bitmaps under OrbWeave/Default and
    // then calls LoadTheme, which logs to OW_Debug.txt in the same folder.
    class Theme : public agent::test::TempDirTest {
    protected:
        void TearDown() override
        {
            // The loaded theme is global state, so it is dropped before the base teardown;
            // otherwise the next test would start with this test's pictures and palette.
            UnloadTheme();
            TempDirTest::TearDown();
        }

        // Writes a 2x1 bitmap of the given depth under the default theme folder, named `file`.
        static void WritePicture(const char* file, uint16_t bitCount)
        {
            BmpLayout layout;
            layout.width = 2;
            layout.height = 1;
            layout.bitCount = bitCount;
            // Depths up to 8 get a full colour table of 1 << bitCount entries, entry i being i <<
            // 16 | 0x1020. For 8 bits that is 256 entries, and entry 7 is 0x071020, which reads
            // back as the palette entry {7, 0x10, 0x20, 0}. A 24-bit picture gets no table.
            if (bitCount <= 8)
                for (uint32_t i = 0; i < (1u << bitCount); ++i)
                    layout.colours.push_back(i << 16 | 0x1020);
            // One row holding the two pixel values 1 and 0.
            layout.rows = { { 1, 0 } };
            WriteFile(std::string("OrbWeave/Default/") + file, agent::test::AsString(BuildBmp(layout)));
        }
    };

    // A 24-bit background has no colour table, so no program palette is made and the 8-bit warning
    // is logged. A slot whose file is missing is logged by its path, but a slot that loaded is
    // not.
    TEST_F(Theme, TwentyFourBitBackgroundGivesNoPaletteAndTheWarning)
    {
        WritePicture("WardlingBackground.bmp", 24);
        WritePicture("Mtile.bmp", 8);
        LoadTheme(DEFAULT_THEME);
        EXPECT_EQ(ProgramPalette(), nullptr);
        ASSERT_NE(ThemePicture(PICTURE_LOBBY_BACKGROUND), nullptr);
        EXPECT_NE(ThemePicture(PICTURE_NOTICE_TILE), nullptr);
        // The slot for wdl-q-du.bmp was not written here, so it stays empty.
        EXPECT_EQ(ThemePicture(PICTURE_AGENT), nullptr);

        const std::string log = ReadFile("OW_Debug.txt");
        EXPECT_NE(log.find("Things are going to look rather ugly in 8-bit!"), std::string::npos);
        // Logged paths use backslashes as separators.
        EXPECT_NE(log.find("Could not load bitmap OrbWeave\\Default\\wdl-q-du.bmp"), std::string::npos);
        EXPECT_NE(
            log.find("Could not load bitmap OrbWeave\\Default\\Badges\\bi_zelrep.bmp"), std::string::npos);
        EXPECT_EQ(log.find("Could not load bitmap OrbWeave\\Default\\Mtile.bmp"), std::string::npos);

        // Without a palette the windows still draw, and realising does nothing.
        auto surface = platform::gdi::Surface::Create(1, 1);
        platform::gdi::DeviceContext dc(surface);
        // With no palette loaded, realising selects nothing and reports 0 entries changed.
        EXPECT_EQ(RealizeProgramPalette(dc, true), 0);
    }

    // An 8-bit background yields a 256-entry palette copied from its colour table. Slot numbers
    // outside 0 to PICTURE_SLOT_COUNT - 1 give null rather than failing.
    TEST_F(Theme, EightBitBackgroundSuppliesTheProgramPalette)
    {
        WritePicture("WardlingBackground.bmp", 8);
        // The file exists but holds no valid bitmap, so the slot stays empty and, as checked
        // below, nothing is logged for it.
        WriteFile("OrbWeave/Default/wdl-q-du.bmp", "MB not a bitmap");
        LoadTheme(DEFAULT_THEME);
        auto palette = ProgramPalette();
        ASSERT_NE(palette, nullptr);
        EXPECT_EQ(palette->Count(), 256u);
        // 7 << 16 | 0x1020 splits into red 7, green 0x10 and blue 0x20.
        EXPECT_EQ(palette->Entry(7), (platform::gdi::PaletteEntry { 7, 0x10, 0x20, 0 }));
        EXPECT_EQ(ThemePicture(PICTURE_AGENT), nullptr);
        EXPECT_EQ(ThemePicture(-1), nullptr);
        EXPECT_EQ(ThemePicture(PICTURE_SLOT_COUNT), nullptr);

        const std::string log = ReadFile("OW_Debug.txt");
        EXPECT_EQ(log.find("ugly in 8-bit"), std::string::npos);
        EXPECT_EQ(log.find("wdl-q-du.bmp"), std::string::npos); // present but not a bitmap: no log line
    }

    TEST_F(Theme, PaletteMessagesSelectTheProgramPalette)
    {
        // A 4-bit background gives a palette of 1 << 4 = 16 entries.
        WritePicture("WardlingBackground.bmp", 4);
        LoadTheme(DEFAULT_THEME);
        auto palette = ProgramPalette();
        ASSERT_NE(palette, nullptr);
        EXPECT_EQ(palette->Count(), 16u);

        struct Row {
            const char* name;
            PaletteMessage message;
            bool fromThisWindow;
            intptr_t result;
            bool selects;
        };
        // Only a PaletteChanged that this window caused itself leaves the palette unselected;
        // every other message selects it, and only QueryNewPalette answers 1.
        const Row rows[] = {
            { "query new palette", PaletteMessage::QueryNewPalette, false, 1, true },
            { "changing, other window", PaletteMessage::PaletteIsChanging, false, 0, true },
            { "changed, other window", PaletteMessage::PaletteChanged, false, 0, true },
            { "changed by itself", PaletteMessage::PaletteChanged, true, 0, false },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // Each row gets a fresh surface and DC, so a palette selected by an earlier row cannot
            // make a later row pass.
            auto surface = platform::gdi::Surface::Create(1, 1);
            platform::gdi::DeviceContext dc(surface);
            PaletteAnswer answer = HandlePaletteMessage(dc, row.message, row.fromThisWindow);
            EXPECT_EQ(answer.result, row.result);
            EXPECT_FALSE(answer.repaint); // a true-colour display never changes an entry
            EXPECT_EQ(dc.SelectedPalette() == palette, row.selects);
        }
    }

    // Modal dialogs paint on their own threads while the theme may be loaded
    // again: a picture handed out stays valid, and nothing races.
    TEST_F(Theme, PaintersOnOtherThreadsSeeWholePictures)
    {
        WritePicture("WardlingBackground.bmp", 8);
        WritePicture("wdl-q-du.bmp", 8);
        LoadTheme(DEFAULT_THEME);
        // Atomic, because the painter threads poll it while the main thread sets it.
        std::atomic<bool> stop { false };
        std::vector<std::thread> painters;
        for (int t = 0; t < 3; ++t)
            painters.emplace_back([&stop] {
                auto surface = platform::gdi::Surface::Create(4, 4);
                platform::gdi::DeviceContext dc(surface);
                while (!stop) {
                    auto picture = ThemePicture(PICTURE_AGENT);
                    auto palette = ProgramPalette();
                    if (picture)
                        PaintPicture(dc, { 0, 0, 2, 1 }, picture.get(), { 0, 0, 2, 1 }, palette);
                }
            });
        // Twenty reloads run while the three painters keep fetching and painting.
        for (int i = 0; i < 20; ++i)
            LoadTheme(DEFAULT_THEME);
        // The painters are stopped and joined before the final check, so no thread outlives the
        // fixture's teardown.
        stop = true;
        for (auto& painter : painters)
            painter.join();
        EXPECT_NE(ThemePicture(PICTURE_AGENT), nullptr);
    }

} // namespace
} // namespace agent::graphics
