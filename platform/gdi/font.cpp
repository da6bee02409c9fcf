// Fonts: files added by path, system fonts found with fontconfig, sizes in the
// program's convention (negative height = em size, positive = cell height),
// and glyphs rendered by FreeType into a per-font cache.
#include "platform/gdi/font_impl.h"

#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <strings.h>

namespace platform::gdi {

namespace {

    // Characters 0x80-0x9F of the program's single-byte text (Windows-1252);
    // 0 where that code page has no character. The rest equals Latin-1.
    constexpr std::array<uint16_t, 32> CP1252_HIGH = {
        0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0, //
        0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178, //
    };

    uint32_t CodePointOf(uint8_t ch)
    {
        // Bytes 0x80-0x9F go through the table; every other byte is already its Latin-1 code
        // point.
        return (ch >= 0x80 && ch < 0xA0) ? CP1252_HIGH[ch - 0x80] : ch;
    }

    // One entry per distinct path. addCount counts AddFontFile calls, and the entry is erased when
    // RemoveFontFile brings it to zero. The bytes are shared with fonts created from the file, so
    // FreeType's memory faces stay valid after removal. faces holds only scalable faces that have
    // a family name.
    struct AddedFile {
        std::string path;
        int addCount = 0;
        std::shared_ptr<const std::vector<uint8_t>> bytes;
        struct Face {
            std::string family;
            long index = 0;
            bool bold = false;
            bool italic = false;
        };
        std::vector<Face> faces;
    };

    // Process-wide font state. FT_New_*_Face and FT_Done_Face on one library
    // must not run concurrently, so they happen under m_mutex too.
    class Registry {
    public:
        static Registry& Get()
        {
            // Never destroyed: fonts held in other static objects may outlive it.
            static Registry* registry = new Registry;
            return *registry;
        }

        std::mutex& Mutex() { return m_mutex; }

        // Initialised lazily under m_mutex. A failed init leaves null and is tried again on the
        // next call.
        FT_Library LibraryLocked()
        {
            if (!m_library && FT_Init_FreeType(&m_library) != 0)
                m_library = nullptr;
            return m_library;
        }

        std::vector<AddedFile>& FilesLocked() { return m_files; }

        std::mutex& FontconfigMutex() { return m_fontconfigMutex; }

        // Called under the fontconfig mutex. A failed FcInit also becomes Finished, so it is never
        // retried. On success, an exit handler marks Finished under the same mutex before FcFini,
        // so later matches return false instead of using finished state.
        bool FontconfigReadyLocked()
        {
            if (m_fontconfigState == FontconfigState::NotStarted) {
                m_fontconfigState = FcInit() == FcTrue ? FontconfigState::Ready : FontconfigState::Finished;
                if (m_fontconfigState == FontconfigState::Ready)
                    std::atexit([] {
                        Registry& registry = Get();
                        std::lock_guard lock(registry.m_fontconfigMutex);
                        registry.m_fontconfigState = FontconfigState::Finished;
                        FcFini();
                    });
            }
            return m_fontconfigState == FontconfigState::Ready;
        }

    private:
        enum class FontconfigState { NotStarted, Ready, Finished };
        std::mutex m_fontconfigMutex;
        FontconfigState m_fontconfigState = FontconfigState::NotStarted;
        std::mutex m_mutex;
        FT_Library m_library = nullptr;
        std::vector<AddedFile> m_files;
    };

    // Returns 1 when the file cannot be opened or read, and 2 when it is empty or over
    // FONT_FILE_MAX_BYTES. AddFontFile passes these codes on.
    int ReadWholeFile(const std::string& path, std::vector<uint8_t>& out)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return 1;
        in.seekg(0, std::ios::end);
        std::streamoff size = in.tellg();
        if (size <= 0 || uint64_t(size) > FONT_FILE_MAX_BYTES)
            return 2;
        in.seekg(0);
        out.resize(size_t(size));
        if (!in.read(reinterpret_cast<char*>(out.data()), size))
            return 1;
        return 0;
    }

    // A face comes from memory when bytes is set, otherwise from path.
    struct FaceSource {
        std::shared_ptr<const std::vector<uint8_t>> bytes; // or a path
        std::string path;
        long index = 0;
    };

