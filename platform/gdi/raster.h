// Internal: how a source pixel combines with a destination pixel.
#pragma once

#include "platform/gdi/gdi.h"

#include <cstring>

namespace platform::gdi {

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
