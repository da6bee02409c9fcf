// Files through program paths: open modes, whole-file reads, renames, folders,
// and the crash-safe replace, checked by killing a writer mid-way.
#include "platform/kernel/file.h"

#include "kernel_test_support.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace platform::kernel;

namespace {

std::span<const uint8_t> Bytes(const std::string& text)
{
    // Bytes gives a view of the string's bytes without copying them. Temporaries such as
    // Bytes("first") stay alive until the call that uses them returns.
    return { reinterpret_cast<const uint8_t*>(text.data()), text.size() };
}

TEST(FileTest, OpenModes)
{
    kernel_test::TempDir dir;
    dir.MakeFolder("OrbWeave");
    // The folder was created as "OrbWeave" but is named here in lower case with a backslash; the
    // next check shows the file landing in the existing folder.
    const std::string path = dir.ProgramPath("orbweave\\Data.dat");

    EXPECT_EQ(File::Open(path, FileMode::Read), nullptr) << "Read never creates";
    EXPECT_EQ(File::Open(path, FileMode::ReadWrite), nullptr) << "ReadWrite never creates";

    {
        auto file = File::Open(path, FileMode::CreateTruncate);
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(file->Write("hello world", 11));
    }
    EXPECT_EQ(dir.ReadText("OrbWeave/Data.dat"), "hello world") << "created inside the existing folder";

    {
        auto file = File::Open(path, FileMode::ReadWrite);
        ASSERT_NE(file, nullptr);
        // After seeking to offset 6, the write replaces "world" in place, so the size stays at 11.
        ASSERT_TRUE(file->Seek(6));
        ASSERT_TRUE(file->Write("WORLD", 5));
        EXPECT_EQ(file->Size(), 11);
    }
    {
        auto file = File::Open(path, FileMode::Append);
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(file->Seek(0));
        ASSERT_TRUE(file->Write("!", 1)); // goes to the end whatever the position
        EXPECT_EQ(file->SeekEnd(), 12);
    }
    {
        auto file = File::Open(path, FileMode::Read);
        ASSERT_NE(file, nullptr);
        // The zeroed 32-byte buffer ends the 12 bytes read with a terminator, so the std::string
        // stops there.
        char buffer[32] = {};
        EXPECT_EQ(file->Read(buffer, sizeof buffer), 12u);
        EXPECT_EQ(std::string(buffer), "hello WORLD!");
        EXPECT_EQ(file->Read(buffer, sizeof buffer), 0u) << "end of file";
        ASSERT_TRUE(file->Seek(0));
        // ReadExact succeeds only when every requested byte arrives, so a 1-byte read at the end
        // of the file fails.
        EXPECT_TRUE(file->ReadExact(buffer, 12));
        EXPECT_FALSE(file->ReadExact(buffer, 1));
        EXPECT_FALSE(file->Write("x", 1)) << "read-only";
    }
    {
        auto file = File::Open(path, FileMode::CreateTruncate);
        ASSERT_NE(file, nullptr);
        // CreateTruncate on an existing file empties it.
        EXPECT_EQ(file->Size(), 0);
    }
    EXPECT_EQ(File::Open(dir.ProgramPath("OrbWeave"), FileMode::Read), nullptr) << "a folder is not a file";
}

TEST(FileTest, WholeFileReadsRespectTheLimit)
{
    kernel_test::TempDir dir;
    dir.WriteText("Ten.txt", "0123456789");
    // The mixed-case name finds "Ten.txt". A limit equal to the size (10) is accepted, and 9 is
    // refused.
    auto exact = ReadWholeFile(dir.ProgramPath("ten.TXT"), 10);
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(std::string(exact->begin(), exact->end()), "0123456789");
    EXPECT_FALSE(ReadWholeFile(dir.ProgramPath("Ten.txt"), 9).has_value()) << "larger than the limit";
    EXPECT_FALSE(ReadWholeFile(dir.ProgramPath("Missing.txt"), 100).has_value());
    dir.WriteText("Empty.txt", "");
    auto empty = ReadWholeFile(dir.ProgramPath("Empty.txt"), 100);
    ASSERT_TRUE(empty.has_value());
    // An empty file gives an empty buffer, not an absent value, so callers can tell it apart from
    // a missing file.
    EXPECT_TRUE(empty->empty());
}

TEST(FileTest, ExistsRemoveRenameAndFolders)
{
    kernel_test::TempDir dir;
    ASSERT_TRUE(CreateFolder(dir.ProgramPath("OrbWeave\\Sounds")));
    // Creating an existing folder under a different case succeeds, and the two checks below show
    // no second folder was made.
    EXPECT_TRUE(CreateFolder(dir.ProgramPath("ORBWEAVE\\sounds"))) << "already there, in another case";
    EXPECT_TRUE(std::filesystem::is_directory(dir.Posix("OrbWeave/Sounds")));
    EXPECT_FALSE(std::filesystem::exists(dir.Posix("ORBWEAVE")));

    dir.WriteText("OrbWeave/TempMsg.dat", "new");
    dir.WriteText("OrbWeave/GlobalMsg.dat", "old");
    EXPECT_TRUE(FileExists(dir.ProgramPath("orbweave\\tempmsg.dat")));
    EXPECT_FALSE(FileExists(dir.ProgramPath("OrbWeave"))) << "a folder is not a file";

    // Renaming over an existing file in another case replaces that file.
    ASSERT_TRUE(
        RenameFile(dir.ProgramPath("Orbweave\\TempMsg.dat"), dir.ProgramPath("ORBWEAVE\\GLOBALMSG.DAT")));
    EXPECT_EQ(dir.ReadText("OrbWeave/GlobalMsg.dat"), "new");
    EXPECT_FALSE(FileExists(dir.ProgramPath("OrbWeave\\TempMsg.dat")));
    // The source no longer exists, so a second rename fails.
    EXPECT_FALSE(RenameFile(dir.ProgramPath("OrbWeave\\TempMsg.dat"), dir.ProgramPath("OrbWeave\\X.dat")));

    EXPECT_TRUE(RemoveFile(dir.ProgramPath("orbweave\\globalmsg.dat")));
    EXPECT_FALSE(RemoveFile(dir.ProgramPath("orbweave\\globalmsg.dat"))) << "already gone";
}

TEST(FileTest, AtomicWriteReplacesAndKeepsTheMode)
{
    kernel_test::TempDir dir;
    dir.MakeFolder("OrbWeave");
    const std::string path = dir.ProgramPath("ORBWEAVE\\Badges.dat");
    ASSERT_TRUE(WriteFileAtomically(path, Bytes("first")));
    EXPECT_EQ(dir.ReadText("OrbWeave/Badges.dat"), "first");
    // The mode is changed between writes to show that the replacement copies the old file's
    // permissions.
    ASSERT_EQ(::chmod(dir.Posix("OrbWeave/Badges.dat").c_str(), 0640), 0);
    ASSERT_TRUE(WriteFileAtomically(path, Bytes("second, longer")));
    EXPECT_EQ(dir.ReadText("OrbWeave/Badges.dat"), "second, longer");
    struct stat st;
    ASSERT_EQ(::stat(dir.Posix("OrbWeave/Badges.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_FALSE(std::filesystem::exists(dir.Posix("OrbWeave/Badges.dat.new"))) << "no scratch file left";
    // An empty span is accepted and produces an empty file.
    ASSERT_TRUE(WriteFileAtomically(path, {}));
    EXPECT_EQ(dir.ReadText("OrbWeave/Badges.dat"), "");

    EXPECT_FALSE(WriteFileAtomically(dir.ProgramPath("NoFolder\\File.dat"), Bytes("x")));
    EXPECT_FALSE(WriteFileAtomically(dir.ProgramPath("OrbWeave"), Bytes("x"))) << "never replaces a folder";
}

// A write that fails part-way (here the file-size limit cuts it) reports the
// failure, leaves the old contents and leaves no scratch file. In a child, so
// the limit stays there.
TEST(FileTest, AFailedAtomicWriteKeepsTheOldFileAndLeavesNoScratch)
{
    kernel_test::TempDir dir;
    const std::string path = dir.Posix("Snapshot.png");
    ASSERT_TRUE(WriteHostFileAtomically(path, Bytes("old contents")));
    // The limit is set in a child process so that the test process itself keeps writing freely.
    kernel_test::Child writer([&] {
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG
        struct rlimit limit = {};
        limit.rlim_cur = limit.rlim_max = 1024;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 2;
        std::string big(64 * 1024, 'x');
        if (WriteHostFileAtomically(path, Bytes(big)))
            return 1;
        // The exit codes tell the outcomes apart: 2 means the limit could not be set, 1 an
        // unexpected success, 3 a failure with another errno, and 0 a failure with EFBIG.
        return errno == EFBIG ? 0 : 3;
    });
    EXPECT_EQ(writer.Wait(), 0) << "the write must fail, and say why";
    EXPECT_EQ(dir.ReadText("Snapshot.png"), "old contents");
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));

    EXPECT_FALSE(WriteHostFileAtomically(dir.Posix("NoFolder/File.png"), Bytes("x")));
    // A failed write into a missing folder does not create that folder.
    EXPECT_FALSE(std::filesystem::exists(dir.Posix("NoFolder")));
    ASSERT_TRUE(WriteHostFileAtomically(path, Bytes("new")));
    EXPECT_EQ(dir.ReadText("Snapshot.png"), "new");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "a new host file is not writable by others";
}

// A writer killed at any moment leaves the old or the new contents, never a mix
// or a cut file.
TEST(FileTest, AtomicWriteSurvivesAKillAtAnyMoment)
{
    kernel_test::TempDir dir;
    const std::string path = dir.ProgramPath("Records.dat");
    // The two contents differ in size and in byte value, so a mix or a cut file fails the equality
    // check below.
    const std::string contentA(256 * 1024, 'A');
    const std::string contentB(300 * 1024, 'B');
    ASSERT_TRUE(WriteFileAtomically(path, Bytes(contentA)));
    // The kill comes later in each round, from 3 ms to 3 + 11 * 4 = 47 ms, to hit different stages
    // of the writes.
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        kernel_test::Child writer([&] {
            for (int i = 0; i < 1000; ++i) {
                // The writes alternate and start with B (i = 0), so the file switches contents on
                // every write.
                if (!WriteFileAtomically(path, Bytes(i % 2 ? contentA : contentB)))
                    return 1;
            }
            return 0;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + round * 4));
        ::kill(writer.Pid(), SIGKILL);
        // Wait reaps the killed child, so its destructor does not kill it again.
        writer.Wait();
        std::string now = dir.ReadText("Records.dat");
        EXPECT_TRUE(now == contentA || now == contentB) << "size " << now.size();
    }
}

} // namespace
