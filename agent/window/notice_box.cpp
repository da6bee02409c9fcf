// The notice box, dialog 156: the program's title, a read-only text field and
// an OK button over the dialog background, centred on the screen.
#include "agent/window/notice_box.h"

#include "agent/window/agent_window.h"
#include "agent/state/options.h"
#include "agent/state/text_table.h"
#include "agent/window/wardling.h"
#include "agent/graphics/paint.h"
#include "agent/graphics/theme.h"
#include "agent/resources/dialogs.h"
#include "platform/window/dialog.h"

#include <string>

namespace agent::core {

using namespace platform::window;
using platform::gdi::Rect;

namespace {
    constexpr Rect BACKGROUND_SOURCE { 0, 0, 300, 180 };

    void InitNoticeBox(Hwnd dialog, const char* text)
    {
        SetWindowText(dialog, LoadText("APP_TITLE_STRING")[0]);
        SetDlgItemText(dialog, IDOK, LoadText("MISC_DIALOG_TITLES")[7]);
        SetDlgItemText(dialog, agent::resources::IDC_NOTICE_TEXT, text ? text : "");
        CentreBoxOnScreen(dialog);
    }

    void EraseBox(Hwnd dialog, Hdc hdc)
    {
        Rect client;
        GetClientRect(dialog, client);
        auto background = agent::graphics::ThemePicture(agent::graphics::PICTURE_DIALOG);
        // Drawn without the program palette, as these boxes have always been.
        agent::graphics::PaintPicture(*hdc, client, background.get(), BACKGROUND_SOURCE, nullptr);
    }

    LResult WhiteOnBlack(Hdc hdc)
    {
        hdc->SetTextColour(platform::gdi::Rgb(255, 255, 255));
        hdc->SetBackgroundColour(platform::gdi::Rgb(0, 0, 0));
        hdc->SetBackgroundMode(platform::gdi::BackgroundMode::Opaque);
        return BrushResult(platform::gdi::GetStockBrush(platform::gdi::StockBrush::Black).get());
    }
}

bool HandleBoxLookMessage(Hwnd dialog, uint32_t message, WParam wParam, LParam lParam, intptr_t& result)
{
    LResult paletteResult = 0;
    if (HandleProgramPaletteMessage(dialog, message, wParam, paletteResult)) {
        SetWindowLongPtr(dialog, DWLP_MSGRESULT, paletteResult);
        result = 1;
        return true;
    }
    switch (message) {
    case WM_ERASEBKGND:
        EraseBox(dialog, reinterpret_cast<Hdc>(wParam));
        SetWindowLongPtr(dialog, DWLP_MSGRESULT, 1);
        result = 1;
        return true;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
        result = WhiteOnBlack(reinterpret_cast<Hdc>(wParam));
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

void CentreBoxOnScreen(Hwnd dialog)
{
    Rect client;
    GetClientRect(dialog, client);
    ScreenSize screen = GetScreenSize();
    MoveWindow(dialog, screen.width / 2 - client.Width() / 2, screen.height / 2 - client.Height() / 2,
        client.Width(), client.Height(), true);
    BringWindowToTop(dialog);
}

intptr_t NoticeBoxProc(Hwnd dialog, uint32_t message, WParam wParam, LParam lParam)
{
    intptr_t lookResult = 0;
    if (HandleBoxLookMessage(dialog, message, wParam, lParam, lookResult))
        return lookResult;
    switch (message) {
    case WM_INITDIALOG:
        InitNoticeBox(dialog, reinterpret_cast<const char*>(lParam));
        return 1;
    case WM_COMMAND:
        if (LoWord(wParam) == IDOK) {
            EndDialog(dialog, 1);
            return 1;
        }
        if (LoWord(wParam) == IDCANCEL) {
            EndDialog(dialog, 2);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

intptr_t ShowNoticeBox(const char* text)
{
    // The caller may reuse its buffer as soon as this returns or even before
    // the box is drawn, so the box works on its own copy.
    std::string copy = text ? text : "";
    Hwnd owner = GetSharedWindow(SharedWindow::Lobby);
    if (!owner)
        owner = GetSharedWindow(SharedWindow::Agent);
    // The box runs on the calling thread; a window of another thread cannot be
    // disabled from here, so such an owner is left out (the box is topmost).
    if (owner && !IsWindowOfThisThread(owner))
        owner = nullptr;
    return DialogBoxParam(
        agent::resources::DIALOG_NOTICE_BOX, owner, &NoticeBoxProc, reinterpret_cast<LParam>(copy.c_str()));
}

} // namespace agent::core
