// The reader of the UI text files. A section looks like this:
//
//   @DUEL_DROP            header: "@" and the key, nothing else on the line
//   2  ; any comment      count, after optional blank lines; rest of line ignored
//   first entry           entry 0
//   second entry          entry 1
//
// Lines are read the way the files have always been read: at most 254
// characters at a time, the last character of each piece dropped (normally the
// line feed). CR LF counts as one line feed, as text mode reads it.
#include "agent/state/text_table.h"

#include "platform/kernel/file.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace agent::core {

namespace {

    // Longest piece of a line read at once (what a 255-byte line buffer holds).
    constexpr size_t LINE_PIECE_MAX = 254;
    constexpr int32_t ENTRY_MAX = TEXT_SLOT_COUNT;

    // Reads a byte buffer as text-mode lines.
    class LineReader {
    public:
        explicit LineReader(std::span<const uint8_t> bytes)
            : m_bytes(bytes)
        {
        }

        bool AtEnd() const { return m_pos >= m_bytes.size(); }

        // The next character with CR LF read as LF; call only when !AtEnd().
        char Next()
        {
            char c = static_cast<char>(m_bytes[m_pos++]);
            if (c == '\r' && m_pos < m_bytes.size() && m_bytes[m_pos] == '\n') {
                ++m_pos;
                return '\n';
            }
            return c;
        }

        char Peek() const
        {
            char c = static_cast<char>(m_bytes[m_pos]);
            if (c == '\r' && m_pos + 1 < m_bytes.size() && m_bytes[m_pos + 1] == '\n')
                return '\n';
            return c;
        }

        // Reads up to `limit` characters, stopping after a line feed. Returns the
        // count read into `out` (0 only at the end of the input).
        size_t ReadPiece(char* out, size_t limit)
        {
            size_t count = 0;
            while (count < limit && !AtEnd()) {
                char c = Next();
                out[count++] = c;
                if (c == '\n')
                    break;
            }
            return count;
        }

        // Skips the rest of the current line, its line feed included.
        void SkipLine()
        {
            while (!AtEnd()) {
                if (Next() == '\n')
                    return;
            }
        }

        // A decimal integer after optional white space, as "%d" reads it. False
        // when no digit follows; values beyond 32 bits saturate.
        bool ReadInteger(int64_t& value)
        {
            while (!AtEnd() && IsSpace(Peek()))
                Next();
            bool negative = false;
            if (!AtEnd() && (Peek() == '+' || Peek() == '-'))
                negative = Next() == '-';
            if (AtEnd() || Peek() < '0' || Peek() > '9')
                return false;
            int64_t magnitude = 0;
            while (!AtEnd() && Peek() >= '0' && Peek() <= '9') {
                magnitude = std::min<int64_t>(magnitude * 10 + (Next() - '0'), int64_t { INT32_MAX } + 1);
            }
            value = negative ? -magnitude : std::min<int64_t>(magnitude, INT32_MAX);
            return true;
        }

    private:
        static bool IsSpace(char c)
        {
            return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        }

        std::span<const uint8_t> m_bytes;
        size_t m_pos = 0;
    };

    // A piece as a C string sees it: up to its first NUL byte.
    std::string_view AsCString(const char* piece, size_t length)
    {
        return { piece, strnlen(piece, length) };
    }

} // namespace

int32_t ParseTextSection(std::span<const uint8_t> fileBytes, const char* key, TextSection& section)
{
    section.result = 0;
    if (!key)
        return 0;
    // "@" + key + LF must fit one piece, or no line can equal it.
    size_t keyLength = std::strlen(key);
    if (keyLength + 2 > LINE_PIECE_MAX)
        return 0;
    char header[LINE_PIECE_MAX + 1];
    header[0] = '@';
    std::memcpy(header + 1, key, keyLength);
    header[keyLength + 1] = '\n';
    std::string_view headerText(header, keyLength + 2);

    LineReader reader(fileBytes);
    char piece[LINE_PIECE_MAX];
    for (;;) {
        size_t length = reader.ReadPiece(piece, LINE_PIECE_MAX);
        if (length == 0)
            return 0;
        if (AsCString(piece, length) == headerText)
            break;
    }

    int64_t count = 0;
    if (!reader.ReadInteger(count) || count <= 0)
        return 0;
    // The whole rest of the count line is a comment, however long it is, so a
    // long comment can never shift the entries.
    reader.SkipLine();

    int32_t read = 0;
    while (read < count && read < ENTRY_MAX) {
        size_t length = reader.ReadPiece(piece, LINE_PIECE_MAX);
        if (length == 0)
            break;
        std::string_view text = AsCString(piece, length);
        // Drop the piece's last character: the line feed of a whole line, or a
        // real character of a long line or of a last line without line feed.
        if (!text.empty())
            text.remove_suffix(1);
        auto& slot = section.slots[read];
        std::memcpy(slot.data(), text.data(), text.size());
        slot[text.size()] = '\0';
        ++read;
    }
    section.result = read < count ? -read : static_cast<int32_t>(count);
    return section.result;
}

int32_t LoadTextSection(const char* fileName, const char* key, TextSection& section)
{
    section.result = 0;
    if (!fileName)
        return 0;
    auto bytes = platform::kernel::ReadWholeFile(fileName, TEXT_FILE_MAX_BYTES);
    if (!bytes)
        return 0;
    return ParseTextSection(*bytes, key, section);
}

TextSection LoadText(const char* key)
{
    TextSection section;
    LoadTextSection(TEXT_FILE_MAIN, key, section);
    return section;
}

std::string WithName(std::string text, const std::string& name)
{
    size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, name);
    return text;
}

} // namespace agent::core
