// The backends' shared window record and its composition.
#include "platform/display/window_store.h"

#include <algorithm>
#include <cstring>

namespace platform::display {

namespace {

    // Window positions beyond this (in either direction) are refused, so sums of
    // coordinates and sizes can never overflow.
    constexpr int COORD_LIMIT = 1 << 24;

    // The desktop and pixels nobody has presented yet.
    constexpr uint32_t OPAQUE_BLACK = 0xFF000000u;

    // Overlap of two rectangles, for example {0,0,10,10} and {5,5,20,20} give {5,5,10,10}; an
    // empty overlap is turned into the default Rect, so callers only need IsEmpty.
    Rect Intersect(const Rect& a, const Rect& b)
    {
        Rect r { std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom) };
        if (r.IsEmpty())
            return {};
        return r;
    }

    // Sides of zero or less give an Image with no pixels, so a window of zero width or height has
    // nothing to blit or compose.
    Image BlackImage(int width, int height)
    {
        Image image;
        if (width <= 0 || height <= 0)
            return image;
        image.width = width;
        image.height = height;
        image.pixels.assign(static_cast<size_t>(width) * height, OPAQUE_BLACK);
        return image;
    }

} // namespace

void BlitClipped(const PixelView& source, const Rect& sourceRect, Image& target, int x, int y)
{
    // A null buffer, or a stride shorter than a row, cannot be walked row by row, so nothing is
    // copied.
    if (!source.pixels || source.stride < source.width)
        return;
    // Clips the requested area to the source's own bounds before working out where it lands.
    Rect src = Intersect(sourceRect, { 0, 0, source.width, source.height });
    if (src.IsEmpty())
        return;
    // Where the clipped source lands, then clip that to the target.
    Rect dst { x + (src.left - sourceRect.left), y + (src.top - sourceRect.top), 0, 0 };
    // The landing rectangle keeps the clipped source's size.
    dst.right = dst.left + src.Width();
    dst.bottom = dst.top + src.Height();
    Rect clipped = Intersect(dst, { 0, 0, target.width, target.height });
    if (clipped.IsEmpty())
        return;
    // Moves the source start by as much as the target clip trimmed off the left and top. Example:
    // x = -3 with sourceRect at 0 gives dst.left = -3 and clipped.left = 0, so sx = 3 and the
    // first three columns are dropped.
    int sx = src.left + (clipped.left - dst.left);
    int sy = src.top + (clipped.top - dst.top);
    // The clipped width is the same in both buffers, so each row is one memcpy; source rows
    // advance by stride, target rows by target.width.
    size_t rowBytes = static_cast<size_t>(clipped.Width()) * sizeof(uint32_t);
    for (int row = 0; row < clipped.Height(); ++row) {
        const uint32_t* from = source.pixels + static_cast<size_t>(sy + row) * source.stride + sx;
        uint32_t* to
            = target.pixels.data() + static_cast<size_t>(clipped.top + row) * target.width + clipped.left;
        std::memcpy(to, from, rowBytes);
    }
}

WindowStore::WindowStore(Size screen)
    : m_screen(screen)
{
}

Size WindowStore::ScreenSize() const
{
    // Each member that reads or changes the store's state locks m_mutex; the private helpers
    // PlaceOnTop and IsTopmost do not, and are called only with it held.
    std::lock_guard lock(m_mutex);
    return m_screen;
}

void WindowStore::SetScreenSize(Size screen)
{
    std::lock_guard lock(m_mutex);
    // Only records the size; window rectangles are left as they are, and the next ComposeScreen
    // builds an image of the new size.
    m_screen = screen;
}

