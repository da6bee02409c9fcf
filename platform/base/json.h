// A small JSON reader and writer for line protocols (the automation socket and
// its client). The reader takes text from a peer, so it is strict and bounded:
// a depth limit, an input limit, no trailing garbage, and it never reads past
// its input. Strings travel as UTF-8; inside they are held either as UTF-8 or
// as the program's single-byte Latin-1 text, as the caller chooses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform::base {

// How string values are held inside the program.
enum class JsonText {
    Utf8, // as on the wire
    Latin1, // one byte per character; characters beyond Latin-1 read as '?'
};

// Nesting limit of a reader that is not told otherwise.
constexpr int JSON_DEFAULT_MAX_DEPTH = 64;
// Longest number text accepted (digits, sign, point and exponent).
constexpr size_t JSON_MAX_NUMBER_TEXT = 64;
// Largest magnitude of a number the reader accepts (2^53): every integer up to
// it is exact in a double, and any number read converts to long long without
// overflow. The protocols' numbers (handles, ids, pixels, milliseconds) are far
// smaller; a larger one is damage.
constexpr double JSON_MAX_MAGNITUDE = 9007199254740992.0;

struct JsonOptions {
    int maxDepth = JSON_DEFAULT_MAX_DEPTH; // deeper nesting is refused
    size_t maxInput = std::numeric_limits<size_t>::max(); // longer text is refused
    JsonText text = JsonText::Utf8;
};

struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<JsonValue> array;
    std::map<std::string, JsonValue> object; // a repeated key keeps its last value

    [[nodiscard]] bool IsObject() const { return type == Type::Object; }
    [[nodiscard]] bool IsArray() const { return type == Type::Array; }
    [[nodiscard]] bool IsString() const { return type == Type::String; }
    [[nodiscard]] bool IsNumber() const { return type == Type::Number; }
    [[nodiscard]] bool IsBool() const { return type == Type::Bool; }
    // The member named `key` of an object; null when absent or not an object.
    [[nodiscard]] const JsonValue* Find(std::string_view key) const;
    // The member's value, or `fallback` when it is absent or of another type.
    [[nodiscard]] std::string StringOr(std::string_view key, std::string fallback) const;
    [[nodiscard]] double NumberOr(std::string_view key, double fallback) const;
    [[nodiscard]] bool BoolOr(std::string_view key, bool fallback) const;
};

// Parses exactly one JSON value (surrounding white space allowed). 0 success;
// 1 on malformed, too long or too deeply nested text, with a short reason in
// `error`.
[[nodiscard]] int ParseJson(
    std::string_view text, JsonValue& out, std::string& error, const JsonOptions& options = {});

// Appends `text` as a JSON string literal, quotes included: escaped, and
// turned from Latin-1 into UTF-8 when `held` says so.
void AppendJsonString(std::string& out, std::string_view text, JsonText held = JsonText::Utf8);

// Builds one JSON object into `out`: construct, fields, End.
class JsonObjectWriter {
public:
    explicit JsonObjectWriter(std::string& out, JsonText held = JsonText::Utf8);
    JsonObjectWriter& Field(std::string_view key, std::string_view value);
    JsonObjectWriter& Field(std::string_view key, const char* value)
    {
        return Field(key, std::string_view(value));
    }
    JsonObjectWriter& Field(std::string_view key, int64_t value);
    JsonObjectWriter& Field(std::string_view key, int value)
    {
        return Field(key, static_cast<int64_t>(value));
    }
    JsonObjectWriter& Field(std::string_view key, uint32_t value)
    {
        return Field(key, static_cast<int64_t>(value));
    }
    JsonObjectWriter& Field(std::string_view key, double value); // not finite: null
    JsonObjectWriter& Field(std::string_view key, bool value);
    // A field whose value is already JSON text.
    JsonObjectWriter& Raw(std::string_view key, std::string_view json);
    void End();

private:
    void Key(std::string_view key);
    std::string& m_out;
    JsonText m_held;
    bool m_first = true;
};

// Builds one JSON array into `out`: construct, elements, End.
class JsonArrayWriter {
public:
    explicit JsonArrayWriter(std::string& out, JsonText held = JsonText::Utf8);
    // A string element.
    JsonArrayWriter& Add(std::string_view text);
    // An element that is already JSON text.
    JsonArrayWriter& Raw(std::string_view json);
    void End();

private:
    void Separate();
    std::string& m_out;
    JsonText m_held;
    bool m_first = true;
};

} // namespace platform::base
