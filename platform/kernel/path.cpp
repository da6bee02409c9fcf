// The program-path resolver: Windows-style relative paths to POSIX paths, with
// each component matched case-insensitively against what exists. A component
// costs one lstat when its exact spelling exists; only a miss reads the folder.
#include "platform/kernel/path.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace platform::kernel {

namespace {

    char FoldCase(char c)
    {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }

    bool EqualsIgnoringCase(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (FoldCase(a[i]) != FoldCase(b[i]))
                return false;
        }
        return true;
    }

    bool EntryExists(const std::string& path)
    {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0;
    }

    // Finds the entry of `folder` that matches `name` case-insensitively. Several
    // can match on a case-sensitive file system; the smallest in byte order wins
    // so that every process picks the same one.
    bool FindEntryIgnoringCase(const std::string& folder, std::string_view name, std::string* found)
    {
        DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
        if (!dir)
            return false;
        bool any = false;
        while (struct dirent* entry = ::readdir(dir)) {
            std::string_view entryName(entry->d_name);
            if (!EqualsIgnoringCase(entryName, name))
                continue;
            if (!any || entryName < *found) {
                found->assign(entryName);
                any = true;
            }
        }
        ::closedir(dir);
        return any;
    }

    bool IsSeparator(char c)
    {
        return c == '\\' || c == '/';
    }

} // namespace

std::string ResolvePath(std::string_view programPath)
{
    if (programPath.empty() || programPath.size() > PATH_MAX_PROGRAM
        || programPath.find('\0') != std::string_view::npos)
        return {};

    // The common case: the path exists exactly as spelt. One lstat of the
    // whole path then answers what the walk below would find component by
    // component.
    std::string direct;
    if (IsSeparator(programPath.front()))
        direct = "/";
    for (char c : programPath) {
        if (!IsSeparator(c))
            direct += c;
        else if (!direct.empty() && direct.back() != '/')
            direct += '/';
    }
    if (direct.size() > 1 && direct.back() == '/')
        direct.pop_back();
    if (EntryExists(direct))
        return direct;

    std::string result;
    if (IsSeparator(programPath.front()))
        result = "/";
    // Once a component is missing, nothing below it can exist: the rest keeps
    // its spelling without touching the disk.
    bool parentExists = true;
    size_t pos = 0;
    while (pos < programPath.size()) {
        size_t end = pos;
        while (end < programPath.size() && !IsSeparator(programPath[end]))
            ++end;
        std::string_view component = programPath.substr(pos, end - pos);
        pos = end + 1;
        if (component.empty())
            continue;

        std::string folder = result;
        if (!result.empty() && result.back() != '/')
            result += '/';
        size_t componentStart = result.size();
        result += component;
        if (!parentExists || component == "." || component == "..")
            continue;
        if (EntryExists(result))
            continue;
        std::string match;
        if (FindEntryIgnoringCase(folder, component, &match))
            result.replace(componentStart, std::string::npos, match);
        else
            parentExists = false;
    }
    return result;
}

bool IsPlainFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(),
        [](char c) { return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20; });
}

} // namespace platform::kernel
