// Drawing helpers the controls share: the parent's choice of colours and
// brush (WM_CTLCOLOR*), and simple raised or sunken edges.
#include "platform/window/window_internal.h"

namespace platform::window::detail {

const gdi::Brush* ControlColour(Hwnd control, Hdc hdc, uint32_t message)
{
    Hwnd parent = GetParent(control);
    LResult r = parent
        ? SendMessage(parent, message, reinterpret_cast<WParam>(hdc), reinterpret_cast<LParam>(control))
        : DefWindowProc(control, message, reinterpret_cast<WParam>(hdc), reinterpret_cast<LParam>(control));
    if (r == 0) {
        // A parent that leaves the colours alone gets the defaults.
        r = DefWindowProc(control, message, reinterpret_cast<WParam>(hdc), reinterpret_cast<LParam>(control));
    }
    return BrushFromResult(r);
}

void DrawEdge(Hdc hdc, const Rect& rect, bool sunken)
{
    auto light = gdi::GetStockBrush(gdi::StockBrush::White);
    auto dark = gdi::GetStockBrush(gdi::StockBrush::Gray);
    const gdi::Brush& topLeft = sunken ? *dark : *light;
    const gdi::Brush& bottomRight = sunken ? *light : *dark;
    hdc->FillRect(Rect { rect.left, rect.top, rect.right, rect.top + 1 }, topLeft);
    hdc->FillRect(Rect { rect.left, rect.top, rect.left + 1, rect.bottom }, topLeft);
    hdc->FillRect(Rect { rect.left, rect.bottom - 1, rect.right, rect.bottom }, bottomRight);
    hdc->FillRect(Rect { rect.right - 1, rect.top, rect.right, rect.bottom }, bottomRight);
}

} // namespace platform::window::detail
