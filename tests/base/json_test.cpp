// The shared JSON reader and writer: texts held as UTF-8 or Latin-1, limits on
// depth and input, every truncation of a document refused without reading
// past it, and the writer's output read back unchanged.
#include "platform/base/json.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace {

using platform::base::AppendJsonString;
using platform::base::JsonObjectWriter;
using platform::base::JsonOptions;
using platform::base::JsonText;
using platform::base::JsonValue;
using platform::base::ParseJson;

// Options that ask ParseJson to hold strings as Latin-1; calls without options are checked against
// the UTF-8 column below.
constexpr JsonOptions LATIN1 { .text = JsonText::Latin1 };

TEST(Json, StringsAreHeldAsTheCallerAsks)
{
    // Each row gives one JSON text and the string expected under each text choice. Characters
    // Latin-1 cannot hold become '?'. Held as UTF-8, a lone surrogate becomes EF BF BD, while a
    // stray byte such as 0xFF passes through unchanged.
    struct Row {
        const char* name;
        const char* json;
        const char* utf8;
        const char* latin1;
    };
    // The broken-byte row ends its literal after \xFF because a following hex digit such as 'b'
    // would otherwise be read into the same escape.
    const Row rows[] = {
        { "plain", R"("abc")", "abc", "abc" },
        { "escapes", R"("a\"\\\/\b\f\n\r\t")", "a\"\\/\b\f\n\r\t", "a\"\\/\b\f\n\r\t" },
        { "Latin-1 escape", R"("caf\u00e9")", "caf\xC3\xA9", "caf\xE9" },
        { "Latin-1 as UTF-8", "\"caf\xC3\xA9\"", "caf\xC3\xA9", "caf\xE9" },
        { "beyond Latin-1", R"("\u20ac")", "\xE2\x82\xAC", "?" },
        { "surrogate pair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80", "?" },
        { "lone surrogate", R"("\ud83dx")", "\xEF\xBF\xBDx", "?x" },
        { "broken UTF-8 byte",
            "\"a\xFF"
            "b\"",
            "a\xFF"
            "b",
            "a?b" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        JsonValue v;
        std::string error;
        // The same v and error are reused for the Latin-1 parse, so the second parse must replace
        // v.string rather than add to it.
        ASSERT_EQ(ParseJson(row.json, v, error), 0) << error;
        EXPECT_EQ(v.string, row.utf8);
        ASSERT_EQ(ParseJson(row.json, v, error, LATIN1), 0) << error;
        EXPECT_EQ(v.string, row.latin1);
    }
}

TEST(Json, ValuesAndMembersAreFoundByName)
{
    JsonValue v;
    std::string error;
    // The surrounding spaces must be accepted, and -1.5e2 must read as -150. The key "k" appears
    // twice.
    ASSERT_EQ(ParseJson(R"( {"n":-1.5e2,"b":true,"a":[null,false,{}],"k":1,"k":2} )", v, error), 0) << error;
    EXPECT_EQ(v.NumberOr("n", 0), -150);
    EXPECT_TRUE(v.BoolOr("b", false));
    ASSERT_NE(v.Find("a"), nullptr);
    EXPECT_EQ(v.Find("a")->array.size(), 3u);
    EXPECT_EQ(v.NumberOr("k", 0), 2); // a repeated key keeps its last value
    EXPECT_EQ(v.StringOr("n", "fallback"), "fallback"); // present, of another type
    EXPECT_EQ(v.Find("a")->Find("x"), nullptr); // not an object
}

