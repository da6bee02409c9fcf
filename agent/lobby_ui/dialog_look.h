// The look the lobby's small dialogs share: a theme picture as background
// (drawn with the program palette), captions drawn over it, dragged by any
// point, and the program palette realised on the palette messages. Each dialog
// offers its messages here first.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

#include <cstdint>

namespace agent::ui {

struct DialogLook {
    enum class Captions {
        WhiteOnBlack, // white on black, opaque (the waiting dialog)
        WhiteOverPicture, // white, transparent, the picture shows through
    };
    int picture = 0; // theme picture slot of the background
    platform::gdi::Rect source; // its part stretched onto the client area
    Captions captions = Captions::WhiteOverPicture;
    bool decorativeFont = false; // captions in the lobby's decorative font
    // A control whose caption is yellow (0 for none).
    int highlightId = 0;
    // Up to two text fields drawn black on palette entry 187 with the message
    // brush (0 for none).
    int fieldIds[2] { 0, 0 };
};

// Handles the background, caption colours, dragging and palette messages for
// a dialog of look `look`. True when the message was handled (`result` then
// holds the dialog procedure's answer).
bool HandleDialogLook(platform::window::Hwnd dialog, uint32_t message, platform::window::WParam wParam,
    platform::window::LParam lParam, const DialogLook& look, intptr_t& result);

// Sizes the window to its client size and places it at x, y.
void PlaceDialog(platform::window::Hwnd dialog, int32_t x, int32_t y);

// Places the dialog so that its centre is the screen's centre.
void CentreDialog(platform::window::Hwnd dialog);

// Handles what is still queued for the calling thread. A worker thread calls
// it when its modal dialog has ended and before it goes on with other work,
// so that whatever was sent along with the press that ended the dialog (an
// automation client waiting for the press to be handled, for one) is not
// left waiting for a loop that no longer runs.
void HandleQueuedMessages();

} // namespace agent::ui
