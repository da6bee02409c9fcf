// The button control: push and default push buttons, check boxes and
// owner-drawn buttons. A press captures the mouse; releasing inside clicks
// (BN_CLICKED to the parent). Owner-drawn buttons ask their parent to draw
// with WM_DRAWITEM: the whole face on paint, and the selection or focus
// action alone when only that changed.
#include "platform/window/controls.h"
#include "platform/window/window_internal.h"

namespace platform::window::detail {

namespace {

    // Per-button state, attached in WM_CREATE; Checked reports the check state only for the
    // check-box types and -1 for every other button type.
    class ButtonState : public Extension, public Inspectable {
    public:
        // Changed only by an auto check box's click or by BM_SETCHECK.
        uint32_t check = BST_UNCHECKED;
        bool pushed = false;
        bool focused = false;
        bool tracking = false; // the mouse is captured after a press
        // Set by a space press, so only a space release that follows one clicks.
        bool keyDown = false;
        int Checked(Hwnd hwnd) override
        {
            uint32_t type = static_cast<uint32_t>(GetWindowLongPtr(hwnd, GWL_STYLE)) & BS_TYPEMASK;
            return (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) ? static_cast<int>(check) : -1;
        }
    };

    // Null before WM_CREATE has run, in which case ButtonProc hands every message to
    // DefWindowProc.
    ButtonState* StateOf(Hwnd hwnd)
    {
        return GetExtension<ButtonState>(hwnd);
    }

    // The style's button-type field, compared against BS_* types throughout.
    uint32_t TypeOf(Hwnd hwnd)
    {
        return static_cast<uint32_t>(GetWindowLongPtr(hwnd, GWL_STYLE)) & BS_TYPEMASK;
    }

    // Does nothing without a parent or a DC; itemState is rebuilt from the current state each
    // call.
    void SendDrawItem(Hwnd hwnd, Hdc hdc, uint32_t action, const ButtonState& s)
    {
        Hwnd parent = GetParent(hwnd);
        if (!parent || !hdc) {
            return;
        }
        DrawItemStruct dis;
        dis.controlType = ODT_BUTTON;
        dis.controlId = static_cast<uint32_t>(GetDlgCtrlID(hwnd));
        dis.itemAction = action;
        dis.itemState = (s.pushed ? ODS_SELECTED : 0) | (s.focused ? ODS_FOCUS : 0)
            | (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
        dis.hwndItem = hwnd;
        dis.hdc = hdc;
        GetClientRect(hwnd, dis.rcItem);
        SendMessage(parent, WM_DRAWITEM, dis.controlId, reinterpret_cast<LParam>(&dis));
    }

    void DrawStandard(Hwnd hwnd, Hdc hdc, const ButtonState& s)
    {
        Rect client;
        GetClientRect(hwnd, client);
        const uint32_t type = TypeOf(hwnd);
        const bool enabled = IsWindowEnabled(hwnd);
        // Check boxes ask the parent with WM_CTLCOLORSTATIC, every other type with WM_CTLCOLORBTN.
        const gdi::Brush* brush = ControlColour(
            hwnd, hdc, (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) ? WM_CTLCOLORSTATIC : WM_CTLCOLORBTN);
        if (brush) {
            hdc->FillRect(client, *brush);
        }
        std::string text = GetWindowText(hwnd);
        if (!enabled) {
            hdc->SetTextColour(gdi::Rgb(128, 128, 128));
        }
        if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) {
            // A 13-pixel box centred vertically: with a client height of 23, top = (23 - 13) / 2 =
            // 5.
            int box = 13;
            int top = (client.Height() - box) / 2;
            Rect boxRect = Rect::FromXywh(0, top, box, box);
            hdc->FillRect(boxRect, *gdi::GetStockBrush(gdi::StockBrush::White));
            hdc->FrameRect(boxRect, *gdi::GetStockBrush(gdi::StockBrush::Black));
            if (s.check == BST_CHECKED) {
                auto black = gdi::GetStockBrush(gdi::StockBrush::Black);
                // The tick is seven 1x2 strokes at x = 3..9; y = top + 6, 7, 8 for i = 0..2, then
                // top + 11 - i = 8, 7, 6, 5 for i = 3..6, a short fall and a longer rise.
                for (int i = 0; i < 7; ++i) {
                    int x = 3 + i;
                    int y = top + (i < 3 ? 6 + i : 10 - i + 1);
                    hdc->FillRect(Rect::FromXywh(x, y, 1, 2), *black);
                }
            }
            // The label starts 4 pixels right of the box.
            Rect textRect { box + 4, 0, client.right, client.bottom };
            hdc->SetBackgroundMode(gdi::BackgroundMode::Transparent);
            hdc->DrawText(text, textRect, gdi::TEXT_FORMAT_SINGLE_LINE | gdi::TEXT_FORMAT_VCENTRE);
            if (s.focused) {
                hdc->DrawFocusRect(textRect);
            }
            return;
        }
        // The frame starts at y = 6, so the caption row from y 0 to 14 sits over its top edge.
        if (type == BS_GROUPBOX) {
            hdc->FrameRect(
                Rect { 0, 6, client.right, client.bottom }, *gdi::GetStockBrush(gdi::StockBrush::Gray));
            Rect textRect { 8, 0, client.right, 14 };
            hdc->DrawText(text, textRect, gdi::TEXT_FORMAT_SINGLE_LINE);
            return;
        }
        // Push button: a raised face that sinks while pressed; the default
        // button has an extra black frame.
        Rect face = client;
        if (type == BS_DEFPUSHBUTTON) {
            hdc->FrameRect(face, *gdi::GetStockBrush(gdi::StockBrush::Black));
            face = face.Inflate(-1, -1);
        }
        DrawEdge(hdc, face, s.pushed);
        // The label moves down and right by one pixel while the face is sunken.
        Rect textRect = s.pushed ? face.Offset(1, 1) : face;
        hdc->SetBackgroundMode(gdi::BackgroundMode::Transparent);
        hdc->DrawText(text, textRect,
            gdi::TEXT_FORMAT_CENTRE | gdi::TEXT_FORMAT_VCENTRE | gdi::TEXT_FORMAT_SINGLE_LINE);
        if (s.focused) {
            hdc->DrawFocusRect(face.Inflate(-3, -3));
        }
    }

