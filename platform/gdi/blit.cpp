// Copying between device contexts (a memory bitmap onto a window, the masked
// draw's AND and OR passes), 1:1 and stretched.
#include "platform/gdi/gdi.h"
#include "platform/gdi/raster.h"

namespace platform::gdi {

// Returns 1 when a size is negative or either context has no surface, and 0 otherwise, including
// when nothing is left after clipping. Destination and source positions are both shifted by their
// own context's origin.
int DeviceContext::Blit(int32_t xDest, int32_t yDest, int32_t width, int32_t height,
    const DeviceContext& source, int32_t xSrc, int32_t ySrc, RasterOp op)
{
    if (width < 0 || height < 0 || !source.m_surface)
        return 1;
    if (!m_surface)
        return 1;
    const Surface& src = *source.m_surface;
    const Rect clip = EffectiveClip();
    const int64_t left = int64_t(xDest) + m_origin.x;
    const int64_t top = int64_t(yDest) + m_origin.y;
    const int64_t srcLeft = int64_t(xSrc) + source.m_origin.x;
    const int64_t srcTop = int64_t(ySrc) + source.m_origin.y;
    // Offsets into the rectangle that land inside the clip and read inside the source.
    const int64_t dx0 = std::max<int64_t>({ 0, clip.left - left, -srcLeft });
    const int64_t dx1 = std::min<int64_t>({ width, clip.right - left, src.Width() - srcLeft });
    const int64_t dy0 = std::max<int64_t>({ 0, clip.top - top, -srcTop });
    const int64_t dy1 = std::min<int64_t>({ height, clip.bottom - top, src.Height() - srcTop });
    if (dx0 >= dx1 || dy0 >= dy1)
        return 0;

    const size_t count = size_t(dx1 - dx0);
    // When both contexts share a surface, the areas may overlap. Writing row by row while reading
    // would then pick up pixels already overwritten, for example a one-row downward scroll
    // smearing the first row. So the whole block is buffered first.
    if (&src == m_surface.get()) {
        // Overlapping areas of one surface: read everything before writing.
        std::vector<Pixel> copy(count * size_t(dy1 - dy0));
        for (int64_t dy = dy0; dy < dy1; ++dy)
            std::copy_n(src.Row(int32_t(srcTop + dy)) + (srcLeft + dx0), count,
                copy.data() + size_t(dy - dy0) * count);
        for (int64_t dy = dy0; dy < dy1; ++dy)
            CombineSpan(m_surface->Row(int32_t(top + dy)) + (left + dx0),
                copy.data() + size_t(dy - dy0) * count, count, op);
        return 0;
    }
    for (int64_t dy = dy0; dy < dy1; ++dy)
        CombineSpan(m_surface->Row(int32_t(top + dy)) + (left + dx0),
            src.Row(int32_t(srcTop + dy)) + (srcLeft + dx0), count, op);
    return 0;
}

// Nearest-pixel scaling that returns the same codes as Blit. The source rectangle is not cut in
// advance; each sampled column and row is instead dropped when it falls off the source surface.
int DeviceContext::StretchBlit(int32_t xDest, int32_t yDest, int32_t wDest, int32_t hDest,
    const DeviceContext& source, int32_t xSrc, int32_t ySrc, int32_t wSrc, int32_t hSrc, RasterOp op)
{
    if (wDest < 0 || hDest < 0 || wSrc <= 0 || hSrc <= 0 || !source.m_surface || !m_surface)
        return 1;
    // Equal sizes need no scaling, and Blit also cuts the area to the source surface.
    if (wDest == wSrc && hDest == hSrc)
        return Blit(xDest, yDest, wDest, hDest, source, xSrc, ySrc, op);

    // Take a private copy of the source rectangle (cut to the source surface),
    // so that a stretch within one surface reads only original pixels.
    const Surface& src = *source.m_surface;
    const int64_t srcLeft = int64_t(xSrc) + source.m_origin.x;
    const int64_t srcTop = int64_t(ySrc) + source.m_origin.y;
    const Rect clip = EffectiveClip();
    const int64_t left = int64_t(xDest) + m_origin.x;
    const int64_t top = int64_t(yDest) + m_origin.y;
    const int64_t dx0 = std::max<int64_t>(0, clip.left - left);
    const int64_t dx1 = std::min<int64_t>(wDest, clip.right - left);
    const int64_t dy0 = std::max<int64_t>(0, clip.top - top);
    const int64_t dy1 = std::min<int64_t>(hDest, clip.bottom - top);
    if (dx0 >= dx1 || dy0 >= dy1)
        return 0;

    struct Sample {
        int64_t offset; // destination offset
        int32_t source; // source coordinate on the surface
    };
    std::vector<Sample> columns;
    for (int64_t dx = dx0; dx < dx1; ++dx) {
        // Truncating division picks the source column. With wSrc = 4 and wDest = 8, dx = 0..7 maps
        // to 0,0,1,1,2,2,3,3 from srcLeft. A shrink skips columns instead.
        int64_t sx = srcLeft + dx * wSrc / wDest;
        if (sx >= 0 && sx < src.Width())
            columns.push_back({ dx, int32_t(sx) });
    }
    std::vector<Sample> rows;
    for (int64_t dy = dy0; dy < dy1; ++dy) {
        int64_t sy = srcTop + dy * hSrc / hDest;
        if (sy >= 0 && sy < src.Height())
            rows.push_back({ dy, int32_t(sy) });
    }
    // All samples are read before any write, so a stretch that overlaps itself sees only original
    // pixels.
    std::vector<Pixel> samples(columns.size() * rows.size());
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < columns.size(); ++c)
            samples[r * columns.size() + c] = src.Row(rows[r].source)[columns[c].source];
    for (size_t r = 0; r < rows.size(); ++r) {
        // Row pointer at the rectangle's left edge; the column offsets are added per pixel because
        // skipped columns leave gaps.
        Pixel* out = m_surface->Row(int32_t(top + rows[r].offset)) + left;
        for (size_t c = 0; c < columns.size(); ++c)
            CombinePixel(out[columns[c].offset], samples[r * columns.size() + c], op);
    }
    return 0;
}

} // namespace platform::gdi
