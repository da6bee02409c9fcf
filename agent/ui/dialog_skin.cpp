// Shared behaviour of the skinned dialogs of the lobby's commands.
#include "agent/ui/dialog_skin.h"

#include "agent/core/agent_window.h"
#include "platform/window/dialog.h"
#include "platform/window/messages.h"

namespace agent::ui {

using namespace platform::window;

// A dialog procedure hands back a message's answer through DWLP_MSGRESULT and returns nonzero to
// claim the message, hence the store and `result` set to 1.
bool HandleSkinPalette(Hwnd dialog, uint32_t message, WParam wParam, intptr_t& result)
{
    LResult answer = 0;
    if (!agent::core::HandleProgramPaletteMessage(dialog, message, wParam, answer))
        return false;
    SetWindowLongPtr(dialog, DWLP_MSGRESULT, answer);
    result = 1;
    return true;
}

void DragDialog(Hwnd dialog, LParam lParam)
{
    // With HTCAPTION the default procedure runs the system's move loop until the button is
    // released.
    DefWindowProc(dialog, WM_NCLBUTTONDOWN, HTCAPTION, lParam);
}

void PlaceControls(Hwnd dialog, std::span<const ControlPlace> places)
{
    for (const ControlPlace& place : places)
        MoveWindow(GetDlgItem(dialog, place.id), place.x, place.y, place.width, place.height, false);
}

// Both ends count: with the box (0, 0, 10, 20) the point (10, 20) is inside and (11, 20) is not.
bool InBox(LParam point, int left, int top, int right, int bottom)
{
    int x = XFromLParam(point);
    int y = YFromLParam(point);
    return x >= left && x <= right && y >= top && y <= bottom;
}

} // namespace agent::ui
