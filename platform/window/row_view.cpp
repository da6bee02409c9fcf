// Row navigation and scrolling shared by the list box and the list view.
#include "platform/window/row_view.h"

#include "platform/display/display.h"
#include "platform/window/window_internal.h"

#include <algorithm>

namespace platform::window::detail {

namespace {

    // The thumb never shrinks below this, pixels, so a long list still shows one.
    constexpr int SCROLLBAR_MIN_THUMB = 8;
    // The track is lighter than the thumb and the arrows, which stand out raised on it.
    constexpr gdi::ColourRef SCROLLBAR_TRACK_COLOUR = gdi::Rgb(224, 224, 224);

} // namespace

// Computes where the caret and the top row go for a column of rows described by a RowView, and
// lays out, hit-tests and paints the scroll bar at a control's right edge. Each top-row result
// stays within 0 .. count - visible, mostly by passing through ClampedTop. LayOutScrollBar is the
// one source of scroll bar geometry: hit-testing, thumb dragging and painting each recompute it
// from the bar and view they are given, so they agree only when callers pass the same values.
// ScrollBarTracker keeps the grab offset across Press, Move and Release and holds the mouse
// capture while the thumb is dragged.
int WheelNotches(WParam wParam)
{
    return static_cast<int16_t>(HiWord(wParam)) / display::WHEEL_NOTCH;
}

int ClampedTop(const RowView& view)
{
    // The max with 0 covers lists shorter than the window: with count 3 and visible 10, maxTop is
    // 0, so top is forced to 0.
    int maxTop = std::max(0, view.count - view.visible);
    return std::clamp(view.top, 0, maxTop);
}

int TopShowing(const RowView& view, int index)
{
    RowView moved = view;
    if (index < view.top) {
        moved.top = index;
    } else if (index >= view.top + view.visible) {
        // Makes `index` the last shown row: with visible 5 and index 12, top becomes 8, showing
        // rows 8 to 12.
        moved.top = index - view.visible + 1;
    }
    return ClampedTop(moved);
}

int TopAfterWheel(const RowView& view, WParam wParam)
{
    RowView moved = view;
    // A positive notch count moves toward row 0, so two notches away from the user lower top by 2
    // * WHEEL_SCROLL_ROWS.
    moved.top -= WHEEL_SCROLL_ROWS * WheelNotches(wParam);
    return ClampedTop(moved);
}

std::optional<int> RowForKey(const RowView& view, uint32_t virtualKey, int caret)
{
    if (view.count == 0) {
        return std::nullopt;
    }
    const int last = view.count - 1;
    switch (virtualKey) {
    case VK_UP:
        // With caret -1, both VK_UP and VK_DOWN land on row 0.
        return std::max(0, caret - 1);
    case VK_DOWN:
        return std::min(last, caret + 1);
    case VK_PRIOR:
        return std::max(0, caret - view.visible);
    case VK_NEXT:
        return std::min(last, caret + view.visible);
    case VK_HOME:
        return 0;
    case VK_END:
        return last;
    default:
        return std::nullopt;
    }
}

Rect ScrollBarTrack(const Rect& client, int top)
{
    return Rect { client.right - LIST_SCROLLBAR_WIDTH, top, client.right, client.bottom };
}

namespace {

