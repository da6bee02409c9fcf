// SDL key codes to virtual-key codes. Letters and digits map to their
// upper-case ASCII codes, the rest through a short table.
#include "platform/display/sdl_keys.h"

#include "platform/display/display.h"

#include <SDL_keycode.h>

namespace platform::display {

namespace {

    struct KeyPair {
        SDL_Keycode sdl;
        uint16_t vk;
    };

    // Searched front to back only after the ranges above. Several SDL keys share one virtual key
    // (the three Enter keys, left and right Shift, Ctrl and Alt), so the mapping is many-to-one.
    constexpr KeyPair KEY_TABLE[] = {
        { SDLK_BACKSPACE, VK_BACK },
        { SDLK_TAB, VK_TAB },
        { SDLK_RETURN, VK_RETURN },
        { SDLK_KP_ENTER, VK_RETURN },
        { SDLK_RETURN2, VK_RETURN },
        { SDLK_ESCAPE, VK_ESCAPE },
        { SDLK_SPACE, VK_SPACE },
        { SDLK_PAGEUP, VK_PRIOR },
        { SDLK_PAGEDOWN, VK_NEXT },
        { SDLK_END, VK_END },
        { SDLK_HOME, VK_HOME },
        { SDLK_LEFT, VK_LEFT },
        { SDLK_UP, VK_UP },
        { SDLK_RIGHT, VK_RIGHT },
        { SDLK_DOWN, VK_DOWN },
        { SDLK_INSERT, VK_INSERT },
        { SDLK_DELETE, VK_DELETE },
        { SDLK_LSHIFT, VK_SHIFT },
        { SDLK_RSHIFT, VK_SHIFT },
        { SDLK_LCTRL, VK_CONTROL },
        { SDLK_RCTRL, VK_CONTROL },
        { SDLK_LALT, VK_MENU },
        { SDLK_RALT, VK_MENU },
        { SDLK_KP_0, 0x60 }, // the keypad's digits: VK_NUMPAD0 to VK_NUMPAD9
        { SDLK_KP_1, 0x61 },
        { SDLK_KP_2, 0x62 },
        { SDLK_KP_3, 0x63 },
        { SDLK_KP_4, 0x64 },
        { SDLK_KP_5, 0x65 },
        { SDLK_KP_6, 0x66 },
        { SDLK_KP_7, 0x67 },
        { SDLK_KP_8, 0x68 },
        { SDLK_KP_9, 0x69 },
        { SDLK_KP_MULTIPLY, 0x6A },
        { SDLK_KP_PLUS, 0x6B },
        { SDLK_KP_MINUS, 0x6D },
        { SDLK_KP_PERIOD, 0x6E },
        { SDLK_KP_DIVIDE, 0x6F },
        { SDLK_SEMICOLON, 0xBA }, // the punctuation keys of a US keyboard
        { SDLK_EQUALS, 0xBB },
        { SDLK_COMMA, 0xBC },
        { SDLK_MINUS, 0xBD },
        { SDLK_PERIOD, 0xBE },
        { SDLK_SLASH, 0xBF },
        { SDLK_BACKQUOTE, 0xC0 },
        { SDLK_LEFTBRACKET, 0xDB },
        { SDLK_BACKSLASH, 0xDC },
        { SDLK_RIGHTBRACKET, 0xDD },
        { SDLK_QUOTE, 0xDE },
    };

} // namespace

uint16_t VirtualKeyFromSdl(int32_t sdlKeycode)
{
    // SDL's letter key codes are the lower-case ASCII letters, so the offset from SDLK_a lands on
    // the upper-case letter: SDLK_c gives 'A' + 2 = 'C'.
    if (sdlKeycode >= SDLK_a && sdlKeycode <= SDLK_z)
        return static_cast<uint16_t>('A' + (sdlKeycode - SDLK_a));
    // SDL's digit codes are their ASCII values, and the virtual-key numbering uses them as is, so
    // '7' passes through unchanged.
    if (sdlKeycode >= SDLK_0 && sdlKeycode <= SDLK_9)
        return static_cast<uint16_t>(sdlKeycode);
    // Relies on SDLK_F1 to SDLK_F12 and the virtual keys from VK_F1 on both being consecutive: F5
    // gives VK_F1 + 4. Keys past F12 fall through to the table and then to 0.
    if (sdlKeycode >= SDLK_F1 && sdlKeycode <= SDLK_F12)
        return static_cast<uint16_t>(VK_F1 + (sdlKeycode - SDLK_F1));
    // A linear scan is enough for a table this short; the first matching entry wins.
    for (const KeyPair& pair : KEY_TABLE) {
        if (pair.sdl == sdlKeycode)
            return pair.vk;
    }
    return 0;
}

uint32_t ControlCharacterOf(uint16_t virtualKey)
{
    // Only these four virtual keys type a control character; every other key, including the
    // letters, yields 0 here.
    switch (virtualKey) {
    case VK_RETURN:
        return 0x0D;
    case VK_ESCAPE:
        return 0x1B;
    case VK_TAB:
        return 0x09;
    case VK_BACK:
        return 0x08;
    default:
        return 0;
    }
}

} // namespace platform::display
