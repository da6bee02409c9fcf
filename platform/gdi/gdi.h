// The drawing layer: 32-bit surfaces, device contexts, the logical palette,
// brushes, device-independent bitmap (DIB) drawing, fonts rendered with
// FreeType, and text output. The window system gives each top-level window a
// Surface and paints children into it through DeviceContexts with an origin
// and a clip; the display backends present those surfaces.
//
// Threading: Surface, DeviceContext are thread-compatible (one thread at a
// time); Palette and Brush are immutable after creation; Font and the font
// registry are thread-safe (FreeType faces are guarded inside).
//
// Results: functions that can fail return 0 on success and non-zero on
// failure, except the DIB draws, which return the number of scan lines drawn
// (0 when nothing was drawn) because their callers pass that count on.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gdi {

// ---------------------------------------------------------------------------
// Geometry

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const Size&) const = default;
};

// left/top inclusive, right/bottom exclusive.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    static constexpr Rect FromXywh(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        return { x, y, x + w, y + h };
    }
    constexpr int32_t Width() const { return right - left; }
    constexpr int32_t Height() const { return bottom - top; }
    constexpr bool IsEmpty() const { return right <= left || bottom <= top; }
    constexpr bool Contains(Point p) const
    {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    constexpr Rect Offset(int32_t dx, int32_t dy) const
    {
        return { left + dx, top + dy, right + dx, bottom + dy };
    }
    constexpr Rect Inflate(int32_t dx, int32_t dy) const
    {
        return { left - dx, top - dy, right + dx, bottom + dy };
    }
    // The common part; an empty rectangle (all zero) when they do not overlap.
    constexpr Rect Intersect(const Rect& o) const
    {
        Rect r { std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
            std::min(bottom, o.bottom) };
        return r.IsEmpty() ? Rect {} : r;
    }
    bool operator==(const Rect&) const = default;
};

// ---------------------------------------------------------------------------
// Colour values and pixels

// A colour value as the program's code writes it:
//   0x00BBGGRR  an RGB colour;
//   0x0100iiii  PaletteIndex(i): entry i of the palette selected into the DC;
//   0x02BBGGRR  PaletteRgb(r,g,b): the selected palette's entry nearest to r,g,b.
// With no palette selected, a palette-index colour resolves through the
// 20-entry default palette (the classic static colours; indices past it give
// black) and a palette-relative colour is used as the plain RGB colour.
using ColourRef = uint32_t;

constexpr ColourRef Rgb(uint8_t r, uint8_t g, uint8_t b)
{
    return ColourRef(r) | (ColourRef(g) << 8) | (ColourRef(b) << 16);
}
constexpr ColourRef PaletteIndex(uint16_t index)
{
    return 0x01000000u | index;
}
constexpr ColourRef PaletteRgb(uint8_t r, uint8_t g, uint8_t b)
{
    return 0x02000000u | Rgb(r, g, b);
}
constexpr uint8_t RedOf(ColourRef c)
{
    return uint8_t(c);
}
constexpr uint8_t GreenOf(ColourRef c)
{
    return uint8_t(c >> 8);
}
constexpr uint8_t BlueOf(ColourRef c)
{
    return uint8_t(c >> 16);
}
constexpr ColourRef COLOUR_INVALID = 0xFFFFFFFFu;

// A surface pixel: 0xAARRGGBB in a native-endian uint32_t (SDL's ARGB8888).
// Everything this layer draws is opaque (alpha 255).
using Pixel = uint32_t;

constexpr Pixel MakePixel(uint8_t r, uint8_t g, uint8_t b)
{
    return 0xFF000000u | (Pixel(r) << 16) | (Pixel(g) << 8) | Pixel(b);
}
// The pixel of a plain RGB colour value (the type byte is ignored).
constexpr Pixel PixelFromRgb(ColourRef c)
{
    return MakePixel(RedOf(c), GreenOf(c), BlueOf(c));
}
// The RGB colour value of a pixel.
constexpr ColourRef RgbFromPixel(Pixel p)
{
    return Rgb(uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p));
}

// ---------------------------------------------------------------------------
// Surfaces

// Limits that keep a hostile or mistaken size from exhausting memory.
constexpr int32_t SURFACE_MAX_DIMENSION = 16384; // pixels per side
constexpr size_t SURFACE_MAX_PIXELS = size_t(64) << 20; // 256 MiB of pixels

