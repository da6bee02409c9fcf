// JSON reader and writer for orbweave-ctl.
#include "app/ctl/json.h"

#include <cmath>
#include <cstdlib>

namespace ctl {

namespace {

    // Recursive-descent reader over a string_view: m_at is the cursor into m_text, and m_error
    // keeps the first failure reason.
    class Reader {
    public:
        explicit Reader(std::string_view text)
            : m_text(text)
        {
        }

        bool ParseDocument(JsonValue& out, std::string& error)
        {
            // Whitespace is allowed on both sides of the value: "  {}\n" parses, "{} x" fails.
            SkipSpace();
            if (!ParseValue(out, 0)) {
                // A failure that recorded no reason gets the generic message.
                error = m_error.empty() ? "malformed JSON" : m_error;
                return false;
            }
            SkipSpace();
            if (m_at != m_text.size()) {
                error = "text after the JSON value";
                return false;
            }
            return true;
        }

    private:
        // Keeps the first message: when ParseString fails with "unterminated string" and
        // ParseObject then fails with "object key expected", the inner reason is the one reported.
        bool Fail(const char* why)
        {
            if (m_error.empty())
                m_error = why;
            return false;
        }

        bool AtEnd() const { return m_at >= m_text.size(); }
        // Returns '\0' at the end, which matches no case in ParseValue, so empty input falls to
        // ParseNumber and fails with "value expected".
        char Peek() const { return AtEnd() ? '\0' : m_text[m_at]; }

        void SkipSpace()
        {
            while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r'))
                ++m_at;
        }

        bool Literal(std::string_view word)
        {
            // substr stops at the end of the text, so a cut-off "tru" simply mismatches.
            if (m_text.substr(m_at, word.size()) != word)
                return Fail("unknown literal");
            m_at += word.size();
            return true;
        }

        bool ParseValue(JsonValue& out, int depth)
        {
            // The top value has depth 0 and each object member or array item adds 1; anything
            // deeper than JSON_MAX_DEPTH fails.
            if (depth > JSON_MAX_DEPTH)
                return Fail("nested too deeply");
            switch (Peek()) {
            case '{':
                return ParseObject(out, depth);
            case '[':
                return ParseArray(out, depth);
            case '"':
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
                // Digits, '-' and every unexpected character land here; anything that does not
                // start a number fails with "value expected".
                return ParseNumber(out);
            }
        }

        bool ParseObject(JsonValue& out, int depth)
        {
            out.type = JsonValue::Type::Object;
            ++m_at; // '{'
            SkipSpace();
            // Empty object. After a comma a key must follow, so a trailing comma as in {"a":1,}
            // fails with "object key expected".
            if (Peek() == '}') {
                ++m_at;
                return true;
            }
            while (true) {
                SkipSpace();
                std::string key;
                if (Peek() != '"' || !ParseString(key))
                    return Fail("object key expected");
                SkipSpace();
                if (Peek() != ':')
                    return Fail("':' expected");
                ++m_at;
                SkipSpace();
                JsonValue value;
                if (!ParseValue(value, depth + 1))
                    return false;
                // Duplicate keys are all kept in order; Find returns the first.
                out.members.push_back({ std::move(key), std::move(value) });
                SkipSpace();
                if (Peek() == ',') {
                    ++m_at;
                    continue;
                }
                if (Peek() == '}') {
                    ++m_at;
                    return true;
                }
                return Fail("',' or '}' expected");
            }
        }

        bool ParseArray(JsonValue& out, int depth)
        {
            out.type = JsonValue::Type::Array;
            ++m_at; // '['
            SkipSpace();
            // A trailing comma as in [1,] reaches ParseValue on ']' and fails with "value
            // expected".
            if (Peek() == ']') {
                ++m_at;
                return true;
            }
            while (true) {
                SkipSpace();
                JsonValue value;
                if (!ParseValue(value, depth + 1))
                    return false;
                out.items.push_back(std::move(value));
                SkipSpace();
                if (Peek() == ',') {
                    ++m_at;
                    continue;
                }
                if (Peek() == ']') {
                    ++m_at;
                    return true;
                }
                return Fail("',' or ']' expected");
            }
        }

        bool Hex4(uint32_t& out)
        {
            // m_at never passes the end, so the subtraction cannot wrap; four characters must
            // remain.
            if (m_text.size() - m_at < 4)
                return Fail("short \\u escape");
            out = 0;
            for (int i = 0; i < 4; ++i) {
                char c = m_text[m_at++];
                // Shifts in one hex digit at a time: "00e9" gives 0xE9.
                out <<= 4;
                if (c >= '0' && c <= '9')
                    out |= uint32_t(c - '0');
                else if (c >= 'a' && c <= 'f')
                    out |= uint32_t(c - 'a' + 10);
                else if (c >= 'A' && c <= 'F')
                    out |= uint32_t(c - 'A' + 10);
                else
                    return Fail("bad \\u escape");
            }
            return true;
        }

