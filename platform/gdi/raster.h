// Internal: how a source pixel combines with a destination pixel.
#pragma once

#include "platform/gdi/gdi.h"

#include <algorithm>
#include <cstring>

namespace platform::gdi {

// Coordinates moved by an origin or alignment are kept within +-2^30, so that
// sums and widths of such values cannot overflow 32 bits; surfaces are far
// smaller, so clamping never changes what is drawn.
constexpr int64_t COORD_LIMIT = int64_t(1) << 30;

inline int32_t ClampCoord(int64_t v)
{
    return int32_t(std::clamp(v, -COORD_LIMIT, COORD_LIMIT));
}

inline Rect MoveRect(const Rect& r, int64_t dx, int64_t dy)
{
    return { ClampCoord(r.left + dx), ClampCoord(r.top + dy), ClampCoord(r.right + dx),
        ClampCoord(r.bottom + dy) };
}

inline void CombinePixel(Pixel& dst, Pixel src, RasterOp op)
{
    switch (op) {
    case RasterOp::Copy:
        dst = src | 0xFF000000u;
        break;
    case RasterOp::And:
        dst = (dst & src) | 0xFF000000u;
        break;
    case RasterOp::Or:
        dst = dst | src | 0xFF000000u;
        break;
    case RasterOp::Xor:
        dst = (dst ^ src) | 0xFF000000u;
        break;
    }
}

inline void CombineSpan(Pixel* dst, const Pixel* src, size_t count, RasterOp op)
{
    if (op == RasterOp::Copy) {
        std::memcpy(dst, src, count * sizeof(Pixel));
        return;
    }
    for (size_t i = 0; i < count; ++i)
        CombinePixel(dst[i], src[i], op);
}

} // namespace platform::gdi
