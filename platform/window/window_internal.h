// Internal state of the window system shared by its source files: the window
// table, the per-thread queues and the helpers that cross between them.
//
// Locking: g_state.mutex guards the window table, the tree and every field of
// Window marked "shared" below. A ThreadQueue's own mutex guards its queues and
// timers. Order: the table mutex may be held while taking a queue mutex, never
// the reverse, and no window procedure is ever called with either held.
#pragma once

#include "platform/base/clock.h"
#include "platform/display/display.h"
#include "platform/window/dialog.h"
#include "platform/window/row_view.h"
#include "platform/window/window.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform::window::detail {

using Clock = std::chrono::steady_clock;

struct ThreadQueue;

// State a built-in class keeps per window (controls, dialogs, menus). Only the
// window's own thread touches it.
class Extension {
public:
    virtual ~Extension() = default;
};

struct ClassInfo {
    std::string name;
    uint32_t style = 0;
    WndProc proc = nullptr;
    std::shared_ptr<const gdi::Brush> background;
    bool builtIn = false;
};

struct Window {
    uint32_t id = 0;
    std::shared_ptr<ClassInfo> windowClass;
    std::shared_ptr<ThreadQueue> queue; // the owning thread

    // shared (g_state.mutex)
    WndProc proc = nullptr;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    std::string text;
    Rect rect; // children: parent client coordinates; top-level: screen
    uint32_t parent = 0; // children only
    uint32_t owner = 0; // top-level only
    int controlId = 0;
    std::vector<uint32_t> children; // z-order, topmost first
    intptr_t userData = 0;
    intptr_t dialogUser = 0;
    intptr_t dialogResult = 0; // DWLP_MSGRESULT
    intptr_t dialogProc = 0; // DWLP_DLGPROC
    bool isDialog = false;
    bool destroying = false;
    bool destroyed = false;
    std::shared_ptr<const gdi::Font> font;
    Rect update; // pending update rectangle, client coordinates
    bool erasePending = false;
    // top-level only: the surface every window of the tree paints into
    std::shared_ptr<gdi::Surface> surface;
    Rect presentDirty; // surface area drawn but not yet presented
    bool nativeCreated = false;
    bool flashing = false; // asks for attention until activated (FlashWindow)

    // owner thread only
    std::unique_ptr<Extension> extension;
    bool inPaint = false;
    bool beganPaint = false; // BeginPaint ran since WM_PAINT was dispatched
    std::vector<std::unique_ptr<gdi::DeviceContext>> contexts; // handed out, not yet released
};

// One call of SendMessage from another thread, waiting for its answer.
struct SentMessage {
    Msg msg;
    std::function<void()> task; // window-system work instead of a message
    std::shared_ptr<void> owned; // what msg.lParam points at, when the message owns it
    std::shared_ptr<ThreadQueue> sender;
    LResult result = 0;
    bool done = false; // guarded by sender->mutex
};

struct Timer {
    uint32_t window = 0;
    uintptr_t id = 0;
    uint32_t periodMs = 0;
    Clock::time_point due;
};

// Posted work of the window system itself travels as this message, with its
// function in ThreadQueue::tasks in the same order. Never returned to callers.
constexpr uint32_t WM_OW_TASK = WM_OW_FIRST + 1;

// Messages only the window system itself may queue.
constexpr bool IsWindowSystemMessage(uint32_t message)
{
    return message >= WM_OW_FIRST && message <= WM_OW_LAST;
}

// A queued message. Keyboard input is addressed when it is taken from the
// queue, not when it arrives: a click that moves the focus is handled before
// the keys typed after it, and those keys must reach the new focus.
struct PostedMessage {
    Msg msg;
    bool toFocus = false;
};

struct ThreadQueue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<PostedMessage> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    // One per WM_OW_TASK in posted, in the same order: only PostTask queues
    // that message, so the two never drift apart.
    std::deque<std::function<void()>> tasks;
    std::vector<Timer> timers;
    bool quitPosted = false;
    int quitCode = 0;
    bool alive = true;
    // False once the thread's outermost loop has ended with WM_QUIT and until it
    // pumps again: sends to it are then answered 0 at once, since nothing would
    // ever handle them.
    bool acceptsSends = true;
    bool paintHint = false; // a window of this thread may have an update region
    std::thread::id threadId;

    // owner thread only (read by other threads under g_state.mutex)
    uint32_t focus = 0; // shared: g_state.mutex
    int sendDepth = 0; // sends from other threads being handled now
    Point lastMessagePos; // screen position carried by the last message taken
    int loopDepth = 0; // nested modal loops
};

struct State {
    std::mutex mutex;
    std::unordered_map<uint32_t, std::shared_ptr<Window>> windows;
    std::vector<uint32_t> topLevels; // z-order, topmost first
    std::unordered_map<std::string, std::shared_ptr<ClassInfo>> classes; // key: lower-case name
    uint32_t nextId = 16; // small values are reserved for pseudo-handles
    uint32_t active = 0;
    uint32_t capture = 0;
    Point cursor;
    // input router (backend thread only, but read under the mutex)
    std::unique_ptr<display::Backend> backend;
    bool started = false;
    bool shutDown = false;
};

State& GetState();

// Makes sure the window system is running (backend chosen, classes registered).
void EnsureStarted();

// The calling thread's queue (created on first use).
std::shared_ptr<ThreadQueue> CurrentQueue();

// Looks a window up; null when it does not exist (or is destroyed).
std::shared_ptr<Window> Find(Hwnd hwnd);
std::shared_ptr<Window> FindLocked(uint32_t id); // g_state.mutex held
inline Hwnd ToHwnd(uint32_t id)
{
    return HandleFromValue(id);
}

