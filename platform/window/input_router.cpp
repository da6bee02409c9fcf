// Routes the display backend's raw input to window messages: hit-testing of
// child windows, mouse capture, double clicks by time and distance, keys to
// the focus window of the active window's thread, activation on click.
// Runs on the backend's thread; it only queues messages, never waits.
#include "platform/window/window_internal.h"

#include <atomic>
#include <cstdlib>

namespace platform::window::detail {

namespace {

    std::atomic<uint64_t> g_inputSeen { 0 };

    // Last button press, for double-click detection (guarded by the state mutex).
    struct LastPress {
        uint32_t window = 0;
        display::MouseButton button = display::MouseButton::None;
        uint32_t time = 0;
        int x = 0;
        int y = 0;
    };
    LastPress g_lastPress;
    uint32_t g_buttons = 0; // MK_LBUTTON, MK_RBUTTON, MK_MBUTTON held
    std::atomic<uint32_t> g_heldKeys { 0 }; // MK_* buttons and MOD_* << 8 of the last event

    bool IsTransparentToMouse(const Window& w)
    {
        // Labels let clicks through to the dialog under them (so a press on a
        // caption text still drags a skinned dialog), as do group boxes.
        const std::string& cls = w.windowClass->name;
        if (LowerCase(cls) == "static") {
            return !(w.style & SS_NOTIFY);
        }
        if (LowerCase(cls) == "button") {
            return (w.style & BS_TYPEMASK) == BS_GROUPBOX;
        }
        return false;
    }

    // The deepest visible, enabled window under `p` (client coordinates of w).
    std::shared_ptr<Window> HitTest(const std::shared_ptr<Window>& w, Point p)
    {
        for (uint32_t c : w->children) {
            auto child = FindLocked(c);
            if (!child || !(child->style & WS_VISIBLE) || (child->style & WS_DISABLED)) {
                continue;
            }
            if (!child->rect.Contains(p) || IsTransparentToMouse(*child)) {
                continue;
            }
            return HitTest(child, Point { p.x - child->rect.left, p.y - child->rect.top });
        }
        return w;
    }

    uint32_t ButtonBit(display::MouseButton b)
    {
        switch (b) {
        case display::MouseButton::Left:
            return MK_LBUTTON;
        case display::MouseButton::Right:
            return MK_RBUTTON;
        case display::MouseButton::Middle:
            return MK_MBUTTON;
        default:
            return 0;
        }
    }

    uint32_t ButtonMessage(display::MouseButton b, bool down, bool dbl)
    {
        switch (b) {
        case display::MouseButton::Left:
            return dbl ? WM_LBUTTONDBLCLK : (down ? WM_LBUTTONDOWN : WM_LBUTTONUP);
        case display::MouseButton::Right:
            return dbl ? WM_RBUTTONDBLCLK : (down ? WM_RBUTTONDOWN : WM_RBUTTONUP);
        case display::MouseButton::Middle:
            return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        default:
            return 0;
        }
    }

    // The window a mouse event goes to: the one that holds the capture, else
    // the deepest one under the pointer in the event's top-level window. Null
    // when none takes it. State mutex held.
    std::shared_ptr<Window> MouseTargetLocked(State& st, const display::InputEvent& e)
    {
        if (st.capture) {
            if (auto captured = FindLocked(st.capture)) {
                return captured;
            }
        }
        auto top = FindLocked(e.window);
        if (!top || top->parent != 0 || !(top->style & WS_VISIBLE)) {
            return nullptr;
        }
        if (top->style & WS_DISABLED) {
            return nullptr; // an owner behind a modal dialog takes no input
        }
        if (top->style & WS_MINIMIZE) {
            return nullptr; // in the taskbar: nothing of it is under the pointer
        }
        return HitTest(top, Point { e.screenX - top->rect.left, e.screenY - top->rect.top });
    }

