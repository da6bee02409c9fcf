// The process-wide sound sink: requests reach the installed sink with the
// resolved path, the default is silent, and swapping is safe while sounds play.
#include "platform/sound/sound.h"
#include "tests/support/temp_folder.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace platform::sound;

namespace {

// The folder and file are spelt in one case on disk, so requests with backslashes and other cases
// must resolve to that spelling.
class SoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_dir + "/Orbweave/sounds");
        // The file holds only "RIFF"; these tests check paths, not sound.
        std::ofstream(m_dir + "/Orbweave/sounds/Net.wav") << "RIFF";
    }
    // Puts back the silent default, so a recording sink from one test gets no requests from the
    // next.
    void TearDown() override { SetSoundSink(nullptr); }
    test_support::TempFolder m_folder { "owsound" };
    std::string m_dir = m_folder.String();
};

TEST_F(SoundTest, RequestsReachTheSinkWithTheResolvedPath)
{
    auto sink = std::make_shared<RecordingSoundSink>();
    SetSoundSink(sink);
    PlaySoundFile(m_dir + "\\OrbWeave\\Sounds\\net.WAV");
    // A missing file is still passed on: the existing folders take their on-disk case and the file
    // name stays as given.
    PlaySoundFile(m_dir + "\\OrbWeave\\Sounds\\Missing.wav");
    PlaySoundFile("");
    std::vector<std::string> expected
        = { m_dir + "/Orbweave/sounds/Net.wav", m_dir + "/Orbweave/sounds/Missing.wav" };
    EXPECT_EQ(sink->Played(), expected) << "a missing file is still a request; an empty path is none";
    sink->Clear();
    EXPECT_TRUE(sink->Played().empty());

    SetSoundSink(nullptr);
    PlaySoundFile(m_dir + "\\OrbWeave\\Sounds\\Net.wav");
    EXPECT_TRUE(sink->Played().empty()) << "the silent default took over";
}

TEST_F(SoundTest, SinksSwapWhileSoundsPlay)
{
    auto first = std::make_shared<RecordingSoundSink>();
    auto second = std::make_shared<RecordingSoundSink>();
    std::atomic<bool> stop { false };
    std::vector<std::thread> players;
    const std::string path = m_dir + "\\OrbWeave\\Sounds\\Net.wav";
    for (int i = 0; i < 3; ++i) {
        players.emplace_back([&] {
            // Each player stops after 200 requests or as soon as the swapping ends.
            for (int n = 0; n < 200 && !stop.load(); ++n)
                PlaySoundFile(path);
        });
    }
    for (int n = 0; n < 100; ++n)
        SetSoundSink(n % 2 ? first : second);
    stop.store(true);
    for (auto& player : players)
        player.join();
    // Every request the first sink recorded must be the full resolved path.
    for (const auto& played : first->Played())
        EXPECT_EQ(played, m_dir + "/Orbweave/sounds/Net.wav");
}

} // namespace
