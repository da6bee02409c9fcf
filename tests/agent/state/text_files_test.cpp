// Checks the shipped UI text files in data/ against what the program loads:
// every section key it asks for is present once, announces and holds at least
// the strings the program uses, keeps a %s exactly where a screen name is
// formatted in and no other '%', and obeys the reader's line rules. Uses its
// own small reader so that it does not depend on the agent's text loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* MAIN_FILE = "Orbweave.txt";
constexpr const char* UI_FILE = "MP_UIstrings.txt";

// The reader's limits: an entry of up to 253 characters plus its line feed;
// the rest of a count line is discarded with a read of at most 79 characters
// (line feed included); at most 32 strings per section.
constexpr std::size_t ENTRY_MAX = 253;
constexpr std::size_t COUNT_REST_MAX = 78;
constexpr int SLOT_COUNT = 32;

// Width limits of the places some texts are drawn into or stored in.
constexpr std::size_t ANY = ENTRY_MAX;
constexpr std::size_t STATE_WORD = 8; // agent window: 66 pixels, 7-pixel font
constexpr std::size_t STATUS_TEXT = 15; // published player data: 16 bytes
constexpr std::size_t CAPTION = 13; // 77..89-pixel buttons, 6-pixel font
constexpr std::size_t LABEL = 15; // 80..100-pixel labels and columns
constexpr std::size_t WRITE_HINT = 40; // the write dialog's 330-pixel hint, about 8 pixels a character

struct SectionRow {
    const char* file;
    const char* key;
    int minCount; // strings the program uses (highest index + 1)
    std::vector<int> nameSlots; // strings formatted with one screen name (%s)
    std::size_t maxLength;
};