bool WindowStore::IsValidRect(const Rect& rect)
{
    // Each edge must lie within plus or minus COORD_LIMIT, so edge differences and
    // coordinate-plus-size sums stay far inside the range of int.
    if (rect.left < -COORD_LIMIT || rect.left > COORD_LIMIT || rect.top < -COORD_LIMIT
        || rect.top > COORD_LIMIT)
        return false;
    if (rect.right < -COORD_LIMIT || rect.right > COORD_LIMIT || rect.bottom < -COORD_LIMIT
        || rect.bottom > COORD_LIMIT)
        return false;
    // A right edge left of the left edge (negative width) is refused, as is a side above
    // DISPLAY_MAX_SIDE; a side of zero is accepted.
    return rect.Width() >= 0 && rect.Height() >= 0 && rect.Width() <= DISPLAY_MAX_SIDE
        && rect.Height() <= DISPLAY_MAX_SIDE;
}

bool WindowStore::IsTopmost(WindowId id) const
{
    auto it = m_windows.find(id);
    return it != m_windows.end() && (it->second.flags & WINDOW_TOPMOST);
}

void WindowStore::PlaceOnTop(WindowId id, bool topmost)
{
    // Removing any earlier place first keeps each id in m_order once.
    std::erase(m_order, id);
    if (topmost) {
        m_order.push_back(id);
        return;
    }
    // Normal windows go just below the first topmost one.
    auto firstTopmost
        = std::find_if(m_order.begin(), m_order.end(), [this](WindowId w) { return IsTopmost(w); });
    // Inserting before the first topmost window, or at the end when there is none, keeps all
    // topmost windows above all normal ones: [A, B, T] with T topmost becomes [A, B, C, T] when C
    // is placed.
    m_order.insert(firstTopmost, id);
}

int WindowStore::Create(WindowId id, const Rect& rect, uint32_t flags)
{
    // Id 0 is refused because WindowAt answers 0 for no window.
    if (id == 0 || !IsValidRect(rect))
        return DISPLAY_ERR_BAD_ARGUMENT;
    std::lock_guard lock(m_mutex);
    if (m_windows.contains(id))
        return DISPLAY_ERR_EXISTS;
    Window window;
    window.rect = rect;
    window.flags = flags;
    // A new window starts hidden, since visible defaults to false, with a black picture of its own
    // size.
    window.picture = BlackImage(rect.Width(), rect.Height());
    m_windows.emplace(id, std::move(window));
    PlaceOnTop(id, flags & WINDOW_TOPMOST);
    return DISPLAY_OK;
}

int WindowStore::Destroy(WindowId id)
{
    std::lock_guard lock(m_mutex);
    if (m_windows.erase(id) == 0)
        return DISPLAY_ERR_UNKNOWN_WINDOW;
    std::erase(m_order, id);
    return DISPLAY_OK;
}

int WindowStore::Move(WindowId id, const Rect& rect)
{
    if (!IsValidRect(rect))
        return DISPLAY_ERR_BAD_ARGUMENT;
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(id);
    if (it == m_windows.end())
        return DISPLAY_ERR_UNKNOWN_WINDOW;
    Window& window = it->second;
    // The picture is rebuilt only when the size changes, so a plain move keeps its pixels. The old
    // pixels go to the top-left corner, cropped when shrinking, with black filling the rest when
    // growing.
    if (rect.Width() != window.rect.Width() || rect.Height() != window.rect.Height()) {
        Image resized = BlackImage(rect.Width(), rect.Height());
        if (!window.picture.IsEmpty() && !resized.IsEmpty())
            BlitClipped(
                window.picture.View(), { 0, 0, window.picture.width, window.picture.height }, resized, 0, 0);
        window.picture = std::move(resized);
    }
    window.rect = rect;
    return DISPLAY_OK;
}

int WindowStore::Show(WindowId id, bool show)
{
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(id);
    if (it == m_windows.end())
        return DISPLAY_ERR_UNKNOWN_WINDOW;
    // Showing a hidden window brings it to the top of its layer, as mapping a
    // window does on the display server.
    if (show && !it->second.visible)
        PlaceOnTop(id, it->second.flags & WINDOW_TOPMOST);
    it->second.visible = show;
    return DISPLAY_OK;
}

int WindowStore::Raise(WindowId id)
{
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(id);
    if (it == m_windows.end())
        return DISPLAY_ERR_UNKNOWN_WINDOW;
    // Raising also reorders hidden or minimised windows; they stay out of composition and hit
    // tests until shown or restored.
    PlaceOnTop(id, it->second.flags & WINDOW_TOPMOST);
    return DISPLAY_OK;
}

