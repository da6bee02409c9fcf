// The preferences dialog (130). It shows the options held in gpd and the
// AutoStart registry value, and changes them only on Apply; the badge list's
// Delete and Delete All change the badge file at once. The options file is
// written at shutdown, not here.
#include "agent/lobby_ui/preferences_dialog.h"

#include "agent/state/debug_log.h"
#include "agent/state/gpd.h"
#include "agent/window/notice_box.h"
#include "agent/state/notices.h"
#include "agent/state/settings.h"
#include "agent/state/text_table.h"
#include "agent/window/wardling.h"
#include "agent/graphics/theme.h"
#include "agent/lobby/badges.h"
#include "agent/state/net_state.h"
#include "agent/transport/transport.h"
#include "agent/resources/dialogs.h"
#include "agent/lobby_ui/dialog_skin.h"
#include "agent/lobby_ui/lobby_commands.h"
#include "platform/window/controls.h"
#include "platform/window/dialog.h"

#include <array>
#include <atomic>

namespace agent::ui {

using namespace platform::window;
using agent::core::gpd;
using platform::gdi::Rect;
namespace res = agent::resources;

namespace {
    // Module name given to WriteDebugString when the dialog cannot be created.
    constexpr const char* MODULE = "WdlDialogProc";

    // DialogBackground2.bmp, stretched over the dialog.
    constexpr DialogSkin PREF_SKIN { agent::graphics::PICTURE_DIALOG2, { 0, 0, 300, 180 } };
    // The dialog's client size in pixels. Taller than the picture: the badge
    // list needs room for a few rows, and the picture's title band stretches
    // to about y 12..53, where the title sits.
    constexpr int PREF_WIDTH = 320;
    constexpr int PREF_HEIGHT = 316;

    // Which string of section "PREFDLG" each control shows.
    struct ControlText {
        int id;
        int index;
    };
    // InitPreferences walks this table once after loading section "PREFDLG". Index 12 serves
    // twice: here for the title control, and as the window's own title through
    // PREF_WINDOW_TITLE_TEXT.
    constexpr std::array<ControlText, 10> PREF_TEXTS { {
        { res::IDC_PREF_AUTOCONNECT, 0 },
        { res::IDC_PREF_SYSTEM_MESSAGES, 1 },
        { res::IDC_PREF_SOUNDS, 2 },
        { res::IDC_PREF_BADGE_LABEL, 3 },
        { res::IDC_PREF_DELETE, 6 },
        { res::IDC_PREF_DELETE_ALL, 7 },
        { IDOK, 8 },
        { IDCANCEL, 9 },
        { res::IDC_PREF_TITLE, 12 },
        { res::IDC_PREF_AUTOSTART, 13 },
    } };
    // Indexes in section "PREFDLG" of the badge list's two column headers. They are read only when
    // FillBadgeList is asked to add columns.
    constexpr int PREF_COLUMN_PLAYER_TEXT = 10;
    constexpr int PREF_COLUMN_BADGE_TEXT = 11;
    constexpr int PREF_WINDOW_TITLE_TEXT = 12;
    // Column widths in pixels: 120 + 98 = 218 of the list's 280-pixel width.
    constexpr int PREF_COLUMN_PLAYER_WIDTH = 120;
    constexpr int PREF_COLUMN_BADGE_WIDTH = 98;

    // Where each control sits, in pixels of the client area: the title in
    // the picture's band, the options below it, the list and its buttons.
    struct ControlPlace {
        int id;
        Rect rect;
    };
    // LayoutPreferences moves every control to these rectangles, replacing the dialog resource's
    // own placement. The button row spans y 284..306.
    constexpr std::array<ControlPlace, 11> PREF_LAYOUT { {
        { res::IDC_PREF_TITLE, Rect::FromXywh(18, 23, 240, 18) },
        { res::IDC_PREF_AUTOSTART, Rect::FromXywh(20, 62, 280, 17) },
        { res::IDC_PREF_AUTOCONNECT, Rect::FromXywh(20, 82, 280, 17) },
        { res::IDC_PREF_SYSTEM_MESSAGES, Rect::FromXywh(20, 102, 280, 17) },
        { res::IDC_PREF_SOUNDS, Rect::FromXywh(20, 122, 280, 17) },
        { res::IDC_PREF_BADGE_LABEL, Rect::FromXywh(20, 146, 280, 16) },
        { res::IDC_PREF_BADGE_LIST, Rect::FromXywh(20, 164, 280, 110) },
        { res::IDC_PREF_DELETE, Rect::FromXywh(20, 284, 62, 22) },
        { res::IDC_PREF_DELETE_ALL, Rect::FromXywh(88, 284, 76, 22) },
        { IDOK, Rect::FromXywh(174, 284, 60, 22) },
        { IDCANCEL, Rect::FromXywh(240, 284, 60, 22) },
    } };

