// The program of the Xvfb test: on a real X display (SDL2 backend, never the
// headless one) it opens a 66 x 66 topmost tool window painted in one colour
// and a dialog with a push button, and reports on standard output what reaches
// its window procedures, so the test can click with the real pointer and check
// the screen.
//
// Output lines: "ready tool=L,T,R,B button=L,T,R,B" (screen rectangles),
// "button-clicked", then "dialog-moved dialog=L,T,R,B" once the dialog has
// moved partly under the tool window and been brought to the front,
// "tool-click X Y" (client coordinates; the program then quits). Exit codes: 0 after the tool-window click, 1
// could not start, 3 nobody clicked within a minute, 77 no X display.
#include "platform/display/display.h"
#include "platform/window/dialog.h"
#include "platform/window/window.h"

#include <cstdio>

namespace {

using namespace platform::window;
namespace gdi = platform::gdi;

constexpr const char* TOOL_CLASS = "XvfbDemoTool";
constexpr gdi::ColourRef TOOL_COLOUR = gdi::Rgb(200, 40, 160);
constexpr int ID_PRESS = 1001;
constexpr uintptr_t TIMER_GIVE_UP = 1;
constexpr uint32_t GIVE_UP_MS = 60000;
// Where the dialog goes after its button is pressed: over the lower part of
// the tool window (which sits at 900,40 to 966,106).
constexpr int DIALOG_OVERLAP_X = 850;
constexpr int DIALOG_OVERLAP_Y = 60;

LResult ToolProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
{
    switch (message) {
    case WM_PAINT: {
        PaintStruct paint;
        Hdc dc = BeginPaint(hwnd, paint);
        Rect client;
        GetClientRect(hwnd, client);
        if (dc)
            dc->FillRect(client, *gdi::Brush::CreateSolid(TOOL_COLOUR));
        EndPaint(hwnd, paint);
        return 0;
    }
    case WM_LBUTTONDOWN:
        std::printf("tool-click %d %d\n", XFromLParam(lParam), YFromLParam(lParam));
        std::fflush(stdout);
        PostQuitMessage(0);
        return 0;
    case WM_TIMER:
        PostQuitMessage(3);
        return 0;
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

void PrintRect(const char* name, Hwnd hwnd)
{
    Rect r;
    GetWindowRect(hwnd, r);
    std::printf(" %s=%d,%d,%d,%d", name, r.left, r.top, r.right, r.bottom);
}

intptr_t DialogProc(Hwnd dialog, uint32_t message, WParam wParam, LParam)
{
    if (message == WM_INITDIALOG)
        return 1;
    if (message == WM_COMMAND && LoWord(wParam) == ID_PRESS && HiWord(wParam) == BN_CLICKED) {
        std::printf("button-clicked\n");
        // Now slide under the topmost tool window and come to the front: the
        // tool window must stay above it.
        MoveWindow(dialog, DIALOG_OVERLAP_X, DIALOG_OVERLAP_Y, 240, 120, true);
        BringWindowToTop(dialog);
        UpdateWindow(dialog);
        std::printf("dialog-moved");
        PrintRect("dialog", dialog);
        std::printf("\n");
        std::fflush(stdout);
        return 1;
    }
    return 0;
}

DialogTemplate PressTemplate()
{
    DialogTemplate t;
    t.style = WS_POPUP | WS_VISIBLE;
    t.cx = 120;
    t.cy = 60;
    t.caption = "Xvfb demo";
    t.controls = {
        { CLASS_BUTTON, ID_PRESS, "Press", 20, 20, 80, 20,
            WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON },
    };
    return t;
}

} // namespace

int main()
{
    auto backend = platform::display::CreateSdlBackend(false);
    if (!backend) {
        std::printf("no-display\n");
        return 77;
    }
    if (InitializeWindowSystem(std::move(backend)) != WINDOW_OK)
        return 1;
    WindowClass toolClass;
    toolClass.name = TOOL_CLASS;
    toolClass.proc = ToolProc;
    if (RegisterClass(toolClass) != WINDOW_OK)
        return 1;
    Hwnd tool = CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, TOOL_CLASS, "", WS_POPUP | WS_VISIBLE, 900,
        40, 66, 66, nullptr, 0, nullptr);
    DialogTemplate pressTemplate = PressTemplate();
    Hwnd dialog = CreateDialogParam(pressTemplate, nullptr, DialogProc, 0);
    if (!tool || !dialog) {
        std::fprintf(stderr, "xvfb_window_demo: windows could not be created\n");
        ShutdownWindowSystem();
        return 1;
    }
    MoveWindow(dialog, 200, 200, 240, 120, true);
    SetTimer(tool, TIMER_GIVE_UP, GIVE_UP_MS);
    UpdateWindow(tool);
    UpdateWindow(dialog);

    std::printf("ready");
    PrintRect("tool", tool);
    PrintRect("button", GetDlgItem(dialog, ID_PRESS));
    std::printf("\n");
    std::fflush(stdout);

    Msg msg;
    int exitCode = 0;
    while (true) {
        if (GetMessage(msg) == 0) {
            exitCode = static_cast<int>(msg.wParam);
            break;
        }
        if (IsDialogMessage(dialog, msg))
            continue;
        TranslateMessage(msg);
        DispatchMessage(msg);
    }
    ShutdownWindowSystem();
    return exitCode;
}
