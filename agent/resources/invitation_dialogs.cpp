// Templates of the message, invitation and duel dialogs and the taunt bar.
// Rectangles are in dialog units; the message dialogs and the taunt bar move
// their controls to fixed pixel rectangles when they open, so their template
// rectangles only need to be close.
#include "agent/resources/invitation_dialogs.h"

#include "platform/window/dialog.h"

namespace agent::resources {

namespace {
    using namespace platform::window;

    // Push buttons are visible children that the Tab key reaches.
    constexpr uint32_t BUTTON = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    // Texts here may hold a player's name: an ampersand is shown as it is.
    constexpr uint32_t LABEL = WS_CHILD | WS_VISIBLE | SS_NOPREFIX;
    // SS_CENTER centres each line of the label's text across its rectangle.
    constexpr uint32_t CENTRED_LABEL = LABEL | SS_CENTER;
    // Long text goes in a multiline edit rather than a static, so it can scroll vertically while
    // the user still cannot change it.
    constexpr uint32_t READ_ONLY_TEXT = WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL;
    // Used by the taunt bar and the three duel dialogs, which are all 186 x 84 apart from the bar.
    constexpr const char* DUEL_FONT = "Trebuchet MS";

    DialogTemplate Popup(
        int cx, int cy, const char* font, int pointSize, std::vector<ControlTemplate> controls)
    {
        // Every dialog built through this helper is a topmost popup with a modal frame and an
        // empty caption, placed at 0,0.
        return DialogTemplate { WS_POPUP | DS_MODALFRAME, WS_EX_TOPMOST, 0, 0, cx, cy, "", font, pointSize,
            std::move(controls) };
    }

    const DialogTemplate& ReadMessage()
    {
        // The sender and date lines start at x 22, just past the 15-wide label at x 6 (6 + 15 =
        // 21). The three 44-wide buttons at 40, 90 and 140 leave 6-unit gaps and end at 184,
        // inside the 193-unit width.
        static const DialogTemplate dialog = Popup(193, 70, "", 8,
            {
                { CLASS_STATIC, IDC_READ_FROM_LABEL, "", 6, 4, 15, 8, LABEL, 0 },
                { CLASS_STATIC, IDC_READ_FROM, "", 22, 4, 173, 8, LABEL, 0 },
                { CLASS_STATIC, IDC_READ_DATE, "", 22, 11, 173, 8, LABEL, 0 },
                { CLASS_EDIT, IDC_READ_TEXT, "", 6, 22, 180, 21, READ_ONLY_TEXT | WS_VSCROLL, 0 },
                { CLASS_BUTTON, IDC_READ_REPLY, "", 40, 51, 44, 12, BUTTON | BS_DEFPUSHBUTTON, 0 },
                { CLASS_BUTTON, IDC_READ_DELETE, "", 90, 51, 44, 12, BUTTON, 0 },
                { CLASS_BUTTON, IDCANCEL, "", 140, 51, 44, 12, BUTTON, 0 },
            });
        // The template is a function-local static, so the address that is registered stays valid
        // for the whole run.
        return dialog;
    }

    const DialogTemplate& WriteMessage()
    {
        // Unlike the reader's text, the message field is editable and in the tab order. The
        // recipient label and the name share row 12.
        static const DialogTemplate dialog = Popup(193, 70, "", 8,
            {
                { CLASS_STATIC, IDC_WRITE_HINT, "", 0, 4, 180, 8, LABEL, 0 },
                { CLASS_STATIC, IDC_WRITE_TO_LABEL, "", 6, 12, 180, 8, LABEL, 0 },
                { CLASS_STATIC, IDC_WRITE_TO, "", 22, 12, 180, 8, LABEL, 0 },
                { CLASS_EDIT, IDC_WRITE_TEXT, "", 6, 22, 180, 21,
                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL, 0 },
                { CLASS_BUTTON, IDOK, "", 87, 50, 44, 13, BUTTON | BS_DEFPUSHBUTTON, 0 },
                { CLASS_BUTTON, IDCANCEL, "", 139, 51, 44, 12, BUTTON, 0 },
            });
        return dialog;
    }

