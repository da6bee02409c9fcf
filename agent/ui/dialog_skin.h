// What the chat window and the information dialog share as skinned,
// captionless dialogs: the palette messages and dragging by the surface.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

#include <cstdint>
#include <span>

namespace agent::ui {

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
