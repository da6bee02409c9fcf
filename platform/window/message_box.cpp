// The message box: a modal dialog with an icon, the text word-wrapped and the
// buttons of its type, centred on the screen. Its button labels are the
// window system's own, like the frame of any dialog; the text and caption are
// the caller's.
#include "platform/window/dialog.h"
#include "platform/window/window_internal.h"

#include <algorithm>

namespace platform::window {
namespace {

    // Layout spacing in pixels. MARGIN pads every edge and also separates the icon, the text and
    // the button row. Buttons keep one fixed size whatever their label.
    constexpr int MARGIN = 12;
    constexpr int ICON_SIZE = 32;
    constexpr int BUTTON_WIDTH = 75;
    constexpr int BUTTON_HEIGHT = 23;
    constexpr int BUTTON_GAP = 8;
    // The text wraps at this width. A longer line breaks over several lines, so the box grows
    // wider than this plus the icon and margins only when the button row needs more room.
    constexpr int TEXT_MAX_WIDTH = 420;
    // Control id of the static text. It is used in the template and again by Layout's GetDlgItem
    // to find the control.
    constexpr int TEXT_ID = 0xFFFF;

    // The state the dialog procedure reads back from DWLP_USER: the text to measure, and the type
    // flags that choose the icon and the buttons.
    struct MessageBoxData {
        std::string text;
        uint32_t type = MB_OK;
    };

    struct ButtonLayout {
        int id;
        const char* label;
    };

    // Buttons from left to right for the type bits. The same order builds the template, lays out
    // the row and checks WM_COMMAND ids. MB_OK, and any type value outside the three listed, gets
    // a single OK button.
    std::vector<ButtonLayout> ButtonsOf(uint32_t type)
    {
        switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return { { IDOK, "OK" }, { IDCANCEL, "Cancel" } };
        case MB_YESNOCANCEL:
            return { { IDYES, "Yes" }, { IDNO, "No" }, { IDCANCEL, "Cancel" } };
        case MB_YESNO:
            return { { IDYES, "Yes" }, { IDNO, "No" } };
        default:
            return { { IDOK, "OK" } };
        }
    }

    // Tells whether IDCANCEL belongs to a real button of this box, or is only Escape or a close
    // request.
    bool HasCancel(uint32_t type)
    {
        uint32_t kind = type & MB_TYPEMASK;
        return kind == MB_OKCANCEL || kind == MB_YESNOCANCEL;
    }

    // Sizes the box to its content and centres it on the screen. It runs on WM_INITDIALOG, after
    // the controls exist, and replaces every size the template gave.
    void Layout(Hwnd dialog, const MessageBoxData& data)
    {
        auto font = GetWindowFont(dialog);
        if (!font) {
            font = gdi::Font::Default();
        }
        // Any icon bit reserves a 32-pixel column to the left of the text.
        const bool icon = (data.type & MB_ICONMASK) != 0;
        const int textLeft = MARGIN + (icon ? ICON_SIZE + MARGIN : 0);
        Rect measure { 0, 0, TEXT_MAX_WIDTH, 0 };
        gdi::DeviceContext dc;
        dc.SelectFont(font);
        // The calc-rect format makes this call measure rather than paint. The width stays within
        // TEXT_MAX_WIDTH and the height grows with the wrapped lines.
        dc.DrawText(data.text, measure,
            gdi::TEXT_FORMAT_WORD_BREAK | gdi::TEXT_FORMAT_CALC_RECT | gdi::TEXT_FORMAT_EXPAND_TABS);
        // These floors keep an empty text from collapsing the box. The text area is at least 40
        // wide and one font line high, or 16 when there is no font.
        int textWidth = std::max(measure.Width(), 40);
        int textHeight = std::max(measure.Height(), font ? font->Metrics().height : 16);
        auto buttons = ButtonsOf(data.type);
        // Example: three buttons need 3 × (75 + 8) − 8 = 241 pixels, so the box is at least 241 +
        // 24 = 265 wide. With an icon the text starts at 12 + 32 + 12 = 56, and 200 pixels of text
        // then need 56 + 200 + 12 = 268.
        int buttonsWidth = static_cast<int>(buttons.size()) * (BUTTON_WIDTH + BUTTON_GAP) - BUTTON_GAP;
        int width = std::max(textLeft + textWidth + MARGIN, buttonsWidth + 2 * MARGIN);
        // The button row starts below the taller of the text and the icon. A one-line text 16
        // pixels high beside an icon gives 12 + 32 + 12 = 56, and a box height of 56 + 23 + 12 =
        // 91.
        int buttonsTop = MARGIN + std::max(textHeight, icon ? ICON_SIZE : 0) + MARGIN;
        int height = buttonsTop + BUTTON_HEIGHT + MARGIN;
        int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
        MoveWindow(dialog, x, y, width, height, true);
        MoveWindow(GetDlgItem(dialog, TEXT_ID), textLeft, MARGIN, textWidth, textHeight, true);
        // Centres the row. With the numbers above, (268 − 241) / 2 = 13.
        int bx = (width - buttonsWidth) / 2;
        for (auto& b : buttons) {
            MoveWindow(GetDlgItem(dialog, b.id), bx, buttonsTop, BUTTON_WIDTH, BUTTON_HEIGHT, true);
            bx += BUTTON_WIDTH + BUTTON_GAP;
        }
    }

