// The registry store: keys opened but never created by Open, exact value
// bytes, escaping, damaged files, and writers on several threads.
#include "platform/kernel/registry.h"

#include "kernel_test_support.h"

#include <sys/stat.h>
#include <thread>

using platform::kernel::RegistryFilePath;
using platform::kernel::RegistryKey;

namespace {

// The game's key path, used throughout. Its last component holds blanks and a colon, so key names
// are not limited to identifier characters.
constexpr const char* GAME_KEY = "Software\\Halvorsoft\\Quarn: The Conclave";

// Names such as "v2_14" give each writer its own values, so a write lost to a concurrent writer
// shows up as a missing or wrong value.
std::string ValueName(int thread, int index)
{
    std::string name = "v";
    name.append(std::to_string(thread)).append("_").append(std::to_string(index));
    return name;
}

// ORBWEAVE_REGISTRY points each test at a file inside its own temporary folder, so the user's own
// store is never touched. The config subfolder is not created here, and TearDown clears the
// variable again.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_file = m_dir.Posix("config/registry");
        ::setenv("ORBWEAVE_REGISTRY", m_file.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("ORBWEAVE_REGISTRY"); }
    kernel_test::TempDir m_dir;
    std::string m_file;
};

// The order of precedence is as follows. ORBWEAVE_REGISTRY names the file directly. Otherwise an
// absolute XDG_CONFIG_HOME gives <it>/orbweave/registry. A relative one is ignored in favour of
// HOME/.config/orbweave/registry.
TEST_F(RegistryTest, FileLocationFollowsTheEnvironment)
{
    EXPECT_EQ(RegistryFilePath(), m_file);
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    ::unsetenv("ORBWEAVE_REGISTRY");
    ::setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ(RegistryFilePath(), "/somewhere/config/orbweave/registry");
    ::setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    ::setenv("HOME", "/home/player", 1);
    EXPECT_EQ(RegistryFilePath(), "/home/player/.config/orbweave/registry");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", savedHome.c_str(), 1);
}