    // Set on the main thread; read by tests and the automation's callers.
    std::atomic<Hwnd> g_dialog { nullptr };
    // Claimed by RunPreferences' exchange before the dialog window exists and cleared only after
    // DialogBoxParam returns. It therefore also covers the time in which g_dialog is still null; a
    // second request then returns without raising anything.
    std::atomic<bool> g_open { false };

    Hwnd BadgeList(Hwnd dialog)
    {
        return GetDlgItem(dialog, res::IDC_PREF_BADGE_LIST);
    }

    void SetCheck(Hwnd dialog, int id, bool on)
    {
        CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
    }

    // Any state other than checked, such as indeterminate, gives 0.
    int32_t Checked(Hwnd dialog, int id)
    {
        return IsDlgButtonChecked(dialog, id) == BST_CHECKED ? 1 : 0;
    }

    // Keeps the dialog's top-left corner, resizes it to 320 x 316, then places each control, with
    // no repaint on any of the moves.
    void LayoutPreferences(Hwnd dialog)
    {
        Rect window;
        GetWindowRect(dialog, window);
        MoveWindow(dialog, window.left, window.top, PREF_WIDTH, PREF_HEIGHT, false);
        for (const ControlPlace& place : PREF_LAYOUT)
            MoveWindow(GetDlgItem(dialog, place.id), place.rect.left, place.rect.top, place.rect.Width(),
                place.rect.Height(), false);
    }

    // Called from WM_INITDIALOG. The handle is recorded first so a raise request finds the dialog.
    // Centring comes after the resize so that the new size is what gets centred. The check boxes
    // start from the registry value and gpd, and the list gets its columns on this first fill.
    void InitPreferences(Hwnd dialog)
    {
        g_dialog = dialog;
        LayoutPreferences(dialog);
        agent::core::CentreBoxOnScreen(dialog);
        // Any non-zero AutoStart value shows as checked.
        SetCheck(dialog, res::IDC_PREF_AUTOSTART, agent::core::GetAutoStart() != 0);
        SetCheck(dialog, res::IDC_PREF_AUTOCONNECT, gpd.m_bAutoConnect.load() != 0);
        SetCheck(dialog, res::IDC_PREF_SYSTEM_MESSAGES, gpd.m_bShowSystemMessages.load() != 0);
        SetCheck(dialog, res::IDC_PREF_SOUNDS, gpd.m_bPlaySounds.load() != 0);
        FillBadgeList(BadgeList(dialog), true);
        agent::core::TextSection texts = agent::core::LoadText("PREFDLG");
        for (const ControlText& text : PREF_TEXTS)
            SetDlgItemText(dialog, text.id, texts[text.index]);
        SetWindowText(dialog, texts[PREF_WINDOW_TITLE_TEXT]);
    }

    // The check boxes are written back only here, so Cancel leaves gpd and the AutoStart value as
    // they were.
    void Apply(Hwnd dialog)
    {
        // Every button handler of this dialog clears the friend indicator first: Apply, Cancel and
        // both deletes.
        agent::lobby::SetIndicator(agent::lobby::INDICATOR_FRIEND, 0);
        agent::core::SetAutoStart(Checked(dialog, res::IDC_PREF_AUTOSTART));
        gpd.m_bAutoConnect = Checked(dialog, res::IDC_PREF_AUTOCONNECT);
        gpd.m_bShowSystemMessages = Checked(dialog, res::IDC_PREF_SYSTEM_MESSAGES);
        gpd.m_bPlaySounds = Checked(dialog, res::IDC_PREF_SOUNDS);
        EndDialog(dialog, IDOK);
    }

    void Cancel(Hwnd dialog)
    {
        agent::lobby::SetIndicator(agent::lobby::INDICATOR_FRIEND, 0);
        EndDialog(dialog, IDCANCEL);
    }

