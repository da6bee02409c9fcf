// The backends' shared record of native windows: rectangle, flags,
// visibility, stacking order and a copy of each window's pixels. Captures and
// hit tests are answered from here, so they mean the same on every backend.
#pragma once

#include "platform/display/display.h"

#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform::display {

class WindowStore {
public:
    explicit WindowStore(Size screen);

    [[nodiscard]] Size ScreenSize() const;
    void SetScreenSize(Size screen);

    [[nodiscard]] int Create(WindowId id, const Rect& rect, uint32_t flags);
    int Destroy(WindowId id);
    int Move(WindowId id, const Rect& rect);
    int Show(WindowId id, bool show);
    int Raise(WindowId id);
    int Minimise(WindowId id, bool minimise);
    [[nodiscard]] bool IsMinimised(WindowId id) const;
    // Copies the dirty part; `copied` receives the clipped rectangle (client
    // coordinates), empty when nothing was inside the window.
    int Present(WindowId id, const PixelView& pixels, const Rect& dirty, Rect* copied);
    void Clear();

    [[nodiscard]] Image ComposeScreen() const;
    [[nodiscard]] Image Capture(WindowId id) const;
    [[nodiscard]] WindowId WindowAt(int screenX, int screenY) const;
    int GetRect(WindowId id, Rect& out) const;
    // Bottom to top.
    [[nodiscard]] std::vector<WindowId> StackingOrder() const;

    // Runs `use` with the window's picture and screen rectangle under the
    // store's lock (for a quick copy only); false for an unknown window.
    bool WithPicture(WindowId id, const std::function<void(const Image&, const Rect&)>& use) const;

    // True when a rectangle is acceptable as a window rectangle.
    [[nodiscard]] static bool IsValidRect(const Rect& rect);

private:
    struct Window {
        Rect rect;
        uint32_t flags = 0;
        bool visible = false;
        bool minimised = false; // kept out of the screen and hit tests while set
        Image picture;
    };

    void PlaceOnTop(WindowId id, bool topmost);
    [[nodiscard]] bool IsTopmost(WindowId id) const;

    mutable std::mutex m_mutex;
    Size m_screen;
    std::unordered_map<WindowId, Window> m_windows;
    std::vector<WindowId> m_order; // bottom to top; topmost windows last
};

// Copies the part of `source` inside `sourceRect` to `target` at (x, y),
// clipped on every side.
void BlitClipped(const PixelView& source, const Rect& sourceRect, Image& target, int x, int y);

} // namespace platform::display
