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

// The preferences dialog: the user options, AutoStart and the badge list.
constexpr int DIALOG_PREFERENCES = 130;
constexpr int IDC_PREF_SYSTEM_MESSAGES = 1078;
constexpr int IDC_PREF_SOUNDS = 1079;
constexpr int IDC_PREF_AUTOCONNECT = 1080;
constexpr int IDC_PREF_AUTOSTART = 1081;
constexpr int IDC_PREF_BADGE_LIST = 1130;
constexpr int IDC_PREF_DELETE = 1131;
constexpr int IDC_PREF_DELETE_ALL = 1132;
constexpr int IDC_PREF_BADGE_LABEL = 1133;
constexpr int IDC_PREF_TITLE = 1135;

// The player filter panel: labels, eight owner-drawn toggles, two counts.
constexpr int DIALOG_FILTER_PANEL = 152;
constexpr int IDC_FILTER_TITLE = 1138;
constexpr int IDC_FILTER_FRIENDS_LABEL = 1139; // the other labels follow the table in filter_panel.cpp
constexpr int IDC_FILTER_PLAYERS_ONLINE = 1153;
constexpr int IDC_FILTER_ROWS_SHOWN = 1154;
constexpr int IDC_FILTER_FIRST_TOGGLE = 1155;
constexpr int IDC_FILTER_LAST_TOGGLE = 1162;

// The lobby window: the user list (or the connection types while offline),
// the stored messages, the command buttons and the three status toggles.
constexpr int DIALOG_LOBBY = 119;
constexpr int IDC_LOBBY_CONNECT = 1040;
constexpr int IDC_LOBBY_REGISTER = 1041;
constexpr int IDC_LOBBY_CHAT = 1042;
constexpr int IDC_LOBBY_CLOSE = 1043;
constexpr int IDC_LOBBY_MESSAGE = 1044;
constexpr int IDC_LOBBY_MESSAGES = 1045;
constexpr int IDC_LOBBY_USERS = 1046;
constexpr int IDC_LOBBY_INFO = 1047;
constexpr int IDC_LOBBY_FRIEND = 1049;
constexpr int IDC_LOBBY_MUTE = 1050;
constexpr int IDC_LOBBY_FILTER = 1051;
constexpr int IDC_LOBBY_REFRESH = 1052;
constexpr int IDC_LOBBY_OPPONENT = 1076;
constexpr int IDC_LOBBY_UNREGISTER = 1125;
constexpr int IDC_LOBBY_DELETE = 1126;
constexpr int IDC_LOBBY_PURGE = 1127;
constexpr int IDC_LOBBY_PREFERENCES = 1128;
constexpr int IDC_LOBBY_LABEL_AVAILABLE = 1129;
constexpr int IDC_LOBBY_LABEL_DND = 1130;
constexpr int IDC_LOBBY_LABEL_HELP = 1131;
constexpr int IDC_LOBBY_AVAILABLE = 1137;
constexpr int IDC_LOBBY_DND = 1138;
constexpr int IDC_LOBBY_HELP = 1139;

// Registers every dialog resource with the window system (idempotent).
void RegisterDialogResources();

} // namespace agent::resources
