// TrackPopupMenu's modal loop: the levels of open menus, the highlighted
// item, submenus opened by pointer and keys, and the choice that ends it.
#include "platform/window/menu_internal.h"

#include <algorithm>

namespace platform::window {
namespace detail {

    namespace {

        // One open menu and the window that shows it. levels[0] is the menu passed to
        // TrackPopupMenu, and each later level is the submenu of an item in the level before it.
        struct Level {
            Hmenu menu = nullptr;
            Hwnd window = nullptr;
        };

        // done ends the loop. chosen is the command id picked, and 0 means none, which is also the
        // result when the menu is dismissed.
        struct Tracking {
            std::vector<Level> levels;
            bool done = false;
            uint32_t chosen = 0;
        };

        // Set only while TrackPopupMenu runs on this thread. That function refuses to start a
        // second tracking on the same thread, and EndMenu reaches the loop through this pointer.
        thread_local Tracking* t_tracking = nullptr;

        // Repaints only when the highlight actually changes, so repeated moves over the same item
        // trigger no repaint.
        void SetHot(const Level& level, int hot)
        {
            auto* s = WindowState(level.window);
            if (s && s->hot != hot) {
                s->hot = hot;
                InvalidateRect(level.window, nullptr, true);
            }
        }

        // Returns -1 when the window carries no menu state.
        int HotOf(const Level& level)
        {
            auto* s = WindowState(level.window);
            return s ? s->hot : -1;
        }

        // Levels close deepest first. Capture then goes back to the root window, so pointer
        // messages keep reaching the loop after the window that held capture is gone. With first
        // == 0 everything closes and capture is left unchanged.
        void CloseLevelsFrom(Tracking& t, size_t first)
        {
            while (t.levels.size() > first) {
                DestroyWindow(t.levels.back().window);
                t.levels.pop_back();
            }
            if (!t.levels.empty()) {
                SetCapture(t.levels.front().window);
            }
        }

        void OpenSubmenu(Tracking& t, size_t level, int index)
        {
            Layout layout = LayOut(t.levels[level].menu);
            if (index < 0 || static_cast<size_t>(index) >= layout.items.size()) {
                return;
            }
            const MenuItem& item = layout.items[static_cast<size_t>(index)];
            if (!(item.flags & MF_POPUP) || (item.flags & (MF_GRAYED | MF_DISABLED))) {
                return;
            }
            // Without this check, hovering over an item whose submenu is already open would close
            // and reopen it on every mouse move.
            if (t.levels.size() > level + 1 && t.levels[level + 1].menu == HandleOf(item.submenu)) {
                return; // already open
            }
            // Any other deeper level is closed first, so only one chain of submenus is open at a
            // time.
            CloseLevelsFrom(t, level + 1);
            // No more than MENU_MAX_DEPTH levels are ever open.
            if (t.levels.size() >= MENU_MAX_DEPTH) {
                return;
            }
            Rect parentRect;
            GetWindowRect(t.levels[level].window, parentRect);
            const Rect& r = layout.rects[static_cast<size_t>(index)];
            // Without room on the right a submenu opens to the left of its
            // parent: pulled back onto the screen it would cover the item
            // that opened it, and the next click would land on the submenu.
            int x = parentRect.right - 2;
            int width = LayOut(HandleOf(item.submenu)).size.width;
            // Example: a 1024-pixel-wide screen, a parent spanning 900 to 1020 and a submenu 150
            // wide. x starts at 1018, and 1018 + 150 passes 1024, so x becomes 902 - 150 = 752.
            if (x + width > GetSystemMetrics(SM_CXSCREEN)) {
                x = std::max(0, parentRect.left + 2 - width);
            }
            Hwnd sub = OpenMenuWindow(HandleOf(item.submenu), x, parentRect.top + r.top - 2);
            // If no window could be created, the level list stays as it was.
            if (sub) {
                t.levels.push_back(Level { HandleOf(item.submenu), sub });
            }
        }

