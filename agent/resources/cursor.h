// The program's cursor resource: the idle cursor (resource 104), the class
// cursor of the agent's windows. Its picture is compiled in (cursor_data.inc).
#pragma once

#include <cstdint>
#include <vector>

namespace agent::resources {

constexpr uint16_t CURSOR_IDLE = 104;

struct CursorImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t hotX = 0; // the pixel that points
    int32_t hotY = 0;
    std::vector<uint32_t> argb; // 0xAARRGGBB, top row first; 0 where transparent
};

// The cursor with that resource number, or null when there is none. Made once
// and kept for the whole run; safe from any thread.
const CursorImage* LoadCursorResource(uint16_t resourceId);

} // namespace agent::resources
