// The input a user's hand gives, fed into the display backend's input path:
// clicks, rows selected, typing, keys and drags.
#include "platform/window/automation_internal.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>

namespace platform::window::automation {

using namespace detail;

namespace {

    // Builds a mouse event for the top-level window `top`, with the point given both on screen and
    // relative to the window's rect. A point (130,70) over a window at (100,50) gives x=30, y=20.
    display::InputEvent MouseEvent(
        uint32_t top, Point screen, display::InputKind kind, display::MouseButton button)
    {
        Rect topRect;
        GetWindowRect(ToHwnd(top), topRect);
        display::InputEvent e;
        e.window = top;
        e.kind = kind;
        e.button = button;
        e.screenX = screen.x;
        e.screenY = screen.y;
        e.x = screen.x - topRect.left;
        e.y = screen.y - topRect.top;
        return e;
    }

    bool ClickAt(uint32_t top, Point screen, bool right, int clicks)
    {
        using display::InputKind;
        auto button = right ? display::MouseButton::Right : display::MouseButton::Left;
        // The pointer moves to the point first, so the press lands there. A double click is two
        // down-up pairs, settled once at the end.
        Inject(MouseEvent(top, screen, InputKind::MouseMove, display::MouseButton::None));
        for (int i = 0; i < clicks; ++i) {
            Inject(MouseEvent(top, screen, InputKind::MouseDown, button));
            Inject(MouseEvent(top, screen, InputKind::MouseUp, button));
        }
        return Settle(top);
    }

    // `down` and `up` are separate so that a key can be pressed or released alone. The character
    // event follows the key-down only when `character` is non-zero.
    void KeyPress(uint32_t window, uint32_t vk, uint32_t character, uint8_t modifiers, bool down, bool up)
    {
        display::InputEvent e;
        e.window = window;
        e.modifiers = modifiers;
        e.virtualKey = static_cast<uint16_t>(vk);
        if (down) {
            e.kind = display::InputKind::KeyDown;
            Inject(e);
            if (character) {
                e.kind = display::InputKind::Char;
                e.character = character;
                Inject(e);
            }
        }
        if (up) {
            e.kind = display::InputKind::KeyUp;
            e.character = 0;
            Inject(e);
        }
    }

    // Each character as key-down, character, key-up; line feed, tab and
    // backspace as their keys.
    void TypeText(uint32_t top, const std::string& text)
    {
        for (char ch : text) {
            auto c = static_cast<unsigned char>(ch);
            // Characters other than those listed below keep virtual key 0 and carry only their
            // character.
            uint32_t vk = 0;
            uint32_t character = c;
            // Example: 'a' gives virtual key 'A' and character 'a' with no shift. 'A' gives the
            // same key with shift. A line feed gives VK_RETURN with character '\r'.
            if (c == '\n') {
                vk = VK_RETURN;
                character = '\r';
            } else if (c == '\t') {
                vk = VK_TAB;
            } else if (c == '\b') {
                vk = VK_BACK;
            } else if (c == ' ') {
                vk = VK_SPACE;
            } else if (std::isalnum(c)) {
                vk = static_cast<uint32_t>(std::toupper(c));
            }
            // Only upper-case letters carry shift. Symbols such as '!' are sent without it.
            uint8_t mods = std::isupper(c) ? display::MOD_SHIFT : 0;
            KeyPress(top, vk, character, mods, true, true);
        }
    }

