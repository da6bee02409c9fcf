// The automation protocol's JSON reader and writer. The reader never reads
// past its input, limits nesting, and turns UTF-8 text into the program's
// single-byte text (characters beyond Latin-1 become '?').
#include "platform/window/automation_json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace platform::window::json {

const Value* Value::Find(std::string_view key) const
{
    // Only an object has keys; asking any other kind of value for one gives null rather than an
    // error.
    if (type != Type::Object) {
        return nullptr;
    }
    auto it = object.find(std::string(key));
    return it == object.end() ? nullptr : &it->second;
}

namespace {

    // Recursive-descent parser over one borrowed text; m_pos moves forward only, and each bounds
    // test compares against m_text.size() first. The first failure's reason is kept in `error` and
    // every method then returns false up the call chain.
    class Reader {
    public:
        explicit Reader(std::string_view text)
            : m_text(text)
        {
        }

        // Picks the parser from the first non-space character. `depth` counts enclosing arrays and
        // objects, so the limit check comes before anything is consumed. Literals set the type and
        // value before Literal confirms the spelling, so on failure `out` may hold a half-set
        // value that the caller discards.
        bool ParseValue(Value& out, int depth)
        {
            if (depth > JSON_MAX_DEPTH) {
                return Fail("nested too deeply");
            }
            SkipSpace();
            if (m_pos >= m_text.size()) {
                return Fail("unexpected end");
            }
            char c = m_text[m_pos];
            switch (c) {
            case '{':
                return ParseObject(out, depth);
            case '[':
                return ParseArray(out, depth);
            case '"':
                out.type = Type::String;
                return ParseString(out.string);
            case 't':
                out.type = Type::Bool;
                out.boolean = true;
                return Literal("true");
            case 'f':
                out.type = Type::Bool;
                out.boolean = false;
                return Literal("false");
            case 'n':
                out.type = Type::Null;
                return Literal("null");
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    out.type = Type::Number;
                    return ParseNumber(out.number);
                }
                return Fail("unexpected character");
            }
        }

        // Trailing spaces, tabs and line ends are allowed after the value; anything else counts as
        // leftover text.
        bool AtEnd()
        {
            SkipSpace();
            return m_pos == m_text.size();
        }

        std::string error;

    private:
        // Keeps the first reason only, so an inner failure such as "bad escape" is not overwritten
        // by an outer one as the recursion unwinds. It always returns false, so callers can write
        // return Fail(...).
        bool Fail(const char* why)
        {
            if (error.empty()) {
                error = why;
            }
            return false;
        }