    // Redraws at once for a state change: owner-drawn buttons get just the action.
    void Redraw(Hwnd hwnd, uint32_t action)
    {
        // Does nothing for a hidden button or one without state.
        auto* s = StateOf(hwnd);
        if (!s || !IsWindowVisible(hwnd)) {
            return;
        }
        // Owner-drawn buttons are drawn at once with only the changed action, rather than by a
        // full repaint.
        if (TypeOf(hwnd) == BS_OWNERDRAW) {
            Hdc hdc = GetDC(hwnd);
            SendDrawItem(hwnd, hdc, action, *s);
            ReleaseDC(hwnd, hdc);
        } else {
            InvalidateRect(hwnd, nullptr, true);
        }
    }

    // Redraws only on a real change, so mouse moves that stay on one side of the edge draw
    // nothing.
    void SetPushed(Hwnd hwnd, ButtonState& s, bool pushed)
    {
        if (s.pushed != pushed) {
            s.pushed = pushed;
            Redraw(hwnd, ODA_SELECT);
        }
    }

    // An auto check box sets CHECKED from any other value, including one set by BM_SETCHECK, and
    // CHECKED goes to UNCHECKED; every button type, a plain check box too, then sends BN_CLICKED.
    void Click(Hwnd hwnd, ButtonState& s)
    {
        if (TypeOf(hwnd) == BS_AUTOCHECKBOX) {
            s.check = s.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
            InvalidateRect(hwnd, nullptr, true);
        }
        NotifyParentCommand(hwnd, BN_CLICKED);
    }

