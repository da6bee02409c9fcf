// The lobby's commands that need no dialog of their own: connect and
// disconnect, close, the message list's notifications, friend and mute,
// the filter panel, refresh, unregister, delete and purge of stored
// messages, preferences and the status toggles. Each only starts the work;
// the session, store and badge modules do it. Those with dialogs of their
// own are behind lobby_commands.h.
#include "agent/state/debug_log.h"
#include "agent/state/gpd.h"
#include "agent/state/interface_block.h"
#include "agent/state/notices.h"
#include "agent/state/text_table.h"
#include "agent/window/wardling.h"
#include "agent/lobby/badges.h"
#include "agent/lobby/duel_link.h"
#include "agent/state/net_state.h"
#include "protocol/wire/player_records.h"
#include "agent/lobby/players.h"
#include "agent/messages/message_store.h"
#include "agent/session/session.h"
#include "agent/session/shutdown.h"
#include "agent/resources/dialogs.h"
#include "agent/lobby_ui/lobby_commands.h"
#include "agent/lobby_ui/lobby_list.h"
#include "agent/lobby_ui/lobby_window.h"
#include "agent/lobby_ui/user_list.h"
#include "platform/window/controls.h"
#include "platform/window/dialog.h"

#include <array>

namespace agent::ui {

using namespace platform::window;
using namespace agent::resources;
using agent::core::gpd;

namespace {
    constexpr const char* MODULE = "WdlDialogProc";

    // Queues the text-table key `key` as a system notice with 0 as its second argument;
    // PostWelcome queues ready-made text with 1 instead.
    void Notice(const char* key)
    {
        agent::core::QueueNotice(key, 0, agent::core::NOTICE_SYSTEM);
    }

    // What each connection type runs and says when it worked.
    struct ConnectProcedure {
        ConnectionType type;
        int (*connect)();
        const char* welcome;
    };
    // CommandConnect finds an entry by its `type`, not by its position, so the order of entries
    // does not matter. A `connect` that returns 0 has connected. TCP/IP and IPX share the same
    // welcome.
    constexpr std::array<ConnectProcedure, CONNECTION_TYPE_COUNT> CONNECT_PROCEDURES { {
        { ConnectionType::TcpIp, [] { return agent::net::ConnectTcpIp(); }, "NETWORKWELCOME" },
        { ConnectionType::Modem, [] { return agent::net::ConnectModem(); }, "MODEMWELCOME" },
        { ConnectionType::Ipx, [] { return agent::net::ConnectIpx(); }, "NETWORKWELCOME" },
    } };

    // Only "NETWORKWELCOME" is personalised: the first line of its text gets the local screen name
    // through WithName. Any other key, such as "MODEMWELCOME", is queued unchanged as a key. For
    // example, a modem connect queues "MODEMWELCOME", while an IPX connect queues the loaded
    // network text with the name filled in.
    void PostWelcome(const char* key)
    {
        if (std::string_view(key) != "NETWORKWELCOME") {
            Notice(key);
            return;
        }
        std::string text
            = agent::core::WithName(agent::core::LoadText(key)[0], agent::lobby::LocalScreenName());
        agent::core::QueueNotice(text.c_str(), 1, agent::core::NOTICE_SYSTEM);
    }

    // The session ends as when the server ends it: taken down, a duel in
    // progress counted as a disconnect, the opponent let go, the game told.
    void EndSession()
    {
        // A failed shutdown is only logged. The steps below still run, so the agent's state goes
        // down even when the session object was not released.
        if (agent::net::ShutdownNetwork() != 0)
            agent::core::WriteDebugString(
                "The session object could not be released", agent::core::LOG_ERROR, MODULE, __LINE__);
        // The duel flag is read here, before it is cleared below. Clearing it first would lose the
        // disconnect on the active record.
        if (agent::core::TestInterfaceFlags(agent::core::ISDUELACTIVE))
            agent::lobby::AddDisconnectToActiveRecord();
        if (gpd.m_bOpponentRegistered.load() != 0)
            agent::lobby::UnregisterOpponent(0);
        agent::core::ClearInterfaceFlags(agent::core::ISNETALIVE | agent::core::ISDUELACTIVE);
    }

