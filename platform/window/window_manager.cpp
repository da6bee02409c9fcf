// The window table: classes (with the namespace-wide key of "wdl_" classes),
// creating and destroying windows, the tree of parents, owners and children,
// and the properties other modules read and set.
#include "platform/kernel/named_objects.h"
#include "platform/window/window_internal.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform::window {

const Hwnd HWND_OTHER_PROCESS = HandleFromValue(2);
const Hwnd HWND_TOP = HandleFromValue(0);
const Hwnd HWND_TOPMOST = HandleFromValue(0xFFFFFFFFu);
const Hwnd HWND_NOTOPMOST = HandleFromValue(0xFFFFFFFEu);
namespace {
    constexpr uint32_t DESKTOP_ID = 1;
}

Hwnd GetDesktopWindow()
{
    return HandleFromValue(DESKTOP_ID);
}

namespace detail {

    State& GetState()
    {
        // Each lookup of the table goes through this one instance.
        static State* state = new State; // never destroyed: threads may outlive main's statics
        return *state;
    }

    std::string LowerCase(std::string_view text)
    {
        std::string out(text);
        for (char& c : out) {
            // The cast to unsigned char keeps bytes above 127 valid for std::tolower. Only ASCII
            // letters change, so "WDL_Main" becomes "wdl_main".
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return out;
    }

    // Entries marked destroyed count as absent, like ids that were never used. The caller must
    // already hold g_state.mutex.
    std::shared_ptr<Window> FindLocked(uint32_t id)
    {
        auto& st = GetState();
        auto it = st.windows.find(id);
        if (it == st.windows.end() || it->second->destroyed) {
            return nullptr;
        }
        return it->second;
    }

    std::shared_ptr<Window> Find(Hwnd hwnd)
    {
        // A null handle returns null without taking the mutex.
        if (!hwnd) {
            return nullptr;
        }
        std::lock_guard lock(GetState().mutex);
        return FindLocked(HandleValue(hwnd));
    }

    void SetExtension(Hwnd hwnd, std::unique_ptr<Extension> extension)
    {
        // There is no lock here: extension belongs to the owning thread, and the caller must be
        // that thread.
        if (auto w = Find(hwnd)) {
            w->extension = std::move(extension);
        }
    }

    // Follows parent links up to the window with no parent. A button inside a dialog gives the
    // dialog; a top-level window gives itself, looked up again so that a destroyed one gives null.
    // A broken link on the way up also gives null. Owners are never followed.
    std::shared_ptr<Window> TopLevelOfLocked(const Window& w)
    {
        const Window* cur = &w;
        std::shared_ptr<Window> result;
        while (cur->parent != 0) {
            result = FindLocked(cur->parent);
            if (!result) {
                return nullptr;
            }
            cur = result.get();
        }
        if (!result) {
            result = FindLocked(w.id);
        }
        return result;
    }

    // A window counts as visible only if it and every ancestor carry WS_VISIBLE. A missing
    // ancestor counts as hidden.
    bool IsVisibleLocked(const Window& w)
    {
        const Window* cur = &w;
        std::shared_ptr<Window> hold;
        while (true) {
            if (!(cur->style & WS_VISIBLE)) {
                return false;
            }
            if (cur->parent == 0) {
                return true;
            }
            hold = FindLocked(cur->parent);
            if (!hold) {
                return false;
            }
            cur = hold.get();
        }
    }

    // There is no non-client area, so the client origin is the window's own rect origin plus each
    // ancestor's. A child at (10,20) inside a top-level window at (100,50) gives (110,70). If an
    // ancestor is missing, the sum stops there.
    Point ClientOriginOnScreen(const Window& w)
    {
        Point p { w.rect.left, w.rect.top };
        const Window* cur = &w;
        std::shared_ptr<Window> hold;
        while (cur->parent != 0) {
            hold = FindLocked(cur->parent);
            if (!hold) {
                break;
            }
            cur = hold.get();
            p.x += cur->rect.left;
            p.y += cur->rect.top;
        }
        return p;
    }

    // This is where the window lies on the surface of its top-level window. For the child above:
    // (110,70) minus the top-level origin (100,50) gives (10,20). A top-level window starts at
    // (0,0).
    Rect WindowRectInTopLevel(const Window& w)
    {
        if (w.parent == 0) {
            return Rect { 0, 0, w.rect.Width(), w.rect.Height() };
        }
        auto top = TopLevelOfLocked(w);
        if (!top) {
            return {};
        }
        Point origin = ClientOriginOnScreen(w);
        return Rect::FromXywh(
            origin.x - top->rect.left, origin.y - top->rect.top, w.rect.Width(), w.rect.Height());
    }

    // The procedure is read under the mutex but called without it, as the locking rule needs. A
    // procedure set through GWLP_WNDPROC takes effect with the next call. A destroyed window
    // returns 0 without calling anything, and a null procedure falls back to DefWindowProc.
    LResult CallProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
    {
        WndProc proc = nullptr;
        {
            std::lock_guard lock(GetState().mutex);
            auto w = FindLocked(HandleValue(hwnd));
            if (!w) {
                return 0;
            }
            proc = w->proc;
        }
        return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProc(hwnd, message, wParam, lParam);
    }

    void NotifyParentCommand(Hwnd control, uint32_t code)
    {
        // GetParent gives the owner for a top-level window, so a top-level control notifies its
        // owner. Its controlId is 0, because CreateWindowEx only stores ids for children.
        Hwnd parent = GetParent(control);
        if (!parent) {
            return;
        }
        int id = static_cast<int>(GetWindowLongPtr(control, GWLP_ID));
        // The low word of wParam is the control id and the high word the notification code; lParam
        // carries the control's handle.
        SendMessage(parent, WM_COMMAND, MakeWParam(static_cast<uint32_t>(id), code),
            reinterpret_cast<LParam>(control));
    }

} // namespace detail

using namespace detail;

namespace {