// A 32-bit pixel buffer that owns its memory. Rows are `Stride()` pixels
// apart, top row first. Window surfaces and memory bitmaps are both Surfaces.
// Not synchronised: whoever shares one between threads (the window system and
// the display) guards it.
class Surface {
public:
    // Null when a side is not positive or the size passes the limits above.
    // New pixels are opaque black.
    static std::shared_ptr<Surface> Create(int32_t width, int32_t height);

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    size_t Stride() const { return size_t(m_width); } // in pixels
    Rect Bounds() const { return { 0, 0, m_width, m_height }; }
    Pixel* Row(int32_t y) { return m_pixels.data() + size_t(y) * Stride(); }
    const Pixel* Row(int32_t y) const { return m_pixels.data() + size_t(y) * Stride(); }
    Pixel* Data() { return m_pixels.data(); }
    const Pixel* Data() const { return m_pixels.data(); }
    // The pixel at x,y; 0 (transparent black) outside the surface.
    Pixel At(int32_t x, int32_t y) const;
    void Fill(Pixel p);
    // The pixels as R,G,B,A bytes, top row first, no padding (for PNG writers).
    std::vector<uint8_t> ToRgba() const;

private:
    // Only Create makes surfaces, so a size is always checked first.
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    Surface(Passkey, int32_t width, int32_t height);

private:
    int32_t m_width;
    int32_t m_height;
    std::vector<Pixel> m_pixels;
};

// ---------------------------------------------------------------------------
// Palette

struct PaletteEntry {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t flags = 0;
    bool operator==(const PaletteEntry&) const = default;
};

constexpr size_t PALETTE_MAX_ENTRIES = 256;

// A logical palette; immutable once made, shared by every DC it is selected into.
class Palette {
public:
    // Null when `entries` is empty or longer than PALETTE_MAX_ENTRIES.
    static std::shared_ptr<const Palette> Create(std::span<const PaletteEntry> entries);
    // The 20-entry palette used when a DC has none selected.
    static std::shared_ptr<const Palette> Default();

    size_t Count() const { return m_entries.size(); }
    // Entry i; black past the end.
    PaletteEntry Entry(size_t i) const { return i < m_entries.size() ? m_entries[i] : PaletteEntry {}; }
    // The index of the entry closest to r,g,b (squared distance; first wins ties).
    uint32_t NearestIndex(uint8_t r, uint8_t g, uint8_t b) const;

    explicit Palette(std::vector<PaletteEntry> entries)
        : m_entries(std::move(entries))
    {
    }

private:
    std::vector<PaletteEntry> m_entries;
};

// ---------------------------------------------------------------------------
// Brushes

// A solid brush (its colour may be a palette-index or palette-relative value,
// resolved through the DC's palette at each use) or the hollow brush, which
// paints nothing. Immutable.
class Brush {
public:
    static std::shared_ptr<const Brush> CreateSolid(ColourRef colour);
    bool IsHollow() const { return m_hollow; }
    ColourRef Colour() const { return m_colour; }

    Brush(ColourRef colour, bool hollow)
        : m_colour(colour)
        , m_hollow(hollow)
    {
    }

private:
    ColourRef m_colour;
    bool m_hollow;
};

enum class StockBrush { White, LightGray, Gray, DarkGray, Black, Hollow };
// The shared stock brush: white 255, light gray 192, gray 128, dark gray 64, black 0.
std::shared_ptr<const Brush> GetStockBrush(StockBrush which);

// ---------------------------------------------------------------------------
// Fonts

// Adds the fonts of a TrueType/OpenType file so that Font::Create finds them by
// family name; `family`, when given, receives the family name of its first
// face. The file is read into memory at once (it may be removed after).
// Adding a path again is allowed and counted, as RemoveFontFile undoes one add.
// 0 success; non-zero: unreadable, larger than FONT_FILE_MAX_BYTES, or not a
// font FreeType can open.
[[nodiscard]] int AddFontFile(const std::string& path, std::string* family = nullptr);
// Forgets a file added with AddFontFile; fonts already made from it stay usable.
// 0 success; non-zero when the file was not added.
int RemoveFontFile(const std::string& path);

constexpr size_t FONT_FILE_MAX_BYTES = size_t(64) << 20;
// Largest font height or width in pixels; larger requests are refused, as one
// glyph of such a font alone would take megabytes.
constexpr int32_t FONT_MAX_PIXELS = 1024;
constexpr int32_t FONT_WEIGHT_NORMAL = 400;
constexpr int32_t FONT_WEIGHT_BOLD = 700;

