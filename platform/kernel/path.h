// Program paths: the agent names its files the Windows way, relative to the
// game's folder ("OrbWeave\\GlobalMsg.dat", "ScreenNames\\ActiveName.dat").
// The resolver turns such a path into a POSIX path, matching each component
// case-insensitively against what exists, as the Windows file system does, so
// "OrbWeave" and "Orbweave" name one folder. A component that does not exist
// keeps the spelling it was given (that is where a new file is created).
#pragma once

#include <string>
#include <string_view>

namespace platform::kernel {

// Longest program path we accept, in bytes; longer ones resolve to "".
constexpr size_t PATH_MAX_PROGRAM = 4096;

// Resolves a program path. Backslashes and slashes both separate components;
// a leading separator makes the path absolute. Returns "" for an empty or too
// long path or one containing a NUL byte.
[[nodiscard]] std::string ResolvePath(std::string_view programPath);

// True when `name` can stand as one file name inside a folder: not empty, not
// "." or "..", and free of separators, drive colons and control bytes. Names
// that come from outside (screen names from peers) must pass this before they
// are put into a program path, or they could point anywhere.
[[nodiscard]] bool IsPlainFileName(std::string_view name);

} // namespace platform::kernel
