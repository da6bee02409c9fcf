// The lobby window's procedure: creation, the two states, layout, painting,
// palette, drag, owner drawing, column sort, the refresh timer and the
// refresh step. Its commands are in lobby_commands_local.cpp and, for those
// with dialogs of their own, behind lobby_commands.h.
#include "agent/lobby_ui/lobby_window.h"

#include "agent/window/agent_window.h"
#include "agent/state/debug_log.h"
#include "agent/state/gpd.h"
#include "agent/state/interface_services.h"
#include "agent/state/notices.h"
#include "agent/state/options.h"
#include "agent/state/text_table.h"
#include "agent/window/wardling.h"
#include "agent/graphics/paint.h"
#include "agent/graphics/palette.h"
#include "agent/graphics/theme.h"
#include "agent/lobby/chat.h"
#include "agent/lobby/duel_link.h"
#include "agent/state/net_state.h"
#include "agent/messages/message_store.h"
#include "agent/transport/transport.h"
#include "agent/resources/dialogs.h"
#include "agent/lobby_ui/lobby_drawing.h"
#include "agent/lobby_ui/lobby_list.h"
#include "agent/lobby_ui/user_list.h"
#include "platform/window/controls.h"
#include "platform/window/dialog.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <string>

namespace agent::ui {

using namespace platform::window;
using namespace agent::resources;
using agent::core::gpd;
using platform::gdi::Rect;

namespace {
    constexpr const char* MODULE = "WdlDialogProc";

    // Where each control goes (client pixels), so that it lines up with the
    // background picture. The opponent line keeps its template place.
    struct ControlPlace {
        int id;
        int32_t x, y, width, height;
    };
    constexpr std::array<ControlPlace, 22> LAYOUT { {
        { IDC_LOBBY_USERS, 21, 45, 324, 170 },
        { IDC_LOBBY_MESSAGES, 21, 300, 392, 99 },
        { IDC_LOBBY_CONNECT, 376, 158, 83, 22 },
        { IDC_LOBBY_MESSAGE, 30, 227, 86, 22 },
        { IDC_LOBBY_REGISTER, 141, 227, 86, 22 },
        { IDC_LOBBY_FRIEND, 252, 227, 86, 22 },
        { IDC_LOBBY_FILTER, 363, 227, 86, 22 },
        { IDC_LOBBY_INFO, 30, 263, 86, 22 },
        { IDC_LOBBY_CHAT, 141, 263, 86, 22 },
        { IDC_LOBBY_MUTE, 252, 263, 86, 22 },
        { IDC_LOBBY_REFRESH, 363, 263, 86, 22 },
        { IDC_LOBBY_UNREGISTER, 272, 16, 89, 21 },
        { IDC_LOBBY_DELETE, 422, 307, 77, 24 },
        { IDC_LOBBY_PURGE, 422, 338, 77, 24 },
        { IDC_LOBBY_PREFERENCES, 422, 369, 77, 24 },
        { IDC_LOBBY_CLOSE, 486, 18, 16, 15 },
        { IDC_LOBBY_AVAILABLE, 459, 88, 17, 15 },
        { IDC_LOBBY_DND, 459, 109, 17, 15 },
        { IDC_LOBBY_HELP, 459, 131, 17, 15 },
        { IDC_LOBBY_LABEL_AVAILABLE, 357, 90, 85, 20 },
        { IDC_LOBBY_LABEL_DND, 357, 112, 85, 20 },
        { IDC_LOBBY_LABEL_HELP, 357, 133, 85, 20 },
    } };

    // Face of each owner-drawn command button in the button sheet.
    struct CommandFace {
        int id;
        int face;
    };
    constexpr int FACE_CONNECT = 12;
    constexpr int FACE_DISCONNECT = 13;
    constexpr std::array<CommandFace, 13> FACES { {
        { IDC_LOBBY_REGISTER, 1 },
        { IDC_LOBBY_CHAT, 5 },
        { IDC_LOBBY_MESSAGE, 0 },
        { IDC_LOBBY_INFO, 4 },
        { IDC_LOBBY_DELETE, 8 },
        { IDC_LOBBY_PURGE, 9 },
        { IDC_LOBBY_PREFERENCES, 10 },
        { IDC_LOBBY_FRIEND, 2 },
        { IDC_LOBBY_MUTE, 6 },
        { IDC_LOBBY_FILTER, 3 },
        { IDC_LOBBY_REFRESH, 14 },
        { IDC_LOBBY_UNREGISTER, 11 },
        { IDC_LOBBY_CONNECT, FACE_CONNECT },
    } };

