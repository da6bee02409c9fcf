// The three small modal dialogs of stored messages and invitations: reading a
// private message (123), writing one (124) and accepting or declining an
// invitation (125). They send nothing and change no file; the opener acts on
// the button that ended them.
#pragma once

#include "agent/messages/message_record.h"
#include "platform/window/window.h"

#include <string>

namespace agent::ui {

// How the read dialog ends: reply, delete, or close (IDCANCEL).
constexpr int READ_REPLY = 1055;
constexpr int READ_DELETE = 1056;

// Shows `record` modally on the calling thread; returns READ_REPLY,
// READ_DELETE or IDCANCEL (-1 when the dialog could not be made).
int ReadMessageDialog(const agent::messages::MessageRecord& record, platform::window::Hwnd owner);
// Lets the user type a message to the player named in `record.szFrom`; on IDOK
// the typed text (at most 255 characters) is in `record.szText`. Returns IDOK
// or IDCANCEL.
int WriteMessageDialog(agent::messages::MessageRecord& record, platform::window::Hwnd owner);
// Asks whether to accept the invitation of `name`; `prompt` holds one %s for
// the name. Returns 1066 (accept), 1067 (decline) or IDCANCEL.
int AcceptDeclineDialog(const std::string& name, const std::string& prompt);

// The accept/decline dialog while it is shown (any thread).
[[nodiscard]] bool AcceptDeclineDialogOpen();
// Ends the open accept/decline dialog with `result` (any thread).
void CloseAcceptDeclineDialog(int result);
// Brings the open accept/decline dialog to the top (any thread).
void RaiseAcceptDeclineDialog();

// The read dialog's date line: "<month>, <day>, <year>, at hh:mm " on a
// 12-hour clock (hours 13 to 23 less 12), then string 0 of "AMPM" for hours
// up to 12 and string 1 after.
[[nodiscard]] std::string MessageDateLine(const agent::messages::MessageTime& time);

} // namespace agent::ui
