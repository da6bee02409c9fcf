// Which window the user works with: the active top-level window, the focus of
// each thread, and mouse capture.
#include "platform/window/window_internal.h"

namespace platform::window {

using namespace detail;

namespace {

    // Sends the focus change messages; the caller has already updated the record.
    void NotifyFocusChange(Hwnd oldFocus, Hwnd newFocus)
    {
        // The old window hears of the change first, with the new window as wParam, and then the
        // new window hears, with the old one. Either message is skipped when that window is null
        // or already destroyed.
        if (oldFocus && IsWindow(oldFocus)) {
            SendMessage(oldFocus, WM_KILLFOCUS, reinterpret_cast<WParam>(newFocus), 0);
        }
        if (newFocus && IsWindow(newFocus)) {
            SendMessage(newFocus, WM_SETFOCUS, reinterpret_cast<WParam>(oldFocus), 0);
        }
    }

} // namespace

namespace detail {

    // Lifts each window owned by `owner` that sits in front of it to the top of the native
    // stacking order, so those windows stay above their owner after it is raised. The list is
    // copied under the lock and the backend is called without it.
    void LiftOwnedNative(uint32_t owner)
    {
        auto& st = GetState();
        std::vector<uint32_t> owned;
        {
            std::lock_guard lock(st.mutex);
            owned = OwnedInFrontLocked(owner);
        }
        if (!st.backend) {
            return;
        }
        for (uint32_t id : owned) {
            st.backend->LiftNativeWindow(id);
        }
    }

} // namespace detail

// ---------------------------------------------------------------------------
// Activation and focus

Hwnd SetActiveWindow(Hwnd hwnd)
{
    auto& st = GetState();
    // Activation works on top-level windows: activating a child activates its top-level window,
    // and null leaves no window active.
    Hwnd top = hwnd ? GetTopLevel(hwnd) : nullptr;
    uint32_t old = 0;
    {
        std::lock_guard lock(st.mutex);
        old = st.active;
        if (top) {
            auto w = FindLocked(HandleValue(top));
            // An unknown, disabled or hidden window is refused, and the call returns the current
            // active window unchanged.
            if (!w || (w->style & WS_DISABLED) || !(w->style & WS_VISIBLE)) {
                return old ? ToHwnd(old) : nullptr;
            }
        }
        // Activating the window that is already active sends no messages.
        if (old == HandleValue(top)) {
            return old ? ToHwnd(old) : nullptr;
        }
        st.active = HandleValue(top);
    }
    Hwnd oldHwnd = old ? ToHwnd(old) : nullptr;
    // The deactivated window may belong to a thread that is busy; it learns of
    // it from a posted message rather than holding this thread up.
    if (oldHwnd && IsWindow(oldHwnd)) {
        // The high word tells a window that it is minimised (the chat window's flag).
        WParam state = MakeWParam(WA_INACTIVE, IsIconic(oldHwnd) ? 1 : 0);
        // The message is sent when the window belongs to this thread, so its handler has run
        // before this call returns.
        if (IsWindowOfThisThread(oldHwnd)) {
            SendMessage(oldHwnd, WM_ACTIVATE, state, reinterpret_cast<LParam>(top));
        } else {
            PostMessage(oldHwnd, WM_ACTIVATE, state, reinterpret_cast<LParam>(top));
        }
    }
    if (top) {
        // A minimised window stays in the taskbar until it is restored.
        if (st.backend && !IsIconic(top)) {
            st.backend->RaiseNativeWindow(HandleValue(top));
        }
        {
            std::lock_guard lock(st.mutex);
            if (auto w = FindLocked(HandleValue(top))) {
                // Puts the window at the front of the table's top-level order. The flag tells
                // whether the window is topmost.
                InsertTopLevelLocked(w->id, (w->exStyle & WS_EX_TOPMOST) != 0);
                w->flashing = false; // it has the user's attention now
            }
        }
        // Owned windows are lifted only after the owner has been raised, or the owner would cover
        // them.
        LiftOwnedNative(HandleValue(top));
        if (IsWindowOfThisThread(top)) {
            SendMessage(top, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LParam>(oldHwnd));
        } else {
            PostMessage(top, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LParam>(oldHwnd));
        }
    }
    return oldHwnd;
}

Hwnd GetActiveWindow()
{
    std::lock_guard lock(GetState().mutex);
    auto id = GetState().active;
    // A stored id whose window has since been destroyed reads as no active window.
    return (id && FindLocked(id)) ? ToHwnd(id) : nullptr;
}

// This returns true for any existing window, even when SetActiveWindow refuses it because it is
// disabled or hidden.
bool SetForegroundWindow(Hwnd hwnd)
{
    if (!IsWindow(hwnd)) {
        return false;
    }
    SetActiveWindow(hwnd);
    return true;
}

Hwnd GetForegroundWindow()
{
    return GetActiveWindow();
}

Hwnd SetFocus(Hwnd hwnd)
{
    auto& st = GetState();
    // Focus is kept per thread, in the calling thread's queue.
    auto queue = CurrentQueue();
    uint32_t old = 0;
    {
        std::lock_guard lock(st.mutex);
        old = queue->focus;
        // A focus window destroyed since it took focus is treated as none, so it is sent no
        // WM_KILLFOCUS.
        if (old && !FindLocked(old)) {
            old = 0;
        }
        if (hwnd) {
            auto w = FindLocked(HandleValue(hwnd));
            // Only an enabled window of the calling thread can take focus. Otherwise the focus
            // stays where it is and that window is returned.
            if (!w || w->queue != queue || (w->style & WS_DISABLED)) {
                return old ? ToHwnd(old) : nullptr;
            }
        }
        if (old == HandleValue(hwnd)) {
            return old ? ToHwnd(old) : nullptr;
        }
        // The record changes before any message goes out, so a handler that calls GetFocus sees
        // the new focus.
        queue->focus = HandleValue(hwnd);
    }
    Hwnd oldHwnd = old ? ToHwnd(old) : nullptr;
    if (hwnd) {
        Hwnd top = GetTopLevel(hwnd);
        // Focusing a control inside a visible window that is not active activates that window
        // first.
        if (top && GetActiveWindow() != top && IsWindowVisible(top)) {
            SetActiveWindow(top);
        }
    }
    NotifyFocusChange(oldHwnd, hwnd);
    return oldHwnd;
}

Hwnd GetFocus()
{
    auto queue = CurrentQueue();
    std::lock_guard lock(GetState().mutex);
    uint32_t id = queue->focus;
    return (id && FindLocked(id)) ? ToHwnd(id) : nullptr;
}

Hwnd SetCapture(Hwnd hwnd)
{
    auto& st = GetState();
    std::lock_guard lock(st.mutex);
    uint32_t old = st.capture;
    // A null or unknown window leaves capture unchanged. The previous capture is returned either
    // way.
    if (FindLocked(HandleValue(hwnd))) {
        st.capture = HandleValue(hwnd);
    }
    return old ? ToHwnd(old) : nullptr;
}

int ReleaseCapture()
{
    auto& st = GetState();
    uint32_t old = 0;
    {
        std::lock_guard lock(st.mutex);
        old = st.capture;
        st.capture = 0;
    }
    if (old && IsWindow(ToHwnd(old))) {
        // The message is posted, not sent, and only when a live window held capture.
        PostMessage(ToHwnd(old), WM_CAPTURECHANGED, 0, 0);
    }
    return WINDOW_OK;
}

Hwnd GetCapture()
{
    std::lock_guard lock(GetState().mutex);
    uint32_t id = GetState().capture;
    return (id && FindLocked(id)) ? ToHwnd(id) : nullptr;
}

int GetCursorPos(Point& point)
{
    std::lock_guard lock(GetState().mutex);
    // The cursor is the position held in the shared state; no device is queried.
    point = GetState().cursor;
    return WINDOW_OK;
}

} // namespace platform::window
