// Playing a sound file. One sound plays at a time in the process: a new one
// cuts off the one playing. No audio device means silence, never an error.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform::sound {

// Where sounds go. The default sink is the audio device when one exists
// (installed by the display layer), else the null sink.
class SoundSink {
public:
    virtual ~SoundSink() = default;
    // Plays a WAV file to its end (or until cut off) on the calling thread.
    virtual void PlayFile(const std::string& posixPath) = 0;
};

// A sink that plays nothing and remembers what it was asked to play.
class RecordingSoundSink final : public SoundSink {
public:
    void PlayFile(const std::string& posixPath) override;
    [[nodiscard]] std::vector<std::string> Played() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_played;
};

// Installs the process-wide sink (null restores the silent default).
void SetSoundSink(std::shared_ptr<SoundSink> sink);
// Plays a program path ("OrbWeave\\Sounds\\Net.wav") synchronously through the
// current sink. The sink is always told (tests count requests); the audio
// sink plays nothing for a missing or unreadable file.
void PlaySoundFile(std::string_view programPath);

} // namespace platform::sound
