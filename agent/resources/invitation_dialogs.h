// Dialog templates of the lobby's message, invitation and duel dialogs and
// the taunt bar, with their control ids. Captions here are placeholders: each
// dialog sets its texts from the text files when it opens.
#pragma once

namespace agent::resources {

// Reading a stored message: sender, date line, text; reply, delete, close.
constexpr int DIALOG_READ_MESSAGE = 123;
constexpr int IDC_READ_FROM_LABEL = 1134;
constexpr int IDC_READ_FROM = 1058;
constexpr int IDC_READ_DATE = 1068;
constexpr int IDC_READ_TEXT = 1054;
constexpr int IDC_READ_REPLY = 1055;
constexpr int IDC_READ_DELETE = 1056;

// Writing a private message: recipient, hint, text; send (IDOK), cancel.
constexpr int DIALOG_WRITE_MESSAGE = 124;
constexpr int IDC_WRITE_TO_LABEL = 1169;
constexpr int IDC_WRITE_TO = 1060;
constexpr int IDC_WRITE_HINT = 1168;
constexpr int IDC_WRITE_TEXT = 1063;

// Accepting or declining an invitation.
constexpr int DIALOG_ACCEPT_DECLINE = 125;
constexpr int IDC_ACCEPT_PROMPT = 1065;
constexpr int IDC_ACCEPT = 1066;
constexpr int IDC_DECLINE = 1067;

// The taunt bar: an edit field and the owner-drawn send button (IDOK).
constexpr int DIALOG_TAUNT_BAR = 129;
constexpr int IDC_TAUNT_TEXT = 1075;

// The inviter's waiting dialog: the waiting text and Cancel (withdraw).
constexpr int DIALOG_WAITING = 158;
constexpr int IDC_WAITING_TEXT = 1183;

// The auto-concede count-down: two lines and the seconds left.
constexpr int DIALOG_COUNTDOWN = 159;
constexpr int IDC_COUNTDOWN_LINE1 = 1188;
constexpr int IDC_COUNTDOWN_SECONDS = 1185;
constexpr int IDC_COUNTDOWN_LINE2 = 1189;

// The forfeit prompt: the prompt and Cancel.
constexpr int DIALOG_FORFEIT = 160;
constexpr int IDC_FORFEIT_TEXT = 1183;

// Registers the templates above with the window system (idempotent).
void RegisterInvitationDialogResources();

} // namespace agent::resources
