// Initialisation files: the reader's rules as a table over one file, the file
// functions' defaults and cuts, and the writer's edits.
#include "platform/kernel/profile.h"

#include "kernel_test_support.h"

using namespace platform::kernel;

namespace {

// One file that shows every rule: case, blanks, comments, duplicates, CR LF,
// lines without '=', a section repeated, a very long line.
const std::string SETTINGS = "; comment line\r\n"
                             "Port=1\r\n" // before any section: belongs to none
                             "[Orbweave]\r\n"
                             "  Port  =  27501  \r\n"
                             "port=99\r\n" // a second key of that name: the first wins
                             "Server = lobby.example.net\r\n"
                             "AutoHost=12abc\r\n"
                             "Octal=010\r\n"
                             "Negative= -42x\r\n"
                             "Plus=+7\r\n"
                             "Letters=abc\r\n"
                             "Empty=\r\n"
                             "Huge=99999999999\r\n"
                             "Tiny=-99999999999\r\n"
                             "Quoted=\"  spaced  \"\r\n"
                             "Single='x'\r\n"
                             "Half=\"open\r\n"
                             "Equals=a=b\r\n"
                             ";Hidden=1\r\n"
                             "NoEquals\r\n"
                             "[ Spaced Section ]\r\n"
                             "Key=in spaced\r\n"
                             "[Broken\r\n"
                             "After=still in spaced\r\n"
                             "[orbweave]\r\n"
                             "Server=second section\r\n"
                             "Extra=only in the second\r\n"
                             "[Long]\r\n"
                             "Value="
    + std::string(5000, 'v') + "\n";

// Rows query the one SETTINGS text. Presence is asserted first, so *row.expected is dereferenced
// only when both sides hold a value.
TEST(ProfileReader, FindsValuesByTheWindowsRules)
{
    struct Row {
        const char* name;
        const char* section;
        const char* key;
        std::optional<std::string> expected;
    };
    // std::nullopt means absent, which differs from "Empty", a present empty string. The repeated
    // [orbweave] section is not merged: Extra, which exists only in the second one, is absent.
    // "[Broken" is no header, so After still belongs to [ Spaced Section ].
    const Row rows[] = {
        { "blanks around names and values", "Orbweave", "Port", "27501" },
        { "section and key ignore case", "ORBWEAVE", "PORT", "27501" },
        { "blanks in the query", " orbweave ", " port ", "27501" },
        { "value with inner blanks", "Orbweave", "Server", "lobby.example.net" },
        { "empty value is present", "Orbweave", "Empty", "" },
        { "quotes removed", "Orbweave", "Quoted", "  spaced  " },
        { "single quotes removed", "Orbweave", "Single", "x" },
        { "unmatched quote kept", "Orbweave", "Half", "\"open" },
        { "only the first '=' splits", "Orbweave", "Equals", "a=b" },
        { "comment is no key", "Orbweave", ";Hidden", std::nullopt },
        { "line without '=' is no key", "Orbweave", "NoEquals", std::nullopt },
        { "missing key", "Orbweave", "Nothing", std::nullopt },
        { "missing section", "Nowhere", "Port", std::nullopt },
        { "key before any section", "", "Port", std::nullopt },
        { "section name trimmed", "Spaced Section", "Key", "in spaced" },
        { "unclosed bracket is no section", "Spaced Section", "After", "still in spaced" },
        { "first section of a name wins", "Orbweave", "Extra", std::nullopt },
        { "long lines are not cut", "Long", "Value", std::string(5000, 'v') },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto found = FindProfileValue(SETTINGS, row.section, row.key);
        ASSERT_EQ(found.has_value(), row.expected.has_value());
        if (found) {
            EXPECT_EQ(*found, *row.expected);
        }
    }
}

// An optional sign and the leading decimal digits are read after leading blanks. Reading stops at
// the first other character, gives 0 when no digit follows the sign, and clamps overflow to
// INT32_MAX or INT32_MIN. For example, "010" is 10 and not octal 8. "0x10" stops at 'x' and gives
// 0. "- 5" gives 0 because the blank ends the number.
TEST(ProfileReader, IntegersFromLeadingDigits)
{
    struct Row {
        const char* value;
        int32_t expected;
    };
    const Row rows[] = {
        { "27500", 27500 },
        { "010", 10 },
        { "12abc", 12 },
        { "abc", 0 },
        { "", 0 },
        { "-42x", -42 },
        { "+7", 7 },
        { " 5 ", 5 },
        { "- 5", 0 },
        { "0x10", 0 },
        { "2147483647", 2147483647 },
        { "99999999999", INT32_MAX },
        { "-2147483648", INT32_MIN },
        { "-99999999999", INT32_MIN },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(ParseProfileInt(row.value), row.expected);
    }
}

// GetProfileInt returns uint32_t, so -42 comes back as its two's complement and a default of -1
// comes back as 0xFFFFFFFF. The default is used only when the key, the section or the file is
// missing. A present value without digits, such as Letters, yields 0.
TEST(ProfileFile, IntegersAndTextsWithDefaults)
{
    kernel_test::TempDir dir;
    dir.WriteText("Orbweave.ini", SETTINGS);
    // The file was written as Orbweave.ini, but it is named here in upper case, so these reads
    // also depend on the path resolver's case-insensitive match.
    const std::string path = dir.ProgramPath("ORBWEAVE.INI");
    EXPECT_EQ(GetProfileInt("Orbweave", "Port", 27500, path), 27501u);
    EXPECT_EQ(GetProfileInt("Orbweave", "AutoHost", 0, path), 12u);
    EXPECT_EQ(GetProfileInt("Orbweave", "Octal", 0, path), 10u);
    EXPECT_EQ(GetProfileInt("Orbweave", "Letters", 5, path), 0u) << "present without digits: 0";
    EXPECT_EQ(GetProfileInt("Orbweave", "Negative", 0, path), static_cast<uint32_t>(-42));
    EXPECT_EQ(GetProfileInt("Orbweave", "Missing", 27500, path), 27500u);
    EXPECT_EQ(GetProfileInt("Nowhere", "Port", -1, path), 0xFFFFFFFFu);
    EXPECT_EQ(GetProfileInt("Orbweave", "Port", 27500, dir.ProgramPath("Missing.ini")), 27500u);

    // GetProfileString copies at most size - 1 characters, adds a terminator and returns the count
    // copied. With 8 bytes, "lobby.example.net" becomes "lobby.e" (7). When the file is missing,
    // the default is cut the same way: "a long default" becomes "a long " (7).
    char buffer[8];
    EXPECT_EQ(GetProfileString("Orbweave", "Server", "default", buffer, sizeof buffer, path), 7u);
    EXPECT_STREQ(buffer, "lobby.e") << "cut to the buffer, terminated";
    EXPECT_EQ(GetProfileString("Orbweave", "Missing", "dflt", buffer, sizeof buffer, path), 4u);
    EXPECT_STREQ(buffer, "dflt");
    EXPECT_EQ(GetProfileString("Orbweave", "Server", "a long default", buffer, sizeof buffer,
                  dir.ProgramPath("Missing.ini")),
        7u);
    EXPECT_STREQ(buffer, "a long ");
    // A present empty value wins over the default.
    EXPECT_EQ(GetProfileString("Orbweave", "Empty", "dflt", buffer, sizeof buffer, path), 0u);
    EXPECT_STREQ(buffer, "");
    // Only the terminator fits in one byte, so 0 is returned and the 'x' is overwritten. A null
    // buffer of size 0 is also accepted and returns 0.
    char one[1] = { 'x' };
    EXPECT_EQ(GetProfileString("Orbweave", "Server", "", one, 1, path), 0u);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(GetProfileString("Orbweave", "Server", "", nullptr, 0, path), 0u);
}

// The comment line alone is PROFILE_MAX_FILE bytes, so the file as a whole is over the limit. The
// file is then treated as absent and the default comes back, even though Port=1 sits at its very
// start.
TEST(ProfileFile, OversizedFileCountsAsMissing)
{
    kernel_test::TempDir dir;
    dir.WriteText(
        "Big.ini", std::string("[Orbweave]\nPort=1\n;") + std::string(PROFILE_MAX_FILE, 'x') + "\n");
    EXPECT_EQ(GetProfileInt("Orbweave", "Port", 27500, dir.ProgramPath("Big.ini")), 27500u);
    EXPECT_FALSE(WriteProfileString("Orbweave", "Port", "2", dir.ProgramPath("Big.ini")))
        << "a file we cannot read is never replaced";
}

// Writing to a file that does not exist creates it with a section header and the key line, both
// ending in LF.
TEST(ProfileWriter, EditsOneLineAndKeepsTheRest)
{
    kernel_test::TempDir dir;
    const std::string path = dir.ProgramPath("Orbweave.ini");
    ASSERT_TRUE(WriteProfileString("Orbweave", "Port", "27600", path));
    EXPECT_EQ(dir.ReadText("Orbweave.ini"), "[Orbweave]\nPort=27600\n");

    // An existing CRLF file is edited in place. The matching key line is rewritten with the key as
    // passed and no blanks ("PORT=2"), while the header keeps its own spelling. A new key goes
    // after the section's last key line, before the blank line. A new section is appended at the
    // end. The file's CRLF endings are kept throughout.
    dir.WriteText(
        "Orbweave.ini", "; keep me\r\n[orbweave]\r\nport = 1\r\nServer=x\r\n\r\n[Other]\r\nA=1\r\n");
    ASSERT_TRUE(WriteProfileString("Orbweave", "PORT", "2", path));
    ASSERT_TRUE(WriteProfileString("ORBWEAVE", "AutoHost", "1", path));
    ASSERT_TRUE(WriteProfileString("Third", "B", "two words", path));
    EXPECT_EQ(dir.ReadText("Orbweave.ini"),
        "; keep me\r\n[orbweave]\r\nPORT=2\r\nServer=x\r\nAutoHost=1\r\n\r\n"
        "[Other]\r\nA=1\r\n[Third]\r\nB=two words\r\n");
    // Reading in yet another case confirms the inserted line belongs to the existing section.
    EXPECT_EQ(GetProfileInt("orbweave", "autohost", 0, path), 1u);

    struct Row {
        const char* name;
        const char* section;
        const char* key;
        const char* value;
    };
    // Each refused input would write a line that the reader parses differently. A CR or LF splits
    // the entry, a ']' or '=' moves where the line splits, and a leading '[' or ';' turns the key
    // into a header or a comment. An empty or blank-only name is refused too.
    const Row refused[] = {
        { "empty section", "", "K", "v" },
        { "empty key", "S", " ", "v" },
        { "line feed in value", "S", "K", "a\nb" },
        { "CR in key", "S", "K\r", "v" },
        { "bracket in section", "S]x", "K", "v" },
        { "equals in key", "S", "K=1", "v" },
        { "key looks like a section", "S", "[K", "v" },
        { "key looks like a comment", "S", ";K", "v" },
    };
    std::string before = dir.ReadText("Orbweave.ini");
    for (const Row& row : refused) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(WriteProfileString(row.section, row.key, row.value, path));
    }
    // A refused write leaves the file byte for byte as it was.
    EXPECT_EQ(dir.ReadText("Orbweave.ini"), before);
}

} // namespace
