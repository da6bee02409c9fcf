// The look the lobby's skinned dialogs share (the preferences dialog, the
// filter panel, the chat window, the information dialog): a theme picture stretched over the whole client
// area with the program palette, the palette messages, texts drawn straight onto the picture, and a drag from
// any point of the background.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

#include <cstdint>
#include <span>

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

// Answers the palette messages as every window of the program does. True
// when `message` was one (the answer is then set and `result` is 1).
bool HandleSkinPalette(
    platform::window::Hwnd dialog, uint32_t message, platform::window::WParam wParam, intptr_t& result);

// Starts moving the dialog as if its caption had been pressed.
void DragDialog(platform::window::Hwnd dialog, platform::window::LParam lParam);

// A control's place in its dialog, in client pixels; dialogs move their
// controls there when they open, to line up with their picture.
struct ControlPlace {
    int id;
    int x, y, width, height;
};
void PlaceControls(platform::window::Hwnd dialog, std::span<const ControlPlace> places);

// True when `point` lies in the rectangle from (left, top) to (right, bottom),
// both ends included.
[[nodiscard]] bool InBox(platform::window::LParam point, int left, int top, int right, int bottom);

} // namespace agent::ui