        // The deepest level under a screen point and the item there (-1: none).
        bool LevelAt(const Tracking& t, Point screen, size_t& level, int& index)
        {
            // Levels are searched deepest first, so where a submenu overlaps its parent the
            // submenu wins.
            for (size_t i = t.levels.size(); i-- > 0;) {
                Rect wr;
                GetWindowRect(t.levels[i].window, wr);
                if (!wr.Contains(screen)) {
                    continue;
                }
                level = i;
                index = -1;
                Layout layout = LayOut(t.levels[i].menu);
                Point p { screen.x - wr.left, screen.y - wr.top };
                // A point on a separator or a border leaves index at -1 but still returns true.
                // This is how callers tell a point inside a menu from one outside every menu.
                for (size_t k = 0; k < layout.rects.size(); ++k) {
                    if (layout.rects[k].Contains(p) && !(layout.items[k].flags & MF_SEPARATOR)) {
                        index = static_cast<int>(k);
                    }
                }
                return true;
            }
            return false;
        }

        // Chooses item `index` of `level`: a command ends the tracking, a popup opens.
        void Activate(Tracking& t, size_t level, int index)
        {
            Layout layout = LayOut(t.levels[level].menu);
            if (index < 0 || static_cast<size_t>(index) >= layout.items.size()) {
                return;
            }
            const MenuItem& item = layout.items[static_cast<size_t>(index)];
            if (item.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR)) {
                return;
            }
            if (item.flags & MF_POPUP) {
                OpenSubmenu(t, level, index);
                // Opening a submenu this way highlights index 0 of the submenu, whatever that item
                // is.
                if (t.levels.size() > level + 1) {
                    SetHot(t.levels[level + 1], 0);
                }
                return;
            }
            t.chosen = item.id;
            t.done = true;
        }

        // Moves the highlight in the deepest level only, wrapping around and skipping separators.
        // With 4 items, step 1 from 3 goes to 0, and step -1 with nothing highlighted starts at 3.
        // The tries counter stops after count steps, so a menu of only separators ends on a
        // separator.
        void MoveHot(Tracking& t, int step)
        {
            Level& level = t.levels.back();
            Layout layout = LayOut(level.menu);
            int count = static_cast<int>(layout.items.size());
            if (count == 0) {
                return;
            }
            int hot = HotOf(level);
            for (int tries = 0; tries < count; ++tries) {
                hot = hot < 0 ? (step > 0 ? 0 : count - 1) : (hot + step + count) % count;
                if (!(layout.items[static_cast<size_t>(hot)].flags & MF_SEPARATOR)) {
                    break;
                }
            }
            SetHot(level, hot);
        }

        void HandleKey(Tracking& t, uint32_t key)
        {
            switch (key) {
            case VK_UP:
                MoveHot(t, -1);
                break;
            case VK_DOWN:
                MoveHot(t, 1);
                break;
            case VK_RIGHT: {
                size_t depth = t.levels.size();
                // depth - 1 is the deepest level. A hot item that is not an enabled popup, or no
                // hot item at all, leaves the levels unchanged.
                OpenSubmenu(t, depth - 1, HotOf(t.levels.back()));
                if (t.levels.size() > depth) {
                    MoveHot(t, 1); // a submenu opened by key shows its first item
                }
                break;
            }
            case VK_LEFT:
                // Left never closes the root level.
                if (t.levels.size() > 1) {
                    CloseLevelsFrom(t, t.levels.size() - 1);
                }
                break;
            case VK_RETURN:
                Activate(t, t.levels.size() - 1, HotOf(t.levels.back()));
                break;
            case VK_ESCAPE:
                // Escape closes one submenu level. At the root it ends tracking with chosen still
                // 0.
                if (t.levels.size() > 1) {
                    CloseLevelsFrom(t, t.levels.size() - 1);
                } else {
                    t.done = true;
                }
                break;
            default:
                break;
            }
        }

        bool IsOurWindow(const Tracking& t, Hwnd hwnd)
        {
            return std::any_of(
                t.levels.begin(), t.levels.end(), [&](const Level& l) { return l.window == hwnd; });
        }