    Point Lerp(Point a, Point b, int step, int steps)
    {
        // Moves in integer steps toward b, and the last step lands exactly on b. From (0,0) to
        // (100,0) in 3 steps gives x = 33, 66, 100.
        return Point { a.x + (b.x - a.x) * step / steps, a.y + (b.y - a.y) * step / steps };
    }

} // namespace

void Inject(display::InputEvent e)
{
    GetBackend().InjectInput(e);
}

bool Settle(uint32_t window)
{
    // The flag is shared with the task, so it stays valid if the task runs after this call has
    // given up.
    auto done = std::make_shared<std::atomic<bool>>(false);
    if (PostTask(ToHwnd(window), [done] { done->store(true); }) != WINDOW_OK) {
        return true; // the window is gone: nothing left to wait for
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(THREAD_TIMEOUT_MS);
    // Polls every millisecond until the task posted to the window's thread has run or
    // THREAD_TIMEOUT_MS has passed. False means the thread did not get to the task in time.
    while (!done->load()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void DoClick(const AutomationRequest& r, Failure& fail)
{
    const int clicks = r.command == AutomationCommand::DoubleClick ? 2 : 1;
    // With coordinates and no target, x,y are screen coordinates and the window under that point
    // is clicked.
    if (r.x && !HasTarget(r.target)) {
        Point p { *r.x, *r.y };
        uint32_t top = GetBackend().WindowAtPoint(p.x, p.y);
        if (!top) {
            fail.error = "no such window";
            return;
        }
        if (!ClickAt(top, p, r.rightButton, clicks)) {
            fail.error = "not responding";
        }
        return;
    }
    WindowFacts f;
    uint32_t target = ResolveClickable(r.target, f, fail.error);
    if (!target) {
        return;
    }
    // By default the target's centre is clicked. A rect [10,20,110,60] gives the point (60,40).
    Point p { (f.screenRect.left + f.screenRect.right) / 2, (f.screenRect.top + f.screenRect.bottom) / 2 };
    if (r.menuItem) {
        auto ins = Inspect(target);
        if (!ins->ok) {
            fail.error = "not responding";
            return;
        }
        // Only command items match the id. Popups and separators are never clicked this way.
        auto it = std::find_if(ins->items.begin(), ins->items.end(),
            [&](const MenuItemInfo& m) { return !m.popup && !m.separator && m.id == *r.menuItem; });
        if (it == ins->items.end()) {
            fail.error = "no such control";
            return;
        }
        Rect ir = ToScreen(it->rect, f.screenRect);
        p = Point { (ir.left + ir.right) / 2, (ir.top + ir.bottom) / 2 };
    } else if (r.x) {
        // With a target, x,y are relative to the top-left of its screen rect.
        p = Point { f.screenRect.left + *r.x, f.screenRect.top + *r.y };
    }
    if (!ClickAt(TopOf(target), p, r.rightButton, clicks)) {
        fail.error = "not responding";
    }
}

void DoSelect(const AutomationRequest& r, Failure& fail)
{
    WindowFacts f;
    uint32_t target = ResolveClickable(r.target, f, fail.error);
    if (!target) {
        return;
    }
    // The row is passed so that Inspect shows it before the rows are read, which lets its rect be
    // used.
    auto ins = Inspect(target, r.row);
    if (!ins->ok) {
        fail.error = "not responding";
        return;
    }
    // An index past the last row, or a row with an empty rect, is refused.
    if (!ins->hasRows || r.row >= static_cast<int>(ins->rows.size())
        || ins->rows[static_cast<size_t>(r.row)].rect.IsEmpty()) {
        fail.error = "no such row";
        return;
    }
    Rect row = ToScreen(ins->rows[static_cast<size_t>(r.row)].rect, f.screenRect);
    // The click lands 20 px into the row, or at its middle when the row is narrower than 40 px. A
    // 30 px row is clicked at 15.
    Point p { row.left + std::min(20, row.Width() / 2), (row.top + row.bottom) / 2 };
    if (!ClickAt(TopOf(target), p, false, r.doubleClick ? 2 : 1)) {
        fail.error = "not responding";
    }
}

void DoType(const AutomationRequest& r, Failure& fail)
{
    uint32_t top = 0;
    if (HasTarget(r.target)) {
        WindowFacts f;
        uint32_t target = ResolveClickable(r.target, f, fail.error);
        if (!target) {
            return;
        }
        top = TopOf(target);
        // An edit takes focus from a click at its centre, as a user would. Other controls get
        // SetFocus on their own thread.
        if (LowerCase(f.className) == "edit") {
            Point p { (f.screenRect.left + f.screenRect.right) / 2,
                (f.screenRect.top + f.screenRect.bottom) / 2 };
            if (!ClickAt(top, p, false, 1)) {
                fail.error = "not responding";
                return;
            }
        } else {
            Hwnd hwnd = ToHwnd(target);
            RunOnWindowThread(
                hwnd, [hwnd] { SetFocus(hwnd); }, THREAD_TIMEOUT_MS);
        }
    } else {
        // Without a target, the keys go to the active window.
        top = HandleValue(GetActiveWindow());
        if (!top) {
            fail.error = "no such window";
            return;
        }
    }
    TypeText(top, r.text);
    if (!Settle(top)) {
        fail.error = "not responding";
    }
}

void DoKey(const AutomationRequest& r, Failure& fail)
{
    uint32_t top = 0;
    if (HasTarget(r.target)) {
        uint32_t target = Resolve(r.target, fail.error);
        if (!target) {
            return;
        }
        top = TopOf(target);
        Hwnd hwnd = ToHwnd(top);
        // The target's top-level window is made active on its own thread before the key is sent.
        RunOnWindowThread(
            hwnd, [hwnd] { SetActiveWindow(hwnd); }, THREAD_TIMEOUT_MS);
    } else {
        top = HandleValue(GetActiveWindow());
    }
    if (!top) {
        fail.error = "no such window";
        return;
    }
    uint8_t mods = (r.shift ? display::MOD_SHIFT : 0) | (r.ctrl ? display::MOD_CTRL : 0)
        | (r.alt ? display::MOD_ALT : 0);
    // The key event goes to the top-level window, not to the target control.
    KeyPress(top, r.virtualKey, r.character, mods, r.down, r.up);
    if (!Settle(top)) {
        fail.error = "not responding";
    }
}

// Press at one point, move in steps, release at another, as a user's hand
// does. The press is handled before the pointer moves, so a control that
// takes the mouse on the press (a header divider, a scroll-bar thumb, a
// window dragged by its surface) receives every move.
void DoDrag(const AutomationRequest& r, Failure& fail)
{
    using display::InputKind;
    Point from { *r.x, *r.y };
    Point to { r.toX, r.toY };
    uint32_t top = 0;
    if (!HasTarget(r.target)) {
        top = GetBackend().WindowAtPoint(from.x, from.y);
        if (!top) {
            fail.error = "no such window";
            return;
        }
    } else {
        WindowFacts f;
        uint32_t target = ResolveClickable(r.target, f, fail.error);
        if (!target) {
            return;
        }
        // With a target, both points are relative to its screen rect. Without one, they are screen
        // points and the window under `from` receives the drag.
        from = Point { f.screenRect.left + from.x, f.screenRect.top + from.y };
        to = Point { f.screenRect.left + to.x, f.screenRect.top + to.y };
        top = TopOf(target);
    }
    const auto left = display::MouseButton::Left;
    Inject(MouseEvent(top, from, InputKind::MouseMove, display::MouseButton::None));
    Inject(MouseEvent(top, from, InputKind::MouseDown, left));
    if (!Settle(top)) {
        fail.error = "not responding";
        return;
    }
    // The `steps` moves end exactly at `to` before the release. No settle happens between moves.
    for (int i = 1; i <= r.steps; ++i) {
        Inject(MouseEvent(top, Lerp(from, to, i, r.steps), InputKind::MouseMove, display::MouseButton::None));
    }
    Inject(MouseEvent(top, to, InputKind::MouseUp, left));
    if (!Settle(top)) {
        fail.error = "not responding";
    }
}

} // namespace platform::window::automation
