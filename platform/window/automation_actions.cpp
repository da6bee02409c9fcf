// What each automation request does. Requests act as a user would: clicks and
// keys go through the display backend's input path; what only a window's own
// thread may read (list rows, menu items) is read on that thread, with a time
// limit so a busy program answers "not responding" instead of hanging the
// client.
#include "platform/base/base64.h"
#include "platform/display/display.h"
#include "platform/window/automation.h"
#include "platform/window/automation_json.h"
#include "platform/window/automation_request.h"
#include "platform/window/window_internal.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace platform::window {

namespace {

    using namespace detail;

    constexpr uint32_t THREAD_TIMEOUT_MS = 5000;

    std::mutex g_noticeMutex;
    std::function<std::string()> g_noticeProvider;

    struct Failure {
        std::string error;
    };

    // Snapshot of a window's shared fields.
    struct WindowFacts {
        uint32_t id = 0;
        std::string className;
        std::string text;
        int controlId = 0;
        Rect screenRect;
        bool visible = false;
        bool enabled = false;
        bool focused = false;
        bool active = false;
        bool topLevel = false;
        bool minimised = false; // its top-level window is minimised
        bool flashing = false; // top-level only: asks for attention
        uint32_t style = 0;
        std::vector<uint32_t> children;

        // A user's click reaches it.
        [[nodiscard]] bool Clickable() const { return visible && enabled && !minimised; }
    };

    bool Facts(uint32_t id, WindowFacts& out)
    {
        auto& st = GetState();
        std::lock_guard lock(st.mutex);
        auto w = FindLocked(id);
        if (!w) {
            return false;
        }
        out.id = id;
        out.className = w->windowClass->name;
        out.text = w->text;
        out.controlId = w->controlId;
        Point o = ClientOriginOnScreen(*w);
        out.screenRect = Rect::FromXywh(o.x, o.y, w->rect.Width(), w->rect.Height());
        out.visible = IsVisibleLocked(*w);
        out.enabled = !(w->style & WS_DISABLED);
        out.focused = w->queue->focus == id;
        out.active = st.active == id;
        out.topLevel = w->parent == 0;
        out.style = w->style;
        out.children = w->children;
        if (auto top = TopLevelOfLocked(*w)) {
            if (w->parent) {
                out.enabled = out.enabled && !(top->style & WS_DISABLED);
            }
            out.minimised = (top->style & WS_MINIMIZE) != 0;
            out.flashing = top->flashing;
        }
        return true;
    }

    std::vector<uint32_t> TopLevels()
    {
        std::lock_guard lock(GetState().mutex);
        return GetState().topLevels;
    }

    // What a control's own thread reports about it.
    struct Inspection {
        std::vector<RowInfo> rows;
        std::vector<ColumnInfo> columns;
        std::vector<MenuItemInfo> items;
        int checked = -1;
        std::optional<RowView> scroll;
        bool hasRows = false;
        bool ok = false;
    };

    std::shared_ptr<Inspection> Inspect(uint32_t id, int showRow = -1)
    {
        auto result = std::make_shared<Inspection>();
        Hwnd hwnd = ToHwnd(id);
        int rc = RunOnWindowThread(
            hwnd,
            [result, hwnd, showRow] {
                auto w = Find(hwnd);
                auto* ins = w ? dynamic_cast<Inspectable*>(w->extension.get()) : nullptr;
                if (ins) {
                    if (showRow >= 0 && !ins->ShowRow(hwnd, showRow)) {
                        result->ok = true;
                        return;
                    }
                    result->rows = ins->Rows(hwnd);
                    result->columns = ins->Columns(hwnd);
                    result->items = ins->MenuItems(hwnd);
                    result->checked = ins->Checked(hwnd);
                    result->scroll = ins->Scroll(hwnd);
                    std::string cls = LowerCase(w->windowClass->name);
                    result->hasRows = cls == "listbox" || cls == "syslistview32";
                }
                result->ok = true;
            },
            THREAD_TIMEOUT_MS);
        if (rc != WINDOW_OK) {
            result->ok = false;
        }
        return result;
    }

    std::string RectJson(const Rect& r)
    {
        char buf[64];
        std::snprintf(buf, sizeof buf, "[%d,%d,%d,%d]", r.left, r.top, r.right, r.bottom);
        return buf;
    }

