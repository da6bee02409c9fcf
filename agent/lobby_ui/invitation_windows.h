// The windows of duel invitations and the duel itself: the inviter's waiting
// dialog (158), the auto-concede count-down (159), the forfeit prompt (160)
// and the taunt bar (129). Each runs modally on the worker thread that opens
// it; the receive side ends them through the hooks installed here.
#pragma once

#include <string>

namespace agent::ui {

// Installs the duel dialogs, the accept/decline dialog and the taunt bar into
// the duel link's window hooks and the interface threads' services. Called
// once at start-up, before the agent runs.
void InstallInvitationWindows();

// Starts the taunt prompt thread (the agent window's taunt keys).
void StartTauntPrompt();

// The dialogs, modally on the calling thread.
// The waiting dialog for the invited player `name`: DUEL_DIALOG_CANCEL when
// the player withdrew, DUEL_DIALOG_OK or WAITING_DIALOG_REFUSED when the
// receive side ended it.
int RunWaitingDialog(const std::string& name);
// The count-down; returns when it closes.
void RunCountdownDialog();
// The forfeit prompt: DUEL_DIALOG_OK or DUEL_DIALOG_CANCEL.
int RunForfeitPrompt();
// The taunt bar: true when it ended with "send", the text then in `text`.
bool RunTauntBar(std::string& text);

} // namespace agent::ui
