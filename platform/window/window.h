// The message-based window system: window classes, windows with owners and
// parents, window procedures, one message queue per thread, posting and
// sending, message loops, timers, invalidation and painting, activation, focus
// and capture. Dialogs, controls, menus and the message box build on it
// (dialog.h, controls.h, menu.h).
//
// Threads: every window belongs to the thread that created it, and its window
// procedure only ever runs on that thread. Any thread may post or send to any
// window; a send to another thread's window runs there while the sender waits,
// and the waiting sender keeps handling messages sent to its own windows, so
// two threads sending to each other never deadlock. A send to a window that is
// gone, or whose thread has ended or left its message loop for good, returns 0
// at once.
//
// Coordinates: windows have no frame, so a window's client area is its whole
// rectangle. Top-level windows are placed in screen coordinates, children in
// their parent's client coordinates.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/window/messages.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform::display {
class Backend;
}

namespace platform::window {

using gdi::Point;
using gdi::Rect;
using gdi::Size;

// A window handle: an opaque value, never reused for another window during the
// run. Null is "no window".
struct WindowTag;
using Hwnd = WindowTag*;
using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;
// A device context handle, valid between BeginPaint/EndPaint or GetDC/ReleaseDC.
using Hdc = gdi::DeviceContext*;

using WndProc = LResult (*)(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam);

// The desktop: the parent of top-level windows; its rectangle is the screen.
Hwnd GetDesktopWindow();
// FindWindow's answer when only another process of our namespace holds the class.
extern const Hwnd HWND_OTHER_PROCESS;
// SetWindowPos insert-after values.
extern const Hwnd HWND_TOP;
extern const Hwnd HWND_TOPMOST;
extern const Hwnd HWND_NOTOPMOST;

[[nodiscard]] inline uint32_t HandleValue(Hwnd hwnd)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd));
}
[[nodiscard]] inline Hwnd HandleFromValue(uint32_t value)
{
    return reinterpret_cast<Hwnd>(static_cast<uintptr_t>(value));
}

// Parameter packing, as window procedures expect it.
constexpr LParam MakeLParam(int32_t low, int32_t high)
{
    return static_cast<LParam>(static_cast<uint32_t>((low & 0xFFFF) | ((high & 0xFFFF) << 16)));
}
constexpr WParam MakeWParam(uint32_t low, uint32_t high)
{
    return static_cast<WParam>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}
constexpr uint32_t LoWord(uintptr_t v)
{
    return static_cast<uint32_t>(v & 0xFFFF);
}
constexpr uint32_t HiWord(uintptr_t v)
{
    return static_cast<uint32_t>((v >> 16) & 0xFFFF);
}
// Signed coordinates of a mouse message's lParam.
constexpr int32_t XFromLParam(LParam l)
{
    return static_cast<int16_t>(l & 0xFFFF);
}
constexpr int32_t YFromLParam(LParam l)
{
    return static_cast<int16_t>((l >> 16) & 0xFFFF);
}

struct Msg {
    Hwnd hwnd = nullptr;
    uint32_t message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    uint32_t time = 0; // milliseconds of the monotonic clock
    Point pt; // screen position of the pointer when the message was made
};

// Result codes of the functions below that return int.
constexpr int WINDOW_OK = 0;
constexpr int WINDOW_ERR_INVALID = 1; // no such window, class or timer
constexpr int WINDOW_ERR_EXISTS = 2; // the class is already registered
constexpr int WINDOW_ERR_WRONG_THREAD = 3; // only the window's own thread may do this
constexpr int WINDOW_ERR_TIMEOUT = 4; // a send was not answered in time
constexpr int WINDOW_ERR_GONE = 5; // the window or its thread went away
constexpr int WINDOW_ERR_RESERVED = 6; // the message number belongs to the window system

// ---------------------------------------------------------------------------
// Start and stop

// Starts the window system with `backend` (null: choose one as
// display::CreateBackend does). Calling it is optional: the first use starts
// it with the default backend. Also starts the automation server when
// ORBWEAVE_AUTOMATION names a socket path. 0 success; WINDOW_ERR_EXISTS when it
// was already started.
int InitializeWindowSystem(std::unique_ptr<display::Backend> backend = nullptr);
// Stops the automation server (removing its socket file), destroys the native
// windows and shuts the backend down. Windows themselves stay valid objects
// but show nothing. Idempotent; never hangs.
void ShutdownWindowSystem();
// The display backend in use (starting the system if needed).
display::Backend& GetBackend();