    Rect ToScreen(const Rect& client, const Rect& windowScreen)
    {
        return client.Offset(windowScreen.left, windowScreen.top);
    }

    std::string Describe(uint32_t id, bool withChildren, int depth = 0)
    {
        WindowFacts f;
        if (!Facts(id, f)) {
            return "null";
        }
        std::string out;
        json::ObjectWriter o(out);
        o.Field("handle", f.id)
            .Field("class", f.className)
            .Field("id", f.controlId)
            .Field("text", f.text)
            .Raw("rect", RectJson(f.screenRect))
            .Field("visible", f.visible)
            .Field("enabled", f.enabled)
            .Field("focused", f.focused)
            .Field("style", f.style);
        if (f.topLevel) {
            o.Field("active", f.active).Field("minimised", f.minimised).Field("flashing", f.flashing);
        }
        std::string cls = LowerCase(f.className);
        if (cls == "button" || cls == "listbox" || cls == "syslistview32" || cls == "#32768"
            || cls == "edit") {
            auto ins = Inspect(id);
            if (!ins->ok) {
                o.Field("responding", false);
            }
            if (ins->scroll) {
                std::string scroll;
                json::ObjectWriter so(scroll);
                so.Field("top", ins->scroll->top)
                    .Field("count", ins->scroll->count)
                    .Field("visible", ins->scroll->visible);
                so.End();
                o.Raw("scroll", scroll);
            }
            if (ins->checked >= 0) {
                o.Field("checked", ins->checked);
            }
            if (ins->hasRows) {
                std::string rows = "[";
                for (size_t i = 0; i < ins->rows.size(); ++i) {
                    const RowInfo& r = ins->rows[i];
                    std::string row;
                    json::ObjectWriter ro(row);
                    ro.Field("index", static_cast<int>(i)).Field("text", r.text);
                    if (cls == "syslistview32") {
                        std::string subs = "[";
                        for (size_t k = 0; k < r.subItems.size(); ++k) {
                            if (k) {
                                subs += ",";
                            }
                            json::AppendString(subs, r.subItems[k]);
                        }
                        subs += "]";
                        ro.Raw("subitems", subs);
                        ro.Field("image", r.image);
                    }
                    ro.Field("selected", r.selected)
                        .Field("focused", r.focused)
                        .Field("data", static_cast<int64_t>(r.data));
                    if (!r.rect.IsEmpty()) {
                        ro.Raw("rect", RectJson(ToScreen(r.rect, f.screenRect)));
                    }
                    ro.End();
                    if (i) {
                        rows += ",";
                    }
                    rows += row;
                }
                rows += "]";
                o.Raw("rows", rows);
            }
            if (cls == "syslistview32") {
                std::string cols = "[";
                for (size_t i = 0; i < ins->columns.size(); ++i) {
                    std::string col;
                    json::ObjectWriter co(col);
                    co.Field("text", ins->columns[i].text).Field("width", ins->columns[i].width);
                    co.End();
                    if (i) {
                        cols += ",";
                    }
                    cols += col;
                }
                cols += "]";
                o.Raw("columns", cols);
            }
            if (cls == "#32768") {
                std::string items = "[";
                for (size_t i = 0; i < ins->items.size(); ++i) {
                    const MenuItemInfo& m = ins->items[i];
                    std::string item;
                    json::ObjectWriter mo(item);
                    mo.Field("id", static_cast<int64_t>(m.popup ? 0 : m.id))
                        .Field("text", m.text)
                        .Field("checked", m.checked)
                        .Field("separator", m.separator)
                        .Field("popup", m.popup)
                        .Field("enabled", m.enabled)
                        .Raw("rect", RectJson(ToScreen(m.rect, f.screenRect)));
                    mo.End();
                    if (i) {
                        items += ",";
                    }
                    items += item;
                }
                items += "]";
                o.Raw("items", items);
            }
        }
        if (withChildren && depth < 16) {
            std::string kids = "[";
            for (size_t i = 0; i < f.children.size(); ++i) {
                if (i) {
                    kids += ",";
                }
                kids += Describe(f.children[i], true, depth + 1);
            }
            kids += "]";
            o.Raw("children", kids);
        }
        o.End();
        return out;
    }