    // The user commands that need a session; enabled together while connected.
    constexpr std::array<int, 7> SESSION_COMMANDS { IDC_LOBBY_MESSAGE, IDC_LOBBY_INFO, IDC_LOBBY_FRIEND,
        IDC_LOBBY_MUTE, IDC_LOBBY_REFRESH, IDC_LOBBY_FILTER, IDC_LOBBY_CHAT };

    // Colours of the user list (palette-relative) and of the message list
    // (palette entries), and of the version text.
    constexpr platform::gdi::ColourRef USER_LIST_BACKGROUND = 0x024A3230;
    constexpr platform::gdi::ColourRef USER_LIST_TEXT = 0x02D0F0F7;
    constexpr platform::gdi::ColourRef MESSAGE_LIST_TEXT = 0x010000FF;
    constexpr platform::gdi::ColourRef MESSAGE_LIST_BACKGROUND = 0x0100000F;
    constexpr platform::gdi::ColourRef VERSION_TEXT_COLOUR = 0x0000C0C0;
    constexpr int32_t VERSION_X = 21;
    constexpr int32_t VERSION_Y = 398;

    // Written on the main thread (the lobby's), read by the hooks anywhere.
    std::atomic<int> s_autoRefresh { 0 };
    // The buttons' captions, read when the window opens: the lobby draws its
    // thirteen faces on every repaint, and reading the text file for each
    // was most of the cost of a paint. Used on the main thread only.
    agent::core::TextSection s_buttonCaptions;
    std::atomic<uintptr_t> s_timer { 0 };

    void Log(const char* text, uint32_t level, int line)
    {
        agent::core::WriteDebugString(text, level, MODULE, line);
    }

    bool IsConnected()
    {
        return agent::core::IsNetworkUp();
    }

    bool IsRegistered()
    {
        return gpd.m_bOpponentRegistered.load() != 0;
    }

    void Enable(Hwnd lobby, int id, bool enable)
    {
        if (Hwnd control = GetDlgItem(lobby, id))
            EnableWindow(control, enable);
    }

    // Inviting to a chat needs the local side to host it: with no chat window
    // the invitation opens a chat hosted here; with one open, only its host
    // may invite, and a member of someone else's chat finds the button
    // disabled.
    void ApplyChatButtonRule(Hwnd lobby)
    {
        Enable(lobby, IDC_LOBBY_CHAT, !agent::lobby::ChatWindowExists() || agent::lobby::IsChatHost());
    }

    void CentreLobby(Hwnd lobby)
    {
        agent::core::ScreenSize screen = agent::core::GetScreenSize();
        MoveWindow(lobby, screen.width / 2 - LOBBY_WIDTH / 2, screen.height / 2 - LOBBY_HEIGHT / 2,
            LOBBY_WIDTH, LOBBY_HEIGHT, true);
    }

    // The opponent line keeps its template place, but ends before the
    // unregister button beside it: in a font wider than the template's it
    // would reach under the button.
    constexpr int32_t OPPONENT_LINE_RIGHT = 268;

    void LayoutLobbyControls(Hwnd lobby)
    {
        for (const ControlPlace& place : LAYOUT)
            if (Hwnd control = GetDlgItem(lobby, place.id))
                MoveWindow(control, place.x, place.y, place.width, place.height, true);
        Hwnd line = GetDlgItem(lobby, IDC_LOBBY_OPPONENT);
        Rect rect;
        if (!line || GetWindowRect(line, rect) != WINDOW_OK)
            return;
        Point topLeft { rect.left, rect.top };
        ScreenToClient(lobby, topLeft);
        if (topLeft.x + rect.Width() > OPPONENT_LINE_RIGHT)
            MoveWindow(line, topLeft.x, topLeft.y, std::max(0, OPPONENT_LINE_RIGHT - topLeft.x),
                rect.Height(), true);
    }

    void SetRegisterText(Hwnd lobby)
    {
        SetDlgItemText(
            lobby, IDC_LOBBY_REGISTER, agent::core::LoadText("BUTTON_REGISTER")[IsRegistered() ? 1 : 0]);
    }

