// The lobby's owner-drawn buttons: each draw record picks the right picture
// of the button skin, compared pixel by pixel on a memory surface with a
// skin whose every pixel tells where it came from.
#include "agent/state/gpd.h"
#include "agent/window/wardling.h"
#include "agent/graphics/theme.h"
#include "agent/lobby_ui/lobby_drawing.h"
#include "agent/lobby_ui/user_list.h"
#include "platform/window/messages.h"
#include "tests/agent/state/temp_dir_fixture.h"
#include "tests/agent/graphics/bmp_builder.h"

#include <gtest/gtest.h>

namespace agent::test {
namespace {

    using namespace agent::ui;
    using platform::gdi::Pixel;
    using namespace platform::window;

    // The skin is 420 by 280, so x >> 8 and y >> 8 are each 0 or 1, and the blue term takes one of
    // four values from 100 to 175.
    constexpr int32_t SKIN_WIDTH = 420;
    constexpr int32_t SKIN_HEIGHT = 280;

    // The skin's colour at x, y: no two pixels alike, and none of them a
    // caption colour.
    uint32_t SkinColour(int32_t x, int32_t y)
    {
        // Red and green carry the low 8 bits of x and y, and blue carries the high bits. For
        // example, (300, 10) gives red 44, green 10 and blue 150, which no other pixel shares.
        uint32_t red = uint32_t(x) & 0xFF;
        uint32_t green = uint32_t(y) & 0xFF;
        uint32_t blue = 100 + uint32_t(x >> 8) * 50 + uint32_t(y >> 8) * 25;
        return (red << 16) | (green << 8) | blue;
    }
    Pixel SkinPixel(int32_t x, int32_t y)
    {
        uint32_t c = SkinColour(x, y);
        return platform::gdi::MakePixel(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
    }

    // Blue 3 never occurs in the skin, whose blue is at least 100. Any pixel still equal to
    // SENTINEL was therefore not drawn.
    constexpr Pixel SENTINEL = platform::gdi::MakePixel(1, 2, 3);

    class LobbyDrawingTest : public TempDirTest {
    protected:
        void SetUp() override
        {
            TempDirTest::SetUp();
            BmpLayout skin;
            skin.width = SKIN_WIDTH;
            skin.height = SKIN_HEIGHT;
            skin.bitCount = 24;
            for (int32_t y = 0; y < SKIN_HEIGHT; ++y) {
                std::vector<uint32_t> row;
                for (int32_t x = 0; x < SKIN_WIDTH; ++x)
                    row.push_back(SkinColour(x, y));
                skin.rows.push_back(std::move(row));
            }
            std::vector<uint8_t> bytes = BuildBmp(skin);
            WriteFile("OrbWeave/Default/WardlingButtons.bmp", std::string(bytes.begin(), bytes.end()));
            // The section holds a count of 15 and then the captions for faces 0 to 14. Face 7 is
            // "Seven" and faces 12 and 13 are Connect and Disconnect.
            WriteFile("Orbweave.txt",
                "@WDLDLG_BUTTONS\n15\nMessage\nChallenge\nFriend\nFilter\nInfo\nChat\nMute\n"
                "Seven\nDelete\nPurge\nPrefs\nUnregister\nConnect\nDisconnect\nRefresh\n");
            agent::graphics::LoadTheme(agent::graphics::DEFAULT_THEME);
            ASSERT_NE(agent::graphics::ThemePicture(agent::graphics::PICTURE_BUTTONS), nullptr);
            // The surface is wider and taller than the pictures drawn, so the column just past a
            // face can be checked for SENTINEL.
            m_surface = platform::gdi::Surface::Create(100, 30);
            m_surface->Fill(SENTINEL);
            m_dc = std::make_unique<platform::gdi::DeviceContext>(m_surface);
        }
        void TearDown() override
        {
            agent::graphics::UnloadTheme();
            // The filter flags changed by the toggle cases are reset for the next test.
            SetFilterFlags(0);
        }

        // Builds a button draw record whose rectangle, 0,0 to width,height, lies on the test
        // surface.
        DrawItemStruct Item(uint32_t action, uint32_t state, int32_t width, int32_t height)
        {
            DrawItemStruct item;
            item.controlType = ODT_BUTTON;
            item.itemAction = action;
            item.itemState = state;
            item.hdc = m_dc.get();
            item.rcItem = { 0, 0, width, height };
            return item;
        }

        // True when rows [top, bottom) of the drawn w-wide area equal the skin
        // from (sx, sy + top).
        bool ShowsSkin(int32_t sx, int32_t sy, int32_t width, int32_t top, int32_t bottom) const
        {
            // Compares surface (x, y) with skin (sx + x, sy + y). For example, ShowsSkin(10, 40,
            // 86, 0, 3) checks rows 0 to 2 against skin rows 40 to 42 from column 10.
            for (int32_t y = top; y < bottom; ++y)
                for (int32_t x = 0; x < width; ++x)
                    if (m_surface->At(x, y) != SkinPixel(sx + x, sy + y))
                        return false;
            return true;
        }

        int CountPixels(Pixel wanted) const
        {
            int count = 0;
            // A result of 100 * 30 = 3000 means every pixel is still SENTINEL, so nothing was
            // drawn.
            for (int32_t y = 0; y < m_surface->Height(); ++y)
                for (int32_t x = 0; x < m_surface->Width(); ++x)
                    count += m_surface->At(x, y) == wanted ? 1 : 0;
            return count;
        }

        std::shared_ptr<platform::gdi::Surface> m_surface;
        std::unique_ptr<platform::gdi::DeviceContext> m_dc;
    };

    struct FaceCase {
        const char* name;
        int face;
        uint32_t action;
        uint32_t state;
        FacePicture expected;
    };

    TEST_F(LobbyDrawingTest, FacesShowThePictureOfTheirState)
    {
        // Focus alone on a full redraw still shows Normal. A release that keeps the focus shows
        // Focused, and disabled wins on a full redraw.
        const FaceCase cases[] = {
            { "entire, enabled", 0, ODA_DRAWENTIRE, 0, FacePicture::Normal },
            { "entire, disabled", 4, ODA_DRAWENTIRE, ODS_DISABLED, FacePicture::Disabled },
            { "entire, focused but enabled", 1, ODA_DRAWENTIRE, ODS_FOCUS, FacePicture::Normal },
            { "focus gained", 2, ODA_FOCUS, ODS_FOCUS, FacePicture::Focused },
            { "focus lost", 2, ODA_FOCUS, 0, FacePicture::Normal },
            { "pressed", 8, ODA_SELECT, ODS_SELECTED | ODS_FOCUS, FacePicture::Pressed },
            { "released keeps the focus picture", 14, ODA_SELECT, ODS_FOCUS, FacePicture::Focused },
            { "connect and disconnect share a picture", 13, ODA_DRAWENTIRE, 0, FacePicture::Normal },
        };
        for (const FaceCase& c : cases) {
            SCOPED_TRACE(c.name);
            m_surface->Fill(SENTINEL);
            const ButtonFace& face = BUTTON_FACES[size_t(c.face)];
            DrawButtonFace(Item(c.action, c.state, face.width, face.height), c.face);
            // A face's pictures are stacked down the skin: the expected picture's enum value
            // counts face heights below face.y.
            int32_t pictureY = face.y + face.height * int32_t(c.expected);
            // The caption sits on the lower half; the rows above it are skin.
            EXPECT_TRUE(ShowsSkin(face.x, pictureY, face.width, 0, 3));
            EXPECT_EQ(m_surface->At(face.width, 0), SENTINEL); // nothing beyond the face
        }
    }

    TEST_F(LobbyDrawingTest, DisabledFaceHasAGreyCaptionAndEnabledADarkOne)
    {
        // Neither caption colour occurs in the skin or the sentinel, so any count above 0 comes
        // from the caption text.
        const Pixel grey = platform::gdi::MakePixel(60, 60, 60);
        const Pixel dark = platform::gdi::MakePixel(18, 18, 18);
        DrawButtonFace(Item(ODA_DRAWENTIRE, ODS_DISABLED, 86, 22), 0);
        EXPECT_GT(CountPixels(grey), 0);
        EXPECT_EQ(CountPixels(dark), 0);

        m_surface->Fill(SENTINEL);
        DrawButtonFace(Item(ODA_DRAWENTIRE, 0, 86, 22), 0);
        EXPECT_GT(CountPixels(dark), 0);
        EXPECT_EQ(CountPixels(grey), 0);
    }

    TEST_F(LobbyDrawingTest, FaceSevenAndUnknownFacesDrawNothing)
    {
        // The surface is not refilled between passes. A full 3000 sentinel count after each pass
        // shows that face 7 and the indexes outside 0 to 14 draw nothing under any action.
        for (int face : { 7, -1, 15, 1000 }) {
            for (uint32_t action : { ODA_DRAWENTIRE, ODA_FOCUS, ODA_SELECT }) {
                SCOPED_TRACE(face);
                DrawButtonFace(Item(action, ODS_FOCUS | ODS_SELECTED, 86, 22), face);
                EXPECT_EQ(CountPixels(SENTINEL), 100 * 30);
            }
        }
    }

    struct CloseBoxCase {
        const char* name;
        uint32_t action;
        uint32_t state;
        int32_t expectedX;
    };

    TEST_F(LobbyDrawingTest, CloseBoxFollowsFocusAndPress)
    {
        // All close-box pictures share row CLOSE_BOX_Y, and only the x differs. A full redraw with
        // focus shows the normal picture, and a release shows the focused one.
        const CloseBoxCase cases[] = {
            { "entire", ODA_DRAWENTIRE, ODS_FOCUS, CLOSE_BOX_NORMAL_X },
            { "focus gained", ODA_FOCUS, ODS_FOCUS, CLOSE_BOX_FOCUSED_X },
            { "focus lost", ODA_FOCUS, 0, CLOSE_BOX_NORMAL_X },
            { "pressed", ODA_SELECT, ODS_SELECTED, CLOSE_BOX_PRESSED_X },
            { "released", ODA_SELECT, 0, CLOSE_BOX_FOCUSED_X },
        };
        for (const CloseBoxCase& c : cases) {
            SCOPED_TRACE(c.name);
            m_surface->Fill(SENTINEL);
            DrawCloseBox(Item(c.action, c.state, CLOSE_BOX_WIDTH, CLOSE_BOX_HEIGHT));
            EXPECT_TRUE(ShowsSkin(c.expectedX, CLOSE_BOX_Y, CLOSE_BOX_WIDTH, 0, CLOSE_BOX_HEIGHT));
            EXPECT_EQ(m_surface->At(CLOSE_BOX_WIDTH, 0), SENTINEL);
        }
    }

    struct ToggleCase {
        const char* name;
        int toggle;
        uint32_t action;
        uint32_t state;
        uint32_t statusFlags;
        uint32_t filterFlags;
        TogglePicture expected;
    };

    TEST_F(LobbyDrawingTest, TogglesShowTheirBit)
    {
        // Traced cases: status 0x02 turns toggle 0 on but not toggle 1, which 0x04 turns on.
        // Toggles 3, 4 and 10 read filter bits 0x01, 0x02 and 0x80 and ignore the status flags.
        // Pressed and disabled win over the bit.
        const ToggleCase cases[] = {
            { "on while focused", 0, ODA_FOCUS, ODS_FOCUS, 0x02, 0, TogglePicture::On },
            { "off while focused", 1, ODA_FOCUS, ODS_FOCUS, 0x02, 0, TogglePicture::Off },
            { "entire, on", 2, ODA_DRAWENTIRE, ODS_FOCUS, 0x08, 0, TogglePicture::On },
            { "entire, disabled", 2, ODA_DRAWENTIRE, ODS_DISABLED, 0x08, 0, TogglePicture::Disabled },
            { "pressed", 0, ODA_SELECT, ODS_SELECTED, 0, 0, TogglePicture::Pressed },
            { "released, on", 1, ODA_SELECT, ODS_FOCUS, 0x04, 0, TogglePicture::On },
            { "filter friends from the filter word", 3, ODA_DRAWENTIRE, 0, 0xFF, 0x01, TogglePicture::On },
            { "filter toggles ignore the status flags", 3, ODA_DRAWENTIRE, 0, 0xFF, 0, TogglePicture::Off },
            { "available is its own bit", 4, ODA_DRAWENTIRE, 0, 0, 0x02, TogglePicture::On },
            { "advanced is another bit", 10, ODA_DRAWENTIRE, 0, 0, 0x02, TogglePicture::Off },
            { "advanced on", 10, ODA_FOCUS, ODS_FOCUS, 0, 0x80, TogglePicture::On },
        };
        for (const ToggleCase& c : cases) {
            SCOPED_TRACE(c.name);
            m_surface->Fill(SENTINEL);
            agent::core::gpd.m_dwStatusFlags = c.statusFlags;
            SetFilterFlags(c.filterFlags);
            DrawToggle(Item(c.action, c.state, TOGGLE_WIDTH, TOGGLE_HEIGHT), c.toggle);
            // The expected picture's enum value is used as its x in the skin, and each toggle has
            // its own row at rowY.
            int32_t rowY = TOGGLES[size_t(c.toggle)].rowY;
            EXPECT_TRUE(ShowsSkin(int32_t(c.expected), rowY, TOGGLE_WIDTH, 0, TOGGLE_HEIGHT));
            EXPECT_EQ(m_surface->At(TOGGLE_WIDTH, 0), SENTINEL);
        }
        // Toggles -1 and 11, outside the table, leave the whole surface untouched.
        for (int toggle : { -1, 11 }) {
            m_surface->Fill(SENTINEL);
            DrawToggle(Item(ODA_DRAWENTIRE, 0, TOGGLE_WIDTH, TOGGLE_HEIGHT), toggle);
            EXPECT_EQ(CountPixels(SENTINEL), 100 * 30);
        }
    }

} // namespace
} // namespace agent::test
