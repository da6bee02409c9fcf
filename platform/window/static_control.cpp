// The static control: a label drawn left, centred or right, word-wrapped, in
// the colours its parent chooses through WM_CTLCOLORSTATIC. Without SS_NOTIFY
// it lets mouse input through to the window beneath.
#include "platform/window/window_internal.h"

namespace platform::window::detail {

LResult StaticProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
{
    switch (message) {
    case WM_PAINT: {
        PaintStruct ps;
        Hdc hdc = BeginPaint(hwnd, ps);
        if (hdc) {
            Rect client;
            GetClientRect(hwnd, client);
            const gdi::Brush* brush = ControlColour(hwnd, hdc, WM_CTLCOLORSTATIC);
            if (brush) {
                hdc->FillRect(client, *brush);
            }
            uint32_t style = static_cast<uint32_t>(GetWindowLongPtr(hwnd, GWL_STYLE));
            uint32_t format = gdi::TEXT_FORMAT_WORD_BREAK | gdi::TEXT_FORMAT_EXPAND_TABS;
            switch (style & SS_TYPEMASK) {
            case SS_CENTER:
                format |= gdi::TEXT_FORMAT_CENTRE;
                break;
            case SS_RIGHT:
                format |= gdi::TEXT_FORMAT_RIGHT;
                break;
            default:
                break;
            }
            if (style & SS_NOPREFIX) {
                format |= gdi::TEXT_FORMAT_NO_PREFIX;
            }
            if (style & SS_CENTERIMAGE) {
                format = (format & ~gdi::TEXT_FORMAT_WORD_BREAK) | gdi::TEXT_FORMAT_SINGLE_LINE
                    | gdi::TEXT_FORMAT_VCENTRE;
            }
            if (style & WS_DISABLED) {
                hdc->SetTextColour(gdi::Rgb(128, 128, 128));
            }
            std::string text = GetWindowText(hwnd);
            hdc->DrawText(text, client, format);
        }
        EndPaint(hwnd, ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1; // painted with the text, in the parent's colours
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (GetWindowLongPtr(hwnd, GWL_STYLE) & SS_NOTIFY) {
            NotifyParentCommand(hwnd, STN_CLICKED);
        }
        return 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace platform::window::detail
