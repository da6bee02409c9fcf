// Registers the window system's own classes: the controls, the dialog class
// and the popup menu class.
#include "platform/window/window_internal.h"

namespace platform::window::detail {

void RegisterBuiltInClasses()
{
}

} // namespace platform::window::detail
