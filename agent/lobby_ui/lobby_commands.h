// The lobby's commands whose dialogs and windows live beside the lobby
// window. The lobby's window procedure calls them on the main thread with
// its own handle; each reads the user list's selection itself (user_list.h),
// and posts its own notices. They are kept apart so that each feature's
// dialogs can grow without touching the lobby window.
#pragma once

#include "agent/messages/message_record.h"
#include "platform/window/window.h"

namespace agent::ui {

using platform::window::Hwnd;

// --- Duel invitations and private messages (invitation_commands.cpp).
// 1041: starts the invitation of the selected user to a duel.
void CommandRegister(Hwnd lobby);
// 1044: writes a private message to the selected user.
void CommandPrivateMessage(Hwnd lobby);
// A double click on a stored duel invitation (kind 1) or private message
// (kind 2); `recordNumber` is its 1-based number in the message file.
void OpenStoredDuelInvitation(Hwnd lobby, int recordNumber, const agent::messages::MessageRecord& record);
void OpenStoredPrivateMessage(Hwnd lobby, int recordNumber, const agent::messages::MessageRecord& record);

// --- Chat and player information (chat_commands.cpp).
// 1042: invites the selected user to a chat.
void CommandChatInvitation(Hwnd lobby);
// 1047: opens the information dialog of the selected user.
void CommandPlayerInfo(Hwnd lobby);
// A double click on a stored chat invitation (kind 0).
void OpenStoredChatInvitation(Hwnd lobby, int recordNumber, const agent::messages::MessageRecord& record);

// --- Preferences and the filter panel (preferences_dialog.cpp, filter_panel.cpp).
// 1128 and the agent window's "Options...": opens the preferences dialog, or
// raises it when it is already open.
void ShowPreferencesDialog();
// 1051: opens the filter panel beside the lobby, or closes it when open.
void ToggleFilterPanel(Hwnd lobby);
// The filter panel's handle, null when it is closed.
[[nodiscard]] Hwnd FilterPanel();

} // namespace agent::ui