// ---------------------------------------------------------------------------
// Classes

struct WindowClass {
    std::string name; // compared case-insensitively
    uint32_t style = 0; // CS_*
    WndProc proc = nullptr;
    // Filled by the default erase; null or hollow: nothing is erased.
    std::shared_ptr<const gdi::Brush> background;
};

// Registers a class for this process. A name beginning with "wdl_" also claims
// the key of that name in the namespace ($ORBWEAVE_NS), so FindWindow in another
// process sees it while this process lives. 0 success; WINDOW_ERR_EXISTS;
// WINDOW_ERR_INVALID for an empty name or no procedure.
[[nodiscard]] int RegisterClass(const WindowClass& windowClass);
int UnregisterClass(std::string_view name);

// ---------------------------------------------------------------------------
// Windows

// What WM_CREATE receives in lParam (and WM_INITDIALOG's creation data).
struct CreateStruct {
    void* createParams = nullptr;
    Hwnd parent = nullptr;
    int id = 0;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    const char* name = "";
    const char* className = "";
};

// Creates a window of a registered class. With WS_CHILD, `parent` is the
// parent (required) and `id` the control id; otherwise `parent` is the owner
// (null or the desktop: none) and the position is in screen coordinates.
// WM_CREATE is sent before it returns (answering -1 destroys the window and
// gives null); WS_VISIBLE shows it afterwards (with WM_SHOWWINDOW). Null on
// failure.
[[nodiscard]] Hwnd CreateWindowEx(uint32_t exStyle, std::string_view className, std::string_view text,
    uint32_t style, int x, int y, int width, int height, Hwnd parent, int id, void* param);
// Destroys the window, the windows it owns and its children (WM_DESTROY parent
// first, then WM_NCDESTROY). Only the window's own thread may do it.
// 0 success; WINDOW_ERR_INVALID; WINDOW_ERR_WRONG_THREAD.
int DestroyWindow(Hwnd hwnd);
[[nodiscard]] bool IsWindow(Hwnd hwnd);
// The first top-level window of that class (and text, when given) in this
// process; HWND_OTHER_PROCESS when only another process of the namespace has
// claimed a "wdl_" class of that name; null when none.
[[nodiscard]] Hwnd FindWindow(std::string_view className, const char* text = nullptr);

[[nodiscard]] Hwnd GetParent(Hwnd hwnd); // the parent of a child, the owner of a popup
[[nodiscard]] Hwnd GetWindow(Hwnd hwnd, uint32_t relation); // GW_*
[[nodiscard]] Hwnd GetTopLevel(Hwnd hwnd); // the top-level window holding hwnd
[[nodiscard]] bool IsChild(Hwnd parent, Hwnd hwnd);
[[nodiscard]] std::string GetClassName(Hwnd hwnd);
[[nodiscard]] bool IsWindowOfThisThread(Hwnd hwnd);

// Returns the previous visibility. SW_SHOW, SW_SHOWNORMAL and SW_RESTORE also
// activate a top-level window; SW_SHOWNA and SW_SHOWNOACTIVATE do not.
// SW_MINIMIZE, SW_SHOWMINIMIZED and SW_SHOWMINNOACTIVE minimise a top-level
// window: it stays shown for the program (IsWindowVisible) and becomes iconic,
// while the screen shows neither it nor the windows it owns, and it passes the
// activation on to its owner. SW_RESTORE, SW_SHOWNORMAL and SW_SHOWNOACTIVATE
// bring it back; SW_SHOW and SW_SHOWNA leave it minimised. The user restores
// it from the desktop's taskbar (SDL) or with automation's "restore". Tool
// windows (WS_EX_TOOLWINDOW) have no taskbar entry to come back from, so they
// are never minimised. A child is hidden by the minimise commands.
bool ShowWindow(Hwnd hwnd, int command);
[[nodiscard]] bool IsWindowVisible(Hwnd hwnd); // it and all its parents
[[nodiscard]] bool IsIconic(Hwnd hwnd); // minimised
// Returns whether the window was disabled before. Disabling the focus window
// takes the focus away.
bool EnableWindow(Hwnd hwnd, bool enable);
[[nodiscard]] bool IsWindowEnabled(Hwnd hwnd);

