// A small JSON reader and writer for the automation protocol. The reader takes
// one request line from a peer, so it is strict and bounded: a depth limit,
// a size limit, no trailing garbage. Strings travel as UTF-8 on the wire and
// as the program's single-byte (Latin-1) text inside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::window::json {

// Nesting deeper than this is refused.
constexpr int JSON_MAX_DEPTH = 32;
// A request line longer than this is refused (also the server's line limit).
constexpr size_t JSON_MAX_INPUT = 65536;

enum class Type { Null, Bool, Number, String, Array, Object };

struct Value {
    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string string; // Latin-1
    std::vector<Value> array;
    std::map<std::string, Value> object; // a repeated key keeps its last value

    [[nodiscard]] const Value* Find(std::string_view key) const;
};

// Parses exactly one JSON value (surrounding white space allowed). 0 success;
// non-zero on any error, with a short reason in `error`.
[[nodiscard]] int Parse(std::string_view text, Value& out, std::string& error);

// Appends a JSON string literal for Latin-1 `text` (as UTF-8, escaped).
void AppendString(std::string& out, std::string_view text);

// Builds one JSON object: Begin, fields, End.
class ObjectWriter {
public:
    explicit ObjectWriter(std::string& out);
    ObjectWriter& Field(std::string_view key, std::string_view value);
    ObjectWriter& Field(std::string_view key, const char* value)
    {
        return Field(key, std::string_view(value));
    }
    ObjectWriter& Field(std::string_view key, int64_t value);
    ObjectWriter& Field(std::string_view key, int value) { return Field(key, static_cast<int64_t>(value)); }
    ObjectWriter& Field(std::string_view key, uint32_t value)
    {
        return Field(key, static_cast<int64_t>(value));
    }
    ObjectWriter& Field(std::string_view key, double value);
    ObjectWriter& Field(std::string_view key, bool value);
    // A field whose value is already JSON text.
    ObjectWriter& Raw(std::string_view key, std::string_view json);
    void End();

private:
    void Key(std::string_view key);
    std::string& m_out;
    bool m_first = true;
};

} // namespace platform::window::json
