// The idle cursor, decoded once from its compiled-in rows.
#include "agent/resources/cursor.h"

#include <string_view>

namespace agent::resources {

namespace {

#include "agent/resources/cursor_data.inc"

    constexpr int32_t CURSOR_SIZE = 32;

    // Builds a 32 by 32 picture row by row. Each hex digit of a row string picks an entry of
    // CURSOR_COLOURS, and setting the alpha byte makes that pixel opaque.
    CursorImage Decode()
    {
        CursorImage cursor;
        cursor.width = CURSOR_SIZE;
        cursor.height = CURSOR_SIZE;
        cursor.hotX = CURSOR_HOT_X;
        cursor.hotY = CURSOR_HOT_Y;
        cursor.argb.assign(size_t(CURSOR_SIZE) * CURSOR_SIZE, 0);
        for (int32_t y = 0; y < CURSOR_SIZE; ++y) {
            std::string_view row(CURSOR_ROWS[y]);
            // A row shorter than 32 characters leaves the rest of its pixels transparent.
            for (int32_t x = 0; x < CURSOR_SIZE && size_t(x) < row.size(); ++x) {
                char c = row[size_t(x)];
                // Any character other than 0 to 9 or lowercase a to f yields -1, so uppercase
                // digits count as transparent too.
                int value = c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
                if (value >= 0)
                    cursor.argb[size_t(y) * CURSOR_SIZE + size_t(x)] = 0xFF000000u | CURSOR_COLOURS[value];
            }
        }
        return cursor;
    }

} // namespace

const CursorImage* LoadCursorResource(uint16_t resourceId)
{
    if (resourceId != CURSOR_IDLE)
        return nullptr;
    // Decoding happens on the first call only; the language runs a local static's initialisation
    // once, even when first calls overlap.
    static const CursorImage idle = Decode();
    return &idle;
}

} // namespace agent::resources
