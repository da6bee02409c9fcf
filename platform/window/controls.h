// The controls: static texts, buttons (push, default, check box, owner-drawn),
// edit fields, list boxes, report-style list views and image lists. Controls
// are windows of the built-in classes (dialog.h names them) driven by the
// messages of messages.h; the records those messages carry are declared here,
// with small helpers that send them.
#pragma once

#include "platform/window/window.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::window {

// WM_DRAWITEM's lParam: what an owner-drawn button asks its parent to draw.
struct DrawItemStruct {
    uint32_t controlType = 0; // ODT_BUTTON
    uint32_t controlId = 0;
    uint32_t itemId = 0;
    uint32_t itemAction = 0; // ODA_DRAWENTIRE, ODA_SELECT or ODA_FOCUS
    uint32_t itemState = 0; // ODS_SELECTED | ODS_FOCUS | ODS_DISABLED
    Hwnd hwndItem = nullptr;
    Hdc hdc = nullptr; // origin at the control's top left, clipped to it
    Rect rcItem; // the control's client rectangle
    uintptr_t itemData = 0;
};

// WM_NOTIFY's lParam starts with this header.
struct NotifyHeader {
    Hwnd hwndFrom = nullptr;
    uintptr_t idFrom = 0;
    int32_t code = 0;
};

// List-view notifications (LVN_ITEMCHANGED, LVN_COLUMNCLICK, LVN_DELETEITEM,
// NM_CLICK, NM_DBLCLK).
struct NmListView {
    NotifyHeader hdr;
    int item = -1;
    int subItem = 0; // LVN_COLUMNCLICK: the column clicked
    uint32_t newState = 0;
    uint32_t oldState = 0;
    uint32_t changed = 0; // LVIF_STATE when the state changed
    Point action; // client coordinates of a click
    LParam param = 0; // the item's data
};

struct NmListViewKey {
    NotifyHeader hdr;
    uint32_t virtualKey = 0;
    uint32_t flags = 0;
};

// A list-view row or cell, as LVM_INSERTITEM, LVM_SETITEM, LVM_GETITEM,
// LVM_SETITEMSTATE and LVM_GETITEMTEXT use it.
struct ListViewItem {
    uint32_t mask = 0; // LVIF_*
    int item = 0;
    int subItem = 0; // 0: the row's own text; n: column n
    uint32_t state = 0; // LVIS_*
    uint32_t stateMask = 0;
    char* text = nullptr; // set: the text; get: a buffer of textMax bytes
    int textMax = 0;
    int image = 0;
    LParam param = 0;
};

struct ListViewColumn {
    uint32_t mask = 0; // LVCF_*
    int format = LVCFMT_LEFT;
    int width = 0;
    char* text = nullptr;
    int textMax = 0;
    int subItem = 0;
};

struct ListViewFindInfo {
    uint32_t flags = 0; // LVFI_PARAM or LVFI_STRING
    const char* text = nullptr;
    LParam param = 0;
};

// LVM_SORTITEMS: lParam is the compare function, wParam its third argument.
using ListViewCompare = int (*)(LParam a, LParam b, LParam sortParam);

// ---------------------------------------------------------------------------
// Image lists

constexpr uint32_t ILC_MASK = 0x0001;
constexpr uint32_t ILC_COLOR4 = 0x0004;
constexpr uint32_t ILC_COLOR32 = 0x0020;
constexpr uint32_t ILD_NORMAL = 0x0000;

// An icon of the program: width x height 0xAARRGGBB pixels, top row first.
// Pixels with alpha below 128 are transparent (the mask).
struct Icon {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

class ImageList;
using ImageListHandle = ImageList*;

// Null when the size is not positive. `initial` and `grow` are capacity
// hints, kept for the program's sake.
[[nodiscard]] ImageListHandle ImageListCreate(int width, int height, uint32_t flags, int initial, int grow);
int ImageListDestroy(ImageListHandle list);
// Adds an icon, scaled to the list's size; returns its index, -1 on failure.
int ImageListAddIcon(ImageListHandle list, const Icon& icon);
// Replaces image `index` (-1: adds). Returns the index, -1 on failure.
int ImageListReplaceIcon(ImageListHandle list, int index, const Icon& icon);
[[nodiscard]] int ImageListCount(ImageListHandle list);
// Draws image `index` through its mask at x, y. 0 success.
int ImageListDraw(ImageListHandle list, int index, Hdc hdc, int x, int y, uint32_t style);

// ---------------------------------------------------------------------------
// Helpers that send the messages above

inline int ListViewInsertItem(Hwnd list, const ListViewItem& item)
{
    return static_cast<int>(SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LParam>(&item)));
}
inline bool ListViewGetItem(Hwnd list, ListViewItem& item)
{
    return SendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LParam>(&item)) != 0;
}
inline void ListViewSetItemText(Hwnd list, int index, int subItem, const char* text)
{
    ListViewItem item;
    item.subItem = subItem;
    item.text = const_cast<char*>(text);
    SendMessage(list, LVM_SETITEMTEXT, static_cast<WParam>(index), reinterpret_cast<LParam>(&item));
}
inline void ListViewSetItemState(Hwnd list, int index, uint32_t state, uint32_t mask)
{
    ListViewItem item;
    item.state = state;
    item.stateMask = mask;
    SendMessage(list, LVM_SETITEMSTATE, static_cast<WParam>(index), reinterpret_cast<LParam>(&item));
}
inline int ListViewGetNextItem(Hwnd list, int start, uint32_t flags)
{
    return static_cast<int>(
        SendMessage(list, LVM_GETNEXTITEM, static_cast<WParam>(start), static_cast<LParam>(flags)));
}
inline int ListViewGetItemCount(Hwnd list)
{
    return static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
}
inline int ListViewGetSelectedCount(Hwnd list)
{
    return static_cast<int>(SendMessage(list, LVM_GETSELECTEDCOUNT, 0, 0));
}
inline int ListViewInsertColumn(Hwnd list, int index, const ListViewColumn& column)
{
    return static_cast<int>(
        SendMessage(list, LVM_INSERTCOLUMN, static_cast<WParam>(index), reinterpret_cast<LParam>(&column)));
}
inline bool ListViewSortItems(Hwnd list, ListViewCompare compare, LParam sortParam)
{
    return SendMessage(list, LVM_SORTITEMS, static_cast<WParam>(sortParam), reinterpret_cast<LParam>(compare))
        != 0;
}

} // namespace platform::window