int MoveWindow(Hwnd hwnd, int x, int y, int width, int height, bool repaint);
int SetWindowPos(Hwnd hwnd, Hwnd insertAfter, int x, int y, int width, int height, uint32_t flags);
int BringWindowToTop(Hwnd hwnd);
// Screen rectangle of the window.
int GetWindowRect(Hwnd hwnd, Rect& rect);
// 0, 0, width, height.
int GetClientRect(Hwnd hwnd, Rect& rect);
int ClientToScreen(Hwnd hwnd, Point& point);
int ScreenToClient(Hwnd hwnd, Point& point);
// Maps points from one window's client coordinates to another's (null: screen).
void MapWindowPoints(Hwnd from, Hwnd to, Point* points, int count);

// Window text (sent as WM_SETTEXT / WM_GETTEXT, so it works from any thread).
int SetWindowText(Hwnd hwnd, std::string_view text);
// Copies at most size - 1 characters and a terminator; returns the length copied.
int GetWindowText(Hwnd hwnd, char* buffer, int size);
[[nodiscard]] std::string GetWindowText(Hwnd hwnd);
[[nodiscard]] int GetWindowTextLength(Hwnd hwnd);

// GWL_STYLE, GWL_EXSTYLE, GWLP_ID, GWLP_USERDATA, GWLP_WNDPROC, GWLP_HWNDPARENT
// and, for dialogs, DWLP_USER, DWLP_MSGRESULT, DWLP_DLGPROC. Set returns the
// previous value.
intptr_t GetWindowLongPtr(Hwnd hwnd, int index);
intptr_t SetWindowLongPtr(Hwnd hwnd, int index, intptr_t value);

// System metrics used by the program.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr int SM_CXMAXIMIZED = 61;
constexpr int SM_CYMAXIMIZED = 62;
[[nodiscard]] int GetSystemMetrics(int index);
// Double-click time in milliseconds.
[[nodiscard]] uint32_t GetDoubleClickTime();

// ---------------------------------------------------------------------------
// Activation, focus, capture

// Activation is process-wide; the focus is kept per thread (the window of that
// thread that receives key messages while one of its windows is active).
Hwnd SetActiveWindow(Hwnd hwnd); // returns the previously active window
[[nodiscard]] Hwnd GetActiveWindow();
bool SetForegroundWindow(Hwnd hwnd);
[[nodiscard]] Hwnd GetForegroundWindow();
// Gives the keyboard focus to a window of this thread (null: none), sending
// WM_KILLFOCUS and WM_SETFOCUS. Returns the previous focus window.
Hwnd SetFocus(Hwnd hwnd);
[[nodiscard]] Hwnd GetFocus();
// Mouse capture: every mouse message goes to the window until released.
Hwnd SetCapture(Hwnd hwnd);
int ReleaseCapture();
[[nodiscard]] Hwnd GetCapture();
// Whether a key is held: the high bit (0x8000) is set while VK_SHIFT,
// VK_CONTROL, VK_MENU or a mouse button (VK_LBUTTON, VK_RBUTTON) is down.
[[nodiscard]] int16_t GetKeyState(uint32_t virtualKey);
// Last known pointer position, screen coordinates.
int GetCursorPos(Point& point);
// Cursors: the program registers its cursor pictures by resource number and
// loads them by number; SetCursor records the current one. The display shows
// the system pointer, so these only keep the program's bookkeeping right.
struct CursorTag;
using Hcursor = CursorTag*;
void RegisterCursorResource(int resourceId);
[[nodiscard]] Hcursor LoadCursor(int resourceId); // null when not registered
Hcursor SetCursor(Hcursor cursor); // returns the previous one
// Asks for the user's attention to hwnd's top-level window (invert true) until
// it is activated, or stops asking (false); the active window is never asked
// for. Returns whether it was asking before. On the SDL display the taskbar
// shows it (the window is marked urgent); automation's "list" reports it as
// "flashing" on every display.
bool FlashWindow(Hwnd hwnd, bool invert);

// ---------------------------------------------------------------------------
// Messages

LResult SendMessage(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam);
// Like SendMessage, but gives up after `timeoutMs`. 0 success (the answer in
// *result); WINDOW_ERR_INVALID; WINDOW_ERR_GONE; WINDOW_ERR_TIMEOUT.
int SendMessageTimeout(
    Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam, uint32_t timeoutMs, LResult* result);
// Like SendMessageTimeout with lParam = data.get(), but the message holds
// `data` until its handler has returned. A wait that gives up does not stop a
// handler that has already started, so what another thread hands a window by
// address must be owned this way, never live on the sender's stack. Results
// as SendMessageTimeout's; on WINDOW_ERR_TIMEOUT the handler may still run
// (or be running), and only what it writes into `data` is safe to look at
// afterwards.
int SendOwnedMessageTimeout(Hwnd hwnd, uint32_t message, WParam wParam, std::shared_ptr<void> data,
    uint32_t timeoutMs, LResult* result);
