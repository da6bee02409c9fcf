// The connection dialogs: captionless, over the dialog background, centred on
// the screen and dragged by any point; their texts come from the text file
// when they open. They end with the id of the button pressed.
#include "agent/session/connect_dialogs.h"

#include "agent/window/agent_window.h"
#include "agent/window/notice_box.h"
#include "agent/state/options.h"
#include "agent/state/text_table.h"
#include "agent/window/wardling.h"
#include "agent/session/session.h"
#include "agent/resources/dialogs.h"
#include "platform/window/dialog.h"

namespace agent::net {

using namespace platform::window;

namespace {

    // Which text of which section each control of a dialog shows.
    struct ControlText {
        int id;
        const char* section;
        int index;
    };

    struct ConnectDialogKind {
        int resource;
        // The buttons that end the dialog with their own id.
        int choices[3];
        ControlText texts[4];
    };

    constexpr ConnectDialogKind TCPIP_DIALOG {
        agent::resources::DIALOG_CONNECT_TCPIP,
        { CHOICE_TCPIP_HOST, CHOICE_TCPIP_JOIN, CHOICE_CANCEL },
        {
            { agent::resources::IDC_CONNECT_HOST, "CONNECT_BUTTONS", 2 },
            { agent::resources::IDC_CONNECT_JOIN, "CONNECT_BUTTONS", 3 },
            { IDCANCEL, "CONNECT_BUTTONS", 4 },
            { agent::resources::IDC_CONNECT_TCPIP_TEXT, "IDC_SERIAL_MESSAGE", 0 },
        },
    };

    constexpr ConnectDialogKind MODEM_DIALOG {
        agent::resources::DIALOG_CONNECT_MODEM,
        { CHOICE_MODEM_DIAL, CHOICE_MODEM_ANSWER, CHOICE_CANCEL },
        {
            { agent::resources::IDC_CONNECT_DIAL, "CONNECT_BUTTONS", 0 },
            { agent::resources::IDC_CONNECT_ANSWER, "CONNECT_BUTTONS", 1 },
            { IDCANCEL, "CONNECT_BUTTONS", 4 },
            { agent::resources::IDC_CONNECT_MODEM_TEXT, "IDC_MODEM_MESSAGE", 0 },
        },
    };

    static_assert(CHOICE_CANCEL == IDCANCEL, "Escape must end a connection dialog as Cancel does");

    void InitConnectDialog(Hwnd dialog, const ConnectDialogKind& kind)
    {
        for (const ControlText& text : kind.texts)
            SetDlgItemText(dialog, text.id, agent::core::LoadText(text.section)[text.index]);
        agent::core::CentreBoxOnScreen(dialog);
    }

    // The lobby window starts connections: it takes no input while the dialog
    // runs. A window of another thread cannot be disabled from here, and at
    // start-up there is no lobby, so the dialog may have no owner (it is topmost).
    Hwnd DialogOwner()
    {
        Hwnd owner = agent::core::GetSharedWindow(agent::core::SharedWindow::Lobby);
        return owner && IsWindowOfThisThread(owner) ? owner : nullptr;
    }

    int RunConnectDialog(const ConnectDialogKind& kind)
    {
        intptr_t result = DialogBoxParam(
            kind.resource, DialogOwner(), &ConnectDialogProc, reinterpret_cast<LParam>(&kind));
        for (int choice : kind.choices)
            if (result == choice)
                return choice;
        return CHOICE_NO_DIALOG;
    }

} // namespace

intptr_t ConnectDialogProc(Hwnd dialog, uint32_t message, WParam wParam, LParam lParam)
{
    intptr_t lookResult = 0;
    if (agent::core::HandleBoxLookMessage(dialog, message, wParam, lParam, lookResult))
        return lookResult;
    switch (message) {
    case WM_INITDIALOG: {
        const auto* kind = reinterpret_cast<const ConnectDialogKind*>(lParam);
        SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
        if (kind)
            InitConnectDialog(dialog, *kind);
        return 1;
    }
    case WM_COMMAND: {
        const auto* kind
            = reinterpret_cast<const ConnectDialogKind*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
        int id = static_cast<int>(LoWord(wParam));
        if (!kind)
            return 0;
        for (int choice : kind->choices) {
            if (id == choice) {
                EndDialog(dialog, choice);
                return 1;
            }
        }
        return 0;
    }
    default:
        return 0;
    }
}

int ChooseTcpIpConnection()
{
    return RunConnectDialog(TCPIP_DIALOG);
}

int ChooseModemConnection()
{
    return RunConnectDialog(MODEM_DIALOG);
}

bool AskToJoinForeignVersion(const char* text, const char* caption)
{
    return MessageBox(
               DialogOwner(), text ? text : "", caption ? caption : "", MB_YESNOCANCEL | MB_ICONINFORMATION)
        == IDYES;
}

} // namespace agent::net
