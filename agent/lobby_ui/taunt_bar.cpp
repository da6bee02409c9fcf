// The taunt bar: a 640 x 36 strip near the bottom of the screen with an edit
// field and one owner-drawn send button over its own pictures.
#include "agent/state/text_table.h"
#include "agent/window/wardling.h"
#include "agent/graphics/paint.h"
#include "agent/graphics/palette.h"
#include "agent/graphics/theme.h"
#include "agent/transport/network_threads.h"
#include "agent/resources/invitation_dialogs.h"
#include "agent/lobby_ui/dialog_look.h"
#include "agent/lobby_ui/invitation_windows.h"
#include "platform/window/controls.h"
#include "platform/window/dialog.h"

#include <array>
#include <mutex>

namespace agent::ui {

using namespace platform::window;
using namespace agent::resources;
using platform::gdi::Rect;

namespace {

    // Bar size in pixels, the same as the picture area of BAR_LOOK.
    constexpr int BAR_WIDTH = 640;
    constexpr int BAR_HEIGHT = 36;
    // How far above the bottom of the work area the bar sits, in pixels.
    constexpr int BAR_BOTTOM_OFFSET = 50;
    // Both the source and the destination rectangle of the button picture, matching the 132 x 23
    // size InitBar gives the button.
    constexpr Rect BUTTON_FACE { 0, 0, 132, 23 };
    // Palette entry of the edit field's background.
    constexpr uint16_t TAUNT_FIELD_ENTRY = 211;

    const DialogLook BAR_LOOK { agent::graphics::PICTURE_TAUNT_BAR_640, { 0, 0, BAR_WIDTH, BAR_HEIGHT },
        DialogLook::Captions::WhiteOverPicture, false, 0, { 0, 0 } };

    // Guards s_bar: the bar's thread sets and clears it, and detail::RaiseTauntBar may read it
    // from another thread.
    std::mutex s_barLock;
    Hwnd s_bar = nullptr;

    // Halves, rounding toward minus infinity: 7 gives 3, and -7 gives -((7 + 1) / 2) = -4, where
    // plain division would give -3.
    int FloorHalf(int value)
    {
        return value >= 0 ? value / 2 : -((-value + 1) / 2);
    }

    void InitBar(Hwnd bar)
    {
        {
            std::lock_guard lock(s_barLock);
            s_bar = bar;
        }
        // Centres the bar horizontally; for example, a maximised width of 1024 gives x = 512 - 320
        // = 192. Its top sits 50 pixels above the maximised height, so its 36 rows end 14 pixels
        // above that edge.
        int x = FloorHalf(GetSystemMetrics(SM_CXMAXIMIZED)) - BAR_WIDTH / 2;
        int y = GetSystemMetrics(SM_CYMAXIMIZED) - BAR_BOTTOM_OFFSET;
        MoveWindow(bar, x, y, BAR_WIDTH, BAR_HEIGHT, true);
        MoveWindow(GetDlgItem(bar, IDC_TAUNT_TEXT), 12, 7, 471, 22, true);
        MoveWindow(GetDlgItem(bar, IDOK), 497, 6, 132, 23, true);
        SetDlgItemText(bar, IDOK, agent::core::LoadText("IDC_SENDTAUNT")[0]);
        SetForegroundWindow(bar);
        // Typing goes straight into the field.
        SetFocus(GetDlgItem(bar, IDC_TAUNT_TEXT));
    }

    // The send button looks the same in every state: no pressed picture.
    void DrawSendButton(const DrawItemStruct& item)
    {
        // When there is a program palette, it is selected and realized before painting, so the
        // picture is drawn through it.
        platform::gdi::DeviceContext& dc = *item.hdc;
        auto palette = agent::graphics::ProgramPalette();
        if (palette) {
            dc.SelectPalette(palette, true);
            (void)agent::graphics::RealizeProgramPalette(dc, true);
        }
        auto face = agent::graphics::ThemePicture(agent::graphics::PICTURE_TAUNT_BUTTON);
        agent::graphics::PaintPicture(dc, BUTTON_FACE, face.get(), BUTTON_FACE, palette);
        dc.SetBackgroundMode(platform::gdi::BackgroundMode::Transparent);
        dc.SetTextAlign(platform::gdi::TEXT_ALIGN_BASELINE | platform::gdi::TEXT_ALIGN_CENTRE);
        if (auto font = agent::core::SmallFont())
            dc.SelectFont(font);
        // Centred on the baseline at x 66 and y 16 (23 / 2 = 11, plus 5) of the 132 x 23 face.
        dc.TextOut(
            BUTTON_FACE.Width() / 2, BUTTON_FACE.Height() / 2 + 5, agent::core::LoadText("IDC_SENDTAUNT")[0]);
    }

