// The second program of the Xvfb test: on a real X display (SDL2 backend) it
// opens an owner window (red, titled "States owner"), a window it owns
// (green) and another window (blue) covering part of both, and reports on
// standard output what happens, so the test can act with the real pointer and
// the desktop and check the screen.
//
// Output lines: "ready owner=L,T,R,B owned=L,T,R,B other=L,T,R,B"; "owner-click"
// when a left click reaches the owner; "minimised iconic=N" after a right click
// on the owner minimises it; "restored iconic=N" when the desktop restores it;
// "flashed" after the first left click on the other window asked for
// attention to the owner; the second click on the other window ends the
// program. Exit codes: 0 after that click, 1 could not start, 3 nothing
// happened within a minute, 77 no X display.
#include "platform/display/display.h"
#include "platform/window/window.h"

#include <cstdio>

namespace {

using namespace platform::window;
namespace gdi = platform::gdi;

constexpr uintptr_t TIMER_GIVE_UP = 1;
constexpr uint32_t GIVE_UP_MS = 60000;

int g_otherClicks = 0;
Hwnd g_owner = nullptr;

void Say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

LResult OwnerProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
{
    switch (message) {
    case WM_LBUTTONDOWN:
        Say("owner-click");
        return 0;
    case WM_RBUTTONDOWN:
        ShowWindow(hwnd, SW_MINIMIZE);
        std::printf("minimised iconic=%d\n", IsIconic(hwnd) ? 1 : 0);
        std::fflush(stdout);
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_RESTORE) {
            DefWindowProc(hwnd, message, wParam, lParam);
            std::printf("restored iconic=%d\n", IsIconic(hwnd) ? 1 : 0);
            std::fflush(stdout);
            return 0;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_TIMER:
        PostQuitMessage(3);
        return 0;
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

LResult OtherProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
{
    if (message != WM_LBUTTONDOWN)
        return DefWindowProc(hwnd, message, wParam, lParam);
    if (++g_otherClicks == 1) {
        FlashWindow(g_owner, true);
        Say("flashed");
    } else {
        PostQuitMessage(0);
    }
    return 0;
}

bool Register(const char* name, WndProc proc, gdi::ColourRef colour)
{
    WindowClass wc;
    wc.name = name;
    wc.proc = proc;
    wc.background = gdi::Brush::CreateSolid(colour);
    return RegisterClass(wc) == WINDOW_OK;
}

void PrintRect(const char* name, Hwnd hwnd)
{
    Rect r;
    GetWindowRect(hwnd, r);
    std::printf(" %s=%d,%d,%d,%d", name, r.left, r.top, r.right, r.bottom);
}

} // namespace

int main()
{
    auto backend = platform::display::CreateSdlBackend(false);
    if (!backend) {
        Say("no-display");
        return 77;
    }
    if (InitializeWindowSystem(std::move(backend)) != WINDOW_OK)
        return 1;
    if (!Register("XvfbStatesOwner", OwnerProc, gdi::Rgb(220, 0, 0))
        || !Register("XvfbStatesOwned", DefWindowProc, gdi::Rgb(0, 200, 0))
        || !Register("XvfbStatesOther", OtherProc, gdi::Rgb(0, 0, 230)))
        return 1;
    g_owner = CreateWindowEx(
        0, "XvfbStatesOwner", "States owner", WS_POPUP | WS_VISIBLE, 200, 200, 200, 150, nullptr, 0, nullptr);
    Hwnd owned = CreateWindowEx(
        0, "XvfbStatesOwned", "States owned", WS_POPUP | WS_VISIBLE, 320, 260, 60, 60, g_owner, 0, nullptr);
    Hwnd other = CreateWindowEx(
        0, "XvfbStatesOther", "States other", WS_POPUP | WS_VISIBLE, 300, 150, 300, 300, nullptr, 0, nullptr);
    if (!g_owner || !owned || !other) {
        std::fprintf(stderr, "xvfb_states_demo: windows could not be created\n");
        ShutdownWindowSystem();
        return 1;
    }
    SetTimer(g_owner, TIMER_GIVE_UP, GIVE_UP_MS);
    for (Hwnd w : { g_owner, owned, other })
        UpdateWindow(w);
    std::printf("ready");
    PrintRect("owner", g_owner);
    PrintRect("owned", owned);
    PrintRect("other", other);
    std::printf("\n");
    std::fflush(stdout);

    Msg msg;
    int exitCode = 0;
    while (true) {
        if (GetMessage(msg) == 0) {
            exitCode = static_cast<int>(msg.wParam);
            break;
        }
        TranslateMessage(msg);
        DispatchMessage(msg);
    }
    ShutdownWindowSystem();
    return exitCode;
}