const SectionRow SECTIONS[] = {
    // Program, agent window, notice box, message dialogs.
    { MAIN_FILE, "APP_TITLE_STRING", 1, {}, ANY },
    { MAIN_FILE, "OW_ICON_STATE", 6, {}, STATE_WORD },
    { MAIN_FILE, "POPUP_MENU", 7, {}, ANY },
    { MAIN_FILE, "MISC_DIALOG_TITLES", 10, { 0, 1 }, ANY },
    { MAIN_FILE, "AMPM", 2, {}, ANY },
    { MAIN_FILE, "INPUT_LIMIT", 1, {}, WRITE_HINT },
    { MAIN_FILE, "MESSAGE_LABELS", 2, {}, LABEL },
    // Options and badges.
    { MAIN_FILE, "PREFDLG", 14, {}, ANY },
    { MAIN_FILE, "BADGE_LABELS", 6, {}, LABEL },
    { MAIN_FILE, "NOBADGEMUTE", 1, {}, ANY },
    { MAIN_FILE, "NOBADGEDELETE", 1, {}, ANY },
    // Connecting.
    { MAIN_FILE, "DIALOGPROMPTS", 4, {}, ANY },
    { MAIN_FILE, "CONNECT_BUTTONS", 5, {}, CAPTION },
    { MAIN_FILE, "IDC_MODEM_MESSAGE", 1, {}, ANY },
    { MAIN_FILE, "IDC_SERIAL_MESSAGE", 1, {}, ANY },
    { MAIN_FILE, "CONNECTMSG", 1, {}, ANY },
    { MAIN_FILE, "BAD_VERSION", 2, {}, ANY },
    { MAIN_FILE, "NETWORKWELCOME", 1, { 0 }, ANY },
    { MAIN_FILE, "MODEMWELCOME", 1, {}, ANY },
    { MAIN_FILE, "DEFAULTFAIL", 1, {}, ANY },
    { MAIN_FILE, "ERROR400", 1, {}, ANY },
    { MAIN_FILE, "ERROR401", 1, {}, ANY },
    { MAIN_FILE, "ERROR006", 1, {}, ANY },
    { MAIN_FILE, "ERROR007", 1, {}, ANY },
    { MAIN_FILE, "KEYFILE", 1, {}, ANY },
    { MAIN_FILE, "ERROR008", 1, {}, ANY },
    { MAIN_FILE, "ERROR009", 1, {}, ANY },
    { MAIN_FILE, "ERROR305", 1, {}, ANY },
    // Lobby server verdicts.
    { MAIN_FILE, "ACCESSNO", 1, {}, ANY },
    { MAIN_FILE, "BOOTED_P", 1, {}, ANY },
    { MAIN_FILE, "BOOTED_M", 1, {}, ANY },
    { MAIN_FILE, "BOOTED_D", 1, {}, ANY },
    // Lobby window.
    { MAIN_FILE, "WDLDLGTITLE", 1, {}, ANY },
    { MAIN_FILE, "WDLDLG_TEXTLABELS", 3, {}, LABEL },
    { MAIN_FILE, "WDLDLG_BUTTONS", 15, {}, CAPTION },
    { MAIN_FILE, "BUTTON_CONNECT", 1, {}, CAPTION },
    { MAIN_FILE, "BUTTON_DISCONNECT", 1, {}, CAPTION },
    { MAIN_FILE, "BUTTON_REGISTER", 2, {}, CAPTION },
    { MAIN_FILE, "OPPONENTSTAT", 2, { 0 }, ANY },
    { MAIN_FILE, "USERLISTCOLUMNS", 3, {}, LABEL },
    { MAIN_FILE, "USERSTATUSSTRINGS", 4, {}, STATUS_TEXT },
    { MAIN_FILE, "SYSTEM_MESSAGES", 2, {}, ANY },
    { MAIN_FILE, "ERROR011", 1, {}, ANY },
    { MAIN_FILE, "ERROR012", 1, {}, ANY },
    { MAIN_FILE, "ERROR013", 1, {}, ANY },
    { MAIN_FILE, "ERROR015", 2, {}, ANY },
    { MAIN_FILE, "SELF_MESSAGE", 1, {}, ANY },
    { MAIN_FILE, "SELF_CHAT", 1, {}, ANY },
    // Filters and player information.
    { MAIN_FILE, "FLTDLG_LABELS", 16, {}, LABEL },
    { MAIN_FILE, "PINFO_TITLES", 11, {}, LABEL },
    { MAIN_FILE, "PLAYERINFO_TITLE", 1, {}, ANY },
    { MAIN_FILE, "GENERIC_TIMEOUT", 1, {}, ANY },
    // Messages and chat.
    { MAIN_FILE, "MSGRECEIVED", 1, { 0 }, ANY },
    { MAIN_FILE, "CHATTITLEBAR", 1, {}, ANY },
    { MAIN_FILE, "CHATREQUEST", 1, { 0 }, ANY },
    { MAIN_FILE, "CHATDIALOGPROMPT", 1, { 0 }, ANY },
    { MAIN_FILE, "CHATUSERARRIVE", 1, { 0 }, ANY },
    { MAIN_FILE, "CHATDECLINE", 1, { 0 }, ANY },
    { MAIN_FILE, "CHATEND", 1, { 0 }, ANY },
    { MAIN_FILE, "CHATBUSY", 1, {}, ANY },
    { MAIN_FILE, "CHATFULL", 1, {}, ANY },
    { MAIN_FILE, "MUTED_MESSAGE", 1, {}, ANY },
    { MAIN_FILE, "NOT_ONLINE", 1, { 0 }, ANY },
    // Duel challenges.
    { MAIN_FILE, "INVITE_TEXT", 5, { 0, 1, 3 }, ANY },
    { MAIN_FILE, "INVITEBANNER", 1, { 0 }, ANY },
    { MAIN_FILE, "INVITEDIALOGPROMPT", 1, { 0 }, ANY },
    { MAIN_FILE, "MSGDUELINVITE", 1, {}, ANY },
    { MAIN_FILE, "MSGDUELACCEPT", 1, { 0 }, ANY },
    { MAIN_FILE, "MSGDUELDECLINE", 1, { 0 }, ANY },
    { MAIN_FILE, "ERROR102", 1, { 0 }, ANY },
    { MAIN_FILE, "ERROR010", 1, {}, ANY },
    { MAIN_FILE, "SELF_INVITE", 1, {}, ANY },
    { MAIN_FILE, "MULTI_ACCEPT", 1, {}, ANY },
    { MAIN_FILE, "ALREADY_REGISTERED", 1, {}, ANY },
    { MAIN_FILE, "ALREADY_REGISTERED2", 1, {}, ANY },
    // During a duel.
    { MAIN_FILE, "UNREGISTER", 1, {}, ANY },
    { MAIN_FILE, "OPPONENTDROP", 1, {}, ANY },
    { MAIN_FILE, "OPPNT_DISCONNECT", 1, {}, ANY },
    { MAIN_FILE, "DUEL_DROP", 1, {}, ANY },
    { MAIN_FILE, "VERSION_MISMATCH", 1, {}, ANY },
    { MAIN_FILE, "ERROR200", 1, {}, ANY },
    { MAIN_FILE, "AUTOCONCEDE", 2, {}, ANY },
    { MAIN_FILE, "TURNTIMEOUT", 1, {}, ANY },
    { MAIN_FILE, "IDC_SENDTAUNT", 1, {}, CAPTION },
    // The multiplayer screens' file.
    { UI_FILE, "SKILLLEVELNAMES", 10, {}, LABEL },
};
static_assert(
    std::size(SECTIONS) == 85, "the program loads 84 keys of Orbweave.txt and 1 of MP_UIstrings.txt");

