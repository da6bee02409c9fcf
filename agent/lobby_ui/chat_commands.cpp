// Chat invitations and player information started from the lobby: the
// chat command (1042), the information command (1047) and the answer to a
// stored chat invitation (a double click on it in the message list).
#include "agent/state/gpd.h"
#include "agent/state/notices.h"
#include "agent/state/text_table.h"
#include "agent/lobby/chat.h"
#include "agent/lobby/dispatcher.h"
#include "agent/lobby/duel_link.h"
#include "agent/lobby/lobby_notices.h"
#include "agent/state/net_state.h"
#include "agent/lobby/players.h"
#include "agent/messages/message_store.h"
#include "agent/transport/transport.h"
#include "agent/lobby_ui/chat_window.h"
#include "agent/lobby_ui/lobby_commands.h"
#include "agent/lobby_ui/message_dialogs.h"
#include "agent/lobby_ui/player_info_dialog.h"
#include "agent/lobby_ui/user_list.h"
#include "platform/window/controls.h"
#include "platform/window/dialog.h"

#include <string>

namespace agent::ui {

using agent::core::gpd;

namespace {

    // Queues a system notice named by a text-table key (second argument 0); LiteralNotice below
    // passes 1 with text that was already loaded or formatted.
    void Notice(const char* key)
    {
        agent::core::QueueNotice(key, 0, agent::core::NOTICE_SYSTEM);
    }

    void LiteralNotice(const std::string& text)
    {
        agent::core::QueueNotice(text.c_str(), 1, agent::core::NOTICE_SYSTEM);
    }

    // Without a user list the count is 0, so every command here treats a missing list as an empty
    // selection.
    int SelectedCount(Hwnd lobby)
    {
        Hwnd list = UserListOf(lobby);
        return list ? platform::window::ListViewGetSelectedCount(list) : 0;
    }

    // Asks the user whether to join `requester`'s chat in the accept/decline
    // dialog; true to join.
    bool AskToJoinChat(const std::string& requester)
    {
        // The first string of the CHATDIALOGPROMPT entry is the prompt shown under the requester's
        // name.
        auto prompt = agent::core::LoadText("CHATDIALOGPROMPT");
        return AcceptDeclineDialog(requester, prompt[0]) == agent::lobby::ACCEPT_DIALOG_ACCEPT;
    }

} // namespace

// Needs exactly one selected row: none, several, or a row that could not be taken all give the
// same ERROR012 notice.
void CommandChatInvitation(Hwnd lobby)
{
    if (SelectedCount(lobby) != 1) {
        Notice("ERROR012");
        return;
    }
    UserRow row;
    if (!TakeSelectedUserRow(UserListOf(lobby), row)) {
        Notice("ERROR012");
        return;
    }
    uint32_t localId = gpd.m_dpidLocal.load();
    if (row.dpid == localId) {
        Notice("SELF_CHAT");
        return;
    }
    // The window opener is passed as a callback, so InviteToChat opens the chat window only when
    // it needs it; of its results only Full is reported here.
    agent::lobby::ChatInviteResult result = agent::lobby::InviteToChat(
        row.dpid, agent::lobby::LocalScreenName(), localId, [] { return OpenChatWindow(); });
    if (result == agent::lobby::ChatInviteResult::Full)
        Notice("CHATFULL");
}

// With nothing selected it stays silent; with several it shows the second string of the ERROR015
// entry.
void CommandPlayerInfo(Hwnd lobby)
{
    int count = SelectedCount(lobby);
    if (count == 0)
        return;
    if (count > 1) {
        LiteralNotice(agent::core::LoadText("ERROR015")[1]);
        return;
    }
    SelectedUserRow selected = GetSelectedUserRow(UserListOf(lobby));
    if (selected.row == nullptr)
        return;
    uint32_t playerId = selected.row->dpid;
    int image = selected.image;
    // Only the id and the image index are needed, so the row's text is released before the dialog
    // opens.
    selected.text.reset();
    (void)OpenPlayerInfoDialog(playerId, image);
}

// recordNumber counts from 1 and the global message file from 0, so record 1 deletes entry 0.
void OpenStoredChatInvitation(Hwnd, int recordNumber, const agent::messages::MessageRecord& record)
{
    // While an accept/decline dialog is open, that dialog is raised and the stored invitation is
    // left as it is.
    if (AcceptDeclineDialogOpen()) {
        RaiseAcceptDeclineDialog();
        return;
    }
    (void)agent::messages::DeleteLoggedMessage(
        agent::messages::MESSAGE_FILE_GLOBAL, static_cast<uint32_t>(recordNumber - 1));
    agent::net::RefreshLobbyWindow();
    // The invitation is already gone, so the chat indicator is cleared whatever the answer turns
    // out to be.
    agent::lobby::SetIndicator(agent::lobby::INDICATOR_CHAT, 0);
    std::string requester = agent::messages::MessageFromName(record);
    // A nonzero probe result means the requester is not reachable: the user gets NOT_ONLINE with
    // the requester's name, and nothing is sent.
    if (agent::lobby::ProbePlayer(record.dpidFrom) != 0) {
        agent::net::RefreshLobbyWindow();
        LiteralNotice(agent::lobby::FormatSectionText("NOT_ONLINE", 0, requester));
        return;
    }
    if (!AskToJoinChat(requester)) {
        agent::lobby::DeclineChat(record.dpidFrom);
        return;
    }
    // One chat window serves one chat: joining another leaves the one open.
    if (agent::lobby::ChatWindowExists())
        LeaveChat();
    // When the window cannot be created, JoinChat is never called, so the requester is not told of
    // a join.
    if (OpenChatWindow() != 0)
        return;
    agent::lobby::JoinChat(record.dpidFrom);
}

} // namespace agent::ui
