// A test fixture that runs each test in a fresh temporary folder (the agent
// names its files relative to the current folder) with gpd reset.
#pragma once

#include "agent/core/gpd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace agent::test {

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array;
        // on success it holds the name of the folder it made.
        char pattern[] = "/tmp/ow_agent_test_XXXXXX";
        // If this assertion fails SetUp returns at once, leaving the current folder and gpd as
        // they were.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_savedDir = std::filesystem::current_path();
        std::filesystem::current_path(m_dir);
        agent::core::gpd.Reset();
    }

    void TearDown() override
    {
        // Leave the folder before deleting it; the error_code overload keeps a failed removal from
        // throwing out of TearDown.
        std::filesystem::current_path(m_savedDir);
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    static void WriteFile(const std::string& name, std::string_view bytes)
    {
        std::filesystem::path path(name);
        // Nested names such as OrbWeave/Default/x.bmp get their folders made first.
        if (path.has_parent_path())
            std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    static std::string ReadFile(const std::string& name)
    {
        // A file that cannot be opened yields an empty string.
        std::ifstream in(name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    static bool Exists(const std::string& name) { return std::filesystem::exists(name); }

    std::filesystem::path m_dir;

private:
    std::filesystem::path m_savedDir;
};

} // namespace agent::test
