// Where a window is and whether it shows: showing, hiding and enabling,
// moving, sizing and stacking, and converting between client and screen
// coordinates.
#include "platform/window/window_internal.h"

#include <algorithm>

namespace platform::window {

using namespace detail;

// ---------------------------------------------------------------------------
// Visibility and state

namespace {

    bool IsMinimiseCommand(int command)
    {
        return command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE;
    }

    // The commands that bring a minimised window back; SW_SHOW and SW_SHOWNA
    // show it as it is, minimised or not.
    bool IsRestoreCommand(int command)
    {
        return command == SW_RESTORE || command == SW_SHOWNORMAL || command == SW_SHOWNOACTIVATE
            || command == SW_SHOWMAXIMIZED;
    }

    // Shows or hides, on the screen only, the shown windows `owner` owns: they
    // leave the screen with their minimised owner and come back with it.
    void ShowOwnedNative(uint32_t owner, bool show)
    {
        auto& st = GetState();
        // Ids are gathered under the lock and the backend is called only after the lock is
        // released, so no backend call runs while st.mutex is held.
        std::vector<uint32_t> owned;
        {
            std::lock_guard lock(st.mutex);
            for (uint32_t id : st.topLevels) {
                auto w = FindLocked(id);
                // An owned window qualifies only if it is native, marked visible and not minimised
                // itself. A hidden or minimised owned window is skipped both ways, so its own
                // state is left alone.
                if (w && w->owner == owner && w->nativeCreated && (w->style & WS_VISIBLE)
                    && !(w->style & WS_MINIMIZE)) {
                    owned.push_back(id);
                }
            }
        }
        for (uint32_t id : owned) {
            st.backend->ShowNativeWindow(id, show);
        }
    }

    // The window that becomes active when `hwnd` leaves the screen: its owner
    // if the user can see it, else none.
    void PassActivationOn(Hwnd hwnd)
    {
        // Only the active window hands activation on. Hiding an inactive window leaves the active
        // one as it is.
        if (GetActiveWindow() != hwnd) {
            return;
        }
        Hwnd owner = GetParent(hwnd);
        // An owner that is hidden or minimised cannot take activation, so no window becomes active
        // instead.
        SetActiveWindow(owner && IsWindowVisible(owner) && !IsIconic(owner) ? owner : nullptr);
    }

    // A top-level window goes to the taskbar. For the program it stays shown
    // (IsWindowVisible) and becomes iconic; the screen no longer shows it or
    // the windows it owns. A tool window has no taskbar entry the user could
    // bring it back from, so it is left as it is.
    bool MinimiseTopLevel(Hwnd hwnd, Window& w)
    {
        auto& st = GetState();
        bool wasVisible = false;
        bool wasIconic = false;
        bool native = false;
        {
            std::lock_guard lock(st.mutex);
            // Both flags are read before the style changes, so the return value and the steps
            // below reflect the state before the call.
            wasVisible = (w.style & WS_VISIBLE) != 0;
            wasIconic = (w.style & WS_MINIMIZE) != 0;
            // A destroyed or tool window is left untouched, but the caller still gets its prior
            // visibility, which is what ShowWindow returns.
            if (w.destroyed || (w.exStyle & WS_EX_TOOLWINDOW)) {
                return wasVisible;
            }
            // WS_VISIBLE is set as well, so a hidden window minimised this way becomes shown and
            // iconic at once.
            w.style |= WS_MINIMIZE | WS_VISIBLE;
            native = w.nativeCreated;
        }
        if (!wasVisible) {
            // WM_SHOWWINDOW is sent outside the lock, and only for a window that was hidden, since
            // minimising now makes it count as shown.
            SendMessage(hwnd, WM_SHOWWINDOW, 1, 0);
        }
        // Without a native window or a backend, only the style flags change.
        if (native && st.backend) {
            // Minimised before it is shown, so it never appears in between.
            if (!wasIconic) {
                st.backend->MinimiseNativeWindow(w.id, true);
            }
            if (!wasVisible) {
                st.backend->ShowNativeWindow(w.id, true);
            }
            // The owned windows leave the screen after their owner has been minimised.
            ShowOwnedNative(w.id, false);
        }
        PassActivationOn(hwnd);
        return wasVisible;
    }

