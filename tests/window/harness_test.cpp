// The shared helpers of window_test_support.h (this file holds no tests of its
// own besides the helpers' sanity check).
#include "tests/window/window_test_support.h"

#include <gtest/gtest.h>

namespace window_test {

namespace {

    // Implements the shared helpers of the window tests. EnsureHeadless starts the headless
    // backend once and registers the class behind every helper window; its procedure runs closures
    // on WM_RUN and ends a thread's loop on WM_STOP. PumpUntil is a message loop bounded by a
    // deadline, the Inject functions turn screen points and keys into backend input events, and
    // WaitForActiveWindow polls for a window. LoopThread owns a thread with its own window and
    // message loop, and Run executes a closure there synchronously; window calls need
    // EnsureHeadless first, which LoopThread does itself.
    constexpr uint32_t WM_RUN = WM_USER + 1;
    constexpr uint32_t WM_STOP = WM_USER + 2;

    // For WM_RUN, lParam points at a std::function that stays alive only because LoopThread::Run
    // sends the message and blocks until it is handled. WM_STOP destroys the window and posts
    // quit, ending that thread's GetMessage loop.
    LResult LoopProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
    {
        if (message == WM_RUN) {
            (*reinterpret_cast<std::function<void()>*>(lParam))();
            return 1;
        }
        if (message == WM_STOP) {
            DestroyWindow(hwnd);
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    }

} // namespace

void EnsureHeadless()
{
    static std::once_flag once;
    // call_once lets every suite and every LoopThread call this freely; the RegisterClass result
    // is ignored.
    std::call_once(once, [] {
        InitializeWindowSystem(platform::display::CreateHeadlessBackend({ 1024, 768 }));
        WindowClass wc;
        wc.name = "ow_test_loop";
        wc.proc = LoopProc;
        (void)RegisterClass(wc);
    });
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A timer keeps GetMessage from sleeping past the deadline.
    uintptr_t timer = SetTimer(nullptr, 0x7E57, 10);
    Msg msg;
    bool ok = false;
    // Checks done before each message, so a condition that is already true returns without
    // dispatching anything.
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) {
            ok = true;
            break;
        }
        if (PeekMessage(msg, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // WM_QUIT is posted again so an outer loop on this thread still sees it, and the
                // wait ends early.
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            DispatchMessage(msg);
            continue;
        }
        // Sleeps until a message arrives; the 10 ms timer caps that sleep.
        WaitMessage();
    }
    KillTimer(nullptr, timer);
    // One final check after the deadline or a quit, so a condition met at the last moment still
    // counts.
    return ok || done();
}

void InjectClickAt(Hwnd top, Point screen, bool doubleClick)
{
    namespace d = platform::display;
    Rect wr;
    GetWindowRect(top, wr);
    d::InputEvent e;
    e.window = HandleValue(top);
    e.screenX = screen.x;
    e.screenY = screen.y;
    // Window coordinates are relative to the top-level window's rect: screen (150, 80) over a
    // window at (100, 50) gives (50, 30).
    e.x = screen.x - wr.left;
    e.y = screen.y - wr.top;
    // A move comes first so the pointer is over the point before pressing; a double click sends
    // the down/up pair twice.
    e.kind = d::InputKind::MouseMove;
    GetBackend().InjectInput(e);
    for (int i = 0; i < (doubleClick ? 2 : 1); ++i) {
        e.button = d::MouseButton::Left;
        e.kind = d::InputKind::MouseDown;
        GetBackend().InjectInput(e);
        e.kind = d::InputKind::MouseUp;
        GetBackend().InjectInput(e);
    }
}

void InjectMouse(Hwnd top, Point screen, platform::display::InputKind kind)
{
    namespace d = platform::display;
    Rect wr;
    GetWindowRect(top, wr);
    d::InputEvent e;
    e.window = HandleValue(top);
    e.kind = kind;
    // A move carries no button; every other kind is reported as the left button.
    e.button = kind == d::InputKind::MouseMove ? d::MouseButton::None : d::MouseButton::Left;
    e.screenX = screen.x;
    e.screenY = screen.y;
    e.x = screen.x - wr.left;
    e.y = screen.y - wr.top;
    GetBackend().InjectInput(e);
}

void InjectClick(Hwnd target, bool doubleClick, platform::display::MouseButton button)
{
    namespace d = platform::display;
    Rect r;
    GetWindowRect(target, r);
    // Aims at the centre of the target's screen rect: left 10 and right 60 give x 35.
    Point centre { (r.left + r.right) / 2, (r.top + r.bottom) / 2 };
    if (button == d::MouseButton::Left) {
        InjectClickAt(GetTopLevel(target), centre, doubleClick);
        return;
    }
    // Buttons other than the left get a down/up pair at the centre, with no move first and no
    // double click.
    Hwnd top = GetTopLevel(target);
    Rect wr;
    GetWindowRect(top, wr);
    d::InputEvent e;
    e.window = HandleValue(top);
    e.screenX = centre.x;
    e.screenY = centre.y;
    e.x = centre.x - wr.left;
    e.y = centre.y - wr.top;
    e.button = button;
    e.kind = d::InputKind::MouseDown;
    GetBackend().InjectInput(e);
    e.kind = d::InputKind::MouseUp;
    GetBackend().InjectInput(e);
}

void InjectKey(uint32_t virtualKey, uint32_t character, uint8_t modifiers)
{
    namespace d = platform::display;
    d::InputEvent e;
    // Keys go to whichever window is active when the call is made, as KeyDown, then Char only when
    // character is nonzero, then KeyUp.
    e.window = HandleValue(GetActiveWindow());
    e.modifiers = modifiers;
    e.kind = d::InputKind::KeyDown;
    e.virtualKey = static_cast<uint16_t>(virtualKey);
    GetBackend().InjectInput(e);
    if (character) {
        e.kind = d::InputKind::Char;
        e.character = character;
        GetBackend().InjectInput(e);
    }
    e.kind = d::InputKind::KeyUp;
    GetBackend().InjectInput(e);
}

void InjectText(const std::string& text)
{
    for (char c : text) {
        uint32_t upper = static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(c)));
        // The uppercased character serves as the virtual key and the original as the character, so
        // 'a' becomes key 'A' with character 'a'.
        InjectKey(upper, static_cast<unsigned char>(c));
    }
}

