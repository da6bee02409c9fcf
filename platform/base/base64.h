// Standard base64 (RFC 4648 alphabet, '=' padding): how binary data such as a
// PNG travels inside a JSON text line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::base {

// `data` in base64, padded to a multiple of four characters.
[[nodiscard]] std::string EncodeBase64(std::span<const uint8_t> data);

// Decodes base64 with or without '=' padding. Strict, so damaged data is
// reported rather than saved: nullopt on any character outside the alphabet,
// padding anywhere but at the end, or a length no encoder produces.
[[nodiscard]] std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text);

} // namespace platform::base
