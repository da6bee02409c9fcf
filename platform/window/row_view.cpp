// Row navigation and scrolling shared by the list box and the list view.
#include "platform/window/row_view.h"

#include "platform/display/display.h"

#include <algorithm>

namespace platform::window::detail {

namespace {

    // The thumb never shrinks below this, pixels, so a long list still shows one.
    constexpr int SCROLLBAR_MIN_THUMB = 8;

} // namespace

int WheelNotches(WParam wParam)
{
    return static_cast<int16_t>(HiWord(wParam)) / display::WHEEL_NOTCH;
}

int ClampedTop(const RowView& view)
{
    int maxTop = std::max(0, view.count - view.visible);
    return std::clamp(view.top, 0, maxTop);
}

int TopShowing(const RowView& view, int index)
{
    RowView moved = view;
    if (index < view.top) {
        moved.top = index;
    } else if (index >= view.top + view.visible) {
        moved.top = index - view.visible + 1;
    }
    return ClampedTop(moved);
}

int TopAfterWheel(const RowView& view, WParam wParam)
{
    RowView moved = view;
    moved.top -= WHEEL_SCROLL_ROWS * WheelNotches(wParam);
    return ClampedTop(moved);
}

int TopAfterTrackPress(const RowView& view, const Rect& track, int y)
{
    RowView moved = view;
    moved.top += y < (track.top + track.bottom) / 2 ? -view.visible : view.visible;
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

void PaintScrollBar(Hdc hdc, const Rect& track, const RowView& view)
{
    hdc->FillRect(track, *gdi::GetStockBrush(gdi::StockBrush::LightGray));
    const int span = track.Height();
    const int thumbHeight = std::max(SCROLLBAR_MIN_THUMB, span * view.visible / view.count);
    const int thumbTop = track.top + (span - thumbHeight) * view.top / std::max(1, view.count - view.visible);
    hdc->FillRect(Rect { track.left + 1, thumbTop, track.right - 1, thumbTop + thumbHeight },
        *gdi::GetStockBrush(gdi::StockBrush::Gray));
}

} // namespace platform::window::detail
