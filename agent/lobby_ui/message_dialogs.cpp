// The read, write and accept/decline dialogs over their theme pictures.
#include "agent/lobby_ui/message_dialogs.h"

#include "agent/state/text_table.h"
#include "agent/window/wardling.h"
#include "agent/graphics/theme.h"
#include "agent/lobby/dispatcher.h"
#include "agent/lobby/lobby_notices.h"
#include "agent/resources/invitation_dialogs.h"
#include "agent/lobby_ui/dialog_look.h"
#include "platform/window/dialog.h"

#include <array>
#include <cstdio>
#include <mutex>

namespace agent::ui {

using namespace platform::window;
using namespace agent::resources;
using agent::messages::MessageRecord;

namespace {

    // Width and height shared by the read and write dialogs; SizeMessageDialog applies them to
    // both, so the two placement tables must fit inside 386 by 140.
    constexpr int MESSAGE_DIALOG_WIDTH = 386;
    constexpr int MESSAGE_DIALOG_HEIGHT = 140;
    // The longest message typed, in characters.
    constexpr int MESSAGE_TYPED_MAX = static_cast<int>(agent::messages::MESSAGE_TEXT_SIZE) - 1;

    // Indexed by the month number less one in MessageDateLine, which checks the range 1 to 12
    // first.
    constexpr std::array<const char*, 12> MONTHS { "January", "February", "March", "April", "May", "June",
        "July", "August", "September", "October", "November", "December" };

    // Read and write share this look: the message-box picture spanning the full 386 by 140 dialog,
    // with captions drawn white over it.
    const DialogLook MESSAGE_LOOK { agent::graphics::PICTURE_MESSAGE_BOX,
        { 0, 0, MESSAGE_DIALOG_WIDTH, MESSAGE_DIALOG_HEIGHT }, DialogLook::Captions::WhiteOverPicture, false,
        0, { IDC_READ_TEXT, IDC_WRITE_TEXT } };
    // The accept/decline dialog keeps its own 300 by 180 dialog picture.
    const DialogLook ACCEPT_LOOK { agent::graphics::PICTURE_DIALOG, { 0, 0, 300, 180 },
        DialogLook::Captions::WhiteOverPicture, true, 0, { 0, 0 } };

    // A control placed at a pixel rectangle.
    struct Placement {
        int id;
        int x, y, width, height;
    };

    // All three buttons share the row at y 102, spaced 100 pixels apart, below the text at y 44.
    constexpr Placement READ_PLACEMENTS[] = {
        // "From:" in the dialog font needs about 40 pixels: the sender and
        // the date start a little further right than 45 (at 62) so the label is
        // neither cut nor run into the name.
        { IDC_READ_FROM_LABEL, 13, 8, 46, 15 },
        { IDC_READ_FROM, 62, 8, 312, 15 },
        { IDC_READ_DATE, 62, 22, 312, 15 },
        { IDC_READ_TEXT, 13, 44, 361, 42 },
        { IDC_READ_REPLY, 80, 102, 88, 25 },
        { IDC_READ_DELETE, 180, 102, 88, 25 },
        { IDCANCEL, 280, 102, 88, 25 },
    };
    // The "To:" label is as wide as the text field, but the name control starts at x 45 over it,
    // so the label's text must stay short enough not to run under the name.
    constexpr Placement WRITE_PLACEMENTS[] = {
        { IDC_WRITE_TO_LABEL, 13, 24, 361, 15 },
        { IDC_WRITE_TO, 45, 24, 361, 15 },
        // The hint lines up with "To:" below it, clear of the frame at the
        // left edge and of the emblem at the top right.
        { IDC_WRITE_HINT, 13, 8, 330, 15 },
        { IDC_WRITE_TEXT, 13, 44, 361, 42 },
        { IDOK, 175, 101, 88, 27 },
        { IDCANCEL, 278, 102, 88, 25 },
    };

    // The array size is deduced, so a row added to a table is placed with no other change; each
    // move repaints its control.
    template <size_t N> void Place(Hwnd dialog, const Placement (&placements)[N])
    {
        for (const Placement& p : placements)
            MoveWindow(GetDlgItem(dialog, p.id), p.x, p.y, p.width, p.height, true);
    }

    // The size is set without repainting before centring, so CentreDialog works from the final
    // size rather than the resource's.
    void SizeMessageDialog(Hwnd dialog)
    {
        MoveWindow(dialog, 0, 0, MESSAGE_DIALOG_WIDTH, MESSAGE_DIALOG_HEIGHT, false);
        CentreDialog(dialog);
    }

    // ---- Read (123).