    void PaintIcon(Hwnd dialog, uint32_t type)
    {
        // BeginPaint and EndPaint are paired even when there is no icon, so every paint request is
        // answered.
        PaintStruct ps;
        Hdc hdc = BeginPaint(dialog, ps);
        if (hdc && (type & MB_ICONMASK)) {
            // Information, and any icon value not listed below, keeps this blue "i". A question
            // changes only the glyph and stays blue.
            gdi::ColourRef colour = gdi::Rgb(0, 64, 192);
            const char* glyph = "i";
            switch (type & MB_ICONMASK) {
            case MB_ICONERROR:
                colour = gdi::Rgb(192, 0, 0);
                glyph = "X";
                break;
            case MB_ICONWARNING:
                colour = gdi::Rgb(224, 176, 0);
                glyph = "!";
                break;
            case MB_ICONQUESTION:
                glyph = "?";
                break;
            default:
                break;
            }
            Rect box = Rect::FromXywh(MARGIN, MARGIN, ICON_SIZE, ICON_SIZE);
            hdc->FillRect(box, *gdi::Brush::CreateSolid(colour));
            hdc->SetTextColour(gdi::Rgb(255, 255, 255));
            hdc->SetBackgroundMode(gdi::BackgroundMode::Transparent);
            hdc->DrawText(glyph, box,
                gdi::TEXT_FORMAT_CENTRE | gdi::TEXT_FORMAT_VCENTRE | gdi::TEXT_FORMAT_SINGLE_LINE);
        }
        EndPaint(dialog, ps);
    }

    // Messages that arrive before WM_INITDIALOG find no data pointer yet, so each case checks the
    // pointer before using it.
    intptr_t MessageBoxProc(Hwnd dialog, uint32_t message, WParam wParam, LParam lParam)
    {
        auto* data = reinterpret_cast<MessageBoxData*>(GetWindowLongPtr(dialog, DWLP_USER));
        switch (message) {
        case WM_INITDIALOG: {
            data = reinterpret_cast<MessageBoxData*>(lParam);
            // Stores the caller's pointer so later messages can fetch it. The data itself lives in
            // MessageBox's stack frame.
            SetWindowLongPtr(dialog, DWLP_USER, lParam);
            Layout(dialog, *data);
            SetForegroundWindow(dialog);
            return 1;
        }
        case WM_PAINT:
            if (data) {
                PaintIcon(dialog, data->type);
                return 1;
            }
            return 0;
        case WM_COMMAND: {
            int id = static_cast<int>(LoWord(wParam));
            if (!data) {
                return 0;
            }
            // When there is no Cancel button, returning 1 swallows IDCANCEL, so Yes/No and
            // Yes/No/Cancel-less boxes stay open until a button is pressed.
            if (id == IDCANCEL && !HasCancel(data->type)) {
                // Escape: a lone OK answers OK; Yes/No boxes must be answered.
                if ((data->type & MB_TYPEMASK) == MB_OK) {
                    EndDialog(dialog, IDOK);
                }
                return 1;
            }
            // Only the ids of this type's buttons end the dialog. The id becomes the value
            // MessageBox returns.
            for (auto& b : ButtonsOf(data->type)) {
                if (b.id == id) {
                    EndDialog(dialog, id);
                    return 1;
                }
            }
            return 0;
        }
        default:
            return 0;
        }
    }

} // namespace

int MessageBox(Hwnd owner, std::string_view text, std::string_view caption, uint32_t type)
{
    // The dialog procedure keeps a pointer to this local, so it must stay in place for as long as
    // the dialog runs.
    MessageBoxData data { std::string(text), type };
    DialogTemplate tmpl;
    tmpl.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    // Boxes without an owner are made topmost, as are those that ask for MB_TOPMOST.
    tmpl.exStyle = (type & MB_TOPMOST) || !owner ? WS_EX_TOPMOST : 0;
    tmpl.caption = std::string(caption);
    // These sizes and the 1 × 1 control rectangles are all replaced by Layout on WM_INITDIALOG.
    tmpl.cx = 100;
    tmpl.cy = 50;
    tmpl.controls.push_back(
        ControlTemplate { CLASS_STATIC, TEXT_ID, data.text, 0, 0, 1, 1, WS_VISIBLE | SS_LEFT | SS_NOPREFIX });
    auto buttons = ButtonsOf(type);
    // DEFBUTTON3 is tested before DEFBUTTON2, and the index is then clamped to the last button, so
    // DEFBUTTON3 on a Yes/No box makes No the default. The buttons are then rotated so the default
    // leads: DEFBUTTON3 on Yes/No/Cancel gives Cancel, Yes, No, while the static text stays at
    // index 0.
    size_t defaultIndex = (type & MB_DEFBUTTON3) ? 2 : ((type & MB_DEFBUTTON2) ? 1 : 0);
    defaultIndex = std::min(defaultIndex, buttons.size() - 1);
    for (size_t i = 0; i < buttons.size(); ++i) {
        uint32_t style = WS_VISIBLE | WS_TABSTOP | (i == defaultIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        tmpl.controls.push_back(
            ControlTemplate { CLASS_BUTTON, buttons[i].id, buttons[i].label, 0, 0, 1, 1, style });
    }
    // The default button comes first in the tab order, so it has the focus.
    std::rotate(tmpl.controls.begin() + 1, tmpl.controls.begin() + 1 + static_cast<ptrdiff_t>(defaultIndex),
        tmpl.controls.end());
    intptr_t result = DialogBoxParam(tmpl, owner, MessageBoxProc, reinterpret_cast<LParam>(&data));
    // A negative result from DialogBoxParam is reported as 0.
    return result < 0 ? 0 : static_cast<int>(result);
}

} // namespace platform::window
