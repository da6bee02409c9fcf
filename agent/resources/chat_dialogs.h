// Dialog templates of the chat window and the player information dialog,
// registered by their resource numbers. Both are moved and sized to fixed
// pixel rectangles when they open, so the template rectangles only matter
// until then; their texts come from the text files.
#pragma once

namespace agent::resources {

// The chat window: transcript, participant list, input line and a hidden
// default button so that Enter sends.
constexpr int DIALOG_CHAT = 157;
constexpr int IDC_CHAT_INPUT = 1180;
constexpr int IDC_CHAT_TRANSCRIPT = 1181;
constexpr int IDC_CHAT_PARTICIPANTS = 1182;

// The player information dialog: eleven titles and eleven values.
constexpr int DIALOG_PLAYER_INFO = 134;
constexpr int IDC_INFO_TITLE_FIRST = 1101; // 1101 to 1111
constexpr int IDC_INFO_TITLE_LAST = 1111;
constexpr int IDC_INFO_SCREEN_NAME = 1006;
constexpr int IDC_INFO_REAL_NAME = 1007;
constexpr int IDC_INFO_EMAIL = 1112;
constexpr int IDC_INFO_QUOTE = 1113;
constexpr int IDC_INFO_SKILL = 1114;
constexpr int IDC_INFO_OVERALL_RECORD = 1115;
constexpr int IDC_INFO_QTL_RECORD = 1116;
constexpr int IDC_INFO_QTL_RANKING = 1117;
constexpr int IDC_INFO_CONCEDE_RATE = 1118;
constexpr int IDC_INFO_DISCONNECT_RATE = 1119;
constexpr int IDC_INFO_DATE = 1120;

// Registers both templates with the window system (idempotent).
void RegisterChatDialogResources();

} // namespace agent::resources
