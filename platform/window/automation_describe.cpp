// What a window is as an automation request sees it: the shared fields read
// under the window table's lock, what only the control's own thread may read
// (rows, columns, menu items, scrolling), and the description `list` and
// `tree` answer with.
#include "platform/window/automation_internal.h"

#include <cstdio>

namespace platform::window::automation {

using namespace detail;

namespace {

    std::string RectJson(const Rect& r)
    {
        char buf[64];
        // Rectangles are written as [left,top,right,bottom]. The 64-byte buffer holds four ints
        // with their separators.
        std::snprintf(buf, sizeof buf, "[%d,%d,%d,%d]", r.left, r.top, r.right, r.bottom);
        return buf;
    }

    std::string ScrollJson(const RowView& scroll)
    {
        std::string out;
        json::ObjectWriter o(out);
        o.Field("top", scroll.top).Field("count", scroll.count).Field("visible", scroll.visible);
        o.End();
        return out;
    }

    std::string RowJson(size_t index, const RowInfo& r, bool listView, const Rect& windowScreen)
    {
        std::string out;
        json::ObjectWriter o(out);
        o.Field("index", static_cast<int>(index)).Field("text", r.text);
        // Only list views carry sub-items and an image.
        if (listView) {
            std::string subs;
            json::ArrayWriter a(subs);
            for (const std::string& sub : r.subItems) {
                a.Add(sub);
            }
            a.End();
            o.Raw("subitems", subs).Field("image", r.image);
        }
        o.Field("selected", r.selected)
            .Field("focused", r.focused)
            .Field("data", static_cast<int64_t>(r.data));
        // Rows with an empty rect get no `rect` field, and `select` refuses such rows.
        if (!r.rect.IsEmpty()) {
            o.Raw("rect", RectJson(ToScreen(r.rect, windowScreen)));
        }
        o.End();
        return out;
    }

    std::string ColumnJson(const ColumnInfo& c)
    {
        std::string out;
        json::ObjectWriter o(out);
        o.Field("text", c.text).Field("width", c.width);
        o.End();
        return out;
    }

    std::string MenuItemJson(const MenuItemInfo& m, const Rect& windowScreen)
    {
        std::string out;
        json::ObjectWriter o(out);
        // Popup items answer id 0, and DoClick never matches popups by id either.
        o.Field("id", static_cast<int64_t>(m.popup ? 0 : m.id))
            .Field("text", m.text)
            .Field("checked", m.checked)
            .Field("separator", m.separator)
            .Field("popup", m.popup)
            .Field("enabled", m.enabled)
            .Raw("rect", RectJson(ToScreen(m.rect, windowScreen)));
        o.End();
        return out;
    }

    // The fields only the control's own thread can give: its rows, columns,
    // menu items, check mark and scrolling.
    void DescribeInspected(uint32_t id, const WindowFacts& f, const std::string& cls, json::ObjectWriter& o)
    {
        // A thread that misses the time limit marks the window as `responding: false`.
        auto ins = Inspect(id);
        if (!ins->ok) {
            o.Field("responding", false);
        }
        if (ins->scroll) {
            o.Raw("scroll", ScrollJson(*ins->scroll));
        }
        // A negative check state means the control has none, and the field is left out.
        if (ins->checked >= 0) {
            o.Field("checked", ins->checked);
        }
        const bool listView = cls == "syslistview32";
        if (ins->hasRows) {
            std::string rows;
            json::ArrayWriter a(rows);
            for (size_t i = 0; i < ins->rows.size(); ++i) {
                a.Raw(RowJson(i, ins->rows[i], listView, f.screenRect));
            }
            a.End();
            o.Raw("rows", rows);
        }
        // List views always answer `columns`, even when the array is empty.
        if (listView) {
            std::string columns;
            json::ArrayWriter a(columns);
            for (const ColumnInfo& c : ins->columns) {
                a.Raw(ColumnJson(c));
            }
            a.End();
            o.Raw("columns", columns);
        }
        // Only windows of class #32768 answer `items`.
        if (cls == "#32768") {
            std::string items;
            json::ArrayWriter a(items);
            for (const MenuItemInfo& m : ins->items) {
                a.Raw(MenuItemJson(m, f.screenRect));
            }
            a.End();
            o.Raw("items", items);
        }
    }

} // namespace

// Reads every field during one hold of the table lock, so the facts describe a single moment.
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
    // The screen rect starts at the client origin and takes the window rect's size. A 200x100
    // window whose client origin is at (300,40) gives [300,40,500,140].
    out.screenRect = Rect::FromXywh(o.x, o.y, w->rect.Width(), w->rect.Height());
    out.visible = IsVisibleLocked(*w);
    out.enabled = !(w->style & WS_DISABLED);
    out.focused = w->queue->focus == id;
    out.active = st.active == id;
    out.topLevel = w->parent == 0;
    out.style = w->style;
    out.children = w->children;
    if (auto top = TopLevelOfLocked(*w)) {
        // A child counts as enabled only when its top-level window is enabled too.
        if (w->parent) {
            out.enabled = out.enabled && !(top->style & WS_DISABLED);
        }
        // Minimised and flashing come from the top-level window, so a child reports its window's
        // state.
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

std::shared_ptr<Inspection> Inspect(uint32_t id, int showRow)
{
    // The lambda holds its own reference to `result`, so a task that runs after the time limit
    // still writes into live memory.
    auto result = std::make_shared<Inspection>();
    Hwnd hwnd = ToHwnd(id);
    int rc = RunOnWindowThread(
        hwnd,
        [result, hwnd, showRow] {
            auto w = Find(hwnd);
            auto* ins = w ? dynamic_cast<Inspectable*>(w->extension.get()) : nullptr;
            if (ins) {
                // When the requested row cannot be shown, the inspection ends as ok but with no
                // rows, which DoSelect answers as "no such row".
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
                // Only list boxes and list views report rows, even if another control's Rows
                // returns some.
                result->hasRows = cls == "listbox" || cls == "syslistview32";
            }
            result->ok = true;
        },
        THREAD_TIMEOUT_MS);
    // Any failure to run on the thread, whether a timeout or some other error code, marks the
    // window as not responding.
    if (rc != WINDOW_OK) {
        result->ok = false;
    }
    return result;
}

Rect ToScreen(const Rect& client, const Rect& windowScreen)
{
    // Client coordinates shift by the window's screen origin. A rect at (5,10) in a window at
    // (300,40) lands at (305,50).
    return client.Offset(windowScreen.left, windowScreen.top);
}

std::string Describe(uint32_t id, bool withChildren, int depth)
{
    WindowFacts f;
    if (!Facts(id, f)) {
        // A vanished window is described as the JSON literal null.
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
    // Only these classes are inspected on their own thread, so other windows cost no cross-thread
    // call.
    if (cls == "button" || cls == "listbox" || cls == "syslistview32" || cls == "#32768" || cls == "edit") {
        DescribeInspected(id, f, cls, o);
    }
    // Recursion stops at depth 16. A window at that depth gets no `children` field, and its
    // descendants are left out.
    if (withChildren && depth < 16) {
        std::string children;
        json::ArrayWriter a(children);
        for (uint32_t child : f.children) {
            a.Raw(Describe(child, true, depth + 1));
        }
        a.End();
        o.Raw("children", children);
    }
    o.End();
    return out;
}

} // namespace platform::window::automation