    void InitRead(Hwnd dialog, const MessageRecord& record)
    {
        // This title section supplies both the caption (string 0, with the sender's name) and the
        // button labels (strings 5 to 7).
        auto titles = agent::core::LoadText("MISC_DIALOG_TITLES");
        std::string from = agent::messages::MessageFromName(record);
        SetWindowText(dialog, agent::lobby::FormatSectionText("MISC_DIALOG_TITLES", 0, from).c_str());
        SetDlgItemText(dialog, IDC_READ_REPLY, titles[5]);
        SetDlgItemText(dialog, IDC_READ_DELETE, titles[6]);
        SetDlgItemText(dialog, IDCANCEL, titles[7]);
        // The dialog is sized before the controls are placed, since the placements are absolute
        // pixels within 386 by 140.
        SizeMessageDialog(dialog);
        SetDlgItemText(dialog, IDC_READ_FROM_LABEL, agent::core::LoadText("MESSAGE_LABELS")[0]);
        SetDlgItemText(dialog, IDC_READ_FROM, from.c_str());
        SetDlgItemText(dialog, IDC_READ_TEXT, agent::messages::MessageText(record).c_str());
        SetDlgItemText(dialog, IDC_READ_DATE, MessageDateLine(record.stTime).c_str());
        Place(dialog, READ_PLACEMENTS);
        // Registered while open; ReadMessageDialog clears it once the modal loop returns.
        agent::core::SetSharedWindow(agent::core::SharedWindow::MessageRead, dialog);
        // Replying stays possible only when ProbePlayer returns 0 for the sender; any other result
        // greys out the reply button.
        if (agent::lobby::ProbePlayer(record.dpidFrom) != 0)
            EnableWindow(GetDlgItem(dialog, IDC_READ_REPLY), false);
    }

    intptr_t ReadProc(Hwnd dialog, uint32_t message, WParam wParam, LParam lParam)
    {
        intptr_t result = 0;
        if (HandleDialogLook(dialog, message, wParam, lParam, MESSAGE_LOOK, result))
            return result;
        if (message == WM_INITDIALOG) {
            // lParam is the local copy made in ReadMessageDialog, alive for the whole modal loop.
            InitRead(dialog, *reinterpret_cast<const MessageRecord*>(lParam));
            return 1;
        }
        if (message == WM_COMMAND) {
            int id = static_cast<int>(LoWord(wParam));
            // The button id becomes DialogBoxParam's result, which the opener acts on.
            if (id == READ_REPLY || id == READ_DELETE || id == IDCANCEL) {
                EndDialog(dialog, id);
                return 1;
            }
        }
        return 0;
    }

    // ---- Write (124).

    void InitWrite(Hwnd dialog, const MessageRecord& record)
    {
        auto titles = agent::core::LoadText("MISC_DIALOG_TITLES");
        std::string to = agent::messages::MessageFromName(record);
        // The name in the record's sender field is the recipient here; string 1 of the section
        // makes the caption around it.
        SetWindowText(dialog, agent::lobby::FormatSectionText("MISC_DIALOG_TITLES", 1, to).c_str());
        SetDlgItemText(dialog, IDOK, titles[8]);
        SetDlgItemText(dialog, IDCANCEL, titles[9]);
        SizeMessageDialog(dialog);
        SetDlgItemText(dialog, IDC_WRITE_TO_LABEL, agent::core::LoadText("MESSAGE_LABELS")[1]);
        SetDlgItemText(dialog, IDC_WRITE_TO, to.c_str());
        SetDlgItemText(dialog, IDC_WRITE_HINT, agent::core::LoadText("INPUT_LIMIT")[0]);
        // The edit control refuses input past MESSAGE_TYPED_MAX, so the read below never cuts
        // typed text.
        SendDlgItemMessage(dialog, IDC_WRITE_TEXT, EM_LIMITTEXT, MESSAGE_TYPED_MAX, 0);
        Place(dialog, WRITE_PLACEMENTS);
        agent::core::SetSharedWindow(agent::core::SharedWindow::MessageWrite, dialog);
        SetFocus(GetDlgItem(dialog, IDC_WRITE_TEXT));
    }

    intptr_t WriteProc(Hwnd dialog, uint32_t message, WParam wParam, LParam lParam)
    {
        intptr_t result = 0;
        if (HandleDialogLook(dialog, message, wParam, lParam, MESSAGE_LOOK, result))
            return result;
        switch (message) {
        case WM_INITDIALOG:
            // The caller's record is kept in the window so IDOK can write the typed text back into
            // it.
            SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
            InitWrite(dialog, *reinterpret_cast<const MessageRecord*>(lParam));
            return 0; // the focus is in the text field
        case WM_COMMAND: {
            int id = static_cast<int>(LoWord(wParam));
            if (id == IDOK) {
                auto* record = reinterpret_cast<MessageRecord*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
                // Zero-filled and sized like the record's text field; GetDlgItemText stops one
                // short of the size, so the buffer always ends in a null.
                std::array<char, agent::messages::MESSAGE_TEXT_SIZE> typed {};
                GetDlgItemText(dialog, IDC_WRITE_TEXT, typed.data(), static_cast<int>(typed.size()));
                agent::messages::SetMessageText(*record, typed.data());
                EndDialog(dialog, IDOK);
                return 1;
            }
            // Cancel leaves the caller's record untouched.
            if (id == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return 1;
            }
            return 0;
        }
        default:
            return 0;
        }
    }

    // ---- Accept/decline (125).

    std::mutex s_acceptLock;
    // Shared between threads: set while the dialog is up, cleared when it ends, and always read or
    // written under s_acceptLock.
    Hwnd s_acceptDialog = nullptr;

