// A small program for the automation test: one dialog with an edit field, a
// button that copies the field into a label, and nothing else. The test drives
// it only through orbweave-ctl, as a script would drive the agent.
//
// Exit codes: 0 closed by Escape (or the close command), 1 could not start,
// 3 nobody closed it within a minute.
#include "platform/display/display.h"
#include "platform/window/dialog.h"
#include "platform/window/window.h"

#include <cstdio>
#include <string>

namespace {

using namespace platform::window;

constexpr int ID_FIELD = 1002;
constexpr int ID_ECHO = 1003;
constexpr int ID_LABEL = 1004;
constexpr uintptr_t TIMER_GIVE_UP = 1;
constexpr uint32_t GIVE_UP_MS = 60000; // a forgotten test program ends by itself

int g_exitCode = 0;

intptr_t DemoProc(Hwnd dialog, uint32_t message, WParam wParam, LParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetTimer(dialog, TIMER_GIVE_UP, GIVE_UP_MS);
        return 1;
    case WM_TIMER:
        g_exitCode = 3;
        DestroyWindow(dialog);
        return 1;
    case WM_COMMAND:
        if (LoWord(wParam) == ID_ECHO) {
            char text[256] = {};
            GetDlgItemText(dialog, ID_FIELD, text, sizeof(text));
            SetDlgItemText(dialog, ID_LABEL, std::string("echo: ") + text);
            return 1;
        }
        if (LoWord(wParam) == IDCANCEL) {
            DestroyWindow(dialog);
            return 1;
        }
        return 0;
    case WM_DESTROY:
        PostQuitMessage(g_exitCode);
        return 1;
    default:
        return 0;
    }
}

DialogTemplate DemoTemplate()
{
    DialogTemplate t;
    t.style = WS_POPUP | WS_VISIBLE;
    t.x = 40;
    t.y = 40;
    t.cx = 180;
    t.cy = 80;
    t.caption = "Automation demo";
    t.controls = {
        { CLASS_EDIT, ID_FIELD, "", 10, 10, 160, 14,
            WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL },
        { CLASS_BUTTON, ID_ECHO, "Echo", 10, 30, 60, 16, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON },
        { CLASS_STATIC, ID_LABEL, "", 10, 52, 160, 12, WS_CHILD | WS_VISIBLE },
    };
    return t;
}

} // namespace

int main()
{
    if (InitializeWindowSystem() != WINDOW_OK) {
        std::fprintf(stderr, "automation_demo: the window system did not start\n");
        return 1;
    }
    DialogTemplate demo = DemoTemplate();
    Hwnd dialog = CreateDialogParam(demo, nullptr, DemoProc, 0);
    if (!dialog) {
        std::fprintf(stderr, "automation_demo: the dialog could not be created\n");
        ShutdownWindowSystem();
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    Msg msg;
    int exitCode = 0;
    while (true) {
        int got = GetMessage(msg);
        if (got == 0) {
            exitCode = static_cast<int>(msg.wParam);
            break;
        }
        if (IsWindow(dialog) && IsDialogMessage(dialog, msg))
            continue;
        TranslateMessage(msg);
        DispatchMessage(msg);
    }
    ShutdownWindowSystem();
    return exitCode;
}
