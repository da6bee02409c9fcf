// Reading root pointer positions from raw X11 events. Kept in its own file:
// the X11 headers define macros (None, Bool, Status) that collide with
// ordinary names elsewhere.
#include "platform/display/sdl_pointer.h"

#include <SDL_syswm.h>

namespace platform::display {

void EnableRawPointerEvents()
{
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool RawPointerOf(const SDL_Event& event, RawPointer& out)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return false;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    switch (x.type) {
    case MotionNotify:
        out = { x.xmotion.x, x.xmotion.y, x.xmotion.x_root, x.xmotion.y_root };
        return true;
    case ButtonPress:
    case ButtonRelease:
        out = { x.xbutton.x, x.xbutton.y, x.xbutton.x_root, x.xbutton.y_root };
        return true;
    case EnterNotify:
    case LeaveNotify:
        out = { x.xcrossing.x, x.xcrossing.y, x.xcrossing.x_root, x.xcrossing.y_root };
        return true;
    default:
        return false;
    }
#else
    (void)event;
    (void)out;
    return false;
#endif
}

} // namespace platform::display
