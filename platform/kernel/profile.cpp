// Initialisation-file reader and writer with the Windows private-profile
// rules. The reader works on the file's bytes in memory and never cuts lines;
// the writer edits one line (or adds one) and replaces the file crash-safely.
#include "platform/kernel/profile.h"

#include "platform/kernel/file.h"
#include "platform/kernel/path.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace platform::kernel {

namespace {

    bool IsBlank(char c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
    }

    std::string_view Trim(std::string_view text)
    {
        while (!text.empty() && IsBlank(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && IsBlank(text.back()))
            text.remove_suffix(1);
        return text;
    }

    char FoldCase(char c)
    {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }

    bool EqualsIgnoringCase(std::string_view a, std::string_view b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
            return FoldCase(x) == FoldCase(y);
        });
    }

    std::string_view StripQuotes(std::string_view value)
    {
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
            && value.back() == value.front())
            return value.substr(1, value.size() - 2);
        return value;
    }

    enum class LineKind { Other, Section, Key };

    // One line of the file: its extent (without the line feed) and what it holds.
    struct ProfileLine {
        size_t start = 0;
        size_t end = 0; // one past the last byte before '\n'
        LineKind kind = LineKind::Other;
        std::string_view name; // section or key name, trimmed
        std::string_view value; // key value, trimmed, quotes kept
    };

    ProfileLine ClassifyLine(std::string_view text, size_t start, size_t end)
    {
        ProfileLine line;
        line.start = start;
        line.end = end;
        std::string_view body = Trim(text.substr(start, end - start));
        if (body.empty() || body.front() == ';')
            return line;
        if (body.front() == '[') {
            size_t close = body.find(']');
            if (close != std::string_view::npos) {
                line.kind = LineKind::Section;
                line.name = Trim(body.substr(1, close - 1));
            }
            return line;
        }
        size_t equals = body.find('=');
        if (equals == std::string_view::npos)
            return line;
        line.name = Trim(body.substr(0, equals));
        if (line.name.empty())
            return line;
        line.kind = LineKind::Key;
        line.value = Trim(body.substr(equals + 1));
        return line;
    }

    // Calls `visit` for each line until it returns false.
    template <typename Visit> void ForEachLine(std::string_view text, Visit visit)
    {
        size_t pos = 0;
        // A UTF-8 byte-order mark written by some editors is not part of the first line.
        if (text.substr(0, 3) == "\xEF\xBB\xBF")
            pos = 3;
        while (pos < text.size()) {
            size_t newline = text.find('\n', pos);
            size_t end = newline == std::string_view::npos ? text.size() : newline;
            if (!visit(ClassifyLine(text, pos, end)))
                return;
            pos = end + 1;
        }
    }

    std::optional<std::string> ReadProfileFile(std::string_view programPath)
    {
        auto bytes = ReadWholeFile(programPath, PROFILE_MAX_FILE);
        if (!bytes)
            return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    }

} // namespace

std::optional<std::string_view> FindProfileValue(
    std::string_view fileText, std::string_view section, std::string_view key)
{
    section = Trim(section);
    key = Trim(key);
    std::optional<std::string_view> found;
    bool inSection = false;
    bool sectionSeen = false;
    ForEachLine(fileText, [&](const ProfileLine& line) {
        if (line.kind == LineKind::Section) {
            // Only the first section of that name counts.
            if (sectionSeen)
                return false;
            inSection = EqualsIgnoringCase(line.name, section);
            sectionSeen = inSection;
            return true;
        }
        if (inSection && line.kind == LineKind::Key && EqualsIgnoringCase(line.name, key)) {
            found = StripQuotes(line.value);
            return false;
        }
        return true;
    });
    return found;
}