struct FontDesc {
    // Negative: the em size in pixels; positive: the cell height (ascent plus
    // descent) in pixels; 0: a default 16-pixel cell.
    int32_t height = 0;
    // Average character width in pixels; 0 keeps the face's own proportions.
    int32_t width = 0;
    int32_t weight = FONT_WEIGHT_NORMAL; // 0 = normal; 600 and above draws bold
    bool italic = false;
    bool underline = false;
    bool antialiased = true;
    // Family name: a family added with AddFontFile (case-insensitive), else the
    // system's best match from fontconfig ("System" and unknown names give a sans).
    std::string face;
};

struct TextMetrics {
    int32_t height = 0; // ascent + descent
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t internalLeading = 0; // height - em size
    int32_t averageCharWidth = 0;
    int32_t maxCharWidth = 0;
};

// A font: one face at one size, with its glyph cache. Thread-safe.
class Font {
public:
    // Null when no font file could be found or opened, or a size is past
    // FONT_MAX_PIXELS.
    static std::shared_ptr<const Font> Create(const FontDesc& desc);
    // The font a DC uses when none is selected (a 16-pixel sans cell); may be
    // null on a machine without any fonts.
    static std::shared_ptr<const Font> Default();

    const TextMetrics& Metrics() const;
    // The family name of the face actually used (e.g. "DejaVu Sans").
    const std::string& FamilyName() const;
    // The pixel advance of one character of the program's single-byte text.
    int32_t Advance(uint8_t ch) const;
    // Width and height (cell height) of a single-byte string drawn on one line.
    Size Extent(std::string_view text) const;

