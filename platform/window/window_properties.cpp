// What a window carries besides its place: its text, the long values
// (styles, id, user data, procedure), its font, and the system's metrics and
// cursors.
#include "platform/window/window_internal.h"

#include <algorithm>

namespace platform::window {

using namespace detail;

// ---------------------------------------------------------------------------
// Text and long values

int SetWindowText(Hwnd hwnd, std::string_view text)
{
    // The view is copied into a std::string so the text handed to WM_SETTEXT ends in a null, which
    // a string_view does not promise.
    std::string copy(text);
    if (!IsWindow(hwnd)) {
        return WINDOW_ERR_INVALID;
    }
    SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LParam>(copy.c_str()));
    return WINDOW_OK;
}

int GetWindowText(Hwnd hwnd, char* buffer, int size)
{
    if (!buffer || size <= 0) {
        return 0;
    }
    // The buffer holds an empty string when the message copies nothing; the return value is the
    // count the handler reports.
    buffer[0] = '\0';
    return static_cast<int>(
        SendMessage(hwnd, WM_GETTEXT, static_cast<WParam>(size), reinterpret_cast<LParam>(buffer)));
}

std::string GetWindowText(Hwnd hwnd)
{
    int length = GetWindowTextLength(hwnd);
    // One extra byte holds the terminator. For a text of length 5 the buffer is 6 bytes and
    // GetWindowText copies 5, so the resize trims the string to 5. A negative count trims it to 0.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    int copied = GetWindowText(hwnd, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(copied, 0)));
    return text;
}

int GetWindowTextLength(Hwnd hwnd)
{
    return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

intptr_t GetWindowLongPtr(Hwnd hwnd, int index)
{
    std::lock_guard lock(GetState().mutex);
    auto w = FindLocked(HandleValue(hwnd));
    if (!w) {
        return 0;
    }
    // A missing window and an unknown index both read as 0, and so do the three dialog slots on a
    // window that is not a dialog. GWLP_HWNDPARENT gives the parent, or the owner for a top-level
    // window.
    switch (index) {
    case GWL_STYLE:
        return w->style;
    case GWL_EXSTYLE:
        return w->exStyle;
    case GWLP_ID:
        return w->controlId;
    case GWLP_USERDATA:
        return w->userData;
    case GWLP_WNDPROC:
        return reinterpret_cast<intptr_t>(w->proc);
    case GWLP_HWNDPARENT:
        return static_cast<intptr_t>(w->parent ? w->parent : w->owner);
    case DWLP_USER:
        return w->isDialog ? w->dialogUser : 0;
    case DWLP_MSGRESULT:
        return w->isDialog ? w->dialogResult : 0;
    case DWLP_DLGPROC:
        return w->isDialog ? w->dialogProc : 0;
    default:
        return 0;
    }
}

intptr_t SetWindowLongPtr(Hwnd hwnd, int index, intptr_t value)
{
    auto& st = GetState();
    std::lock_guard lock(st.mutex);
    auto w = FindLocked(HandleValue(hwnd));
    if (!w) {
        return 0;
    }
    // Returns the previous value. It returns 0 when the window is missing or the index is not one
    // handled below, and in that case nothing changes.
    intptr_t old = 0;
    switch (index) {
    case GWL_STYLE:
        old = w->style;
        // Visibility changes go through ShowWindow; keep the bit as it is.
        w->style = (static_cast<uint32_t>(value) & ~WS_VISIBLE) | (w->style & WS_VISIBLE);
        break;
    case GWL_EXSTYLE: {
        old = w->exStyle;
        w->exStyle = static_cast<uint32_t>(value);
        // Only a top-level window whose WS_EX_TOPMOST bit really flipped is restacked. It moves
        // between the topmost and normal layers together with the windows it owns.
        if (w->parent == 0 && ((old ^ value) & WS_EX_TOPMOST)) {
            InsertTopLevelLocked(w->id, (w->exStyle & WS_EX_TOPMOST) != 0);
        }
        break;
    }
    case GWLP_ID:
        old = w->controlId;
        w->controlId = static_cast<int>(value);
        break;
    case GWLP_USERDATA:
        old = w->userData;
        w->userData = value;
        break;
    case GWLP_WNDPROC:
        old = reinterpret_cast<intptr_t>(w->proc);
        w->proc = reinterpret_cast<WndProc>(value);
        break;
    case DWLP_USER:
        old = w->dialogUser;
        w->dialogUser = value;
        break;
    case DWLP_MSGRESULT:
        old = w->dialogResult;
        w->dialogResult = value;
        break;
    case DWLP_DLGPROC:
        old = w->dialogProc;
        w->dialogProc = value;
        break;
    default:
        break;
    }
    return old;
}

int GetSystemMetrics(int index)
{
    EnsureStarted();
    // EnsureStarted runs first so the backend exists if it can; without a backend the screen is
    // taken as 1024 by 768.
    display::Size screen
        = GetState().backend ? GetState().backend->ScreenSize() : display::Size { 1024, 768 };
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXMAXIMIZED:
        return screen.width;
    case SM_CYSCREEN:
    case SM_CYFULLSCREEN:
    case SM_CYMAXIMIZED:
        return screen.height;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return 4;
    default:
        return 0;
    }
}