    // The lobby is replaced around every connect and disconnect: the
    // procedures' own dialogs show over the agent window, and the new lobby
    // is built for the state the session is then in. `lobby` is gone on return.
    void CommandConnect(Hwnd lobby)
    {
        // While the network is up, this same button disconnects. The lobby is hidden around
        // EndSession and then shown again, so it is rebuilt in its not-connected form.
        if (agent::core::IsNetworkUp()) {
            if (gpd.m_bOpponentRegistered.load() != 0)
                agent::lobby::UnregisterOpponent(1);
            agent::core::ShowLobby(0);
            EndSession();
            agent::core::ShowLobby(1);
            return;
        }
        Hwnd list = UserListOf(lobby);
        // No selected row means no way to connect was chosen: ERROR008 is queued and the lobby is
        // shown again.
        if (!list || ListViewGetSelectedCount(list) == 0) {
            Notice("ERROR008");
            agent::core::ShowLobby(1);
            return;
        }
        SelectedUserRow selected = GetSelectedUserRow(list);
        ConnectionType type;
        // A selected row that is not a connection row ends the command without a notice.
        if (!ConnectionTypeOfRow(selected.param, type))
            return;
        for (const ConnectProcedure& procedure : CONNECT_PROCEDURES) {
            if (procedure.type != type)
                continue;
            agent::core::ShowLobby(0);
            // A non-zero result from the procedure means the connect failed, and ERROR009 is
            // queued in place of the welcome.
            if (procedure.connect() == 0)
                PostWelcome(procedure.welcome);
            else
                Notice("ERROR009");
            agent::core::ShowLobby(1);
            return;
        }
    }

    void CommandClose()
    {
        agent::core::ShowLobby(0);
        agent::core::ShowAgentWindow(1);
    }

    // Returns 0 and sets `data` to the selected line's item data when a line is selected. Returns
    // 1, with `data` untouched, when the message box is missing or nothing is selected.
    int SelectedMessage(Hwnd lobby, LParam& data)
    {
        Hwnd box = GetDlgItem(lobby, IDC_LOBBY_MESSAGES);
        LResult index = box ? SendMessage(box, LB_GETCURSEL, 0, 0) : LB_ERR;
        if (index == LB_ERR)
            return 1;
        data = SendMessage(box, LB_GETITEMDATA, static_cast<WParam>(index), 0);
        return 0;
    }

    void OpenStoredMessage(Hwnd lobby)
    {
        LParam data = 0;
        // Item data of 0 or below marks a line that stands for no stored record. Positive data is
        // the record's 1-based number in the global file.
        if (SelectedMessage(lobby, data) != 0 || data <= 0)
            return;
        int number = static_cast<int>(data);
        agent::messages::MessageRecord record;
        int read = agent::messages::ReadLoggedMessage(
            agent::messages::MESSAGE_FILE_GLOBAL, static_cast<uint32_t>(number), record);
        // Only a file that cannot be opened is reported (ERROR013). Any other result that is not
        // STORE_OK ends quietly.
        if (read == agent::messages::STORE_CANNOT_OPEN) {
            Notice("ERROR013");
            return;
        }
        // The list was filled from an earlier state of a file that has since
        // lost every record: there is nothing to open.
        if (read != agent::messages::STORE_OK)
            return;
        // Each stored kind opens in its own module's dialog. Records of any other kind are
        // ignored.
        switch (record.dwKind) {
        case agent::messages::MSG_CHAT_INVITE:
            OpenStoredChatInvitation(lobby, number, record);
            return;
        case agent::messages::MSG_DUEL_INVITE:
            OpenStoredDuelInvitation(lobby, number, record);
            return;
        case agent::messages::MSG_TEXT:
            OpenStoredPrivateMessage(lobby, number, record);
            return;
        default:
            return;
        }
    }

    void OnMessageList(Hwnd lobby, uint32_t code)
    {
        // Delete is enabled only while a line is selected. The item data read here is not used.
        if (code == LBN_SELCHANGE) {
            LParam data = 0;
            if (Hwnd button = GetDlgItem(lobby, IDC_LOBBY_DELETE))
                EnableWindow(button, SelectedMessage(lobby, data) == 0);
        } else if (code == LBN_DBLCLK) {
            OpenStoredMessage(lobby);
        }
    }

