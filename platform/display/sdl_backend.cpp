// The SDL2 backend (real windows on the user's display).
#include "platform/display/display.h"

namespace platform::display {

std::unique_ptr<Backend> CreateSdlBackend(bool acceptVirtualDriver)
{
    return nullptr;
}

} // namespace platform::display
