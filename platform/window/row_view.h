// What the scrolling controls share about a column of rows (or text lines)
// seen through a window of `visible` rows from row `top`: where a navigation
// key moves the caret, keeping a row in view, scrolling by the wheel, and the
// scroll bar at the right edge (arrow buttons, a track, a thumb that can be
// dragged) with its drawing. Written once so the list box, the list view and
// the multi-line edit move and scroll the same way.
#pragma once

#include "platform/window/window.h"

#include <optional>

namespace platform::window::detail {

// Width of the scroll bar the controls draw at their right edge, pixels; the
// arrow buttons at its ends are square.
constexpr int LIST_SCROLLBAR_WIDTH = 10;
// Rows (or text lines) one notch of the mouse wheel scrolls.
constexpr int WHEEL_SCROLL_ROWS = 3;

// A list's rows as its window shows them: `count` rows, room for `visible`
// (at least 1), the first shown being `top`.
struct RowView {
    int count = 0;
    int visible = 1;
    int top = 0;
};

// Whole wheel notches in a WM_MOUSEWHEEL's wParam; positive away from the user.
int WheelNotches(WParam wParam);

// `view.top` brought into 0 .. count - visible.
[[nodiscard]] int ClampedTop(const RowView& view);
// The top row nearest to `view.top` that shows row `index`.
[[nodiscard]] int TopShowing(const RowView& view, int index);
// The top row after a WM_MOUSEWHEEL.
[[nodiscard]] int TopAfterWheel(const RowView& view, WParam wParam);

// The row a navigation key moves the caret to from `caret` (-1: none yet):
// one row up or down, a page up or down, the first or the last row, always
// within the rows. None for any other key, or when there are no rows.
[[nodiscard]] std::optional<int> RowForKey(const RowView& view, uint32_t virtualKey, int caret);

// The scroll bar along the right edge of `client`, below `top`.
[[nodiscard]] Rect ScrollBarTrack(const Rect& client, int top);

// Where the parts of a scroll bar `bar` lie for `view`. The thumb's size and
// place within the track show which rows are in view.
struct ScrollBarLayout {
    Rect up; // arrow button: one row up
    Rect down; // arrow button: one row down
    Rect track; // between the arrows
    Rect thumb; // inside the track
};
[[nodiscard]] ScrollBarLayout LayOutScrollBar(const Rect& bar, const RowView& view);

enum class ScrollBarPart { None, LineUp, PageUp, Thumb, PageDown, LineDown };
[[nodiscard]] ScrollBarPart ScrollBarPartAt(const Rect& bar, const RowView& view, Point p);
// The top row after a press on an arrow (a row) or on the track beside the
// thumb (a page); other parts leave it.
[[nodiscard]] int TopAfterScrollPress(const RowView& view, ScrollBarPart part);
// The top row that puts the thumb's upper edge at `thumbTop`: the thumb's
// place in the track is the top row's place in the rows that can be on top.
[[nodiscard]] int TopForThumbAt(const Rect& bar, const RowView& view, int thumbTop);

// Draws the arrows, the track and the thumb.
void PaintScrollBar(Hdc hdc, const Rect& bar, const RowView& view);

// Follows the mouse on a control's scroll bar: a press on an arrow or the
// track scrolls at once; a press on the thumb grabs it (with the mouse
// capture) and the thumb follows the pointer until the button is released.
class ScrollBarTracker {
public:
    // A left-button press at `p` (client coordinates) inside `bar`: returns
    // the new top row.
    int Press(Hwnd hwnd, const Rect& bar, const RowView& view, Point p);
    // The pointer moved: the new top row while the thumb is held, else none.
    [[nodiscard]] std::optional<int> Move(const Rect& bar, const RowView& view, Point p) const;
    // The button went up: lets the thumb go. True when it was held.
    bool Release(Hwnd hwnd);
    // The capture went elsewhere: forgets the thumb without touching the capture.
    void Cancel() { m_grabOffset.reset(); }
    [[nodiscard]] bool Dragging() const { return m_grabOffset.has_value(); }

private:
    std::optional<int> m_grabOffset; // the pointer's height above the thumb's top at the press
};

} // namespace platform::window::detail
