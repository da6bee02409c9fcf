// The program's logical palette: built from a picture's colour table, and the
// palette handling every window shares (select and realise the palette before
// painting, and answer the palette messages). The window procedures call these
// helpers; on a true-colour display realising changes no entry, so nothing
// ever needs repainting, but the calls are kept so 8-bit semantics hold.
#pragma once

#include "agent/graphics/picture.h"
#include "platform/gdi/gdi.h"

#include <cstdint>
#include <memory>

namespace agent::graphics {

// A palette made from the picture's colour table (red, green and blue from
// bytes 2, 1 and 0 of each entry, flags 0); null for a null picture or one
// without a colour table.
[[nodiscard]] std::shared_ptr<const platform::gdi::Palette> BuildPalette(const Picture* picture);

// Selects the program palette into `dc` (as a background palette, or as the
// foreground one) and realises it. Returns the number of palette entries that
// changed, which tells the caller whether to repaint; 0 also when there is no
// program palette.
int RealizeProgramPalette(platform::gdi::DeviceContext& dc, bool background);

// The palette messages a window receives.
enum class PaletteMessage {
    QueryNewPalette, // the window may realise its palette as the foreground window
    PaletteIsChanging, // another window is about to change the system palette
    PaletteChanged, // another window has changed the system palette
};

struct PaletteAnswer {
    intptr_t result = 0; // what the window procedure answers
    bool repaint = false; // invalidate (and erase) the whole window
};

// The palette handling common to all windows. `dc` is a device context of the
// window (the caller gets and releases it); `fromThisWindow` is true when the
// change notification was caused by the window itself, which is then ignored.
// Query-new-palette realises the program palette in the foreground and
// answers 1; the two change notifications realise it in the background and
// answer 0.
PaletteAnswer HandlePaletteMessage(
    platform::gdi::DeviceContext& dc, PaletteMessage message, bool fromThisWindow);

} // namespace agent::graphics
