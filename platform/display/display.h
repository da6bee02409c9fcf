// Display backends: where top-level windows become visible and where input
// comes from. The window system owns windows, queues and painting; a backend
// only shows each top-level window's finished 32-bit picture at a screen
// rectangle and reports raw input with the window it belongs to.
//
// Two backends: headless (memory only, any machine) and SDL2 (real windows on
// the user's display, one display thread owning every SDL call). Both keep a
// copy of every window's pixels, so screen and window captures come from our
// own composition and never depend on the display server.
#pragma once

#include "platform/gdi/gdi.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace platform::display {

// Chosen by the window system (its window handle value); 0 means "none".
using WindowId = uint32_t;

// Result codes of backend operations.
constexpr int DISPLAY_OK = 0;
constexpr int DISPLAY_ERR_UNKNOWN_WINDOW = 1; // no native window with that id
constexpr int DISPLAY_ERR_EXISTS = 2; // the id is already in use
constexpr int DISPLAY_ERR_BAD_ARGUMENT = 3; // id 0, negative or oversized rectangle
constexpr int DISPLAY_ERR_SHUT_DOWN = 4; // the backend is shut down (or shutting down)
constexpr int DISPLAY_ERR_NATIVE = 5; // the display server refused (SDL error)

// Largest window or screen side we accept, in pixels: bounds the memory one
// window takes (8192 x 8192 x 4 bytes = 256 MiB).
constexpr int DISPLAY_MAX_SIDE = 8192;

// Geometry is the drawing layer's: left/top inclusive, right/bottom exclusive.
using gdi::Rect;
using gdi::Size;

// Pixels are the drawing layer's 0xAARRGGBB values, rows top-down; displays
// treat every pixel as opaque. A view borrows them: `stride` is the distance
// between rows, in pixels.
struct PixelView {
    const uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// An owned picture, as captures return it: width * height pixels, no padding.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    [[nodiscard]] bool IsEmpty() const { return width <= 0 || height <= 0; }
    [[nodiscard]] uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    [[nodiscard]] PixelView View() const { return { pixels.data(), width, height, width }; }
};

// A view of a drawing-layer surface (a window's back buffer).
[[nodiscard]] inline PixelView ViewOf(const gdi::Surface& surface)
{
    return { surface.Data(), surface.Width(), surface.Height(), static_cast<int>(surface.Stride()) };
}

// Native window flags.
constexpr uint32_t WINDOW_TOPMOST = 0x1; // stays above every window without the flag
constexpr uint32_t WINDOW_TOOL = 0x2; // no taskbar entry

enum class InputKind : uint8_t {
    MouseMove,
    MouseDown,
    MouseUp,
    MouseWheel,
    KeyDown,
    KeyUp,
    Char,
    FocusGained, // the window became the active one with keyboard focus
    FocusLost,
    CloseRequest, // the user asked the window manager to close the window
    Minimised, // the user minimised the window from the desktop
    Restored, // the user brought a minimised window back (taskbar, dock)
};

enum class MouseButton : uint8_t { None, Left, Right, Middle };

// Modifier bits of InputEvent::modifiers.
constexpr uint8_t MOD_SHIFT = 0x1;
constexpr uint8_t MOD_CTRL = 0x2;
constexpr uint8_t MOD_ALT = 0x4;

// Virtual-key codes, in the numbering the program's code uses. Digits and
// letters are their upper-case ASCII codes ('0'-'9', 'A'-'Z').
constexpr uint16_t VK_BACK = 0x08;
constexpr uint16_t VK_TAB = 0x09;
constexpr uint16_t VK_RETURN = 0x0D;
constexpr uint16_t VK_SHIFT = 0x10;
constexpr uint16_t VK_CONTROL = 0x11;
constexpr uint16_t VK_MENU = 0x12; // Alt
constexpr uint16_t VK_ESCAPE = 0x1B;
constexpr uint16_t VK_SPACE = 0x20;
constexpr uint16_t VK_PRIOR = 0x21; // Page Up
constexpr uint16_t VK_NEXT = 0x22; // Page Down
constexpr uint16_t VK_END = 0x23;
constexpr uint16_t VK_HOME = 0x24;
constexpr uint16_t VK_LEFT = 0x25;
constexpr uint16_t VK_UP = 0x26;
constexpr uint16_t VK_RIGHT = 0x27;
constexpr uint16_t VK_DOWN = 0x28;
constexpr uint16_t VK_INSERT = 0x2D;
constexpr uint16_t VK_DELETE = 0x2E;
constexpr uint16_t VK_F1 = 0x70; // VK_F1 + n - 1 is Fn, up to F12
constexpr uint16_t VK_F12 = 0x7B;

// Wheel distance of one notch, positive away from the user.
constexpr int WHEEL_NOTCH = 120;

struct InputEvent {
    WindowId window = 0;
    InputKind kind = InputKind::MouseMove;
    int x = 0; // client coordinates of the pointer (mouse events)
    int y = 0;
    // Screen coordinates of the pointer. Dragging a window moves its client
    // origin under the pointer, so drags must follow these.
    int screenX = 0;
    int screenY = 0;
    MouseButton button = MouseButton::None; // MouseDown, MouseUp
    int wheelDelta = 0; // MouseWheel: multiples of WHEEL_NOTCH
    uint16_t virtualKey = 0; // KeyDown, KeyUp
    bool repeat = false; // KeyDown produced by auto-repeat
    // Char: the character typed, a Unicode code point. Enter, Escape, Tab and
    // Backspace also produce their control characters (0x0D, 0x1B, 0x09, 0x08)
    // right after their KeyDown, as the program's dialogs expect.
    uint32_t character = 0;
    uint8_t modifiers = 0; // MOD_* held at the time of the event
};

