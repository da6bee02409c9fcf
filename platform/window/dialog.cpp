// The dialog manager: dialogs from templates (dialog units converted by the
// template font), the default dialog procedure, modal loops on the calling
// thread with the owner disabled, EndDialog from any thread, the keyboard
// interface and the dialog-item helpers.
#include "platform/window/dialog.h"
#include "platform/window/window_internal.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>

namespace platform::window {
namespace detail {

    // The state a dialog keeps; shared so a modal loop can read the result after
    // the window is gone.
    struct DialogData {
        // The program's dialog procedure, which DefDlgProc consults before its defaults. Null
        // leaves only the defaults.
        DlgProc proc = nullptr;
        bool modal = false;
        // EndDialog sets this after storing result, on the dialog's thread. The modal loop polls
        // it, and CreateFromTemplate does not show a dialog that was already ended during
        // WM_INITDIALOG.
        std::atomic<bool> ended { false };
        std::atomic<intptr_t> result { 0 };
        // Handle value of the child that had the focus when the dialog was last deactivated; 0
        // means none was saved.
        uint32_t savedFocus = 0;
        // The template font's base units, used for every dialog-unit conversion. The default
        // equals what DialogBaseUnits returns for no font.
        Size baseUnits { 6, 13 };
    };

    // Hangs the shared DialogData on the dialog window so DataOf can reach it from the handle.
    class DialogExtension : public Extension {
    public:
        std::shared_ptr<DialogData> data;
    };

    namespace {

        // Passed as the creation parameter so that WM_CREATE in DefDlgProc can attach the data to
        // the new window.
        struct DialogCreate {
            std::shared_ptr<DialogData> data;
        };

        // Returns a shared owner of the data, or null for a window without a dialog extension.
        // Holding it keeps the result readable after the window is gone.
        std::shared_ptr<DialogData> DataOf(Hwnd dialog)
        {
            auto* ext = GetExtension<DialogExtension>(dialog);
            return ext ? ext->data : nullptr;
        }

        std::mutex g_resourceMutex;
        // Template pointers by resource number. The templates are not copied, and registering an
        // id again replaces the earlier entry.
        std::map<int, const DialogTemplate*> g_resources;

        // True for windows of class "button", compared case-insensitively, whose type bits are
        // push, default push or owner-drawn. Every other button type fails.
        bool IsPushButton(Hwnd hwnd)
        {
            if (LowerCase(GetClassName(hwnd)) != "button") {
                return false;
            }
            uint32_t type = static_cast<uint32_t>(GetWindowLongPtr(hwnd, GWL_STYLE)) & BS_TYPEMASK;
            return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW;
        }

        // DM_GETDEFID answers with the id in the low word and DC_HASDEFID in the high word.
        // Without that flag, IDOK is used.
        int DefaultButtonId(Hwnd dialog)
        {
            LResult r = SendMessage(dialog, DM_GETDEFID, 0, 0);
            if (HiWord(static_cast<uintptr_t>(r)) == DC_HASDEFID) {
                return static_cast<int>(LoWord(static_cast<uintptr_t>(r)));
            }
            return IDOK;
        }