    // ---------------------------------------------------------------------------
    // Targets

    bool MatchesTop(const WindowFacts& f, const AutomationTarget& t)
    {
        if (t.title && f.text != *t.title) {
            return false;
        }
        if (t.className && LowerCase(f.className) != LowerCase(*t.className)) {
            return false;
        }
        return true;
    }

    uint32_t FindTopLevel(const AutomationTarget& t)
    {
        for (uint32_t id : TopLevels()) {
            WindowFacts f;
            if (Facts(id, f) && f.visible && MatchesTop(f, t)) {
                return id;
            }
        }
        return 0;
    }

    uint32_t FindControl(uint32_t parent, const AutomationTarget& t, int depth = 0)
    {
        WindowFacts f;
        if (depth > 16 || !Facts(parent, f)) {
            return 0;
        }
        for (uint32_t c : f.children) {
            WindowFacts cf;
            if (!Facts(c, cf)) {
                continue;
            }
            if ((t.control && cf.controlId == *t.control) || (t.controlText && cf.text == *t.controlText)) {
                return c;
            }
            if (uint32_t inner = FindControl(c, t, depth + 1)) {
                return inner;
            }
        }
        return 0;
    }

    // The window a request names; 0 with `error` set when there is none.
    uint32_t Resolve(const AutomationTarget& t, std::string& error)
    {
        uint32_t window = 0;
        if (t.window) {
            WindowFacts f;
            window = Facts(*t.window, f) ? *t.window : 0;
        } else if (t.title || t.className) {
            window = FindTopLevel(t);
        } else {
            window = HandleValue(GetActiveWindow());
        }
        if (!window) {
            error = "no such window";
            return 0;
        }
        if (t.control || t.controlText) {
            uint32_t control = FindControl(window, t);
            if (!control) {
                error = "no such control";
                return 0;
            }
            return control;
        }
        return window;
    }

    // ---------------------------------------------------------------------------
    // Input

    void Inject(display::InputEvent e)
    {
        GetBackend().InjectInput(e);
    }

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

