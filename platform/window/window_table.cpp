// The window table: the shared state, looking windows up by handle, walking
// the tree of parents and children, and calling a window's procedure. The
// functions the other window-system files share on the table live here.
#include "platform/window/window_internal.h"

#include <algorithm>
#include <cctype>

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
    // The desktop is the fixed id 1, and its handle is built without a lookup in the table.
    return HandleFromValue(DESKTOP_ID);
}

namespace detail {

    State& GetState()
    {
        static State* state = new State; // never destroyed: threads may outlive main's statics
        return *state;
    }

    std::string LowerCase(std::string_view text)
    {
        std::string out(text);
        for (char& c : out) {
            // The cast to unsigned char keeps bytes above 127 from reaching std::tolower as
            // negative values, which it does not accept.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return out;
    }

    // Caller must hold the state mutex. A window that is marked destroyed but is still in the map
    // is reported as missing, so every lookup built on this treats it as gone.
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
        // A null handle returns before the mutex is taken. The returned shared pointer keeps the
        // window alive after the lock is released.
        if (!hwnd) {
            return nullptr;
        }
        std::lock_guard lock(GetState().mutex);
        return FindLocked(HandleValue(hwnd));
    }

    void SetExtension(Hwnd hwnd, std::unique_ptr<Extension> extension)
    {
        if (auto w = Find(hwnd)) {
            w->extension = std::move(extension);
        }
    }

    // Climbs parent links up to the window that has no parent. For child C in P in top-level T it
    // returns T. A top-level window looks itself up again, and any missing link gives null.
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

