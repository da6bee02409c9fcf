// The player filter panel (152). A modeless dialog owned by the lobby window,
// on the main thread; the message loop offers it its keyboard messages (the
// Escape key closes it). A toggle flips its bit and asks the lobby to rebuild
// its user list, which then shows only the rows that pass the filter; so the
// two counts follow the list while the panel is open.
#include "agent/lobby_ui/filter_panel.h"

#include "agent/state/gpd.h"
#include "agent/state/text_table.h"
#include "agent/window/wardling.h"
#include "agent/graphics/palette.h"
#include "agent/graphics/theme.h"
#include "agent/session/session.h"
#include "agent/transport/transport.h"
#include "agent/resources/dialogs.h"
#include "agent/lobby_ui/dialog_skin.h"
#include "agent/lobby_ui/lobby_commands.h"
#include "agent/lobby_ui/lobby_drawing.h"
#include "agent/lobby_ui/user_list.h"
#include "platform/window/controls.h"
#include "platform/window/dialog.h"

#include <array>
#include <cstdio>
#include <string>

namespace agent::ui {

using namespace platform::window;
using agent::core::gpd;
using platform::gdi::ColourRef;
using platform::gdi::Rect;
using platform::gdi::Rgb;

namespace {
    constexpr int PANEL_WIDTH = 120;
    constexpr int PANEL_HEIGHT = 420;
    constexpr DialogSkin PANEL_SKIN { agent::graphics::PICTURE_FILTER, { 0, 0, PANEL_WIDTH, PANEL_HEIGHT } };

    // Sent to the panel to retake its counts.
    constexpr uint32_t WM_FILTER_COUNTS = WM_USER + 152;
    // The counts are also retaken this often (ms) while the panel is open:
    // players come and go, and the user list narrows after each toggle.
    constexpr uintptr_t COUNT_TIMER_ID = 1;
    constexpr uint32_t COUNT_TIMER_MS = 1000;

    constexpr ColourRef BLACK = Rgb(0, 0, 0);
    constexpr ColourRef WHITE = Rgb(255, 255, 255);
    constexpr ColourRef LIGHT_GREY = Rgb(200, 200, 200);

    // A text control: where it goes, its string of "FLTDLG_LABELS" (-1: a
    // count, set from the session), and its text colour.
    struct PanelText {
        int id;
        Rect rect;
        int label;
        ColourRef colour;
    };
    constexpr std::array<PanelText, 18> PANEL_TEXTS { {
        { 1138, Rect::FromXywh(9, 11, 101, 19), 0, BLACK },
        { 1166, Rect::FromXywh(9, 32, 100, 15), 1, WHITE },
        { 1139, Rect::FromXywh(30, 47, 80, 15), 2, LIGHT_GREY },
        { 1141, Rect::FromXywh(30, 68, 80, 15), 3, LIGHT_GREY },
        { 1167, Rect::FromXywh(9, 90, 100, 15), 4, WHITE },
        { 1142, Rect::FromXywh(30, 108, 80, 15), 5, LIGHT_GREY },
        { 1143, Rect::FromXywh(30, 128, 80, 15), 6, LIGHT_GREY },
        { 1144, Rect::FromXywh(30, 149, 80, 15), 7, LIGHT_GREY },
        { 1145, Rect::FromXywh(30, 182, 80, 15), 8, LIGHT_GREY },
        { 1146, Rect::FromXywh(30, 203, 80, 15), 9, LIGHT_GREY },
        { 1147, Rect::FromXywh(30, 223, 80, 15), 10, LIGHT_GREY },
        { 1148, Rect::FromXywh(9, 250, 60, 15), 11, LIGHT_GREY },
        { 1149, Rect::FromXywh(9, 272, 60, 15), 12, LIGHT_GREY },
        { 1150, Rect::FromXywh(9, 294, 60, 15), 13, LIGHT_GREY },
        { 1151, Rect::FromXywh(9, 320, 100, 15), 14, WHITE },
        { agent::resources::IDC_FILTER_PLAYERS_ONLINE, Rect::FromXywh(10, 337, 100, 19), -1, BLACK },
        { 1152, Rect::FromXywh(9, 359, 100, 15), 15, WHITE },
        { agent::resources::IDC_FILTER_ROWS_SHOWN, Rect::FromXywh(10, 376, 100, 19), -1, BLACK },
    } };