    // Waits until everything queued on the window's thread before now has been
    // handled (a modal loop started by it counts: it handles the marker too).
    bool Settle(uint32_t window)
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        if (PostTask(ToHwnd(window), [done] { done->store(true); }) != WINDOW_OK) {
            return true; // the window is gone: nothing left to wait for
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(THREAD_TIMEOUT_MS);
        while (!done->load()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    bool ClickAt(uint32_t top, Point screen, bool right, int clicks)
    {
        using display::InputKind;
        auto button = right ? display::MouseButton::Right : display::MouseButton::Left;
        Inject(MouseEvent(top, screen, InputKind::MouseMove, display::MouseButton::None));
        for (int i = 0; i < clicks; ++i) {
            Inject(MouseEvent(top, screen, InputKind::MouseDown, button));
            Inject(MouseEvent(top, screen, InputKind::MouseUp, button));
        }
        return Settle(top);
    }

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

    uint32_t TopOf(uint32_t id)
    {
        return HandleValue(GetTopLevel(ToHwnd(id)));
    }

    // ---------------------------------------------------------------------------
    // Commands

    void DoClick(const AutomationRequest& r, json::ObjectWriter&, Failure& fail)
    {
        const int clicks = r.command == AutomationCommand::DoubleClick ? 2 : 1;
        if (r.x && !r.target.window && !r.target.title && !r.target.className && !r.target.control) {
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
        uint32_t target = Resolve(r.target, fail.error);
        if (!target) {
            return;
        }
        WindowFacts f;
        if (!Facts(target, f) || !f.Clickable()) {
            fail.error = "not clickable";
            return;
        }
        Point p { (f.screenRect.left + f.screenRect.right) / 2,
            (f.screenRect.top + f.screenRect.bottom) / 2 };
        if (r.menuItem) {
            auto ins = Inspect(target);
            if (!ins->ok) {
                fail.error = "not responding";
                return;
            }
            auto it = std::find_if(ins->items.begin(), ins->items.end(),
                [&](const MenuItemInfo& m) { return !m.popup && !m.separator && m.id == *r.menuItem; });
            if (it == ins->items.end()) {
                fail.error = "no such control";
                return;
            }
            Rect ir = ToScreen(it->rect, f.screenRect);
            p = Point { (ir.left + ir.right) / 2, (ir.top + ir.bottom) / 2 };
        } else if (r.x) {
            p = Point { f.screenRect.left + *r.x, f.screenRect.top + *r.y };
        }
        if (!ClickAt(TopOf(target), p, r.rightButton, clicks)) {
            fail.error = "not responding";
        }
    }

    void DoSelect(const AutomationRequest& r, json::ObjectWriter&, Failure& fail)
    {
        uint32_t target = Resolve(r.target, fail.error);
        if (!target) {
            return;
        }
        WindowFacts f;
        if (!Facts(target, f) || !f.Clickable()) {
            fail.error = "not clickable";
            return;
        }
        auto ins = Inspect(target, r.row);
        if (!ins->ok) {
            fail.error = "not responding";
            return;
        }
        if (!ins->hasRows || r.row >= static_cast<int>(ins->rows.size())
            || ins->rows[static_cast<size_t>(r.row)].rect.IsEmpty()) {
            fail.error = "no such row";
            return;
        }
        Rect row = ToScreen(ins->rows[static_cast<size_t>(r.row)].rect, f.screenRect);
        Point p { row.left + std::min(20, row.Width() / 2), (row.top + row.bottom) / 2 };
        if (!ClickAt(TopOf(target), p, false, r.doubleClick ? 2 : 1)) {
            fail.error = "not responding";
        }
    }

    void DoType(const AutomationRequest& r, json::ObjectWriter&, Failure& fail)
    {
        uint32_t top = 0;
        if (r.target.window || r.target.title || r.target.className || r.target.control
            || r.target.controlText) {
            uint32_t target = Resolve(r.target, fail.error);
            if (!target) {
                return;
            }
            WindowFacts f;
            if (!Facts(target, f) || !f.Clickable()) {
                fail.error = "not clickable";
                return;
            }
            top = TopOf(target);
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
            top = HandleValue(GetActiveWindow());
            if (!top) {
                fail.error = "no such window";
                return;
            }
        }
        for (char ch : r.text) {
            auto c = static_cast<unsigned char>(ch);
            uint32_t vk = 0;
            uint32_t character = c;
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
            uint8_t mods = std::isupper(c) ? display::MOD_SHIFT : 0;
            KeyPress(top, vk, character, mods, true, true);
        }
        if (!Settle(top)) {
            fail.error = "not responding";
        }
    }

    void DoKey(const AutomationRequest& r, json::ObjectWriter&, Failure& fail)
    {
        uint32_t top = 0;
        if (r.target.window || r.target.title || r.target.className || r.target.control
            || r.target.controlText) {
            uint32_t target = Resolve(r.target, fail.error);
            if (!target) {
                return;
            }
            top = TopOf(target);
            Hwnd hwnd = ToHwnd(top);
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
        KeyPress(top, r.virtualKey, r.character, mods, r.down, r.up);
        if (!Settle(top)) {
            fail.error = "not responding";
        }
    }

    Point Lerp(Point a, Point b, int step, int steps)
    {
        return Point { a.x + (b.x - a.x) * step / steps, a.y + (b.y - a.y) * step / steps };
    }

    // Press at one point, move in steps, release at another, as a user's hand
    // does. The press is handled before the pointer moves, so a control that
    // takes the mouse on the press (a header divider, a scroll-bar thumb, a
    // window dragged by its surface) receives every move.
    void DoDrag(const AutomationRequest& r, json::ObjectWriter&, Failure& fail)
    {
        using display::InputKind;
        Point from { *r.x, *r.y };
        Point to { r.toX, r.toY };
        uint32_t top = 0;
        if (!r.target.window && !r.target.title && !r.target.className && !r.target.control
            && !r.target.controlText) {
            top = GetBackend().WindowAtPoint(from.x, from.y);
            if (!top) {
                fail.error = "no such window";
                return;
            }
        } else {
            uint32_t target = Resolve(r.target, fail.error);
            if (!target) {
                return;
            }
            WindowFacts f;
            if (!Facts(target, f) || !f.Clickable()) {
                fail.error = "not clickable";
                return;
            }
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
        for (int i = 1; i <= r.steps; ++i) {
            Inject(MouseEvent(
                top, Lerp(from, to, i, r.steps), InputKind::MouseMove, display::MouseButton::None));
        }
        Inject(MouseEvent(top, to, InputKind::MouseUp, left));
        if (!Settle(top)) {
            fail.error = "not responding";
        }
    }

    // What the desktop's minimise button and taskbar entry do: the window
    // hears of it as the user's system command.
    void DoMinimise(const AutomationRequest& r, json::ObjectWriter& o, Failure& fail)
    {
        uint32_t target = Resolve(r.target, fail.error);
        if (!target) {
            return;
        }
        uint32_t top = TopOf(target);
        WindowFacts f;
        if (!Facts(top, f) || !f.visible) {
            fail.error = "not clickable";
            return;
        }
        const bool minimise = r.command == AutomationCommand::Minimise;
        display::InputEvent e;
        e.window = top;
        e.kind = minimise ? display::InputKind::Minimised : display::InputKind::Restored;
        Inject(e);
        if (!Settle(top)) {
            fail.error = "not responding";
            return;
        }
        const bool iconic = IsIconic(ToHwnd(top));
        o.Field("minimised", iconic);
        if (iconic != minimise) {
            fail.error = minimise ? "not minimisable" : "still minimised";
        }
    }

    void DoSnap(const AutomationRequest& r, json::ObjectWriter& o, Failure& fail)
    {
        display::Image image;
        if (r.screen) {
            image = GetBackend().CaptureScreen();
        } else {
            uint32_t target = Resolve(r.target, fail.error);
            if (!target) {
                return;
            }
            uint32_t top = TopOf(target);
            Hwnd hwnd = ToHwnd(top);
            // Whatever waits to be painted is painted first.
            if (RunOnWindowThread(
                    hwnd, [hwnd] { PaintTreeNow(hwnd); }, THREAD_TIMEOUT_MS)
                == WINDOW_ERR_TIMEOUT) {
                fail.error = "not responding";
                return;
            }
            image = GetBackend().CaptureWindow(top);
        }
        if (image.IsEmpty()) {
            fail.error = "no such window";
            return;
        }
        std::vector<uint8_t> png = display::EncodePng(image);
        if (png.empty()) {
            fail.error = "cannot encode";
            return;
        }
        o.Field("width", image.width)
            .Field("height", image.height)
            .Field("png", platform::base::EncodeBase64(png));
    }

    std::string NoticeText(bool& available)
    {
        std::function<std::string()> provider;
        {
            std::lock_guard lock(g_noticeMutex);
            provider = g_noticeProvider;
        }
        available = static_cast<bool>(provider);
        return provider ? provider() : std::string();
    }

    bool WaitHolds(const AutomationRequest& r, uint32_t& handle, Failure& fail)
    {
        switch (r.waitFor) {
        case WaitCondition::Window:
            handle = r.target.window ? (IsWindowVisible(ToHwnd(*r.target.window)) ? *r.target.window : 0)
                                     : FindTopLevel(r.target);
            return handle != 0;
        case WaitCondition::Gone:
            if (r.target.window) {
                return !IsWindowVisible(ToHwnd(*r.target.window));
            }
            return FindTopLevel(r.target) == 0;
        case WaitCondition::Text: {
            std::string ignored;
            uint32_t target = Resolve(r.target, ignored);
            if (!target) {
                return false;
            }
            WindowFacts f;
            if (!Facts(target, f)) {
                return false;
            }
            return r.contains.value_or(false) ? f.text.find(r.text) != std::string::npos : f.text == r.text;
        }
        case WaitCondition::Notice: {
            bool available = false;
            std::string line = NoticeText(available);
            if (!available) {
                fail.error = "no notice provider";
                return false;
            }
            return r.contains.value_or(true) ? line.find(r.text) != std::string::npos : line == r.text;
        }
        case WaitCondition::Idle:
            return true;
        }
        return false;
    }

    void DoWait(
        const AutomationRequest& r, json::ObjectWriter& o, Failure& fail, const std::atomic<bool>* stop)
    {
        auto start = std::chrono::steady_clock::now();
        auto elapsed = [&] {
            return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start)
                                            .count());
        };
        if (r.waitFor == WaitCondition::Idle) {
            std::string error;
            uint32_t target = Resolve(r.target, error);
            if (!target) {
                fail.error = error;
                return;
            }
            if (!Settle(TopOf(target))) {
                fail.error = "timed out";
            }
            o.Field("waited_ms", elapsed());
            return;
        }
        while (true) {
            uint32_t handle = 0;
            if (WaitHolds(r, handle, fail)) {
                o.Field("waited_ms", elapsed());
                if (handle) {
                    o.Field("handle", handle);
                }
                return;
            }
            if (!fail.error.empty()) {
                return;
            }
            if (elapsed() >= static_cast<int64_t>(r.timeoutMs) || (stop && stop->load())) {
                fail.error = "timed out";
                o.Field("waited_ms", elapsed());
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

} // namespace

void SetNoticeProvider(std::function<std::string()> provider)
{
    std::lock_guard lock(g_noticeMutex);
    g_noticeProvider = std::move(provider);
}

std::string HandleAutomationRequestWithStop(std::string_view line, const std::atomic<bool>* stop)
{
    AutomationRequest r;
    std::string error;
    std::string out;
    json::ObjectWriter o(out);
    if (ParseAutomationRequest(line, r, error) != 0) {
        o.Field("ok", false).Field("error", error);
        o.End();
        return out;
    }
    // The answer is built after the fields, so "ok" goes first in its own object.
    std::string body;
    json::ObjectWriter b(body);
    Failure fail;
    EnsureStarted();
    switch (r.command) {
    case AutomationCommand::Ping:
        b.Field("pid", static_cast<int64_t>(::getpid()));
        break;
    case AutomationCommand::List: {
        std::string list = "[";
        bool first = true;
        for (uint32_t id : TopLevels()) {
            std::string d = Describe(id, false);
            if (d != "null") {
                if (!first) {
                    list += ",";
                }
                list += d;
                first = false;
            }
        }
        list += "]";
        b.Raw("windows", list);
        break;
    }
    case AutomationCommand::Tree: {
        const AutomationTarget& t = r.target;
        if (!t.window && !t.title && !t.className && !t.control && !t.controlText) {
            std::string list = "[";
            bool first = true;
            for (uint32_t id : TopLevels()) {
                if (IsWindowVisible(ToHwnd(id))) {
                    if (!first) {
                        list += ",";
                    }
                    list += Describe(id, true);
                    first = false;
                }
            }
            list += "]";
            b.Raw("windows", list);
            break;
        }
        uint32_t target = Resolve(t, fail.error);
        if (target) {
            b.Raw("window", Describe(target, true));
        }
        break;
    }
    case AutomationCommand::Text: {
        uint32_t target = Resolve(r.target, fail.error);
        WindowFacts f;
        if (target && Facts(target, f)) {
            b.Field("text", f.text);
        }
        break;
    }
    case AutomationCommand::Click:
    case AutomationCommand::DoubleClick:
        DoClick(r, b, fail);
        break;
    case AutomationCommand::Select:
        DoSelect(r, b, fail);
        break;
    case AutomationCommand::Type:
        DoType(r, b, fail);
        break;
    case AutomationCommand::Key:
        DoKey(r, b, fail);
        break;
    case AutomationCommand::Notices: {
        bool available = false;
        std::string text = NoticeText(available);
        if (!available) {
            fail.error = "no notice provider";
        } else {
            b.Field("text", text);
        }
        break;
    }
    case AutomationCommand::Snap:
        DoSnap(r, b, fail);
        break;
    case AutomationCommand::Wait:
        DoWait(r, b, fail, stop);
        break;
    case AutomationCommand::Drag:
        DoDrag(r, b, fail);
        break;
    case AutomationCommand::Minimise:
    case AutomationCommand::Restore:
        DoMinimise(r, b, fail);
        break;
    }
    b.End();
    o.Field("ok", fail.error.empty());
    if (!fail.error.empty()) {
        o.Field("error", fail.error);
    }
    if (r.seq) {
        o.Field("seq", *r.seq);
    }
    // Splice the body's fields (without its braces) after ours.
    if (body.size() > 2) {
        out += ",";
        out.append(body, 1, body.size() - 2);
    }
    out += "}";
    return out;
}

std::string HandleAutomationRequest(std::string_view line)
{
    return HandleAutomationRequestWithStop(line, nullptr);
}

} // namespace platform::window