    // The buttons held after the event, with the shift and control keys.
    // State mutex held.
    uint32_t HeldKeysLocked(const display::InputEvent& e)
    {
        if (e.kind == display::InputKind::MouseDown) {
            g_buttons |= ButtonBit(e.button);
        } else if (e.kind == display::InputKind::MouseUp) {
            g_buttons &= ~ButtonBit(e.button);
        }
        uint32_t keys = g_buttons;
        if (e.modifiers & display::MOD_SHIFT) {
            keys |= MK_SHIFT;
        }
        if (e.modifiers & display::MOD_CTRL) {
            keys |= MK_CONTROL;
        }
        return keys;
    }

    // A press on `target` at `time` completes a double click when the window
    // class asks for them and the last press was the same button on the same
    // window, close in time and place. Remembers the press. State mutex held.
    bool IsDoubleClickLocked(const Window& target, const display::InputEvent& e, uint32_t time)
    {
        bool dbl = false;
        if (target.windowClass->style & CS_DBLCLKS) {
            dbl = g_lastPress.window == target.id && g_lastPress.button == e.button
                && time - g_lastPress.time <= GetDoubleClickTime() && std::abs(g_lastPress.x - e.screenX) <= 4
                && std::abs(g_lastPress.y - e.screenY) <= 4;
        }
        // A third press starts a new pair instead of giving another double.
        g_lastPress = dbl ? LastPress {} : LastPress { target.id, e.button, time, e.screenX, e.screenY };
        return dbl;
    }

    // The mouse message for the event on `target`; its `message` stays 0 when
    // the event gives none. A press on a window of an inactive top-level
    // window sets `activateTop`. State mutex held.
    Msg MouseMessageLocked(
        State& st, const Window& target, const display::InputEvent& e, uint32_t& activateTop)
    {
        Msg msg;
        Point origin = ClientOriginOnScreen(target);
        uint32_t keys = HeldKeysLocked(e);
        msg.hwnd = ToHwnd(target.id);
        msg.pt = st.cursor;
        msg.time = NowMs();
        msg.lParam = MakeLParam(e.screenX - origin.x, e.screenY - origin.y);
        msg.wParam = keys;
        switch (e.kind) {
        case display::InputKind::MouseMove:
            msg.message = WM_MOUSEMOVE;
            break;
        case display::InputKind::MouseDown: {
            msg.message = ButtonMessage(e.button, true, IsDoubleClickLocked(target, e, msg.time));
            auto targetTop = TopLevelOfLocked(target);
            if (targetTop && st.active != targetTop->id) {
                activateTop = targetTop->id;
            }
            break;
        }
        case display::InputKind::MouseUp:
            msg.message = ButtonMessage(e.button, false, false);
            break;
        case display::InputKind::MouseWheel:
            msg.message = WM_MOUSEWHEEL;
            msg.wParam = MakeWParam(keys, static_cast<uint32_t>(e.wheelDelta & 0xFFFF));
            msg.lParam = MakeLParam(e.screenX, e.screenY);
            break;
        default:
            break;
        }
        return msg;
    }

    void RouteMouse(const display::InputEvent& e)
    {
        auto& st = GetState();
        std::shared_ptr<ThreadQueue> queue;
        Msg msg;
        uint32_t activateTop = 0;
        {
            std::lock_guard lock(st.mutex);
            st.cursor = Point { e.screenX, e.screenY };
            std::shared_ptr<Window> target = MouseTargetLocked(st, e);
            if (!target) {
                return;
            }
            msg = MouseMessageLocked(st, *target, e, activateTop);
            if (msg.message == 0) {
                return;
            }
            queue = target->queue;
        }
        if (activateTop) {
            Hwnd top = ToHwnd(activateTop);
            PostTask(top, [top] {
                if (GetActiveWindow() != top) {
                    SetActiveWindow(top);
                }
            });
        }
        PostToQueue(queue, msg);
    }

