// A small JSON reader and writer for the automation protocol's lines. The
// reader takes untrusted text (the program's answers): it is bounded in depth
// and never reads past the end of its input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ctl {

// Deepest nesting the reader accepts; the protocol's answers nest a few levels.
constexpr int JSON_MAX_DEPTH = 64;
// Largest magnitude of a number the reader accepts (2^53): every integer up to
// it is exact in a double, and any number read converts to long long without
// overflow. The answers' numbers (handles, ids, pixels, milliseconds) are far
// smaller; a larger one is damage.
constexpr double JSON_MAX_MAGNITUDE = 9007199254740992.0;

struct JsonMember;

struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<JsonValue> items; // Array
    std::vector<JsonMember> members; // Object, in text order

    [[nodiscard]] bool IsObject() const { return type == Type::Object; }
    [[nodiscard]] bool IsArray() const { return type == Type::Array; }
    [[nodiscard]] bool IsString() const { return type == Type::String; }
    [[nodiscard]] bool IsNumber() const { return type == Type::Number; }
    [[nodiscard]] bool IsBool() const { return type == Type::Bool; }
    // The member named `key` of an object; null when absent or not an object.
    [[nodiscard]] const JsonValue* Find(std::string_view key) const;
    // Convenience accessors with a fallback for absent or mistyped members.
    [[nodiscard]] std::string StringOr(std::string_view key, std::string fallback) const;
    [[nodiscard]] double NumberOr(std::string_view key, double fallback) const;
    [[nodiscard]] bool BoolOr(std::string_view key, bool fallback) const;
};

struct JsonMember {
    std::string name;
    JsonValue value;
};

// Parses exactly one JSON value (surrounding white space allowed). False with
// a short reason in `error` on malformed or too deeply nested text.
[[nodiscard]] bool ParseJson(std::string_view text, JsonValue& out, std::string& error);

// `text` as a JSON string literal, quotes included.
[[nodiscard]] std::string JsonQuote(std::string_view text);

// Builds one JSON object, member by member.
class JsonObjectWriter {
public:
    JsonObjectWriter& Add(std::string_view key, std::string_view value);
    JsonObjectWriter& Add(std::string_view key, const char* value)
    {
        return Add(key, std::string_view(value));
    }
    JsonObjectWriter& AddNumber(std::string_view key, long long value);
    JsonObjectWriter& AddBool(std::string_view key, bool value);
    [[nodiscard]] std::string Finish() const { return "{" + m_body + "}"; }

private:
    void Key(std::string_view key);
    std::string m_body;
};

} // namespace ctl
