// Message numbers, styles and notification codes of the window system. The
// values follow the classic desktop numbering so that window procedures ported
// from the program's original code read as they always did; the declarations
// are our own.
#pragma once

#include <cstdint>

namespace platform::window {

// ---------------------------------------------------------------------------
// Window messages

constexpr uint32_t WM_NULL = 0x0000;
// Every WM_ number here is below WM_USER (0x0400), the highest being 0x0311, so private messages
// numbered from WM_USER upward cannot take one of these values.
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_MOVE = 0x0003;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_ENABLE = 0x000A;
constexpr uint32_t WM_SETREDRAW = 0x000B;
constexpr uint32_t WM_SETTEXT = 0x000C;
constexpr uint32_t WM_GETTEXT = 0x000D;
constexpr uint32_t WM_GETTEXTLENGTH = 0x000E;
// PaintTreeNow dispatches this once for each window of a top-level tree that still has an update
// rectangle, parents before children, for at most 256 passes. BeginPaint then takes and clears
// that rectangle, and it works only on the window's own thread.
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
// BeginPaint sends this with the device context in wParam, and only when the update area it took
// asked for erasing. If the procedure returns zero, the paint structure's erase flag is set, so
// the painting code knows the background is still to be drawn.
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_SHOWWINDOW = 0x0018;
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_MOUSEACTIVATE = 0x0021;
constexpr uint32_t WM_DRAWITEM = 0x002B;
constexpr uint32_t WM_SETFONT = 0x0030;
constexpr uint32_t WM_GETFONT = 0x0031;
constexpr uint32_t WM_NOTIFY = 0x004E;
constexpr uint32_t WM_CONTEXTMENU = 0x007B;
constexpr uint32_t WM_NCDESTROY = 0x0082;
// The answer is one of the HT codes below. HTTRANSPARENT is -1, so the answer must be read as a
// signed value.
constexpr uint32_t WM_NCHITTEST = 0x0084;
constexpr uint32_t WM_NCLBUTTONDOWN = 0x00A1;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_INITDIALOG = 0x0110;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_HSCROLL = 0x0114;
constexpr uint32_t WM_VSCROLL = 0x0115;
constexpr uint32_t WM_ENTERIDLE = 0x0121;
constexpr uint32_t WM_CTLCOLOREDIT = 0x0133;
constexpr uint32_t WM_CTLCOLORLISTBOX = 0x0134;
constexpr uint32_t WM_CTLCOLORBTN = 0x0135;
constexpr uint32_t WM_CTLCOLORDLG = 0x0136;
constexpr uint32_t WM_CTLCOLORSTATIC = 0x0138;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_CAPTURECHANGED = 0x0215;
constexpr uint32_t WM_ENTERSIZEMOVE = 0x0231;
constexpr uint32_t WM_EXITSIZEMOVE = 0x0232;
constexpr uint32_t WM_QUERYNEWPALETTE = 0x030F;
constexpr uint32_t WM_PALETTEISCHANGING = 0x0310;
constexpr uint32_t WM_PALETTECHANGED = 0x0311;
// DM_GETDEFID and DM_SETDEFID are WM_USER + 0 and WM_USER + 1, so a private message at either of
// those numbers has the same value as a dialog manager message.
constexpr uint32_t WM_USER = 0x0400;

// These are bounds for inclusive range tests. The mouse range 0x0200..0x020A also contains numbers
// that have no name here, such as 0x0209.
constexpr uint32_t WM_MOUSEFIRST = WM_MOUSEMOVE;
constexpr uint32_t WM_MOUSELAST = WM_MOUSEWHEEL;
// The key range runs from 0x0100 to 0x0108. Besides WM_KEYDOWN and WM_KEYUP, it holds WM_CHAR, the
// system key messages and three numbers above WM_SYSKEYUP that have no name here.
constexpr uint32_t WM_KEYFIRST = WM_KEYDOWN;
constexpr uint32_t WM_KEYLAST = 0x0108;

// Messages of the window system itself (never seen by window procedures
// except where noted). They lie above the range applications use, and
// PostMessage refuses them: the queue pairs each one with work of its own.
constexpr uint32_t WM_OW_FIRST = 0xC000;
constexpr uint32_t WM_OW_LAST = 0xFFFF;

// ---------------------------------------------------------------------------
// Window styles

constexpr uint32_t WS_OVERLAPPED = 0x00000000;
constexpr uint32_t WS_TABSTOP = 0x00010000;
constexpr uint32_t WS_GROUP = 0x00020000;
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t WS_DLGFRAME = 0x00400000;
// WS_CAPTION is two bits, WS_BORDER | WS_DLGFRAME (0x00800000 | 0x00400000 = 0x00C00000). Test it
// with (style & WS_CAPTION) == WS_CAPTION, because a plain nonzero test also passes for a window
// that only has a border.
constexpr uint32_t WS_CAPTION = 0x00C00000;
constexpr uint32_t WS_VSCROLL = 0x00200000;
constexpr uint32_t WS_HSCROLL = 0x00100000;
constexpr uint32_t WS_SYSMENU = 0x00080000;
constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
constexpr uint32_t WS_DISABLED = 0x08000000;
// Painting checks this bit at every level of the tree. InvalidateLocked, MarkDown and FindInTree
// all stop at a window without it, so neither that window nor anything under it gets an update
// rectangle or a WM_PAINT.
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_MINIMIZE = 0x20000000;
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_POPUP = 0x80000000;

constexpr uint32_t WS_EX_DLGMODALFRAME = 0x00000001;
constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080;
constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200;
constexpr uint32_t WS_EX_STATICEDGE = 0x00020000;

// Class styles.
constexpr uint32_t CS_VREDRAW = 0x0001;
// Class, extended and dialog style bits are separate spaces that reuse values. CS_VREDRAW and
// WS_EX_DLGMODALFRAME are both 0x0001, and DS_MODALFRAME and WS_EX_TOOLWINDOW are both 0x0080, so
// a bit only has meaning in its own field.
constexpr uint32_t CS_HREDRAW = 0x0002;
constexpr uint32_t CS_DBLCLKS = 0x0008;
constexpr uint32_t CS_SAVEBITS = 0x0800;

// Dialog styles (template style word).
constexpr uint32_t DS_MODALFRAME = 0x0080;
constexpr uint32_t DS_SETFONT = 0x0040;
constexpr uint32_t DS_CENTER = 0x0800;

// ---------------------------------------------------------------------------
// Message parameters

// WM_ACTIVATE
constexpr uint32_t WA_INACTIVE = 0;
// WA_ codes are values, not bits, so compare them with ==. Because WA_INACTIVE is zero, a nonzero
// test tells both 1 and 2 apart from inactive.
constexpr uint32_t WA_ACTIVE = 1;
constexpr uint32_t WA_CLICKACTIVE = 2;

// Mouse key state in wParam of mouse messages.
constexpr uint32_t MK_LBUTTON = 0x0001;
// Mouse key state bits combine: a left drag with Shift held reports MK_LBUTTON | MK_SHIFT =
// 0x0005.
constexpr uint32_t MK_RBUTTON = 0x0002;
constexpr uint32_t MK_SHIFT = 0x0004;
constexpr uint32_t MK_CONTROL = 0x0008;
constexpr uint32_t MK_MBUTTON = 0x0010;

// Hit-test codes.
constexpr int32_t HTTRANSPARENT = -1;
constexpr int32_t HTNOWHERE = 0;
constexpr int32_t HTCLIENT = 1;
constexpr int32_t HTCAPTION = 2;

// WM_SYSCOMMAND (the low four bits are used by the system: SC_MOVE | HTCAPTION
// is the "move by caption" command, 0xF012).
constexpr uint32_t SC_MOVE = 0xF010;
// The low four bits carry system data, so clear them before comparing a WM_SYSCOMMAND value:
// (wParam & 0xFFF0) == SC_MOVE also matches 0xF012.
constexpr uint32_t SC_MINIMIZE = 0xF020;
constexpr uint32_t SC_CLOSE = 0xF060;
constexpr uint32_t SC_RESTORE = 0xF120;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
// ShowWindow commands are consecutive numbers from 0 to 9, one per call. They cannot be or-ed
// together.
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;

// SetWindowPos flags.
constexpr uint32_t SWP_NOSIZE = 0x0001;
// SetWindowPos flags are single bits and combine freely; for example, SWP_NOSIZE | SWP_NOMOVE |
// SWP_NOZORDER is 0x0007.
constexpr uint32_t SWP_NOMOVE = 0x0002;
constexpr uint32_t SWP_NOZORDER = 0x0004;
constexpr uint32_t SWP_NOREDRAW = 0x0008;
constexpr uint32_t SWP_NOACTIVATE = 0x0010;
constexpr uint32_t SWP_SHOWWINDOW = 0x0040;
constexpr uint32_t SWP_HIDEWINDOW = 0x0080;

// RedrawWindow flags.
constexpr uint32_t RDW_INVALIDATE = 0x0001;
// RedrawWindow uses RDW_ERASE only as InvalidateRect's erase argument, inside its RDW_INVALIDATE
// branch. RDW_ERASE without RDW_INVALIDATE therefore marks nothing.
constexpr uint32_t RDW_ERASE = 0x0004;
constexpr uint32_t RDW_ALLCHILDREN = 0x0080;
// With this flag, RedrawWindow ends in UpdateWindow. That paints the whole tree of the window's
// top level, directly on its own thread or through RunOnWindowThread from any other thread.
// RDW_INVALIDATE | RDW_UPDATENOW (0x0101) marks and then paints, but a failed invalidation returns
// before any painting.
constexpr uint32_t RDW_UPDATENOW = 0x0100;

// PeekMessage
constexpr uint32_t PM_NOREMOVE = 0x0000;
constexpr uint32_t PM_REMOVE = 0x0001;

// Get/SetWindowLong indexes.
constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_HWNDPARENT = -8;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;
// GWLP_ID (-12) is listed last but falls between GWLP_HWNDPARENT and GWL_STYLE. Every window index
// here is negative and the dialog indexes are 0, 8 and 16, so the two sets never share a number.
constexpr int GWLP_ID = -12;
// Dialogs only.
constexpr int DWLP_MSGRESULT = 0;
constexpr int DWLP_DLGPROC = 8;
constexpr int DWLP_USER = 16;

// GetWindow relations.
constexpr uint32_t GW_HWNDFIRST = 0;
constexpr uint32_t GW_HWNDNEXT = 2;
constexpr uint32_t GW_OWNER = 4;
constexpr uint32_t GW_CHILD = 5;

// Dialog results and the standard command ids.
constexpr int IDOK = 1;
// The ids run from 1 to 7 without gaps and serve both as standard command ids and as dialog
// results. Zero is none of them.
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// WM_GETDLGCODE answers.
constexpr uint32_t WM_GETDLGCODE = 0x0087;
// The DLGC_ answers are bits that a control or-s together; for example, DLGC_WANTARROWS |
// DLGC_WANTCHARS | DLGC_HASSETSEL gives 0x0001 | 0x0080 | 0x0008 = 0x0089.
constexpr uint32_t DLGC_WANTARROWS = 0x0001;
constexpr uint32_t DLGC_WANTTAB = 0x0002;
constexpr uint32_t DLGC_WANTALLKEYS = 0x0004;
constexpr uint32_t DLGC_HASSETSEL = 0x0008;
constexpr uint32_t DLGC_DEFPUSHBUTTON = 0x0010;
constexpr uint32_t DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr uint32_t DLGC_WANTCHARS = 0x0080;
constexpr uint32_t DLGC_STATIC = 0x0100;
constexpr uint32_t DLGC_BUTTON = 0x2000;

// Dialog manager messages.
constexpr uint32_t DM_GETDEFID = WM_USER + 0;
constexpr uint32_t DM_SETDEFID = WM_USER + 1;
constexpr uint32_t DC_HASDEFID = 0x534B;

// ---------------------------------------------------------------------------
// Virtual-key codes (same numbering as the display backends report).

constexpr uint32_t VK_LBUTTON = 0x01;
constexpr uint32_t VK_RBUTTON = 0x02;
constexpr uint32_t VK_BACK = 0x08;
constexpr uint32_t VK_TAB = 0x09;
constexpr uint32_t VK_RETURN = 0x0D;
constexpr uint32_t VK_SHIFT = 0x10;
constexpr uint32_t VK_CONTROL = 0x11;
constexpr uint32_t VK_MENU = 0x12;
constexpr uint32_t VK_ESCAPE = 0x1B;
constexpr uint32_t VK_SPACE = 0x20;
// VK_PRIOR through VK_DOWN form one contiguous run, 0x21 to 0x28, with the arrow keys at its end.
// An arrow test can therefore be the range check 0x25..0x28.
constexpr uint32_t VK_PRIOR = 0x21;
constexpr uint32_t VK_NEXT = 0x22;
constexpr uint32_t VK_END = 0x23;
constexpr uint32_t VK_HOME = 0x24;
constexpr uint32_t VK_LEFT = 0x25;
constexpr uint32_t VK_UP = 0x26;
constexpr uint32_t VK_RIGHT = 0x27;
constexpr uint32_t VK_DOWN = 0x28;
constexpr uint32_t VK_INSERT = 0x2D;
constexpr uint32_t VK_DELETE = 0x2E;
// Function keys are consecutive from VK_F1, so key Fn is VK_F1 + n - 1. For example, F6 is 0x70 +
// 5 = 0x75 and F12 is 0x70 + 11 = 0x7B.
constexpr uint32_t VK_F1 = 0x70;
constexpr uint32_t VK_F6 = 0x75;
constexpr uint32_t VK_F12 = 0x7B;

// ---------------------------------------------------------------------------
// Static controls

constexpr uint32_t SS_LEFT = 0x0000;
// SS_LEFT, SS_CENTER, SS_RIGHT and SS_ICON are values in the field SS_TYPEMASK covers, not bits.
// SS_ICON (3) has both the SS_CENTER and SS_RIGHT bits set, so test (style & SS_TYPEMASK) ==
// SS_ICON.
constexpr uint32_t SS_CENTER = 0x0001;
constexpr uint32_t SS_RIGHT = 0x0002;
constexpr uint32_t SS_ICON = 0x0003;
constexpr uint32_t SS_TYPEMASK = 0x001F;
// The flags from 0x0080 up lie above SS_TYPEMASK (0x001F) and can be or-ed onto any type.
constexpr uint32_t SS_NOPREFIX = 0x0080;
constexpr uint32_t SS_NOTIFY = 0x0100;
constexpr uint32_t SS_CENTERIMAGE = 0x0200;
constexpr uint32_t STM_SETICON = 0x0170;
// Notification codes repeat across control kinds: STN_CLICKED and BN_CLICKED are both 0. A
// WM_COMMAND handler therefore needs to know which control sent the code before it reads it.
constexpr uint32_t STN_CLICKED = 0;

// ---------------------------------------------------------------------------
// Buttons

constexpr uint32_t BS_PUSHBUTTON = 0x0000;
// Button types fill the low four bits that BS_TYPEMASK covers. BS_OWNERDRAW (0x000B) also contains
// the BS_DEFPUSHBUTTON and BS_CHECKBOX bits, so compare the masked value instead of testing single
// bits.
constexpr uint32_t BS_DEFPUSHBUTTON = 0x0001;
constexpr uint32_t BS_CHECKBOX = 0x0002;
constexpr uint32_t BS_AUTOCHECKBOX = 0x0003;
constexpr uint32_t BS_GROUPBOX = 0x0007;
constexpr uint32_t BS_OWNERDRAW = 0x000B;
constexpr uint32_t BS_TYPEMASK = 0x000F;
constexpr uint32_t BS_NOTIFY = 0x4000;

constexpr uint32_t BM_GETCHECK = 0x00F0;
constexpr uint32_t BM_SETCHECK = 0x00F1;
constexpr uint32_t BM_GETSTATE = 0x00F2;
constexpr uint32_t BM_SETSTATE = 0x00F3;
constexpr uint32_t BM_SETSTYLE = 0x00F4;
constexpr uint32_t BM_CLICK = 0x00F5;

// BST_UNCHECKED is zero, so an unchecked state has no bits set. BST_PUSHED and BST_FOCUS are bits
// separate from BST_CHECKED.
constexpr uint32_t BST_UNCHECKED = 0x0000;
constexpr uint32_t BST_CHECKED = 0x0001;
constexpr uint32_t BST_PUSHED = 0x0004;
constexpr uint32_t BST_FOCUS = 0x0008;

constexpr uint32_t BN_CLICKED = 0;
constexpr uint32_t BN_DOUBLECLICKED = 5;
constexpr uint32_t BN_SETFOCUS = 6;
constexpr uint32_t BN_KILLFOCUS = 7;

// ---------------------------------------------------------------------------
// Owner drawing (WM_DRAWITEM)

constexpr uint32_t ODT_BUTTON = 4;
constexpr uint32_t ODA_DRAWENTIRE = 0x0001;
constexpr uint32_t ODA_SELECT = 0x0002;
constexpr uint32_t ODA_FOCUS = 0x0004;
constexpr uint32_t ODS_SELECTED = 0x0001;
constexpr uint32_t ODS_DISABLED = 0x0004;
constexpr uint32_t ODS_FOCUS = 0x0010;

// ---------------------------------------------------------------------------
// Edit fields

constexpr uint32_t ES_LEFT = 0x0000;
constexpr uint32_t ES_CENTER = 0x0001;
constexpr uint32_t ES_RIGHT = 0x0002;
// ES_LEFT, ES_CENTER and ES_RIGHT are alignment values in the low two bits, with ES_LEFT as zero.
// The other ES_ flags are single bits above those two.
constexpr uint32_t ES_MULTILINE = 0x0004;
constexpr uint32_t ES_PASSWORD = 0x0020;
constexpr uint32_t ES_AUTOVSCROLL = 0x0040;
constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
constexpr uint32_t ES_READONLY = 0x0800;
constexpr uint32_t ES_WANTRETURN = 0x1000;

constexpr uint32_t EM_GETSEL = 0x00B0;
constexpr uint32_t EM_SETSEL = 0x00B1;
constexpr uint32_t EM_LINESCROLL = 0x00B6;
constexpr uint32_t EM_SCROLLCARET = 0x00B7;
constexpr uint32_t EM_GETLINECOUNT = 0x00BA;
constexpr uint32_t EM_REPLACESEL = 0x00C2;
constexpr uint32_t EM_LIMITTEXT = 0x00C5;
// Both names are the same number, 0x00C5, so a switch cannot have case labels for both.
constexpr uint32_t EM_SETLIMITTEXT = EM_LIMITTEXT;
constexpr uint32_t EM_GETFIRSTVISIBLELINE = 0x00CE;
constexpr uint32_t EM_SETREADONLY = 0x00CF;
constexpr uint32_t EM_GETLIMITTEXT = 0x00D5;

constexpr uint32_t EN_SETFOCUS = 0x0100;
constexpr uint32_t EN_KILLFOCUS = 0x0200;
constexpr uint32_t EN_CHANGE = 0x0300;
constexpr uint32_t EN_MAXTEXT = 0x0501;

// Default length limit of an edit field, in characters.
constexpr uint32_t EDIT_DEFAULT_LIMIT = 30000;

// ---------------------------------------------------------------------------
// List boxes

constexpr uint32_t LBS_NOTIFY = 0x0001;
constexpr uint32_t LBS_SORT = 0x0002;
constexpr uint32_t LBS_MULTIPLESEL = 0x0008;
constexpr uint32_t LBS_NOINTEGRALHEIGHT = 0x0100;
constexpr uint32_t LBS_EXTENDEDSEL = 0x0800;

constexpr uint32_t LB_ADDSTRING = 0x0180;
constexpr uint32_t LB_INSERTSTRING = 0x0181;
constexpr uint32_t LB_DELETESTRING = 0x0182;
constexpr uint32_t LB_RESETCONTENT = 0x0184;
constexpr uint32_t LB_SETSEL = 0x0185;
constexpr uint32_t LB_SETCURSEL = 0x0186;
constexpr uint32_t LB_GETSEL = 0x0187;
constexpr uint32_t LB_GETCURSEL = 0x0188;
constexpr uint32_t LB_GETTEXT = 0x0189;
constexpr uint32_t LB_GETTEXTLEN = 0x018A;
constexpr uint32_t LB_GETCOUNT = 0x018B;
constexpr uint32_t LB_GETTOPINDEX = 0x018E;
constexpr uint32_t LB_FINDSTRING = 0x018F;
constexpr uint32_t LB_GETSELCOUNT = 0x0190;
constexpr uint32_t LB_GETSELITEMS = 0x0191;
constexpr uint32_t LB_SETTOPINDEX = 0x0197;
constexpr uint32_t LB_GETITEMRECT = 0x0198;
constexpr uint32_t LB_GETITEMDATA = 0x0199;
constexpr uint32_t LB_SETITEMDATA = 0x019A;
constexpr uint32_t LB_FINDSTRINGEXACT = 0x01A2;

// Results are intptr_t so that negative error codes fit beside indexes and counts. Both error
// codes are negative, so a test for result < 0 catches either one.
constexpr intptr_t LB_OKAY = 0;
constexpr intptr_t LB_ERR = -1;
constexpr intptr_t LB_ERRSPACE = -2;

constexpr uint32_t LBN_SELCHANGE = 1;
constexpr uint32_t LBN_DBLCLK = 2;

// ---------------------------------------------------------------------------
// Common notification header codes (WM_NOTIFY)

constexpr int32_t NM_CLICK = -2;
// WM_NOTIFY codes are negative int32_t values. If a code is held in an unsigned 32-bit field, cast
// it back before comparing, or -2 reads as 0xFFFFFFFE.
constexpr int32_t NM_DBLCLK = -3;
constexpr int32_t NM_RCLICK = -5;

// ---------------------------------------------------------------------------
// Report-style list views

constexpr uint32_t LVS_REPORT = 0x0001;
constexpr uint32_t LVS_SINGLESEL = 0x0004;
constexpr uint32_t LVS_SHOWSELALWAYS = 0x0008;
constexpr uint32_t LVS_SHAREIMAGELISTS = 0x0040;
constexpr uint32_t LVS_NOCOLUMNHEADER = 0x4000;
constexpr uint32_t LVS_NOSORTHEADER = 0x8000;

// Every list-view message is LVM_FIRST plus an offset, so all of them are at 0x1000 or above,
// clear of the other control messages here. For example, LVM_GETITEMTEXT is 0x1000 + 45 = 0x102D.
constexpr uint32_t LVM_FIRST = 0x1000;
constexpr uint32_t LVM_GETBKCOLOR = LVM_FIRST + 0;
constexpr uint32_t LVM_SETBKCOLOR = LVM_FIRST + 1;
constexpr uint32_t LVM_GETIMAGELIST = LVM_FIRST + 2;
constexpr uint32_t LVM_SETIMAGELIST = LVM_FIRST + 3;
constexpr uint32_t LVM_GETITEMCOUNT = LVM_FIRST + 4;
constexpr uint32_t LVM_GETITEM = LVM_FIRST + 5;
constexpr uint32_t LVM_SETITEM = LVM_FIRST + 6;
constexpr uint32_t LVM_INSERTITEM = LVM_FIRST + 7;
constexpr uint32_t LVM_DELETEITEM = LVM_FIRST + 8;
constexpr uint32_t LVM_DELETEALLITEMS = LVM_FIRST + 9;
constexpr uint32_t LVM_GETNEXTITEM = LVM_FIRST + 12;
constexpr uint32_t LVM_FINDITEM = LVM_FIRST + 13;
constexpr uint32_t LVM_GETITEMRECT = LVM_FIRST + 14;
constexpr uint32_t LVM_ENSUREVISIBLE = LVM_FIRST + 19;
constexpr uint32_t LVM_SCROLL = LVM_FIRST + 20;
constexpr uint32_t LVM_GETCOLUMN = LVM_FIRST + 25;
constexpr uint32_t LVM_SETCOLUMN = LVM_FIRST + 26;
constexpr uint32_t LVM_INSERTCOLUMN = LVM_FIRST + 27;
constexpr uint32_t LVM_DELETECOLUMN = LVM_FIRST + 28;
constexpr uint32_t LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
constexpr uint32_t LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
constexpr uint32_t LVM_GETTEXTCOLOR = LVM_FIRST + 35;
constexpr uint32_t LVM_SETTEXTCOLOR = LVM_FIRST + 36;
constexpr uint32_t LVM_GETTEXTBKCOLOR = LVM_FIRST + 37;
constexpr uint32_t LVM_SETTEXTBKCOLOR = LVM_FIRST + 38;
constexpr uint32_t LVM_GETTOPINDEX = LVM_FIRST + 39;
constexpr uint32_t LVM_SETITEMSTATE = LVM_FIRST + 43;
constexpr uint32_t LVM_GETITEMSTATE = LVM_FIRST + 44;
constexpr uint32_t LVM_GETITEMTEXT = LVM_FIRST + 45;
constexpr uint32_t LVM_SETITEMTEXT = LVM_FIRST + 46;
constexpr uint32_t LVM_SORTITEMS = LVM_FIRST + 48;
constexpr uint32_t LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
// Offset 40 is listed after offset 50 but lies between LVM_GETTOPINDEX (+39) and LVM_SETITEMSTATE
// (+43). The offsets are not all consecutive: 10, 11 and 15 to 18 have no name here.
constexpr uint32_t LVM_GETCOUNTPERPAGE = LVM_FIRST + 40;

// LVITEM mask
constexpr uint32_t LVIF_TEXT = 0x0001;
// The mask bits combine: LVIF_TEXT | LVIF_PARAM is 0x0005.
constexpr uint32_t LVIF_IMAGE = 0x0002;
constexpr uint32_t LVIF_PARAM = 0x0004;
constexpr uint32_t LVIF_STATE = 0x0008;
// LVITEM state
constexpr uint32_t LVIS_FOCUSED = 0x0001;
constexpr uint32_t LVIS_SELECTED = 0x0002;
constexpr uint32_t LVIS_CUT = 0x0004;
constexpr uint32_t LVIS_DROPHILITED = 0x0008;
// LVM_GETNEXTITEM flags
constexpr uint32_t LVNI_ALL = 0x0000;
// LVNI_ALL is zero, meaning a flag word with nothing set; LVNI_FOCUSED and LVNI_SELECTED are
// single bits.
constexpr uint32_t LVNI_FOCUSED = 0x0001;
constexpr uint32_t LVNI_SELECTED = 0x0002;
// LVCOLUMN mask and formats
constexpr uint32_t LVCF_FMT = 0x0001;
constexpr uint32_t LVCF_WIDTH = 0x0002;
constexpr uint32_t LVCF_TEXT = 0x0004;
constexpr uint32_t LVCF_SUBITEM = 0x0008;
constexpr int32_t LVCFMT_LEFT = 0;
constexpr int32_t LVCFMT_RIGHT = 1;
constexpr int32_t LVCFMT_CENTER = 2;
// LVM_SETIMAGELIST
constexpr uint32_t LVSIL_NORMAL = 0;
constexpr uint32_t LVSIL_SMALL = 1;
// LVM_FINDITEM flags
constexpr uint32_t LVFI_PARAM = 0x0001;
constexpr uint32_t LVFI_STRING = 0x0002;
// LVM_GETITEMRECT
constexpr int32_t LVIR_BOUNDS = 0;

// List-view notifications count down from LVN_FIRST: LVN_ITEMCHANGED is -100 - 1 = -101 and
// LVN_KEYDOWN is -100 - 55 = -155. All of them lie below the NM_ codes, which run from -2 to -5.
constexpr int32_t LVN_FIRST = -100;
constexpr int32_t LVN_ITEMCHANGED = LVN_FIRST - 1;
constexpr int32_t LVN_DELETEITEM = LVN_FIRST - 3;
constexpr int32_t LVN_DELETEALLITEMS = LVN_FIRST - 4;
constexpr int32_t LVN_COLUMNCLICK = LVN_FIRST - 8;
constexpr int32_t LVN_KEYDOWN = LVN_FIRST - 55;

// ---------------------------------------------------------------------------
// Menus

constexpr uint32_t MF_STRING = 0x0000;
// MF_STRING, MF_BYCOMMAND and MF_UNCHECKED are all zero, so a test such as flags & MF_BYCOMMAND is
// always false. Tell the two cases apart by testing MF_BYPOSITION instead.
constexpr uint32_t MF_BYCOMMAND = 0x0000;
constexpr uint32_t MF_GRAYED = 0x0001;
constexpr uint32_t MF_DISABLED = 0x0002;
constexpr uint32_t MF_UNCHECKED = 0x0000;
constexpr uint32_t MF_CHECKED = 0x0008;
constexpr uint32_t MF_POPUP = 0x0010;
constexpr uint32_t MF_BYPOSITION = 0x0400;
constexpr uint32_t MF_SEPARATOR = 0x0800;

constexpr uint32_t TPM_LEFTALIGN = 0x0000;
constexpr uint32_t TPM_RIGHTBUTTON = 0x0002;
constexpr uint32_t TPM_NONOTIFY = 0x0080;
constexpr uint32_t TPM_RETURNCMD = 0x0100;

// ---------------------------------------------------------------------------
// Message box

constexpr uint32_t MB_OK = 0x0000;
// Button sets are values in the low nibble that MB_TYPEMASK covers. MB_YESNOCANCEL (3) contains
// the MB_OKCANCEL bit, so compare (style & MB_TYPEMASK) == MB_OKCANCEL rather than testing style &
// MB_OKCANCEL.
constexpr uint32_t MB_OKCANCEL = 0x0001;
constexpr uint32_t MB_YESNOCANCEL = 0x0003;
constexpr uint32_t MB_YESNO = 0x0004;
constexpr uint32_t MB_TYPEMASK = 0x000F;
// Icons are values inside MB_ICONMASK as well. MB_ICONWARNING (0x30) has both the MB_ICONERROR and
// MB_ICONQUESTION bits, so a bit test for either of those also matches it.
constexpr uint32_t MB_ICONERROR = 0x0010;
// MB_ICONHAND and MB_ICONEXCLAMATION have the same numbers as MB_ICONERROR and MB_ICONWARNING, so
// a switch on the masked icon can hold only one case label per pair.
constexpr uint32_t MB_ICONHAND = MB_ICONERROR;
constexpr uint32_t MB_ICONQUESTION = 0x0020;
constexpr uint32_t MB_ICONWARNING = 0x0030;
constexpr uint32_t MB_ICONEXCLAMATION = MB_ICONWARNING;
constexpr uint32_t MB_ICONINFORMATION = 0x0040;
constexpr uint32_t MB_ICONMASK = 0x00F0;
// These bits lie outside both masks, so they combine with a button set and an icon; for example,
// MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2 is 0x0123.
constexpr uint32_t MB_DEFBUTTON2 = 0x0100;
constexpr uint32_t MB_DEFBUTTON3 = 0x0200;
constexpr uint32_t MB_TOPMOST = 0x00040000;

} // namespace platform::window
