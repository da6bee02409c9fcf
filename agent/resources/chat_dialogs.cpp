// Templates of dialogs 157 (chat) and 134 (player information).
#include "agent/resources/chat_dialogs.h"

#include "platform/window/dialog.h"

namespace agent::resources {

namespace {
    using namespace platform::window;

    // Every visible control of the chat dialog shares this style; only the hidden default button
    // leaves out WS_VISIBLE.
    constexpr uint32_t CHILD = WS_CHILD | WS_VISIBLE;

    // The template is built once in a function-local static, so the address handed to
    // RegisterDialogResource stays valid for the whole run and repeated calls return the same
    // object.
    const DialogTemplate& Chat()
    {
        // The dialog is 200 by 150 units. The transcript spans x 5 to 145, the participant list
        // sits beside it from 148 to 194, and the input line runs under both from 5 to 194.
        static const DialogTemplate dialog {
            WS_POPUP,
            0,
            0,
            0,
            200,
            150,
            "",
            "",
            8,
            {
                { CLASS_EDIT, IDC_CHAT_TRANSCRIPT, "", 5, 15, 140, 117,
                    CHILD | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL, 0 },
                { CLASS_LISTBOX, IDC_CHAT_PARTICIPANTS, "", 148, 15, 46, 117, CHILD | LBS_NOINTEGRALHEIGHT,
                    0 },
                { CLASS_EDIT, IDC_CHAT_INPUT, "", 5, 135, 189, 9, CHILD | WS_TABSTOP | ES_AUTOHSCROLL, 0 },
                // Hidden: it only makes Enter send the input line.
                { CLASS_BUTTON, IDOK, "Send", 0, 0, 1, 1, WS_CHILD | BS_DEFPUSHBUTTON, 0 },
            },
        };
        return dialog;
    }

    // A title or value of the information dialog; placed when it opens.
    ControlTemplate Label(int id, uint32_t align)
    {
        // Labels differ only in alignment; every one starts as a 10 by 8 box at the origin.
        return { CLASS_STATIC, id, "", 0, 0, 10, 8, CHILD | SS_NOPREFIX | align, 0 };
    }

    const DialogTemplate& PlayerInfo()
    {
        // The eleven titles (1101 to 1111) come first in the control list and the eleven values
        // follow them, so the values are not in id order. Only the date is centred.
        static const DialogTemplate dialog {
            WS_POPUP,
            0,
            0,
            0,
            223,
            160,
            "",
            "Trebuchet MS",
            8,
            {
                Label(1101, SS_LEFT),
                Label(1102, SS_LEFT),
                Label(1103, SS_LEFT),
                Label(1104, SS_RIGHT),
                Label(1105, SS_RIGHT),
                Label(1106, SS_RIGHT),
                Label(1107, SS_RIGHT),
                Label(1108, SS_RIGHT),
                Label(1109, SS_RIGHT),
                Label(1110, SS_RIGHT),
                Label(1111, SS_RIGHT),
                Label(IDC_INFO_SCREEN_NAME, SS_LEFT),
                Label(IDC_INFO_REAL_NAME, SS_LEFT),
                Label(IDC_INFO_EMAIL, SS_LEFT),
                Label(IDC_INFO_QUOTE, SS_LEFT),
                Label(IDC_INFO_SKILL, SS_LEFT),
                Label(IDC_INFO_CONCEDE_RATE, SS_LEFT),
                Label(IDC_INFO_QTL_RANKING, SS_LEFT),
                Label(IDC_INFO_DISCONNECT_RATE, SS_LEFT),
                Label(IDC_INFO_QTL_RECORD, SS_LEFT),
                Label(IDC_INFO_DATE, SS_CENTER),
                Label(IDC_INFO_OVERALL_RECORD, SS_LEFT),
            },
        };
        return dialog;
    }
}

void RegisterChatDialogResources()
{
    // Both getters return their statics, so a second call registers the same addresses again.
    RegisterDialogResource(DIALOG_CHAT, &Chat());
    RegisterDialogResource(DIALOG_PLAYER_INFO, &PlayerInfo());
}

} // namespace agent::resources