        // Writes 1 to 4 bytes by range; U+00E9 becomes 0xC3 0xA9, and U+1F600 becomes four bytes.
        static void AppendUtf8(std::string& out, uint32_t cp)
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

        // The caller has checked that the cursor is on the opening quote. Raw bytes of 0x20 and
        // above are copied unchanged, so UTF-8 text passes through without validation.
        bool ParseString(std::string& out)
        {
            ++m_at; // opening quote
            while (true) {
                if (AtEnd())
                    return Fail("unterminated string");
                char c = m_text[m_at++];
                if (c == '"')
                    return true;
                // Raw control characters, a literal newline or tab included, are refused inside
                // strings.
                if (static_cast<unsigned char>(c) < 0x20)
                    return Fail("control character in string");
                if (c != '\\') {
                    out.push_back(c);
                    continue;
                }
                if (AtEnd())
                    return Fail("unterminated string");
                char e = m_text[m_at++];
                switch (e) {
                case '"':
                case '\\':
                case '/':
                    out.push_back(e);
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    uint32_t cp = 0;
                    if (!Hex4(cp))
                        return false;
                    // A high surrogate followed by a low one is one character;
                    // a lone surrogate becomes U+FFFD.
                    if (cp >= 0xD800 && cp < 0xDC00 && m_text.substr(m_at, 2) == "\\u") {
                        size_t save = m_at;
                        m_at += 2;
                        uint32_t low = 0;
                        // A malformed second escape fails the whole string rather than rewinding.
                        if (!Hex4(low))
                            return false;
                        if (low >= 0xDC00 && low < 0xE000)
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        else
                            m_at = save;
                    }
                    // A high surrogate without a following low one, or a lone low one, is replaced
                    // by U+FFFD.
                    if (cp >= 0xD800 && cp < 0xE000)
                        cp = 0xFFFD;
                    AppendUtf8(out, cp);
                    break;
                }
                default:
                    return Fail("bad escape");
                }
            }
        }

        // Grammar: optional '-', digits, optional fraction, optional exponent. Leading zeros such
        // as "007" pass, while "+1" and ".5" fail with "value expected".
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
                return Fail("value expected");
            if (Peek() == '.') {
                ++m_at;
                if (!digits())
                    return Fail("digits expected after '.'");
            }
            if (Peek() == 'e' || Peek() == 'E') {
                ++m_at;
                if (Peek() == '+' || Peek() == '-')
                    ++m_at;
                if (!digits())
                    return Fail("digits expected in exponent");
            }
            // strtod needs a terminated copy; the grammar above bounds it.
            std::string copy(m_text.substr(start, m_at - start));
            out.type = JsonValue::Type::Number;
            out.number = std::strtod(copy.c_str(), nullptr);
            // Values that overflow a double, such as "1e400" read as infinity, or that exceed
            // JSON_MAX_MAGNITUDE are refused.
            if (!std::isfinite(out.number) || std::fabs(out.number) > JSON_MAX_MAGNITUDE)
                return Fail("number out of range");
            return true;
        }

        // A view only: the text must outlive the Reader, which holds in ParseJson because the
        // Reader is a temporary inside the call.
        std::string_view m_text;
        size_t m_at = 0;
        std::string m_error;
    };

} // namespace

// Linear search returning the first member with the name; null for any value that is not an
// object.
const JsonValue* JsonValue::Find(std::string_view key) const
{
    if (type != Type::Object)
        return nullptr;
    for (const JsonMember& member : members) {
        if (member.name == key)
            return &member.value;
    }
    return nullptr;
}

// The fallback is used when the key is missing or holds another type: StringOr("text", "") on
// {"text":5} gives "".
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

bool ParseJson(std::string_view text, JsonValue& out, std::string& error)
{
    // Resets `out` so a reused value keeps no old members; on failure it may hold what was read
    // before the error.
    out = JsonValue {};
    return Reader(text).ParseDocument(out, error);
}

std::string JsonQuote(std::string_view text)
{
    static const char HEX[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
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
            if (u < 0x20) {
                out += "\\u00";
                out.push_back(HEX[u >> 4]);
                out.push_back(HEX[u & 0xF]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
    return out;
}

void JsonObjectWriter::Key(std::string_view key)
{
    // An empty body means no member has been written yet; every later key is preceded by a comma.
    if (!m_body.empty())
        m_body.push_back(',');
    m_body += JsonQuote(key);
    m_body.push_back(':');
}

JsonObjectWriter& JsonObjectWriter::Add(std::string_view key, std::string_view value)
{
    Key(key);
    m_body += JsonQuote(value);
    return *this;
}

JsonObjectWriter& JsonObjectWriter::AddNumber(std::string_view key, long long value)
{
    Key(key);
    // Writes an integer only; fractional numbers have no writer method here.
    m_body += std::to_string(value);
    return *this;
}

JsonObjectWriter& JsonObjectWriter::AddBool(std::string_view key, bool value)
{
    Key(key);
    m_body += value ? "true" : "false";
    return *this;
}

} // namespace ctl