        // Only the four JSON whitespace characters are skipped; other control bytes stop the skip
        // and then fail as unexpected characters.
        void SkipSpace()
        {
            while (m_pos < m_text.size()
                && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\n'
                    || m_text[m_pos] == '\r')) {
                ++m_pos;
            }
        }

        // substr clamps at the end of the text, so a truncated word such as "tru" compares unequal
        // instead of reading past the input.
        bool Literal(std::string_view word)
        {
            if (m_text.substr(m_pos, word.size()) != word) {
                return Fail("bad literal");
            }
            m_pos += word.size();
            return true;
        }

        // Scans the JSON number grammar by hand (sign, integer digits, optional fraction, optional
        // exponent) and only then converts. Leading zeros such as "007" are accepted by this scan.
        bool ParseNumber(double& out)
        {
            size_t start = m_pos;
            if (m_text[m_pos] == '-') {
                ++m_pos;
            }
            auto digits = [&] {
                size_t from = m_pos;
                while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
                    ++m_pos;
                }
                return m_pos > from;
            };
            if (!digits()) {
                return Fail("bad number");
            }
            if (m_pos < m_text.size() && m_text[m_pos] == '.') {
                ++m_pos;
                if (!digits()) {
                    return Fail("bad number");
                }
            }
            if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
                ++m_pos;
                if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-')) {
                    ++m_pos;
                }
                if (!digits()) {
                    return Fail("bad number");
                }
            }
            // The length check runs after the scan, so a 65-character number is refused as a whole
            // rather than cut short.
            if (m_pos - start > 64) {
                return Fail("number too long");
            }
            // strtod needs a terminated string and a string_view has no terminator, so the scanned
            // span is copied first. Values such as 1e999 convert to infinity and are refused
            // below.
            std::string copy(m_text.substr(start, m_pos - start));
            out = std::strtod(copy.c_str(), nullptr);
            if (!std::isfinite(out)) {
                return Fail("number out of range");
            }
            return true;
        }

        bool Hex4(uint32_t& out)
        {
            if (m_text.size() - m_pos < 4) {
                return Fail("bad escape");
            }
            out = 0;
            for (int i = 0; i < 4; ++i) {
                char c = m_text[m_pos++];
                out <<= 4;
                if (c >= '0' && c <= '9') {
                    out |= static_cast<uint32_t>(c - '0');
                } else if (c >= 'a' && c <= 'f') {
                    out |= static_cast<uint32_t>(c - 'a' + 10);
                } else if (c >= 'A' && c <= 'F') {
                    out |= static_cast<uint32_t>(c - 'A' + 10);
                } else {
                    return Fail("bad escape");
                }
            }
            return true;
        }

        // Code points up to 0xFF are stored as the single Latin-1 byte; anything larger becomes
        // '?'.
        static void PutCodePoint(std::string& out, uint32_t cp)
        {
            out += cp <= 0xFF ? static_cast<char>(cp) : '?';
        }

        // One UTF-8 sequence starting at m_pos; malformed bytes count as '?'.
        uint32_t DecodeUtf8()
        {
            // The lead byte sets how many continuation bytes follow: 0xC2–0xDF one, 0xE0 and up
            // two, 0xF0–0xF7 three. A lone continuation byte, or 0xC0/0xC1, gives -1.
            auto byte = [&](size_t i) { return static_cast<uint8_t>(m_text[i]); };
            uint8_t b0 = byte(m_pos);
            int extra = b0 >= 0xF0 && b0 < 0xF8 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC2 ? 1 : -1;
            if (b0 < 0x80) {
                ++m_pos;
                return b0;
            }
            // Any sequence cut off by the end of the text yields '?' and consumes only its lead
            // byte.
            if (extra < 0 || m_text.size() - m_pos <= static_cast<size_t>(extra)) {
                ++m_pos;
                return '?';
            }
            // The mask keeps the lead byte's payload bits. Example: C3 A9 has extra=1, mask 0x1F,
            // so cp=0x03, then (0x03<<6)|0x29 = 0xE9, which is Latin-1 'é'.
            uint32_t cp = b0 & (0x3F >> extra);
            for (int i = 1; i <= extra; ++i) {
                uint8_t b = byte(m_pos + static_cast<size_t>(i));
                // On a bad continuation byte only the lead byte is consumed, so the following
                // bytes are decoded again as new characters.
                if ((b & 0xC0) != 0x80) {
                    ++m_pos;
                    return '?';
                }
                cp = (cp << 6) | (b & 0x3F);
            }
            m_pos += static_cast<size_t>(extra) + 1;
            return cp;
        }

        // Called with m_pos on the opening quote. Raw bytes are decoded as UTF-8 and stored as
        // Latin-1, and escapes are expanded; raw bytes below 0x20 are refused as JSON requires.
        bool ParseString(std::string& out)
        {
            ++m_pos; // the opening quote
            while (true) {
                if (m_pos >= m_text.size()) {
                    return Fail("unterminated string");
                }
                char c = m_text[m_pos];
                if (c == '"') {
                    ++m_pos;
                    return true;
                }
                if (static_cast<uint8_t>(c) < 0x20) {
                    return Fail("control character in string");
                }
                if (c != '\\') {
                    PutCodePoint(out, DecodeUtf8());
                    continue;
                }
                if (++m_pos >= m_text.size()) {
                    return Fail("bad escape");
                }
                char e = m_text[m_pos++];
                switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    uint32_t cp = 0;
                    if (!Hex4(cp)) {
                        return false;
                    }
                    // A surrogate pair is one character beyond Latin-1 either way.
                    if (cp >= 0xD800 && cp <= 0xDBFF && m_text.substr(m_pos, 2) == "\\u") {
                        m_pos += 2;
                        uint32_t low = 0;
                        if (!Hex4(low)) {
                            return false;
                        }
                        cp = 0x10000;
                    }
                    PutCodePoint(out, cp);
                    break;
                }
                default:
                    return Fail("bad escape");
                }
            }
        }

        // Called on '['. An empty array is handled first, so a trailing comma such as "[1,]" fails
        // when ParseValue meets ']'.
        bool ParseArray(Value& out, int depth)
        {
            out.type = Type::Array;
            ++m_pos;
            SkipSpace();
            if (m_pos < m_text.size() && m_text[m_pos] == ']') {
                ++m_pos;
                return true;
            }
            while (true) {
                Value item;
                if (!ParseValue(item, depth + 1)) {
                    return false;
                }
                out.array.push_back(std::move(item));
                SkipSpace();
                if (m_pos >= m_text.size()) {
                    return Fail("unterminated array");
                }
                char c = m_text[m_pos++];
                if (c == ']') {
                    return true;
                }
                if (c != ',') {
                    return Fail("expected ',' or ']'");
                }
            }
        }

        // Called on '{'. A repeated key replaces the earlier value, because assignment into the
        // map overwrites it.
        bool ParseObject(Value& out, int depth)
        {
            out.type = Type::Object;
            ++m_pos;
            SkipSpace();
            if (m_pos < m_text.size() && m_text[m_pos] == '}') {
                ++m_pos;
                return true;
            }
            while (true) {
                SkipSpace();
                // Keys must be strings; unquoted keys and a trailing comma such as {"a":1,} both
                // fail here.
                if (m_pos >= m_text.size() || m_text[m_pos] != '"') {
                    return Fail("expected a key");
                }
                std::string key;
                if (!ParseString(key)) {
                    return false;
                }
                SkipSpace();
                if (m_pos >= m_text.size() || m_text[m_pos] != ':') {
                    return Fail("expected ':'");
                }
                ++m_pos;
                Value item;
                if (!ParseValue(item, depth + 1)) {
                    return false;
                }
                out.object[key] = std::move(item);
                SkipSpace();
                if (m_pos >= m_text.size()) {
                    return Fail("unterminated object");
                }
                char c = m_text[m_pos++];
                if (c == '}') {
                    return true;
                }
                if (c != ',') {
                    return Fail("expected ',' or '}'");
                }
            }
        }

        std::string_view m_text;
        size_t m_pos = 0;
    };

} // namespace