int32_t ParseProfileInt(std::string_view value)
{
    value = Trim(value);
    bool negative = false;
    if (!value.empty() && (value.front() == '-' || value.front() == '+')) {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    int64_t magnitude = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            break;
        magnitude = std::min<int64_t>(magnitude * 10 + (c - '0'), int64_t(INT32_MAX) + 1);
    }
    int64_t result = negative ? -magnitude : std::min<int64_t>(magnitude, INT32_MAX);
    return static_cast<int32_t>(result);
}

uint32_t GetProfileInt(
    std::string_view section, std::string_view key, int32_t defaultValue, std::string_view programPath)
{
    auto text = ReadProfileFile(programPath);
    if (!text)
        return static_cast<uint32_t>(defaultValue);
    auto value = FindProfileValue(*text, section, key);
    if (!value)
        return static_cast<uint32_t>(defaultValue);
    return static_cast<uint32_t>(ParseProfileInt(*value));
}

size_t GetProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
    char* buffer, size_t bufferSize, std::string_view programPath)
{
    if (!buffer || bufferSize == 0)
        return 0;
    auto text = ReadProfileFile(programPath);
    std::string_view value = defaultValue;
    std::optional<std::string_view> found;
    if (text && (found = FindProfileValue(*text, section, key)))
        value = *found;
    size_t count = std::min(value.size(), bufferSize - 1);
    std::memcpy(buffer, value.data(), count);
    buffer[count] = '\0';
    return count;
}

bool WriteProfileString(
    std::string_view section, std::string_view key, std::string_view value, std::string_view programPath)
{
    // Refuse what could not be read back as written, or would add lines.
    auto hasLineBreak = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value))
        return false;
    section = Trim(section);
    key = Trim(key);
    if (section.empty() || key.empty() || section.find(']') != std::string_view::npos
        || key.find('=') != std::string_view::npos || key.front() == '[' || key.front() == ';')
        return false;

    // Read, edit and replace as one step for the threads of this process.
    static std::mutex writeMutex;
    std::lock_guard lock(writeMutex);

    std::string text;
    if (FileExists(programPath)) {
        auto existing = ReadProfileFile(programPath);
        if (!existing)
            return false; // too large or unreadable: never replace what we could not read
        text = std::move(*existing);
    }
    size_t firstNewline = text.find('\n');
    std::string eol
        = (firstNewline != std::string::npos && firstNewline > 0 && text[firstNewline - 1] == '\r') ? "\r\n"
                                                                                                    : "\n";
    std::string keyLine = std::string(key) + "=" + std::string(value);

    bool inSection = false;
    bool sectionSeen = false;
    std::optional<ProfileLine> keyFound;
    size_t insertAfter = std::string::npos; // end of the section's last non-blank line
    ForEachLine(text, [&](const ProfileLine& line) {
        if (line.kind == LineKind::Section) {
            if (sectionSeen)
                return false;
            inSection = EqualsIgnoringCase(line.name, section);
            sectionSeen = inSection;
            if (inSection)
                insertAfter = line.end;
            return true;
        }
        if (!inSection)
            return true;
        if (line.kind == LineKind::Key && EqualsIgnoringCase(line.name, key)) {
            keyFound = line;
            return false;
        }
        if (!Trim(std::string_view(text).substr(line.start, line.end - line.start)).empty())
            insertAfter = line.end;
        return true;
    });

    if (keyFound) {
        size_t end = keyFound->end;
        if (end > keyFound->start && text[end - 1] == '\r')
            --end; // keep the line's own CR LF
        text.replace(keyFound->start, end - keyFound->start, keyLine);
    } else if (sectionSeen) {
        // insertAfter points at the end of a line; that line's CR, if any, stays with it.
        size_t at = insertAfter;
        if (at > 0 && at <= text.size() && text[at - 1] == '\r')
            --at;
        text.insert(at, eol + keyLine);
    } else {
        if (!text.empty() && text.back() != '\n')
            text += eol;
        text += '[';
        text += section;
        text += ']';
        text += eol;
        text += keyLine;
        text += eol;
    }
    return WriteFileAtomically(
        programPath, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

} // namespace platform::kernel
