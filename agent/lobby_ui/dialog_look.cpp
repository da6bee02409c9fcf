// The skinned look of the lobby's small dialogs.
#include "agent/lobby_ui/dialog_look.h"

#include "agent/window/agent_window.h"
#include "agent/state/options.h"
#include "agent/window/wardling.h"
#include "agent/graphics/paint.h"
#include "agent/graphics/palette.h"
#include "agent/graphics/theme.h"
#include "agent/lobby_ui/dialog_skin.h"
#include "platform/window/dialog.h"

namespace agent::ui {

using namespace platform::window;
using platform::gdi::Rect;

namespace {

    // Palette entries of the message text fields: black text on entry 187.
    constexpr uint16_t FIELD_TEXT_ENTRY = 0;
    constexpr uint16_t FIELD_BACK_ENTRY = 187;

    // The program palette is selected and realised before painting, so the picture's colours map
    // onto it; the picture's look.source part is stretched over the whole client rectangle.
    void EraseWithPicture(Hwnd dialog, platform::gdi::DeviceContext& dc, const DialogLook& look)
    {
        Rect client;
        GetClientRect(dialog, client);
        auto palette = agent::graphics::ProgramPalette();
        if (palette) {
            dc.SelectPalette(palette, true);
            (void)agent::graphics::RealizeProgramPalette(dc, true);
        }
        auto picture = agent::graphics::ThemePicture(look.picture);
        agent::graphics::PaintPicture(dc, client, picture.get(), look.source, palette);
    }

    // The zero check keeps unused slots from matching: with fieldIds {0, 0}, a control whose id is
    // 0 is still not a field.
    bool IsField(const DialogLook& look, int id)
    {
        return id != 0 && (id == look.fieldIds[0] || id == look.fieldIds[1]);
    }

    // Text fields come first: palette colours, opaque, and the message brush. Any other control
    // gets a white caption, or yellow for the highlighted one. WhiteOnBlack returns the black
    // stock brush, and otherwise the hollow brush lets the picture show through.
    LResult CaptionColours(platform::gdi::DeviceContext& dc, int controlId, const DialogLook& look)
    {
        using namespace platform::gdi;
        if (IsField(look, controlId)) {
            if (auto palette = agent::graphics::ProgramPalette())
                dc.SelectPalette(palette, true);
            dc.SetTextColour(PaletteIndex(FIELD_TEXT_ENTRY));
            dc.SetBackgroundColour(PaletteIndex(FIELD_BACK_ENTRY));
            dc.SetBackgroundMode(BackgroundMode::Opaque);
            return BrushResult(agent::core::GetProgramBrush(agent::core::ProgramBrush::Message).get());
        }
        if (look.decorativeFont) {
            if (auto font = agent::core::DecorativeFont())
                dc.SelectFont(font);
        }
        // A highlightId of 0 highlights nothing, even for a control whose id is 0.
        bool highlight = look.highlightId != 0 && controlId == look.highlightId;
        dc.SetTextColour(highlight ? Rgb(255, 255, 0) : Rgb(255, 255, 255));
        if (look.captions == DialogLook::Captions::WhiteOnBlack) {
            dc.SetBackgroundColour(Rgb(0, 0, 0));
            dc.SetBackgroundMode(BackgroundMode::Opaque);
            return BrushResult(GetStockBrush(StockBrush::Black).get());
        }
        dc.SetBackgroundMode(BackgroundMode::Transparent);
        return BrushResult(GetStockBrush(StockBrush::Hollow).get());
    }

} // namespace

// Palette messages are tried first. The skin handles only erase, static and edit colours, and the
// button press; any other message returns false, so the dialog's own procedure handles it.
bool HandleDialogLook(
    Hwnd dialog, uint32_t message, WParam wParam, LParam lParam, const DialogLook& look, intptr_t& result)
{
    if (HandleSkinPalette(dialog, message, wParam, result))
        return true;
    switch (message) {
    case WM_ERASEBKGND:
        EraseWithPicture(dialog, *reinterpret_cast<Hdc>(wParam), look);
        // A dialog procedure reports a message's answer through DWLP_MSGRESULT; 1 says the
        // background has been erased.
        SetWindowLongPtr(dialog, DWLP_MSGRESULT, 1);
        result = 1;
        return true;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
        // lParam is the control's window, and its id decides between the field colours and the
        // caption colours.
        result = CaptionColours(
            *reinterpret_cast<Hdc>(wParam), GetDlgCtrlID(reinterpret_cast<Hwnd>(lParam)), look);
        return true;
    case WM_LBUTTONDOWN:
        // Dragged anywhere, as if by its caption.
        DefWindowProc(dialog, WM_NCLBUTTONDOWN, HTCAPTION, lParam);
        result = 1;
        return true;
    default:
        return false;
    }
}

void PlaceDialog(Hwnd dialog, int32_t x, int32_t y)
{
    Rect client;
    GetClientRect(dialog, client);
    MoveWindow(dialog, x, y, client.Width(), client.Height(), true);
}

void CentreDialog(Hwnd dialog)
{
    Rect client;
    GetClientRect(dialog, client);
    agent::core::ScreenSize screen = agent::core::GetScreenSize();
    // Example: an 800 x 600 screen and a 400 x 300 client area place the dialog at 200, 150.
    PlaceDialog(dialog, screen.width / 2 - client.Width() / 2, screen.height / 2 - client.Height() / 2);
    BringWindowToTop(dialog);
}

void HandleQueuedMessages()
{
    Msg msg;
    // It removes and dispatches without translating, and returns as soon as the queue is empty; it
    // never waits for new messages.
    while (PeekMessage(msg, PM_REMOVE))
        DispatchMessage(msg);
}

} // namespace agent::ui
