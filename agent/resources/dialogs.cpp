// Dialog templates (rectangles in dialog units of the default font, about two
// pixels a unit).
#include "agent/resources/dialogs.h"

#include "agent/resources/invitation_dialogs.h"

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

    // The two connection dialogs share one layout over the same background as
    // the notice box: the explanation above, three buttons in a row below.
    // Enter presses the button that joins someone else's session.
    DialogTemplate ConnectDialog(int textId, int firstId, int secondId, int defaultId)
    {
        constexpr uint32_t BUTTON = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
        auto style = [&](int id) { return id == defaultId ? BUTTON | BS_DEFPUSHBUTTON : BUTTON; };
        return DialogTemplate {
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
                { CLASS_EDIT, textId, "", 10, 10, 130, 52,
                    WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0 },
                { CLASS_BUTTON, firstId, "", 8, 70, 42, 14, style(firstId), 0 },
                { CLASS_BUTTON, secondId, "", 54, 70, 42, 14, style(secondId), 0 },
                { CLASS_BUTTON, IDCANCEL, "", 100, 70, 42, 14, BUTTON, 0 },
            },
        };
    }

    const DialogTemplate& ConnectTcpIp()
    {
        static const DialogTemplate dialog
            = ConnectDialog(IDC_CONNECT_TCPIP_TEXT, IDC_CONNECT_HOST, IDC_CONNECT_JOIN, IDC_CONNECT_JOIN);
        return dialog;
    }

    const DialogTemplate& ConnectModem()
    {
        static const DialogTemplate dialog
            = ConnectDialog(IDC_CONNECT_MODEM_TEXT, IDC_CONNECT_DIAL, IDC_CONNECT_ANSWER, IDC_CONNECT_DIAL);
        return dialog;
    }
}

void RegisterDialogResources()
{
    RegisterDialogResource(DIALOG_NOTICE_BOX, &NoticeBox());
    RegisterDialogResource(DIALOG_CONNECT_TCPIP, &ConnectTcpIp());
    RegisterDialogResource(DIALOG_CONNECT_MODEM, &ConnectModem());
    RegisterInvitationDialogResources();
}

} // namespace agent::resources
