// Default message handling: closing, painting and erasing, window text, the
// context menu chain, focus on activation, and the "move by caption" loop that
// drags a captionless window while the left button is held.
#include "platform/window/window_internal.h"

#include <algorithm>
#include <cstring>

namespace platform::window {
namespace {

    using namespace detail;

    // Drags the top-level window that holds hwnd until the left button is
    // released (or Escape, or the capture is lost). Runs a nested loop on the
    // calling thread, as the program expects the command to return after the drag.
    void MoveLoop(Hwnd hwnd)
    {
        // Dragging moves the whole top-level window, so a press on a child still moves its frame.
        // With no top-level window there is nothing to drag and the command returns at once.
        Hwnd top = GetTopLevel(hwnd);
        if (!top) {
            return;
        }
        Rect start;
        GetWindowRect(top, start);
        // Measured from where the press happened: later moves may already be queued.
        Point anchor = GetMessagePos();
        // Capture sends mouse input to this loop even when the pointer leaves the window.
        // loopDepth is raised only for the life of the nested loop and lowered again right after
        // it.
        SetCapture(top);
        auto queue = CurrentQueue();
        ++queue->loopDepth;
        // WM_ENTERSIZEMOVE here and WM_EXITSIZEMOVE after the loop bracket the drag. The exit
        // message is sent only if the window still exists.
        SendMessage(top, WM_ENTERSIZEMOVE, 0, 0);
        Msg msg;
        while (IsWindow(top)) {
            if (!GetMessage(msg)) {
                // A WM_QUIT taken here is posted again with its exit code, so the caller's own
                // loop also ends.
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            if (msg.message == WM_MOUSEMOVE) {
                if (!(msg.wParam & MK_LBUTTON)) {
                    break; // the release was lost: stop where we are
                }
                // The window follows the pointer by its offset from the press. With start.left
                // 100, anchor.x 300 and pt.x 350, the left edge goes to 150. The size stays what
                // it was at the start.
                MoveWindow(top, start.left + msg.pt.x - anchor.x, start.top + msg.pt.y - anchor.y,
                    start.Width(), start.Height(), true);
                continue;
            }
            if (msg.message == WM_LBUTTONUP) {
                break;
            }
            if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
                // Escape puts the window back at its starting rectangle before ending the drag.
                MoveWindow(top, start.left, start.top, start.Width(), start.Height(), true);
                break;
            }
            // Losing the capture to another window ends the drag where the window now is.
            if (msg.message == WM_CAPTURECHANGED && msg.hwnd == top) {
                break;
            }
            if ((msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST)
                || (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST)) {
                continue; // input belongs to the drag while it lasts
            }
            // Messages that are not input are still dispatched, so painting and timers keep
            // working during the drag.
            DispatchMessage(msg);
        }
        --queue->loopDepth;
        // The capture is cleared in the shared state, under its mutex, only while the drag still
        // holds it. A capture taken meanwhile by another window is left alone.
        if (GetCapture() == top) {
            std::lock_guard lock(GetState().mutex);
            GetState().capture = 0;
        }
        if (IsWindow(top)) {
            SendMessage(top, WM_EXITSIZEMOVE, 0, 0);
        }
    }