    // The namespace-wide key of a "wdl_" class: a file in the shared-memory folder
    // held with an exclusive flock while this process lives. The kernel drops the
    // lock when the process dies, so a crashed agent never blocks the next one.
    std::string ClassKeyPath(std::string_view name)
    {
        return "/dev/shm" + kernel::PosixObjectName("class." + LowerCase(name));
    }

    // The test ignores case and needs at least one character after the prefix: "wdl_" on its own
    // is not keyed, while "WDL_x" is.
    bool IsKeyedClass(std::string_view name)
    {
        return name.size() > 4 && LowerCase(name.substr(0, 4)) == "wdl_";
    }

    std::mutex g_keyMutex;
    std::unordered_map<std::string, int> g_classKeys; // lower-case name -> fd holding the lock

    // A failed open, or a lock already held by another process, leaves the class unclaimed without
    // an error. The descriptor stays open until UnregisterClass, because closing it drops the
    // flock. O_CLOEXEC keeps it from passing into executed child processes.
    void ClaimClassKey(std::string_view name)
    {
        std::lock_guard lock(g_keyMutex);
        std::string key = LowerCase(name);
        if (g_classKeys.count(key)) {
            return;
        }
        int fd = ::open(ClassKeyPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            return;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return;
        }
        g_classKeys[key] = fd;
    }