    // The opponent line names the opponent while one is registered.
    void SetOpponentLine(Hwnd lobby)
    {
        agent::core::TextSection texts = agent::core::LoadText("OPPONENTSTAT");
        if (!IsRegistered()) {
            SetDlgItemText(lobby, IDC_LOBBY_OPPONENT, texts[1]);
            Enable(lobby, IDC_LOBBY_UNREGISTER, false);
            return;
        }
        std::string name;
        {
            std::lock_guard lock(gpd.m_playerLock);
            name = gpd.m_szOpponentName.data();
        }
        SetDlgItemText(lobby, IDC_LOBBY_OPPONENT, agent::core::WithName(texts[0], name));
        Enable(lobby, IDC_LOBBY_UNREGISTER, true);
    }

    void ShowConnectedButtons(Hwnd lobby)
    {
        SetDlgItemText(lobby, IDC_LOBBY_CONNECT, agent::core::LoadText("BUTTON_DISCONNECT")[0]);
        Enable(lobby, IDC_LOBBY_REGISTER, !IsRegistered());
        for (int id : SESSION_COMMANDS)
            Enable(lobby, id, true);
        s_autoRefresh = 1;
        ApplyChatButtonRule(lobby);
        SetOpponentLine(lobby);
    }

    void ShowOfflineButtons(Hwnd lobby)
    {
        SetDlgItemText(lobby, IDC_LOBBY_CONNECT, agent::core::LoadText("BUTTON_CONNECT")[0]);
        for (int id : SESSION_COMMANDS)
            Enable(lobby, id, false);
        Enable(lobby, IDC_LOBBY_REGISTER, false);
        s_autoRefresh = 0;
        SetDlgItemText(lobby, IDC_LOBBY_OPPONENT, "");
        Enable(lobby, IDC_LOBBY_UNREGISTER, false);
        SetRegisterText(lobby);
    }

    // The message list box, as the store fills it.
    class MessageListBox final : public agent::messages::MessageListSink {
    public:
        explicit MessageListBox(Hwnd box)
            : m_box(box)
        {
        }
        void Clear() override { SendMessage(m_box, LB_RESETCONTENT, 0, 0); }
        void AddLine(const char* text, uint32_t itemData) override
        {
            LResult index = SendMessage(m_box, LB_ADDSTRING, 0, reinterpret_cast<LParam>(text));
            if (index >= 0)
                SendMessage(m_box, LB_SETITEMDATA, static_cast<WParam>(index), static_cast<LParam>(itemData));
        }

    private:
        Hwnd m_box;
    };

    void RefillMessageList(Hwnd lobby)
    {
        Hwnd box = GetDlgItem(lobby, IDC_LOBBY_MESSAGES);
        if (!box) {
            agent::messages::FillMessageList(nullptr);
            return;
        }
        MessageListBox sink(box);
        agent::messages::FillMessageList(&sink);
        // Nothing is selected after a refill, so there is nothing to delete.
        Enable(lobby, IDC_LOBBY_DELETE, SendMessage(box, LB_GETCURSEL, 0, 0) != LB_ERR);
    }

    void RealiseInto(Hwnd window, bool background)
    {
        Hdc hdc = GetDC(window);
        if (!hdc)
            return;
        int changed = agent::graphics::RealizeProgramPalette(*hdc, background);
        ReleaseDC(window, hdc);
        if (changed > 0)
            InvalidateRect(window, nullptr, true);
    }

