// Waiting for something another thread or process does: the condition is asked
// again every few milliseconds until it holds or the time limit passes, so a
// test that waits always ends.
#pragma once

#include <chrono>
#include <thread>

namespace test_support {

// True as soon as `condition()` holds; false when it still does not after
// `limit` (it is asked once more at the deadline).
template <typename Condition>
bool PollUntil(Condition&& condition, std::chrono::milliseconds limit = std::chrono::seconds(5),
    std::chrono::milliseconds step = std::chrono::milliseconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(step);
    }
    return condition();
}

} // namespace test_support
