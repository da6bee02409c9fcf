// Invalidation and painting. Every top-level window owns one surface; its
// children paint into it through device contexts with their origin and a clip.
// Because a parent's painting covers its children, an invalid area is repaint
// for every window of the tree that shows there: parents first (background
// erased), then children bottom to top. Finished areas are presented to the
// display backend when the thread runs out of painting to do.
#include "platform/window/window_internal.h"

#include <algorithm>

namespace platform::window {
namespace detail {

    namespace {

        Rect Union(const Rect& a, const Rect& b)
        {
            if (a.IsEmpty()) {
                return b;
            }
            if (b.IsEmpty()) {
                return a;
            }
            return Rect { std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom) };
        }

        void FlagPaint(const std::shared_ptr<ThreadQueue>& queue)
        {
            std::lock_guard lock(queue->mutex);
            queue->paintHint = true;
            queue->wake.notify_all();
        }

        // Marks `r` (client coordinates) of w and of the visible children under it.
        // The update region is kept as one rectangle, so w will paint (and
        // erase) all of it: every child under the grown rectangle is marked,
        // not only those under `r`, or the children between two separate
        // invalidations would be erased and never drawn again.
        void MarkDown(Window& w, Rect r, bool erase)
        {
            r = r.Intersect(Rect { 0, 0, w.rect.Width(), w.rect.Height() });
            if (r.IsEmpty() || !(w.style & WS_VISIBLE) || w.destroyed) {
                return;
            }
            w.update = Union(w.update, r);
            w.erasePending = w.erasePending || erase;
            FlagPaint(w.queue);
            for (uint32_t c : w.children) {
                auto child = FindLocked(c);
                if (!child) {
                    continue;
                }
                Rect cr = w.update.Intersect(child->rect);
                if (!cr.IsEmpty()) {
                    MarkDown(*child, cr.Offset(-child->rect.left, -child->rect.top), true);
                }
            }
        }

        // The visible part of w in its top-level surface: its rectangle cut by every
        // ancestor's.
        Rect VisibleRectInTopLevel(const Window& w)
        {
            Rect r = WindowRectInTopLevel(w);
            const Window* cur = &w;
            std::shared_ptr<Window> hold;
            while (cur->parent != 0) {
                hold = FindLocked(cur->parent);
                if (!hold) {
                    return {};
                }
                cur = hold.get();
                r = r.Intersect(WindowRectInTopLevel(*cur));
            }
            return r;
        }

        bool FindInTree(Window& w, ThreadQueue& queue, uint32_t& found)
        {
            if (!(w.style & WS_VISIBLE)) {
                return false;
            }
            if (w.queue.get() == &queue && !w.update.IsEmpty()) {
                found = w.id;
                return true;
            }
            // Bottom of the z-order first, so the topmost child paints last.
            for (auto it = w.children.rbegin(); it != w.children.rend(); ++it) {
                auto child = FindLocked(*it);
                if (child && FindInTree(*child, queue, found)) {
                    return true;
                }
            }
            return false;
        }

        Hdc MakeContext(Window& w, bool forPaint, Rect* updateOut, bool* eraseOut)
        {
            auto& st = GetState();
            std::lock_guard lock(st.mutex);
            auto top = TopLevelOfLocked(w);
            if (!top) {
                return nullptr;
            }
            EnsureSurfaceLocked(*top);
            Rect inTop = WindowRectInTopLevel(w);
            Rect clip = VisibleRectInTopLevel(w);
            if (forPaint) {
                Rect update = w.update;
                *updateOut = update;
                *eraseOut = w.erasePending;
                w.update = {};
                w.erasePending = false;
                clip = clip.Intersect(update.Offset(inTop.left, inTop.top));
            }
            auto dc
                = std::make_unique<gdi::DeviceContext>(top->surface, Point { inTop.left, inTop.top }, clip);
            if (w.font) {
                dc->SelectFont(w.font);
            }
            Hdc hdc = dc.get();
            w.contexts.push_back(std::move(dc));
            return hdc;
        }

        void ReleaseContext(Window& w, Hdc hdc)
        {
            auto& st = GetState();
            std::lock_guard lock(st.mutex);
            auto it
                = std::find_if(w.contexts.begin(), w.contexts.end(), [&](auto& c) { return c.get() == hdc; });
            if (it == w.contexts.end()) {
                return;
            }
            if (auto top = TopLevelOfLocked(w)) {
                Rect drawn = VisibleRectInTopLevel(w);
                top->presentDirty = Union(top->presentDirty, drawn);
            }
            w.contexts.erase(it);
        }

