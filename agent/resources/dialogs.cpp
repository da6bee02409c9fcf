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

    // The lobby window. Every control but the opponent line is moved to its
    // pixel place when the window opens, so the unit rectangles here only
    // keep the controls in their order and roughly where they end up.
    const DialogTemplate& Lobby()
    {
        constexpr uint32_t OWNER_DRAWN = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW;
        constexpr uint32_t LABEL = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
        static const DialogTemplate dialog {
            WS_POPUP | WS_VISIBLE,
            0,
            0,
            0,
            347,
            280,
            "",
            "Trebuchet MS",
            10,
            {
                { CLASS_LISTVIEW, IDC_LOBBY_USERS, "List1", 14, 30, 216, 113,
                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0 },
                { CLASS_LISTBOX, IDC_LOBBY_MESSAGES, "", 14, 200, 261, 66,
                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 0 },
                { CLASS_BUTTON, IDC_LOBBY_CONNECT, "connect", 251, 105, 55, 15, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_BOOT_ALL, "Boot All", 251, 123, 55, 15,
                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0 },
                { CLASS_BUTTON, IDC_LOBBY_MESSAGE, "msg", 20, 151, 57, 15, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_REGISTER, "inv", 94, 151, 57, 15, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_FRIEND, "frnd", 168, 151, 57, 15, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_FILTER, "flt", 242, 151, 57, 15, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_INFO, "inf", 20, 175, 57, 15, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_CHAT, "cht", 94, 175, 57, 15, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_MUTE, "m", 168, 175, 57, 15, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_REFRESH, "fresh", 242, 175, 57, 15, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_UNREGISTER, "unreg", 181, 11, 59, 14, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_DELETE, "del", 281, 205, 51, 16, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_PURGE, "prge", 281, 225, 51, 16, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_PREFERENCES, "props", 281, 246, 51, 16, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_CLOSE, "", 324, 12, 11, 10, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_AVAILABLE, "a", 306, 59, 11, 10, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_DND, "d", 306, 73, 11, 10, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_HELP, "h", 306, 87, 11, 10, OWNER_DRAWN, 0 },
                { CLASS_STATIC, IDC_LOBBY_LABEL_AVAILABLE, "1", 238, 60, 57, 13, LABEL, 0 },
                { CLASS_STATIC, IDC_LOBBY_LABEL_DND, "2", 238, 75, 57, 13, LABEL, 0 },
                { CLASS_STATIC, IDC_LOBBY_LABEL_HELP, "3", 238, 89, 57, 13, LABEL, 0 },
                { CLASS_STATIC, IDC_LOBBY_OPPONENT, "User Count", 12, 10, 139, 8, LABEL, 0 },
            },
        };
        return dialog;
    }
}

void RegisterDialogResources()
{
    RegisterDialogResource(DIALOG_NOTICE_BOX, &NoticeBox());
    RegisterDialogResource(DIALOG_CONNECT_TCPIP, &ConnectTcpIp());
    RegisterDialogResource(DIALOG_CONNECT_MODEM, &ConnectModem());
    RegisterDialogResource(DIALOG_LOBBY, &Lobby());
    RegisterInvitationDialogResources();
}

} // namespace agent::resources