    // Removes the one selected player's badge. Reputation badges are not the
    // user's to remove (the friend and mute commands refuse them too), so
    // such a row stays and a notice says why.
    void DeleteSelected(Hwnd dialog)
    {
        agent::lobby::SetIndicator(agent::lobby::INDICATOR_FRIEND, 0);
        Hwnd list = BadgeList(dialog);
        // Acts only when exactly one row is selected; with none or several, nothing happens.
        if (ListViewGetSelectedCount(list) != 1)
            return;
        int row = ListViewGetNextItem(list, -1, LVNI_SELECTED);
        // The list copies the row's shown screen name into this zeroed 256-byte buffer, and
        // ClearBadge is then given that name.
        std::array<char, 256> name {};
        ListViewItem item;
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.item = row;
        item.text = name.data();
        item.textMax = static_cast<int>(name.size());
        if (row < 0 || !ListViewGetItem(list, item))
            return;
        // The row's item data is its badge kind, as FillBadgeList stored it.
        if (agent::lobby::IsProtectedBadge(static_cast<uint32_t>(item.param))) {
            agent::core::QueueNotice("NOBADGEDELETE", 0, agent::core::NOTICE_SYSTEM);
            return;
        }
        // The badge file is changed first, then the row is removed from this list.
        agent::lobby::ClearBadge(name.data());
        SendMessage(list, LVM_DELETEITEM, static_cast<WParam>(row), 0);
        // The lobby's row still shows the old badge until its list is rebuilt.
        agent::net::RefreshLobbyWindow();
    }

    // Removes the user's own badges from the file, empties the list and refills it from the file
    // without adding columns again. Any entries the file still holds afterwards are shown again.
    void DeleteAll(Hwnd dialog)
    {
        agent::lobby::SetIndicator(agent::lobby::INDICATOR_FRIEND, 0);
        agent::lobby::DeleteOwnBadges();
        Hwnd list = BadgeList(dialog);
        SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
        FillBadgeList(list, false);
        agent::net::RefreshLobbyWindow();
    }

    // Only the low word, the control id, is looked at, so any notification from these four buttons
    // acts. Other ids return 0 and are left to the dialog manager.
    intptr_t OnCommand(Hwnd dialog, int id)
    {
        switch (id) {
        case IDOK:
            Apply(dialog);
            return 1;
        case IDCANCEL:
            Cancel(dialog);
            return 1;
        case res::IDC_PREF_DELETE:
            DeleteSelected(dialog);
            return 1;
        case res::IDC_PREF_DELETE_ALL:
            DeleteAll(dialog);
            return 1;
        default:
            return 0;
        }
    }

    // Does nothing while g_dialog is null, which includes the time between RunPreferences claiming
    // g_open and WM_INITDIALOG.
    void RaisePreferences()
    {
        Hwnd dialog = g_dialog.load();
        if (!dialog)
            return;
        BringWindowToTop(dialog);
        SetForegroundWindow(dialog);
    }

