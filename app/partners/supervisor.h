// The partners program's whole run: it checks the lobby server is there,
// lays out the game folders, starts one agent per partner and the person at
// its controls, announces each partner as it joins, and ends everything in
// order when asked or when the server goes away.
#pragma once

#include "app/partners/command_line.h"

#include <atomic>
#include <functional>
#include <string>

namespace partners {

// Runs until `stop` is set (or the server goes away); the exit code.
// `out` gets the announcements, `err` the failures, one line each.
[[nodiscard]] int RunPartners(const Options& options, const std::atomic<bool>& stop,
    const std::function<void(const std::string&)>& out, const std::function<void(const std::string&)>& err);

// Whether a TCP connection to `host`:`port` is taken within `ms`; otherwise
// false with the reason in `why`.
[[nodiscard]] bool ServerAnswers(const std::string& host, uint16_t port, int ms, std::string& why);

} // namespace partners