// Runs the parse in three stages: the size limit, one value, then only whitespace to the end. It
// returns 0 on success and 1 with `error` set otherwise. `out` is reset first, so a failed parse
// never leaves values from an earlier call.
int Parse(std::string_view text, Value& out, std::string& error)
{
    out = Value {};
    if (text.size() > JSON_MAX_INPUT) {
        error = "input too long";
        return 1;
    }
    Reader reader(text);
    if (!reader.ParseValue(out, 0)) {
        error = reader.error;
        return 1;
    }
    if (!reader.AtEnd()) {
        error = "trailing characters";
        return 1;
    }
    return 0;
}

void AppendString(std::string& out, std::string_view text)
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
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else if (c >= 0x80) {
                // Latin-1 to UTF-8.
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// The brace opens at construction, so a writer must be closed with End exactly once to give a
// complete object.
ObjectWriter::ObjectWriter(std::string& out)
    : m_out(out)
{
    m_out += '{';
}

// A comma goes before every key except the first; m_first records whether any key has been written
// yet.
void ObjectWriter::Key(std::string_view key)
{
    if (!m_first) {
        m_out += ',';
    }
    m_first = false;
    AppendString(m_out, key);
    m_out += ':';
}

ObjectWriter& ObjectWriter::Field(std::string_view key, std::string_view value)
{
    Key(key);
    AppendString(m_out, value);
    return *this;
}

ObjectWriter& ObjectWriter::Field(std::string_view key, int64_t value)
{
    Key(key);
    m_out += std::to_string(value);
    return *this;
}

ObjectWriter& ObjectWriter::Field(std::string_view key, double value)
{
    Key(key);
    if (!std::isfinite(value)) {
        m_out += "null";
        return *this;
    }
    char buf[40];
    // %.17g prints enough digits for the double to read back unchanged. Infinity and NaN have no
    // JSON form, so they were written as null above.
    std::snprintf(buf, sizeof buf, "%.17g", value);
    m_out += buf;
    return *this;
}

ObjectWriter& ObjectWriter::Field(std::string_view key, bool value)
{
    Key(key);
    m_out += value ? "true" : "false";
    return *this;
}

// `json` is appended as given, so the caller must pass one complete JSON value.
ObjectWriter& ObjectWriter::Raw(std::string_view key, std::string_view json)
{
    Key(key);
    m_out += json;
    return *this;
}

void ObjectWriter::End()
{
    m_out += '}';
}

} // namespace platform::window::json