    bool IsVisibleLocked(const Window& w)
    {
        const Window* cur = &w;
        std::shared_ptr<Window> hold;
        // A window counts as visible only if it and every ancestor carry WS_VISIBLE; a missing
        // link gives false. `hold` keeps each parent alive while `cur` points into it.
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

    // Adds the rect origins of the window and of every ancestor, the top-level one included.
    // Example: a child at (10,20) in a top-level window at (100,50) gives (110,70).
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

    Rect WindowRectInTopLevel(const Window& w)
    {
        if (w.parent == 0) {
            return Rect { 0, 0, w.rect.Width(), w.rect.Height() };
        }
        auto top = TopLevelOfLocked(w);
        if (!top) {
            return {};
        }
        // Continuing the example, (110,70) minus the top-level window's (100,50) puts the child at
        // (10,20) with its own size. A broken chain gives an empty rect.
        Point origin = ClientOriginOnScreen(w);
        return Rect::FromXywh(
            origin.x - top->rect.left, origin.y - top->rect.top, w.rect.Width(), w.rect.Height());
    }

    LResult CallProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
    {
        // The procedure pointer is copied under the lock and called after the lock is released. A
        // missing window returns 0, and a null procedure falls back to DefWindowProc.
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

    namespace {

        // Owner chains are short; a longer one can only be a loop made with
        // GWLP_HWNDPARENT, which must not hang the stacking.
        constexpr int OWNER_DEPTH_LIMIT = 8;

        bool IsOwnedByLocked(const Window& w, uint32_t owner)
        {
            // Starts from w's owner, so w never counts as owning itself. Example: if A owns B and
            // B owns C, asking whether A owns C checks B, then A, and returns true.
            uint32_t next = w.owner;
            for (int depth = 0; next != 0 && depth < OWNER_DEPTH_LIMIT; ++depth) {
                if (next == owner) {
                    return true;
                }
                auto up = FindLocked(next);
                next = up ? up->owner : 0;
            }
            return false;
        }

        // Moves the windows `owner` owns, of its own layer, just in front of
        // it, keeping their order among themselves.
        void LiftOwnedLocked(uint32_t owner, bool topmost)
        {
            auto& st = GetState();
            std::vector<uint32_t> owned;
            for (uint32_t id : st.topLevels) {
                auto w = FindLocked(id);
                if (w && id != owner && ((w->exStyle & WS_EX_TOPMOST) != 0) == topmost
                    && IsOwnedByLocked(*w, owner)) {
                    owned.push_back(id);
                }
            }
            if (owned.empty()) {
                return;
            }
            std::erase_if(st.topLevels,
                [&](uint32_t id) { return std::find(owned.begin(), owned.end(), id) != owned.end(); });
            auto at = std::find(st.topLevels.begin(), st.topLevels.end(), owner);
            // The front of topLevels is the front of the stacking, so inserting the windows before
            // the owner puts them in front of it.
            st.topLevels.insert(at, owned.begin(), owned.end());
        }

    } // namespace

    void InsertTopLevelLocked(uint32_t id, bool topmost)
    {
        // Order matters: the window is placed in its layer first, so its owned windows can then be
        // moved to just in front of its new position.
        PlaceTopLevelLocked(id, topmost);
        LiftOwnedLocked(id, topmost);
    }

    std::vector<uint32_t> OwnedInFrontLocked(uint32_t owner)
    {
        auto& st = GetState();
        std::vector<uint32_t> out;
        auto at = std::find(st.topLevels.begin(), st.topLevels.end(), owner);
        // Walks from the entry just in front of the owner toward the front, so ids come out
        // nearest-first. Only native, visible, non-minimized windows that the owner owns directly
        // or through a chain are listed.
        for (auto it = std::make_reverse_iterator(at); it != st.topLevels.rend(); ++it) {
            auto w = FindLocked(*it);
            if (w && w->nativeCreated && (w->style & WS_VISIBLE) && !(w->style & WS_MINIMIZE)
                && IsOwnedByLocked(*w, owner)) {
                out.push_back(*it);
            }
        }
        return out;
    }

    void PlaceTopLevelLocked(uint32_t id, bool topmost)
    {
        auto& st = GetState();
        // Erasing first keeps each id in the list once, whether the window is new or being moved.
        std::erase(st.topLevels, id);
        // Topmost windows stay in front of every other one.
        auto pos = st.topLevels.begin();
        if (!topmost) {
            // A normal window goes after the leading run of topmost windows; the scan also stops
            // at an id that no longer resolves to a window.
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

    void RemoveFromTreeLocked(Window& w)
    {
        auto& st = GetState();
        // A child leaves its parent's children list, and a top-level window leaves the stacking
        // list. If the parent is already gone, nothing is updated.
        if (w.parent != 0) {
            if (auto p = FindLocked(w.parent)) {
                std::erase(p->children, w.id);
            }
        } else {
            std::erase(st.topLevels, w.id);
        }
    }

    void NotifyParentCommand(Hwnd control, uint32_t code)
    {
        // Runs without the state lock; GetParent and GetWindowLongPtr each take the lock
        // themselves. With no parent or owner, nothing is sent.
        Hwnd parent = GetParent(control);
        if (!parent) {
            return;
        }
        int id = static_cast<int>(GetWindowLongPtr(control, GWLP_ID));
        SendMessage(parent, WM_COMMAND, MakeWParam(static_cast<uint32_t>(id), code),
            reinterpret_cast<LParam>(control));
    }

} // namespace detail

using namespace detail;

bool IsWindow(Hwnd hwnd)
{
    return Find(hwnd) != nullptr;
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
    // A top-level window reports its owner instead, matching GWLP_HWNDPARENT in GetWindowLongPtr.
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
    // Siblings are the parent's children, or the stacking list for a top-level window. If the
    // parent cannot be found there are none, and the sibling relations return null.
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
    // Checks every ancestor, not only the direct parent; a missing link ends the search with
    // false.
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
    auto w = Find(hwnd);
    return w ? w->windowClass->name : std::string();
}

bool IsWindowOfThisThread(Hwnd hwnd)
{
    auto w = Find(hwnd);
    return w && w->queue->threadId == std::this_thread::get_id();
}

} // namespace platform::window
