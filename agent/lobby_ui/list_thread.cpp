// The user list's helper window that carries other threads' work to the
// list's own thread (see list_thread.h).
#include "agent/lobby_ui/list_thread.h"

#include "agent/state/debug_log.h"
#include "platform/window/dialog.h"
#include "platform/window/messages.h"

namespace agent::ui {

using namespace platform::window;

namespace {

    constexpr agent::core::LogSource Log { "WdlCallbacks" };

    // The helper window: a hidden child of the list with its own class.
    constexpr const char* HELPER_CLASS = "ow_UserListHelper";
    constexpr int HELPER_CONTROL_ID = 0x7F46;
    constexpr uint32_t WM_RUN_ON_LIST_THREAD = WM_USER + 0x3F0;

    LResult HelperProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
    {
        if (message == WM_RUN_ON_LIST_THREAD) {
            // The message owns the work (SendOwnedMessageTimeout).
            (*reinterpret_cast<const std::function<void()>*>(lParam))();
            return 1;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    }

} // namespace

void CreateListHelper(Hwnd list)
{
    static const int registered = [] {
        WindowClass helperClass;
        helperClass.name = HELPER_CLASS;
        helperClass.proc = HelperProc;
        return RegisterClass(helperClass);
    }();
    (void)registered;
    if (GetDlgItem(list, HELPER_CONTROL_ID) != nullptr)
        return;
    Hwnd helper = CreateWindowEx(0, HELPER_CLASS, "", WS_CHILD, 0, 0, 0, 0, list, HELPER_CONTROL_ID, nullptr);
    if (helper == nullptr)
        Log("Could not make the user list's helper window", agent::core::LOG_ERROR, __LINE__);
}

bool RunOnListThread(Hwnd list, std::function<void()> work)
{
    if (list == nullptr || !IsWindow(list))
        return false;
    if (IsWindowOfThisThread(list)) {
        work();
        return true;
    }
    Hwnd helper = GetDlgItem(list, HELPER_CONTROL_ID);
    if (helper == nullptr)
        return false;
    auto owned = std::make_shared<std::function<void()>>(std::move(work));
    LResult ran = 0;
    return SendOwnedMessageTimeout(helper, WM_RUN_ON_LIST_THREAD, 0, owned, LIST_WORK_TIMEOUT_MS, &ran) == 0
        && ran == 1;
}

} // namespace agent::ui