    // A key this process holds never counts as held elsewhere. A missing key file means nobody
    // holds it. Otherwise a non-blocking shared lock is tried: it fails only while another process
    // keeps its exclusive lock. The close at once releases any shared lock that was taken.
    bool ClassKeyHeldElsewhere(std::string_view name)
    {
        {
            std::lock_guard lock(g_keyMutex);
            if (g_classKeys.count(LowerCase(name))) {
                return false; // ours
            }
        }
        int fd = ::open(ClassKeyPath(name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
        ::close(fd);
        return held;
    }

    std::shared_ptr<Window> Lookup(Hwnd hwnd)
    {
        return Find(hwnd);
    }

    // Call this with g_state.mutex held. A child whose parent is already gone leaves no list to
    // edit.
    void RemoveFromTreeLocked(Window& w)
    {
        auto& st = GetState();
        if (w.parent != 0) {
            if (auto p = FindLocked(w.parent)) {
                std::erase(p->children, w.id);
            }
        } else {
            std::erase(st.topLevels, w.id);
        }
    }

    // The id is erased first so it is never listed twice. A topmost window goes to the very front.
    // Any other goes just behind the leading run of topmost windows: with [T1, T2, A, B], where T1
    // and T2 are topmost, inserting C gives [T1, T2, C, A, B]. The scan also stops at an id that
    // no longer resolves.
    void InsertTopLevelLocked(uint32_t id, bool topmost)
    {
        auto& st = GetState();
        std::erase(st.topLevels, id);
        // Topmost windows stay in front of every other one.
        auto pos = st.topLevels.begin();
        if (!topmost) {
            while (pos != st.topLevels.end()) {
                auto other = FindLocked(*pos);
                if (!other || !(other->exStyle & WS_EX_TOPMOST)) {
                    break;
                }
                ++pos;
            }
        }
        st.topLevels.insert(pos, id);
    }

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

    // This is the same mapping as ToDisplayRect: edges are copied unchanged.
    display::Rect ToDisplay(const Rect& r)
    {
        return display::Rect { r.left, r.top, r.right, r.bottom };
    }

    // Sends the focus change messages; the caller has already updated the record.
    void NotifyFocusChange(Hwnd oldFocus, Hwnd newFocus)
    {
        // WM_KILLFOCUS goes out before WM_SETFOCUS. Each window is checked again just before its
        // message, because the first handler may destroy the other window.
        if (oldFocus && IsWindow(oldFocus)) {
            SendMessage(oldFocus, WM_KILLFOCUS, reinterpret_cast<WParam>(newFocus), 0);
        }
        if (newFocus && IsWindow(newFocus)) {
            SendMessage(newFocus, WM_SETFOCUS, reinterpret_cast<WParam>(oldFocus), 0);
        }
    }

    void DestroyTree(Hwnd hwnd);

} // namespace

// ---------------------------------------------------------------------------
// Classes

int RegisterClass(const WindowClass& windowClass)
{
    // A class needs a name and a procedure. Names compare without case, so "Edit" and "EDIT" are
    // the same class and a second one is refused with WINDOW_ERR_EXISTS.
    if (windowClass.name.empty() || !windowClass.proc) {
        return WINDOW_ERR_INVALID;
    }
    EnsureStarted();
    {
        auto& st = GetState();
        std::lock_guard lock(st.mutex);
        std::string key = LowerCase(windowClass.name);
        if (st.classes.count(key)) {
            return WINDOW_ERR_EXISTS;
        }
        auto info = std::make_shared<ClassInfo>();
        info->name = windowClass.name;
        info->style = windowClass.style;
        info->proc = windowClass.proc;
        info->background = windowClass.background;
        st.classes[key] = info;
    }
    // The key is claimed after the table mutex is released. Failing to claim it does not fail the
    // registration.
    if (IsKeyedClass(windowClass.name)) {
        ClaimClassKey(windowClass.name);
    }
    return WINDOW_OK;
}

int UnregisterClass(std::string_view name)
{
    auto& st = GetState();
    std::lock_guard lock(st.mutex);
    std::string key = LowerCase(name);
    auto it = st.classes.find(key);
    // Built-in classes cannot be removed, and neither can a class that a live window still uses.
    if (it == st.classes.end() || it->second->builtIn) {
        return WINDOW_ERR_INVALID;
    }
    for (auto& [id, w] : st.windows) {
        if (!w->destroyed && w->windowClass == it->second) {
            return WINDOW_ERR_EXISTS; // still in use
        }
    }
    st.classes.erase(it);
    // g_keyMutex is taken while the table mutex is held; ClaimClassKey and ClassKeyHeldElsewhere
    // never take them the other way round. Closing the descriptor frees the name for other
    // processes.
    std::lock_guard keyLock(g_keyMutex);
    auto k = g_classKeys.find(key);
    if (k != g_classKeys.end()) {
        ::close(k->second);
        g_classKeys.erase(k);
    }
    return WINDOW_OK;
}

// ---------------------------------------------------------------------------
// Creation and destruction

Hwnd CreateWindowEx(uint32_t exStyle, std::string_view className, std::string_view text, uint32_t style,
    int x, int y, int width, int height, Hwnd parent, int id, void* param)
{
    EnsureStarted();
    auto& st = GetState();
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
        width = std::clamp(width, 0, gdi::SURFACE_MAX_DIMENSION);
        height = std::clamp(height, 0, gdi::SURFACE_MAX_DIMENSION);
        w->id = st.nextId++;
        w->windowClass = cls->second;
        w->queue = queue;
        w->proc = cls->second->proc;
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
    if (!child && st.backend) {
        bool created = st.backend->CreateNativeWindow(w->id, ToDisplay(w->rect), NativeFlags(*w))
            == display::DISPLAY_OK;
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
    if (CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LParam>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!IsWindow(hwnd)) {
        return nullptr;
    }
    if (showAfter) {
        ShowWindow(hwnd, child ? SW_SHOWNA : SW_SHOW);
    }
    return hwnd;
}

namespace {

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
            st.windows.erase(w->id);
        }
        {
            std::lock_guard lock(w->queue->mutex);
            std::erase_if(w->queue->timers, [&](const Timer& t) { return t.window == w->id; });
        }
        if (native && st.backend) {
            st.backend->DestroyNativeWindow(w->id);
        }
        if (ownThread) {
            w->extension.reset();
        }
    }

} // namespace

int DestroyWindow(Hwnd hwnd)
{
    auto& st = GetState();
    // Lookup is Find, so a destroyed or unknown handle is refused as WINDOW_ERR_INVALID.
    auto w = Lookup(hwnd);
    if (!w) {
        return WINDOW_ERR_INVALID;
    }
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
        if (w->destroying) {
            return WINDOW_OK;
        }
        w->destroying = true;
        // Owned windows are found by scanning the whole table. Owner links are kept on the owned
        // window, not on the owner.
        for (auto& [id, other] : st.windows) {
            if (other->owner == w->id && !other->destroyed) {
                owned.push_back(id);
            }
        }
        ownerId = w->owner;
        wasActive = st.active == w->id;
        if (w->parent != 0) {
            parent = FindLocked(w->parent);
            // A child's rect is in parent client coordinates, which is what InvalidateLocked on
            // the parent takes, so the area it uncovers is repainted.
            parentArea = w->rect;
        }
    }
    // Owned windows go first; those of other threads only lose their owner.
    for (uint32_t o : owned) {
        auto ow = Find(ToHwnd(o));
        if (!ow) {
            continue;
        }
        // Each owned window of this thread is destroyed by a recursive DestroyWindow, which
        // destroys its own owned windows first.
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
    // The focus and capture are dropped while the windows still exist. WM_KILLFOCUS can then reach
    // them, and the posted WM_CAPTURECHANGED passes the IsWindow check in ReleaseCapture.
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
    // wasActive was read before DestroyTree cleared st.active. Activation goes to the owner only
    // if the owner is visible and enabled; otherwise no window stays active.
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

bool IsWindow(Hwnd hwnd)
{
    return Lookup(hwnd) != nullptr;
}

Hwnd FindWindow(std::string_view className, const char* text)
{
    EnsureStarted();
    auto& st = GetState();
    {
        std::lock_guard lock(st.mutex);
        std::string key = LowerCase(className);
        // The search goes front to back through the z-order, so the frontmost match wins. An empty
        // class name matches any class, and a null text matches any text. Children are never
        // searched, and windows being destroyed are skipped.
        for (uint32_t id : st.topLevels) {
            auto w = FindLocked(id);
            if (!w || w->destroying) {
                continue;
            }
            if (!className.empty() && LowerCase(w->windowClass->name) != key) {
                continue;
            }
            if (text && w->text != text) {
                continue;
            }
            return ToHwnd(id);
        }
        if (className.empty() || st.classes.count(key)) {
            return nullptr; // our own class: no window of it exists
        }
    }
    // For a keyed class that this process has not registered, while another process holds its key,
    // the result is the pseudo-handle HWND_OTHER_PROCESS. Its value lies in the range below
    // nextId's start that is kept for pseudo-handles, so it never names a real window.
    if (IsKeyedClass(className) && ClassKeyHeldElsewhere(className)) {
        return HWND_OTHER_PROCESS;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Tree

Hwnd GetParent(Hwnd hwnd)
{
    std::lock_guard lock(GetState().mutex);
    auto w = FindLocked(HandleValue(hwnd));
    if (!w) {
        return nullptr;
    }
    // A child gives its parent; a top-level window gives its owner, or null when it has none.
    uint32_t id = w->parent ? w->parent : w->owner;
    return id ? ToHwnd(id) : nullptr;
}

Hwnd GetWindow(Hwnd hwnd, uint32_t relation)
{
    auto& st = GetState();
    std::lock_guard lock(st.mutex);
    auto w = FindLocked(HandleValue(hwnd));
    if (!w) {
        return nullptr;
    }
    const std::vector<uint32_t>* siblings = nullptr;
    std::shared_ptr<Window> parent;
    // Siblings are the parent's children, or the top-level list for a top-level window; both are
    // in z-order, topmost first. A child whose parent is gone has no siblings.
    if (w->parent) {
        parent = FindLocked(w->parent);
        siblings = parent ? &parent->children : nullptr;
    } else {
        siblings = &st.topLevels;
    }
    switch (relation) {
    case GW_OWNER:
        return w->owner ? ToHwnd(w->owner) : nullptr;
    case GW_CHILD:
        return w->children.empty() ? nullptr : ToHwnd(w->children.front());
    case GW_HWNDFIRST:
        return (siblings && !siblings->empty()) ? ToHwnd(siblings->front()) : nullptr;
    // GW_HWNDNEXT is the next window behind this one in z-order. The backmost window gives null.
    case GW_HWNDNEXT: {
        if (!siblings) {
            return nullptr;
        }
        auto it = std::find(siblings->begin(), siblings->end(), w->id);
        if (it == siblings->end() || ++it == siblings->end()) {
            return nullptr;
        }
        return ToHwnd(*it);
    }
    default:
        return nullptr;
    }
}

Hwnd GetTopLevel(Hwnd hwnd)
{
    std::lock_guard lock(GetState().mutex);
    auto w = FindLocked(HandleValue(hwnd));
    if (!w) {
        return nullptr;
    }
    auto top = TopLevelOfLocked(*w);
    return top ? ToHwnd(top->id) : nullptr;
}

bool IsChild(Hwnd parent, Hwnd hwnd)
{
    if (!parent || !hwnd) {
        return false;
    }
    std::lock_guard lock(GetState().mutex);
    auto w = FindLocked(HandleValue(hwnd));
    // Only parent links are followed, never owners. A window is not its own child, and a popup is
    // not a child of its owner.
    while (w && w->parent) {
        if (w->parent == HandleValue(parent)) {
            return true;
        }
        w = FindLocked(w->parent);
    }
    return false;
}

std::string GetClassName(Hwnd hwnd)
{
    auto w = Lookup(hwnd);
    // The name comes back with the case it had when it was registered, not the lower-case key.
    return w ? w->windowClass->name : std::string();
}

bool IsWindowOfThisThread(Hwnd hwnd)
{
    auto w = Lookup(hwnd);
    return w && w->queue->threadId == std::this_thread::get_id();
}

// ---------------------------------------------------------------------------
// Visibility and state

bool ShowWindow(Hwnd hwnd, int command)
{
    auto& st = GetState();
    auto w = Lookup(hwnd);
    if (!w) {
        return false;
    }
    bool wasVisible = false;
    bool topLevel = false;
    {
        std::lock_guard lock(st.mutex);
        wasVisible = (w->style & WS_VISIBLE) != 0;
        topLevel = w->parent == 0;
    }
    // The minimise commands hide the window as well: WS_VISIBLE is cleared and WS_MINIMIZE set.
    // Any other command except SW_HIDE shows it and clears WS_MINIMIZE.
    const bool minimise
        = command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE;
    const bool show = command != SW_HIDE && !minimise;
    if (show != wasVisible) {
        // WM_SHOWWINDOW is sent before the style changes, and only on a real change. Its handler
        // may destroy the window, so the flag is checked again below.
        SendMessage(hwnd, WM_SHOWWINDOW, show ? 1 : 0, 0);
    }
    bool native = false;
    Rect parentArea;
    std::shared_ptr<Window> parent;
    {
        std::lock_guard lock(st.mutex);
        if (w->destroyed) {
            return wasVisible;
        }
        if (minimise) {
            w->style |= WS_MINIMIZE;
        } else if (show) {
            w->style &= ~WS_MINIMIZE;
        }
        if (show) {
            w->style |= WS_VISIBLE;
        } else {
            w->style &= ~WS_VISIBLE;
        }
        native = w->nativeCreated;
        // Showing invalidates the whole client area with erase. Hiding a child invalidates the
        // part of its parent that it covered.
        if (show && !wasVisible) {
            InvalidateLocked(*w, Rect { 0, 0, w->rect.Width(), w->rect.Height() }, true);
        }
        if (!show && wasVisible && w->parent) {
            parent = FindLocked(w->parent);
            parentArea = w->rect;
            if (parent) {
                InvalidateLocked(*parent, parentArea, true);
            }
        }
    }
    if (topLevel && native && st.backend && show != wasVisible) {
        st.backend->ShowNativeWindow(w->id, show);
    }
    if (topLevel) {
        // Only these commands activate a top-level window; SW_SHOWNA and SW_SHOWNOACTIVATE do not.
        // Hiding the active window hands activation to its owner, or to nobody when it has no
        // owner.
        const bool activate = command == SW_SHOW || command == SW_SHOWNORMAL || command == SW_RESTORE
            || command == SW_SHOWMAXIMIZED;
        if (show && activate) {
            SetActiveWindow(hwnd);
        } else if (!show && GetActiveWindow() == hwnd) {
            SetActiveWindow(GetParent(hwnd));
        }
    } else if (!show) {
        // A hidden child that holds the focus, or has a descendant that does, passes the focus up
        // to its own parent.
        Hwnd focus = GetFocus();
        if (focus == hwnd || IsChild(hwnd, focus)) {
            SetFocus(GetParent(hwnd));
        }
    }
    // The result is the visibility before the call, not whether the call succeeded.
    return wasVisible;
}

bool IsWindowVisible(Hwnd hwnd)
{
    std::lock_guard lock(GetState().mutex);
    auto w = FindLocked(HandleValue(hwnd));
    return w && IsVisibleLocked(*w);
}

bool IsIconic(Hwnd hwnd)
{
    std::lock_guard lock(GetState().mutex);
    auto w = FindLocked(HandleValue(hwnd));
    return w && (w->style & WS_MINIMIZE);
}

bool EnableWindow(Hwnd hwnd, bool enable)
{
    auto& st = GetState();
    auto w = Lookup(hwnd);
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
        // wasDisabled equal to enable means the state really changes. For example, a disabled
        // window with enable true gives true on both sides. Only then is it repainted and sent
        // WM_ENABLE.
        if (wasDisabled == enable) {
            InvalidateLocked(*w, Rect { 0, 0, w->rect.Width(), w->rect.Height() }, true);
        }
    }
    if (wasDisabled == enable) {
        if (!enable) {
            // The focus is taken from a window being disabled, or from its descendants, before
            // WM_ENABLE is sent.
            Hwnd focus = GetFocus();
            if (focus == hwnd || IsChild(hwnd, focus)) {
                SetFocus(nullptr);
            }
        }
        SendMessage(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
    }
    // The result is whether the window was disabled before the call.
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
    auto w = Lookup(hwnd);
    if (!w) {
        return WINDOW_ERR_INVALID;
    }
    bool moved = false;
    bool resized = false;
    bool native = false;
    bool topLevel = false;
    Rect newRect;
    uint32_t nativeFlags = 0;
    bool restack = false;
    {
        std::lock_guard lock(st.mutex);
        Rect old = w->rect;
        Rect r = old;
        if (!(flags & SWP_NOMOVE)) {
            // With only SWP_NOSIZE, the window keeps its old size at the new position. The new
            // size is clamped like in CreateWindowEx.
            r = Rect::FromXywh(x, y, old.Width(), old.Height());
        }
        if (!(flags & SWP_NOSIZE)) {
            r.right = r.left + std::clamp(width, 0, gdi::SURFACE_MAX_DIMENSION);
            r.bottom = r.top + std::clamp(height, 0, gdi::SURFACE_MAX_DIMENSION);
        }
        moved = r.left != old.left || r.top != old.top;
        resized = r.Width() != old.Width() || r.Height() != old.Height();
        w->rect = r;
        newRect = r;
        topLevel = w->parent == 0;
        native = w->nativeCreated;
        // Z-order changes only for top-level windows. HWND_TOPMOST and HWND_NOTOPMOST switch the
        // topmost style; in every case the window then goes to the front of its layer, and the
        // exact insertAfter position is not used.
        if (topLevel && !(flags & SWP_NOZORDER)) {
            if (insertAfter == HWND_TOPMOST) {
                w->exStyle |= WS_EX_TOPMOST;
            } else if (insertAfter == HWND_NOTOPMOST) {
                w->exStyle &= ~WS_EX_TOPMOST;
            }
            InsertTopLevelLocked(w->id, (w->exStyle & WS_EX_TOPMOST) != 0);
            restack = true;
        }
        nativeFlags = NativeFlags(*w);
        if (!(flags & SWP_NOREDRAW)) {
            // A top-level window that only moved keeps its surface and needs no repaint. A child
            // that moves or resizes repaints itself and the area of its parent it used to cover.
            if (resized || (moved && !topLevel)) {
                InvalidateLocked(*w, Rect { 0, 0, r.Width(), r.Height() }, true);
            }
            if ((moved || resized) && !topLevel) {
                if (auto p = FindLocked(w->parent)) {
                    InvalidateLocked(*p, old, true);
                }
            }
        }
    }
    (void)nativeFlags;
    if (topLevel && native && st.backend) {
        if (moved || resized) {
            st.backend->MoveNativeWindow(w->id, ToDisplay(newRect));
        }
        // The native window is raised only when the z-order was changed, activation is allowed,
        // and the window is visible.
        if (restack && !(flags & SWP_NOACTIVATE) && IsWindowVisible(hwnd)) {
            st.backend->RaiseNativeWindow(w->id);
        }
    }
    if (moved) {
        // WM_MOVE carries the new left and top: screen coordinates for a top-level window, parent
        // client coordinates for a child. WM_SIZE carries the new width and height.
        SendMessage(hwnd, WM_MOVE, 0, MakeLParam(newRect.left, newRect.top));
    }
    if (resized) {
        SendMessage(hwnd, WM_SIZE, 0, MakeLParam(newRect.Width(), newRect.Height()));
    }
    if (flags & SWP_SHOWWINDOW) {
        ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    } else if (flags & SWP_HIDEWINDOW) {
        ShowWindow(hwnd, SW_HIDE);
    }
    return WINDOW_OK;
}

int MoveWindow(Hwnd hwnd, int x, int y, int width, int height, bool repaint)
{
    // A null insertAfter is ignored here because SWP_NOZORDER is set. MoveWindow therefore never
    // restacks or activates.
    return SetWindowPos(
        hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

int BringWindowToTop(Hwnd hwnd)
{
    // A child raises and activates the top-level window it lies in. HWND_TOP keeps a non-topmost
    // window behind the topmost ones.
    Hwnd top = GetTopLevel(hwnd);
    if (!top) {
        return WINDOW_ERR_INVALID;
    }
    SetWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetActiveWindow(top);
    return WINDOW_OK;
}

int GetWindowRect(Hwnd hwnd, Rect& rect)
{
    auto& st = GetState();
    // The desktop pseudo-handle has no record; its rect is the screen size.
    if (hwnd == GetDesktopWindow()) {
        rect = Rect { 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
        return WINDOW_OK;
    }
    std::lock_guard lock(st.mutex);
    auto w = FindLocked(HandleValue(hwnd));
    if (!w) {
        rect = {};
        return WINDOW_ERR_INVALID;
    }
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
    // There is no non-client area, so the client rect is the window's size at origin (0,0).
    rect = Rect { 0, 0, w->rect.Width(), w->rect.Height() };
    return WINDOW_OK;
}

int ClientToScreen(Hwnd hwnd, Point& point)
{
    if (hwnd == GetDesktopWindow()) {
        return WINDOW_OK;
    }
    std::lock_guard lock(GetState().mutex);
    auto w = FindLocked(HandleValue(hwnd));
    if (!w) {
        // An unknown handle leaves the point as it was.
        return WINDOW_ERR_INVALID;
    }
    Point o = ClientOriginOnScreen(*w);
    point.x += o.x;
    point.y += o.y;
    return WINDOW_OK;
}

int ScreenToClient(Hwnd hwnd, Point& point)
{
    if (hwnd == GetDesktopWindow()) {
        return WINDOW_OK;
    }
    std::lock_guard lock(GetState().mutex);
    auto w = FindLocked(HandleValue(hwnd));
    if (!w) {
        return WINDOW_ERR_INVALID;
    }
    Point o = ClientOriginOnScreen(*w);
    point.x -= o.x;
    point.y -= o.y;
    return WINDOW_OK;
}

void MapWindowPoints(Hwnd from, Hwnd to, Point* points, int count)
{
    // A null window stands for the screen: null `from` takes the points as screen coordinates, and
    // null `to` leaves them in screen coordinates.
    for (int i = 0; i < count; ++i) {
        if (from) {
            ClientToScreen(from, points[i]);
        }
        if (to) {
            ScreenToClient(to, points[i]);
        }
    }
}

// ---------------------------------------------------------------------------
// Text and long values

int SetWindowText(Hwnd hwnd, std::string_view text)
{
    // The copy gives the procedure a terminated string for WM_SETTEXT. The procedure decides what
    // becomes of the text.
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
    // The buffer starts out as an empty string, so it is still valid if the procedure copies
    // nothing. wParam carries the buffer size, including room for the terminator.
    buffer[0] = '\0';
    return static_cast<int>(
        SendMessage(hwnd, WM_GETTEXT, static_cast<WParam>(size), reinterpret_cast<LParam>(buffer)));
}

std::string GetWindowText(Hwnd hwnd)
{
    int length = GetWindowTextLength(hwnd);
    // Room for the terminator is added: a length of 5 gives a 6-byte buffer. The string is then
    // cut to what was really copied, and a negative result gives an empty string.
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
        // This is the raw id of the parent, or of the owner for a top-level window, not a handle.
        return static_cast<intptr_t>(w->parent ? w->parent : w->owner);
    case DWLP_USER:
        // The dialog fields read as 0 for windows that are not dialogs. Unknown indexes also read
        // 0.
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
    // The previous value is returned. An unknown index, or an unknown window, changes nothing and
    // returns 0.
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
        // Turning the topmost bit on or off moves a top-level window to the front of its new
        // layer.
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
    // Without a backend, the screen size is 1024 by 768.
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
        // The double-click rectangle is 4 pixels on each axis; any index not handled here returns
        // 0.
        return 4;
    default:
        return 0;
    }
}

uint32_t GetDoubleClickTime()
{
    // Two clicks count as a double click when they come within 500 milliseconds.
    return 500;
}

bool FlashWindow(Hwnd, bool)
{
    return false;
}

namespace {
    std::mutex g_cursorMutex;
    std::vector<int> g_cursorResources;
    Hcursor g_cursor = nullptr;
}

void RegisterCursorResource(int resourceId)
{
    std::lock_guard lock(g_cursorMutex);
    // Each resource id is registered only once; registering it again has no effect.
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
    // The cursor handle is the resource id itself, held in a pointer. An unregistered id, or one
    // that is 0 or less, gives null.
    return known && resourceId > 0 ? reinterpret_cast<Hcursor>(static_cast<uintptr_t>(resourceId)) : nullptr;
}

Hcursor SetCursor(Hcursor cursor)
{
    std::lock_guard lock(g_cursorMutex);
    // Only the current handle is kept here, and the previous one is returned.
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
        // Only this window gets the new font. Children take their parent's font only when they are
        // created.
        w->font = std::move(font);
        if (redraw) {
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

// ---------------------------------------------------------------------------
// Activation and focus

Hwnd SetActiveWindow(Hwnd hwnd)
{
    auto& st = GetState();
    // Activation always applies to the top-level window. A disabled or hidden target leaves
    // everything as it was and returns the current active window. Activating the window that is
    // already active sends no messages. A null handle clears activation, and then only the
    // deactivation is reported.
    Hwnd top = hwnd ? GetTopLevel(hwnd) : nullptr;
    uint32_t old = 0;
    {
        std::lock_guard lock(st.mutex);
        old = st.active;
        if (top) {
            auto w = FindLocked(HandleValue(top));
            if (!w || (w->style & WS_DISABLED) || !(w->style & WS_VISIBLE)) {
                return old ? ToHwnd(old) : nullptr;
            }
        }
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
        if (IsWindowOfThisThread(oldHwnd)) {
            SendMessage(oldHwnd, WM_ACTIVATE, state, reinterpret_cast<LParam>(top));
        } else {
            PostMessage(oldHwnd, WM_ACTIVATE, state, reinterpret_cast<LParam>(top));
        }
    }
    if (top) {
        if (st.backend) {
            // The newly active window is raised natively and moved to the front of its layer
            // before it receives WM_ACTIVATE. That message carries the previous active window in
            // lParam.
            st.backend->RaiseNativeWindow(HandleValue(top));
        }
        {
            std::lock_guard lock(st.mutex);
            if (auto w = FindLocked(HandleValue(top))) {
                InsertTopLevelLocked(w->id, (w->exStyle & WS_EX_TOPMOST) != 0);
            }
        }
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
    // An active id whose window no longer exists reads as null.
    return (id && FindLocked(id)) ? ToHwnd(id) : nullptr;
}

bool SetForegroundWindow(Hwnd hwnd)
{
    // The result is true for any existing window, even when SetActiveWindow refuses a hidden or
    // disabled one.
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
    auto queue = CurrentQueue();
    uint32_t old = 0;
    {
        std::lock_guard lock(st.mutex);
        // Each thread keeps its own focus in its queue. A stale focus id counts as no focus. Only
        // an enabled window of the calling thread can take the focus; null clears it. The result
        // is the previous focus.
        old = queue->focus;
        if (old && !FindLocked(old)) {
            old = 0;
        }
        if (hwnd) {
            auto w = FindLocked(HandleValue(hwnd));
            if (!w || w->queue != queue || (w->style & WS_DISABLED)) {
                return old ? ToHwnd(old) : nullptr;
            }
        }
        if (old == HandleValue(hwnd)) {
            return old ? ToHwnd(old) : nullptr;
        }
        queue->focus = HandleValue(hwnd);
    }
    Hwnd oldHwnd = old ? ToHwnd(old) : nullptr;
    if (hwnd) {
        Hwnd top = GetTopLevel(hwnd);
        // Focusing a window activates its top-level window too, as long as that window is visible
        // and not already active.
        if (top && GetActiveWindow() != top && IsWindowVisible(top)) {
            SetActiveWindow(top);
        }
    }
    NotifyFocusChange(oldHwnd, hwnd);
    return oldHwnd;
}

Hwnd GetFocus()
{
    // This returns the calling thread's focus only, never another thread's.
    auto queue = CurrentQueue();
    std::lock_guard lock(GetState().mutex);
    uint32_t id = queue->focus;
    return (id && FindLocked(id)) ? ToHwnd(id) : nullptr;
}

Hwnd SetCapture(Hwnd hwnd)
{
    auto& st = GetState();
    std::lock_guard lock(st.mutex);
    // There is one capture for the whole process. A handle that names no window leaves the capture
    // unchanged; either way the previous capture is returned.
    uint32_t old = st.capture;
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
    // The former capture window learns of the change through a posted message, so this thread
    // never waits on the other window's thread.
    if (old && IsWindow(ToHwnd(old))) {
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
    // This copies the cursor position kept in the shared state; no display call is made here.
    point = GetState().cursor;
    return WINDOW_OK;
}

} // namespace platform::window
