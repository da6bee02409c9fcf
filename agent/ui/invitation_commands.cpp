// Duel invitations and private messages started from the lobby.
#include "agent/ui/lobby_commands.h"

namespace agent::ui {

void CommandRegister(Hwnd)
{
}
void CommandPrivateMessage(Hwnd)
{
}
void OpenStoredDuelInvitation(Hwnd, int, const agent::messages::MessageRecord&)
{
}
void OpenStoredPrivateMessage(Hwnd, int, const agent::messages::MessageRecord&)
{
}

} // namespace agent::ui
