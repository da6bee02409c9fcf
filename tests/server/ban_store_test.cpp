// The server's lasting state: bans and the message of the day survive a
// reopen and a kill -9 right after the change returned.
#include "server_test_support.h"

#include <csignal>
#include <sys/wait.h>

using namespace server;
using namespace server_test;

namespace {

// A zero return means success for AddBan and SetMotd. The second reason holds quotes and SQL text,
// to show it is stored verbatim. Resetting the store before reopening means every later value is
// read back from the file.
TEST(BanStore, BansAndTheMessageOfTheDayRoundTrip)
{
    ScratchFolder folder;
    auto store = OpenStore(folder.File("s.db"));
    ASSERT_TRUE(store);
    EXPECT_EQ(store->Motd("fallback"), "fallback");
    ASSERT_EQ(store->AddBan({ BanKind::Name, "Mallory", "spam", "console", 1700000000 }), 0);
    ASSERT_EQ(
        store->AddBan({ BanKind::Address, "10.0.0.7", "it's \"flooding\"; DROP TABLE bans", "socket", 1 }),
        0);
    ASSERT_EQ(store->SetMotd("Hello"), 0);
    store.reset();

    store = OpenStore(folder.File("s.db"));
    BanRecord ban;
    // The stored name "Mallory" matches "MALLORY". The address given matches no address ban.
    ASSERT_TRUE(store->FindBan("MALLORY", "127.0.0.1", ban)) << "names compare without case";
    EXPECT_EQ(ban.reason, "spam");
    EXPECT_EQ(ban.by, "console");
    EXPECT_EQ(ban.at, 1700000000);
    // An address ban matches whatever name comes with that address.
    ASSERT_TRUE(store->FindBan("Bob", "10.0.0.7", ban));
    EXPECT_EQ(ban.kind, BanKind::Address);
    EXPECT_EQ(ban.reason, "it's \"flooding\"; DROP TABLE bans");
    EXPECT_FALSE(store->FindBan("Bob", "10.0.0.8", ban));
    EXPECT_EQ(store->Bans().size(), 2u);
    EXPECT_EQ(store->Motd("fallback"), "Hello");
    // RemoveBan returns 0 when it removed a ban and 1 when nothing matched.
    EXPECT_EQ(store->RemoveBan(BanKind::Name, "mallory"), 0);
    EXPECT_EQ(store->RemoveBan(BanKind::Name, "mallory"), 1) << "already gone";
    EXPECT_EQ(store->Bans().size(), 1u);
}

// The child writes a ban and a message of the day, then kills itself with SIGKILL, so nothing
// after the writes returns runs. It exits with 3 if a write fails. The parent requires death by
// SIGKILL, so that case fails too. _exit keeps the child from running the test framework's exit
// handlers.
TEST(BanStore, ACommittedChangeSurvivesKillNine)
{
    ScratchFolder folder;
    std::string path = folder.File("s.db");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string error;
        auto store = BanStore::Open(path, error);
        if (!store || store->AddBan({ BanKind::Name, "Mallory", "spam", "console", 5 }) != 0
            || store->SetMotd("kept") != 0)
            _exit(3);
        raise(SIGKILL); // no destructor, no checkpoint, no close
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
    auto store = OpenStore(path);
    BanRecord ban;
    // The empty address means only the name ban can match.
    EXPECT_TRUE(store->FindBan("Mallory", "", ban));
    EXPECT_EQ(store->Motd(""), "kept");
}

TEST(BanStore, AnUnusablePathIsReported)
{
    std::string error;
    // The folder does not exist, so opening fails: Open returns null and fills the error text.
    EXPECT_FALSE(BanStore::Open("/nonexistent-folder/x/s.db", error));
    EXPECT_FALSE(error.empty());
}

} // namespace
