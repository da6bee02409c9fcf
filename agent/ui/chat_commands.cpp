// Chat invitations and player information started from the lobby.
#include "agent/ui/lobby_commands.h"

namespace agent::ui {

void CommandChatInvitation(Hwnd)
{
}
void CommandPlayerInfo(Hwnd)
{
}
void OpenStoredChatInvitation(Hwnd, int, const agent::messages::MessageRecord&)
{
}

} // namespace agent::ui