using InputHandler = std::function<void(const InputEvent&)>;

// Thread-safe: every function may be called from any thread.
class Backend {
public:
    virtual ~Backend() = default;
    Backend() = default;
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // "headless" or "sdl".
    [[nodiscard]] virtual std::string_view Name() const = 0;
    [[nodiscard]] virtual Size ScreenSize() const = 0;

    // Creates a hidden native window at `screenRect` (an empty rectangle is
    // allowed: the window then shows nothing until it is moved to a real size).
    // New windows go on top of their layer (topmost or normal).
    [[nodiscard]] virtual int CreateNativeWindow(WindowId id, const Rect& screenRect, uint32_t flags) = 0;
    virtual int DestroyNativeWindow(WindowId id) = 0;
    // Moves and resizes. Pixels inside the new size that the old one covered
    // are kept; new ones are black until presented.
    virtual int MoveNativeWindow(WindowId id, const Rect& screenRect) = 0;
    // Showing a hidden window also puts it on top of its layer.
    virtual int ShowNativeWindow(WindowId id, bool show) = 0;
    // Puts the window on top of its layer and gives it the keyboard focus.
    virtual int RaiseNativeWindow(WindowId id) = 0;
    // Puts the window on top of its layer without asking for the focus: an
    // owned window lifted above its owner after the owner was raised. (With a
    // window manager that activates every raised window, the lifted window may
    // take the focus all the same.)
    virtual int LiftNativeWindow(WindowId id) = 0;
    // Minimises the window (SDL: to the desktop's taskbar or dock, from where
    // the user restores it, reported as InputKind::Restored) or restores it.
    // A minimised window is left out of screen captures and hit tests.
    virtual int MinimiseNativeWindow(WindowId id, bool minimise) = 0;
    [[nodiscard]] virtual bool IsNativeWindowMinimised(WindowId id) const = 0;
    // Asks for the user's attention until the window gets the focus (SDL: the
    // taskbar entry flashes or the window is marked urgent); false stops.
    // Where the desktop has no such signal nothing shows; the request is
    // still recorded. DISPLAY_ERR_UNKNOWN_WINDOW for an unknown window.
    virtual int FlashNativeWindow(WindowId id, bool flash) = 0;
    // The name the desktop shows for the window (taskbar entry, window list),
    // in the program's single-byte Latin-1 text.
    virtual int SetNativeWindowTitle(WindowId id, std::string_view title) = 0;

    // Copies `dirty` (client coordinates, clipped to the window and to
    // `pixels`) from `pixels`, whose origin is the window's client origin, into
    // the window's picture. Returns once the pixels are copied; the display
    // shows them shortly after.
    virtual int Present(WindowId id, const PixelView& pixels, const Rect& dirty) = 0;

    // The screen as the user sees it: visible windows composed in stacking
    // order over a black desktop (0xFF000000), topmost ones above the others.
    [[nodiscard]] virtual Image CaptureScreen() = 0;
    // One window's picture, visible or not; empty for an unknown window.
    [[nodiscard]] virtual Image CaptureWindow(WindowId id) = 0;
    // The visible window at a screen point, topmost first; 0 when none.
    [[nodiscard]] virtual WindowId WindowAtPoint(int screenX, int screenY) = 0;
    // The window's screen rectangle; DISPLAY_ERR_UNKNOWN_WINDOW when unknown.
    virtual int GetNativeWindowRect(WindowId id, Rect& out) = 0;

    // Installs the receiver of all input (null removes it). It is called on
    // the backend's own thread (SDL: the display thread; headless: the thread
    // that injects), never by two threads at once, and never after Shutdown
    // has returned. The handler must not block for long: it should queue the
    // event for the window's thread and return.
    virtual void SetInputHandler(InputHandler handler) = 0;
    // Delivers `event` through the same path as real input and returns once
    // the handler has run (or the backend has shut down). Automation uses it,
    // so an automated click behaves exactly as a real one.
    virtual void InjectInput(const InputEvent& event) = 0;

    // Destroys every native window, stops the display thread and fails every
    // request still waiting. Idempotent; it never hangs. Every later call
    // returns DISPLAY_ERR_SHUT_DOWN (captures return empty images).
    virtual void Shutdown() = 0;
};

// Parses ORBWEAVE_SCREEN's "WxH" (for example "800x600"). Missing, malformed
// or out-of-range values (each side 1..DISPLAY_MAX_SIDE) give 1024x768.
[[nodiscard]] Size ParseScreenSize(const char* text);

// A backend that needs no display: windows live in memory only.
[[nodiscard]] std::unique_ptr<Backend> CreateHeadlessBackend(Size screen);

// The SDL2 backend; null when SDL cannot open a real display. With
// `acceptVirtualDriver` false, SDL's invisible fallback drivers ("offscreen",
// "dummy") count as no display.
[[nodiscard]] std::unique_ptr<Backend> CreateSdlBackend(bool acceptVirtualDriver);

// Chooses the backend for this process:
// - ORBWEAVE_DISPLAY=headless: headless;
// - ORBWEAVE_DISPLAY=sdl: SDL2 even on a virtual driver (headless only when
//   SDL cannot start at all);
// - otherwise SDL2 when DISPLAY or WAYLAND_DISPLAY is set and SDL opens a
//   real display, else headless.
// The headless screen size comes from ORBWEAVE_SCREEN. Never null.
[[nodiscard]] std::unique_ptr<Backend> CreateBackend();

// Encodes an image as a PNG file image; empty on failure.
[[nodiscard]] std::vector<uint8_t> EncodePng(const Image& image);

} // namespace platform::display