Hwnd WaitForActiveWindow(const char* className, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls every 5 ms without pumping, so another thread must make the window active; returns
    // nullptr on timeout.
    while (std::chrono::steady_clock::now() < deadline) {
        Hwnd active = GetActiveWindow();
        if (active && IsWindowVisible(active) && GetClassName(active) == className) {
            return active;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nullptr;
}

LoopThread::LoopThread()
{
    EnsureHeadless();
    std::promise<std::pair<Hwnd, std::thread::id>> ready;
    auto future = ready.get_future();
    // The control window is created on the new thread, so messages sent to it run there. Capturing
    // ready by reference holds because future.get below waits until set_value, after which the
    // thread no longer touches it.
    m_thread = std::thread([&ready] {
        Hwnd control = CreateWindowEx(0, "ow_test_loop", "", WS_POPUP, 0, 0, 0, 0, nullptr, 0, nullptr);
        ready.set_value({ control, std::this_thread::get_id() });
        Msg msg;
        while (GetMessage(msg) == 1) {
            DispatchMessage(msg);
        }
    });
    auto [control, id] = future.get();
    m_control = control;
    m_id = id;
}

LoopThread::~LoopThread()
{
    // Posting WM_STOP makes LoopProc destroy the window and post quit, so GetMessage stops
    // returning 1 and the join can finish.
    PostMessage(m_control, WM_STOP, 0, 0);
    m_thread.join();
}

void LoopThread::Run(std::function<void()> body)
{
    // SendMessage blocks until body has run on the loop thread, which keeps the pointer to this
    // local valid.
    SendMessage(m_control, WM_RUN, 0, reinterpret_cast<LParam>(&body));
}

TEST(WindowHarness, LoopThreadRunsOnItsOwnThread)
{
    LoopThread loop;
    std::thread::id seen;
    loop.Run([&] { seen = std::this_thread::get_id(); });
    EXPECT_EQ(seen, loop.Id());
    EXPECT_NE(seen, std::this_thread::get_id());
}

} // namespace window_test
