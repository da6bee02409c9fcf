// What the list controls share about a column of rows seen through a window
// of `visible` rows from row `top`: where a navigation key moves the caret,
// keeping a row in view, scrolling by the wheel and by the thin scroll bar at
// the right edge, and drawing that scroll bar. Written once so the list box and
// the list view move and scroll the same way.
#pragma once

#include "platform/window/window.h"

#include <optional>

namespace platform::window::detail {

// Width of the thin scroll bar the list controls draw at their right edge, pixels.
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
// The top row after a press on the scroll bar's `track` at height `y`: a page
// up above its middle, a page down below.
[[nodiscard]] int TopAfterTrackPress(const RowView& view, const Rect& track, int y);

// The row a navigation key moves the caret to from `caret` (-1: none yet):
// one row up or down, a page up or down, the first or the last row, always
// within the rows. None for any other key, or when there are no rows.
[[nodiscard]] std::optional<int> RowForKey(const RowView& view, uint32_t virtualKey, int caret);

// The scroll bar's track along the right edge of `client`, below `top`.
[[nodiscard]] Rect ScrollBarTrack(const Rect& client, int top);
// Draws the track and a thumb whose size and place show which rows are in view.
void PaintScrollBar(Hdc hdc, const Rect& track, const RowView& view);

} // namespace platform::window::detail
