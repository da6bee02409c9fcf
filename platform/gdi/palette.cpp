// The logical palette and the brushes that refer to it.
#include "platform/gdi/gdi.h"

#include <array>

namespace platform::gdi {

// Rejects an empty span and one longer than PALETTE_MAX_ENTRIES, returning null. Otherwise it
// copies the entries into the palette's own vector, so the caller's buffer need not outlive it.
std::shared_ptr<const Palette> Palette::Create(std::span<const PaletteEntry> entries)
{
    if (entries.empty() || entries.size() > PALETTE_MAX_ENTRIES)
        return nullptr;
    return std::make_shared<const Palette>(std::vector<PaletteEntry>(entries.begin(), entries.end()));
}

std::shared_ptr<const Palette> Palette::Default()
{
    // The twenty static colours a palette device always holds: the first ten
    // and the last ten entries of its system palette.
    static const std::shared_ptr<const Palette> palette = [] {
        static constexpr std::array<PaletteEntry, 20> ENTRIES { {
            { 0, 0, 0, 0 },
            { 128, 0, 0, 0 },
            { 0, 128, 0, 0 },
            { 128, 128, 0, 0 },
            { 0, 0, 128, 0 },
            { 128, 0, 128, 0 },
            { 0, 128, 128, 0 },
            { 192, 192, 192, 0 },
            { 192, 220, 192, 0 },
            { 166, 202, 240, 0 },
            { 255, 251, 240, 0 },
            { 160, 160, 164, 0 },
            { 128, 128, 128, 0 },
            { 255, 0, 0, 0 },
            { 0, 255, 0, 0 },
            { 255, 255, 0, 0 },
            { 0, 0, 255, 0 },
            { 255, 0, 255, 0 },
            { 0, 255, 255, 0 },
            { 255, 255, 255, 0 },
        } };
        return Create(ENTRIES);
    }();
    return palette;
}

// Finds the closest entry by squared distance in RGB. The strict < keeps the lowest index on a
// tie. For (130, 0, 0) against the default palette, entry 1 (128, 0, 0) scores 4 and wins. The
// largest possible score, 3 * 255 * 255 = 195075, fits easily in int32_t.
uint32_t Palette::NearestIndex(uint8_t r, uint8_t g, uint8_t b) const
{
    uint32_t best = 0;
    int32_t bestDistance = INT32_MAX;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const PaletteEntry& e = m_entries[i];
        int32_t dr = int32_t(e.red) - r;
        int32_t dg = int32_t(e.green) - g;
        int32_t db = int32_t(e.blue) - b;
        int32_t distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = uint32_t(i);
        }
    }
    return best;
}

// Makes a brush with the flag false. The sixth stock brush is the only one here built with it
// true.
std::shared_ptr<const Brush> Brush::CreateSolid(ColourRef colour)
{
    return std::make_shared<const Brush>(colour, false);
}

std::shared_ptr<const Brush> GetStockBrush(StockBrush which)
{
    // Built once: white, light grey, grey, dark grey and black solid brushes, then the flagged
    // brush.
    static const std::array<std::shared_ptr<const Brush>, 6> BRUSHES {
        Brush::CreateSolid(Rgb(255, 255, 255)),
        Brush::CreateSolid(Rgb(192, 192, 192)),
        Brush::CreateSolid(Rgb(128, 128, 128)),
        Brush::CreateSolid(Rgb(64, 64, 64)),
        Brush::CreateSolid(Rgb(0, 0, 0)),
        std::make_shared<const Brush>(Rgb(0, 0, 0), true),
    };
    // A value outside the table, such as 9, yields the entry indexed by StockBrush::Hollow instead
    // of reading past the array.
    size_t i = size_t(which);
    return i < BRUSHES.size() ? BRUSHES[i] : BRUSHES[size_t(StockBrush::Hollow)];
}

} // namespace platform::gdi