        void PresentTopLevel(const std::shared_ptr<Window>& top)
        {
            auto& st = GetState();
            std::shared_ptr<gdi::Surface> surface;
            Rect dirty;
            {
                std::lock_guard lock(st.mutex);
                if (!top->surface || top->presentDirty.IsEmpty() || !top->nativeCreated || top->destroyed) {
                    top->presentDirty = {};
                    return;
                }
                surface = top->surface;
                dirty = top->presentDirty;
                top->presentDirty = {};
            }
            if (!st.backend) {
                return;
            }
            display::PixelView view { surface->Data(), surface->Width(), surface->Height(),
                static_cast<int>(surface->Stride()) };
            st.backend->Present(
                top->id, view, display::Rect { dirty.left, dirty.top, dirty.right, dirty.bottom });
        }

    } // namespace

    void EnsureSurfaceLocked(Window& top)
    {
        int width = std::max(1, top.rect.Width());
        int height = std::max(1, top.rect.Height());
        if (top.surface && top.surface->Width() == width && top.surface->Height() == height) {
            return;
        }
        auto fresh = gdi::Surface::Create(width, height);
        if (!fresh) {
            fresh = gdi::Surface::Create(1, 1);
        }
        if (top.surface) {
            // What both sizes cover is kept; the rest is repainted anyway.
            int w = std::min(width, top.surface->Width());
            int h = std::min(height, top.surface->Height());
            for (int y = 0; y < h; ++y) {
                std::copy_n(top.surface->Row(y), w, fresh->Row(y));
            }
        }
        top.surface = fresh;
        top.presentDirty = fresh->Bounds();
    }

    void InvalidateLocked(Window& w, const Rect& clientRect, bool erase)
    {
        if (w.destroyed || !IsVisibleLocked(w)) {
            return;
        }
        if (w.parent == 0) {
            MarkDown(w, clientRect, erase);
            return;
        }
        // A child shares its parent's surface: the parent's background under it
        // must be drawn again first, and any sibling overlapping it after.
        Rect r = clientRect.Intersect(Rect { 0, 0, w.rect.Width(), w.rect.Height() });
        if (r.IsEmpty()) {
            return;
        }
        auto parent = FindLocked(w.parent);
        if (!parent) {
            return;
        }
        InvalidateLocked(*parent, r.Offset(w.rect.left, w.rect.top), true);
        // The parent's pass marks w with erase; honour a request without it.
        if (!erase && w.update == r) {
            w.erasePending = true;
        }
    }

    bool FindWindowToPaint(ThreadQueue& queue, uint32_t& windowId)
    {
        auto& st = GetState();
        std::lock_guard lock(st.mutex);
        // Bottom of the stack first: overlapping windows show the top one last.
        for (auto it = st.topLevels.rbegin(); it != st.topLevels.rend(); ++it) {
            auto top = FindLocked(*it);
            if (top && FindInTree(*top, queue, windowId)) {
                return true;
            }
        }
        std::lock_guard queueLock(queue.mutex);
        queue.paintHint = false;
        return false;
    }

    void PresentPending(ThreadQueue& queue)
    {
        std::vector<std::shared_ptr<Window>> tops;
        {
            std::lock_guard lock(GetState().mutex);
            for (uint32_t id : GetState().topLevels) {
                auto w = FindLocked(id);
                if (w && w->queue.get() == &queue && !w->presentDirty.IsEmpty()) {
                    tops.push_back(w);
                }
            }
        }
        for (auto& top : tops) {
            PresentTopLevel(top);
        }
    }

    void PaintTreeNow(Hwnd hwnd)
    {
        Hwnd topHwnd = GetTopLevel(hwnd);
        auto queue = CurrentQueue();
        // Bounded: a procedure that invalidates itself while painting must not
        // keep this loop going for ever.
        for (int pass = 0; pass < 256; ++pass) {
            uint32_t id = 0;
            {
                std::lock_guard lock(GetState().mutex);
                auto top = FindLocked(HandleValue(topHwnd));
                if (!top || !FindInTree(*top, *queue, id)) {
                    break;
                }
            }
            Msg msg;
            msg.hwnd = ToHwnd(id);
            msg.message = WM_PAINT;
            msg.time = NowMs();
            DispatchMessage(msg);
        }
        std::shared_ptr<Window> top = Find(topHwnd);
        if (top) {
            PresentTopLevel(top);
        }
    }

} // namespace detail

