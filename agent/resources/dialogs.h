// The program's dialog templates, registered with the window system by their
// resource numbers. Captions and labels here are placeholders: each dialog sets
// its texts from the text files when it opens.
#pragma once

namespace agent::resources {

// The notice box: an OK button and a read-only multi-line edit field.
constexpr int DIALOG_NOTICE_BOX = 156;
constexpr int IDC_NOTICE_TEXT = 1178;

// The TCP/IP connection dialog: host a session or join the lobby server. The
// dialog ends with the id of the button pressed (IDCANCEL for Cancel).
constexpr int DIALOG_CONNECT_TCPIP = 122;
constexpr int IDC_CONNECT_HOST = 1172;
constexpr int IDC_CONNECT_JOIN = 1173;
constexpr int IDC_CONNECT_TCPIP_TEXT = 1174;

// The serial-line (modem) connection dialog: dial or answer.
constexpr int DIALOG_CONNECT_MODEM = 155;
constexpr int IDC_CONNECT_DIAL = 1051;
constexpr int IDC_CONNECT_ANSWER = 1052;
constexpr int IDC_CONNECT_MODEM_TEXT = 1050;

// Registers every dialog resource with the window system (idempotent).
void RegisterDialogResources();

} // namespace agent::resources