    // Over the 300 x 180 dialog background, about 1:1.
    const DialogTemplate& AcceptDecline()
    {
        // The two 52-wide buttons at 18 and 80 end at 70 and 132, leaving a 10-unit gap between
        // them and an 18-unit margin on each side of the 150-unit width.
        static const DialogTemplate dialog = Popup(150, 90, "", 8,
            {
                { CLASS_STATIC, IDC_ACCEPT_PROMPT, "", 10, 10, 130, 48, CENTRED_LABEL, 0 },
                { CLASS_BUTTON, IDC_ACCEPT, "", 18, 68, 52, 14, BUTTON | BS_DEFPUSHBUTTON, 0 },
                { CLASS_BUTTON, IDC_DECLINE, "", 80, 68, 52, 14, BUTTON, 0 },
            });
        return dialog;
    }

    const DialogTemplate& TauntBar()
    {
        // Built directly rather than through Popup, so the 320 x 18 strip has no modal frame.
        // "Send" is its only caption here, on a button that its owner window draws.
        static const DialogTemplate dialog { WS_POPUP, WS_EX_TOPMOST, 0, 0, 320, 18, "", DUEL_FONT, 10,
            {
                { CLASS_EDIT, IDC_TAUNT_TEXT, "", 6, 3, 235, 11,
                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0 },
                { CLASS_BUTTON, IDOK, "Send", 248, 3, 66, 11, BUTTON | BS_OWNERDRAW, 0 },
            } };
        return dialog;
    }

    const DialogTemplate& Waiting()
    {
        static const DialogTemplate dialog = Popup(186, 84, DUEL_FONT, 9,
            {
                { CLASS_EDIT, IDC_WAITING_TEXT, "", 31, 18, 123, 35, READ_ONLY_TEXT | ES_CENTER, 0 },
                { CLASS_BUTTON, IDCANCEL, "", 68, 62, 50, 14, BUTTON, 0 },
            });
        return dialog;
    }

    const DialogTemplate& Countdown()
    {
        // The seconds label, 21 wide at x 82, is centred near the middle (82 + 10.5 = 92.5 of
        // 186). This dialog has no button, so nothing here ends it.
        static const DialogTemplate dialog = Popup(186, 84, DUEL_FONT, 9,
            {
                { CLASS_STATIC, IDC_COUNTDOWN_LINE1, "", 0, 21, 185, 17, CENTRED_LABEL, 0 },
                { CLASS_STATIC, IDC_COUNTDOWN_SECONDS, "", 82, 41, 21, 14, CENTRED_LABEL, 0 },
                { CLASS_STATIC, IDC_COUNTDOWN_LINE2, "", 1, 61, 185, 17, CENTRED_LABEL, 0 },
            });
        return dialog;
    }

    const DialogTemplate& Forfeit()
    {
        // The 75-wide Cancel at x 55 is centred the same way: 55 + 37.5 = 92.5.
        static const DialogTemplate dialog = Popup(186, 84, DUEL_FONT, 9,
            {
                { CLASS_STATIC, IDC_FORFEIT_TEXT, "", 29, 18, 127, 38, CENTRED_LABEL, 0 },
                { CLASS_BUTTON, IDCANCEL, "", 55, 62, 75, 14, BUTTON, 0 },
            });
        return dialog;
    }
}

void RegisterInvitationDialogResources()
{
    // Each accessor builds its template on first use, so calling this again registers the same
    // addresses under the same numbers.
    RegisterDialogResource(DIALOG_READ_MESSAGE, &ReadMessage());
    RegisterDialogResource(DIALOG_WRITE_MESSAGE, &WriteMessage());
    RegisterDialogResource(DIALOG_ACCEPT_DECLINE, &AcceptDecline());
    RegisterDialogResource(DIALOG_TAUNT_BAR, &TauntBar());
    RegisterDialogResource(DIALOG_WAITING, &Waiting());
    RegisterDialogResource(DIALOG_COUNTDOWN, &Countdown());
    RegisterDialogResource(DIALOG_FORFEIT, &Forfeit());
}

} // namespace agent::resources