    // The largest top row: the last row shows at the bottom.
    int MaxTop(const RowView& view)
    {
        return std::max(0, view.count - view.visible);
    }

} // namespace

ScrollBarLayout LayOutScrollBar(const Rect& bar, const RowView& view)
{
    ScrollBarLayout layout;
    // A bar too short for two square arrows shares its height between them.
    const int arrow = std::min(bar.Width(), bar.Height() / 2);
    layout.up = Rect { bar.left, bar.top, bar.right, bar.top + arrow };
    layout.down = Rect { bar.left, bar.bottom - arrow, bar.right, bar.bottom };
    layout.track = Rect { bar.left, layout.up.bottom, bar.right, layout.down.top };
    const int span = layout.track.Height();
    // With no track height or no rows, `layout.thumb` keeps its default value.
    if (span <= 0 || view.count <= 0) {
        return layout;
    }
    // The thumb's share of the span matches the share of rows in view. With span 100, visible 10
    // and count 40, it is 25 px. The outer min stops SCROLLBAR_MIN_THUMB from overflowing a short
    // track.
    const int thumbHeight = std::min(
        span, std::max(SCROLLBAR_MIN_THUMB, span * std::min(view.visible, view.count) / view.count));
    const int thumbTop
        = layout.track.top + (span - thumbHeight) * ClampedTop(view) / std::max(1, MaxTop(view));
    layout.thumb = Rect { bar.left, thumbTop, bar.right, thumbTop + thumbHeight };
    return layout;
}

ScrollBarPart ScrollBarPartAt(const Rect& bar, const RowView& view, Point p)
{
    if (!bar.Contains(p)) {
        return ScrollBarPart::None;
    }
    const ScrollBarLayout layout = LayOutScrollBar(bar, view);
    if (layout.up.Contains(p)) {
        return ScrollBarPart::LineUp;
    }
    if (layout.down.Contains(p)) {
        return ScrollBarPart::LineDown;
    }
    if (layout.thumb.Contains(p)) {
        return ScrollBarPart::Thumb;
    }
    // The point is on the track outside the thumb, so its side of the thumb picks the page
    // direction.
    return p.y < layout.thumb.top ? ScrollBarPart::PageUp : ScrollBarPart::PageDown;
}

int TopAfterScrollPress(const RowView& view, ScrollBarPart part)
{
    RowView moved = view;
    switch (part) {
    case ScrollBarPart::LineUp:
        moved.top -= 1;
        break;
    case ScrollBarPart::LineDown:
        moved.top += 1;
        break;
    case ScrollBarPart::PageUp:
        moved.top -= view.visible;
        break;
    case ScrollBarPart::PageDown:
        moved.top += view.visible;
        break;
    default:
        break;
    }
    return ClampedTop(moved);
}

int TopForThumbAt(const Rect& bar, const RowView& view, int thumbTop)
{
    const ScrollBarLayout layout = LayOutScrollBar(bar, view);
    const int range = layout.track.Height() - layout.thumb.Height();
    // A thumb that fills the whole track cannot move, so the current top is kept.
    if (range <= 0) {
        return ClampedTop(view);
    }
    const int offset = std::clamp(thumbTop - layout.track.top, 0, range);
    // Rounded to the nearest row, so the thumb lands where it was let go.
    return (offset * MaxTop(view) + range / 2) / range;
}

namespace {

    // A small solid triangle pointing up or down, centred in `box`.
    void PaintArrow(Hdc hdc, const Rect& box, bool up)
    {
        hdc->FillRect(box, *gdi::GetStockBrush(gdi::StockBrush::LightGray));
        DrawEdge(hdc, box, false);
        // The triangle's height is about a third of the box's shorter side, and at least 1 px.
        const int half = std::max(1, (std::min(box.Width(), box.Height()) + 1) / 3);
        const int cx = (box.left + box.right) / 2;
        const int top = (box.top + box.bottom) / 2 - half / 2;
        const auto& black = *gdi::GetStockBrush(gdi::StockBrush::Black);
        for (int row = 0; row < half; ++row) {
            // For the up arrow, each row reaches further from the centre, so the widest row is at
            // the bottom; the down arrow reverses this.
            const int reach = up ? row : half - 1 - row;
            hdc->FillRect(Rect { cx - reach - 1, top + row, cx + reach, top + row + 1 }, black);
        }
    }

} // namespace

void PaintScrollBar(Hdc hdc, const Rect& bar, const RowView& view)
{
    const ScrollBarLayout layout = LayOutScrollBar(bar, view);
    hdc->FillRect(layout.track, *gdi::Brush::CreateSolid(SCROLLBAR_TRACK_COLOUR));
    // Both arrows share one size, so testing `up` alone tells whether there is room for either.
    if (!layout.up.IsEmpty()) {
        PaintArrow(hdc, layout.up, true);
        PaintArrow(hdc, layout.down, false);
    }
    if (!layout.thumb.IsEmpty()) {
        hdc->FillRect(layout.thumb, *gdi::GetStockBrush(gdi::StockBrush::LightGray));
        DrawEdge(hdc, layout.thumb, false);
    }
}

int ScrollBarTracker::Press(Hwnd hwnd, const Rect& bar, const RowView& view, Point p)
{
    const ScrollBarPart part = ScrollBarPartAt(bar, view, p);
    if (part == ScrollBarPart::Thumb) {
        // Storing the offset keeps the pointer at the same spot on the thumb while dragging, so
        // the thumb does not jump to the pointer.
        m_grabOffset = p.y - LayOutScrollBar(bar, view).thumb.top;
        SetCapture(hwnd);
        // Grabbing the thumb does not scroll; only a later Move does.
        return ClampedTop(view);
    }
    return TopAfterScrollPress(view, part);
}

std::optional<int> ScrollBarTracker::Move(const Rect& bar, const RowView& view, Point p) const
{
    if (!m_grabOffset) {
        return std::nullopt;
    }
    // Subtracting the grab offset turns the pointer's height into the height of the thumb's top
    // edge.
    return TopForThumbAt(bar, view, p.y - *m_grabOffset);
}

bool ScrollBarTracker::Release(Hwnd hwnd)
{
    if (!m_grabOffset) {
        return false;
    }
    m_grabOffset.reset();
    // Capture is released only if this window still holds it, so another window's capture is left
    // alone.
    if (GetCapture() == hwnd) {
        ReleaseCapture();
    }
    return true;
}

} // namespace platform::window::detail
