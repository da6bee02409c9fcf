// The skinned dialogs' shared look (see dialog_skin.h).
#include "agent/ui/dialog_skin.h"

#include "agent/core/agent_window.h"
#include "agent/graphics/paint.h"
#include "agent/graphics/theme.h"
#include "platform/window/dialog.h"

namespace agent::ui {

using namespace platform::window;

bool HandleDialogSkinMessage(
    Hwnd dialog, uint32_t message, WParam wParam, LParam lParam, const DialogSkin& skin, intptr_t& result)
{
    LResult paletteResult = 0;
    if (agent::core::HandleProgramPaletteMessage(dialog, message, wParam, paletteResult)) {
        SetWindowLongPtr(dialog, DWLP_MSGRESULT, paletteResult);
        result = 1;
        return true;
    }
    switch (message) {
    case WM_ERASEBKGND: {
        Rect client;
        GetClientRect(dialog, client);
        auto picture = agent::graphics::ThemePicture(skin.pictureSlot);
        agent::graphics::PaintPicture(*reinterpret_cast<Hdc>(wParam), client, picture.get(), skin.source,
            agent::graphics::ProgramPalette());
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
    return BrushResult(platform::gdi::GetStockBrush(platform::gdi::StockBrush::Hollow).get());
}

} // namespace agent::ui
