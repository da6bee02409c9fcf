// The waiting dialog, the auto-concede count-down and the forfeit prompt. Each
// keeps its handle under a lock so that the receive thread can end it by
// posting it a command; a dialog whose reason is already gone when it opens
// (the answer came first, the link ended first) ends itself at once.
#include "agent/state/gpd.h"
#include "agent/state/text_table.h"
#include "agent/graphics/theme.h"
#include "agent/lobby/duel_link.h"
#include "agent/lobby/lobby_notices.h"
#include "agent/resources/invitation_dialogs.h"
#include "agent/lobby_ui/dialog_look.h"
#include "agent/lobby_ui/invitation_windows.h"
#include "platform/window/dialog.h"

#include <atomic>
#include <mutex>
#include <string>

namespace agent::ui {

using namespace platform::window;
using namespace agent::resources;
using agent::core::gpd;

namespace {

    // The count-down: its length in ticks and the tick, in ms.
    constexpr int COUNTDOWN_SECONDS = 30;
    // WM_TIMER checks this id, so other timers reaching the count-down are not taken as ticks.
    constexpr uintptr_t COUNTDOWN_TIMER_ID = 100;
    constexpr uint32_t COUNTDOWN_TICK_MS = 1000;
    // Where the count-down and the forfeit prompt appear, in pixels.
    constexpr int DUEL_PROMPT_X = 25;
    constexpr int DUEL_PROMPT_Y = 25;
    // The command the receive side posts to end the waiting dialog as refused.
    constexpr int WAITING_REFUSED_COMMAND = 0x7F01;

    // The three looks share the picture and its source rectangle; they differ in caption style,
    // and only the count-down's names a control id (IDC_COUNTDOWN_SECONDS).
    const DialogLook WAITING_LOOK { agent::graphics::PICTURE_DIALOG, { 0, 0, 300, 180 },
        DialogLook::Captions::WhiteOnBlack, false, 0, { 0, 0 } };
    const DialogLook COUNTDOWN_LOOK { agent::graphics::PICTURE_DIALOG, { 0, 0, 300, 180 },
        DialogLook::Captions::WhiteOverPicture, true, IDC_COUNTDOWN_SECONDS, { 0, 0 } };
    const DialogLook FORFEIT_LOOK { agent::graphics::PICTURE_DIALOG, { 0, 0, 300, 180 },
        DialogLook::Captions::WhiteOverPicture, true, 0, { 0, 0 } };

    // A dialog handle other threads post commands to.
    class KeptHandle {
    public:
        // Replaces whatever handle was kept before.
        void Set(Hwnd dialog)
        {
            std::lock_guard lock(m_lock);
            m_dialog = dialog;
        }
        // Clears only when the same dialog is still kept, so a late WM_DESTROY from an earlier
        // dialog cannot wipe the handle of a newer one.
        void Clear(Hwnd dialog)
        {
            std::lock_guard lock(m_lock);
            if (m_dialog == dialog)
                m_dialog = nullptr;
        }
        bool Open()
        {
            std::lock_guard lock(m_lock);
            return m_dialog != nullptr;
        }
        // Posts WM_COMMAND `command`; false when no dialog is open.
        bool Command(int command)
        {
            // The lock is held across the post, so WM_DESTROY's Clear cannot slip in between the
            // null check and the post; posting does not wait for the dialog's thread.
            std::lock_guard lock(m_lock);
            if (m_dialog == nullptr)
                return false;
            PostMessage(m_dialog, WM_COMMAND, static_cast<WParam>(command), 0);
            return true;
        }

    private:
        std::mutex m_lock;
        Hwnd m_dialog = nullptr;
    };

    KeptHandle s_waiting;
    KeptHandle s_countdown;
    KeptHandle s_forfeit;
    // Shared by the timer ticks and ShowRemaining; reset to COUNTDOWN_SECONDS each time a
    // count-down opens.
    std::atomic<int> s_remaining { COUNTDOWN_SECONDS };

    // ---- Waiting (158).

