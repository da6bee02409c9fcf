// The agent's key file: made when missing (mode 0600), read back as the same
// key, and never replaced when it is there but cannot be used; such a file
// is reported once, in one notice and one log line, and keeps the agent
// offline until it is good again.
#include "agent/transport/identity_key.h"

#include "agent/state/notices.h"
#include "agent/transport/direct_play_access.h"
#include "tests/support/folder_test.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

using namespace agent::net;

namespace {

class KeyFileTest : public test_support::FolderTest {
protected:
    void SetUp() override
    {
        std::filesystem::copy_file(std::string(OW_SOURCE_DIR) + "/data/Orbweave.txt", "Orbweave.txt");
        agent::core::ClearNotices();
    }
    void TearDown() override { agent::core::ClearNotices(); }

    static int NoticesWith(const std::string& text)
    {
        int n = 0;
        for (const auto& slot : agent::core::SnapshotNotices())
            n += slot.inUse && std::string(slot.text.data()).find(text) != std::string::npos;
        return n;
    }
    static size_t Count(const std::string& haystack, const std::string& needle)
    {
        size_t n = 0;
        for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
            ++n;
        return n;
    }
};

TEST_F(KeyFileTest, AMissingKeyIsMadePrivateAndReadBackTheSame)
{
    KeyFile made = LoadOrMakeKeyFile();
    ASSERT_EQ(made.status, KeyFileStatus::Made);
    struct stat st { };
    ASSERT_EQ(::stat("Orbweave.key", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "readable only by the user";
    EXPECT_EQ(st.st_size, 64);
    KeyFile again = LoadOrMakeKeyFile();
    ASSERT_EQ(again.status, KeyFileStatus::Loaded);
    EXPECT_EQ(again.identity.publicKey, made.identity.publicKey);
    EXPECT_FALSE(Exists("Orbweave.key.new"));
}

TEST_F(KeyFileTest, AnUnusableFileIsReportedOnceAndNeverReplaced)
{
    std::string good;
    {
        KeyFile made = LoadOrMakeKeyFile("good.key");
        good.assign(made.identity.secretKey.begin(), made.identity.secretKey.end());
    }
    std::string corrupt = good;
    corrupt[50] = static_cast<char>(corrupt[50] ^ 0x40); // the public half no longer the seed's
    struct Case {
        const char* what;
        std::string bytes;
        KeyFileStatus status;
        bool folder = false; // a folder in the file's place: cannot be read, even by root
    };
    const Case cases[] = {
        { "wrong size", good.substr(0, 63), KeyFileStatus::WrongSize },
        { "too long", good + "x", KeyFileStatus::WrongSize },
        { "empty file", "", KeyFileStatus::WrongSize },
        { "corrupt", corrupt, KeyFileStatus::Corrupt },
        { "unreadable", "", KeyFileStatus::Unreadable, true },
    };
    const std::string notice = "Your key file Orbweave.key cannot be used";
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove_all("Orbweave.key");
        std::filesystem::remove("OW_Debug.txt");
        agent::core::ClearNotices();
        bool folder = row.folder;
        if (folder)
            std::filesystem::create_directory("Orbweave.key");
        else
            WriteFile("Orbweave.key", row.bytes);
        EXPECT_EQ(LoadOrMakeKeyFile().status, row.status);

        EXPECT_FALSE(PrepareIdentity());
        EXPECT_FALSE(PrepareIdentity()) << "still offline on the next attempt";
        EXPECT_EQ(NoticesWith(notice), 1) << "one notice for the trouble, not one per attempt";
        EXPECT_EQ(Count(ReadFile("OW_Debug.txt"), "The key file Orbweave.key"), 1u);
        EXPECT_TRUE(CurrentDirectPlayOptions().identitySecretKey.empty());
        if (!folder)
            EXPECT_EQ(ReadFile("Orbweave.key"), row.bytes) << "never replaced";
        else
            EXPECT_TRUE(std::filesystem::is_directory("Orbweave.key"));

        // The user acts (puts the good copy back): the next attempt goes on.
        std::filesystem::remove_all("Orbweave.key");
        WriteFile("Orbweave.key", good);
        EXPECT_TRUE(PrepareIdentity());
        auto secret = CurrentDirectPlayOptions().identitySecretKey;
        EXPECT_EQ(std::string(secret.begin(), secret.end()), good);
    }
}

} // namespace