    void InitLobby(Hwnd lobby)
    {
        agent::core::SetSharedWindow(agent::core::SharedWindow::Lobby, lobby);
        SetUserListLobby(lobby);
        SetFocus(GetDlgItem(lobby, IDC_LOBBY_MESSAGE));
        Hwnd list = UserListOf(lobby);
        if (CreateBadgeImageList(list) != 0)
            Log("Could not build the badge images", agent::core::LOG_ERROR, __LINE__);
        SetWindowText(lobby, agent::core::LoadText("WDLDLGTITLE")[0]);
        CentreLobby(lobby);
        if (list) {
            RealiseInto(list, true);
            SendMessage(list, LVM_SETBKCOLOR, 0, USER_LIST_BACKGROUND);
            SendMessage(list, LVM_SETTEXTBKCOLOR, 0, USER_LIST_BACKGROUND);
            SendMessage(list, LVM_SETTEXTCOLOR, 0, USER_LIST_TEXT);
        }
        // Each owner-drawn button's window text is the caption it draws, so
        // automation and assistive tools read what the player sees. The
        // connect and challenge buttons change their texts with the state
        // (ShowConnectedButtons, SetRegisterText).
        for (const CommandFace& face : FACES)
            if (face.id != IDC_LOBBY_CONNECT && face.id != IDC_LOBBY_REGISTER)
                SetDlgItemText(lobby, face.id, s_buttonCaptions[face.face]);
        agent::core::TextSection labels = agent::core::LoadText("WDLDLG_TEXTLABELS");
        SetDlgItemText(lobby, IDC_LOBBY_LABEL_AVAILABLE, labels[0]);
        SetDlgItemText(lobby, IDC_LOBBY_LABEL_DND, labels[1]);
        SetDlgItemText(lobby, IDC_LOBBY_LABEL_HELP, labels[2]);
        // The labels share their narrow column with the toggles: the small
        // font of the button captions fits them where the dialog's does not.
        if (auto font = agent::core::SmallFont())
            for (int id : { IDC_LOBBY_LABEL_AVAILABLE, IDC_LOBBY_LABEL_DND, IDC_LOBBY_LABEL_HELP })
                SetWindowFont(GetDlgItem(lobby, id), font, false);
        Enable(lobby, IDC_LOBBY_REGISTER, !IsRegistered());
        Enable(lobby, IDC_LOBBY_FILTER, false);
        ApplyChatButtonRule(lobby);
        LayoutLobbyControls(lobby);
        if (Hwnd message = GetDlgItem(lobby, IDC_LOBBY_MESSAGE)) {
            InvalidateRect(message, nullptr, true);
            UpdateWindow(message);
        }
        s_timer = SetTimer(lobby, IDT_LOBBY_REFRESH, LOBBY_REFRESH_PERIOD_MS);
    }

    // The list as the state wants it, built afresh.
    void RebuildListColumns(Hwnd lobby, bool connected)
    {
        Hwnd list = UserListOf(lobby);
        if (!list)
            return;
        ClearLobbyList(list);
        if (connected)
            ShowUserColumns(list);
        else
            ShowConnectionTypes(list);
    }

    void OnShown(Hwnd lobby)
    {
        Hwnd list = UserListOf(lobby);
        if (list)
            ClearLobbyList(list);
        RefillMessageList(lobby);
        CentreLobby(lobby);
        SetRegisterText(lobby);
        if (IsConnected()) {
            ShowConnectedButtons(lobby);
            if (list)
                ShowUserColumns(list);
            if (StartRefreshUserList(lobby) == 2)
                Log("Could not start the user list refresh", agent::core::LOG_ERROR, __LINE__);
            return;
        }
        ShowOfflineButtons(lobby);
        if (list)
            ShowConnectionTypes(list);
    }

    void OnDestroyed(Hwnd lobby)
    {
        if (Hwnd list = UserListOf(lobby)) {
            SaveLobbyColumnWidths(list);
            // The rows' records are the rows' own; the list view does not
            // free item data when it goes.
            FreeUserRows(list);
        }
        agent::core::SetSharedWindow(agent::core::SharedWindow::Lobby, nullptr);
        SetUserListLobby(nullptr);
        ForgetBadgeImageList();
        s_autoRefresh = 0;
        agent::core::ShowAgentWindow(1);
        if (s_timer.load() != 0) {
            KillTimer(lobby, IDT_LOBBY_REFRESH);
            s_timer = 0;
        }
    }

    void EraseLobby(Hwnd lobby, Hdc hdc)
    {
        agent::graphics::RealizeProgramPalette(*hdc, true);
        Rect client;
        GetClientRect(lobby, client);
        auto background = agent::graphics::ThemePicture(agent::graphics::PICTURE_LOBBY_BACKGROUND);
        agent::graphics::PaintPicture(*hdc, client, background.get(),
            Rect { 0, 0, LOBBY_WIDTH, LOBBY_HEIGHT }, agent::graphics::ProgramPalette());
        hdc->SetBackgroundMode(platform::gdi::BackgroundMode::Transparent);
        hdc->SetTextColour(VERSION_TEXT_COLOUR);
        hdc->SetTextAlign(platform::gdi::TEXT_ALIGN_TOP | platform::gdi::TEXT_ALIGN_LEFT);
        if (auto font = agent::core::SmallFont())
            hdc->SelectFont(font);
        hdc->TextOut(VERSION_X, VERSION_Y, agent::core::VERSION_TEXT);
    }

