// Internal: the FreeType side of a Font, shared by font.cpp and text.cpp.
#pragma once

#include "platform/gdi/gdi.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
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
    ~Impl();

    // The glyphs of `text`, rendered on first use. The pointers stay valid for
    // the font's lifetime: the cache holds one entry per byte value and never
    // evicts.
    void GetGlyphs(std::string_view text, std::vector<const Glyph*>& out);
    const Glyph& GetGlyph(uint8_t ch);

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
};

} // namespace platform::gdi