        // Focuses the control and, when its WM_GETDLGCODE reports DLGC_HASSETSEL, selects all its
        // text with EM_SETSEL 0, -1. A null control does nothing.
        void FocusControl(Hwnd control)
        {
            if (!control) {
                return;
            }
            SetFocus(control);
            if (SendMessage(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) {
                SendMessage(control, EM_SETSEL, 0, -1);
            }
        }

        Hwnd CreateFromTemplate(
            const DialogTemplate& tmpl, Hwnd owner, DlgProc proc, LParam param, bool modal)
        {
            EnsureStarted();
            auto data = std::make_shared<DialogData>();
            data->proc = proc;
            data->modal = modal;
            std::shared_ptr<const gdi::Font> font;
            if (!tmpl.fontFace.empty()) {
                gdi::FontDesc desc;
                // Points at 96 pixels per inch, as a negative (em) height.
                desc.height = -((tmpl.pointSize * 96 + 36) / 72);
                desc.face = tmpl.fontFace;
                // For 8 points: (768 + 36) / 72 = 11, so the height is -11; adding 36 rounds to
                // the nearest pixel. A failed creation falls back to the default font.
                font = gdi::Font::Create(desc);
            }
            if (!font) {
                font = gdi::Font::Default();
            }
            data->baseUnits = DialogBaseUnits(font.get());
            const Size bu = data->baseUnits;
            // An x unit is a quarter of the average width and a y unit an eighth of the height,
            // truncated. With base units 6 by 13, 40 x units are 60 pixels and 14 y units are 182
            // / 8 = 22 pixels.
            auto toX = [&](int units) { return units * bu.width / 4; };
            auto toY = [&](int units) { return units * bu.height / 8; };

            Point origin { 0, 0 };
            const bool child = (tmpl.style & WS_CHILD) != 0;
            // A popup dialog's template position is taken from its owner's client origin in screen
            // coordinates. A child dialog's position stays relative to its parent.
            if (owner && !child) {
                ClientToScreen(owner, origin);
            }
            int width = toX(tmpl.cx);
            int height = toY(tmpl.cy);
            int x = origin.x + toX(tmpl.x);
            int y = origin.y + toY(tmpl.y);
            // DS_CENTER discards the template position and centres the dialog on the screen.
            if (tmpl.style & DS_CENTER) {
                x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
                y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
            }
            DialogCreate create { data };
            // WS_VISIBLE is held back, so the dialog stays hidden while its controls are created
            // and WM_INITDIALOG runs.
            Hwnd dialog = CreateWindowEx(tmpl.exStyle, CLASS_DIALOG, tmpl.caption, tmpl.style & ~WS_VISIBLE,
                x, y, width, height, owner, 0, &create);
            if (!dialog) {
                return nullptr;
            }
            SetWindowFont(dialog, font, false);
            Hwnd firstTab = nullptr;
            for (const ControlTemplate& c : tmpl.controls) {
                // Control rectangles use the same base units. WS_CHILD is forced on, and each
                // control carries its template id.
                Hwnd control = CreateWindowEx(c.exStyle, c.className, c.text, c.style | WS_CHILD, toX(c.x),
                    toY(c.y), toX(c.cx), toY(c.cy), dialog, c.id, nullptr);
                if (!control) {
                    std::fprintf(stderr, "dialog: cannot create control %d of class \"%s\"\n", c.id,
                        c.className.c_str());
                    // One control that cannot be created fails the whole dialog: it is destroyed
                    // and null is returned.
                    DestroyWindow(dialog);
                    return nullptr;
                }
                // The initial focus goes to the first enabled WS_TABSTOP control in template
                // order. Otherwise GetNextDlgTabItem chooses, and it also requires the control to
                // be visible.
                if (!firstTab && (c.style & WS_TABSTOP) && !(c.style & WS_DISABLED)) {
                    firstTab = control;
                }
            }
            if (!firstTab) {
                firstTab = GetNextDlgTabItem(dialog, nullptr, false);
            }
            // WM_INITDIALOG receives that control in wParam. A non-zero answer asks for it to be
            // focused, as long as the procedure has not destroyed it.
            if (SendMessage(dialog, WM_INITDIALOG, reinterpret_cast<WParam>(firstTab), param) && firstTab
                && IsWindow(firstTab)) {
                FocusControl(firstTab);
            }
            // The procedure may have destroyed the dialog while handling WM_INITDIALOG.
            if (!IsWindow(dialog)) {
                return nullptr;
            }
            // A dialog ended during WM_INITDIALOG is not shown. A child dialog is shown without
            // being activated.
            if ((tmpl.style & WS_VISIBLE) && !data->ended.load()) {
                ShowWindow(dialog, child ? SW_SHOWNA : SW_SHOW);
            }
            return dialog;
        }

    } // namespace