// Queues a message for the window's thread. A null hwnd posts to the calling
// thread. 0 success; WINDOW_ERR_INVALID when the window is gone;
// WINDOW_ERR_GONE when its thread has ended; WINDOW_ERR_RESERVED for a
// message of the window system's own range (WM_OW_FIRST to WM_OW_LAST).
int PostMessage(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam);
void PostQuitMessage(int exitCode);
// Waits for the next message of this thread, handling sent messages meanwhile.
// 1: a message; 0: WM_QUIT (msg.wParam holds the exit code).
int GetMessage(Msg& msg);
// Like GetMessage without waiting. True when a message was found.
bool PeekMessage(Msg& msg, uint32_t removeFlags);
// Waits until this thread has a message (or a sent one was handled).
void WaitMessage();
// Answers what other threads have sent to this thread, and nothing else (no
// posted message is taken). For a thread that waits on another thread which
// may be sending to it. Does nothing on a thread without a queue.
void ServeSentMessages();
// Key and character messages come from the display already translated, so
// this only reports whether msg is a key-down message.
bool TranslateMessage(const Msg& msg);
LResult DispatchMessage(const Msg& msg);
LResult DefWindowProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam);
LResult CallWindowProc(WndProc proc, Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam);
// The screen position carried by the message this thread took last (the
// pointer where a click happened, not where it is now).
[[nodiscard]] Point GetMessagePos();
// True while the current thread is inside a send from another thread.
[[nodiscard]] bool InSendMessage();

// ---------------------------------------------------------------------------
// Timers

// Starts (or restarts) timer `id` of the window: WM_TIMER(id) arrives every
// `periodMs` (at least 1 ms) when the queue has nothing else. Returns id, or
// 0 when the window is invalid.
uintptr_t SetTimer(Hwnd hwnd, uintptr_t id, uint32_t periodMs);
int KillTimer(Hwnd hwnd, uintptr_t id);

// ---------------------------------------------------------------------------
// Painting

struct PaintStruct {
    Hdc hdc = nullptr;
    bool erase = false; // the background was not erased (WM_ERASEBKGND answered 0)
    Rect paint; // the update rectangle, client coordinates
};

// Adds a rectangle (null: the whole client area) to the window's update
// region. Windows painted into the same top-level surface that overlap it are
// repainted too. WM_PAINT arrives when the thread's queue is otherwise empty;
// with `erase`, WM_ERASEBKGND comes first. 0 success.
int InvalidateRect(Hwnd hwnd, const Rect* rect, bool erase);
int ValidateRect(Hwnd hwnd, const Rect* rect);
// Paints the window now when it has an update region (on its own thread; from
// another thread it waits for that thread to do it).
int UpdateWindow(Hwnd hwnd);
int RedrawWindow(Hwnd hwnd, const Rect* rect, uint32_t flags);
// The pending update rectangle; false when there is none.
bool GetUpdateRect(Hwnd hwnd, Rect* rect);
Hdc BeginPaint(Hwnd hwnd, PaintStruct& paint);
int EndPaint(Hwnd hwnd, const PaintStruct& paint);
// A context for drawing into the window outside painting. Only on the window's
// own thread; release it with ReleaseDC, which shows what was drawn.
[[nodiscard]] Hdc GetDC(Hwnd hwnd);
int ReleaseDC(Hwnd hwnd, Hdc hdc);

// The font a control draws with (WM_SETFONT); null: the default font.
int SetWindowFont(Hwnd hwnd, std::shared_ptr<const gdi::Font> font, bool redraw);
[[nodiscard]] std::shared_ptr<const gdi::Font> GetWindowFont(Hwnd hwnd);

// Answers of WM_CTLCOLOR* and WM_ERASEBKGND helpers: a control-colour message
// returns the brush to paint the control's background with (its owner keeps
// the brush alive); 0 means "draw the default".
inline LResult BrushResult(const gdi::Brush* brush)
{
    return reinterpret_cast<LResult>(brush);
}
inline const gdi::Brush* BrushFromResult(LResult result)
{
    return reinterpret_cast<const gdi::Brush*>(result);
}

// ---------------------------------------------------------------------------
// Hooks for the program

// The notice line the automation "notices" request reports; set by the program
// that has one (null removes it). Called on the automation thread.
void SetNoticeProvider(std::function<std::string()> provider);

} // namespace platform::window