int WindowStore::Minimise(WindowId id, bool minimise)
{
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(id);
    if (it == m_windows.end())
        return DISPLAY_ERR_UNKNOWN_WINDOW;
    // A window coming back from the taskbar comes back on top.
    if (!minimise && it->second.minimised)
        PlaceOnTop(id, it->second.flags & WINDOW_TOPMOST);
    it->second.minimised = minimise;
    return DISPLAY_OK;
}

bool WindowStore::IsMinimised(WindowId id) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(id);
    return it != m_windows.end() && it->second.minimised;
}

int WindowStore::Present(WindowId id, const PixelView& pixels, const Rect& dirty, Rect* copied)
{
    // Cleared first, so `copied` is empty on every failure path as well.
    if (copied)
        *copied = {};
    // Zero-sized views are accepted and copy nothing.
    if (!pixels.pixels || pixels.width < 0 || pixels.height < 0 || pixels.stride < pixels.width)
        return DISPLAY_ERR_BAD_ARGUMENT;
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(id);
    if (it == m_windows.end())
        return DISPLAY_ERR_UNKNOWN_WINDOW;
    Image& picture = it->second.picture;
    // The dirty area is clipped to both the window's picture and the presented view, so it is
    // valid in both buffers, which share client coordinates.
    Rect area = Intersect(dirty, { 0, 0, picture.width, picture.height });
    area = Intersect(area, { 0, 0, pixels.width, pixels.height });
    if (area.IsEmpty())
        return DISPLAY_OK;
    BlitClipped(pixels, area, picture, area.left, area.top);
    if (copied)
        *copied = area;
    return DISPLAY_OK;
}

void WindowStore::Clear()
{
    std::lock_guard lock(m_mutex);
    m_windows.clear();
    m_order.clear();
}

Image WindowStore::ComposeScreen() const
{
    std::lock_guard lock(m_mutex);
    Image screen = BlackImage(m_screen.width, m_screen.height);
    if (screen.IsEmpty())
        return screen;
    // Painting bottom to top lets upper windows overwrite lower ones; parts off the screen are
    // clipped by BlitClipped.
    for (WindowId id : m_order) {
        // at() relies on every id in m_order having an entry in m_windows, which Create, Destroy
        // and Clear keep in step.
        const Window& window = m_windows.at(id);
        if (!window.visible || window.minimised || window.picture.IsEmpty())
            continue;
        BlitClipped(window.picture.View(), { 0, 0, window.picture.width, window.picture.height }, screen,
            window.rect.left, window.rect.top);
    }
    return screen;
}

Image WindowStore::Capture(WindowId id) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(id);
    if (it == m_windows.end())
        return {};
    // The picture is returned by value, so the caller holds its own copy after the lock is
    // released.
    return it->second.picture;
}

WindowId WindowStore::WindowAt(int screenX, int screenY) const
{
    std::lock_guard lock(m_mutex);
    // Searching from the top down makes the first hit the uppermost window under the point.
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it) {
        const Window& window = m_windows.at(*it);
        if (window.visible && !window.minimised && window.rect.Contains({ screenX, screenY }))
            return *it;
    }
    return 0;
}

int WindowStore::GetRect(WindowId id, Rect& out) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(id);
    if (it == m_windows.end())
        return DISPLAY_ERR_UNKNOWN_WINDOW;
    out = it->second.rect;
    return DISPLAY_OK;
}

std::vector<WindowId> WindowStore::StackingOrder() const
{
    std::lock_guard lock(m_mutex);
    return m_order;
}

bool WindowStore::WithPicture(WindowId id, const std::function<void(const Image&, const Rect&)>& use) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(id);
    if (it == m_windows.end())
        return false;
    // `use` runs with m_mutex held, and std::mutex is not recursive, so calling back into the
    // store from `use` would deadlock.
    use(it->second.picture, it->second.rect);
    return true;
}

} // namespace platform::display