    // Brings a minimised top-level window and the windows it owns back to
    // the screen; the caller then shows and activates it as the command says.
    void RestoreTopLevel(Window& w)
    {
        auto& st = GetState();
        bool native = false;
        {
            std::lock_guard lock(st.mutex);
            // Clearing WS_MINIMIZE and invalidating the whole client area in one locked step makes
            // the window repaint once it is back.
            w.style &= ~WS_MINIMIZE;
            native = w.nativeCreated;
            InvalidateLocked(w, Rect { 0, 0, w.rect.Width(), w.rect.Height() }, true);
        }
        if (native && st.backend) {
            // The native window is un-minimised before its owned windows are shown again, and
            // LiftOwnedNative runs last.
            st.backend->MinimiseNativeWindow(w.id, false);
            ShowOwnedNative(w.id, true);
            LiftOwnedNative(w.id);
        }
    }

} // namespace

// Returns whether the window was visible before the call, not whether the call succeeded. A
// minimise command on a top-level window goes entirely through MinimiseTopLevel and returns early.
// A restore command on an iconic top-level window brings it back first and then falls through to
// the ordinary show below.
bool ShowWindow(Hwnd hwnd, int command)
{
    auto& st = GetState();
    auto w = Find(hwnd);
    if (!w) {
        return false;
    }
    bool wasVisible = false;
    bool topLevel = false;
    bool iconic = false;
    {
        std::lock_guard lock(st.mutex);
        // This is a snapshot taken under the lock; the branches below act on it without locking
        // again.
        wasVisible = (w->style & WS_VISIBLE) != 0;
        topLevel = w->parent == 0;
        iconic = (w->style & WS_MINIMIZE) != 0;
    }
    if (topLevel && IsMinimiseCommand(command)) {
        return MinimiseTopLevel(hwnd, *w);
    }
    if (topLevel && iconic && IsRestoreCommand(command)) {
        RestoreTopLevel(*w);
    }
    // A child has no taskbar to go to: minimising it hides it.
    const bool show = command != SW_HIDE && !IsMinimiseCommand(command);
    // WM_SHOWWINDOW is sent only on a real change. For example, SW_SHOWNA on a window that is
    // already visible sends nothing.
    if (show != wasVisible) {
        SendMessage(hwnd, WM_SHOWWINDOW, show ? 1 : 0, 0);
    }
    bool native = false;
    Rect parentArea;
    std::shared_ptr<Window> parent;
    {
        std::lock_guard lock(st.mutex);
        // This is checked after WM_SHOWWINDOW has been handled, so a window destroyed meanwhile
        // keeps its style untouched.
        if (w->destroyed) {
            return wasVisible;
        }
        if (show) {
            w->style |= WS_VISIBLE;
        } else {
            w->style &= ~WS_VISIBLE;
        }
        native = w->nativeCreated;
        if (show && !wasVisible) {
            InvalidateLocked(*w, Rect { 0, 0, w->rect.Width(), w->rect.Height() }, true);
        }
        // Hiding a child uncovers part of its parent, so the parent is invalidated over the
        // child's rect as it stands.
        if (!show && wasVisible && w->parent) {
            parent = FindLocked(w->parent);
            parentArea = w->rect;
            if (parent) {
                InvalidateLocked(*parent, parentArea, true);
            }
        }
    }
    // Only a top-level native window has a backend window to show or hide. Children change only
    // their flags and repaint.
    if (topLevel && native && st.backend && show != wasVisible) {
        st.backend->ShowNativeWindow(w->id, show);
        if (show) {
            LiftOwnedNative(w->id);
        }
    }
    if (topLevel) {
        // SW_SHOWNA and SW_SHOWNOACTIVATE are not listed, so they show the window without
        // activating it.
        const bool activate = command == SW_SHOW || command == SW_SHOWNORMAL || command == SW_RESTORE
            || command == SW_SHOWMAXIMIZED;
        // IsIconic is checked again because SW_SHOW is not a restore command and leaves a
        // minimised window minimised.
        if (show && activate && !IsIconic(hwnd)) {
            SetActiveWindow(hwnd);
        } else if (!show) {
            PassActivationOn(hwnd);
        }
    } else if (!show) {
        // If focus is on a child being hidden, or on a window inside it, focus moves up to that
        // child's parent.
        Hwnd focus = GetFocus();
        if (focus == hwnd || IsChild(hwnd, focus)) {
            SetFocus(GetParent(hwnd));
        }
    }
    return wasVisible;
}

bool IsWindowVisible(Hwnd hwnd)
{
    std::lock_guard lock(GetState().mutex);
    auto w = FindLocked(HandleValue(hwnd));
    // An unknown or null handle gives false.
    return w && IsVisibleLocked(*w);
}

bool IsIconic(Hwnd hwnd)
{
    std::lock_guard lock(GetState().mutex);
    auto w = FindLocked(HandleValue(hwnd));
    return w && (w->style & WS_MINIMIZE);
}

// Returns the old disabled state, not success. An unknown handle also returns false.
bool EnableWindow(Hwnd hwnd, bool enable)
{
    auto& st = GetState();
    auto w = Find(hwnd);
    if (!w) {
        return false;
    }
    bool wasDisabled = false;
    {
        std::lock_guard lock(st.mutex);
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (enable) {
            w->style &= ~WS_DISABLED;
        } else {
            w->style |= WS_DISABLED;
        }
        // The state changes only when wasDisabled equals enable. For example, enabling a disabled
        // window gives true == true. Repeated calls with the same value neither repaint nor send
        // anything.
        if (wasDisabled == enable) {
            InvalidateLocked(*w, Rect { 0, 0, w->rect.Width(), w->rect.Height() }, true);
        }
    }
    if (wasDisabled == enable) {
        if (!enable) {
            // Focus inside a window being disabled is dropped entirely, whereas hiding a child
            // passes focus to its parent.
            Hwnd focus = GetFocus();
            if (focus == hwnd || IsChild(hwnd, focus)) {
                SetFocus(nullptr);
            }
        }
        // WM_ENABLE is sent after the style has changed and the lock is released, so its handler
        // sees the new state.
        SendMessage(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
    }
    return wasDisabled;
}

bool IsWindowEnabled(Hwnd hwnd)
{
    std::lock_guard lock(GetState().mutex);
    auto w = FindLocked(HandleValue(hwnd));
    return w && !(w->style & WS_DISABLED);
}

// ---------------------------------------------------------------------------
// Geometry

int SetWindowPos(Hwnd hwnd, Hwnd insertAfter, int x, int y, int width, int height, uint32_t flags)
{
    auto& st = GetState();
    auto w = Find(hwnd);
    if (!w) {
        return WINDOW_ERR_INVALID;
    }
    bool moved = false;
    bool resized = false;
    bool native = false;
    bool topLevel = false;
    Rect newRect;
    bool restack = false;
    {
        std::lock_guard lock(st.mutex);
        // r starts as the old rect, so a part suppressed by SWP_NOMOVE or SWP_NOSIZE stays as it
        // was.
        Rect old = w->rect;
        Rect r = old;
        if (!(flags & SWP_NOMOVE)) {
            // A move keeps the old width and height; a resize below then measures from the new
            // left and top.
            r = Rect::FromXywh(x, y, old.Width(), old.Height());
        }
        if (!(flags & SWP_NOSIZE)) {
            // Negative sizes clamp to 0 and larger ones to gdi::SURFACE_MAX_DIMENSION. For
            // example, a width of -5 gives a zero-width rect at r.left.
            r.right = r.left + std::clamp(width, 0, gdi::SURFACE_MAX_DIMENSION);
            r.bottom = r.top + std::clamp(height, 0, gdi::SURFACE_MAX_DIMENSION);
        }
        moved = r.left != old.left || r.top != old.top;
        resized = r.Width() != old.Width() || r.Height() != old.Height();
        w->rect = r;
        newRect = r;
        topLevel = w->parent == 0;
        native = w->nativeCreated;
        // Only top-level windows are restacked. HWND_TOPMOST and HWND_NOTOPMOST change the topmost
        // flag, and any other insertAfter, HWND_TOP included, keeps it. The window is then placed
        // by that flag.
        if (topLevel && !(flags & SWP_NOZORDER)) {
            if (insertAfter == HWND_TOPMOST) {
                w->exStyle |= WS_EX_TOPMOST;
            } else if (insertAfter == HWND_NOTOPMOST) {
                w->exStyle &= ~WS_EX_TOPMOST;
            }
            InsertTopLevelLocked(w->id, (w->exStyle & WS_EX_TOPMOST) != 0);
            restack = true;
        }
        if (!(flags & SWP_NOREDRAW)) {
            // A top-level window that only moves is not invalidated. A child that moves is
            // invalidated, as is any window whose size changes.
            if (resized || (moved && !topLevel)) {
                InvalidateLocked(*w, Rect { 0, 0, r.Width(), r.Height() }, true);
            }
            if ((moved || resized) && !topLevel) {
                if (auto p = FindLocked(w->parent)) {
                    // The parent is invalidated over the old rect, the area the child has just
                    // left.
                    InvalidateLocked(*p, old, true);
                }
            }
        }
    }
    if (topLevel && native && st.backend) {
        if (moved || resized) {
            st.backend->MoveNativeWindow(w->id, ToDisplayRect(newRect));
        }
        // Raising needs a restack, a visible window and no SWP_NOACTIVATE, so MoveWindow, which
        // passes SWP_NOZORDER, never raises.
        if (restack && !(flags & SWP_NOACTIVATE) && IsWindowVisible(hwnd)) {
            st.backend->RaiseNativeWindow(w->id);
            LiftOwnedNative(w->id);
        }
    }
    // WM_MOVE and WM_SIZE are sent after the lock is released, the move first. The lParam packs
    // left and top, or width and height.
    if (moved) {
        SendMessage(hwnd, WM_MOVE, 0, MakeLParam(newRect.left, newRect.top));
    }
    if (resized) {
        SendMessage(hwnd, WM_SIZE, 0, MakeLParam(newRect.Width(), newRect.Height()));
    }
    // SWP_SHOWWINDOW takes precedence when both show and hide flags are set.
    if (flags & SWP_SHOWWINDOW) {
        ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    } else if (flags & SWP_HIDEWINDOW) {
        ShowWindow(hwnd, SW_HIDE);
    }
    return WINDOW_OK;
}

int MoveWindow(Hwnd hwnd, int x, int y, int width, int height, bool repaint)
{
    // There is never a z-order change or activation. Passing repaint as false adds SWP_NOREDRAW,
    // which skips invalidation but still moves the window and sends WM_MOVE and WM_SIZE.
    return SetWindowPos(
        hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

int BringWindowToTop(Hwnd hwnd)
{
    // A child is brought forward through its top-level window, because only top-level windows are
    // restacked.
    Hwnd top = GetTopLevel(hwnd);
    if (!top) {
        return WINDOW_ERR_INVALID;
    }
    // HWND_TOP keeps the topmost flag as it is. Because SWP_NOACTIVATE is absent, a visible native
    // window is also raised.
    SetWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetActiveWindow(top);
    return WINDOW_OK;
}

int GetWindowRect(Hwnd hwnd, Rect& rect)
{
    auto& st = GetState();
    // The desktop window answers with the screen size from system metrics, without looking in the
    // window table.
    if (hwnd == GetDesktopWindow()) {
        rect = Rect { 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
        return WINDOW_OK;
    }
    std::lock_guard lock(st.mutex);
    auto w = FindLocked(HandleValue(hwnd));
    if (!w) {
        // On failure the output is zeroed, so callers never read stale values.
        rect = {};
        return WINDOW_ERR_INVALID;
    }
    // The window's size is placed at its client origin on the screen, so the window rect and the
    // client rect have the same width and height.
    Point p = ClientOriginOnScreen(*w);
    rect = Rect::FromXywh(p.x, p.y, w->rect.Width(), w->rect.Height());
    return WINDOW_OK;
}

int GetClientRect(Hwnd hwnd, Rect& rect)
{
    if (hwnd == GetDesktopWindow()) {
        rect = Rect { 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
        return WINDOW_OK;
    }
    std::lock_guard lock(GetState().mutex);
    auto w = FindLocked(HandleValue(hwnd));
    if (!w) {
        rect = {};
        return WINDOW_ERR_INVALID;
    }
    // The client rect always starts at 0,0 and has the window's size.
    rect = Rect { 0, 0, w->rect.Width(), w->rect.Height() };
    return WINDOW_OK;
}

namespace {

    // Where hwnd's client 0,0 lies on the screen; the desktop's is the screen's.
    int ClientOrigin(Hwnd hwnd, Point& origin)
    {
        // The origin is zeroed first, so both a failure and the desktop give 0,0.
        origin = {};
        if (hwnd == GetDesktopWindow()) {
            return WINDOW_OK;
        }
        std::lock_guard lock(GetState().mutex);
        auto w = FindLocked(HandleValue(hwnd));
        if (!w) {
            return WINDOW_ERR_INVALID;
        }
        origin = ClientOriginOnScreen(*w);
        return WINDOW_OK;
    }

} // namespace

int ClientToScreen(Hwnd hwnd, Point& point)
{
    Point o;
    // The point is shifted even on error, but by 0,0, so it stays unchanged and rc tells the
    // caller what happened.
    int rc = ClientOrigin(hwnd, o);
    point.x += o.x;
    point.y += o.y;
    return rc;
}

int ScreenToClient(Hwnd hwnd, Point& point)
{
    Point o;
    int rc = ClientOrigin(hwnd, o);
    // For example, an origin of 100,50 turns screen point 130,70 into client point 30,20.
    point.x -= o.x;
    point.y -= o.y;
    return rc;
}

void MapWindowPoints(Hwnd from, Hwnd to, Point* points, int count)
{
    // Each point passes through screen coordinates. A null from means the points are already in
    // screen coordinates, and a null to leaves them there. Errors from either conversion are
    // dropped, and a count of zero or less does nothing.
    for (int i = 0; i < count; ++i) {
        if (from) {
            ClientToScreen(from, points[i]);
        }
        if (to) {
            ScreenToClient(to, points[i]);
        }
    }
}

} // namespace platform::window
