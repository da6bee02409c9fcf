// The JSON reader and writer. The reader keeps one position into its input and
// checks it before every look, so no input can make it read past the end.
#include "platform/base/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace platform::base {

// Null both for a value that is not an object and for a missing key. The lookup is given a
// std::string copy of the key.
const JsonValue* JsonValue::Find(std::string_view key) const
{
    if (type != Type::Object)
        return nullptr;
    auto it = object.find(std::string(key));
    return it == object.end() ? nullptr : &it->second;
}

// The *Or accessors fall back when the key is missing and also when its value has another type, so
// a "5" held as a string makes NumberOr return the fallback.
std::string JsonValue::StringOr(std::string_view key, std::string fallback) const
{
    const JsonValue* v = Find(key);
    return v && v->IsString() ? v->string : fallback;
}

double JsonValue::NumberOr(std::string_view key, double fallback) const
{
    const JsonValue* v = Find(key);
    return v && v->IsNumber() ? v->number : fallback;
}

bool JsonValue::BoolOr(std::string_view key, bool fallback) const
{
    const JsonValue* v = Find(key);
    return v && v->IsBool() ? v->boolean : fallback;
}

namespace {

    // Stands in for lone surrogates and malformed UTF-8 sequences.
    constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

    // Picks the sequence length by range: below 0x80 one byte, below 0x800 two, below 0x10000
    // three, otherwise four. 0xE9 becomes 0xC3 0xA9.
    void AppendUtf8(std::string& out, uint32_t cp)
    {
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }

    // Recursive-descent parser with m_at as its only cursor. Every method returns false on
    // failure, and each caller passes that straight up.
    class Reader {
    public:
        Reader(std::string_view text, const JsonOptions& options)
            : m_text(text)
            , m_options(options)
        {
        }

        // Returns 0 on success, or 1 with `error` set. The length limit is checked before any
        // parsing, and the input must be one value followed only by whitespace.
        int ParseDocument(JsonValue& out, std::string& error)
        {
            if (m_text.size() > m_options.maxInput) {
                error = "input too long";
                return 1;
            }
            if (!ParseValue(out, 0)) {
                error = m_error.empty() ? "malformed JSON" : m_error;
                return 1;
            }
            SkipSpace();
            if (!AtEnd()) {
                error = "trailing characters";
                return 1;
            }
            return 0;
        }

    private:
        // Only the first reason is kept. It comes from the innermost failure, and later calls on
        // the way out must not replace it.
        bool Fail(const char* why)
        {
            if (m_error.empty())
                m_error = why;
            return false;
        }

        bool AtEnd() const { return m_at >= m_text.size(); }
        // Yields '\0' at the end, which no branch accepts as valid, so checks such as Peek() ==
        // '}' need no separate end test.
        char Peek() const { return AtEnd() ? '\0' : m_text[m_at]; }

        void SkipSpace()
        {
            while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r'))
                ++m_at;
        }

        // substr stops at the end of the input, so a cut-off "tru" compares unequal instead of
        // being read past the end.
        bool Literal(std::string_view word)
        {
            if (m_text.substr(m_at, word.size()) != word)
                return Fail("bad literal");
            m_at += word.size();
            return true;
        }

        // Depth is 0 for the top value and one more for each container's members. With maxDepth 1,
        // "[[1]]" fails at the 1, which sits at depth 2. The check comes first, so the limit also
        // bounds the recursion.
        bool ParseValue(JsonValue& out, int depth)
        {
            if (depth > m_options.maxDepth)
                return Fail("nested too deeply");
            SkipSpace();
            if (AtEnd())
                return Fail("unexpected end");
            switch (Peek()) {
            case '{':
                return ParseObject(out, depth);
            case '[':
                return ParseArray(out, depth);
            case '"':
                // The type is set before the contents are parsed. A failure leaves `out` partly
                // filled, but ParseDocument then reports the error.
                out.type = JsonValue::Type::String;
                return ParseString(out.string);
            case 't':
                out.type = JsonValue::Type::Bool;
                out.boolean = true;
                return Literal("true");
            case 'f':
                out.type = JsonValue::Type::Bool;
                out.boolean = false;
                return Literal("false");
            case 'n':
                out.type = JsonValue::Type::Null;
                return Literal("null");
            default:
                return ParseNumber(out);
            }
        }

