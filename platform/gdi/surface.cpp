// Surfaces: plain 32-bit pixel buffers owned by windows and memory bitmaps.
#include "platform/gdi/gdi.h"

namespace platform::gdi {

// Reachable only through Create, which holds the Passkey. The pixel count is multiplied in size_t,
// and every pixel starts as MakePixel(0, 0, 0).
Surface::Surface(Passkey, int32_t width, int32_t height)
    : m_width(width)
    , m_height(height)
    , m_pixels(size_t(width) * size_t(height), MakePixel(0, 0, 0))
{
}

// Returns null for a non-positive size, for either side above SURFACE_MAX_DIMENSION, or for an
// area above SURFACE_MAX_PIXELS. The size_t product of two sides that each passed the per-side
// check is then tested against the total.
std::shared_ptr<Surface> Surface::Create(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || width > SURFACE_MAX_DIMENSION || height > SURFACE_MAX_DIMENSION)
        return nullptr;
    if (size_t(width) * size_t(height) > SURFACE_MAX_PIXELS)
        return nullptr;
    return std::make_shared<Surface>(Passkey {}, width, height);
}

// Reads outside the surface return 0 instead of touching the buffer.
Pixel Surface::At(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    return Row(y)[x];
}

// Fills the whole buffer, with no clip applied.
void Surface::Fill(Pixel p)
{
    std::fill(m_pixels.begin(), m_pixels.end(), p);
}

// Each pixel holds alpha in bits 24-31 and red, green, blue below it. Output is R, G, B, A bytes,
// so 0xFF102030 becomes 0x10, 0x20, 0x30, 0xFF.
std::vector<uint8_t> Surface::ToRgba() const
{
    std::vector<uint8_t> out(m_pixels.size() * 4);
    uint8_t* o = out.data();
    for (Pixel p : m_pixels) {
        *o++ = uint8_t(p >> 16);
        *o++ = uint8_t(p >> 8);
        *o++ = uint8_t(p);
        *o++ = uint8_t(p >> 24);
    }
    return out;
}

} // namespace platform::gdi
