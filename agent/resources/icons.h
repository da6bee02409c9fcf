// The program's icon resources: the ten 16 x 16 list icons of the lobby's
// user list (4-bit colour with a mask), looked up by resource number. The
// pictures themselves are data compiled into the program (icons_data.inc).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace agent::resources {

constexpr int32_t ICON_SIZE = 16;

// Icon resource numbers.
constexpr uint16_t ICON_MUTED = 142;
constexpr uint16_t ICON_FRIEND = 143;
constexpr uint16_t ICON_ZELREP = 144;
constexpr uint16_t ICON_QUARNREP = 145;
constexpr uint16_t ICON_MASTER = 146;
constexpr uint16_t ICON_HVSREP = 147;
constexpr uint16_t ICON_GUNSLINGER = 148;
constexpr uint16_t ICON_NO_BADGE = 149;
constexpr uint16_t ICON_CONNECTION = 150;
constexpr uint16_t ICON_VMRKREP = 151;

// The icon of each badge kind 0..8, then the connection-type icon (9): the
// order the user list's image list is filled in.
constexpr std::array<uint16_t, 10> BADGE_ICON_RESOURCES { ICON_NO_BADGE, ICON_FRIEND, ICON_GUNSLINGER,
    ICON_QUARNREP, ICON_MASTER, ICON_HVSREP, ICON_VMRKREP, ICON_MUTED, ICON_ZELREP, ICON_CONNECTION };

// A small picture with a 16-colour table and a mask.
struct IconImage {
    int32_t width = 0;
    int32_t height = 0;
    std::array<uint32_t, 16> colours {}; // 0x00RRGGBB
    std::vector<uint8_t> indices; // colour index per pixel, top row first
    std::vector<uint8_t> mask; // per pixel: 1 where the background shows through
    // The pixels as 0xAARRGGBB: the colour, alpha 255; masked pixels are 0.
    std::vector<uint32_t> ToArgb() const;
};

// The icon with that resource number, or null when there is none. The
// icons are made once and live for the whole run; safe from any thread.
const IconImage* LoadIconResource(uint16_t resourceId);

} // namespace agent::resources