using namespace detail;

int InvalidateRect(Hwnd hwnd, const Rect* rect, bool erase)
{
    std::lock_guard lock(GetState().mutex);
    auto w = FindLocked(HandleValue(hwnd));
    if (!w) {
        return WINDOW_ERR_INVALID;
    }
    InvalidateLocked(*w, rect ? *rect : Rect { 0, 0, w->rect.Width(), w->rect.Height() }, erase);
    return WINDOW_OK;
}

int ValidateRect(Hwnd hwnd, const Rect* rect)
{
    std::lock_guard lock(GetState().mutex);
    auto w = FindLocked(HandleValue(hwnd));
    if (!w) {
        return WINDOW_ERR_INVALID;
    }
    if (!rect
        || (rect->left <= w->update.left && rect->top <= w->update.top && rect->right >= w->update.right
            && rect->bottom >= w->update.bottom)) {
        w->update = {};
        w->erasePending = false;
    }
    return WINDOW_OK;
}

int UpdateWindow(Hwnd hwnd)
{
    auto w = Find(hwnd);
    if (!w) {
        return WINDOW_ERR_INVALID;
    }
    if (w->queue->threadId == std::this_thread::get_id()) {
        PaintTreeNow(hwnd);
        return WINDOW_OK;
    }
    return RunOnWindowThread(
        hwnd, [hwnd] { PaintTreeNow(hwnd); }, UINT32_MAX);
}

int RedrawWindow(Hwnd hwnd, const Rect* rect, uint32_t flags)
{
    if (flags & RDW_INVALIDATE) {
        int r = InvalidateRect(hwnd, rect, (flags & RDW_ERASE) != 0);
        if (r != WINDOW_OK) {
            return r;
        }
    }
    if (flags & RDW_UPDATENOW) {
        return UpdateWindow(hwnd);
    }
    return WINDOW_OK;
}

bool GetUpdateRect(Hwnd hwnd, Rect* rect)
{
    std::lock_guard lock(GetState().mutex);
    auto w = FindLocked(HandleValue(hwnd));
    if (!w) {
        return false;
    }
    if (rect) {
        *rect = w->update;
    }
    return !w->update.IsEmpty();
}

Hdc BeginPaint(Hwnd hwnd, PaintStruct& paint)
{
    paint = PaintStruct {};
    auto w = Find(hwnd);
    if (!w || w->queue->threadId != std::this_thread::get_id()) {
        return nullptr;
    }
    Rect update;
    bool erase = false;
    Hdc hdc = MakeContext(*w, true, &update, &erase);
    w->beganPaint = true;
    paint.hdc = hdc;
    paint.paint = update;
    if (hdc && erase) {
        paint.erase = SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WParam>(hdc), 0) == 0;
    }
    return hdc;
}

int EndPaint(Hwnd hwnd, const PaintStruct& paint)
{
    auto w = Find(hwnd);
    if (!w || !paint.hdc) {
        return WINDOW_ERR_INVALID;
    }
    ReleaseContext(*w, paint.hdc);
    return WINDOW_OK;
}

Hdc GetDC(Hwnd hwnd)
{
    auto w = Find(hwnd);
    if (!w || w->queue->threadId != std::this_thread::get_id()) {
        return nullptr;
    }
    return MakeContext(*w, false, nullptr, nullptr);
}

int ReleaseDC(Hwnd hwnd, Hdc hdc)
{
    auto w = Find(hwnd);
    if (!w || !hdc) {
        return WINDOW_ERR_INVALID;
    }
    ReleaseContext(*w, hdc);
    // Drawing outside a paint shows at once, as the program expects after it
    // copies its off-screen picture.
    {
        std::lock_guard lock(GetState().mutex);
        auto top = TopLevelOfLocked(*w);
        if (!top) {
            return WINDOW_OK;
        }
        w = top;
    }
    PresentTopLevel(w);
    return WINDOW_OK;
}

} // namespace platform::window
