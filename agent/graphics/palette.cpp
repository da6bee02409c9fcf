// Building the program palette and the palette handling shared by all windows.
#include "agent/graphics/palette.h"

#include "agent/graphics/theme.h"

#include <vector>

namespace agent::graphics {

using platform::gdi::DeviceContext;
using platform::gdi::Palette;
using platform::gdi::PaletteEntry;

std::shared_ptr<const Palette> BuildPalette(const Picture* picture)
{
    if (!picture)
        return nullptr;
    const uint32_t count = picture->ColourCount();
    if (count == 0)
        return nullptr;
    const size_t entrySize = picture->HasCoreHeader() ? 3 : 4;
    const std::span<const uint8_t> table = picture->ColourTable();
    // The picture was checked when it was made: its table holds `count` entries.
    std::vector<PaletteEntry> entries(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = table.data() + size_t(i) * entrySize;
        entries[i] = PaletteEntry { entry[2], entry[1], entry[0], 0 };
    }
    return Palette::Create(entries);
}

int RealizeProgramPalette(DeviceContext& dc, bool background)
{
    auto palette = ProgramPalette();
    if (!palette)
        return 0;
    dc.SelectPalette(palette, background);
    return dc.RealizePalette();
}

PaletteAnswer HandlePaletteMessage(DeviceContext& dc, PaletteMessage message, bool fromThisWindow)
{
    PaletteAnswer answer;
    switch (message) {
    case PaletteMessage::QueryNewPalette:
        // Unrealising first matters only on a palette device; realising again
        // in the foreground is what claims the colours.
        answer.repaint = RealizeProgramPalette(dc, false) > 0;
        answer.result = 1;
        break;
    case PaletteMessage::PaletteIsChanging:
    case PaletteMessage::PaletteChanged:
        // The window's own realisation caused it: realising again would loop.
        if (!fromThisWindow)
            answer.repaint = RealizeProgramPalette(dc, true) > 0;
        answer.result = 0;
        break;
    }
    return answer;
}

} // namespace agent::graphics
