// The skinned dialogs' shared look (see dialog_skin.h).
#include "agent/lobby_ui/dialog_skin.h"

#include "agent/window/agent_window.h"
#include "agent/graphics/paint.h"
#include "agent/graphics/theme.h"
#include "platform/window/dialog.h"
#include "platform/window/messages.h"

namespace agent::ui {

using namespace platform::window;

bool HandleDialogSkinMessage(
    Hwnd dialog, uint32_t message, WParam wParam, LParam lParam, const DialogSkin& skin, intptr_t& result)
{
    // Palette messages are tried first; for them the answer goes into DWLP_MSGRESULT and `result`
    // is 1.
    if (HandleSkinPalette(dialog, message, wParam, result))
        return true;
    switch (message) {
    case WM_ERASEBKGND: {
        Rect client;
        GetClientRect(dialog, client);
        // The `skin.source` part of the theme picture is stretched over the whole client
        // rectangle, drawn with the program palette.
        auto picture = agent::graphics::ThemePicture(skin.pictureSlot);
        agent::graphics::PaintPicture(*reinterpret_cast<Hdc>(wParam), client, picture.get(), skin.source,
            agent::graphics::ProgramPalette());
        // A dialog procedure's real answer goes through DWLP_MSGRESULT; 1 reports the background
        // as erased so nothing paints over the picture, and `result` 1 says the message was
        // handled.
        SetWindowLongPtr(dialog, DWLP_MSGRESULT, 1);
        result = 1;
        return true;
    }
    case WM_LBUTTONDOWN:
        // Dragged anywhere, as if by its caption.
        DefWindowProc(dialog, WM_NCLBUTTONDOWN, HTCAPTION, lParam);
        result = 1;
        return true;
    default:
        return false;
    }
}

LResult TextOnPicture(Hdc hdc, platform::gdi::ColourRef colour)
{
    hdc->SetTextColour(colour);
    hdc->SetBackgroundMode(platform::gdi::BackgroundMode::Transparent);
    // The hollow stock brush leaves the control's background unfilled, so the picture shows
    // through behind the text.
    return BrushResult(platform::gdi::GetStockBrush(platform::gdi::StockBrush::Hollow).get());
}

bool HandleSkinPalette(Hwnd dialog, uint32_t message, WParam wParam, intptr_t& result)
{
    LResult answer = 0;
    if (!agent::core::HandleProgramPaletteMessage(dialog, message, wParam, answer))
        return false;
    // The palette handler's own answer is the message result; `result` only tells the dialog
    // procedure it was handled.
    SetWindowLongPtr(dialog, DWLP_MSGRESULT, answer);
    result = 1;
    return true;
}

void DragDialog(Hwnd dialog, LParam lParam)
{
    DefWindowProc(dialog, WM_NCLBUTTONDOWN, HTCAPTION, lParam);
}

void PlaceControls(Hwnd dialog, std::span<const ControlPlace> places)
{
    for (const ControlPlace& place : places)
        MoveWindow(GetDlgItem(dialog, place.id), place.x, place.y, place.width, place.height, false);
}

bool InBox(LParam point, int left, int top, int right, int bottom)
{
    int x = XFromLParam(point);
    int y = YFromLParam(point);
    // Both edges count: with left 10 and right 20, x 20 is inside and x 21 is not.
    return x >= left && x <= right && y >= top && y <= bottom;
}

} // namespace agent::ui
