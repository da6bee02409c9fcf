// The per-user registry: one text file of keys and values, read on every call
// (the game's tools may change it between calls) and replaced crash-safely on
// every change. The format is described in docs/registry.md:
//
//   # OrbWeave registry 1
//   [Software\Maker\Product]
//   ValueName="value bytes"
//
// Bytes that would be ambiguous (controls, non-ASCII, % " [ ] =, blanks at the
// ends of a name, '#' or ';' starting one) are written as %XX. Lines that do
// not parse are skipped, so a damaged file still gives every line that is whole.
#include "platform/kernel/registry.h"

#include "platform/kernel/posix_file.h"
#include "platform/kernel/registry_format.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace platform::kernel {

namespace {

    // Largest registry file we read or write, in bytes. The store holds a handful
    // of short values; anything larger is not ours and is never overwritten.
    constexpr size_t REGISTRY_MAX_FILE = 1 << 20;
    constexpr std::string_view REGISTRY_HEADER = "# OrbWeave registry 1";

    using registry_format::Store;
    using RegistryEntry = registry_format::Key;
    using RegistryValue = registry_format::Value;

    // Every call loads, edits and saves the whole file; this keeps two threads of
    // the process from losing each other's change.
    std::mutex& StoreMutex()
    {
        static std::mutex mutex;
        return mutex;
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

    bool IsBlank(char c)
    {
        return c == ' ' || c == '\t';
    }

    std::string_view Trim(std::string_view text)
    {
        while (!text.empty() && IsBlank(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && IsBlank(text.back()))
            text.remove_suffix(1);
        return text;
    }

    // "Software\\\\Maker\\Product\\" -> "Software\\Maker\\Product"; "" for no component.
    std::string NormaliseKeyPath(std::string_view keyPath)
    {
        std::string result;
        size_t pos = 0;
        while (pos <= keyPath.size()) {
            size_t end = keyPath.find('\\', pos);
            if (end == std::string_view::npos)
                end = keyPath.size();
            std::string_view component = keyPath.substr(pos, end - pos);
            if (!component.empty()) {
                if (!result.empty())
                    result += '\\';
                result += component;
            }
            pos = end + 1;
        }
        return result;
    }

    bool MustEscape(unsigned char c)
    {
        return c < 0x20 || c >= 0x7F || c == '%' || c == '"' || c == '[' || c == ']' || c == '=';
    }

    std::string Escape(std::string_view bytes, bool escapeEndBlanks)
    {
        static const char HEX[] = "0123456789ABCDEF";
        std::string out;
        out.reserve(bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i) {
            auto c = static_cast<unsigned char>(bytes[i]);
            bool atEnd = i == 0 || i + 1 == bytes.size();
            // A name starting with '#' or ';' would read back as a comment line.
            bool commentStart = i == 0 && (c == '#' || c == ';');
            if (MustEscape(c)
                || (escapeEndBlanks && ((atEnd && IsBlank(static_cast<char>(c))) || commentStart))) {
                out += '%';
                out += HEX[c >> 4];
                out += HEX[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
        return out;
    }

    int HexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }

    std::optional<std::string> Unescape(std::string_view text)
    {
        std::string out;
        out.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '%') {
                out += text[i];
                continue;
            }
            if (i + 2 >= text.size())
                return std::nullopt;
            int high = HexDigit(text[i + 1]);
            int low = HexDigit(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        }
        return out;
    }

    RegistryEntry* FindKey(Store& store, std::string_view normalisedPath)
    {
        for (auto& key : store.keys) {
            if (EqualsIgnoringCase(key.path, normalisedPath))
                return &key;
        }
        return nullptr;
    }

    RegistryValue* FindValue(RegistryEntry& key, std::string_view name)
    {
        for (auto& value : key.values) {
            if (EqualsIgnoringCase(value.name, name))
                return &value;
        }
        return nullptr;
    }

    void ParseLine(std::string_view line, Store& store, RegistryEntry*& current)
    {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = Trim(line);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            return;
        if (line.front() == '[') {
            current = nullptr;
            if (line.size() < 2 || line.back() != ']')
                return;
            auto path = Unescape(line.substr(1, line.size() - 2));
            if (!path)
                return;
            std::string normalised = NormaliseKeyPath(*path);
            if (normalised.empty())
                return;
            // A key that appears twice is one key: its values merge, the first of a name wins.
            current = FindKey(store, normalised);
            if (!current) {
                store.keys.push_back({ normalised, {} });
                current = &store.keys.back();
            }
            return;
        }
        if (!current)
            return;
        size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return;
        auto name = Unescape(Trim(line.substr(0, equals)));
        std::string_view quoted = Trim(line.substr(equals + 1));
        if (!name || quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
            return;
        auto bytes = Unescape(quoted.substr(1, quoted.size() - 2));
        if (!bytes || FindValue(*current, *name))
            return;
        current->values.push_back({ std::move(*name), std::move(*bytes) });
    }

    enum class LoadResult { Loaded, Missing, Unreadable };

    LoadResult LoadStore(const std::string& path, Store& store)
    {
        if (path.empty())
            return LoadResult::Unreadable;
        if (::access(path.c_str(), F_OK) != 0)
            return LoadResult::Missing;
        auto bytes = posix::ReadWholeFile(path, REGISTRY_MAX_FILE);
        if (!bytes)
            return LoadResult::Unreadable;
        store = registry_format::Parse(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        return LoadResult::Loaded;
    }

    bool SaveStore(const std::string& path, const Store& store)
    {
        std::string text = registry_format::Serialise(store);
        if (text.size() > REGISTRY_MAX_FILE)
            return false;
        size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0 && !posix::CreateFolders(path.substr(0, slash), 0700))
            return false;
        return posix::WriteFileAtomically(
            path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0600);
    }

    // Holds an exclusive lock on "<file>.lock" while a change reads, edits and
    // replaces the file, so that changes from two processes never overwrite
    // each other. The lock file is separate because the registry file itself
    // is replaced by every change. Without a lock file (read-only folder) the
    // change goes ahead unlocked: its own replace is still crash-safe.
    class FileLock {
    public:
        explicit FileLock(const std::string& registryPath)
        {
            size_t slash = registryPath.rfind('/');
            if (slash != std::string::npos && slash > 0)
                posix::CreateFolders(registryPath.substr(0, slash), 0700);
            std::string lockPath = registryPath + ".lock";
            m_fd = posix::OpenRetrying(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
            if (m_fd < 0)
                return;
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) { }
        }
        ~FileLock()
        {
            if (m_fd >= 0)
                ::close(m_fd); // releases the lock
        }
        FileLock(const FileLock&) = delete;
        FileLock& operator=(const FileLock&) = delete;

    private:
        int m_fd = -1;
    };

    // Adds the key and every parent key, as creating a registry key does.
    void AddKeyWithParents(Store& store, const std::string& normalised)
    {
        for (size_t pos = 0; pos <= normalised.size(); ++pos) {
            if (pos != normalised.size() && normalised[pos] != '\\')
                continue;
            std::string prefix = normalised.substr(0, pos);
            if (!FindKey(store, prefix))
                store.keys.push_back({ prefix, {} });
        }
    }

} // namespace

namespace registry_format {

    Store Parse(std::string_view text)
    {
        Store store;
        RegistryEntry* current = nullptr;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t newline = text.find('\n', pos);
            size_t end = newline == std::string_view::npos ? text.size() : newline;
            ParseLine(text.substr(pos, end - pos), store, current);
            pos = end + 1;
        }
        return store;
    }

    std::string Serialise(const Store& store)
    {
        std::string text(REGISTRY_HEADER);
        text += '\n';
        for (const auto& key : store.keys) {
            text += '[';
            text += Escape(key.path, true);
            text += "]\n";
            for (const auto& value : key.values) {
                text += Escape(value.name, true);
                text += "=\"";
                text += Escape(value.bytes, false);
                text += "\"\n";
            }
        }
        return text;
    }

} // namespace registry_format

std::string RegistryFilePath()
{
    if (const char* file = std::getenv("ORBWEAVE_REGISTRY"); file && *file)
        return file;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return std::string(config) + "/orbweave/registry";
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        struct passwd* entry = ::getpwuid(::getuid());
        home = entry ? entry->pw_dir : nullptr;
    }
    if (!home || !*home)
        return {};
    return std::string(home) + "/.config/orbweave/registry";
}

std::unique_ptr<RegistryKey> RegistryKey::Open(std::string_view keyPath)
{
    std::string normalised = NormaliseKeyPath(keyPath);
    if (normalised.empty())
        return nullptr;
    std::lock_guard lock(StoreMutex());
    Store store;
    if (LoadStore(RegistryFilePath(), store) != LoadResult::Loaded)
        return nullptr;
    RegistryEntry* key = FindKey(store, normalised);
    if (!key)
        return nullptr;
    return std::unique_ptr<RegistryKey>(new RegistryKey(key->path));
}

bool RegistryKey::CreateKey(std::string_view keyPath)
{
    std::string normalised = NormaliseKeyPath(keyPath);
    if (normalised.empty())
        return false;
    std::lock_guard lock(StoreMutex());
    std::string path = RegistryFilePath();
    if (path.empty())
        return false;
    FileLock fileLock(path);
    Store store;
    if (LoadStore(path, store) == LoadResult::Unreadable)
        return false;
    if (FindKey(store, normalised))
        return true;
    AddKeyWithParents(store, normalised);
    return SaveStore(path, store);
}

bool RegistryKey::SetString(std::string_view valueName, std::string_view text)
{
    std::lock_guard lock(StoreMutex());
    std::string path = RegistryFilePath();
    if (path.empty())
        return false;
    FileLock fileLock(path);
    Store store;
    if (LoadStore(path, store) != LoadResult::Loaded)
        return false;
    // The key was open; if another program removed it since, it comes back.
    AddKeyWithParents(store, m_keyPath);
    RegistryEntry* key = FindKey(store, m_keyPath);
    if (RegistryValue* value = FindValue(*key, valueName))
        value->bytes.assign(text);
    else
        key->values.push_back({ std::string(valueName), std::string(text) });
    return SaveStore(path, store);
}

std::optional<std::string> RegistryKey::GetString(std::string_view valueName, size_t maxBytes) const
{
    std::lock_guard lock(StoreMutex());
    Store store;
    if (LoadStore(RegistryFilePath(), store) != LoadResult::Loaded)
        return std::nullopt;
    RegistryEntry* key = FindKey(store, m_keyPath);
    RegistryValue* value = key ? FindValue(*key, valueName) : nullptr;
    if (!value)
        return std::nullopt;
    std::string result = std::move(value->bytes);
    result.resize(std::min(result.size(), maxBytes > 0 ? maxBytes - 1 : 0));
    return result;
}

std::optional<size_t> RegistryKey::ValueSize(std::string_view valueName) const
{
    std::lock_guard lock(StoreMutex());
    Store store;
    if (LoadStore(RegistryFilePath(), store) != LoadResult::Loaded)
        return std::nullopt;
    RegistryEntry* key = FindKey(store, m_keyPath);
    RegistryValue* value = key ? FindValue(*key, valueName) : nullptr;
    if (!value)
        return std::nullopt;
    return value->bytes.size();
}

} // namespace platform::kernel
