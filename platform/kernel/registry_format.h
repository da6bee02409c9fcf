// The registry file's text format (docs/registry.md), apart from the file
// handling, so that tests and the fuzzer can reach the parser directly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::kernel::registry_format {

struct Value {
    std::string name;
    std::string bytes;
};

struct Key {
    std::string path; // components joined by one backslash, as first written
    std::vector<Value> values;
};

struct Store {
    std::vector<Key> keys;
};

// Reads every whole, valid line of `text`; skips the rest. Keys and value
// names match case-insensitively; the first of a name wins.
[[nodiscard]] Store Parse(std::string_view text);
// Writes the store in the format Parse reads back unchanged.
[[nodiscard]] std::string Serialise(const Store& store);

} // namespace platform::kernel::registry_format