        // One message of the tracking loop: the pointer highlights and opens,
        // a release chooses, a press outside closes, keys move; everything
        // else is dispatched as usual.
        void HandleTrackingMessage(Tracking& t, const Msg& msg, uint32_t flags)
        {
            switch (msg.message) {
            // Moving over a menu highlights the item under the pointer; -1 clears the highlight on
            // a separator or border. Hovering over a popup item opens its submenu. Moving outside
            // every menu changes nothing.
            case WM_MOUSEMOVE: {
                size_t level = 0;
                int index = -1;
                if (LevelAt(t, msg.pt, level, index)) {
                    SetHot(t.levels[level], index);
                    if (index >= 0) {
                        OpenSubmenu(t, level, index);
                    }
                }
                break;
            }
            // A press inside a menu does nothing, because the choice is made on release. This way
            // press, drag and release picks the item under the release point.
            case WM_LBUTTONDOWN:
            case WM_RBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
            case WM_RBUTTONDBLCLK: {
                size_t level = 0;
                int index = -1;
                if (!LevelAt(t, msg.pt, level, index)) {
                    t.done = true; // a press outside closes the menu
                }
                break;
            }
            case WM_LBUTTONUP:
            case WM_RBUTTONUP: {
                // Without TPM_RIGHTBUTTON only the left button chooses an item.
                if (msg.message == WM_RBUTTONUP && !(flags & TPM_RIGHTBUTTON)) {
                    break;
                }
                size_t level = 0;
                int index = -1;
                if (LevelAt(t, msg.pt, level, index) && index >= 0) {
                    Activate(t, level, index);
                }
                break;
            }
            case WM_KEYDOWN:
                HandleKey(t, static_cast<uint32_t>(msg.wParam));
                break;
            // These are dropped rather than dispatched, so they reach no other window while the
            // menu is up.
            case WM_CHAR:
            case WM_KEYUP:
            case WM_MOUSEWHEEL:
                break;
            case WM_CAPTURECHANGED:
                // Capture moving between menu windows is expected, since CloseLevelsFrom hands it
                // to the root. Only losing it to a window outside the menus ends tracking.
                if (IsOurWindow(t, msg.hwnd) && !IsOurWindow(t, GetCapture())) {
                    t.done = true;
                }
                break;
            default:
                // All other messages, including the menu windows' own painting, go to their
                // windows as usual.
                DispatchMessage(msg);
                break;
            }
        }

        // The capture of a menu window that is gone is released silently:
        // the owner never had it.
        void ReleaseStaleCapture()
        {
            // After the menu windows are destroyed, a recorded capture that no longer finds its
            // window is cleared, under the window state's mutex.
            std::lock_guard lock(GetState().mutex);
            if (!FindLocked(GetState().capture)) {
                GetState().capture = 0;
            }
        }

    } // namespace

} // namespace detail

using namespace detail;

int TrackPopupMenu(Hmenu menu, uint32_t flags, int x, int y, Hwnd owner)
{
    // Returns 0 for an unknown menu, or when this thread is already tracking one.
    if (!IsMenu(menu) || t_tracking) {
        return 0;
    }
    Tracking t;
    Hwnd root = OpenMenuWindow(menu, x, y);
    if (!root) {
        return 0;
    }
    t.levels.push_back(Level { menu, root });
    t_tracking = &t;
    // With capture on the root, pointer messages come to this loop wherever the pointer is, which
    // is how a press outside the menus is seen.
    SetCapture(root);
    auto queue = CurrentQueue();
    // The queue counts this loop as nested for as long as it runs.
    ++queue->loopDepth;
    Msg msg;
    while (!t.done) {
        // On quit, or on any result other than 1, the quit is posted again with its code so that
        // the caller's own loop also ends.
        if (GetMessage(msg) != 1) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        HandleTrackingMessage(t, msg, flags);
    }
    --queue->loopDepth;
    // t_tracking is cleared before the windows close, so EndMenu has no effect from here on.
    t_tracking = nullptr;
    CloseLevelsFrom(t, 0);
    ReleaseStaleCapture();
    // With TPM_RETURNCMD the id is returned and nothing is posted. Choosing command 42 returns 42,
    // and dismissing the menu returns 0.
    if (flags & TPM_RETURNCMD) {
        return static_cast<int>(t.chosen);
    }
    if (t.chosen && owner) {
        PostMessage(owner, WM_COMMAND, t.chosen, 0);
    }
    return t.chosen != 0 ? 1 : 0;
}

void EndMenu()
{
    // Only a tracking on the calling thread is affected. The WM_NULL wakes a GetMessage that is
    // waiting, so the loop sees done.
    if (t_tracking) {
        t_tracking->done = true;
        PostMessage(nullptr, WM_NULL, 0, 0);
    }
}

} // namespace platform::window
