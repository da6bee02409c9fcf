// PNG encoding of captures and the SDL key translation.
#include "platform/display/display.h"
#include "platform/display/sdl_keys.h"

#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace platform::display {
namespace {

    // Encodes a 3 by 2 capture and decodes it again with stb_image, so the check covers the PNG
    // container as well as the pixel values.
    TEST(EncodePng, DecodesBackToTheSamePixels)
    {
        Image image;
        image.width = 3;
        image.height = 2;
        // Pixels are 0xAARRGGBB words. For example, 0xFF123456 must decode to red 0x12, green 0x34
        // and blue 0x56, which the loop below takes out by shifting 16, 8 and 0 bits.
        image.pixels = { 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF123456u, 0xFFFFFFFFu, 0xFF000000u };
        std::vector<uint8_t> png = EncodePng(image);
        // A PNG starts with an 8-byte signature, so a result no longer than that cannot hold an
        // image.
        ASSERT_GT(png.size(), 8u);
        int width = 0;
        int height = 0;
        int channels = 0;
        // Asking for 3 channels makes stb_image return packed RGB, whatever the encoder wrote.
        // Pixel i therefore starts at byte i * 3, and alpha is never compared.
        stbi_uc* rgb
            = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 3);
        ASSERT_NE(rgb, nullptr);
        ASSERT_EQ(width, 3);
        ASSERT_EQ(height, 2);
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            uint32_t p = image.pixels[i];
            EXPECT_EQ(rgb[i * 3], uint8_t(p >> 16));
            EXPECT_EQ(rgb[i * 3 + 1], uint8_t(p >> 8));
            EXPECT_EQ(rgb[i * 3 + 2], uint8_t(p));
        }
        stbi_image_free(rgb);
    }

    TEST(EncodePng, RefusesEmptyOrInconsistentImages)
    {
        // A default Image has no pixels, and the encoder signals refusal with an empty vector.
        EXPECT_TRUE(EncodePng(Image {}).empty());
        Image lying;
        lying.width = 4;
        lying.height = 4;
        // Only 3 pixels are given where a 4 by 4 image needs 16, so the encoder must refuse
        // instead of reading past the vector.
        lying.pixels.assign(3, 0);
        EXPECT_TRUE(EncodePng(lying).empty());
    }

    TEST(SdlKeys, TranslateToVirtualKeys)
    {
        // SDL key codes: printable keys are their characters; others carry bit 30
        // with the scan code (F1 = 58, F12 = 69, Right = 79, Left = 80).
        constexpr int32_t SCAN = 1 << 30;
        // Each row pairs an SDL key code with the virtual key expected from it and with the
        // control character that virtual key should map to, where 0 means none.
        struct Row {
            const char* name;
            int32_t sdl;
            uint16_t vk;
            uint32_t control;
        };
        // Letters come back upper-case ('a' gives 'A') and digits as themselves. Punctuation gets
        // its own virtual codes, and a scan code with no mapping, such as 200, gives 0.
        const Row rows[] = {
            { "letter a", 'a', 'A', 0 },
            { "letter z", 'z', 'Z', 0 },
            { "digit 0", '0', '0', 0 },
            { "digit 9", '9', '9', 0 },
            { "return", '\r', VK_RETURN, 0x0D },
            { "escape", 0x1B, VK_ESCAPE, 0x1B },
            { "tab", '\t', VK_TAB, 0x09 },
            { "backspace", '\b', VK_BACK, 0x08 },
            { "space", ' ', VK_SPACE, 0 },
            { "delete", 0x7F, VK_DELETE, 0 },
            { "F1", SCAN | 58, VK_F1, 0 },
            { "F6", SCAN | 63, 0x75, 0 },
            { "F12", SCAN | 69, VK_F12, 0 },
            { "right arrow", SCAN | 79, VK_RIGHT, 0 },
            { "left arrow", SCAN | 80, VK_LEFT, 0 },
            { "insert", SCAN | 73, VK_INSERT, 0 },
            { "minus", '-', 0xBD, 0 },
            { "apostrophe", '\'', 0xDE, 0 },
            { "unknown", SCAN | 200, 0, 0 },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            uint16_t vk = VirtualKeyFromSdl(row.sdl);
            EXPECT_EQ(vk, row.vk);
            // Only return, escape, tab and backspace yield control characters here. Space and
            // delete both give 0.
            EXPECT_EQ(ControlCharacterOf(vk), row.control);
        }
    }

} // namespace
} // namespace platform::display
