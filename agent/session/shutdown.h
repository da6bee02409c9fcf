// Network shutdown: takes the agent out of its session and back to the
// not-connected state.
#pragma once

#include <functional>

namespace agent::net {

// 0, or 1 when the session object could not be released.
[[nodiscard]] int ShutdownNetwork();

// Closes the chat window when one exists; installed by the chat. Without it
// the shutdown has no chat to close.
void SetShutdownChatCloser(std::function<void()> closeChat);

} // namespace agent::net
