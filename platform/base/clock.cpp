// The millisecond clock.
#include "platform/base/clock.h"

namespace platform::base {

uint64_t NowMs()
{
    return ToMs(std::chrono::steady_clock::now());
}

} // namespace platform::base
