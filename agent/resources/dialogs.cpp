// Dialog templates (rectangles in dialog units of the default font, about two
// pixels a unit).
#include "agent/resources/dialogs.h"

#include "platform/window/dialog.h"

namespace agent::resources {

namespace {
    using namespace platform::window;

    // Sized to show the 300 x 180 dialog background about 1:1.
    const DialogTemplate& NoticeBox()
    {
        static const DialogTemplate dialog {
            WS_POPUP | DS_MODALFRAME,
            WS_EX_TOPMOST,
            0,
            0,
            150,
            90,
            "",
            "",
            8,
            {
                { CLASS_EDIT, IDC_NOTICE_TEXT, "", 10, 10, 130, 52,
                    WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL, 0 },
                { CLASS_BUTTON, IDOK, "OK", 55, 70, 40, 14,
                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0 },
            },
        };
        return dialog;
    }
}

void RegisterDialogResources()
{
    RegisterDialogResource(DIALOG_NOTICE_BOX, &NoticeBox());
}

} // namespace agent::resources