    // Compares the row's image with the image of each protected badge kind, so a protected badge
    // is recognised by how the row shows it.
    bool IsProtectedImage(int image)
    {
        for (uint32_t kind = 0; kind < agent::lobby::BADGE_KIND_COUNT; ++kind)
            if (agent::lobby::IsProtectedBadge(kind) && BadgeImageIndex(kind) == image)
                return true;
        return false;
    }

    void SetRowImage(Hwnd list, int index, int image)
    {
        // Only the image is set (LVIF_IMAGE). The row's text and its owned user record stay as
        // they are.
        ListViewItem item;
        item.mask = LVIF_IMAGE;
        item.item = index;
        item.image = image;
        SendMessage(list, LVM_SETITEM, 0, reinterpret_cast<LParam>(&item));
    }

    // Friend (1049) and mute (1050): one badge per name, so setting one
    // replaces the other; players with a reputation badge are left alone.
    void CommandBadge(Hwnd lobby, uint32_t kind)
    {
        Hwnd list = UserListOf(lobby);
        if (!list || ListViewGetSelectedCount(list) == 0)
            return;
        SelectedUserRow selected = GetSelectedUserRow(list);
        // The command needs a user row (a connection row gives no `row`) that is not the local
        // player.
        if (!selected.row || selected.row->dpid == gpd.m_dpidLocal.load())
            return;
        if (IsProtectedImage(selected.image)) {
            Notice("NOBADGEMUTE");
            return;
        }
        // ToggleBadge returns 1 when the badge is now set. The row then shows that kind's image;
        // otherwise it shows the image for no badge.
        bool set = agent::lobby::ToggleBadge(selected.row->szScreenName.data(), kind) == 1;
        SetRowImage(list, selected.index, BadgeImageIndex(set ? kind : agent::lobby::BADGE_NONE));
        if (kind != agent::lobby::BADGE_FRIEND)
            return;
        // Only the friend badge drives indicator 2. Setting a friend turns it on; clearing one
        // leaves it on only while another row still shows a friend.
        agent::lobby::SetIndicator(2, set ? 1 : static_cast<uint32_t>(AnyFriendRow(list)));
    }

    void CommandRefresh(Hwnd lobby)
    {
        // A refresh already running, or a start that returns 1, is only logged. When a refresh is
        // already busy, StartRefreshUserList is not called at all.
        if (IsRefreshBusy() || StartRefreshUserList(lobby) == 1)
            agent::core::WriteDebugString(
                "Preventing happy-click!", agent::core::LOG_PROGRESS, MODULE, __LINE__);
    }

    void CommandUnregister(Hwnd lobby)
    {
        // With no registered opponent there is nothing to unregister, and no notice is queued.
        if (gpd.m_bOpponentRegistered.load() == 0)
            return;
        // While the session runs the unregistering tells the user itself;
        // a second notice would only repeat it on the same line.
        bool told = gpd.m_bIsDPRunning.load() != 0;
        agent::lobby::UnregisterOpponent(1);
        if (!told)
            Notice("UNREGISTER");
        // Repaints the lobby and asks it to refresh, so the register and unregister controls show
        // the new state.
        InvalidateRect(lobby, nullptr, true);
        SendMessage(lobby, WM_LOBBY_REFRESH, 0, 0);
    }

    void CommandDeleteMessage(Hwnd lobby)
    {
        LParam data = 0;
        if (SelectedMessage(lobby, data) != 0 || data <= 0)
            return;
        // Item data counts from 1, and the delete is called with one less. For example, a line
        // with data 3 deletes at 2.
        agent::messages::DeleteLoggedMessage(
            agent::messages::MESSAGE_FILE_GLOBAL, static_cast<uint32_t>(data - 1));
        SendMessage(lobby, WM_LOBBY_REFRESH, 0, 0);
    }

    void CommandPurge(Hwnd lobby)
    {
        // Removes the whole global message file, then refreshes the lobby so its list is emptied.
        agent::messages::DeleteMessageFile(agent::messages::MESSAGE_FILE_GLOBAL);
        SendMessage(lobby, WM_LOBBY_REFRESH, 0, 0);
    }

