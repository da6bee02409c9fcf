// The SDL2 audio sink on SDL's "dummy" audio driver, which consumes samples
// at real-time speed into nothing: a sound plays to its end, a newer one cuts
// it off, and bad files play nothing.
#include "platform/sound/sdl_audio_sink.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace platform::sound {
namespace {

    namespace fs = std::filesystem;

    void Put16(std::string& out, uint16_t v)
    {
        out.push_back(char(v & 0xFF));
        out.push_back(char(v >> 8));
    }
    void Put32(std::string& out, uint32_t v)
    {
        Put16(out, uint16_t(v & 0xFFFF));
        Put16(out, uint16_t(v >> 16));
    }

    // A canonical PCM WAV: 8 kHz, mono, 16-bit, `ms` milliseconds of a square wave.
    std::string Wav(int ms)
    {
        uint32_t samples = 8000u * ms / 1000;
        std::string out = "RIFF";
        Put32(out, 36 + samples * 2);
        out += "WAVEfmt ";
        Put32(out, 16);
        Put16(out, 1); // PCM
        Put16(out, 1); // channels
        Put32(out, 8000);
        Put32(out, 16000); // bytes per second
        Put16(out, 2); // block align
        Put16(out, 16); // bits per sample
        out += "data";
        Put32(out, samples * 2);
        for (uint32_t i = 0; i < samples; ++i)
            Put16(out, (i / 20) % 2 ? 0x2000 : 0xE000);
        return out;
    }

    // Threads of this process that SDL runs for an open audio device.
    int AudioThreads()
    {
        int count = 0;
        for (const auto& task : fs::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            count += name.rfind("SDLAudio", 0) == 0 ? 1 : 0;
        }
        return count;
    }

    class SdlAudioSinkTest : public testing::Test {
    protected:
        void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
        void TearDown() override { unsetenv("SDL_AUDIODRIVER"); }
        std::string Write(const std::string& name, const std::string& bytes)
        {
            fs::path path = m_dir / name;
            std::ofstream(path, std::ios::binary) << bytes;
            return path.string();
        }
        test_support::TempFolder m_dir { "ow-audio" };
    };

    TEST_F(SdlAudioSinkTest, BadFilesPlayNothing)
    {
        auto sink = SdlAudioSink::Create();
        ASSERT_NE(sink, nullptr) << "the dummy audio driver should open";
        std::string wav = Wav(100);
        struct Row {
            const char* name;
            std::string path;
        };
        const Row rows[] = {
            { "missing", (m_dir / "none.wav").string() },
            { "empty", Write("empty.wav", "") },
            { "not a wav", Write("text.wav", "hello, this is not a sound") },
            { "header only", Write("header.wav", wav.substr(0, 44 - 8)) },
            { "folder", m_dir.String() },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            sink->PlayFile(row.path);
        }
        EXPECT_EQ(sink->SoundsStarted(), 0u);
        sink->PlayFile(Write("good.wav", wav));
        EXPECT_EQ(sink->SoundsStarted(), 1u);
    }

    // An open device keeps a thread that wakes for every buffer: the sink
    // holds one only while it plays.
    TEST_F(SdlAudioSinkTest, TheDeviceIsOpenOnlyWhileASoundPlays)
    {
        auto sink = SdlAudioSink::Create();
        ASSERT_NE(sink, nullptr);
        EXPECT_EQ(AudioThreads(), 0);
        std::string sound = Write("sound.wav", Wav(1000));
        std::atomic<bool> playing { true };
        std::thread player([&] {
            sink->PlayFile(sound);
            playing = false;
        });
        // The device thread names itself once it runs, which on a busy
        // machine may be a while after the device opened: look until the
        // sound has ended.
        int threadsWhilePlaying = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (playing && threadsWhilePlaying == 0 && std::chrono::steady_clock::now() < deadline) {
            if (sink->SoundsStarted() >= 1)
                threadsWhilePlaying = AudioThreads();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        player.join();
        EXPECT_EQ(threadsWhilePlaying, 1);
        EXPECT_EQ(AudioThreads(), 0);
        sink->PlayFile(sound);
        EXPECT_EQ(sink->SoundsStarted(), 2u);
        EXPECT_EQ(AudioThreads(), 0);
    }

    TEST_F(SdlAudioSinkTest, ANewSoundCutsOffTheOnePlaying)
    {
        auto sink = SdlAudioSink::Create();
        ASSERT_NE(sink, nullptr);
        std::string longSound = Write("long.wav", Wav(20000));
        std::string shortSound = Write("short.wav", Wav(200));

        std::atomic<bool> longReturned { false };
        std::thread first([&] {
            sink->PlayFile(longSound);
            longReturned = true;
        });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (sink->SoundsStarted() < 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(sink->SoundsStarted(), 1u);
        EXPECT_FALSE(longReturned);

        sink->PlayFile(shortSound);
        // The long sound's player was released when the short one started, long
        // before its own twenty seconds.
        first.join();
        EXPECT_TRUE(longReturned);
        EXPECT_EQ(sink->SoundsStarted(), 2u);
    }

} // namespace
} // namespace platform::sound