uint32_t GetDoubleClickTime()
{
    return 500;
}

bool FlashWindow(Hwnd hwnd, bool invert)
{
    auto& st = GetState();
    bool was = false;
    uint32_t native = 0;
    {
        std::lock_guard lock(st.mutex);
        auto w = FindLocked(HandleValue(hwnd));
        if (!w) {
            return false;
        }
        // Flashing is recorded on the top-level window, so flashing a child marks the frame that
        // holds it; a broken parent chain fails the call.
        auto top = TopLevelOfLocked(*w);
        if (!top) {
            return false;
        }
        was = top->flashing;
        // The active window already has the user's attention.
        top->flashing = invert && st.active != top->id;
        // The backend is told only when the state really changed on a window that has a native
        // counterpart. That is why !was below equals the new state.
        native = top->nativeCreated && was != top->flashing ? top->id : 0;
    }
    if (native && st.backend) {
        st.backend->FlashNativeWindow(native, !was);
    }
    return was;
}

namespace {
    std::mutex g_cursorMutex;
    std::vector<int> g_cursorResources;
    Hcursor g_cursor = nullptr;
}

void RegisterCursorResource(int resourceId)
{
    std::lock_guard lock(g_cursorMutex);
    if (std::find(g_cursorResources.begin(), g_cursorResources.end(), resourceId)
        == g_cursorResources.end()) {
        g_cursorResources.push_back(resourceId);
    }
}

Hcursor LoadCursor(int resourceId)
{
    std::lock_guard lock(g_cursorMutex);
    bool known = std::find(g_cursorResources.begin(), g_cursorResources.end(), resourceId)
        != g_cursorResources.end();
    // The cursor handle is the resource id itself cast to a pointer. An id that was never
    // registered gives null, and so does a zero or negative id even if it was registered.
    return known && resourceId > 0 ? reinterpret_cast<Hcursor>(static_cast<uintptr_t>(resourceId)) : nullptr;
}

Hcursor SetCursor(Hcursor cursor)
{
    std::lock_guard lock(g_cursorMutex);
    // Only records the current cursor; the previous one is returned so a caller can put it back.
    Hcursor old = g_cursor;
    g_cursor = cursor;
    return old;
}

int SetWindowFont(Hwnd hwnd, std::shared_ptr<const gdi::Font> font, bool redraw)
{
    {
        std::lock_guard lock(GetState().mutex);
        auto w = FindLocked(HandleValue(hwnd));
        if (!w) {
            return WINDOW_ERR_INVALID;
        }
        // The window now shares ownership of the font with the caller, so the font lives as long
        // as either of them holds it.
        w->font = std::move(font);
        if (redraw) {
            // Invalidates the whole window in its own coordinates, from 0,0 to the width and
            // height of its rect.
            InvalidateLocked(*w, Rect { 0, 0, w->rect.Width(), w->rect.Height() }, true);
        }
    }
    return WINDOW_OK;
}

std::shared_ptr<const gdi::Font> GetWindowFont(Hwnd hwnd)
{
    std::lock_guard lock(GetState().mutex);
    auto w = FindLocked(HandleValue(hwnd));
    return w ? w->font : nullptr;
}

} // namespace platform::window
