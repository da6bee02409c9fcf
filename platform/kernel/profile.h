// Initialisation files read with the Windows private-profile semantics:
// section and key names match case-insensitively, blanks around names and
// values are trimmed, the first matching section and key win, an integer is
// taken from the value's leading digits (optional sign), and missing files,
// sections or keys give the caller's default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::kernel {

// Longest file we read, in bytes; a larger file counts as missing.
constexpr size_t PROFILE_MAX_FILE = 1 << 20;

// Returns the integer of `key`, or `defaultValue`. A value with no leading
// digit gives 0, as on Windows.
[[nodiscard]] uint32_t GetProfileInt(std::string_view section, std::string_view key, int32_t defaultValue,
                                     std::string_view programPath);

// Copies the text of `key` (or `defaultValue`) into `buffer`, cut to
// `bufferSize` - 1 bytes and zero-terminated. Returns the number of bytes
// copied, without the terminator.
size_t GetProfileString(std::string_view section, std::string_view key, std::string_view defaultValue, char* buffer,
                        size_t bufferSize, std::string_view programPath);

// Writes `key` = `value` into `section`, creating the file, section or key as
// needed, through a crash-safe replace. False on failure. (Tools and tests.)
[[nodiscard]] bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                                      std::string_view programPath);

} // namespace platform::kernel