    // A face of an added file whose family matches, preferring the style asked for.
    bool FindAddedLocked(const FontDesc& desc, FaceSource& source)
    {
        if (desc.face.empty())
            return false;
        const bool wantBold = desc.weight >= 600;
        int bestScore = -1;
        for (const AddedFile& file : Registry::Get().FilesLocked()) {
            for (const AddedFile::Face& face : file.faces) {
                if (strcasecmp(face.family.c_str(), desc.face.c_str()) != 0)
                    continue;
                int score = (face.bold == wantBold) * 2 + (face.italic == desc.italic);
                if (score > bestScore) {
                    bestScore = score;
                    source = { file.bytes, {}, face.index };
                }
            }
        }
        return bestScore >= 0;
    }

    // fontconfig's best scalable match; it always finds something while any
    // font is installed ("System" and unknown families give the default sans).
    bool FindSystemFont(const FontDesc& desc, FaceSource& source)
    {
        // fontconfig is started on first use and finished at exit (it would
        // otherwise leave its parsed configuration allocated); matching after
        // that finds nothing.
        Registry& registry = Registry::Get();
        std::lock_guard lock(registry.FontconfigMutex());
        if (!registry.FontconfigReadyLocked())
            return false;
        FcPattern* pattern = FcPatternCreate();
        if (!pattern)
            return false;
        // An empty face name asks for the generic sans family.
        const std::string family = desc.face.empty() ? "sans-serif" : desc.face;
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, desc.weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, desc.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        // Configuration and default substitutions must run on the pattern before matching.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        if (!match)
            return false;
        FcChar8* file = nullptr;
        int index = 0;
        bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
        if (found) {
            source.path = reinterpret_cast<const char*>(file);
            // Without an index in the match, the face index stays at its default of 0.
            if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch)
                source.index = index;
        }
        FcPatternDestroy(match);
        return found;
    }

    int32_t RoundToInt(double v)
    {
        return int32_t(std::lround(v));
    }

    // Sizes the face and fills the metrics. False when the face cannot be scaled.
    bool SizeFace(Font::Impl& impl, const FontDesc& desc)
    {
        FT_Face face = impl.face;
        if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0)
            return false;
        const double unitsPerEm = face->units_per_EM;
        double ascentUnits = face->ascender;
        double descentUnits = -double(face->descender);
        double averageUnits = 0;
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        if (os2 && os2->version != 0xFFFF) {
            if (os2->usWinAscent + os2->usWinDescent > 0) {
                ascentUnits = os2->usWinAscent;
                descentUnits = os2->usWinDescent;
            }
            averageUnits = os2->xAvgCharWidth;
        }
        const double cellUnits = ascentUnits + descentUnits;
        if (cellUnits <= 0)
            return false;

        // Height 0 means 16. Negative is the em size, positive the whole cell. With units_per_EM
        // 2048, Win ascent 1900 and descent 500, a cell of 24 gives an em of 24 * 2048 / 2400 =
        // 20.48.
        const int32_t cell = desc.height == 0 ? 16 : desc.height;
        // A positive height is the whole cell: scale the em so that ascent plus
        // descent fill it.
        const double emHeight = cell < 0 ? -double(cell) : cell * unitsPerEm / cellUnits;
        double emWidth = emHeight;
        // With desc.width 8, an average width of 1000 units and 2048 units per em, emWidth =
        // 16.384. Without an average width, twice the width is used.
        if (desc.width > 0 && averageUnits > 0)
            emWidth = desc.width * unitsPerEm / averageUnits;
        else if (desc.width > 0)
            emWidth = desc.width * 2.0;
        // Sizes are in 26.6 fixed point, and 72 dpi makes points equal pixels.
        if (FT_Set_Char_Size(
                face, FT_F26Dot6(std::lround(emWidth * 64)), FT_F26Dot6(std::lround(emHeight * 64)), 72, 72)
            != 0)
            return false;

        TextMetrics& m = impl.metrics;
        m.ascent = RoundToInt(ascentUnits * emHeight / unitsPerEm);
        // Continuing the example: ascent = round(1900 * 20.48 / 2048) = 19, and the descent takes
        // the remainder, 5, so the height is exactly 24. Internal leading is 24 - 20 = 4.
        if (cell > 0) {
            m.height = cell;
            m.descent = cell - m.ascent;
        } else {
            m.descent = RoundToInt(descentUnits * emHeight / unitsPerEm);
            m.height = m.ascent + m.descent;
        }
        m.internalLeading = std::max(0, m.height - RoundToInt(emHeight));
        m.averageCharWidth = desc.width > 0 ? desc.width
            : averageUnits > 0              ? RoundToInt(averageUnits * emWidth / unitsPerEm)
                                            : RoundToInt(emWidth / 2);
        m.maxCharWidth = RoundToInt(face->max_advance_width * emWidth / unitsPerEm);
        return true;
    }

} // namespace