    // Mouse messages carry client coordinates, so the test is against the client rectangle.
    bool Inside(Hwnd hwnd, LParam lParam)
    {
        Rect client;
        GetClientRect(hwnd, client);
        return client.Contains(Point { XFromLParam(lParam), YFromLParam(lParam) });
    }

} // namespace

LResult ButtonProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
{
    // Returns without DefWindowProc once the state is attached.
    if (message == WM_CREATE) {
        SetExtension(hwnd, std::make_unique<ButtonState>());
        return 0;
    }
    auto* s = StateOf(hwnd);
    if (!s) {
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    switch (message) {
    case WM_PAINT: {
        PaintStruct ps;
        Hdc hdc = BeginPaint(hwnd, ps);
        if (hdc) {
            if (TypeOf(hwnd) == BS_OWNERDRAW) {
                SendDrawItem(hwnd, hdc, ODA_DRAWENTIRE, *s);
            } else {
                DrawStandard(hwnd, hdc, *s);
            }
        }
        EndPaint(hwnd, ps);
        return 0;
    }
    // Reports the background as erased without drawing it; WM_PAINT draws the button.
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
    // The class has CS_DBLCLKS, so a fast second press arrives as a double click and must start a
    // press too.
    case WM_LBUTTONDBLCLK:
        SetFocus(hwnd);
        SetCapture(hwnd);
        s->tracking = true;
        SetPushed(hwnd, *s, true);
        return 0;
    case WM_MOUSEMOVE:
        if (s->tracking) {
            // While captured, the face sinks or rises as the pointer enters or leaves the button.
            SetPushed(hwnd, *s, Inside(hwnd, lParam));
        }
        return 0;
    case WM_LBUTTONUP: {
        if (!s->tracking) {
            return 0;
        }
        // Cleared before capture is released, so a WM_CAPTURECHANGED that the release may cause
        // finds no press to cancel.
        s->tracking = false;
        // A click needs both a pushed face and a release inside; dragging out and back in still
        // clicks.
        const bool click = s->pushed && Inside(hwnd, lParam);
        if (GetCapture() == hwnd) {
            ReleaseCapture();
        }
        SetPushed(hwnd, *s, false);
        if (click) {
            Click(hwnd, *s);
        }
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Capture taken by another window cancels the press without a click.
        if (s->tracking && GetCapture() != hwnd) {
            s->tracking = false;
            SetPushed(hwnd, *s, false);
        }
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE) {
            s->keyDown = true;
            SetPushed(hwnd, *s, true);
            return 0;
        }
        break;
    case WM_KEYUP:
        // A space release with no space press before it is ignored.
        if (wParam == VK_SPACE && s->keyDown) {
            s->keyDown = false;
            SetPushed(hwnd, *s, false);
            Click(hwnd, *s);
            return 0;
        }
        break;
    case WM_CHAR:
        // Swallows the character the space key produces, so it goes no further.
        return 0;
    case WM_SETFOCUS:
        s->focused = true;
        Redraw(hwnd, ODA_FOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        // A keyboard press is dropped when focus leaves; a mouse press keeps its face, since the
        // capture still tracks it.
        if (s->pushed && !s->tracking) {
            s->pushed = false;
        }
        Redraw(hwnd, ODA_FOCUS);
        return 0;
    case BM_GETCHECK:
        return s->check;
    case BM_SETCHECK:
        // Repaints only when the value really changes.
        if (s->check != static_cast<uint32_t>(wParam)) {
            s->check = static_cast<uint32_t>(wParam);
            InvalidateRect(hwnd, nullptr, true);
        }
        return 0;
    case BM_GETSTATE:
        // The check state with BST_PUSHED and BST_FOCUS added.
        return s->check | (s->pushed ? BST_PUSHED : 0) | (s->focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
        SetPushed(hwnd, *s, wParam != 0);
        return 0;
    case BM_SETSTYLE: {
        uint32_t style = static_cast<uint32_t>(GetWindowLongPtr(hwnd, GWL_STYLE));
        // Replaces only the low 16 bits of the style, which hold the button type, keeping the
        // window-style bits above; a non-zero lParam asks for a repaint.
        SetWindowLongPtr(hwnd, GWL_STYLE, static_cast<intptr_t>((style & ~0xFFFFu) | (wParam & 0xFFFF)));
        if (lParam) {
            InvalidateRect(hwnd, nullptr, true);
        }
        return 0;
    }
    case BM_CLICK:
        // A disabled button ignores a programmatic click.
        if (IsWindowEnabled(hwnd)) {
            Click(hwnd, *s);
        }
        return 0;
    case WM_GETDLGCODE: {
        uint32_t type = TypeOf(hwnd);
        // A default push button says so; push and owner-drawn buttons report that they are not the
        // default.
        if (type == BS_DEFPUSHBUTTON) {
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        }
        if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW) {
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        }
        return DLGC_BUTTON;
    }
    default:
        break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

} // namespace platform::window::detail