std::string ReadWholeFile(const std::string& name)
{
    std::ifstream in(std::string(OW_SOURCE_DIR) + "/data/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file split at line feeds; a last piece without a line feed is kept.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::size_t CountOf(const std::string& text, const std::string& piece)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

class TextFilesTest : public ::testing::Test {
protected:
    static const std::vector<std::string>& Lines(const std::string& file)
    {
        static std::map<std::string, std::vector<std::string>> cache;
        auto found = cache.find(file);
        if (found == cache.end())
            found = cache.emplace(file, SplitLines(ReadWholeFile(file))).first;
        return found->second;
    }
};

TEST_F(TextFilesTest, FilesUseLineFeedEndsAndShortLines)
{
    for (const char* file : { MAIN_FILE, UI_FILE }) {
        SCOPED_TRACE(file);
        const std::string text = ReadWholeFile(file);
        ASSERT_FALSE(text.empty()) << "missing or empty";
        // The reader drops each line's last character, so the last line
        // needs its line feed too.
        EXPECT_EQ(text.back(), '\n');
        EXPECT_EQ(text.find('\r'), std::string::npos);
        EXPECT_EQ(text.find('\t'), std::string::npos);
        // Longer lines are split by the reader and would shift the entries.
        const auto& lines = Lines(file);
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_LE(lines[i].size(), ENTRY_MAX) << "line " << i + 1;
    }
}

// A '%' in a comment is harmless to the reader but easily copied into a
// string; the files hold exactly one per formatted string and none elsewhere.
TEST_F(TextFilesTest, PercentSignsOnlyWhereANameIsFormatted)
{
    std::map<std::string, std::size_t> expected;
    for (const SectionRow& row : SECTIONS)
        expected[row.file] += row.nameSlots.size();
    for (const auto& [file, count] : expected) {
        SCOPED_TRACE(file);
        const std::string text = ReadWholeFile(file);
        EXPECT_EQ(CountOf(text, "%"), count);
        EXPECT_EQ(CountOf(text, "%s"), count);
    }
}

TEST_F(TextFilesTest, EveryHeaderIsAKnownKeyAndEachKeyAppearsOnce)
{
    std::map<std::string, std::set<std::string>> keysOfFile;
    for (const SectionRow& row : SECTIONS)
        keysOfFile[row.file].insert(row.key);
    for (const auto& [file, keys] : keysOfFile) {
        SCOPED_TRACE(file);
        std::map<std::string, int> seen;
        for (const std::string& line : Lines(file)) {
            if (!line.empty() && line[0] == '@')
                ++seen[line.substr(1)];
        }
        for (const auto& [key, times] : seen) {
            EXPECT_TRUE(keys.count(key)) << "unknown header @" << key;
            EXPECT_EQ(times, 1) << "@" << key << " appears " << times << " times";
        }
        for (const std::string& key : keys)
            EXPECT_TRUE(seen.count(key)) << "no section @" << key;
    }
}

TEST_F(TextFilesTest, EachSectionHoldsTheStringsTheProgramUses)
{
    for (const SectionRow& row : SECTIONS) {
        SCOPED_TRACE(std::string(row.file) + " @" + row.key);
        const auto& lines = Lines(row.file);
        // The header: "@" and the key, nothing else on the line.
        const std::string header = std::string("@") + row.key;
        auto at = std::find(lines.begin(), lines.end(), header);
        ASSERT_NE(at, lines.end()) << "section missing";
        ++at;
        // The count: white space (blank lines too) may come first; the rest
        // of its line is a comment.
        while (at != lines.end()
            && std::all_of(at->begin(), at->end(), [](unsigned char c) { return std::isspace(c); }))
            ++at;
        ASSERT_NE(at, lines.end()) << "no count line";
        const std::string& countLine = *at;
        std::size_t digitsStart = countLine.find_first_not_of(" \t");
        std::size_t digitsEnd = countLine.find_first_not_of("0123456789", digitsStart);
        if (digitsEnd == std::string::npos)
            digitsEnd = countLine.size();
        ASSERT_LT(digitsStart, digitsEnd) << "count line has no number: " << countLine;
        const int count = std::stoi(countLine.substr(digitsStart, digitsEnd - digitsStart));
        EXPECT_LE(countLine.size() - digitsEnd, COUNT_REST_MAX) << "comment too long: " << countLine;
        EXPECT_GE(count, row.minCount);
        EXPECT_LE(count, SLOT_COUNT);
        ++at;
        ASSERT_GE(lines.end() - at, count) << "fewer entries than announced";

        for (int slot = 0; slot < count; ++slot) {
            const std::string& entry = at[slot];
            SCOPED_TRACE("string " + std::to_string(slot) + ": " + entry);
            EXPECT_FALSE(entry.empty());
            EXPECT_NE(entry[0], '@') << "an entry would be taken for a header";
            EXPECT_LE(entry.size(), row.maxLength) << "too long for where it is shown";
            // '&' would be read as a mnemonic prefix by the controls.
            EXPECT_EQ(entry.find('&'), std::string::npos);
            const bool takesName
                = std::find(row.nameSlots.begin(), row.nameSlots.end(), slot) != row.nameSlots.end();
            if (takesName) {
                EXPECT_EQ(CountOf(entry, "%"), 1u) << "needs exactly one %s and no other '%'";
                EXPECT_EQ(CountOf(entry, "%s"), 1u);
            } else {
                EXPECT_EQ(entry.find('%'), std::string::npos) << "not formatted: no '%' allowed";
            }
        }
    }
}

// The notice line joins the notices shown together with ". " and ends the
// line with "." itself, so a notice text that ends in punctuation shows as
// "...read it.. Alice..." or "...duel!. You..." beside another one.
TEST_F(TextFilesTest, NoticesEndWithoutPunctuation)
{
    struct Notice {
        const char* key;
        int slot;
    };
    const Notice notices[] = {
        { "NETWORKWELCOME", 0 },
        { "MSGRECEIVED", 0 },
        { "INVITEBANNER", 0 },
        { "MSGDUELACCEPT", 0 },
        { "MSGDUELDECLINE", 0 },
        { "INVITE_TEXT", 3 },
        { "INVITE_TEXT", 4 },
        { "ERROR102", 0 },
        { "UNREGISTER", 0 },
        { "OPPONENTDROP", 0 },
    };
    const auto& lines = Lines(MAIN_FILE);
    for (const Notice& notice : notices) {
        SCOPED_TRACE(std::string(notice.key) + " " + std::to_string(notice.slot));
        auto at = std::find(lines.begin(), lines.end(), std::string("@") + notice.key);
        ASSERT_NE(at, lines.end());
        // The count line, then the strings.
        ASSERT_GT(lines.end() - at, notice.slot + 2);
        const std::string& entry = at[notice.slot + 2];
        ASSERT_FALSE(entry.empty());
        EXPECT_FALSE(std::ispunct(static_cast<unsigned char>(entry.back()))) << entry;
    }
}

} // namespace
