// Building the program palette: fixed entries first, then the skin's key
// colours, then ramps for each hue in the indices left over.
#include "app/theme/program_palette.h"

#include <mutex>
#include <vector>

namespace theme {

namespace {

    // One hue's gradient: count evenly spaced samples from dark through mid to light.
    struct Ramp {
        Colour dark;
        Colour mid;
        Colour light;
        int count;
    };

    // Clamps to 0..255 and rounds to nearest, so 127.6 becomes 128 and -3 becomes 0.
    Rgb8 ToRgb8(Colour c)
    {
        auto channel = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 255.0f))); };
        return { channel(c.r), channel(c.g), channel(c.b) };
    }

    // Fixed indices are placed first and marked taken. The free indices are then filled in
    // ascending order from rest, where 19 skin colours plus 229 ramp samples make 248, exactly the
    // 256 - 8 free slots. Extra colours would be dropped, and missing ones would leave
    // zero-initialised black entries.
    PaletteColours Build()
    {
        PaletteColours colours {};
        std::array<bool, 256> taken {};
        auto place = [&](int index, Colour c) {
            colours[size_t(index)] = ToRgb8(c);
            taken[size_t(index)] = true;
        };
        place(INDEX_INK, skin::INK);
        place(INDEX_MESSAGE_LIST, skin::LIST);
        place(INDEX_CHAT_MEMBERS, skin::CHAT_MEMBERS);
        place(INDEX_CHAT_TEXT, skin::CHAT_TEXT);
        place(INDEX_MESSAGE_TEXT, skin::MESSAGE_TEXT);
        place(INDEX_TAUNT_TEXT, skin::TAUNT_TEXT);
        place(INDEX_WHITE, skin::WHITE);
        place(INDEX_LIST_TEXT, skin::LIST_TEXT);

        std::vector<Colour> rest = { skin::NIGHT, skin::NAVY, skin::DUSK, skin::PANEL, skin::PANEL_EDGE,
            skin::STEEL, skin::MIST, skin::GOLD, skin::GOLD_LIGHT, skin::GOLD_DARK, skin::BRONZE, skin::CREAM,
            skin::SAND, skin::TEAL, skin::ROSE, skin::GREEN, skin::VIOLET, skin::SKY, skin::GREY };
        // Ramps: dark -> mid -> light, sampled evenly (ends included).
        const Ramp ramps[] = {
            { Hex(0x06070C), Hex(0x363A58), Hex(0xDCE0F0), 64 }, // blue-grey body
            { Hex(0x0C0C0E), Hex(0x77777C), Hex(0xF4F4F4), 18 }, // neutral grey
            { Hex(0x2A1C08), Hex(0xC89640), Hex(0xFFF0C0), 36 }, // gold accent
            { Hex(0x5A4A30), Hex(0xCDB991), Hex(0xFFFAEA), 27 }, // parchment
            { Hex(0x04201F), Hex(0x2EA8A6), Hex(0xC6FAF4), 16 }, // teal
            { Hex(0x2C080C), Hex(0xC84050), Hex(0xFFD0D0), 16 }, // rose
            { Hex(0x0A2410), Hex(0x58B45A), Hex(0xD2F8C6), 14 }, // green
            { Hex(0x1C0C30), Hex(0x8C5CCC), Hex(0xE6D2FF), 14 }, // violet
            { Hex(0x081640), Hex(0x4470CC), Hex(0xCADCFF), 14 }, // sky blue
            { Hex(0x301404), Hex(0xD87828), Hex(0xFFD8A8), 10 }, // amber
        };
        for (const Ramp& ramp : ramps)
            for (int i = 0; i < ramp.count; ++i) {
                // Counts must be at least 2 or this divides by zero. For count 64, i = 31 gives t
                // ≈ 0.492 (first half) and i = 32 gives t ≈ 0.508 (second half).
                float t = float(i) / float(ramp.count - 1);
                rest.push_back(
                    t < 0.5f ? Mix(ramp.dark, ramp.mid, t * 2) : Mix(ramp.mid, ramp.light, t * 2 - 1));
            }
        size_t next = 0;
        for (int index = 0; index < 256; ++index)
            if (!taken[size_t(index)] && next < rest.size())
                place(index, rest[next++]);
        return colours;
    }

} // namespace

const PaletteColours& ProgramPaletteColours()
{
    // Built on the first call; a function-local static is initialised only once, even with
    // concurrent callers.
    static const PaletteColours colours = Build();
    return colours;
}

// A linear scan of all 256 entries; the strict < keeps the lowest index when distances tie.
int NearestIndex(Colour c)
{
    const PaletteColours& colours = ProgramPaletteColours();
    int best = 0;
    float bestDistance = 1e30f;
    for (int i = 0; i < 256; ++i) {
        float dr = c.r - colours[size_t(i)].r, dg = c.g - colours[size_t(i)].g,
              db = c.b - colours[size_t(i)].b;
        // Green weighs most: a difference of 10 costs 400 in green, 300 in blue and 200 in red.
        // Channels are compared on the 0..255 scale of the entries.
        float d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

} // namespace theme
