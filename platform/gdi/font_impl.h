// Internal: the FreeType side of a Font, shared by font.cpp and text.cpp.
#pragma once

#include "platform/gdi/gdi.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <atomic>
#include <mutex>

namespace platform::gdi {

// One rendered character: 8-bit coverage, rows top first.
struct Glyph {
    int32_t left = 0; // from the pen position to the first column
    int32_t top = 0; // from the baseline up to the first row
    int32_t width = 0;
    int32_t rows = 0;
    int32_t advance = 0; // pixels the pen moves on
    std::vector<uint8_t> coverage;
};

struct Font::Impl {
    Impl();
    ~Impl();

    // The glyphs of `text`, rendered on first use. The pointers stay valid for
    // the font's lifetime: the cache holds one entry per byte value and never
    // evicts.
    void GetGlyphs(std::string_view text, std::vector<const Glyph*>& out);
    const Glyph& GetGlyph(uint8_t ch);
    // The advance alone; after the first use of a character it needs no lock.
    int32_t AdvanceOf(uint8_t ch)
    {
        int32_t advance = m_advances[ch].load(std::memory_order_relaxed);
        return advance >= 0 ? advance : GetGlyph(ch).advance;
    }

    FT_Face face = nullptr;
    // The font file's bytes when the face was opened from memory.
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    TextMetrics metrics;
    std::string family;
    bool underline = false;
    bool antialiased = true;
    bool embolden = false;
    bool oblique = false;

private:
    const Glyph& LoadLocked(uint8_t ch);

    // Guards `face` (FreeType faces are not thread-safe) and the cache.
    std::mutex m_mutex;
    std::array<std::unique_ptr<Glyph>, 256> m_glyphs;
    // Copies of the glyphs' advances, -1 until loaded. Relaxed: each value is
    // complete in itself and never changes once set.
    std::array<std::atomic<int32_t>, 256> m_advances;
};

} // namespace platform::gdi
