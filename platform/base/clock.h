// The one millisecond clock: monotonic, so time-outs and keep-alives are not
// disturbed when the wall clock is set.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform::base {

// Milliseconds of the monotonic clock (an arbitrary but fixed origin).
[[nodiscard]] uint64_t NowMs();

// NowMs of a time point already read (a caller that needs the time at two
// resolutions reads the clock once).
[[nodiscard]] inline uint64_t ToMs(std::chrono::steady_clock::time_point t)
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(t.time_since_epoch()).count());
}

} // namespace platform::base
