// The automation server: a line-based JSON protocol on a Unix socket through
// which tests, the demo and scripts drive the program as a user would (see
// docs/automation.md). Started by the window system when ORBWEAVE_AUTOMATION
// names a socket path.
#pragma once

#include <string>
#include <string_view>

namespace platform::window {

// Starts the server on $ORBWEAVE_AUTOMATION if set and not empty. 0 success or
// nothing to do; non-zero when the socket could not be set up (logged to
// standard error; the program runs on without automation).
int StartAutomationFromEnvironment();
// Starts the server on `socketPath`. 0 success; non-zero on failure or when a
// server already runs.
int StartAutomation(std::string_view socketPath);
// Stops the server, ends every connection and removes the socket file.
// Idempotent; never hangs.
void StopAutomation();

// Handles one request line as the server would and returns the response line
// (without the line feed). Exposed for tests and the fuzz harness.
[[nodiscard]] std::string HandleAutomationRequest(std::string_view line);

} // namespace platform::window