// Returns 0 on success, including a repeat add, which only raises the count and reports the first
// face's family. Returns 1 or 2 from the read, 3 without a FreeType library, and 4 when no
// scalable named face is found.
int AddFontFile(const std::string& path, std::string* family)
{
    Registry& registry = Registry::Get();
    {
        std::lock_guard lock(registry.Mutex());
        for (AddedFile& file : registry.FilesLocked()) {
            if (file.path == path) {
                ++file.addCount;
                if (family && !file.faces.empty())
                    *family = file.faces.front().family;
                return 0;
            }
        }
    }
    // Read outside the lock: the file system may be slow.
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    if (int rc = ReadWholeFile(path, *bytes); rc != 0)
        return rc;

    std::lock_guard lock(registry.Mutex());
    FT_Library library = registry.LibraryLocked();
    if (!library)
        return 3;
    AddedFile added { path, 1, bytes, {} };
    long faceCount = 1;
    // The face count is known only after the first face opens, and at most 64 faces are examined.
    for (long i = 0; i < faceCount && i < 64; ++i) {
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(library, bytes->data(), FT_Long(bytes->size()), i, &face) != 0)
            break;
        faceCount = face->num_faces;
        if (face->family_name && FT_IS_SCALABLE(face)) {
            added.faces.push_back({ face->family_name, i, (face->style_flags & FT_STYLE_FLAG_BOLD) != 0,
                (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0 });
        }
        // Faces are opened only to read their names and styles; fonts open their own.
        FT_Done_Face(face);
    }
    if (added.faces.empty())
        return 4;
    if (family)
        *family = added.faces.front().family;
    registry.FilesLocked().push_back(std::move(added));
    return 0;
}

// Returns 1 for a path that was never added. Fonts already created keep the file's bytes.
int RemoveFontFile(const std::string& path)
{
    Registry& registry = Registry::Get();
    std::lock_guard lock(registry.Mutex());
    auto& files = registry.FilesLocked();
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (it->path != path)
            continue;
        if (--it->addCount == 0)
            files.erase(it);
        return 0;
    }
    return 1;
}

// Closed under the registry mutex because face creation and release on one library must not
// overlap.
Font::Impl::~Impl()
{
    if (!face)
        return;
    std::lock_guard lock(Registry::Get().Mutex());
    FT_Done_Face(face);
}