    // The toggles' rows on the panel, in id order; all at x 9, one toggle
    // picture in size.
    constexpr std::array<int, FILTER_TOGGLE_COUNT> TOGGLE_TOPS { 47, 68, 108, 128, 149, 182, 203, 223 };
    constexpr int TOGGLE_LEFT = 9;

    // The filter toggles are toggles 3 to 10 of the lobby's drawing.
    constexpr int FIRST_FILTER_TOGGLE_NUMBER = 3;
    static_assert(FIRST_FILTER_TOGGLE_NUMBER + FILTER_TOGGLE_COUNT == TOGGLE_COUNT);

    Hwnd LobbyOf(Hwnd panel)
    {
        return reinterpret_cast<Hwnd>(GetWindowLongPtr(panel, GWLP_USERDATA));
    }

    std::string CountText(long count)
    {
        char text[24];
        std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(count));
        return text;
    }

    // Sets a text only when it changed, so the timer does not repaint.
    void SetTextIfChanged(Hwnd panel, int id, const std::string& text)
    {
        char shown[64] {};
        GetDlgItemText(panel, id, shown, sizeof shown);
        if (text != shown)
            SetDlgItemText(panel, id, text);
    }

    // The rows the lobby's user list shows; empty while no session runs (the
    // list then holds the ways to connect, not players).
    std::string RowsShownText(Hwnd lobby)
    {
        Hwnd list = lobby ? UserListOf(lobby) : nullptr;
        if (!list || gpd.m_bIsDPRunning.load() == 0)
            return "";
        return CountText(ListViewGetItemCount(list));
    }

    // Players in the session; empty when none is counted.
    std::string PlayersOnlineText()
    {
        int32_t users = gpd.m_nUsers.load();
        return gpd.m_bIsDPRunning.load() != 0 && users > 0 ? CountText(users) : "";
    }

    void ShowCounts(Hwnd panel)
    {
        SetTextIfChanged(panel, agent::resources::IDC_FILTER_ROWS_SHOWN, RowsShownText(LobbyOf(panel)));
        SetTextIfChanged(panel, agent::resources::IDC_FILTER_PLAYERS_ONLINE, PlayersOnlineText());
    }

    void LayoutFilterControls(Hwnd panel)
    {
        for (const PanelText& text : PANEL_TEXTS)
            MoveWindow(GetDlgItem(panel, text.id), text.rect.left, text.rect.top, text.rect.Width(),
                text.rect.Height(), false);
        for (int i = 0; i < FILTER_TOGGLE_COUNT; ++i)
            MoveWindow(GetDlgItem(panel, FILTER_TOGGLE_FIRST_ID + i), TOGGLE_LEFT, TOGGLE_TOPS[i],
                TOGGLE_WIDTH, TOGGLE_HEIGHT, false);
    }

    void InitFilterPanel(Hwnd panel, Hwnd lobby)
    {
        SetWindowLongPtr(panel, GWLP_USERDATA, reinterpret_cast<LParam>(lobby));
        Rect lobbyRect;
        if (lobby && GetWindowRect(lobby, lobbyRect) == 0) {
            Rect place = FilterPanelPlace(lobbyRect, GetSystemMetrics(SM_CXSCREEN));
            MoveWindow(panel, place.left, place.top, place.Width(), place.Height(), false);
        }
        agent::core::TextSection labels = agent::core::LoadText("FLTDLG_LABELS");
        for (const PanelText& text : PANEL_TEXTS)
            if (text.label >= 0)
                SetDlgItemText(panel, text.id, labels[text.label]);
        // The rows first: counting the players does not change the list.
        SetDlgItemText(panel, agent::resources::IDC_FILTER_ROWS_SHOWN, RowsShownText(lobby));
        bool counted = gpd.m_bIsDPRunning.load() != 0 && agent::net::CountPlayersOnline() != 0;
        SetDlgItemText(panel, agent::resources::IDC_FILTER_PLAYERS_ONLINE,
            counted ? CountText(gpd.m_nUsers.load()) : std::string());
        LayoutFilterControls(panel);
        SetTimer(panel, COUNT_TIMER_ID, COUNT_TIMER_MS);
    }