    void InitWaiting(Hwnd dialog, const std::string& name)
    {
        // Kept before the check below, so an answer that arrives later finds a dialog to post to,
        // and one that arrived earlier is caught by the check.
        s_waiting.Set(dialog);
        // The title is the second string of "WDLDLG_BUTTONS", then ": " and the invitee's name.
        std::string title = std::string(agent::core::LoadText("WDLDLG_BUTTONS")[1]) + ": " + name;
        SetWindowText(dialog, title.c_str());
        SetDlgItemText(
            dialog, IDC_WAITING_TEXT, agent::lobby::FormatSectionText("INVITE_TEXT", 0, name).c_str());
        SetDlgItemText(dialog, IDCANCEL, agent::core::LoadText("INVITE_TEXT")[2]);
        CentreDialog(dialog);
        // The answer may have come before the dialog existed to be closed.
        if (agent::lobby::InvitationOutTo() == 0)
            EndDialog(dialog, agent::lobby::DUEL_DIALOG_OK);
    }

    intptr_t WaitingProc(Hwnd dialog, uint32_t message, WParam wParam, LParam lParam)
    {
        intptr_t result = 0;
        if (HandleDialogLook(dialog, message, wParam, lParam, WAITING_LOOK, result))
            return result;
        switch (message) {
        case WM_INITDIALOG:
            // `lParam` points at the copy RunWaitingDialog holds for as long as the modal dialog
            // runs.
            InitWaiting(dialog, *reinterpret_cast<const std::string*>(lParam));
            return 1;
        case WM_COMMAND:
            switch (LoWord(wParam)) {
            case IDOK:
                EndDialog(dialog, agent::lobby::DUEL_DIALOG_OK);
                return 1;
            case IDCANCEL:
                EndDialog(dialog, agent::lobby::DUEL_DIALOG_CANCEL);
                return 1;
            // Posted by CloseWaiting when the invitation was cancelled, so the caller can tell a
            // refusal from the user's own cancel.
            case WAITING_REFUSED_COMMAND:
                EndDialog(dialog, agent::lobby::WAITING_DIALOG_REFUSED);
                return 1;
            default:
                return 0;
            }
        case WM_DESTROY:
            s_waiting.Clear(dialog);
            return 0;
        default:
            return 0;
        }
    }

    // ---- Count-down (159).

    void ShowRemaining(Hwnd dialog)
    {
        SetDlgItemText(dialog, IDC_COUNTDOWN_SECONDS, std::to_string(s_remaining.load()).c_str());
    }

    void InitCountdown(Hwnd dialog)
    {
        agent::lobby::AnnounceConcedeCountdown();
        auto lines = agent::core::LoadText("AUTOCONCEDE");
        SetDlgItemText(dialog, IDC_COUNTDOWN_LINE1, lines[0]);
        SetDlgItemText(dialog, IDC_COUNTDOWN_LINE2, lines[1]);
        PlaceDialog(dialog, DUEL_PROMPT_X, DUEL_PROMPT_Y);
        // Handle kept and count reset before the timer starts, so the first display shows 30 and
        // the first tick 29.
        s_countdown.Set(dialog);
        s_remaining = COUNTDOWN_SECONDS;
        SetTimer(dialog, COUNTDOWN_TIMER_ID, COUNTDOWN_TICK_MS);
        ShowRemaining(dialog);
    }

    void Tick(Hwnd dialog)
    {
        // Each tick takes one off: after 30 ticks of 1000 ms the count reaches 0.
        --s_remaining;
        ShowRemaining(dialog);
        InvalidateRect(dialog, nullptr, true);
        // Checked before the zero test, so an opponent who is gone ends the dialog without
        // conceding, even on the last tick.
        if (gpd.m_bOpponentRegistered == 0) {
            KillTimer(dialog, COUNTDOWN_TIMER_ID);
            EndDialog(dialog, IDCANCEL);
            return;
        }
        if (s_remaining > 0)
            return;
        KillTimer(dialog, COUNTDOWN_TIMER_ID);
        // Cleared before conceding, so commands posted while ConcedeAtCountdownEnd runs find no
        // dialog to reach.
        s_countdown.Clear(dialog);
        agent::lobby::ConcedeAtCountdownEnd();
        EndDialog(dialog, IDCANCEL);
    }

