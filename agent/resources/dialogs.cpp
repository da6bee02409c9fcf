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
        // The dialog is 150 by 90 units, about 300 by 180 pixels at two pixels a unit. The edit
        // field keeps a 10-unit margin on both sides (10 to 140), and the OK button is centred: 55
        // plus half its width of 40 gives 75, half of 150.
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
        // These styles are common to all three buttons; the default-button style is added per
        // button below.
        constexpr uint32_t BUTTON = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
        // Only the id equal to defaultId gets BS_DEFPUSHBUTTON. Cancel is built with BUTTON
        // directly, so it is never the default.
        auto style = [&](int id) { return id == defaultId ? BUTTON | BS_DEFPUSHBUTTON : BUTTON; };
        // The result is returned by value and each caller keeps it in its own static. The buttons
        // are 42 wide with 4-unit gaps: 8 to 50, 54 to 96 and 100 to 142, leaving 8 units on the
        // right of 150. Unlike the notice box, the explanation has no vertical scroll bar.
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
        // The TCP/IP dialog puts Host first and Join second, with Join as the default button.
        static const DialogTemplate dialog
            = ConnectDialog(IDC_CONNECT_TCPIP_TEXT, IDC_CONNECT_HOST, IDC_CONNECT_JOIN, IDC_CONNECT_JOIN);
        return dialog;
    }

    const DialogTemplate& ConnectModem()
    {
        // The modem dialog puts Dial first and Answer second, with Dial as the default button, so
        // Enter dials.
        static const DialogTemplate dialog
            = ConnectDialog(IDC_CONNECT_MODEM_TEXT, IDC_CONNECT_DIAL, IDC_CONNECT_ANSWER, IDC_CONNECT_DIAL);
        return dialog;
    }

    // The preferences dialog moves its controls to pixel rectangles when it
    // opens; the units here only give a first layout of about that size.
    const DialogTemplate& Preferences()
    {
        // Auto check boxes flip their own state when clicked, so the dialog only reads the state
        // back.
        constexpr uint32_t CHECK = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
        constexpr uint32_t BUTTON = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
        // The four check boxes stack 10 units apart (y 30 to 60). The bottom row runs 10 to 41, 44
        // to 82, 87 to 117 and 120 to 150, ending 10 units inside the 160-unit width, with OK as
        // the default button.
        static const DialogTemplate dialog {
            WS_POPUP | DS_MODALFRAME,
            WS_EX_TOPMOST,
            0,
            0,
            160,
            144,
            "",
            "",
            8,
            {
                { CLASS_STATIC, IDC_PREF_TITLE, "", 8, 10, 120, 10, WS_CHILD | WS_VISIBLE, 0 },
                { CLASS_BUTTON, IDC_PREF_AUTOSTART, "", 10, 30, 140, 8, CHECK, 0 },
                { CLASS_BUTTON, IDC_PREF_AUTOCONNECT, "", 10, 40, 140, 8, CHECK, 0 },
                { CLASS_BUTTON, IDC_PREF_SYSTEM_MESSAGES, "", 10, 50, 140, 8, CHECK, 0 },
                { CLASS_BUTTON, IDC_PREF_SOUNDS, "", 10, 60, 140, 8, CHECK, 0 },
                { CLASS_STATIC, IDC_PREF_BADGE_LABEL, "", 10, 73, 140, 8, WS_CHILD | WS_VISIBLE, 0 },
                { CLASS_LISTVIEW, IDC_PREF_BADGE_LIST, "", 10, 82, 140, 42,
                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | LVS_REPORT | LVS_SHOWSELALWAYS
                        | LVS_NOSORTHEADER,
                    WS_EX_CLIENTEDGE },
                { CLASS_BUTTON, IDC_PREF_DELETE, "", 10, 128, 31, 11, BUTTON, 0 },
                { CLASS_BUTTON, IDC_PREF_DELETE_ALL, "", 44, 128, 38, 11, BUTTON, 0 },
                { CLASS_BUTTON, IDOK, "", 87, 128, 30, 11, BUTTON | BS_DEFPUSHBUTTON, 0 },
                { CLASS_BUTTON, IDCANCEL, "", 120, 128, 30, 11, BUTTON, 0 },
            },
        };
        return dialog;
    }

    // The filter panel: a narrow tool window beside the lobby. It too is
    // laid out in pixels when it opens.
    const DialogTemplate& FilterPanel()
    {
        // Labels are plain visible statics.
        constexpr uint32_t LABEL = WS_CHILD | WS_VISIBLE;
        // Without WS_VISIBLE, the connection, concede and disconnect rows (1148 to 1150) and their
        // value fields (1163 to 1165) start hidden until the panel's code shows them.
        constexpr uint32_t HIDDEN = WS_CHILD;
        // Owner-drawn toggles are painted by the panel's code, not by the system.
        constexpr uint32_t TOGGLE = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
        // Each toggle sits at x 4, 8 units wide, on the same y as the label it belongs to: 1155 at
        // 23 beside "friends", 1162 at 111 beside "advanced". Labels start at x 15, just past the
        // toggles. The value fields 1153 and 1154 sit one unit further right than their titles.
        static const DialogTemplate dialog {
            WS_POPUP,
            WS_EX_TOOLWINDOW | WS_EX_TOPMOST,
            0,
            0,
            60,
            210,
            "",
            "MS Sans Serif",
            8,
            {
                { CLASS_STATIC, 1138, "player filters", 4, 5, 50, 9, LABEL, 0 },
                { CLASS_STATIC, 1166, "show only", 4, 16, 50, 7, LABEL, 0 },
                { CLASS_STATIC, 1139, "friends", 15, 23, 40, 7, LABEL, 0 },
                { CLASS_STATIC, 1141, "available", 15, 34, 40, 7, LABEL, 0 },
                { CLASS_STATIC, 1167, "hide", 4, 45, 50, 7, LABEL, 0 },
                { CLASS_STATIC, 1142, "muted", 15, 54, 40, 7, LABEL, 0 },
                { CLASS_STATIC, 1143, "do not disturb", 15, 64, 40, 7, LABEL, 0 },
                { CLASS_STATIC, 1144, "registered", 15, 74, 40, 7, LABEL, 0 },
                { CLASS_STATIC, 1145, "beginner", 15, 91, 40, 7, LABEL, 0 },
                { CLASS_STATIC, 1146, "intermediate", 15, 101, 40, 7, LABEL, 0 },
                { CLASS_STATIC, 1147, "advanced", 15, 111, 40, 7, LABEL, 0 },
                { CLASS_STATIC, 1148, "connection", 4, 125, 30, 7, HIDDEN, 0 },
                { CLASS_STATIC, 1149, "concede", 4, 136, 30, 7, HIDDEN, 0 },
                { CLASS_STATIC, 1150, "disconnect", 4, 147, 30, 7, HIDDEN, 0 },
                { CLASS_STATIC, 1163, "", 35, 125, 20, 7, HIDDEN, 0 },
                { CLASS_STATIC, 1164, "", 35, 136, 20, 7, HIDDEN, 0 },
                { CLASS_STATIC, 1165, "", 35, 147, 20, 7, HIDDEN, 0 },
                { CLASS_STATIC, 1151, "num players", 4, 160, 50, 7, LABEL, 0 },
                { CLASS_STATIC, 1153, "players online", 5, 168, 50, 9, LABEL, 0 },
                { CLASS_STATIC, 1152, "players in list", 4, 179, 50, 7, LABEL, 0 },
                { CLASS_STATIC, 1154, "num in list", 5, 188, 50, 9, LABEL, 0 },
                { CLASS_BUTTON, 1155, "f", 4, 23, 8, 7, TOGGLE, 0 },
                { CLASS_BUTTON, 1156, "a", 4, 34, 8, 7, TOGGLE, 0 },
                { CLASS_BUTTON, 1157, "m", 4, 54, 8, 7, TOGGLE, 0 },
                { CLASS_BUTTON, 1158, "d", 4, 64, 8, 7, TOGGLE, 0 },
                { CLASS_BUTTON, 1159, "r", 4, 74, 8, 7, TOGGLE, 0 },
                { CLASS_BUTTON, 1160, "b", 4, 91, 8, 7, TOGGLE, 0 },
                { CLASS_BUTTON, 1161, "i", 4, 101, 8, 7, TOGGLE, 0 },
                { CLASS_BUTTON, 1162, "a", 4, 111, 8, 7, TOGGLE, 0 },
            },
        };
        return dialog;
    }

    // The lobby window. Every control but the opponent line is moved to its
    // pixel place when the window opens, so the unit rectangles here only
    // keep the controls in their order and roughly where they end up.
    const DialogTemplate& Lobby()
    {
        // All command and status buttons are owner-drawn, so the lobby paints them itself.
        constexpr uint32_t OWNER_DRAWN = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW;
        // SS_NOPREFIX shows an ampersand in a label literally instead of turning it into an
        // underline.
        constexpr uint32_t LABEL = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
        // The command buttons' texts are their captions from the text file,
        // set when the lobby initialises.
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
                { CLASS_BUTTON, IDC_LOBBY_CONNECT, "", 251, 105, 55, 15, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_MESSAGE, "", 20, 151, 57, 15, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_REGISTER, "", 94, 151, 57, 15, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_FRIEND, "", 168, 151, 57, 15, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_FILTER, "", 242, 151, 57, 15, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_INFO, "", 20, 175, 57, 15, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_CHAT, "", 94, 175, 57, 15, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_MUTE, "", 168, 175, 57, 15, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_REFRESH, "", 242, 175, 57, 15, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_UNREGISTER, "", 181, 11, 59, 14, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_DELETE, "", 281, 205, 51, 16, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_PURGE, "", 281, 225, 51, 16, OWNER_DRAWN, 0 },
                { CLASS_BUTTON, IDC_LOBBY_PREFERENCES, "", 281, 246, 51, 16, OWNER_DRAWN, 0 },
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
        // The command buttons form two rows of four at y 151 and 175, 74 units apart from x 20 to
        // 242. The three status toggles at x 306 (y 59, 73, 87) each pair with a label at x 238
        // just beside them. The lobby uses a 10-point font where the other dialogs use 8.
        return dialog;
    }
}

// Each getter returns its static, so the registered addresses stay valid, and calling this again
// passes the same objects.
void RegisterDialogResources()
{
    RegisterDialogResource(DIALOG_NOTICE_BOX, &NoticeBox());
    RegisterDialogResource(DIALOG_CONNECT_TCPIP, &ConnectTcpIp());
    RegisterDialogResource(DIALOG_CONNECT_MODEM, &ConnectModem());
    RegisterDialogResource(DIALOG_PREFERENCES, &Preferences());
    RegisterDialogResource(DIALOG_FILTER_PANEL, &FilterPanel());
    RegisterDialogResource(DIALOG_LOBBY, &Lobby());
    // The invitation dialogs are registered here as well, so this one call covers the templates of
    // both files.
    RegisterInvitationDialogResources();
}

} // namespace agent::resources
