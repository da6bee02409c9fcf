// Device contexts: target surface, origin, clip, selected objects and the
// simple fills. DIB drawing, blits and text live in their own files.
#include "platform/gdi/gdi.h"
#include "platform/gdi/raster.h"

namespace platform::gdi {

// A default context draws on its own 1x1 surface rather than on none.
DeviceContext::DeviceContext()
    : DeviceContext(Surface::Create(1, 1))
{
}

// The base clip starts as the whole surface, or empty without one.
DeviceContext::DeviceContext(std::shared_ptr<Surface> surface)
    : m_surface(std::move(surface))
    , m_baseClip(m_surface ? m_surface->Bounds() : Rect {})
{
}

// The clip is kept in surface coordinates as given; EffectiveClip later cuts it to the surface
// bounds.
DeviceContext::DeviceContext(std::shared_ptr<Surface> surface, Point origin, const Rect& clip)
    : m_surface(std::move(surface))
    , m_origin { ClampCoord(origin.x), ClampCoord(origin.y) }
    , m_baseClip(clip)
{
}

// The argument is ignored; callers select a bitmap into the new context before drawing.
std::unique_ptr<DeviceContext> DeviceContext::CreateCompatible(const DeviceContext*)
{
    return std::make_unique<DeviceContext>();
}

std::shared_ptr<Surface> DeviceContext::CreateCompatibleBitmap(
    const DeviceContext*, int32_t width, int32_t height)
{
    return Surface::Create(width, height);
}

// Selecting resets origin, base clip and extra clip for the new bitmap. The previous surface is
// handed back so the caller can select it again later.
std::shared_ptr<Surface> DeviceContext::SelectBitmap(std::shared_ptr<Surface> bitmap)
{
    std::shared_ptr<Surface> previous = std::move(m_surface);
    m_surface = std::move(bitmap);
    m_origin = {};
    m_baseClip = m_surface ? m_surface->Bounds() : Rect {};
    m_hasExtraClip = false;
    return previous;
}

void DeviceContext::SetBaseClip(const Rect& surfaceRect)
{
    m_baseClip = surfaceRect;
}

// The logical rectangle is moved into surface coordinates. Each call narrows the previous extra
// clip. An empty result is stored as the default Rect and stays in force until ResetClip.
void DeviceContext::IntersectClip(const Rect& logicalRect)
{
    Rect r = MoveRect(logicalRect, m_origin.x, m_origin.y);
    m_extraClip = m_hasExtraClip ? m_extraClip.Intersect(r) : r;
    if (m_extraClip.IsEmpty())
        m_extraClip = {};
    m_hasExtraClip = true;
}

void DeviceContext::ResetClip()
{
    m_hasExtraClip = false;
}

// Surface coordinates. Without a surface the clip is empty, which turns FillRect, InvertRect,
// DrawFocusRect and SetPixel into no-ops.
Rect DeviceContext::EffectiveClip() const
{
    if (!m_surface)
        return {};
    Rect clip = m_baseClip.Intersect(m_surface->Bounds());
    if (m_hasExtraClip)
        clip = clip.Intersect(m_extraClip);
    return clip;
}

// Converts back to logical coordinates by undoing the origin.
Rect DeviceContext::ClipBox() const
{
    Rect clip = EffectiveClip();
    if (clip.IsEmpty())
        return {};
    return clip.Offset(-m_origin.x, -m_origin.y);
}

// Like the other setters here, this swaps the new value in and returns the old one for later
// restoring.
std::shared_ptr<const Font> DeviceContext::SelectFont(std::shared_ptr<const Font> font)
{
    std::swap(font, m_font);
    return font;
}

std::shared_ptr<const Brush> DeviceContext::SelectBrush(std::shared_ptr<const Brush> brush)
{
    std::swap(brush, m_brush);
    return brush;
}

std::shared_ptr<const Palette> DeviceContext::SelectPalette(std::shared_ptr<const Palette> palette, bool)
{
    // Foreground and background selection differ only on a palette device.
    std::swap(palette, m_palette);
    return palette;
}

int DeviceContext::RealizePalette()
{
    return 0;
}

ColourRef DeviceContext::SetTextColour(ColourRef colour)
{
    std::swap(colour, m_textColour);
    return colour;
}

ColourRef DeviceContext::SetBackgroundColour(ColourRef colour)
{
    std::swap(colour, m_backgroundColour);
    return colour;
}

BackgroundMode DeviceContext::SetBackgroundMode(BackgroundMode mode)
{
    std::swap(mode, m_backgroundMode);
    return mode;
}

uint32_t DeviceContext::SetTextAlign(uint32_t flags)
{
    std::swap(flags, m_textAlign);
    return flags;
}

StretchMode DeviceContext::SetStretchMode(StretchMode mode)
{
    std::swap(mode, m_stretchMode);
    return mode;
}

// The top byte picks the meaning. With 1, the low 16 bits index the selected palette, or the
// default one when none is selected. With 2, the RGB value goes to the nearest entry of the
// selected palette, and stays plain RGB without one. Any other value is plain RGB.
Pixel DeviceContext::ResolveColour(ColourRef colour) const
{
    const Palette* palette = m_palette ? m_palette.get() : nullptr;
    switch (colour >> 24) {
    case 0x01: {
        const Palette& p = palette ? *palette : *Palette::Default();
        PaletteEntry e = p.Entry(colour & 0xFFFF);
        return MakePixel(e.red, e.green, e.blue);
    }
    case 0x02: {
        if (!palette)
            return PixelFromRgb(colour);
        PaletteEntry e
            = palette->Entry(palette->NearestIndex(RedOf(colour), GreenOf(colour), BlueOf(colour)));
        return MakePixel(e.red, e.green, e.blue);
    }
    default:
        return PixelFromRgb(colour);
    }
}

// Half-open rectangle in logical coordinates. A hollow brush draws nothing, and the colour is
// resolved once for the whole area.
int DeviceContext::FillRect(const Rect& rect, const Brush& brush)
{
    if (brush.IsHollow())
        return 0;
    Rect r = MoveRect(rect, m_origin.x, m_origin.y).Intersect(EffectiveClip());
    if (r.IsEmpty())
        return 0;
    Pixel p = ResolveColour(brush.Colour());
    for (int32_t y = r.top; y < r.bottom; ++y)
        std::fill(m_surface->Row(y) + r.left, m_surface->Row(y) + r.right, p);
    return 0;
}

// Top and bottom strips span the full width, while the side strips leave out those two rows so
// corners are filled once. For {0,0,4,3}: rows 0 and 2 over x 0..3, then x 0 and x 3 on row 1
// only.
int DeviceContext::FrameRect(const Rect& rect, const Brush& brush)
{
    if (rect.IsEmpty())
        return 0;
    int result = FillRect({ rect.left, rect.top, rect.right, rect.top + 1 }, brush);
    result |= FillRect({ rect.left, rect.bottom - 1, rect.right, rect.bottom }, brush);
    result |= FillRect({ rect.left, rect.top + 1, rect.left + 1, rect.bottom - 1 }, brush);
    result |= FillRect({ rect.right - 1, rect.top + 1, rect.right, rect.bottom - 1 }, brush);
    return result;
}

// XOR of the low 24 bits leaves the top byte alone, and inverting twice restores the pixels.
void DeviceContext::InvertRect(const Rect& rect)
{
    Rect r = MoveRect(rect, m_origin.x, m_origin.y).Intersect(EffectiveClip());
    for (int32_t y = r.top; y < r.bottom; ++y) {
        Pixel* row = m_surface->Row(y);
        for (int32_t x = r.left; x < r.right; ++x)
            row[x] ^= 0x00FFFFFFu;
    }
}

void DeviceContext::DrawFocusRect(const Rect& rect)
{
    const Rect clip = EffectiveClip();
    const Rect r = MoveRect(rect, m_origin.x, m_origin.y);
    if (r.IsEmpty() || r.Intersect(clip).IsEmpty())
        return;
    // Dots on a checkerboard of the logical plane, so that frames drawn next to
    // each other line up and a second draw restores every pixel.
    auto invert = [&](int32_t x, int32_t y) {
        // Parity is taken in logical coordinates, so the dot pattern stays fixed when the origin
        // moves.
        if (((int64_t(x) - m_origin.x + int64_t(y) - m_origin.y) & 1) != 0)
            return;
        // Needed because the left and right edge columns may lie outside the clip.
        if (clip.Contains({ x, y }))
            m_surface->Row(y)[x] ^= 0x00FFFFFFu;
    };
    // Only the part of each edge inside the clip is walked.
    const int32_t x0 = std::max(r.left, clip.left), x1 = std::min(r.right, clip.right);
    for (int32_t x = x0; x < x1; ++x) {
        invert(x, r.top);
        // A one-row rectangle gets its row once; a second pass would undo the first.
        if (r.bottom - 1 != r.top)
            invert(x, r.bottom - 1);
    }
    // The vertical edges start below the top row and stop above the bottom row, which the first
    // loop already handled.
    const int32_t y0 = std::max(r.top + 1, clip.top), y1 = std::min(r.bottom - 1, clip.bottom);
    for (int32_t y = y0; y < y1; ++y) {
        invert(r.left, y);
        if (r.right - 1 != r.left)
            invert(r.right - 1, y);
    }
}

void DeviceContext::SetPixel(int32_t x, int32_t y, ColourRef colour)
{
    // The sum is formed in 64 bits before ClampCoord so a large origin cannot overflow.
    Point p { ClampCoord(int64_t(x) + m_origin.x), ClampCoord(int64_t(y) + m_origin.y) };
    if (EffectiveClip().Contains(p))
        m_surface->Row(p.y)[p.x] = ResolveColour(colour);
}

Pixel DeviceContext::GetPixel(int32_t x, int32_t y) const
{
    // Unlike SetPixel, there is no clip test here; without a surface the result is 0.
    return m_surface ? m_surface->At(ClampCoord(int64_t(x) + m_origin.x), ClampCoord(int64_t(y) + m_origin.y))
                     : 0;
}

} // namespace platform::gdi