    intptr_t CountdownProc(Hwnd dialog, uint32_t message, WParam wParam, LParam lParam)
    {
        intptr_t result = 0;
        if (HandleDialogLook(dialog, message, wParam, lParam, COUNTDOWN_LOOK, result))
            return result;
        switch (message) {
        case WM_INITDIALOG:
            InitCountdown(dialog);
            return 1;
        case WM_TIMER:
            // A timer message with another id is not a tick but is still answered as handled.
            if (wParam == COUNTDOWN_TIMER_ID)
                Tick(dialog);
            return 1;
        case WM_COMMAND:
            // Enter and Escape do not end it; only the opponent's answer does.
            if (LoWord(wParam) == agent::lobby::COUNTDOWN_CANCEL_COMMAND) {
                // The timer stops first so no tick comes between the command and the dialog's end.
                KillTimer(dialog, COUNTDOWN_TIMER_ID);
                EndDialog(dialog, IDCANCEL);
            }
            return 1;
        case WM_DESTROY:
            // Stopping the timer here as well covers every way the dialog can end.
            KillTimer(dialog, COUNTDOWN_TIMER_ID);
            s_countdown.Clear(dialog);
            return 0;
        default:
            return 0;
        }
    }

    // ---- Forfeit prompt (160).

    intptr_t ForfeitProc(Hwnd dialog, uint32_t message, WParam wParam, LParam lParam)
    {
        intptr_t result = 0;
        if (HandleDialogLook(dialog, message, wParam, lParam, FORFEIT_LOOK, result))
            return result;
        switch (message) {
        case WM_INITDIALOG:
            // The prompt text is the first string of "TURNTIMEOUT"; the cancel button shows the
            // fifth string of "CONNECT_BUTTONS".
            SetDlgItemText(dialog, IDC_FORFEIT_TEXT, agent::core::LoadText("TURNTIMEOUT")[0]);
            SetDlgItemText(dialog, IDCANCEL, agent::core::LoadText("CONNECT_BUTTONS")[4]);
            PlaceDialog(dialog, DUEL_PROMPT_X, DUEL_PROMPT_Y);
            // Kept before the check, as in InitWaiting: a concession arriving later is posted
            // here, one that came earlier ends the prompt at once.
            s_forfeit.Set(dialog);
            // The opponent conceded, or the link ended, before the prompt
            // existed to be closed.
            if (gpd.m_bOpponentRegistered == 0)
                EndDialog(dialog, agent::lobby::DUEL_DIALOG_OK);
            return 1;
        case WM_COMMAND:
            if (LoWord(wParam) == IDOK || LoWord(wParam) == IDCANCEL) {
                // IDOK or IDCANCEL becomes the dialog's result; any other command, including one
                // posted by CloseForfeit, is left unhandled.
                EndDialog(dialog, LoWord(wParam));
                return 1;
            }
            return 0;
        case WM_DESTROY:
            s_forfeit.Clear(dialog);
            return 0;
        default:
            return 0;
        }
    }

} // namespace

int RunWaitingDialog(const std::string& name)
{
    // The copy is what `lParam` points at, so the name stays valid for the whole modal run
    // whatever happens to the caller's string.
    std::string copy = name;
    return static_cast<int>(
        DialogBoxParam(DIALOG_WAITING, nullptr, &WaitingProc, reinterpret_cast<LParam>(&copy)));
}

void RunCountdownDialog()
{
    (void)DialogBoxParam(DIALOG_COUNTDOWN, nullptr, &CountdownProc, 0);
}

int RunForfeitPrompt()
{
    intptr_t result = DialogBoxParam(DIALOG_FORFEIT, nullptr, &ForfeitProc, 0);
    // IDCANCEL maps to DUEL_DIALOG_CANCEL; any other value, including the early DUEL_DIALOG_OK
    // end, maps to DUEL_DIALOG_OK.
    return result == IDCANCEL ? agent::lobby::DUEL_DIALOG_CANCEL : agent::lobby::DUEL_DIALOG_OK;
}

namespace detail {
    bool CloseWaiting(int result)
    {
        // A cancelled invitation ends the dialog as refused, any other result as IDOK; false when
        // no waiting dialog is kept, so nothing was posted.
        return s_waiting.Command(result == agent::lobby::DUEL_DIALOG_CANCEL ? WAITING_REFUSED_COMMAND : IDOK);
    }
    bool WaitingOpen()
    {
        return s_waiting.Open();
    }
    // `result` is posted as the command itself; only IDOK or IDCANCEL end the prompt.
    void CloseForfeit(int result)
    {
        (void)s_forfeit.Command(result);
    }
    // Only COUNTDOWN_CANCEL_COMMAND ends the count-down; other commands reach it and are
    // swallowed.
    void CommandCountdown(uint32_t command)
    {
        (void)s_countdown.Command(static_cast<int>(command));
    }
} // namespace detail

} // namespace agent::ui
