// Folders every test suite shares: a temporary folder that removes
// itself, and a scope that works inside a folder and returns afterwards.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

namespace test_support {

// A fresh folder under the system's temporary folder ("<tag>-XXXXXX"),
// removed with everything in it when the object goes. Making it cannot fail in
// a usable test machine, so a failure stops the test program with its reason.
class TempFolder {
public:
    explicit TempFolder(std::string_view tag = "ow-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / tag).string() + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror(pattern.c_str());
            std::abort();
        }
        m_path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // The folder as a string, for APIs and environment values that take one.
    std::string String() const { return m_path.string(); }
    std::filesystem::path operator/(const std::filesystem::path& rest) const { return m_path / rest; }

private:
    std::filesystem::path m_path;
};

// Makes `folder` the working folder until the scope ends, then returns to the
// previous one (code under test names its files relative to it).
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& folder)
        : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder()
    {
        std::error_code ignored;
        std::filesystem::current_path(m_previous, ignored);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path m_previous;
};

} // namespace test_support