    // Pointers to the caller's strings; they stay valid because AcceptDeclineDialog blocks in
    // DialogBoxParam while the dialog uses them.
    struct AcceptArgument {
        const std::string* name;
        const std::string* prompt;
    };

    void InitAccept(Hwnd dialog, const AcceptArgument& argument)
    {
        auto titles = agent::core::LoadText("MISC_DIALOG_TITLES");
        SetWindowText(dialog, titles[2]);
        SetDlgItemText(dialog, IDC_ACCEPT, titles[3]);
        SetDlgItemText(dialog, IDC_DECLINE, titles[4]);
        CentreDialog(dialog);
        // The prompt's single %s is filled with the inviter's name.
        std::string text = agent::core::WithName(*argument.prompt, *argument.name);
        SetDlgItemText(dialog, IDC_ACCEPT_PROMPT, text.c_str());
        // The handle is published only after the dialog is filled and centred, so callers on other
        // threads never raise or close a half-made dialog.
        std::lock_guard lock(s_acceptLock);
        s_acceptDialog = dialog;
    }

    intptr_t AcceptProc(Hwnd dialog, uint32_t message, WParam wParam, LParam lParam)
    {
        intptr_t result = 0;
        if (HandleDialogLook(dialog, message, wParam, lParam, ACCEPT_LOOK, result))
            return result;
        if (message == WM_INITDIALOG) {
            InitAccept(dialog, *reinterpret_cast<const AcceptArgument*>(lParam));
            return 1;
        }
        if (message == WM_COMMAND) {
            int id = static_cast<int>(LoWord(wParam));
            if (id == IDCANCEL || id == IDC_ACCEPT || id == IDC_DECLINE) {
                {
                    // Cleared before EndDialog, so other threads stop posting to a dialog that is
                    // ending.
                    std::lock_guard lock(s_acceptLock);
                    s_acceptDialog = nullptr;
                }
                EndDialog(dialog, id);
                return 1;
            }
        }
        return 0;
    }

} // namespace

int ReadMessageDialog(const MessageRecord& record, Hwnd owner)
{
    MessageRecord copy = record;
    // The result is the id passed to EndDialog by ReadProc, or -1 when the dialog could not be
    // made.
    intptr_t result = DialogBoxParam(DIALOG_READ_MESSAGE, owner, &ReadProc, reinterpret_cast<LParam>(&copy));
    agent::core::SetSharedWindow(agent::core::SharedWindow::MessageRead, nullptr);
    return static_cast<int>(result);
}

int WriteMessageDialog(MessageRecord& record, Hwnd owner)
{
    intptr_t result
        = DialogBoxParam(DIALOG_WRITE_MESSAGE, owner, &WriteProc, reinterpret_cast<LParam>(&record));
    agent::core::SetSharedWindow(agent::core::SharedWindow::MessageWrite, nullptr);
    return static_cast<int>(result);
}

int AcceptDeclineDialog(const std::string& name, const std::string& prompt)
{
    AcceptArgument argument { &name, &prompt };
    // Made with no owner window.
    intptr_t result
        = DialogBoxParam(DIALOG_ACCEPT_DECLINE, nullptr, &AcceptProc, reinterpret_cast<LParam>(&argument));
    // Ended from outside the dialog's own commands (a quit): not open any more.
    std::lock_guard lock(s_acceptLock);
    // Cleared here as well, since the dialog can end by a path other than AcceptProc's commands,
    // which never reset the handle.
    s_acceptDialog = nullptr;
    return static_cast<int>(result);
}

bool AcceptDeclineDialogOpen()
{
    std::lock_guard lock(s_acceptLock);
    return s_acceptDialog != nullptr;
}

void CloseAcceptDeclineDialog(int result)
{
    std::lock_guard lock(s_acceptLock);
    // Posted rather than sent, under the lock; AcceptProc acts only when the id is IDCANCEL,
    // IDC_ACCEPT or IDC_DECLINE, and ignores any other result.
    if (s_acceptDialog != nullptr)
        PostMessage(s_acceptDialog, WM_COMMAND, static_cast<WParam>(result), 0);
}

void RaiseAcceptDeclineDialog()
{
    std::lock_guard lock(s_acceptLock);
    if (s_acceptDialog != nullptr)
        BringWindowToTop(s_acceptDialog);
}

std::string MessageDateLine(const agent::messages::MessageTime& time)
{
    // An out-of-range month gives an empty month name rather than reading outside the table.
    const char* month = time.wMonth >= 1 && time.wMonth <= 12 ? MONTHS[time.wMonth - 1] : "";
    // For example, 15:05 shows as "03:05" and takes AMPM string 1, while 12:30 stays "12:30" and
    // takes string 0.
    int hour = time.wHour > 12 ? time.wHour - 12 : time.wHour;
    char line[96];
    std::snprintf(line, sizeof line, "%s, %d, %d, at %02d:%02d ", month, time.wDay, time.wYear, hour,
        static_cast<int>(time.wMinute));
    return std::string(line) + agent::core::LoadText("AMPM")[time.wHour <= 12 ? 0 : 1];
}

} // namespace agent::ui