// The tree of windows (g_state.mutex held). Puts a top-level window in front
// of the others of its layer: topmost windows stay in front of every other one.
// The windows it owns (of its layer) come along, just in front of it.
void InsertTopLevelLocked(uint32_t id, bool topmost);
// Only the window itself, its owned windows staying where they are.
void PlaceTopLevelLocked(uint32_t id, bool topmost);
// The shown, not minimised windows owned by `owner` (also through other owned
// windows) that stand in front of it, back to front: the order in which to
// lift their native windows after the owner's was raised.
std::vector<uint32_t> OwnedInFrontLocked(uint32_t owner);
// Lifts those native windows (g_state.mutex not held).
void LiftOwnedNative(uint32_t owner);
// Takes a window out of its parent's children or out of the top-level list.
void RemoveFromTreeLocked(Window& w);

// A rectangle as the display backend takes it.
inline display::Rect ToDisplayRect(const Rect& r)
{
    return display::Rect { r.left, r.top, r.right, r.bottom };
}

// Calls the window procedure (on the current thread, which must own it).
LResult CallProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam);

// Queues a message without the public checks. 0 success.
int PostToQueue(const std::shared_ptr<ThreadQueue>& queue, const Msg& msg, bool toFocus = false);
// Runs `task` on the window's thread inside its pump and waits up to
// `timeoutMs` for it. 0 success; WINDOW_ERR_TIMEOUT; WINDOW_ERR_GONE.
int RunOnWindowThread(Hwnd hwnd, std::function<void()> task, uint32_t timeoutMs);
// Queues `task` at the back of the posted messages of the window's thread, so
// it runs after everything posted before it. 0 success.
int PostTask(Hwnd hwnd, std::function<void()> task);

// Milliseconds of the monotonic clock, as Msg::time carries them: the low 32
// bits, so times are compared by unsigned difference, as tick counts wrap.
inline uint32_t NowMs()
{
    return static_cast<uint32_t>(platform::base::NowMs());
}

// Painting helpers (painting.cpp).
void InvalidateLocked(Window& w, const Rect& clientRect, bool erase); // g_state.mutex held
// Paints the first window of the thread with an update region; false if none.
bool FindWindowToPaint(ThreadQueue& queue, uint32_t& windowId);
void PresentPending(ThreadQueue& queue);
// Paints every window of hwnd's tree that has an update region, on this thread.
void PaintTreeNow(Hwnd hwnd);
Rect WindowRectInTopLevel(const Window& w); // g_state.mutex held
Point ClientOriginOnScreen(const Window& w); // g_state.mutex held
std::shared_ptr<Window> TopLevelOfLocked(const Window& w); // g_state.mutex held
bool IsVisibleLocked(const Window& w); // it and all its parents
void EnsureSurfaceLocked(Window& top);

// Input (input_router.cpp).
void InstallInputHandler(display::Backend& backend);
uint64_t InputEventsSeen();

// The built-in classes (controls, dialog, menu).
void RegisterBuiltInClasses();
LResult DefDlgProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam);
LResult StaticProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam);
LResult ButtonProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam);
LResult EditProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam);
LResult ListBoxProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam);
LResult ListViewProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam);
LResult MenuWindowProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam);

// Helpers shared by the controls (control_paint.cpp).
// The background brush the parent chooses through WM_CTLCOLOR*; the parent
// also sets the DC's text colour, background colour and mode.
const gdi::Brush* ControlColour(Hwnd control, Hdc hdc, uint32_t message);
// A 3D-looking frame: raised or sunken.
void DrawEdge(Hdc hdc, const Rect& rect, bool sunken);

// What the automation server reads of a control (on its own thread).
struct RowInfo {
    std::string text;
    std::vector<std::string> subItems;
    bool selected = false;
    bool focused = false;
    int image = -1;
    intptr_t data = 0;
    Rect rect; // client coordinates; empty when scrolled out of view
};
struct ColumnInfo {
    std::string text;
    int width = 0;
};
struct MenuItemInfo {
    uint32_t id = 0;
    std::string text;
    bool checked = false;
    bool separator = false;
    bool popup = false;
    bool enabled = true;
    Rect rect; // client coordinates of the menu window
};
class Inspectable {
public:
    virtual ~Inspectable() = default;
    virtual std::vector<RowInfo> Rows(Hwnd) { return {}; }
    virtual std::vector<ColumnInfo> Columns(Hwnd) { return {}; }
    virtual std::vector<MenuItemInfo> MenuItems(Hwnd) { return {}; }
    // Scrolls so that row `index` shows; false when there is no such row.
    virtual bool ShowRow(Hwnd, int) { return false; }
    // Rows (or text lines) and the part of them in view; none when the
    // control does not scroll.
    virtual std::optional<RowView> Scroll(Hwnd) { return std::nullopt; }
    virtual int Checked(Hwnd) { return -1; }
};

// Window extension of the current thread's window; null if none or wrong type.
template <typename T> T* GetExtension(Hwnd hwnd)
{
    auto w = Find(hwnd);
    if (!w || !w->extension) {
        return nullptr;
    }
    return dynamic_cast<T*>(w->extension.get());
}
void SetExtension(Hwnd hwnd, std::unique_ptr<Extension> extension);

// Notification to the parent: WM_COMMAND with (id, code) and the control.
void NotifyParentCommand(Hwnd control, uint32_t code);

// Names a key case-insensitively.
std::string LowerCase(std::string_view text);

} // namespace platform::window::detail
