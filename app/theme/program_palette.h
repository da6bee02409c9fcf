// The program palette: the 256 colours every theme picture is drawn in. The
// lobby background carries it as its colour table, and the agent builds its
// logical palette from that table, so the entries the windows name by index
// (list, text field and chat colours) are fixed here; the rest are ramps of
// the skin's few hues, dark to light, for gradients and shading.
#pragma once

#include "app/theme/canvas.h"

#include <array>
#include <cstdint>

namespace theme {

struct Rgb8 {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
};

using PaletteColours = std::array<Rgb8, 256>;

// Entries the program addresses by index.
constexpr int INDEX_INK = 0; // text on the light fields
constexpr int INDEX_MESSAGE_LIST = 15; // lobby message list background
constexpr int INDEX_CHAT_MEMBERS = 78; // chat participant list background
constexpr int INDEX_CHAT_TEXT = 161; // chat transcript and input background
constexpr int INDEX_MESSAGE_TEXT = 187; // message dialogs' text boxes
constexpr int INDEX_TAUNT_TEXT = 211; // taunt bar's edit field
constexpr int INDEX_WHITE = 254; // pure white: the "transparent" of badge masks
constexpr int INDEX_LIST_TEXT = 255; // text on the dark lists

// Colours the skin is built from. Each is an exact palette entry, so flat
// areas (the panel behind every button) come out identical in every picture.
namespace skin {
    constexpr Colour INK = Hex(0x000000);
    constexpr Colour WHITE = Hex(0xFFFFFF);
    constexpr Colour LIST = Hex(0x30324A); // the user list's own background
    constexpr Colour LIST_TEXT = Hex(0xF7F0D0); // and its text
    constexpr Colour CHAT_MEMBERS = Hex(0x2A2D44);
    constexpr Colour CHAT_TEXT = Hex(0xEEE8D6);
    constexpr Colour MESSAGE_TEXT = Hex(0xF2ECDA);
    constexpr Colour TAUNT_TEXT = Hex(0xECE5CE);
    constexpr Colour NIGHT = Hex(0x0E1019); // deepest shade
    constexpr Colour NAVY = Hex(0x181B2A); // window body, bottom
    constexpr Colour DUSK = Hex(0x22253A); // window body, top
    constexpr Colour PANEL = Hex(0x272A40); // behind every owner-drawn control
    constexpr Colour PANEL_EDGE = Hex(0x3A3E5C);
    constexpr Colour STEEL = Hex(0x5A6080);
    constexpr Colour MIST = Hex(0xA8AEC8);
    constexpr Colour GOLD = Hex(0xE2B254); // the accent
    constexpr Colour GOLD_LIGHT = Hex(0xF8DE96);
    constexpr Colour GOLD_DARK = Hex(0x8C6224);
    constexpr Colour BRONZE = Hex(0x4A3418);
    constexpr Colour CREAM = Hex(0xF4E7C4);
    constexpr Colour SAND = Hex(0xD6BC8A);
    constexpr Colour TEAL = Hex(0x3CBEBA);
    constexpr Colour ROSE = Hex(0xDC5A64);
    constexpr Colour GREEN = Hex(0x6EC86E);
    constexpr Colour VIOLET = Hex(0xA06EDC);
    constexpr Colour SKY = Hex(0x5082DC);
    constexpr Colour GREY = Hex(0x8A8C94);
} // namespace skin

// The 256 colours, built once.
const PaletteColours& ProgramPaletteColours();

// The entry nearest to a colour (weighted RGB distance).
int NearestIndex(Colour c);

} // namespace theme