        // The empty object is handled first so that the loop can demand a key after every ',';
        // "{\"a\":1,}" therefore fails with "expected a key". A repeated key keeps its last value.
        bool ParseObject(JsonValue& out, int depth)
        {
            out.type = JsonValue::Type::Object;
            ++m_at; // '{'
            SkipSpace();
            if (Peek() == '}') {
                ++m_at;
                return true;
            }
            while (true) {
                SkipSpace();
                std::string key;
                if (Peek() != '"')
                    return Fail("expected a key");
                if (!ParseString(key))
                    return false;
                SkipSpace();
                if (Peek() != ':')
                    return Fail("expected ':'");
                ++m_at;
                JsonValue value;
                if (!ParseValue(value, depth + 1))
                    return false;
                out.object[std::move(key)] = std::move(value);
                SkipSpace();
                if (AtEnd())
                    return Fail("unterminated object");
                char c = m_text[m_at++];
                if (c == '}')
                    return true;
                if (c != ',')
                    return Fail("expected ',' or '}'");
            }
        }

        // After a ',' another value is required, so "[1,]" fails when ParseValue reaches ']' and
        // falls through to ParseNumber.
        bool ParseArray(JsonValue& out, int depth)
        {
            out.type = JsonValue::Type::Array;
            ++m_at; // '['
            SkipSpace();
            if (Peek() == ']') {
                ++m_at;
                return true;
            }
            while (true) {
                JsonValue value;
                if (!ParseValue(value, depth + 1))
                    return false;
                out.array.push_back(std::move(value));
                SkipSpace();
                if (AtEnd())
                    return Fail("unterminated array");
                char c = m_text[m_at++];
                if (c == ']')
                    return true;
                if (c != ',')
                    return Fail("expected ',' or ']'");
            }
        }

        // Checks that four characters remain before reading any of them. m_at never exceeds the
        // size, so the subtraction cannot wrap. "00e9" gives 0xE9.
        bool Hex4(uint32_t& out)
        {
            if (m_text.size() - m_at < 4)
                return Fail("bad escape");
            out = 0;
            for (int i = 0; i < 4; ++i) {
                char c = m_text[m_at++];
                out <<= 4;
                if (c >= '0' && c <= '9')
                    out |= uint32_t(c - '0');
                else if (c >= 'a' && c <= 'f')
                    out |= uint32_t(c - 'a' + 10);
                else if (c >= 'A' && c <= 'F')
                    out |= uint32_t(c - 'A' + 10);
                else
                    return Fail("bad escape");
            }
            return true;
        }

        // In Latin-1 mode each character is one byte, and anything above 0xFF becomes '?'.
        void PutCodePoint(std::string& out, uint32_t cp) const
        {
            if (m_options.text == JsonText::Latin1)
                out.push_back(cp <= 0xFF ? static_cast<char>(cp) : '?');
            else
                AppendUtf8(out, cp);
        }