    // Black text over palette entry 211, drawn opaque; the program's taunt brush is returned for
    // the field's background.
    LResult FieldColours(platform::gdi::DeviceContext& dc)
    {
        if (auto palette = agent::graphics::ProgramPalette()) {
            dc.SelectPalette(palette, true);
            (void)agent::graphics::RealizeProgramPalette(dc, true);
        }
        dc.SetTextColour(platform::gdi::Rgb(0, 0, 0));
        dc.SetBackgroundColour(platform::gdi::PaletteIndex(TAUNT_FIELD_ENTRY));
        dc.SetBackgroundMode(platform::gdi::BackgroundMode::Opaque);
        return BrushResult(agent::core::GetProgramBrush(agent::core::ProgramBrush::Taunt).get());
    }

    // s_bar is cleared under the lock before EndDialog, so a raise request no longer targets the
    // ending bar.
    void EndBar(Hwnd bar, int result)
    {
        SetFocus(nullptr);
        {
            std::lock_guard lock(s_barLock);
            s_bar = nullptr;
        }
        EndDialog(bar, result);
    }

    intptr_t TauntBarProc(Hwnd bar, uint32_t message, WParam wParam, LParam lParam)
    {
        // Handled before HandleDialogLook, so the look never answers for the edit field's colours.
        if (message == WM_CTLCOLOREDIT)
            return FieldColours(*reinterpret_cast<Hdc>(wParam));
        intptr_t result = 0;
        if (HandleDialogLook(bar, message, wParam, lParam, BAR_LOOK, result))
            return result;
        switch (message) {
        case WM_INITDIALOG:
            // lParam is the caller's std::string from RunTauntBar; it is kept in the window's user
            // data for WM_COMMAND.
            SetWindowLongPtr(bar, GWLP_USERDATA, lParam);
            InitBar(bar);
            return 0; // the focus is set
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DrawItemStruct*>(lParam);
            // Only the send button is drawn here; any other item returns 0.
            if (item == nullptr || item->controlId != IDOK)
                return 0;
            DrawSendButton(*item);
            return 1;
        }
        case WM_COMMAND:
            if (LoWord(wParam) == IDOK) {
                auto* text = reinterpret_cast<std::string*>(GetWindowLongPtr(bar, GWLP_USERDATA));
                // One byte longer than TAUNT_TEXT_MAX and zero-filled, so the copied text always
                // ends with a zero; longer input is cut.
                std::array<char, agent::packet::TAUNT_TEXT_MAX + 1> typed {};
                GetDlgItemText(bar, IDC_TAUNT_TEXT, typed.data(), static_cast<int>(typed.size()));
                *text = typed.data();
                EndBar(bar, IDOK);
                return 1;
            }
            if (LoWord(wParam) == IDCANCEL) {
                EndBar(bar, IDCANCEL);
                return 1;
            }
            return 0;
        default:
            return 0;
        }
    }

} // namespace

bool RunTauntBar(std::string& text)
{
    std::string typed;
    intptr_t result
        = DialogBoxParam(DIALOG_TAUNT_BAR, nullptr, &TauntBarProc, reinterpret_cast<LParam>(&typed));
    {
        std::lock_guard lock(s_barLock);
        // Cleared again after the dialog returns, so s_bar is null whichever way the dialog ended.
        s_bar = nullptr;
    }
    // Any result but IDOK, including -1 when the dialog could not be made, returns false and
    // leaves `text` unchanged.
    if (result != IDOK)
        return false;
    text = typed;
    return true;
}

namespace detail {
    // The lock is held across BringWindowToTop, so EndBar cannot clear s_bar in the middle of the
    // call.
    void RaiseTauntBar()
    {
        std::lock_guard lock(s_barLock);
        if (s_bar != nullptr)
            BringWindowToTop(s_bar);
    }
} // namespace detail

} // namespace agent::ui
