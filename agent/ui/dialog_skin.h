// The look the lobby's skinned dialogs share (the preferences dialog, the
// filter panel): a theme picture stretched over the whole client area with
// the program palette, the palette messages, texts drawn straight onto the
// picture, and a drag from any point of the background.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

#include <cstdint>

namespace agent::ui {

// The picture a skinned dialog paints its background with: a theme picture
// slot and the part of it that covers the client area.
struct DialogSkin {
    int pictureSlot = 0;
    platform::gdi::Rect source;
};

// Handles the palette messages, the background erase and the drag. True when
// `message` was one of these; the dialog procedure then returns `result`.
bool HandleDialogSkinMessage(platform::window::Hwnd dialog, uint32_t message, platform::window::WParam wParam,
    platform::window::LParam lParam, const DialogSkin& skin, intptr_t& result);

// The answer to WM_CTLCOLORSTATIC for a text drawn onto the picture in
// `colour`: transparent background, hollow brush.
platform::window::LResult TextOnPicture(platform::window::Hdc hdc, platform::gdi::ColourRef colour);

} // namespace agent::ui