        // One UTF-8 sequence at m_at, for Latin-1 strings; a malformed byte
        // counts as one character beyond Latin-1.
        uint32_t DecodeUtf8()
        {
            auto byte = [&](size_t i) { return static_cast<uint8_t>(m_text[i]); };
            uint8_t b0 = byte(m_at);
            if (b0 < 0x80) {
                ++m_at;
                return b0;
            }
            // The lead byte gives the number of continuation bytes: F0–F7 three, E0–EF two, C2–DF
            // one. Lead bytes 80–C1 are refused.
            int extra = b0 >= 0xF0 && b0 < 0xF8 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC2 ? 1 : -1;
            // Whether refused or cut short by the end of the input, only the lead byte is
            // consumed. Scanning then resumes at the next byte, and the result is U+FFFD, which is
            // stored as '?'.
            if (extra < 0 || m_text.size() - m_at <= static_cast<size_t>(extra)) {
                ++m_at;
                return REPLACEMENT_CHARACTER;
            }
            // 0x3F >> extra keeps the lead byte's payload bits (0x1F, 0x0F or 0x07). C3 A9 gives
            // (0x03 << 6) | 0x29 = 0xE9, stored as the single byte 0xE9.
            uint32_t cp = b0 & (0x3F >> extra);
            for (int i = 1; i <= extra; ++i) {
                uint8_t b = byte(m_at + static_cast<size_t>(i));
                if ((b & 0xC0) != 0x80) {
                    ++m_at;
                    return REPLACEMENT_CHARACTER;
                }
                cp = (cp << 6) | (b & 0x3F);
            }
            m_at += static_cast<size_t>(extra) + 1;
            return cp;
        }

        // Called with m_at just past the backslash.
        bool ParseEscape(std::string& out)
        {
            if (AtEnd())
                return Fail("bad escape");
            char e = m_text[m_at++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out.push_back(e);
                return true;
            case 'b':
                out.push_back('\b');
                return true;
            case 'f':
                out.push_back('\f');
                return true;
            case 'n':
                out.push_back('\n');
                return true;
            case 'r':
                out.push_back('\r');
                return true;
            case 't':
                out.push_back('\t');
                return true;
            case 'u':
                break;
            default:
                return Fail("bad escape");
            }
            uint32_t cp = 0;
            if (!Hex4(cp))
                return false;
            // A high surrogate followed by a low one is one character; a lone
            // surrogate is not a character at all.
            if (cp >= 0xD800 && cp < 0xDC00 && m_text.substr(m_at, 2) == "\\u") {
                size_t save = m_at;
                m_at += 2;
                uint32_t low = 0;
                if (!Hex4(low))
                    return false;
                if (low >= 0xDC00 && low < 0xE000)
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                else
                    m_at = save;
            }
            // A surrogate left unpaired in either order becomes U+FFFD.
            if (cp >= 0xD800 && cp < 0xE000)
                cp = REPLACEMENT_CHARACTER;
            PutCodePoint(out, cp);
            return true;
        }

        // Called with m_at on the opening quote. Raw bytes below 0x20 are refused. In UTF-8 mode
        // every other byte is copied unchanged, while Latin-1 mode decodes each sequence.
        bool ParseString(std::string& out)
        {
            ++m_at; // the opening quote
            while (true) {
                if (AtEnd())
                    return Fail("unterminated string");
                char c = m_text[m_at];
                if (c == '"') {
                    ++m_at;
                    return true;
                }
                if (static_cast<uint8_t>(c) < 0x20)
                    return Fail("control character in string");
                if (c == '\\') {
                    ++m_at;
                    if (!ParseEscape(out))
                        return false;
                } else if (m_options.text == JsonText::Latin1) {
                    PutCodePoint(out, DecodeUtf8());
                } else {
                    out.push_back(c);
                    ++m_at;
                }
            }
        }