    // Runs the dialog, or raises the open one.
    void RunPreferences(Hwnd owner)
    {
        // The atomic exchange lets only the first of two racing callers see false and run the
        // dialog; the other raises it.
        if (g_open.exchange(true)) {
            RaisePreferences();
            return;
        }
        // An owner that belongs to another thread is not used, and the dialog then has no owner.
        if (owner && !IsWindowOfThisThread(owner))
            owner = nullptr;
        // Modal: returns when the dialog ends, with IDOK, IDCANCEL, or -1 when it could not be
        // made. The value 1 arrives as WM_INITDIALOG's lParam, which InitPreferences does not
        // read.
        intptr_t result = DialogBoxParam(res::DIALOG_PREFERENCES, owner, &PreferencesDialogProc, 1);
        if (result == -1)
            agent::core::WriteDebugString(
                "Unable to create the preferences dialog", agent::core::LOG_ERROR, MODULE, __LINE__);
        // Both are cleared after any return, failure included, so a later request can open the
        // dialog again.
        g_dialog = nullptr;
        g_open = false;
    }
} // namespace

// The kind is normalised first. The three reputation kinds share label 3. Any other kind gives -1,
// and FillBadgeList then shows the name again.
int BadgeLabelIndex(uint32_t kind)
{
    switch (agent::lobby::NormaliseBadgeKind(kind)) {
    case agent::lobby::BADGE_FRIEND:
        return 4;
    case agent::lobby::BADGE_MUTED:
        return 5;
    case agent::lobby::BADGE_GUNSLINGER:
        return 0;
    case agent::lobby::BADGE_GAME_REP:
        return 1;
    case agent::lobby::BADGE_MASTER:
        return 2;
    case agent::lobby::BADGE_MAKER_REP:
    case agent::lobby::BADGE_LICENSOR_REP:
    case agent::lobby::BADGE_SERVICE_REP:
        return 3;
    default:
        return -1;
    }
}

void FillBadgeList(Hwnd list, bool withColumns)
{
    // Columns are added only on the first fill; DeleteAll refills with false so the headers are
    // not inserted a second time.
    if (withColumns) {
        agent::core::TextSection texts = agent::core::LoadText("PREFDLG");
        ListViewColumn column;
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.text = const_cast<char*>(texts[PREF_COLUMN_PLAYER_TEXT]);
        column.width = PREF_COLUMN_PLAYER_WIDTH;
        ListViewInsertColumn(list, 0, column);
        column.text = const_cast<char*>(texts[PREF_COLUMN_BADGE_TEXT]);
        column.width = PREF_COLUMN_BADGE_WIDTH;
        // Subitem 1 makes text set for subitem 1 land in this second column.
        column.mask |= LVCF_SUBITEM;
        column.subItem = 1;
        ListViewInsertColumn(list, 1, column);
    }
    std::vector<agent::lobby::BadgeEntry> entries = agent::lobby::ReadBadgeEntries();
    // With no entries, the list keeps only what it already has, its columns included.
    if (entries.empty())
        return;
    agent::core::TextSection labels = agent::core::LoadText("BADGE_LABELS");
    for (const agent::lobby::BadgeEntry& entry : entries) {
        std::string name = agent::lobby::BadgeName(entry.szName.data());
        ListViewItem item;
        item.mask = LVIF_TEXT | LVIF_PARAM;
        // Each row is inserted at the current count, that is appended, so the rows keep the file's
        // order.
        item.item = ListViewGetItemCount(list);
        item.text = name.data();
        item.param = static_cast<LParam>(entry.dwKind);
        int row = ListViewInsertItem(list, item);
        // A failed insert skips the entry, and no label is set for it.
        if (row < 0)
            continue;
        int label = BadgeLabelIndex(entry.dwKind);
        // A kind this program does not know shows the name again.
        ListViewSetItemText(list, row, 1, label >= 0 ? labels[label] : name.c_str());
    }
}

Hwnd PreferencesDialog()
{
    return g_dialog.load();
}

void ShowPreferencesDialog()
{
    // The lobby passes the shared agent window as owner; RunPreferences drops it if that window
    // belongs to another thread.
    RunPreferences(agent::core::GetSharedWindow(agent::core::SharedWindow::Agent));
}

void InstallPreferencesHooks()
{
    agent::core::UpdateWardlingServices([](agent::core::WardlingServices& services) {
        // The agent window's command runs it without owner.
        services.runPreferencesDialog = [] { RunPreferences(nullptr); };
        services.raisePreferencesDialog = [] { RaisePreferences(); };
    });
}

// The skin handler sees every message first, and messages it claims never reach the switch below.
intptr_t PreferencesDialogProc(Hwnd dialog, uint32_t message, WParam wParam, LParam lParam)
{
    intptr_t skinResult = 0;
    if (HandleDialogSkinMessage(dialog, message, wParam, lParam, PREF_SKIN, skinResult))
        return skinResult;
    switch (message) {
    case WM_INITDIALOG:
        InitPreferences(dialog);
        // Returning 1 lets the dialog manager give the default control the focus.
        return 1;
    case WM_CTLCOLORSTATIC:
        // Static texts are drawn in white over the background picture.
        return TextOnPicture(reinterpret_cast<Hdc>(wParam), platform::gdi::Rgb(255, 255, 255));
    case WM_COMMAND:
        return OnCommand(dialog, static_cast<int>(LoWord(wParam)));
    case WM_DESTROY:
        // Cleared here as well, so no raise request targets a window being destroyed. g_open stays
        // set until DialogBoxParam has returned.
        g_dialog = nullptr;
        return 0;
    default:
        return 0;
    }
}

} // namespace agent::ui