    void RouteKey(const display::InputEvent& e)
    {
        auto& st = GetState();
        std::shared_ptr<ThreadQueue> queue;
        Msg msg;
        {
            std::lock_guard lock(st.mutex);
            auto top = FindLocked(st.active);
            if (!top) {
                top = FindLocked(e.window);
            }
            if (!top || (top->style & WS_DISABLED)) {
                return;
            }
            std::shared_ptr<Window> target = top;
            if (auto focus = FindLocked(top->queue->focus)) {
                auto focusTop = TopLevelOfLocked(*focus);
                if (focusTop == top) {
                    target = focus;
                }
            }
            msg.hwnd = ToHwnd(target->id);
            msg.pt = st.cursor;
            msg.time = NowMs();
            switch (e.kind) {
            case display::InputKind::KeyDown:
                msg.message = WM_KEYDOWN;
                msg.wParam = e.virtualKey;
                msg.lParam = 1 | (e.repeat ? (1 << 30) : 0);
                break;
            case display::InputKind::KeyUp:
                msg.message = WM_KEYUP;
                msg.wParam = e.virtualKey;
                msg.lParam = static_cast<LParam>(0xC0000001u);
                break;
            case display::InputKind::Char:
                msg.message = WM_CHAR;
                // The program's text is single-byte: characters beyond it become '?'.
                msg.wParam = e.character <= 0xFF ? e.character : '?';
                msg.lParam = 1;
                break;
            default:
                return;
            }
            queue = target->queue;
        }
        PostToQueue(queue, msg, true);
    }

    // The user minimised or restored a window from the desktop: the window
    // hears of it as the system command, as from its own minimise box. Where
    // the program does not follow (a tool window is never minimised, a
    // program may keep its window iconic), the screen goes back to what the
    // program decided.
    void RouteMinimise(const display::InputEvent& e)
    {
        Hwnd top = ToHwnd(e.window);
        const bool minimise = e.kind == display::InputKind::Minimised;
        PostTask(top, [top, minimise] {
            if (!IsWindowVisible(top) || IsIconic(top) == minimise) {
                return;
            }
            SendMessage(top, WM_SYSCOMMAND, minimise ? SC_MINIMIZE : SC_RESTORE, 0);
            auto& st = GetState();
            if (IsWindow(top) && IsIconic(top) != minimise && st.backend) {
                st.backend->MinimiseNativeWindow(HandleValue(top), IsIconic(top));
            }
        });
    }

    void Route(const display::InputEvent& e)
    {
        g_inputSeen.fetch_add(1);
        switch (e.kind) {
        case display::InputKind::MouseMove:
        case display::InputKind::MouseDown:
        case display::InputKind::MouseUp:
        case display::InputKind::MouseWheel:
            RouteMouse(e);
            break;
        case display::InputKind::KeyDown:
        case display::InputKind::KeyUp:
        case display::InputKind::Char:
            RouteKey(e);
            break;
        case display::InputKind::FocusGained: {
            Hwnd top = ToHwnd(e.window);
            PostTask(top, [top] {
                if (!IsWindowVisible(top) || !IsWindowEnabled(top)) {
                    return;
                }
                if (GetActiveWindow() != top) {
                    SetActiveWindow(top);
                    return;
                }
                // Already active for us, but the window manager raised it on
                // its own (a restore from the taskbar, a click it handled):
                // the windows it owns go back above it.
                LiftOwnedNative(HandleValue(top));
            });
            break;
        }
        case display::InputKind::CloseRequest:
            PostMessage(ToHwnd(e.window), WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        case display::InputKind::Minimised:
        case display::InputKind::Restored:
            RouteMinimise(e);
            break;
        default:
            break;
        }
    }

} // namespace

void InstallInputHandler(display::Backend& backend)
{
    backend.SetInputHandler([](const display::InputEvent& e) { Route(e); });
}

uint64_t InputEventsSeen()
{
    return g_inputSeen.load();
}

} // namespace platform::window::detail

namespace platform::window {

int16_t GetKeyState(uint32_t virtualKey)
{
    uint32_t held = detail::g_heldKeys.load();
    bool down = false;
    switch (virtualKey) {
    case VK_SHIFT:
        down = (held >> 8) & display::MOD_SHIFT;
        break;
    case VK_CONTROL:
        down = (held >> 8) & display::MOD_CTRL;
        break;
    case VK_MENU:
        down = (held >> 8) & display::MOD_ALT;
        break;
    case VK_LBUTTON:
        down = held & MK_LBUTTON;
        break;
    case VK_RBUTTON:
        down = held & MK_RBUTTON;
        break;
    default:
        break;
    }
    return down ? static_cast<int16_t>(0x8000) : 0;
}

} // namespace platform::window
