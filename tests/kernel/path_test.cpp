// The program-path resolver: case-insensitive matching against what exists,
// creation in an existing folder whatever the case used, and its refusals.
#include "platform/kernel/path.h"

#include "kernel_test_support.h"

#include <climits>
#include <unistd.h>

using platform::kernel::IsPlainFileName;
using platform::kernel::PATH_MAX_PROGRAM;
using platform::kernel::ResolvePath;

namespace {

// Each test gets a fresh temporary folder holding a known tree, so the expected resolutions can be
// written as paths below it.
class PathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The spellings on disk mix case on purpose, so that queries written in another case must
        // come back with exactly these spellings.
        m_dir.MakeFolder("OrbWeave/Sounds");
        m_dir.WriteText("OrbWeave/GlobalMsg.dat", "");
        m_dir.WriteText("OrbWeave/Sounds/Net.wav", "");
        m_dir.MakeFolder("ScreenNames");
        m_dir.WriteText("ScreenNames/ActiveName.dat", "");
        // Three spellings of one name, as only a case-sensitive file system allows.
        m_dir.MakeFolder("Dup");
        // These three files drive the tie-break rows. An exact spelling wins. Otherwise the first
        // name in byte order wins, which is "ABC", because upper-case ASCII letters sort before
        // lower-case ones.
        m_dir.WriteText("Dup/abc", "");
        m_dir.WriteText("Dup/Abc", "");
        m_dir.WriteText("Dup/ABC", "");
    }
    kernel_test::TempDir m_dir;
};

// Components that exist come back in their on-disk spelling. Those that don't exist keep the
// query's spelling, and so does every component after them. A ".." is kept literally, and the
// components after it are still matched on disk. Doubled separators collapse and a trailing one is
// dropped.
TEST_F(PathTest, MatchesComponentsIgnoringCase)
{
    struct Row {
        const char* name;
        const char* programPath; // below the temporary folder
        const char* expected; // POSIX, below the temporary folder
    };
    const Row rows[] = {
        { "exact spelling", "OrbWeave\\GlobalMsg.dat", "OrbWeave/GlobalMsg.dat" },
        { "folder in another case", "Orbweave\\GlobalMsg.dat", "OrbWeave/GlobalMsg.dat" },
        { "every component in another case", "ORBWEAVE\\SOUNDS\\net.WAV", "OrbWeave/Sounds/Net.wav" },
        { "forward slashes", "orbweave/globalmsg.dat", "OrbWeave/GlobalMsg.dat" },
        { "doubled and trailing separators", "orbweave\\\\sounds\\", "OrbWeave/Sounds" },
        { "new file inside an existing folder", "ORBWEAVE\\TempMsg.dat", "OrbWeave/TempMsg.dat" },
        { "missing folder keeps its spelling", "Orbweave\\Missing\\Sub\\File.dat",
            "OrbWeave/Missing/Sub/File.dat" },
        { "dot-dot walks up", "orbweave\\..\\screennames\\activename.dat",
            "OrbWeave/../ScreenNames/ActiveName.dat" },
        { "exact match preferred (lower)", "Dup\\abc", "Dup/abc" },
        { "exact match preferred (mixed)", "Dup\\Abc", "Dup/Abc" },
        { "no exact match: first in byte order", "Dup\\aBC", "Dup/ABC" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ResolvePath(m_dir.ProgramPath(row.programPath)), m_dir.Posix(row.expected));
    }
}

// Both results are captured and the old folder is restored before any check runs, because the
// current folder belongs to the whole process and later tests must not start in the temporary one.
TEST_F(PathTest, RelativePathsResolveAgainstTheCurrentFolder)
{
    char previous[PATH_MAX];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(m_dir.Path().c_str()), 0);
    std::string resolved = ResolvePath("orbweave\\globalmsg.dat");
    std::string created = ResolvePath("Orbweave\\OppntMsg.dat");
    ASSERT_EQ(::chdir(previous), 0);
    // A relative query stays relative: the result carries no prefix of the current folder.
    EXPECT_EQ(resolved, "OrbWeave/GlobalMsg.dat");
    EXPECT_EQ(created, "OrbWeave/OppntMsg.dat");
}

// Refusal means an empty result. The three refusals are empty input, an embedded NUL (the view's
// length of 9 keeps the NUL inside) and one byte over PATH_MAX_PROGRAM. Exactly PATH_MAX_PROGRAM
// bytes is accepted and, matching nothing, comes back unchanged. A lone separator becomes the
// root.
TEST(PathRefusals, EmptyTooLongOrNulResolvesToNothing)
{
    EXPECT_EQ(ResolvePath(""), "");
    EXPECT_EQ(ResolvePath(std::string_view("Orb\0Weave", 9)), "");
    EXPECT_EQ(ResolvePath(std::string(PATH_MAX_PROGRAM + 1, 'a')), "");
    EXPECT_EQ(ResolvePath(std::string(PATH_MAX_PROGRAM, 'a')), std::string(PATH_MAX_PROGRAM, 'a'));
    EXPECT_EQ(ResolvePath("\\"), "/");
}

// A plain name is one component only. It may hold no separator of either kind, no drive colon, no
// control character and no NUL, and it may not be "." or "..". "..." is not special and passes.
TEST(PathRefusals, PlainFileNames)
{
    struct Row {
        std::string_view name;
        bool plain;
    };
    const Row rows[] = {
        { "Player1", true },
        { "two words.scn", true },
        { "", false },
        { ".", false },
        { "..", false },
        { "..\\x", false },
        { "a/b", false },
        { "a\\b", false },
        { "C:evil", false },
        { "tab\there", false },
        { "nl\n", false },
        { std::string_view("a\0b", 3), false },
        { "...", true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_EQ(IsPlainFileName(row.name), row.plain);
    }
}

} // namespace