    void Redraw(Hwnd lobby, int id)
    {
        // Invalidates without erasing the background; each toggle repaints its whole picture from
        // the skin.
        if (Hwnd control = GetDlgItem(lobby, id))
            InvalidateRect(control, nullptr, false);
    }

    void CommandStatusToggle(Hwnd lobby, int id)
    {
        // All three toggles are redrawn, because pressing one can clear another's bit.
        // SetPlayerData then runs after the flags are stored.
        gpd.m_dwStatusFlags = PressStatusToggle(gpd.m_dwStatusFlags.load(), id);
        for (int toggle : { IDC_LOBBY_AVAILABLE, IDC_LOBBY_DND, IDC_LOBBY_HELP })
            Redraw(lobby, toggle);
        agent::lobby::SetPlayerData();
    }

    bool IsButton(int id)
    {
        // Every control except the message list and the user list counts as a button and acts only
        // on BN_CLICKED.
        return id != IDC_LOBBY_MESSAGES && id != IDC_LOBBY_USERS;
    }
}

// Available (A) and Help (H) can be on together, and turning either on clears DND. Turning DND on
// clears both A and H. Pressing a toggle that is on clears only its own bit, and any other id
// leaves the flags unchanged. For example, A|H pressed with DND gives DND, and DND then pressed
// with Available gives A.
uint32_t PressStatusToggle(uint32_t flags, int id)
{
    using agent::lobby::STATUS_FLAG_A;
    using agent::lobby::STATUS_FLAG_DND;
    using agent::lobby::STATUS_FLAG_H;
    switch (id) {
    case IDC_LOBBY_AVAILABLE:
        return (flags & STATUS_FLAG_A) ? flags & ~STATUS_FLAG_A : (flags & ~STATUS_FLAG_DND) | STATUS_FLAG_A;
    case IDC_LOBBY_HELP:
        return (flags & STATUS_FLAG_H) ? flags & ~STATUS_FLAG_H : (flags & ~STATUS_FLAG_DND) | STATUS_FLAG_H;
    case IDC_LOBBY_DND:
        return (flags & STATUS_FLAG_DND) ? flags & ~STATUS_FLAG_DND
                                         : (flags & ~(STATUS_FLAG_A | STATUS_FLAG_H)) | STATUS_FLAG_DND;
    default:
        return flags;
    }
}

void OnLobbyCommand(Hwnd lobby, int id, uint32_t code)
{
    // Buttons act on a click; the list box reports its own codes.
    if (IsButton(id) && code != BN_CLICKED)
        return;
    // Ids with no case, such as the user list, are ignored.
    switch (id) {
    case IDC_LOBBY_CONNECT:
        CommandConnect(lobby);
        return;
    case IDC_LOBBY_REGISTER:
        CommandRegister(lobby);
        return;
    case IDC_LOBBY_CHAT:
        CommandChatInvitation(lobby);
        return;
    case IDC_LOBBY_CLOSE:
        CommandClose();
        return;
    case IDC_LOBBY_MESSAGE:
        CommandPrivateMessage(lobby);
        return;
    case IDC_LOBBY_MESSAGES:
        OnMessageList(lobby, code);
        return;
    case IDC_LOBBY_INFO:
        CommandPlayerInfo(lobby);
        return;
    case IDC_LOBBY_FRIEND:
        CommandBadge(lobby, agent::lobby::BADGE_FRIEND);
        return;
    case IDC_LOBBY_MUTE:
        CommandBadge(lobby, agent::lobby::BADGE_MUTED);
        return;
    case IDC_LOBBY_FILTER:
        ToggleFilterPanel(lobby);
        return;
    case IDC_LOBBY_REFRESH:
        CommandRefresh(lobby);
        return;
    case IDC_LOBBY_UNREGISTER:
        CommandUnregister(lobby);
        return;
    case IDC_LOBBY_DELETE:
        CommandDeleteMessage(lobby);
        return;
    case IDC_LOBBY_PURGE:
        CommandPurge(lobby);
        return;
    case IDC_LOBBY_PREFERENCES:
        ShowPreferencesDialog();
        return;
    case IDC_LOBBY_AVAILABLE:
    case IDC_LOBBY_DND:
    case IDC_LOBBY_HELP:
        CommandStatusToggle(lobby, id);
        return;
    default:
        return;
    }
}

} // namespace agent::ui