    // The procedure of the dialog class: the program's dialog procedure first,
    // then the dialog manager's defaults.
    LResult DefDlgProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
    {
        // WM_CREATE is handled here and never reaches the program's procedure. It attaches the
        // shared data, then marks the window record as a dialog and stores the procedure.
        if (message == WM_CREATE) {
            auto* cs = reinterpret_cast<CreateStruct*>(lParam);
            auto* create = static_cast<DialogCreate*>(cs ? cs->createParams : nullptr);
            if (create) {
                auto ext = std::make_unique<DialogExtension>();
                ext->data = create->data;
                SetExtension(hwnd, std::move(ext));
                std::lock_guard lock(GetState().mutex);
                if (auto w = FindLocked(HandleValue(hwnd))) {
                    w->isDialog = true;
                    w->dialogProc = reinterpret_cast<intptr_t>(create->data->proc);
                }
            }
            return 0;
        }
        auto data = DataOf(hwnd);
        if (data && data->proc) {
            // A non-zero return means the procedure handled the message. For colour messages and
            // WM_INITDIALOG that value is the answer; for every other message the answer is what
            // the procedure stored in DWLP_MSGRESULT.
            intptr_t handled = data->proc(hwnd, message, wParam, lParam);
            if (handled) {
                switch (message) {
                case WM_CTLCOLORSTATIC:
                case WM_CTLCOLORDLG:
                case WM_CTLCOLOREDIT:
                case WM_CTLCOLORLISTBOX:
                case WM_CTLCOLORBTN:
                case WM_INITDIALOG:
                    return handled;
                default:
                    return GetWindowLongPtr(hwnd, DWLP_MSGRESULT);
                }
            }
        }
        // Messages the procedure left unhandled get the dialog manager's defaults. Anything not
        // listed falls through to DefWindowProc.
        switch (message) {
        case WM_INITDIALOG:
            // Unhandled WM_INITDIALOG answers 1, so the first tab stop gets the focus.
            return 1;
        case WM_CLOSE:
            // Closing becomes a posted IDCANCEL command carrying the Cancel control's handle,
            // which is null when there is none. The window is not destroyed here.
            PostMessage(hwnd, WM_COMMAND, IDCANCEL, reinterpret_cast<LParam>(GetDlgItem(hwnd, IDCANCEL)));
            return 0;
        case WM_ERASEBKGND: {
            Hdc hdc = reinterpret_cast<Hdc>(wParam);
            const gdi::Brush* brush
                = BrushFromResult(SendMessage(hwnd, WM_CTLCOLORDLG, wParam, reinterpret_cast<LParam>(hwnd)));
            if (hdc && brush) {
                Rect client;
                GetClientRect(hwnd, client);
                hdc->FillRect(client, *brush);
            }
            return 1;
        }
        case WM_ACTIVATE:
            if (!data) {
                break;
            }
            // On deactivation, the focused child is remembered by its handle value.
            if (LoWord(wParam) == WA_INACTIVE) {
                Hwnd focus = GetFocus();
                if (focus && IsChild(hwnd, focus)) {
                    data->savedFocus = HandleValue(focus);
                }
            } else {
                Hwnd saved = data->savedFocus ? HandleFromValue(data->savedFocus) : nullptr;
                Hwnd focus = GetFocus();
                // On activation the focus is left alone if it is already inside. Otherwise it goes
                // to the saved child if that is still a child, enabled and visible, then to the
                // first tab stop, then to the dialog itself.
                if (focus && IsChild(hwnd, focus)) {
                    return 0;
                }
                if (saved && IsChild(hwnd, saved) && IsWindowEnabled(saved) && IsWindowVisible(saved)) {
                    SetFocus(saved);
                } else if (Hwnd first = GetNextDlgTabItem(hwnd, nullptr, false)) {
                    FocusControl(first);
                } else {
                    SetFocus(hwnd);
                }
            }
            return 0;
        case DM_GETDEFID:
            // The first Button child in window order whose type is BS_DEFPUSHBUTTON is the
            // default. A plain 0, without DC_HASDEFID, means there is none.
            for (Hwnd c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                if (LowerCase(GetClassName(c)) == "button"
                    && (static_cast<uint32_t>(GetWindowLongPtr(c, GWL_STYLE)) & BS_TYPEMASK)
                        == BS_DEFPUSHBUTTON) {
                    return static_cast<LResult>(
                        MakeWParam(static_cast<uint32_t>(GetDlgCtrlID(c)), DC_HASDEFID));
                }
            }
            return 0;
        // Commands and notifications the procedure did not handle stop here with 0 and do not
        // reach DefWindowProc.
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_DRAWITEM:
            return 0;
        default:
            break;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    }

} // namespace detail

using namespace detail;

void RegisterDialogResource(int id, const DialogTemplate* dialogTemplate)
{
    std::lock_guard lock(g_resourceMutex);
    // Registering an id twice keeps the later template.
    g_resources[id] = dialogTemplate;
}

const DialogTemplate* FindDialogResource(int id)
{
    std::lock_guard lock(g_resourceMutex);
    auto it = g_resources.find(id);
    return it == g_resources.end() ? nullptr : it->second;
}

Size DialogBaseUnits(const gdi::Font* font)
{
    if (!font) {
        return Size { 6, 13 };
    }
    // The average width of the Latin letters, rounded, and the cell height.
    static const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    int width = font->Extent(letters).width;
    // The width of the 52 letters divided by 26 is twice the average letter width; adding 1 and
    // halving rounds it. Example: 312 pixels gives 312 / 26 = 12, then 13 / 2 = 6. Both units are
    // at least 1.
    int x = (width / 26 + 1) / 2;
    int y = font->Metrics().height;
    return Size { std::max(1, x), std::max(1, y) };
}

intptr_t DialogBoxParam(const DialogTemplate& dialogTemplate, Hwnd owner, DlgProc proc, LParam param)
{
    // The desktop counts as no owner.
    if (owner == GetDesktopWindow()) {
        owner = nullptr;
    }
    Hwnd ownerTop = owner ? GetTopLevel(owner) : nullptr;
    // The owner takes no input while the dialog runs.
    bool ownerWasDisabled = ownerTop ? EnableWindow(ownerTop, false) : false;
    Hwnd dialog = CreateFromTemplate(dialogTemplate, owner, proc, param, true);
    if (!dialog) {
        // If creation fails, the owner is enabled again unless the disabling call reported it as
        // already disabled.
        if (ownerTop && !ownerWasDisabled) {
            EnableWindow(ownerTop, true);
        }
        return -1;
    }
    auto data = DataOf(dialog);
    // A modal dialog is shown even when its template lacks WS_VISIBLE, but not if it was ended
    // during WM_INITDIALOG.
    if (!data->ended.load() && !IsWindowVisible(dialog)) {
        ShowWindow(dialog, SW_SHOW);
    }
    auto queue = CurrentQueue();
    ++queue->loopDepth;
    Msg msg;
    // The loop runs until EndDialog sets ended or the dialog disappears. The WM_NULL that
    // EndDialog posts lets GetMessage return, so the flag is checked.
    while (!data->ended.load() && IsWindow(dialog)) {
        if (GetMessage(msg) != 1) {
            // The program is quitting: end the dialog and let the outer loop see it.
            PostQuitMessage(static_cast<int>(msg.wParam));
            data->result.store(IDCANCEL);
            break;
        }
        // The keyboard interface comes first. Only messages it declines, those for other windows,
        // are translated and dispatched here.
        if (!IsDialogMessage(dialog, msg)) {
            TranslateMessage(msg);
            DispatchMessage(msg);
        }
    }
    --queue->loopDepth;
    // A dialog destroyed without EndDialog yields IDCANCEL.
    intptr_t result = data->ended.load() ? data->result.load() : IDCANCEL;
    if (ownerTop && !ownerWasDisabled && IsWindow(ownerTop)) {
        EnableWindow(ownerTop, true);
    }
    // Whether the dialog was active is read before it is destroyed. Activation goes back to the
    // owner only if the dialog was active or nothing is active afterwards, and the owner is
    // visible.
    const bool wasActive = GetActiveWindow() == dialog;
    if (IsWindow(dialog)) {
        DestroyWindow(dialog);
    }
    if (ownerTop && IsWindow(ownerTop) && (wasActive || !GetActiveWindow()) && IsWindowVisible(ownerTop)) {
        SetActiveWindow(ownerTop);
    }
    return result;
}

intptr_t DialogBoxParam(int resourceId, Hwnd owner, DlgProc proc, LParam param)
{
    const DialogTemplate* tmpl = FindDialogResource(resourceId);
    // An unregistered resource number gives -1, the same as a failed creation.
    return tmpl ? DialogBoxParam(*tmpl, owner, proc, param) : -1;
}

Hwnd CreateDialogParam(const DialogTemplate& dialogTemplate, Hwnd owner, DlgProc proc, LParam param)
{
    if (owner == GetDesktopWindow()) {
        owner = nullptr;
    }
    // A modeless dialog is shown only when its template has WS_VISIBLE.
    return CreateFromTemplate(dialogTemplate, owner, proc, param, false);
}

Hwnd CreateDialogParam(int resourceId, Hwnd owner, DlgProc proc, LParam param)
{
    const DialogTemplate* tmpl = FindDialogResource(resourceId);
    return tmpl ? CreateDialogParam(*tmpl, owner, proc, param) : nullptr;
}

int EndDialog(Hwnd dialog, intptr_t result)
{
    // An unknown handle fails with WINDOW_ERR_INVALID on any thread.
    auto w = Find(dialog);
    if (!w) {
        return WINDOW_ERR_INVALID;
    }
    if (w->queue->threadId != std::this_thread::get_id()) {
        // The dialog's state belongs to its thread: end it there.
        return PostTask(dialog, [dialog, result] { EndDialog(dialog, result); });
    }
    auto data = DataOf(dialog);
    // Windows without dialog data are rejected.
    if (!data) {
        return WINDOW_ERR_INVALID;
    }
    // The result is stored before ended, so a loop that sees ended reads the new result.
    data->result.store(result);
    data->ended.store(true);
    // The dialog is hidden at once. A modal one is destroyed by DialogBoxParam after its loop
    // returns.
    ShowWindow(dialog, SW_HIDE);
    // Wakes the modal loop, which may be asleep in GetMessage.
    PostMessage(dialog, WM_NULL, 0, 0);
    return WINDOW_OK;
}

bool IsDialogMessage(Hwnd dialog, Msg& msg)
{
    // Only messages for the dialog or one of its children are taken. Anything else returns false
    // for the caller to handle.
    if (!dialog || !msg.hwnd || (msg.hwnd != dialog && !IsChild(dialog, msg.hwnd))) {
        return false;
    }
    if (msg.message == WM_KEYDOWN || msg.message == WM_CHAR) {
        // The target's WM_GETDLGCODE answer decides which keys it keeps. DLGC_WANTALLKEYS keeps
        // Tab, Enter and Escape for the control.
        LResult code = SendMessage(msg.hwnd, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LParam>(&msg));
        const bool wantsAll = (code & DLGC_WANTALLKEYS) != 0;
        const uint32_t key = static_cast<uint32_t>(msg.wParam);
        if (msg.message == WM_KEYDOWN) {
            if (key == VK_TAB && !(code & DLGC_WANTTAB) && !wantsAll) {
                // A held Shift key moves backwards. If the focus is outside the dialog, the search
                // starts from the first or last tab stop.
                bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
                Hwnd focus = GetFocus();
                FocusControl(GetNextDlgTabItem(dialog, IsChild(dialog, focus) ? focus : nullptr, back));
                return true;
            }
            if (key == VK_RETURN && !wantsAll) {
                // Enter presses the default button, or IDOK when there is none. A missing control
                // still sends the command, with a null handle; a disabled one sends nothing.
                int id = DefaultButtonId(dialog);
                Hwnd button = GetDlgItem(dialog, id);
                if (Hwnd focus = GetFocus(); focus && IsChild(dialog, focus) && IsPushButton(focus)) {
                    // Enter on a focused push button presses that button.
                    button = focus;
                    id = GetDlgCtrlID(focus);
                }
                if (!button || IsWindowEnabled(button)) {
                    SendMessage(dialog, WM_COMMAND, MakeWParam(static_cast<uint32_t>(id), BN_CLICKED),
                        reinterpret_cast<LParam>(button));
                }
                return true;
            }
            // Escape sends IDCANCEL under the same rules, whether or not a Cancel control exists.
            if (key == VK_ESCAPE && !wantsAll) {
                Hwnd cancel = GetDlgItem(dialog, IDCANCEL);
                if (!cancel || IsWindowEnabled(cancel)) {
                    SendMessage(dialog, WM_COMMAND, MakeWParam(IDCANCEL, BN_CLICKED),
                        reinterpret_cast<LParam>(cancel));
                }
                return true;
            }
        } else if ((key == '\r' || key == 0x1B || key == '\t') && !wantsAll && !(code & DLGC_WANTCHARS)) {
            return true; // the key-down already did the work
        }
    }
    // Everything else for the dialog and its controls is dispatched here, so true is returned for
    // every message accepted.
    DispatchMessage(msg);
    return true;
}

Hwnd GetNextDlgTabItem(Hwnd dialog, Hwnd control, bool previous)
{
    // Tab stops are collected in child window order, judged by style bits alone: WS_TABSTOP,
    // WS_VISIBLE and not WS_DISABLED.
    std::vector<Hwnd> stops;
    for (Hwnd c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        uint32_t style = static_cast<uint32_t>(GetWindowLongPtr(c, GWL_STYLE));
        if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) {
            stops.push_back(c);
        }
    }
    if (stops.empty()) {
        return nullptr;
    }
    auto it = std::find(stops.begin(), stops.end(), control);
    // A control that is not a stop, or null, starts at the first stop going forward or the last
    // going back.
    if (it == stops.end()) {
        return previous ? stops.back() : stops.front();
    }
    size_t i = static_cast<size_t>(it - stops.begin());
    size_t n = stops.size();
    // Movement wraps around: with 3 stops, going back from index 0 gives (0 + 3 - 1) % 3 = 2.
    return stops[previous ? (i + n - 1) % n : (i + 1) % n];
}

int MapDialogRect(Hwnd dialog, Rect& rect)
{
    auto data = DataOf(dialog);
    // Dialogs use the base units stored at creation. Other windows fall back to the units of their
    // current font.
    Size bu = data ? data->baseUnits : DialogBaseUnits(GetWindowFont(dialog).get());
    // Each edge is scaled on its own and truncated, as the controls were in CreateFromTemplate.
    rect = Rect { rect.left * bu.width / 4, rect.top * bu.height / 8, rect.right * bu.width / 4,
        rect.bottom * bu.height / 8 };
    return WINDOW_OK;
}

Hwnd GetDlgItem(Hwnd dialog, int id)
{
    std::lock_guard lock(GetState().mutex);
    auto w = FindLocked(HandleValue(dialog));
    if (!w) {
        return nullptr;
    }
    // Only direct children are searched, under the state mutex, and the first child with a
    // matching id wins.
    for (uint32_t c : w->children) {
        auto child = FindLocked(c);
        if (child && child->controlId == id) {
            return ToHwnd(c);
        }
    }
    return nullptr;
}

int GetDlgCtrlID(Hwnd control)
{
    return static_cast<int>(GetWindowLongPtr(control, GWLP_ID));
}

LResult SendDlgItemMessage(Hwnd dialog, int id, uint32_t message, WParam wParam, LParam lParam)
{
    Hwnd control = GetDlgItem(dialog, id);
    return control ? SendMessage(control, message, wParam, lParam) : 0;
}

int SetDlgItemText(Hwnd dialog, int id, std::string_view text)
{
    Hwnd control = GetDlgItem(dialog, id);
    return control ? SetWindowText(control, text) : WINDOW_ERR_INVALID;
}

int GetDlgItemText(Hwnd dialog, int id, char* buffer, int size)
{
    Hwnd control = GetDlgItem(dialog, id);
    // A missing control still leaves an empty string in a usable buffer and returns 0.
    if (!control) {
        if (buffer && size > 0) {
            buffer[0] = '\0';
        }
        return 0;
    }
    return GetWindowText(control, buffer, size);
}

int SetDlgItemInt(Hwnd dialog, int id, int value, bool isSigned)
{
    char text[32];
    if (isSigned) {
        std::snprintf(text, sizeof text, "%d", value);
    } else {
        // Unsigned formatting reinterprets the bits, so -1 prints as the largest unsigned value.
        // 32 bytes hold either form.
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
    }
    return SetDlgItemText(dialog, id, text);
}

int CheckDlgButton(Hwnd dialog, int id, uint32_t check)
{
    Hwnd control = GetDlgItem(dialog, id);
    if (!control) {
        return WINDOW_ERR_INVALID;
    }
    // The BM_SETCHECK result is ignored: success only means the control exists.
    SendMessage(control, BM_SETCHECK, check, 0);
    return WINDOW_OK;
}

uint32_t IsDlgButtonChecked(Hwnd dialog, int id)
{
    // A missing control reads as 0, because SendDlgItemMessage returns 0 in that case.
    return static_cast<uint32_t>(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

} // namespace platform::window
