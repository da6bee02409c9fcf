// The pointer's screen position at the moment of an input event. SDL's mouse
// events carry only window coordinates, and SDL's global pointer query can lag
// behind the event being handled; on X11 the raw event has the root position,
// which SDL hands over as a window-manager event just before its own.
#pragma once

#include <SDL_events.h>

namespace platform::display {

// Asks SDL for the raw window-system events this file reads. Display thread.
void EnableRawPointerEvents();
struct RawPointer {
    int windowX = 0; // relative to the window the event went to
    int windowY = 0;
    int screenX = 0;
    int screenY = 0;
};

// When `event` is a raw pointer event of the window system that carries a
// screen position (X11 motion, button, crossing), fills `out` and returns true.
[[nodiscard]] bool RawPointerOf(const SDL_Event& event, RawPointer& out);

} // namespace platform::display