    LResult StaticColours(Hdc hdc)
    {
        agent::graphics::RealizeProgramPalette(*hdc, true);
        hdc->SetTextColour(platform::gdi::Rgb(255, 255, 255));
        hdc->SetBackgroundMode(platform::gdi::BackgroundMode::Transparent);
        return BrushResult(platform::gdi::GetStockBrush(platform::gdi::StockBrush::Hollow).get());
    }

    LResult MessageListColours(Hdc hdc)
    {
        agent::graphics::RealizeProgramPalette(*hdc, false);
        hdc->SetTextColour(MESSAGE_LIST_TEXT);
        hdc->SetBackgroundColour(MESSAGE_LIST_BACKGROUND);
        hdc->SetBackgroundMode(platform::gdi::BackgroundMode::Opaque);
        return BrushResult(agent::core::GetProgramBrush(agent::core::ProgramBrush::LobbyList).get());
    }

    void DrawLobbyItem(const DrawItemStruct& item)
    {
        if (!item.hdc)
            return;
        agent::graphics::RealizeProgramPalette(*item.hdc, true);
        int id = static_cast<int>(item.controlId);
        switch (id) {
        case IDC_LOBBY_CLOSE:
            DrawCloseBox(item);
            return;
        case IDC_LOBBY_AVAILABLE:
            DrawToggle(item, 0);
            return;
        case IDC_LOBBY_DND:
            DrawToggle(item, 1);
            return;
        case IDC_LOBBY_HELP:
            DrawToggle(item, 2);
            return;
        case IDC_LOBBY_CONNECT:
            DrawButtonFace(item, IsConnected() ? FACE_DISCONNECT : FACE_CONNECT, &s_buttonCaptions);
            return;
        default:
            for (const CommandFace& face : FACES)
                if (face.id == id)
                    DrawButtonFace(item, face.face, &s_buttonCaptions);
            return;
        }
    }

    void OnNotify(Hwnd lobby, const NotifyHeader* header)
    {
        if (!header || header->idFrom != static_cast<uintptr_t>(IDC_LOBBY_USERS)
            || header->code != LVN_COLUMNCLICK)
            return;
        const auto* view = reinterpret_cast<const NmListView*>(header);
        if (view->subItem >= 0 && view->subItem <= 2)
            SetSortColumn(view->subItem);
        SortUserList(UserListOf(lobby));
    }