// Caller holds m_mutex. A glyph is stored even when loading or rendering fails, leaving zero size
// and advance, so a failure is cached and not retried.
const Glyph& Font::Impl::LoadLocked(uint8_t ch)
{
    auto glyph = std::make_unique<Glyph>();
    FT_Int32 loadFlags = antialiased ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO;
    // Index 0 is FreeType's missing-glyph face for characters the font lacks.
    FT_UInt index = FT_Get_Char_Index(face, CodePointOf(ch));
    if (FT_Load_Glyph(face, index, loadFlags) == 0) {
        FT_GlyphSlot slot = face->glyph;
        // Synthetic bold and slant are applied before the advance is read.
        if (embolden)
            FT_GlyphSlot_Embolden(slot);
        if (oblique)
            FT_GlyphSlot_Oblique(slot);
        // 26.6 rounding to the nearest pixel: an advance of 650 gives (650 + 32) >> 6 = 10.
        glyph->advance = int32_t((slot->advance.x + 32) >> 6);
        if (FT_Render_Glyph(slot, antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0) {
            const FT_Bitmap& bitmap = slot->bitmap;
            glyph->left = slot->bitmap_left;
            glyph->top = slot->bitmap_top;
            glyph->width = int32_t(bitmap.width);
            glyph->rows = int32_t(bitmap.rows);
            // One coverage byte per pixel in tightly packed rows, whatever the bitmap's pitch.
            // Pixel modes other than mono and gray leave zeros.
            glyph->coverage.resize(size_t(bitmap.width) * bitmap.rows);
            for (unsigned y = 0; y < bitmap.rows; ++y) {
                // A negative pitch means the rows are stored bottom first.
                const unsigned char* src = bitmap.pitch >= 0
                    ? bitmap.buffer + size_t(y) * size_t(bitmap.pitch)
                    : bitmap.buffer + size_t(bitmap.rows - 1 - y) * size_t(-bitmap.pitch);
                uint8_t* dst = glyph->coverage.data() + size_t(y) * bitmap.width;
                for (unsigned x = 0; x < bitmap.width; ++x) {
                    // Mono bits become 0 or 255. Gray levels scale to 0..255, so with 16 levels,
                    // 15 becomes 255.
                    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                        dst[x] = ((src[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
                    else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
                        dst[x] = uint8_t(bitmap.num_grays == 256
                                ? src[x]
                                : src[x] * 255 / std::max(1u, bitmap.num_grays - 1u));
                }
            }
        }
    }
    // The advance is also stored in the atomic table, where -1 means not yet loaded.
    m_advances[ch].store(glyph->advance, std::memory_order_relaxed);
    m_glyphs[ch] = std::move(glyph);
    return *m_glyphs[ch];
}

Font::Impl::Impl()
{
    for (auto& advance : m_advances)
        advance.store(-1, std::memory_order_relaxed);
}

// Entries are only filled while empty, so the returned reference stays put afterwards.
const Glyph& Font::Impl::GetGlyph(uint8_t ch)
{
    std::lock_guard lock(m_mutex);
    return m_glyphs[ch] ? *m_glyphs[ch] : LoadLocked(ch);
}

// One lock covers the whole string, not one per character.
void Font::Impl::GetGlyphs(std::string_view text, std::vector<const Glyph*>& out)
{
    out.clear();
    out.reserve(text.size());
    std::lock_guard lock(m_mutex);
    for (char c : text) {
        uint8_t ch = uint8_t(c);
        out.push_back(m_glyphs[ch] ? m_glyphs[ch].get() : &LoadLocked(ch));
    }
}

Font::Font(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

Font::~Font() = default;

// Returns null for out-of-range sizes, when no face matches, when the library or face cannot be
// opened, and when the face cannot be sized. Added files are searched first under the registry
// mutex; fontconfig uses its own mutex.
std::shared_ptr<const Font> Font::Create(const FontDesc& desc)
{
    if (desc.height < -FONT_MAX_PIXELS || desc.height > FONT_MAX_PIXELS || desc.width < 0
        || desc.width > FONT_MAX_PIXELS)
        return nullptr;
    FaceSource source;
    bool found;
    {
        std::lock_guard lock(Registry::Get().Mutex());
        found = FindAddedLocked(desc, source);
    }
    if (!found && !FindSystemFont(desc, source))
        return nullptr;

    auto impl = std::make_unique<Impl>();
    {
        // Locked again because FT_New_*_Face must not run alongside other face creation or
        // release.
        std::lock_guard lock(Registry::Get().Mutex());
        FT_Library library = Registry::Get().LibraryLocked();
        if (!library)
            return nullptr;
        FT_Error error = source.bytes ? FT_New_Memory_Face(library, source.bytes->data(),
                             FT_Long(source.bytes->size()), source.index, &impl->face)
                                      : FT_New_Face(library, source.path.c_str(), source.index, &impl->face);
        if (error != 0) {
            // Reset so the destructor does not release a face that was never opened.
            impl->face = nullptr;
            return nullptr;
        }
    }
    // Keeps a memory face's bytes alive even if the file is removed later.
    impl->bytes = source.bytes;
    impl->family = impl->face->family_name ? impl->face->family_name : "";
    impl->underline = desc.underline;
    impl->antialiased = desc.antialiased;
    // Synthesise the style when the matched face lacks it.
    impl->embolden = desc.weight >= 600 && !(impl->face->style_flags & FT_STYLE_FLAG_BOLD);
    impl->oblique = desc.italic && !(impl->face->style_flags & FT_STYLE_FLAG_ITALIC);
    if (!SizeFace(*impl, desc))
        return nullptr;
    return std::make_shared<const Font>(std::move(impl));
}

std::shared_ptr<const Font> Font::Default()
{
    // Built once and shared; if creation fails, the null result is kept too.
    static const std::shared_ptr<const Font> font = [] {
        FontDesc desc;
        desc.height = 16;
        desc.face = "System";
        return Create(desc);
    }();
    return font;
}

const TextMetrics& Font::Metrics() const
{
    return m_impl->metrics;
}

const std::string& Font::FamilyName() const
{
    return m_impl->family;
}

int32_t Font::Advance(uint8_t ch) const
{
    return m_impl->GetGlyph(ch).advance;
}

Size Font::Extent(std::string_view text) const
{
    // Summed in 64 bits and capped at INT32_MAX. The height is always the cell height, even for
    // empty text.
    int64_t width = 0;
    for (char c : text)
        width += m_impl->AdvanceOf(uint8_t(c));
    return { int32_t(std::min<int64_t>(width, INT32_MAX)), m_impl->metrics.height };
}

} // namespace platform::gdi
