// A test fixture that runs each test in a fresh temporary folder (programs
// name their files relative to the current folder), with small helpers to
// write and read the files there.
#pragma once

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace test_support {

class FolderTest : public ::testing::Test {
protected:
    static void WriteFile(const std::string& name, std::string_view bytes)
    {
        std::filesystem::path path(name);
        if (path.has_parent_path())
            std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    static std::string ReadFile(const std::string& name)
    {
        std::ifstream in(name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    static bool Exists(const std::string& name) { return std::filesystem::exists(name); }

    TempFolder m_folder { "ow_agent_test" };
    const std::filesystem::path m_dir = m_folder.Path();

private:
    WorkingFolder m_inside { m_dir };
};

} // namespace test_support
