// The notice box: a modal box with a text and an OK button (dialog 156), run
// on the calling thread.
#pragma once

#include "platform/window/window.h"

namespace agent::core {

// Shows `text` and returns when the box is closed: 1 OK, 2 Cancel (Escape),
// -1 when the box could not be made. The text is copied first.
intptr_t ShowNoticeBox(const char* text);

intptr_t NoticeBoxProc(platform::window::Hwnd dialog, uint32_t message, platform::window::WParam wParam,
    platform::window::LParam lParam);

// The look the agent's small captionless boxes share (the notice box, the
// connection dialogs): the program palette, the dialog background, white
// texts on black, and a drag from any point. True when `message` was one of
// these; the dialog procedure then returns `result`.
bool HandleBoxLookMessage(platform::window::Hwnd dialog, uint32_t message, platform::window::WParam wParam,
    platform::window::LParam lParam, intptr_t& result);

// Moves a box to the middle of the screen and in front.
void CentreBoxOnScreen(platform::window::Hwnd dialog);

} // namespace agent::core
