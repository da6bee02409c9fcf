// Base64 decoding of the PNG a snapshot answer carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ctl {

// Decodes standard base64 (with or without '=' padding). Nullopt on any
// character outside the alphabet or a length no encoder produces.
[[nodiscard]] std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text);

} // namespace ctl
