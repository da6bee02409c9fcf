// A partner's game folder as the agent reads it, and a second start that
// reuses it.
#include "agent/graphics/picture.h"
#include "protocol/wire/player_records.h"
#include "app/partners/game_folder.h"
#include "app/partners/supervisor.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the CR LF line ends that the checks compare; a file that cannot be opened
// reads as empty.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class GameFolder : public testing::Test {
protected:
    // The folder is named after the partner inside the temporary folder, and the data folder is
    // the source tree's data folder, which holds the text files to copy in.
    partners::FolderPlan Plan(uint16_t port)
    {
        return { (m_temp.Path() / "Mira").string(), "lobby.example", port, OW_SOURCE_DIR "/data", "" };
    }

    test_support::TempFolder m_temp { "ow-partners-folder" };
    // Cast entry 0 is the partner named Mira, whose name the folder, the record and the picture
    // file all use.
    partners::Character m_mira = partners::CharacterAt(0);
};

TEST_F(GameFolder, HoldsWhatTheAgentReads)
{
    std::string error;
    // PrepareGameFolder returns 0 on success and 1 with a one-line reason otherwise.
    ASSERT_EQ(partners::PrepareGameFolder(Plan(27555), m_mira, error), 0) << error;
    fs::path folder = m_temp.Path() / "Mira";

    // The settings file uses CR LF line ends, and each expected line may appear anywhere in it.
    std::string settings = ReadAll(folder / "Orbweave.ini");
    for (const char* line :
        { "[Orbweave]\r\n", "Server=lobby.example\r\n", "Port=27555\r\n", "AutoHost=0\r\n" })
        EXPECT_NE(settings.find(line), std::string::npos) << line << " in " << settings;
    // The text files are copied byte for byte from the data folder.
    EXPECT_EQ(ReadAll(folder / "Orbweave.txt"), ReadAll(OW_SOURCE_DIR "/data/Orbweave.txt"));
    EXPECT_EQ(ReadAll(folder / "MP_UIstrings.txt"), ReadAll(OW_SOURCE_DIR "/data/MP_UIstrings.txt"));
    EXPECT_EQ(ReadAll(folder / "ScreenNames" / "ActiveName.dat"), "Mira\r\n");

    std::string raw = ReadAll(folder / "ScreenNames" / "Mira.scn");
    agent::lobby::ScreenNameRecord record;
    // The screen name record must parse and be exactly one record long, with the partner's name in
    // both name fields and its rating as the ranking.
    ASSERT_EQ(agent::lobby::ParseScreenNameRecord(
                  std::span(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()), record),
        agent::lobby::RecordResult::Ok);
    EXPECT_EQ(raw.size(), agent::lobby::SCREEN_NAME_RECORD_SIZE);
    EXPECT_EQ(agent::lobby::FieldText(record.szScreenName), "Mira");
    EXPECT_EQ(agent::lobby::FieldText(record.szFaceName), "Mira");
    EXPECT_EQ(record.wQtlRanking, m_mira.rating);

    std::string face = ReadAll(folder / "playface" / "Mira.pic");
    // The face file must parse as a 64 by 64 BMP picture.
    auto picture = agent::graphics::ParseBmpFile(
        std::span(reinterpret_cast<const uint8_t*>(face.data()), face.size()));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Width(), 64);
    EXPECT_EQ(picture->Height(), 64);
    for (const char* sub : { "OrbWeave", "ScreenNames", "playface" })
        EXPECT_TRUE(fs::is_directory(folder / sub)) << sub;
}

TEST_F(GameFolder, SecondStartRewritesTheSettingsAndKeepsTheRest)
{
    std::string error;
    ASSERT_EQ(partners::PrepareGameFolder(Plan(27555), m_mira, error), 0) << error;
    fs::path folder = m_temp.Path() / "Mira";
    // These files are written between the two starts, as a run could have written them.
    std::ofstream(folder / "OrbWeave" / "GlobalMsg.dat", std::ios::binary) << "kept";
    std::ofstream(folder / "playface" / "Mira.pic", std::ios::binary) << "the player's own face";

    // The second start writes the new port into the settings but leaves the existing message file
    // and face picture as they were.
    ASSERT_EQ(partners::PrepareGameFolder(Plan(28000), m_mira, error), 0) << error;
    EXPECT_NE(ReadAll(folder / "Orbweave.ini").find("Port=28000\r\n"), std::string::npos);
    EXPECT_EQ(ReadAll(folder / "OrbWeave" / "GlobalMsg.dat"), "kept");
    EXPECT_EQ(ReadAll(folder / "playface" / "Mira.pic"), "the player's own face");
}

TEST_F(GameFolder, MissingTextFilesAreOneLine)
{
    partners::FolderPlan plan = Plan(27555);
    // A data folder that does not exist makes copying the text files fail.
    plan.dataDir = (m_temp.Path() / "nowhere").string();
    std::string error;
    EXPECT_EQ(partners::PrepareGameFolder(plan, m_mira, error), 1);
    EXPECT_NE(error.find("cannot copy"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

TEST(ServerCheck, AnswersOnlyWhereSomeoneListens)
{
    // With the address zeroed the port is 0, so bind takes a free loopback port, which getsockname
    // then reports.
    int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 4), 0);
    ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
    uint16_t port = ntohs(address.sin_port);
    std::string why;
    // ServerAnswers is true when a connection to the listener succeeds within the 3000 timeout.
    EXPECT_TRUE(partners::ServerAnswers("127.0.0.1", port, 3000, why)) << why;
    ::close(listening);
    // After close nothing listens on that port, so the connect is refused and why carries the
    // system's error text.
    EXPECT_FALSE(partners::ServerAnswers("127.0.0.1", port, 3000, why));
    EXPECT_EQ(why, "Connection refused");
}

} // namespace
