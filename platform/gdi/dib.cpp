// Drawing device-independent bitmaps: header checks, row decoding, the 1:1
// draw and the nearest-pixel stretch, with the raster operations the masked
// draw needs. Every read of the caller's spans is checked against their size
// before the first pixel is touched.
//
// Row order: a positive height means the rows are stored bottom-up, and the
// source y a caller passes counts from the bottom row; a negative height means
// top-down rows and a source y counted from the top.
#include "platform/gdi/gdi.h"
#include "platform/gdi/raster.h"

#include <array>

namespace platform::gdi {

namespace {

    size_t TableEntrySize(DibTable table)
    {
        switch (table) {
        case DibTable::Quads:
            return 4;
        case DibTable::Triples:
            return 3;
        case DibTable::PaletteIndices:
            return 2;
        }
        return 4;
    }

    // Entries the pixel values of a 1/4/8-bit DIB can refer to.
    uint32_t UsedColourCount(const Dib& dib)
    {
        if (dib.bitCount > 8)
            return 0;
        uint32_t full = 1u << dib.bitCount;
        return dib.colourCount == 0 ? full : std::min(dib.colourCount, full);
    }

    // Checks the header, the colour table and that `rows` stored rows are present.
    DibError CheckRows(const Dib& dib, uint64_t rows)
    {
        if (dib.width <= 0 || dib.width > DIB_MAX_DIMENSION)
            return DibError::BadWidth;
        if (dib.height == 0 || dib.height < -DIB_MAX_DIMENSION || dib.height > DIB_MAX_DIMENSION)
            return DibError::BadHeight;
        switch (dib.bitCount) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            break;
        default:
            return DibError::BadBitCount;
        }
        if (dib.compression != 0)
            return DibError::Compressed;
        if (dib.colourCount > PALETTE_MAX_ENTRIES)
            return DibError::TooManyColours;
        if (dib.colourTable.size() < UsedColourCount(dib) * TableEntrySize(dib.table))
            return DibError::ColourTableTooShort;
        if (dib.bits.size() < rows * DibStride(dib.width, dib.bitCount))
            return DibError::BitsTooShort;
        return DibError::None;
    }

    using ColourLut = std::array<Pixel, 256>;

    // The pixel of every possible index; indices past the table draw black.
    void BuildLut(const Dib& dib, const DeviceContext& dc, ColourLut& lut)
    {
        lut.fill(MakePixel(0, 0, 0));
        uint32_t count = UsedColourCount(dib);
        const uint8_t* t = dib.colourTable.data();
        for (uint32_t i = 0; i < count; ++i) {
            switch (dib.table) {
            case DibTable::Quads:
                lut[i] = MakePixel(t[i * 4 + 2], t[i * 4 + 1], t[i * 4]);
                break;
            case DibTable::Triples:
                lut[i] = MakePixel(t[i * 3 + 2], t[i * 3 + 1], t[i * 3]);
                break;
            case DibTable::PaletteIndices:
                lut[i] = dc.ResolveColour(PaletteIndex(uint16_t(t[i * 2] | (t[i * 2 + 1] << 8))));
                break;
            }
        }
    }

    uint8_t Expand5(uint32_t v)
    {
        return uint8_t((v << 3) | (v >> 2));
    }