TEST(Json, MalformedAndOversizedTextsAreRefused)
{
    // A row's options default to {}, which means the default depth and input limits.
    struct Row {
        const char* name;
        std::string json;
        JsonOptions options;
    };
    // The outermost value is level 0, so a limit of n lets n + 1 brackets nest.
    const std::string deep = std::string(66, '[') + std::string(66, ']');
    // "[[[[]]]]" reaches level 3, one past maxDepth 2. "[1, 2]" is six bytes against maxInput 5.
    const Row rows[] = {
        { "empty", "", {} },
        { "open object", "{", {} },
        { "key without value", R"({"a"})", {} },
        { "trailing comma", R"({"a":1,})", {} },
        { "missing comma", "[1 2]", {} },
        { "unterminated string", "\"abc", {} },
        { "unknown escape", R"("\x")", {} },
        { "short \\u escape", R"("\u12")", {} },
        { "control character", "\"a\x01\"", {} },
        { "trailing text", R"({"a":1} x)", {} },
        { "bad literal", "tru", {} },
        { "sign only", "-", {} },
        { "exponent without digits", "1e", {} },
        { "number out of range", "1e999", {} },
        { "number text too long", std::string(65, '1'), {} },
        { "nested past the default", deep, {} },
        { "nested past its limit", "[[[[]]]]", { .maxDepth = 2 } },
        { "longer than its limit", "[1, 2]", { .maxInput = 5 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        JsonValue v;
        std::string error;
        EXPECT_NE(ParseJson(row.json, v, error, row.options), 0);
        // Every refusal must also fill error, not only return nonzero.
        EXPECT_FALSE(error.empty());
    }
}

TEST(Json, EveryTruncationIsRefusedWithoutReadingPastTheText)
{
    // The document has strings, an escape, signed, exponent and fraction numbers, and each
    // literal, so cuts fall inside each kind of token.
    const std::string whole = R"({"cmd":"snap","rect":[1,-2,3e1,4.5],"ok":true,"t":"\u00e9\n","n":null})";
    // size stays below whole.size(). Every proper prefix is tried, including the empty one, and
    // the complete text never is.
    for (size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        auto copy = std::make_unique<char[]>(size); // exact size: the sanitizer sees an over-read
        std::memcpy(copy.get(), whole.data(), size);
        JsonValue v;
        std::string error;
        // The view has an explicit size and no terminating NUL after it, so the parser must stop
        // at size on its own.
        EXPECT_NE(ParseJson(std::string_view(copy.get(), size), v, error), 0);
    }
}

TEST(Json, WrittenObjectsReadBackUnchanged)
{
    // Every byte value as Latin-1 text, and each number and literal kind.
    std::string all;
    // Appends the bytes 1 through 255, one of each.
    for (int c = 1; c < 256; ++c)
        all.push_back(static_cast<char>(c));
    std::string out;
    // The writer appends to out. Field returns the writer, so calls chain.
    JsonObjectWriter w(out, JsonText::Latin1);
    w.Field("text", all).Field("big", int64_t { -9007199254740991 }).Field("half", 0.5).Field("yes", true);
    w.Field("inf", std::numeric_limits<double>::infinity()).Raw("list", "[1,2]");
    // End closes the object, so out is complete JSON only after this call.
    w.End();

    JsonValue v;
    std::string error;
    // On failure, the written text is printed with the error.
    ASSERT_EQ(ParseJson(out, v, error, LATIN1), 0) << error << "\n" << out;
    EXPECT_EQ(v.StringOr("text", ""), all);
    EXPECT_EQ(v.NumberOr("big", 0), -9007199254740991.0);
    EXPECT_EQ(v.NumberOr("half", 0), 0.5);
    EXPECT_TRUE(v.BoolOr("yes", false));
    ASSERT_NE(v.Find("inf"), nullptr);
    EXPECT_EQ(v.Find("inf")->type, JsonValue::Type::Null);
    ASSERT_NE(v.Find("list"), nullptr);
    EXPECT_EQ(v.Find("list")->array.size(), 2u);

    // Held as UTF-8, the writer passes the bytes through as they are.
    std::string utf8;
    AppendJsonString(utf8, "caf\xC3\xA9");
    EXPECT_EQ(utf8, "\"caf\xC3\xA9\"");
}

} // namespace