    struct Impl;
    explicit Font(std::unique_ptr<Impl> impl);
    ~Font();
    Impl& GetImpl() const { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

// ---------------------------------------------------------------------------
// Device-independent bitmaps

enum class DibTable {
    Quads, // 4 bytes per entry: blue, green, red, reserved (the 40-byte header)
    Triples, // 3 bytes per entry: blue, green, red (the 12-byte header)
    PaletteIndices, // 2-byte little-endian indices into the DC's selected palette
};

// A DIB described by its parsed header and two byte spans that must stay
// valid during the draw. Rows are padded to 4 bytes.
struct Dib {
    int32_t width = 0;
    int32_t height = 0; // > 0: rows stored bottom-up; < 0: top-down
    uint16_t bitCount = 0; // 1, 4, 8, 16 (5-5-5), 24 or 32
    uint32_t compression = 0; // only 0 (uncompressed) is drawn
    uint32_t colourCount = 0; // colour-table entries; 0 means 1 << bitCount for 1/4/8 bits
    DibTable table = DibTable::Quads;
    std::span<const uint8_t> colourTable;
    std::span<const uint8_t> bits;
};

constexpr int32_t DIB_MAX_DIMENSION = 32767;

enum class DibError {
    None = 0,
    BadWidth, // not in 1..DIB_MAX_DIMENSION
    BadHeight, // 0 or |height| past DIB_MAX_DIMENSION
    BadBitCount,
    Compressed,
    TooManyColours, // more than 256 colour-table entries
    ColourTableTooShort,
    BitsTooShort,
};

// Bytes per stored row (padded to 4) of a DIB of this width and depth.
size_t DibStride(int32_t width, uint16_t bitCount);
// Checks that the header is drawable and that both spans hold what it claims.
DibError CheckDib(const Dib& dib);

// ---------------------------------------------------------------------------
// Device contexts

enum class BackgroundMode { Transparent, Opaque };

// Text alignment flags for DeviceContext::TextOut (one horizontal, one vertical).
constexpr uint32_t TEXT_ALIGN_LEFT = 0;
constexpr uint32_t TEXT_ALIGN_RIGHT = 2;
constexpr uint32_t TEXT_ALIGN_CENTRE = 6;
constexpr uint32_t TEXT_ALIGN_TOP = 0;
constexpr uint32_t TEXT_ALIGN_BOTTOM = 8;
constexpr uint32_t TEXT_ALIGN_BASELINE = 24;

// Format flags for DeviceContext::DrawText.
constexpr uint32_t TEXT_FORMAT_LEFT = 0x0;
constexpr uint32_t TEXT_FORMAT_CENTRE = 0x1;
constexpr uint32_t TEXT_FORMAT_RIGHT = 0x2;
constexpr uint32_t TEXT_FORMAT_VCENTRE = 0x4; // single line only
constexpr uint32_t TEXT_FORMAT_BOTTOM = 0x8; // single line only
constexpr uint32_t TEXT_FORMAT_WORD_BREAK = 0x10;
constexpr uint32_t TEXT_FORMAT_SINGLE_LINE = 0x20;
constexpr uint32_t TEXT_FORMAT_EXPAND_TABS = 0x40;
constexpr uint32_t TEXT_FORMAT_NO_CLIP = 0x100;
constexpr uint32_t TEXT_FORMAT_CALC_RECT = 0x400; // measure only: sets right and bottom
constexpr uint32_t TEXT_FORMAT_NO_PREFIX = 0x800; // "&x" is drawn as is
constexpr uint32_t TEXT_FORMAT_EDIT_CONTROL = 0x2000; // break long words; hide a partial last line
constexpr uint32_t TEXT_FORMAT_END_ELLIPSIS = 0x8000;

// How source and destination pixels combine (RGB bits; alpha stays 255).
enum class RasterOp {
    Copy, // source
    And, // source AND destination
    Or, // source OR destination
    Xor, // source XOR destination
};

// Only colour-on-colour (nearest pixel, dropped rows and columns) is drawn;
// the mode is kept so callers can set and restore it.
enum class StretchMode { ColourOnColour = 3 };

// A drawing target: a Surface (or none), an origin (where logical 0,0 lies on
// the surface) and a clip (surface coordinates). All drawing coordinates are
// logical; nothing is ever written outside the clip or the surface.
// Thread-compatible.
class DeviceContext {
public:
    // A memory context holding a 1 x 1 bitmap until another is selected.
    DeviceContext();
    // A context on the whole surface, origin 0,0.
    explicit DeviceContext(std::shared_ptr<Surface> surface);
    // A context for a window or child: logical 0,0 at `origin` on the surface,
    // drawing limited to `clip` (surface coordinates, cut to the surface).
    DeviceContext(std::shared_ptr<Surface> surface, Point origin, const Rect& clip);

    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    // A memory context "compatible" with `dc` (any DC, or null).
    static std::unique_ptr<DeviceContext> CreateCompatible(const DeviceContext* dc);
    // A bitmap of the given size for a memory context; null when the size is bad.
    static std::shared_ptr<Surface> CreateCompatibleBitmap(
        const DeviceContext* dc, int32_t width, int32_t height);

    // Makes `bitmap` the target (origin 0,0, clip its bounds, extra clip
    // cleared); returns the previous target.
    std::shared_ptr<Surface> SelectBitmap(std::shared_ptr<Surface> bitmap);
    const std::shared_ptr<Surface>& Target() const { return m_surface; }
    Point Origin() const { return m_origin; }

    // Clipping. The base clip is set by the window system; IntersectClip
    // narrows it further (logical coordinates); ResetClip undoes that.
    void SetBaseClip(const Rect& surfaceRect);
    void IntersectClip(const Rect& logicalRect);
    void ResetClip();
    // The area drawing may reach, in logical coordinates (empty if none).
    Rect ClipBox() const;

    // Selected objects; each Select returns the previous one. A null font or
    // palette means the default one.
    std::shared_ptr<const Font> SelectFont(std::shared_ptr<const Font> font);
    std::shared_ptr<const Brush> SelectBrush(std::shared_ptr<const Brush> brush);
    std::shared_ptr<const Palette> SelectPalette(std::shared_ptr<const Palette> palette, bool background);
    const std::shared_ptr<const Font>& SelectedFont() const { return m_font; }
    const std::shared_ptr<const Brush>& SelectedBrush() const { return m_brush; }
    const std::shared_ptr<const Palette>& SelectedPalette() const { return m_palette; }
    // Realises the selected palette: the display is true-colour, so no system
    // palette entry ever changes and this returns 0 (entries changed).
    int RealizePalette();

    ColourRef SetTextColour(ColourRef colour); // returns the previous value
    ColourRef TextColour() const { return m_textColour; }
    ColourRef SetBackgroundColour(ColourRef colour);
    ColourRef BackgroundColour() const { return m_backgroundColour; }
    BackgroundMode SetBackgroundMode(BackgroundMode mode);
    BackgroundMode GetBackgroundMode() const { return m_backgroundMode; }
    uint32_t SetTextAlign(uint32_t flags);
    uint32_t TextAlign() const { return m_textAlign; }
    StretchMode SetStretchMode(StretchMode mode);

    // The pixel a colour value gives in this DC (through its palette).
    Pixel ResolveColour(ColourRef colour) const;

    // Fills with the brush (nothing for the hollow brush). 0 success, non-zero
    // when the brush is null.
    int FillRect(const Rect& rect, const Brush& brush);
    // A one-pixel frame just inside the rectangle. 0 success.
    int FrameRect(const Rect& rect, const Brush& brush);
    // Inverts the RGB of every pixel in the rectangle (carets, selection).
    void InvertRect(const Rect& rect);
    // The dotted focus frame (every other pixel inverted); drawing it twice
    // removes it.
    void DrawFocusRect(const Rect& rect);
    void SetPixel(int32_t x, int32_t y, ColourRef colour);
    // The pixel at logical x,y; 0 outside the surface.
    Pixel GetPixel(int32_t x, int32_t y) const;

    // Draws DIB rows 1:1. The source origin is the DIB's lower-left corner for
    // bottom-up DIBs (ySrc counts rows from the bottom) and its upper-left for
    // top-down ones. `dib.bits` holds `numScans` rows starting at scan line
    // `startScan` (counted from the bottom for bottom-up DIBs); numScans past
    // the DIB's height is cut to it. Returns the number of scan lines given, 0
    // when the DIB is refused (see CheckDib) or nothing can be drawn.
    int DrawDib(int32_t xDest, int32_t yDest, int32_t width, int32_t height, int32_t xSrc, int32_t ySrc,
        uint32_t startScan, uint32_t numScans, const Dib& dib);
    // Stretches the source rectangle of the DIB onto the destination rectangle,
    // nearest pixel. As for DrawDib, ySrc of a bottom-up DIB counts from the
    // bottom row. Source pixels outside the DIB are not drawn. Returns the
    // DIB's height in scan lines, 0 when refused or a size is not positive.
    int StretchDib(int32_t xDest, int32_t yDest, int32_t wDest, int32_t hDest, int32_t xSrc, int32_t ySrc,
        int32_t wSrc, int32_t hSrc, const Dib& dib, RasterOp op);

    // Combines a rectangle of `source` (its logical coordinates) into this DC.
    // Only pixels inside the source's surface are used. 0 success; non-zero
    // when a size is negative or the source has no surface.
    int Blit(int32_t xDest, int32_t yDest, int32_t width, int32_t height, const DeviceContext& source,
        int32_t xSrc, int32_t ySrc, RasterOp op);
    int StretchBlit(int32_t xDest, int32_t yDest, int32_t wDest, int32_t hDest, const DeviceContext& source,
        int32_t xSrc, int32_t ySrc, int32_t wSrc, int32_t hSrc, RasterOp op);

    // Draws single-byte text at x,y by the DC's text alignment, in the text
    // colour, anti-aliased, over an opaque cell in the background colour when
    // the mode is opaque. 0 success; non-zero when no font is available.
    int TextOut(int32_t x, int32_t y, std::string_view text);
    // Draws text into a rectangle with TEXT_FORMAT_* flags. Returns the height
    // of the text drawn (or measured) in pixels, 0 on failure. With
    // TEXT_FORMAT_CALC_RECT nothing is drawn and `rect` gets the right and
    // bottom the text needs (word-broken within the given width when asked).
    int DrawText(std::string_view text, Rect& rect, uint32_t format);
    // Width and height of single-byte text on one line in the selected font.
    Size TextExtent(std::string_view text) const;
    TextMetrics GetTextMetrics() const;

private:
    const Font* EffectiveFont() const;
    Rect EffectiveClip() const; // surface coordinates

    std::shared_ptr<Surface> m_surface;
    Point m_origin;
    Rect m_baseClip; // surface coordinates
    Rect m_extraClip; // surface coordinates, when m_hasExtraClip
    bool m_hasExtraClip = false;
    std::shared_ptr<const Font> m_font;
    std::shared_ptr<const Brush> m_brush;
    std::shared_ptr<const Palette> m_palette;
    ColourRef m_textColour = Rgb(0, 0, 0);
    ColourRef m_backgroundColour = Rgb(255, 255, 255);
    BackgroundMode m_backgroundMode = BackgroundMode::Opaque;
    uint32_t m_textAlign = TEXT_ALIGN_LEFT | TEXT_ALIGN_TOP;
    StretchMode m_stretchMode = StretchMode::ColourOnColour;
};

} // namespace platform::gdi