    intptr_t OnDrawItem(Hwnd panel, const DrawItemStruct* item)
    {
        if (!item || FilterBitOfToggle(static_cast<int>(item->controlId)) == 0 || !item->hdc)
            return 0;
        agent::graphics::RealizeProgramPalette(*item->hdc, true);
        DrawToggle(
            *item, FIRST_FILTER_TOGGLE_NUMBER + static_cast<int>(item->controlId) - FILTER_TOGGLE_FIRST_ID);
        SetWindowLongPtr(panel, DWLP_MSGRESULT, 1);
        return 1;
    }

    LResult ColourStatic(Hdc hdc, Hwnd control)
    {
        int id = GetDlgCtrlID(control);
        ColourRef colour = LIGHT_GREY;
        for (const PanelText& text : PANEL_TEXTS)
            if (text.id == id)
                colour = text.colour;
        return TextOnPicture(hdc, colour);
    }

    intptr_t OnCommand(Hwnd panel, int id)
    {
        if (id == IDCANCEL) {
            DestroyWindow(panel);
            return 1;
        }
        uint32_t bit = FilterBitOfToggle(id);
        if (bit == 0)
            return 0;
        FlipFilterFlags(bit);
        InvalidateRect(GetDlgItem(panel, id), nullptr, false);
        // The user list narrows or widens to the new filter.
        agent::net::RefreshLobbyWindow();
        return 1;
    }
} // namespace

Rect FilterPanelPlace(const Rect& lobby, int32_t screenWidth)
{
    int32_t left = lobby.left - PANEL_WIDTH;
    // No room on the left: a panel partly off the screen could not be used.
    if (left < 0 && lobby.right + PANEL_WIDTH <= screenWidth)
        left = lobby.right;
    else if (left < 0)
        left = 0;
    return Rect::FromXywh(left, lobby.top, PANEL_WIDTH, PANEL_HEIGHT);
}

void UpdateFilterPanelCounts()
{
    if (Hwnd panel = FilterPanel())
        PostMessage(panel, WM_FILTER_COUNTS, 0, 0);
}

Hwnd FilterPanel()
{
    return agent::core::GetSharedWindow(agent::core::SharedWindow::FilterPanel);
}

void ToggleFilterPanel(Hwnd lobby)
{
    if (Hwnd panel = FilterPanel()) {
        DestroyWindow(panel);
        return;
    }
    Hwnd panel = CreateDialogParam(
        agent::resources::DIALOG_FILTER_PANEL, lobby, &FilterPanelProc, reinterpret_cast<LParam>(lobby));
    if (!panel)
        return;
    agent::core::SetSharedWindow(agent::core::SharedWindow::FilterPanel, panel);
    ShowWindow(panel, SW_SHOW);
    UpdateWindow(panel);
}

intptr_t FilterPanelProc(Hwnd panel, uint32_t message, WParam wParam, LParam lParam)
{
    intptr_t skinResult = 0;
    if (HandleDialogSkinMessage(panel, message, wParam, lParam, PANEL_SKIN, skinResult))
        return skinResult;
    switch (message) {
    case WM_INITDIALOG:
        InitFilterPanel(panel, reinterpret_cast<Hwnd>(lParam));
        return 1;
    case WM_CTLCOLORSTATIC:
        return ColourStatic(reinterpret_cast<Hdc>(wParam), reinterpret_cast<Hwnd>(lParam));
    case WM_DRAWITEM:
        return OnDrawItem(panel, reinterpret_cast<const DrawItemStruct*>(lParam));
    case WM_COMMAND:
        return OnCommand(panel, static_cast<int>(LoWord(wParam)));
    case WM_TIMER:
    case WM_FILTER_COUNTS:
        ShowCounts(panel);
        return 1;
    case WM_DESTROY:
        KillTimer(panel, COUNT_TIMER_ID);
        if (FilterPanel() == panel)
            agent::core::SetSharedWindow(agent::core::SharedWindow::FilterPanel, nullptr);
        return 0;
    default:
        return 0;
    }
}

} // namespace agent::ui