        // Accepts an optional '-', digits, then an optional fraction and an optional exponent. A
        // leading '+' or '.' finds no digits and fails.
        bool ParseNumber(JsonValue& out)
        {
            size_t start = m_at;
            auto digits = [this] {
                size_t from = m_at;
                while (!AtEnd() && Peek() >= '0' && Peek() <= '9')
                    ++m_at;
                return m_at > from;
            };
            if (Peek() == '-')
                ++m_at;
            if (!digits())
                return Fail("unexpected character");
            if (Peek() == '.') {
                ++m_at;
                if (!digits())
                    return Fail("bad number");
            }
            if (Peek() == 'e' || Peek() == 'E') {
                ++m_at;
                if (Peek() == '+' || Peek() == '-')
                    ++m_at;
                if (!digits())
                    return Fail("bad number");
            }
            // The length is checked after scanning and before the copy, which keeps the copy
            // small.
            if (m_at - start > JSON_MAX_NUMBER_TEXT)
                return Fail("number too long");
            // strtod needs a terminated copy; the limit above bounds it.
            std::string copy(m_text.substr(start, m_at - start));
            out.type = JsonValue::Type::Number;
            // Values too large for a double become infinite, so "1e400" fails here, as does
            // anything beyond JSON_MAX_MAGNITUDE.
            out.number = std::strtod(copy.c_str(), nullptr);
            if (!std::isfinite(out.number) || std::fabs(out.number) > JSON_MAX_MAGNITUDE)
                return Fail("number out of range");
            return true;
        }

        std::string_view m_text;
        const JsonOptions& m_options;
        size_t m_at = 0;
        std::string m_error;
    };

} // namespace

// `out` is reset first so nothing from an earlier value survives a parse. The return value is 0 on
// success.
int ParseJson(std::string_view text, JsonValue& out, std::string& error, const JsonOptions& options)
{
    out = JsonValue {};
    return Reader(text, options).ParseDocument(out, error);
}

void AppendJsonString(std::string& out, std::string_view text, JsonText held)
{
    out += '"';
    for (char ch : text) {
        auto c = static_cast<uint8_t>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else if (c >= 0x80 && held == JsonText::Latin1) {
                AppendUtf8(out, c);
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// The constructor writes '{' and End writes '}', so End is called once, after the last field. Key
// puts a ',' before every key but the first.
JsonObjectWriter::JsonObjectWriter(std::string& out, JsonText held)
    : m_out(out)
    , m_held(held)
{
    m_out += '{';
}

void JsonObjectWriter::Key(std::string_view key)
{
    if (!m_first)
        m_out += ',';
    m_first = false;
    AppendJsonString(m_out, key, m_held);
    m_out += ':';
}

JsonObjectWriter& JsonObjectWriter::Field(std::string_view key, std::string_view value)
{
    Key(key);
    AppendJsonString(m_out, value, m_held);
    return *this;
}

JsonObjectWriter& JsonObjectWriter::Field(std::string_view key, int64_t value)
{
    Key(key);
    m_out += std::to_string(value);
    return *this;
}

// JSON has no NaN or infinity, so these are written as null. %.17g prints enough digits for the
// double to read back unchanged.
JsonObjectWriter& JsonObjectWriter::Field(std::string_view key, double value)
{
    Key(key);
    if (!std::isfinite(value)) {
        m_out += "null";
        return *this;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", value);
    m_out += buf;
    return *this;
}

JsonObjectWriter& JsonObjectWriter::Field(std::string_view key, bool value)
{
    Key(key);
    m_out += value ? "true" : "false";
    return *this;
}

// `json` is appended as given, so it must already be one JSON value.
JsonObjectWriter& JsonObjectWriter::Raw(std::string_view key, std::string_view json)
{
    Key(key);
    m_out += json;
    return *this;
}

void JsonObjectWriter::End()
{
    m_out += '}';
}

// Works like the object writer: '[' here, ']' from End, and Separate puts a ',' before every
// member but the first.
JsonArrayWriter::JsonArrayWriter(std::string& out, JsonText held)
    : m_out(out)
    , m_held(held)
{
    m_out += '[';
}

void JsonArrayWriter::Separate()
{
    if (!m_first)
        m_out += ',';
    m_first = false;
}

JsonArrayWriter& JsonArrayWriter::Add(std::string_view text)
{
    Separate();
    AppendJsonString(m_out, text, m_held);
    return *this;
}

JsonArrayWriter& JsonArrayWriter::Raw(std::string_view json)
{
    Separate();
    m_out += json;
    return *this;
}

void JsonArrayWriter::End()
{
    m_out += ']';
}

} // namespace platform::base