// Open only finds keys. With no file it returns null and writes nothing, and a file holding only
// another key still gives null. CreateKey makes the whole path, so every parent opens too. Key
// names match ignoring case, and a trailing separator is accepted.
TEST_F(RegistryTest, OpenNeverCreatesAKey)
{
    EXPECT_EQ(RegistryKey::Open(GAME_KEY), nullptr) << "no file";
    EXPECT_FALSE(std::filesystem::exists(m_file)) << "opening wrote nothing";
    ASSERT_TRUE(RegistryKey::CreateKey("Software\\Other"));
    EXPECT_EQ(RegistryKey::Open(GAME_KEY), nullptr) << "file without that key";
    EXPECT_EQ(RegistryKey::Open(""), nullptr);

    ASSERT_TRUE(RegistryKey::CreateKey(GAME_KEY));
    EXPECT_NE(RegistryKey::Open("software\\HALVORSOFT\\quarn: the conclave\\"), nullptr)
        << "case and separators";
    EXPECT_NE(RegistryKey::Open("Software\\Halvorsoft"), nullptr) << "parents exist with their child";
    EXPECT_TRUE(RegistryKey::CreateKey(GAME_KEY)) << "creating an existing key succeeds";

    // Masking with 0777 drops the file-type bits; only owner read and write may remain.
    struct stat st;
    ASSERT_EQ(::stat(m_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the store is the user's own";
}

TEST_F(RegistryTest, ValuesKeepTheirExactBytes)
{
    ASSERT_TRUE(RegistryKey::CreateKey(GAME_KEY));
    auto key = RegistryKey::Open(GAME_KEY);
    ASSERT_NE(key, nullptr);
    // A missing value has neither text nor size, unlike the empty value further on, whose size is
    // 0.
    EXPECT_FALSE(key->GetString("OrbWeave", 256).has_value()) << "missing value";
    EXPECT_FALSE(key->ValueSize("OrbWeave").has_value());

    ASSERT_TRUE(key->SetString("OrbWeave", "ON"));
    EXPECT_EQ(key->GetString("orbweave", 256), "ON") << "value names ignore case; text is kept as stored";
    ASSERT_TRUE(key->SetString("OrbWeave", "off"));
    EXPECT_EQ(key->ValueSize("OrbWeave"), 3u) << "no terminator counted";
    EXPECT_EQ(RegistryKey::Open(GAME_KEY)->GetString("OrbWeave", 256), "off") << "stored in the file";
    // The second argument is a buffer size that includes a terminator, so size 3 yields the two
    // characters "of".
    EXPECT_EQ(key->GetString("OrbWeave", 3), "of") << "cut to the buffer less its terminator";

    // All 256 byte values, including NUL and line breaks, go into one value. The names below also
    // use quotes, '=', brackets, '%' and line breaks, so the store's escaping must round-trip
    // every byte of both names and values.
    std::string everyByte;
    for (int i = 0; i < 256; ++i)
        everyByte += static_cast<char>(i);
    const std::pair<std::string, std::string> awkward[] = {
        { "every byte", everyByte },
        { " blanks around ", "  both ends  " },
        { "quote\"and=equals[]%", "\"quoted\" = [x] %41" },
        { "line\nbreak", "one\r\ntwo\n" },
        { "empty", "" },
    };
    for (const auto& [name, bytes] : awkward)
        ASSERT_TRUE(key->SetString(name, bytes)) << name;
    for (const auto& [name, bytes] : awkward) {
        SCOPED_TRACE(name);
        EXPECT_EQ(key->GetString(name, 1024), bytes);
        EXPECT_EQ(key->ValueSize(name), bytes.size());
    }
    EXPECT_EQ(key->GetString("OrbWeave", 256), "off") << "other values untouched";
}

// The first line is built with an explicit length of 16 bytes and holds no key or value. The rows
// show the reader's rules. A value counts only under a key header, only when fully quoted, and
// only with valid %XX escapes. Blanks around a name or a quoted value are dropped. An unclosed
// bracket ends the current key, so Orphan belongs to none. A later header of the same key in
// another case adds its values, but an earlier OrbWeave keeps its value. The last line, without a
// closing quote or newline, is dropped.
TEST_F(RegistryTest, DamagedFileGivesWhatItValidlyHolds)
{
    std::filesystem::create_directories(m_dir.Posix("config"));
    m_dir.WriteText("config/registry",
        std::string("garbage \x01\xff line\n", 16)
            + "Early=\"before any key\"\n"
              "[Software\\Halvorsoft\\Quarn: The Conclave]\r\n"
              "OrbWeave=\"on\"\r\n"
              "Unterminated=\"no closing quote\n"
              "BadEscape=\"%ZZ\"\n"
              "CutEscape=\"%4\"\n"
              "NoQuotes=plain\n"
              "  Spaced  =  \"ok\"  \n"
              "[Broken key\n"
              "Orphan=\"lost\"\n"
              "[software\\halvorsoft\\quarn: the conclave]\n"
              "OrbWeave=\"second\"\n"
              "Merged=\"yes\"\n"
              "Last=\"cut");
    auto key = RegistryKey::Open(GAME_KEY);
    ASSERT_NE(key, nullptr);
    struct Row {
        const char* name;
        std::optional<std::string> expected;
    };
    const Row rows[] = {
        { "OrbWeave", "on" },
        { "Spaced", "ok" },
        { "Merged", "yes" },
        { "Early", std::nullopt },
        { "Unterminated", std::nullopt },
        { "BadEscape", std::nullopt },
        { "CutEscape", std::nullopt },
        { "NoQuotes", std::nullopt },
        { "Orphan", std::nullopt },
        { "Last", std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(key->GetString(row.name, 256), row.expected);
    }
    // A change rewrites the file with what was valid, and nothing is lost from it.
    ASSERT_TRUE(key->SetString("OrbWeave", "off"));
    EXPECT_EQ(key->GetString("Merged", 256), "yes");
    EXPECT_EQ(key->GetString("OrbWeave", 256), "off");
}

// Four threads each open their own key object and write 15 values. All 60 values must be readable
// afterwards, so one writer's rewrite of the file must not drop values another thread wrote in
// between.
TEST_F(RegistryTest, WritersOnManyThreadsLoseNothing)
{
    ASSERT_TRUE(RegistryKey::CreateKey(GAME_KEY));
    constexpr int THREADS = 4;
    constexpr int VALUES = 15;
    std::vector<std::thread> writers;
    for (int t = 0; t < THREADS; ++t) {
        writers.emplace_back([t] {
            auto key = RegistryKey::Open(GAME_KEY);
            // An ASSERT here returns only from the thread's lambda; the failure is still recorded
            // for the test.
            ASSERT_NE(key, nullptr);
            for (int i = 0; i < VALUES; ++i)
                EXPECT_TRUE(key->SetString(ValueName(t, i), std::to_string(i)));
        });
    }
    for (auto& writer : writers)
        writer.join();
    auto key = RegistryKey::Open(GAME_KEY);
    for (int t = 0; t < THREADS; ++t) {
        for (int i = 0; i < VALUES; ++i)
            EXPECT_EQ(key->GetString(ValueName(t, i), 16), std::to_string(i));
    }
}

// The start pipe is signalled once per child, so all children begin writing together. A child's
// exit code tells what failed: 1 for a refused write, 2 for a key that did not open, and 10 when
// the start signal never came.
TEST_F(RegistryTest, WritersInSeveralProcessesLoseNothing)
{
    ASSERT_TRUE(RegistryKey::CreateKey(GAME_KEY));
    constexpr int PROCESSES = 3;
    constexpr int VALUES = 10;
    kernel_test::Pipe start;
    std::vector<std::unique_ptr<kernel_test::Child>> writers;
    for (int p = 0; p < PROCESSES; ++p) {
        writers.push_back(std::make_unique<kernel_test::Child>([p, &start] {
            if (!start.WaitFor())
                return 10;
            auto key = RegistryKey::Open(GAME_KEY);
            for (int i = 0; key && i < VALUES; ++i) {
                if (!key->SetString(ValueName(p, i), std::to_string(i)))
                    return 1;
            }
            return key ? 0 : 2;
        }));
    }
    for (int p = 0; p < PROCESSES; ++p)
        start.Signal();
    for (auto& writer : writers)
        EXPECT_EQ(writer->Wait(), 0);
    auto key = RegistryKey::Open(GAME_KEY);
    ASSERT_NE(key, nullptr);
    for (int p = 0; p < PROCESSES; ++p) {
        for (int i = 0; i < VALUES; ++i)
            EXPECT_EQ(key->GetString(ValueName(p, i), 16), std::to_string(i));
    }
}

} // namespace