    // Fills the client area with the class background brush and returns 1. It returns 0, leaving
    // the background as it is, when the window, the device context or the brush is missing, or the
    // brush is hollow.
    LResult EraseWithClassBrush(Hwnd hwnd, Hdc hdc)
    {
        auto w = Find(hwnd);
        if (!w || !hdc || !w->windowClass->background || w->windowClass->background->IsHollow()) {
            return 0;
        }
        Rect client;
        GetClientRect(hwnd, client);
        hdc->FillRect(client, *w->windowClass->background);
        return 1;
    }

} // namespace

LResult DefWindowProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
{
    switch (message) {
    case WM_CLOSE:
        // A window procedure that does not handle WM_CLOSE itself leaves it here, and the window
        // is destroyed.
        DestroyWindow(hwnd);
        return 0;
    case WM_PAINT: {
        PaintStruct ps;
        // An empty BeginPaint/EndPaint pair is the whole default answer to WM_PAINT.
        BeginPaint(hwnd, ps);
        EndPaint(hwnd, ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return EraseWithClassBrush(hwnd, reinterpret_cast<Hdc>(wParam));
    case WM_SETTEXT: {
        const char* text = reinterpret_cast<const char*>(lParam);
        bool titled = false;
        {
            std::lock_guard lock(GetState().mutex);
            auto w = FindLocked(HandleValue(hwnd));
            if (!w) {
                return 0;
            }
            // A null text is stored as an empty string. The whole window, measured from its own
            // origin, is invalidated so the new text gets drawn.
            w->text = text ? text : "";
            InvalidateLocked(*w, Rect { 0, 0, w->rect.Width(), w->rect.Height() }, true);
            // Only a top-level window with a native counterpart has a title to update. The backend
            // call comes after this scope has released the mutex.
            titled = w->parent == 0 && w->nativeCreated;
        }
        // A top-level window's text is its name in the desktop's taskbar.
        if (titled && GetState().backend) {
            GetState().backend->SetNativeWindowTitle(HandleValue(hwnd), text ? text : "");
        }
        return 1;
    }
    case WM_GETTEXT: {
        char* buffer = reinterpret_cast<char*>(lParam);
        size_t size = static_cast<size_t>(wParam);
        if (!buffer || size == 0) {
            return 0;
        }
        std::lock_guard lock(GetState().mutex);
        auto w = FindLocked(HandleValue(hwnd));
        if (!w) {
            buffer[0] = '\0';
            return 0;
        }
        // At most size - 1 bytes are copied and the buffer is always terminated. With size 5 and
        // the text "Settings", the buffer gets "Sett" and 4 is returned.
        size_t n = std::min(size - 1, w->text.size());
        std::memcpy(buffer, w->text.data(), n);
        buffer[n] = '\0';
        return static_cast<LResult>(n);
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard lock(GetState().mutex);
        auto w = FindLocked(HandleValue(hwnd));
        return w ? static_cast<LResult>(w->text.size()) : 0;
    }
    case WM_NCLBUTTONDOWN:
        if (wParam == HTCAPTION) {
            // A press on the caption becomes a move command. The HTCAPTION added to SC_MOVE is
            // removed again by the 0xFFF0 mask in WM_SYSCOMMAND.
            SendMessage(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
        }
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits are masked off before matching, so SC_MOVE | HTCAPTION is still taken
        // as SC_MOVE. Unknown commands get 0.
        switch (wParam & 0xFFF0) {
        case SC_MOVE:
            MoveLoop(hwnd);
            return 0;
        case SC_CLOSE:
            SendMessage(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case SC_MINIMIZE:
            ShowWindow(hwnd, SW_MINIMIZE);
            return 0;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            return 0;
        default:
            return 0;
        }
    case WM_RBUTTONUP: {
        Point p;
        GetCursorPos(p);
        // The request carries the window itself and the cursor position in screen coordinates.
        SendMessage(hwnd, WM_CONTEXTMENU, reinterpret_cast<WParam>(hwnd), MakeLParam(p.x, p.y));
        return 0;
    }
    case WM_CONTEXTMENU: {
        Hwnd parent = nullptr;
        // Only child windows pass an unhandled context menu up to their parent. A top-level window
        // ends the chain with 0.
        if (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) {
            parent = GetParent(hwnd);
        }
        return parent ? SendMessage(parent, WM_CONTEXTMENU, wParam, lParam) : 0;
    }
    case WM_ACTIVATE:
        // When a window of this thread is activated, it takes the focus unless the focus is
        // already on it or on a window IsChild reports as its child.
        if (LoWord(wParam) != WA_INACTIVE && IsWindowOfThisThread(hwnd)) {
            Hwnd focus = GetFocus();
            if (!focus || (focus != hwnd && !IsChild(hwnd, focus))) {
                SetFocus(hwnd);
            }
        }
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN: {
        Hdc hdc = reinterpret_cast<Hdc>(wParam);
        if (hdc) {
            hdc->SetTextColour(gdi::Rgb(0, 0, 0));
            // Edit and list box controls get a white background; other controls and dialogs get
            // light gray, all with black text. The returned stock brush matches that background.
            bool light = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
            hdc->SetBackgroundColour(light ? gdi::Rgb(255, 255, 255) : gdi::Rgb(192, 192, 192));
        }
        bool light = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
        return BrushResult(
            gdi::GetStockBrush(light ? gdi::StockBrush::White : gdi::StockBrush::LightGray).get());
    }
    default:
        return 0;
    }
}

} // namespace platform::window
