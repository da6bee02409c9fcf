// The automation protocol's JSON: the shared reader and writer with the
// protocol's limits. Requests come from any local process, so the reader is
// bounded by the line limit and a depth limit; strings are held as the
// program's single-byte (Latin-1) text inside.
#pragma once

#include "platform/base/json.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::window::json {

// Nesting deeper than this is refused.
constexpr int JSON_MAX_DEPTH = 32;
// A request line longer than this is refused (also the server's line limit).
constexpr size_t JSON_MAX_INPUT = 65536;

using Value = platform::base::JsonValue;
using Type = platform::base::JsonValue::Type;

// Parses one request or answer line. 0 success; 1 with a short reason in `error`.
[[nodiscard]] inline int Parse(std::string_view text, Value& out, std::string& error)
{
    return platform::base::ParseJson(text, out, error,
        { .maxDepth = JSON_MAX_DEPTH, .maxInput = JSON_MAX_INPUT, .text = platform::base::JsonText::Latin1 });
}

// Appends a JSON string literal for Latin-1 `text` (as UTF-8, escaped).
inline void AppendString(std::string& out, std::string_view text)
{
    platform::base::AppendJsonString(out, text, platform::base::JsonText::Latin1);
}

// Builds one JSON object of Latin-1 texts into `out`: construct, fields, End.
class ObjectWriter : public platform::base::JsonObjectWriter {
public:
    explicit ObjectWriter(std::string& out)
        : JsonObjectWriter(out, platform::base::JsonText::Latin1)
    {
    }
};

// Builds one JSON array of Latin-1 texts into `out`: construct, elements, End.
class ArrayWriter : public platform::base::JsonArrayWriter {
public:
    explicit ArrayWriter(std::string& out)
        : JsonArrayWriter(out, platform::base::JsonText::Latin1)
    {
    }
};

} // namespace platform::window::json
