// Duel invitations and private messages started from the lobby: the register
// button (1041), the message button (1044), and a double click on a stored
// duel invitation or private message. The network side is the lobby's
// (invitations.h); these read the user list, open the dialogs and start the
// invitation threads.
#include "agent/state/debug_log.h"
#include "agent/state/gpd.h"
#include "agent/state/text_table.h"
#include "agent/window/wardling.h"
#include "agent/lobby/dispatcher.h"
#include "agent/lobby/invitations.h"
#include "agent/lobby/lobby_notices.h"
#include "agent/messages/message_store.h"
#include "agent/transport/transport.h"
#include "agent/lobby_ui/lobby_commands.h"
#include "agent/lobby_ui/message_dialogs.h"
#include "agent/lobby_ui/user_list.h"
#include "platform/kernel/threads.h"
#include "platform/window/controls.h"
#include "platform/window/dialog.h"

#include <atomic>
#include <string>

namespace agent::ui {

using agent::core::gpd;
using agent::messages::MessageRecord;

namespace {

    constexpr agent::core::LogSource Log { "WdlDialogProc" };

    // Set while an invitation thread runs: one at a time.
    std::atomic<bool> s_registerBusy { false };

    // The row the user picked, with the selection taken away. Runs on the
    // invitation thread: the list is read through the user list's bounded
    // requests to the lobby's thread, never by a plain send.
    agent::lobby::InviteeChoice TakeSelection(Hwnd lobby)
    {
        agent::lobby::InviteeChoice choice;
        Hwnd list = UserListOf(lobby);
        if (!list)
            return choice;
        choice.selectedCount = SelectedUserRowCount(list);
        UserRow row;
        if (choice.selectedCount != 1 || !TakeSelectedUserRow(list, row))
            return choice;
        choice.playerId = row.dpid;
        choice.name = agent::lobby::FieldText(row.szScreenName);
        return choice;
    }

    bool IsSelf(uint32_t playerId)
    {
        return playerId != 0 && playerId == gpd.m_dpidLocal;
    }

    Hwnd AgentWindow()
    {
        return agent::core::GetSharedWindow(agent::core::SharedWindow::Agent);
    }

    // Raises the read or write dialog when it is open; true then.
    bool RaiseIfOpen(agent::core::SharedWindow which)
    {
        Hwnd open = agent::core::GetSharedWindow(which);
        if (!open)
            return false;
        platform::window::BringWindowToTop(open);
        return true;
    }

    // Writes a message to `to` in the write dialog and sends it.
    void WriteAndSend(MessageRecord& record, uint32_t to)
    {
        if (RaiseIfOpen(agent::core::SharedWindow::MessageWrite))
            return;
        agent::messages::SetMessageText(record, "");
        if (WriteMessageDialog(record, AgentWindow()) != platform::window::IDOK)
            return;
        std::string title = agent::lobby::FormatSectionText(
            "MISC_DIALOG_TITLES", 1, agent::messages::MessageFromName(record));
        Log(title.c_str(), agent::core::LOG_PROGRESS, __LINE__);
        // The player may have left while the message was being written.
        if (agent::lobby::SendPrivateMessage(to, agent::messages::MessageText(record)) != 0)
            agent::lobby::PostLiteralNotice(
                agent::lobby::FormatSectionText("NOT_ONLINE", 0, agent::messages::MessageFromName(record)));
        agent::net::RefreshLobbyWindow();
    }

    // Deletes the message the read dialog showed. The list's record number
    // can name another record by now (an invitation withdrawn while the
    // dialog was open compacts the file), so the record itself is the key.
    void DeleteStored(int recordNumber, const MessageRecord& record)
    {
        (void)agent::messages::DeleteLoggedMessageRecord(
            agent::messages::MESSAGE_FILE_GLOBAL, static_cast<uint32_t>(recordNumber - 1), record);
        agent::net::RefreshLobbyWindow();
    }

} // namespace

void CommandRegister(Hwnd lobby)
{
    bool idle = false;
    if (!s_registerBusy.compare_exchange_strong(idle, true))
        return;
    bool started = platform::kernel::StartBackgroundThread([lobby] {
        agent::lobby::InviteThread([lobby] { return TakeSelection(lobby); });
        s_registerBusy = false;
    });
    if (!started)
        s_registerBusy = false;
}

void CommandPrivateMessage(Hwnd lobby)
{
    Hwnd list = UserListOf(lobby);
    UserRow row;
    if (!list || platform::window::ListViewGetSelectedCount(list) == 0 || !TakeSelectedUserRow(list, row)) {
        agent::lobby::PostSystemNotice("ERROR011");
        return;
    }
    if (IsSelf(row.dpid)) {
        agent::lobby::PostSystemNotice("SELF_MESSAGE");
        return;
    }
    MessageRecord record = agent::messages::MakeMessageRecord(
        agent::messages::MSG_TEXT, row.dpid, agent::lobby::FieldText(row.szScreenName).c_str(), "");
    WriteAndSend(record, row.dpid);
}

void OpenStoredDuelInvitation(Hwnd, int, const MessageRecord& record)
{
    if (gpd.m_bAvailable == 0 || AcceptDeclineDialogOpen()) {
        agent::lobby::PostLiteralNotice(agent::core::LoadText("INVITE_TEXT")[4]);
        return;
    }
    uint32_t inviter = record.dpidFrom;
    std::string name = agent::messages::MessageFromName(record);
    (void)platform::kernel::StartBackgroundThread(
        [inviter, name] { agent::lobby::AnswerInviteThread(inviter, name); });
}

void OpenStoredPrivateMessage(Hwnd, int recordNumber, const MessageRecord& record)
{
    if (RaiseIfOpen(agent::core::SharedWindow::MessageRead))
        return;
    int answer = ReadMessageDialog(record, AgentWindow());
    if (answer == READ_DELETE) {
        DeleteStored(recordNumber, record);
        return;
    }
    if (answer != READ_REPLY)
        return;
    DeleteStored(recordNumber, record);
    std::string from = agent::messages::MessageFromName(record);
    if (agent::lobby::ProbePlayer(record.dpidFrom) != 0) {
        agent::lobby::PostLiteralNotice(agent::lobby::FormatSectionText("NOT_ONLINE", 0, from));
        return;
    }
    MessageRecord reply = record;
    WriteAndSend(reply, record.dpidFrom);
}

} // namespace agent::ui
