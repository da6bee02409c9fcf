// Creating and destroying windows: the record in the table, the native window
// of a top-level one, WM_CREATE and, on the way out, owned windows first,
// children before their parent, WM_DESTROY and WM_NCDESTROY.
#include "platform/window/window_internal.h"

#include <algorithm>

namespace platform::window {

using namespace detail;

namespace {

    // Only two extended styles reach the display backend: WS_EX_TOPMOST becomes WINDOW_TOPMOST and
    // WS_EX_TOOLWINDOW becomes WINDOW_TOOL; any other exStyle bit gives no flag.
    uint32_t NativeFlags(const Window& w)
    {
        uint32_t flags = 0;
        if (w.exStyle & WS_EX_TOPMOST) {
            flags |= display::WINDOW_TOPMOST;
        }
        if (w.exStyle & WS_EX_TOOLWINDOW) {
            flags |= display::WINDOW_TOOL;
        }
        return flags;
    }

} // namespace

// ---------------------------------------------------------------------------
// Creation and destruction

Hwnd CreateWindowEx(uint32_t exStyle, std::string_view className, std::string_view text, uint32_t style,
    int x, int y, int width, int height, Hwnd parent, int id, void* param)
{
    EnsureStarted();
    auto& st = GetState();
    // The new window is bound to the calling thread's queue, so its procedure runs on this thread
    // and only this thread may destroy it.
    auto queue = CurrentQueue();
    auto w = std::make_shared<Window>();
    const bool child = (style & WS_CHILD) != 0;
    const bool showAfter = (style & WS_VISIBLE) != 0;
    if (parent == GetDesktopWindow()) {
        parent = nullptr;
    }
    {
        std::lock_guard lock(st.mutex);
        auto cls = st.classes.find(LowerCase(className));
        if (cls == st.classes.end()) {
            return nullptr;
        }
        std::shared_ptr<Window> parentWindow;
        if (parent) {
            parentWindow = FindLocked(HandleValue(parent));
            if (!parentWindow) {
                return nullptr;
            }
        }
        if (child && !parentWindow) {
            return nullptr;
        }
        // The size is clamped before it is stored: a width of -5 becomes 0, and one above
        // SURFACE_MAX_DIMENSION becomes that maximum.
        width = std::clamp(width, 0, gdi::SURFACE_MAX_DIMENSION);
        height = std::clamp(height, 0, gdi::SURFACE_MAX_DIMENSION);
        w->id = st.nextId++;
        w->windowClass = cls->second;
        w->queue = queue;
        w->proc = cls->second->proc;
        // WS_VISIBLE is held back until WM_CREATE has run; ShowWindow sets it later, and it only
        // sends WM_SHOWWINDOW and invalidates when the bit really changes.
        w->style = style & ~WS_VISIBLE;
        w->exStyle = exStyle;
        w->text = std::string(text);
        w->rect = Rect::FromXywh(x, y, width, height);
        w->controlId = child ? id : 0;
        if (child) {
            w->parent = parentWindow->id;
            parentWindow->children.push_back(w->id);
            w->font = parentWindow->font;
        } else {
            // The owner of a popup is always a top-level window.
            if (parentWindow) {
                auto top = TopLevelOfLocked(*parentWindow);
                w->owner = top ? top->id : 0;
            }
            InsertTopLevelLocked(w->id, (exStyle & WS_EX_TOPMOST) != 0);
        }
        st.windows[w->id] = w;
    }
    Hwnd hwnd = ToHwnd(w->id);
    // The native window is made outside the table mutex. If it fails, nativeCreated stays false:
    // the window still exists, but later show, move and destroy skip the native calls.
    if (!child && st.backend) {
        bool created = st.backend->CreateNativeWindow(w->id, ToDisplayRect(w->rect), NativeFlags(*w))
            == display::DISPLAY_OK;
        if (created && !text.empty()) {
            st.backend->SetNativeWindowTitle(w->id, text);
        }
        std::lock_guard lock(st.mutex);
        w->nativeCreated = created;
    }
    std::string name(text);
    std::string classCopy(className);
    CreateStruct cs;
    cs.createParams = param;
    cs.parent = parent;
    cs.id = id;
    cs.x = x;
    cs.y = y;
    cs.cx = width;
    cs.cy = height;
    cs.style = style;
    cs.exStyle = exStyle;
    cs.name = name.c_str();
    cs.className = classCopy.c_str();
    // A WM_CREATE result of -1 refuses creation. The half-made window is torn down through
    // DestroyWindow, so it still gets WM_DESTROY and WM_NCDESTROY.
    if (CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LParam>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // The procedure may have destroyed the window itself while handling WM_CREATE.
    if (!IsWindow(hwnd)) {
        return nullptr;
    }
    if (showAfter) {
        // A child is shown with SW_SHOWNA so appearing never moves activation; a top-level window
        // gets SW_SHOW, which activates it.
        ShowWindow(hwnd, child ? SW_SHOWNA : SW_SHOW);
    }
    return hwnd;
}

namespace {

    // Depth first: WM_DESTROY reaches a window before its children are torn down, and WM_NCDESTROY
    // only after all of them are gone. Messages go only to windows of the calling thread; records
    // of other threads' children are still removed, just without messages.
    void DestroyTree(Hwnd hwnd)
    {
        auto& st = GetState();
        auto w = Find(hwnd);
        if (!w) {
            return;
        }
        const bool ownThread = w->queue->threadId == std::this_thread::get_id();
        if (ownThread) {
            CallProc(hwnd, WM_DESTROY, 0, 0);
        }
        std::vector<uint32_t> children;
        {
            std::lock_guard lock(st.mutex);
            children = w->children;
        }
        // The child is marked destroying first, so a DestroyWindow call made for it from a handler
        // returns at once instead of starting a second teardown.
        for (uint32_t c : children) {
            {
                std::lock_guard lock(st.mutex);
                if (auto cw = FindLocked(c)) {
                    cw->destroying = true;
                }
            }
            DestroyTree(ToHwnd(c));
        }
        if (ownThread) {
            CallProc(hwnd, WM_NCDESTROY, 0, 0);
        }
        bool native = false;
        {
            std::lock_guard lock(st.mutex);
            RemoveFromTreeLocked(*w);
            w->destroyed = true;
            if (st.capture == w->id) {
                st.capture = 0;
            }
            if (st.active == w->id) {
                st.active = 0;
            }
            if (w->queue->focus == w->id) {
                w->queue->focus = 0;
            }
            native = w->nativeCreated;
            w->nativeCreated = false;
            // Once erased, Find no longer returns the window; code still holding its shared_ptr
            // sees destroyed set.
            st.windows.erase(w->id);
        }
        {
            // Timers live under the queue mutex, which is taken only after the table mutex is
            // released.
            std::lock_guard lock(w->queue->mutex);
            std::erase_if(w->queue->timers, [&](const Timer& t) { return t.window == w->id; });
        }
        if (native && st.backend) {
            st.backend->DestroyNativeWindow(w->id);
        }
        if (ownThread) {
            // Extension state is touched only by the owning thread, so it is released only there.
            w->extension.reset();
        }
    }

} // namespace

int DestroyWindow(Hwnd hwnd)
{
    auto& st = GetState();
    auto w = Find(hwnd);
    if (!w) {
        return WINDOW_ERR_INVALID;
    }
    // Teardown sends messages through CallProc, which must run on the owning thread.
    if (w->queue->threadId != std::this_thread::get_id()) {
        return WINDOW_ERR_WRONG_THREAD;
    }
    std::vector<uint32_t> owned;
    uint32_t ownerId = 0;
    bool wasActive = false;
    Rect parentArea;
    std::shared_ptr<Window> parent;
    {
        std::lock_guard lock(st.mutex);
        // A call made while teardown is already running returns success without doing anything.
        if (w->destroying) {
            return WINDOW_OK;
        }
        w->destroying = true;
        for (auto& [id, other] : st.windows) {
            if (other->owner == w->id && !other->destroyed) {
                owned.push_back(id);
            }
        }
        ownerId = w->owner;
        wasActive = st.active == w->id;
        if (w->parent != 0) {
            parent = FindLocked(w->parent);
            parentArea = w->rect;
        }
    }
    // Owned windows go first; those of other threads only lose their owner.
    for (uint32_t o : owned) {
        auto ow = Find(ToHwnd(o));
        if (!ow) {
            continue;
        }
        if (ow->queue->threadId == std::this_thread::get_id()) {
            DestroyWindow(ToHwnd(o));
        } else {
            std::lock_guard lock(st.mutex);
            ow->owner = 0;
        }
    }
    // Hide first so nothing shows a half-destroyed window.
    {
        bool native = false;
        {
            std::lock_guard lock(st.mutex);
            native = w->nativeCreated && (w->style & WS_VISIBLE);
            w->style &= ~WS_VISIBLE;
        }
        if (native && st.backend) {
            st.backend->ShowNativeWindow(w->id, false);
        }
    }
    // The focus leaves a window that is going away.
    Hwnd focus = GetFocus();
    if (focus && (focus == hwnd || IsChild(hwnd, focus))) {
        SetFocus(nullptr);
    }
    if (GetCapture() == hwnd || IsChild(hwnd, GetCapture())) {
        ReleaseCapture();
    }
    DestroyTree(hwnd);
    if (parent) {
        std::lock_guard lock(st.mutex);
        if (!parent->destroyed && !parent->destroying) {
            InvalidateLocked(*parent, parentArea, true);
        }
    }
    if (wasActive) {
        // Hand activation to the owner, as a closed dialog returns to its window.
        Hwnd next = nullptr;
        {
            std::lock_guard lock(st.mutex);
            auto ow = FindLocked(ownerId);
            if (ow && (ow->style & WS_VISIBLE) && !(ow->style & WS_DISABLED)) {
                next = ToHwnd(ownerId);
            }
            if (st.active == 0 && !next) {
                st.active = 0;
            }
        }
        if (next) {
            SetActiveWindow(next);
        }
    }
    return WINDOW_OK;
}

} // namespace platform::window