    // Decodes pixels x0 .. x0+count-1 of one stored row (all inside the row).
    void DecodeRow(
        const uint8_t* row, int32_t x0, int32_t count, uint16_t bitCount, const ColourLut& lut, Pixel* out)
    {
        switch (bitCount) {
        case 1:
            for (int32_t i = 0; i < count; ++i) {
                int32_t x = x0 + i;
                out[i] = lut[(row[x >> 3] >> (7 - (x & 7))) & 1];
            }
            break;
        case 4:
            for (int32_t i = 0; i < count; ++i) {
                int32_t x = x0 + i;
                out[i] = lut[(x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4)];
            }
            break;
        case 8:
            for (int32_t i = 0; i < count; ++i)
                out[i] = lut[row[x0 + i]];
            break;
        case 16:
            for (int32_t i = 0; i < count; ++i) {
                const uint8_t* p = row + size_t(x0 + i) * 2;
                uint32_t v = p[0] | (uint32_t(p[1]) << 8);
                out[i] = MakePixel(Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
            }
            break;
        case 24:
            for (int32_t i = 0; i < count; ++i) {
                const uint8_t* p = row + size_t(x0 + i) * 3;
                out[i] = MakePixel(p[2], p[1], p[0]);
            }
            break;
        case 32:
            for (int32_t i = 0; i < count; ++i) {
                const uint8_t* p = row + size_t(x0 + i) * 4;
                out[i] = MakePixel(p[2], p[1], p[0]);
            }
            break;
        }
    }

} // namespace

size_t DibStride(int32_t width, uint16_t bitCount)
{
    if (width <= 0)
        return 0;
    return ((uint64_t(width) * bitCount + 31) / 32) * 4;
}

DibError CheckDib(const Dib& dib)
{
    uint64_t rows = dib.height < 0 ? uint64_t(-int64_t(dib.height)) : uint64_t(dib.height);
    return CheckRows(dib, rows);
}

int DeviceContext::DrawDib(int32_t xDest, int32_t yDest, int32_t width, int32_t height, int32_t xSrc,
    int32_t ySrc, uint32_t startScan, uint32_t numScans, const Dib& dib)
{
    if (width <= 0 || height <= 0 || CheckRows(dib, 0) != DibError::None)
        return 0;
    const int64_t dibHeight = dib.height < 0 ? -int64_t(dib.height) : dib.height;
    if (startScan >= dibHeight)
        return 0;
    const int64_t rowsGiven = std::min<int64_t>(numScans, dibHeight - startScan);
    if (rowsGiven <= 0 || CheckRows(dib, uint64_t(rowsGiven)) != DibError::None)
        return 0;

    // Destination area in surface coordinates, cut to the clip; then the
    // columns that also have a source pixel.
    const Rect clip = EffectiveClip();
    const int64_t left = int64_t(xDest) + m_origin.x;
    const int64_t top = int64_t(yDest) + m_origin.y;
    int64_t dx0 = std::max<int64_t>({ 0, clip.left - left, -int64_t(xSrc) });
    int64_t dx1 = std::min<int64_t>({ width, clip.right - left, int64_t(dib.width) - xSrc });
    int64_t dy0 = std::max<int64_t>(0, clip.top - top);
    int64_t dy1 = std::min<int64_t>(height, clip.bottom - top);
    if (dx0 >= dx1 || dy0 >= dy1)
        return int(rowsGiven);

    ColourLut lut;
    BuildLut(dib, *this, lut);
    const size_t stride = DibStride(dib.width, dib.bitCount);
    const bool bottomUp = dib.height > 0;
    std::vector<Pixel> decoded(size_t(dx1 - dx0));
    for (int64_t dy = dy0; dy < dy1; ++dy) {
        // Bottom-up: the destination's last row shows source row ySrc (from the bottom).
        int64_t scan = bottomUp ? int64_t(ySrc) + (height - 1 - dy) : int64_t(ySrc) + dy;
        int64_t stored = scan - int64_t(startScan);
        if (stored < 0 || stored >= rowsGiven)
            continue;
        const uint8_t* row = dib.bits.data() + size_t(stored) * stride;
        DecodeRow(row, int32_t(xSrc + dx0), int32_t(dx1 - dx0), dib.bitCount, lut, decoded.data());
        Pixel* out = m_surface->Row(int32_t(top + dy)) + (left + dx0);
        CombineSpan(out, decoded.data(), size_t(dx1 - dx0), RasterOp::Copy);
    }
    return int(rowsGiven);
}

int DeviceContext::StretchDib(int32_t xDest, int32_t yDest, int32_t wDest, int32_t hDest, int32_t xSrc,
    int32_t ySrc, int32_t wSrc, int32_t hSrc, const Dib& dib, RasterOp op)
{
    if (wDest <= 0 || hDest <= 0 || wSrc <= 0 || hSrc <= 0 || CheckDib(dib) != DibError::None)
        return 0;
    const int64_t dibHeight = dib.height < 0 ? -int64_t(dib.height) : dib.height;
    const bool bottomUp = dib.height > 0;
    // The source rectangle's top row counted from the top of the picture.
    const int64_t srcTop = bottomUp ? dibHeight - int64_t(ySrc) - hSrc : int64_t(ySrc);

    const Rect clip = EffectiveClip();
    const int64_t left = int64_t(xDest) + m_origin.x;
    const int64_t top = int64_t(yDest) + m_origin.y;
    const int64_t dx0 = std::max<int64_t>(0, clip.left - left);
    const int64_t dx1 = std::min<int64_t>(wDest, clip.right - left);
    const int64_t dy0 = std::max<int64_t>(0, clip.top - top);
    const int64_t dy1 = std::min<int64_t>(hDest, clip.bottom - top);
    if (dx0 >= dx1 || dy0 >= dy1)
        return int(dibHeight);

    // Source column of each destination column; -1 where it falls outside the picture.
    std::vector<int32_t> columns(size_t(dx1 - dx0));
    int32_t minColumn = dib.width;
    int32_t maxColumn = -1;
    for (int64_t dx = dx0; dx < dx1; ++dx) {
        int64_t sx = int64_t(xSrc) + dx * wSrc / wDest;
        bool inside = sx >= 0 && sx < dib.width;
        columns[size_t(dx - dx0)] = inside ? int32_t(sx) : -1;
        if (inside) {
            minColumn = std::min(minColumn, int32_t(sx));
            maxColumn = std::max(maxColumn, int32_t(sx));
        }
    }
    if (maxColumn < 0)
        return int(dibHeight);
    // From here on, columns index the decoded span.
    bool allInside = true;
    for (int32_t& column : columns) {
        allInside = allInside && column >= 0;
        if (column >= 0)
            column -= minColumn;
    }

    ColourLut lut;
    BuildLut(dib, *this, lut);
    const size_t stride = DibStride(dib.width, dib.bitCount);
    std::vector<Pixel> decoded(size_t(maxColumn - minColumn + 1));
    int64_t decodedRow = -1;
    for (int64_t dy = dy0; dy < dy1; ++dy) {
        int64_t sy = srcTop + dy * hSrc / hDest; // from the top of the picture
        if (sy < 0 || sy >= dibHeight)
            continue;
        int64_t stored = bottomUp ? dibHeight - 1 - sy : sy;
        if (stored != decodedRow) {
            DecodeRow(dib.bits.data() + size_t(stored) * stride, minColumn, maxColumn - minColumn + 1,
                dib.bitCount, lut, decoded.data());
            decodedRow = stored;
        }
        Pixel* out = m_surface->Row(int32_t(top + dy)) + left + dx0;
        if (op == RasterOp::Copy && allInside) {
            // The common case (the whole source inside the picture) without per-pixel tests.
            for (size_t i = 0; i < columns.size(); ++i)
                out[i] = decoded[size_t(columns[i])];
            continue;
        }
        for (size_t i = 0; i < columns.size(); ++i) {
            if (columns[i] >= 0)
                CombinePixel(out[i], decoded[size_t(columns[i])], op);
        }
    }
    return int(dibHeight);
}

} // namespace platform::gdi