    // Sets the dialog's answer for a message whose answer is not the
    // procedure's result.
    intptr_t Answer(Hwnd dialog, LResult value)
    {
        SetWindowLongPtr(dialog, DWLP_MSGRESULT, value);
        return 1;
    }
}

int LobbyAutoRefresh()
{
    return s_autoRefresh.load();
}

Hwnd LobbyWindow()
{
    return agent::core::GetSharedWindow(agent::core::SharedWindow::Lobby);
}

void RefreshLobby(Hwnd lobby)
{
    if (!lobby)
        return;
    Enable(lobby, IDC_LOBBY_REGISTER, !IsRegistered());
    Enable(lobby, IDC_LOBBY_UNREGISTER, IsRegistered());
    ApplyChatButtonRule(lobby);
    bool connected = IsConnected();
    if (connected) {
        ShowConnectedButtons(lobby);
    } else {
        ShowOfflineButtons(lobby);
    }
    Hwnd list = UserListOf(lobby);
    // A session that began or ended while the window was open changes what
    // the list is for: its columns follow the state as the shown step
    // builds them.
    if (list && LobbyListShowsUsers(list) != connected)
        RebuildListColumns(lobby, connected);
    if (connected && list)
        RebuildUserList(list);
    RefillMessageList(lobby);
    InvalidateRect(GetDlgItem(lobby, IDC_LOBBY_CONNECT), nullptr, false);
}

void RedrawLobby()
{
    // Only marked here: the lobby's thread paints it when it is free, so a
    // caller on another thread never waits for it.
    if (Hwnd lobby = LobbyWindow())
        InvalidateRect(lobby, nullptr, true);
}

void RequestLobbyRefresh()
{
    Hwnd lobby = LobbyWindow();
    if (!lobby)
        return;
    if (IsWindowOfThisThread(lobby))
        SendMessage(lobby, WM_LOBBY_REFRESH, 0, 0);
    else
        PostMessage(lobby, WM_LOBBY_REFRESH, 0, 0);
}

intptr_t LobbyDialogProc(Hwnd dialog, uint32_t message, WParam wParam, LParam lParam)
{
    LResult paletteResult = 0;
    if (agent::core::HandleProgramPaletteMessage(dialog, message, wParam, paletteResult))
        return Answer(dialog, paletteResult);
    switch (message) {
    case WM_INITDIALOG:
        s_buttonCaptions = agent::core::LoadText("WDLDLG_BUTTONS");
        InitLobby(dialog);
        return 0;
    case WM_SHOWWINDOW:
        if (wParam)
            OnShown(dialog);
        else if (Hwnd list = UserListOf(dialog))
            SaveLobbyColumnWidths(list);
        return 0;
    case WM_DESTROY:
        OnDestroyed(dialog);
        return 0;
    case WM_ERASEBKGND:
        EraseLobby(dialog, reinterpret_cast<Hdc>(wParam));
        return Answer(dialog, 1);
    case WM_CTLCOLORSTATIC:
        return StaticColours(reinterpret_cast<Hdc>(wParam));
    case WM_CTLCOLORLISTBOX:
        return MessageListColours(reinterpret_cast<Hdc>(wParam));
    case WM_LBUTTONDOWN:
        // The window has no caption: the whole surface drags it.
        SendMessage(dialog, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
        return 1;
    case WM_DRAWITEM:
        DrawLobbyItem(*reinterpret_cast<const DrawItemStruct*>(lParam));
        return 1;
    case WM_NOTIFY:
        OnNotify(dialog, reinterpret_cast<const NotifyHeader*>(lParam));
        return 1;
    case WM_TIMER:
        if (wParam == IDT_LOBBY_REFRESH && s_autoRefresh.load() == 1)
            OnLobbyCommand(dialog, IDC_LOBBY_REFRESH, BN_CLICKED);
        return 1;
    case WM_LOBBY_REFRESH:
        if (Hwnd list = UserListOf(dialog))
            SaveLobbyColumnWidths(list);
        RefreshLobby(dialog);
        return 1;
    case WM_COMMAND:
        OnLobbyCommand(dialog, static_cast<int>(LoWord(wParam)), HiWord(wParam));
        return 1;
    default:
        return 0;
    }
}

void ShowLobbyWindow(int open)
{
    Hwnd lobby = LobbyWindow();
    if (!open) {
        if (lobby)
            DestroyWindow(lobby);
        agent::core::SetSharedWindow(agent::core::SharedWindow::Lobby, nullptr);
        // A rebuild still running finds the window gone and ends.
        JoinRefreshThreads();
        agent::core::ShowAgentWindow(1);
        return;
    }
    if (!lobby) {
        ReleaseCapture();
        lobby = CreateDialogParam(DIALOG_LOBBY,
            agent::core::GetSharedWindow(agent::core::SharedWindow::Agent), &LobbyDialogProc, 0);
        if (!lobby) {
            Log("Could not create the Wardling's dialog box", agent::core::LOG_ERROR, __LINE__);
            return;
        }
        agent::core::SetSharedWindow(agent::core::SharedWindow::Lobby, lobby);
        agent::core::ShowAgentWindow(0);
    }
    ShowWindow(lobby, SW_SHOW);
}

void InstallLobbyWindow()
{
    agent::core::UpdateWardlingServices(
        [](agent::core::WardlingServices& services) { services.showLobby = &ShowLobbyWindow; });
    InstallUserListHooks();
    agent::net::UpdateTransportWindowHooks(
        [](agent::net::TransportWindowHooks& hooks) { hooks.refreshLobby = &RequestLobbyRefresh; });
    agent::core::UpdateInterfaceServices([](agent::core::InterfaceServices& services) {
        services.refreshLobby = [] {
            RedrawLobby();
            RequestLobbyRefresh();
        };
    });
    agent::lobby::UpdateDuelWindowHooks(
        [](agent::lobby::DuelWindowHooks& hooks) { hooks.redrawLobby = &RedrawLobby; });
}

} // namespace agent::ui
