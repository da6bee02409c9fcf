// Dialogs built from templates: the template format (plain C++ data tables the
// program keeps in agent/resources/), modal dialogs with a nested message loop
// on the calling thread, modeless dialogs, the dialog keyboard interface
// (Enter, Escape, Tab) and dialog units.
#pragma once

#include "platform/window/window.h"

#include <string>
#include <vector>

namespace platform::window {

// Class names of the built-in window classes.
constexpr const char* CLASS_STATIC = "Static";
constexpr const char* CLASS_BUTTON = "Button";
constexpr const char* CLASS_EDIT = "Edit";
constexpr const char* CLASS_LISTBOX = "ListBox";
constexpr const char* CLASS_LISTVIEW = "SysListView32";
constexpr const char* CLASS_DIALOG = "#32770";
constexpr const char* CLASS_MENU = "#32768";

// One control of a dialog template. The rectangle is in dialog units.
struct ControlTemplate {
    std::string className; // CLASS_* or a registered class
    int id = 0;
    std::string text;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    uint32_t style = WS_CHILD | WS_VISIBLE; // WS_CHILD is always added
    uint32_t exStyle = 0;
};

// A dialog template. Dialog units: x units are a quarter of the template
// font's average character width, y units an eighth of its height.
struct DialogTemplate {
    uint32_t style = WS_POPUP; // WS_VISIBLE: a modeless dialog shows itself
    uint32_t exStyle = 0;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    std::string caption;
    std::string fontFace; // empty: the default font
    int pointSize = 8;
    std::vector<ControlTemplate> controls;
};

// A dialog procedure: returns non-zero when it handled the message (with
// WM_INITDIALOG: non-zero to let the dialog manager set the focus). Answers to
// messages that need one are set with SetWindowLongPtr(DWLP_MSGRESULT), or, for
// WM_CTLCOLOR* and WM_INITDIALOG, returned directly.
using DlgProc = intptr_t (*)(Hwnd dialog, uint32_t message, WParam wParam, LParam lParam);

// The resource table: templates registered by number, as the program names
// its dialogs ("dialog resource 119"). The pointer must stay valid.
void RegisterDialogResource(int id, const DialogTemplate* dialogTemplate);
[[nodiscard]] const DialogTemplate* FindDialogResource(int id);

// Runs a modal dialog on the calling thread: the owner (if any) is disabled
// meanwhile, a nested message loop runs until EndDialog, then the owner is
// enabled again and the dialog destroyed. WM_INITDIALOG receives `param`.
// Returns the EndDialog result, -1 when the dialog could not be created. A
// WM_QUIT arriving meanwhile ends the dialog with IDCANCEL and is posted again.
intptr_t DialogBoxParam(const DialogTemplate& dialogTemplate, Hwnd owner, DlgProc proc, LParam param);
intptr_t DialogBoxParam(int resourceId, Hwnd owner, DlgProc proc, LParam param);
// Creates a modeless dialog (shown when its template has WS_VISIBLE). Its
// messages reach it when the thread's loop passes them to IsDialogMessage.
[[nodiscard]] Hwnd CreateDialogParam(
    const DialogTemplate& dialogTemplate, Hwnd owner, DlgProc proc, LParam param);
[[nodiscard]] Hwnd CreateDialogParam(int resourceId, Hwnd owner, DlgProc proc, LParam param);
// Ends a modal dialog with `result` (it is hidden at once and destroyed when
// its loop returns). On a modeless dialog it only hides it; the program
// destroys it. Any thread may call it, though other threads usually send the
// dialog a command instead. 0 success.
int EndDialog(Hwnd dialog, intptr_t result);

// Offers a message to a dialog's keyboard interface: Enter presses the default
// push button (or IDOK), Escape sends IDCANCEL, Tab and Shift+Tab move the focus
// between WS_TABSTOP controls. Messages for the dialog and its controls are
// dispatched here. True when the message was taken (the caller must not
// dispatch it again).
bool IsDialogMessage(Hwnd dialog, Msg& msg);

// The next (or previous) enabled, visible WS_TABSTOP control after `control`.
[[nodiscard]] Hwnd GetNextDlgTabItem(Hwnd dialog, Hwnd control, bool previous);
// Converts a rectangle from the dialog's units to pixels.
int MapDialogRect(Hwnd dialog, Rect& rect);
// The dialog base units of a font: average character width and height in pixels.
[[nodiscard]] Size DialogBaseUnits(const gdi::Font* font);

// Controls by id.
[[nodiscard]] Hwnd GetDlgItem(Hwnd dialog, int id);
[[nodiscard]] int GetDlgCtrlID(Hwnd control);
LResult SendDlgItemMessage(Hwnd dialog, int id, uint32_t message, WParam wParam, LParam lParam);
int SetDlgItemText(Hwnd dialog, int id, std::string_view text);
// Copies at most size - 1 characters and a terminator; returns the length.
int GetDlgItemText(Hwnd dialog, int id, char* buffer, int size);
int SetDlgItemInt(Hwnd dialog, int id, int value, bool isSigned);
int CheckDlgButton(Hwnd dialog, int id, uint32_t check);
[[nodiscard]] uint32_t IsDlgButtonChecked(Hwnd dialog, int id);

// The message box: a modal dialog with the text, an icon and the buttons of
// `type` (MB_OK, MB_OKCANCEL, MB_YESNO, MB_YESNOCANCEL with MB_ICON*). Returns
// the button pressed (IDOK, IDCANCEL, IDYES, IDNO); Escape answers IDCANCEL
// where there is a Cancel button, IDOK for a lone OK. 0 on failure.
int MessageBox(Hwnd owner, std::string_view text, std::string_view caption, uint32_t type);

} // namespace platform::window
