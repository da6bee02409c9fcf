// Initialisation files read with the Windows private-profile semantics:
// section and key names match case-insensitively, blanks around names and
// values are trimmed, the first matching section and key win, an integer is
// taken from the value's leading digits (optional sign), and missing files,
// sections or keys give the caller's default. Lines may end in LF or CR LF and
// be of any length; lines starting with ';' are comments; a value enclosed in
// a pair of double or single quotes is read without them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::kernel {

// Longest file we read, in bytes; a larger file counts as missing.
constexpr size_t PROFILE_MAX_FILE = 1 << 20;

// The value of `key` in `section` of an initialisation file's text (trimmed,
// without enclosing quotes), or nullopt when the section or key is missing.
// The file functions below read through it; it never reads outside `fileText`.
[[nodiscard]] std::optional<std::string_view> FindProfileValue(
    std::string_view fileText, std::string_view section, std::string_view key);
// The integer of a value: blanks, an optional sign, then decimal digits up to
// the first other byte ("010" is 10, "12abc" is 12); 0 without digits. Values
// beyond the 32-bit range saturate.
[[nodiscard]] int32_t ParseProfileInt(std::string_view value);

// Returns the integer of `key`, or `defaultValue`. A value with no leading
// digit gives 0, as on Windows.
[[nodiscard]] uint32_t GetProfileInt(
    std::string_view section, std::string_view key, int32_t defaultValue, std::string_view programPath);

// Copies the text of `key` (or `defaultValue`) into `buffer`, cut to
// `bufferSize` - 1 bytes and zero-terminated. Returns the number of bytes
// copied, without the terminator.
size_t GetProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
    char* buffer, size_t bufferSize, std::string_view programPath);

// Writes `key` = `value` into `section`, creating the file, section or key as
// needed, through a crash-safe replace. False on failure. (Tools and tests.)
[[nodiscard]] bool WriteProfileString(
    std::string_view section, std::string_view key, std::string_view value, std::string_view programPath);

} // namespace platform::kernel
