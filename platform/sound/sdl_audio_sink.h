// Playing sounds on the audio device with SDL2. Each sound plays to its end
// on the calling thread; a new sound cuts off the one playing. Without an
// audio device there is no sink, and the program stays silent.
#pragma once

#include "platform/sound/sound.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace platform::sound {

// Largest WAV file we load, in bytes. The program's sounds are short
// notification clips; anything larger is refused rather than held in memory.
constexpr uint64_t SDL_SOUND_MAX_FILE_BYTES = 16u << 20;
// Largest sound after conversion to the device format (about six minutes).
constexpr uint64_t SDL_SOUND_MAX_PCM_BYTES = 64u << 20;

// The audio sink. Thread-safe.
class SdlAudioSink final : public SoundSink {
public:
    // Null when SDL finds no audio device. Initialises SDL's audio subsystem
    // on its own (whatever the display does).
    static std::shared_ptr<SdlAudioSink> Create();
    ~SdlAudioSink() override;

    // Plays a WAV file and returns when it ends, when a newer sound cuts it
    // off, or after its length plus a margin (a device that stops consuming
    // never holds the caller). A missing, damaged or oversized file plays
    // nothing and leaves the current sound playing.
    void PlayFile(const std::string& posixPath) override;

    // How many sounds have started playing (tests wait for this).
    [[nodiscard]] uint64_t SoundsStarted() const;

    struct Device; // SDL state; defined by the implementation
    explicit SdlAudioSink(std::unique_ptr<Device> device); // use Create

private:
    std::unique_ptr<Device> m_device;
};

// Creates the audio sink, or null when there is no audio device: the form
// the program's start-up uses (`SetSoundSink(CreateSdlAudioSink())`).
[[nodiscard]] std::shared_ptr<SoundSink> CreateSdlAudioSink();

// SDL counts its initialised subsystems without a lock, so every
// SDL_InitSubSystem and SDL_QuitSubSystem of the program (audio here, video
// on the display thread) takes this lock.
std::mutex& SdlSubsystemMutex();

} // namespace platform::sound
