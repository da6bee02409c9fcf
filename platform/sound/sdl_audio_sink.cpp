// The SDL2 audio sink. Each WAV is converted to the device's format and
// queued. A generation counter tells a waiting player that a newer sound has
// replaced its own. The device is open only while a sound plays: an open SDL
// device keeps a thread that wakes for every buffer, paused or not, and a
// program that mostly waits should not wake for nothing.
#include "platform/sound/sdl_audio_sink.h"

#if __has_include(<SDL.h>)

#include "platform/kernel/threads.h"

#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>

namespace platform::sound {

namespace {

    // How often a player looks whether its sound has drained (ms).
    constexpr auto DRAIN_POLL = std::chrono::milliseconds(10);
    // Added to a sound's own length before its player gives up waiting: covers
    // the device's start-up and buffer latency.
    constexpr auto DRAIN_MARGIN = std::chrono::milliseconds(2000);
    // Samples per device buffer: the last one is still playing when the queue
    // runs empty, so the device is closed only after one more buffer's time.
    constexpr Uint16 DEVICE_BUFFER_SAMPLES = 2048;

    // A converted sound, ready for the device.
    struct Pcm {
        std::vector<uint8_t> bytes;
    };

    // ALSA, which SDL tries on most Linux machines, reports every failed step
    // of opening a device on standard error: eight lines on each start of a
    // machine without a sound card. SDL loads the library at run time; this
    // loads the same one and gives it a silent error handler for as long as
    // SDL's audio is up (SDL's hot-plug thread may call ALSA at any time).
    class QuietAlsa {
    public:
        QuietAlsa()
        {
            m_library = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
            if (!m_library)
                return; // no ALSA, no ALSA messages
            m_setHandler = reinterpret_cast<SetHandler>(::dlsym(m_library, "snd_lib_error_set_handler"));
            if (m_setHandler)
                m_setHandler(&Silent);
        }
        ~QuietAlsa()
        {
            if (m_setHandler)
                m_setHandler(nullptr); // ALSA's own handler again
            if (m_library)
                ::dlclose(m_library);
        }
        QuietAlsa(const QuietAlsa&) = delete;
        QuietAlsa& operator=(const QuietAlsa&) = delete;

    private:
        // snd_lib_error_handler_t and snd_lib_error_set_handler.
        using Handler
            = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
        using SetHandler = int (*)(Handler);
        static void Silent(const char*, int, const char*, int, const char*, ...) { }

        void* m_library = nullptr;
        SetHandler m_setHandler = nullptr;
    };

    void ReportNoSound(const char* reason)
    {
        platform::kernel::DebuggerOutput(
            std::string("sound: no audio device (") + reason + "), sounds are off");
    }

} // namespace

struct SdlAudioSink::Device {
    // Declared first so it goes last, after the device and SDL's audio.
    std::unique_ptr<QuietAlsa> quietAlsa;
    SDL_AudioDeviceID id = 0; // 0 while no sound plays
    SDL_AudioSpec obtained {};
    int bytesPerSecond = 0;

    std::mutex mutex;
    std::condition_variable changed;
    uint64_t generation = 0; // the sound now playing
    uint64_t started = 0;
    bool closing = false;

    bool Load(const std::string& path, Pcm& out) const
    {
        struct stat info { };
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0
            || static_cast<uint64_t>(info.st_size) > SDL_SOUND_MAX_FILE_BYTES)
            return false;
        SDL_AudioSpec fileFormat {};
        Uint8* data = nullptr;
        Uint32 length = 0;
        if (!SDL_LoadWAV(path.c_str(), &fileFormat, &data, &length))
            return false;
        bool ok = Convert(fileFormat, data, length, out);
        SDL_FreeWAV(data);
        return ok;
    }

    bool Convert(const SDL_AudioSpec& from, const Uint8* data, Uint32 length, Pcm& out) const
    {
        SDL_AudioCVT cvt;
        int built = SDL_BuildAudioCVT(
            &cvt, from.format, from.channels, from.freq, obtained.format, obtained.channels, obtained.freq);
        if (built < 0)
            return false;
        uint64_t work = static_cast<uint64_t>(length) * static_cast<uint64_t>(std::max(cvt.len_mult, 1));
        if (work > SDL_SOUND_MAX_PCM_BYTES
            || static_cast<double>(length) * cvt.len_ratio > SDL_SOUND_MAX_PCM_BYTES)
            return false;
        out.bytes.assign(data, data + length);
        if (built == 0)
            return true; // already in the device's format
        out.bytes.resize(static_cast<size_t>(work));
        cvt.buf = out.bytes.data();
        cvt.len = static_cast<int>(length);
        if (SDL_ConvertAudio(&cvt) != 0)
            return false;
        out.bytes.resize(static_cast<size_t>(cvt.len_cvt));
        return true;
    }

    // Opens the device in the format found at creation (SDL converts if the
    // hardware changed meanwhile). Call with the mutex held. False: no device.
    bool OpenLocked()
    {
        if (id != 0)
            return true;
        SDL_AudioSpec want = obtained;
        want.callback = nullptr;
        want.userdata = nullptr;
        SDL_AudioSpec got {};
        id = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
        return id != 0;
    }

    // Call with the mutex held.
    void CloseLocked()
    {
        if (id == 0)
            return;
        SDL_CloseAudioDevice(id);
        id = 0;
    }
};

std::mutex& SdlSubsystemMutex()
{
    // Never destroyed: the display thread may quit video during static teardown.
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

std::shared_ptr<SdlAudioSink> SdlAudioSink::Create()
{
    auto device = std::make_unique<Device>();
    device->quietAlsa = std::make_unique<QuietAlsa>();
    {
        std::lock_guard lock(SdlSubsystemMutex());
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            ReportNoSound(SDL_GetError());
            return nullptr;
        }
    }
    SDL_AudioSpec want {};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = DEVICE_BUFFER_SAMPLES;
    // Opened once to learn that a device exists and the format it takes, then
    // closed until the first sound.
    device->id = SDL_OpenAudioDevice(nullptr, 0, &want, &device->obtained,
        SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (device->id == 0) {
        ReportNoSound(SDL_GetError());
        std::lock_guard lock(SdlSubsystemMutex());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    device->CloseLocked();
    device->bytesPerSecond = device->obtained.freq * device->obtained.channels
        * static_cast<int>(SDL_AUDIO_BITSIZE(device->obtained.format) / 8);
    return std::make_shared<SdlAudioSink>(std::move(device));
}

SdlAudioSink::SdlAudioSink(std::unique_ptr<Device> device)
    : m_device(std::move(device))
{
}

SdlAudioSink::~SdlAudioSink()
{
    {
        std::lock_guard lock(m_device->mutex);
        m_device->closing = true;
        m_device->CloseLocked();
    }
    m_device->changed.notify_all();
    std::lock_guard lock(SdlSubsystemMutex());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

uint64_t SdlAudioSink::SoundsStarted() const
{
    std::lock_guard lock(m_device->mutex);
    return m_device->started;
}

void SdlAudioSink::PlayFile(const std::string& posixPath)
{
    Device& device = *m_device;
    Pcm pcm;
    if (!device.Load(posixPath, pcm) || pcm.bytes.empty())
        return;

    uint64_t mine;
    {
        std::lock_guard lock(device.mutex);
        if (device.closing || !device.OpenLocked())
            return;
        mine = ++device.generation;
        ++device.started;
        // Cut off whatever plays and queue ours in one step, so two players
        // never interleave their samples.
        SDL_ClearQueuedAudio(device.id);
        if (SDL_QueueAudio(device.id, pcm.bytes.data(), static_cast<Uint32>(pcm.bytes.size())) != 0)
            return;
        SDL_PauseAudioDevice(device.id, 0);
    }
    device.changed.notify_all();

    auto length = std::chrono::milliseconds(
        static_cast<int64_t>(pcm.bytes.size()) * 1000 / std::max(device.bytesPerSecond, 1));
    auto deadline = std::chrono::steady_clock::now() + length + DRAIN_MARGIN;
    std::unique_lock lock(device.mutex);
    while (!device.closing && device.generation == mine && SDL_GetQueuedAudioSize(device.id) > 0) {
        if (device.changed.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + DRAIN_POLL))
                == std::cv_status::timeout
            && std::chrono::steady_clock::now() >= deadline)
            break;
    }
    // The last sound to play closes the device once its last buffer is out.
    auto tail = std::chrono::milliseconds(
        int64_t(device.obtained.samples) * 1000 / std::max(int(device.obtained.freq), 1) + 1);
    device.changed.wait_for(lock, tail, [&] { return device.closing || device.generation != mine; });
    if (!device.closing && device.generation == mine)
        device.CloseLocked();
}

std::shared_ptr<SoundSink> CreateSdlAudioSink()
{
    return SdlAudioSink::Create();
}

} // namespace platform::sound

#else // built without SDL: no audio device, ever

namespace platform::sound {

struct SdlAudioSink::Device { };

std::mutex& SdlSubsystemMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

std::shared_ptr<SdlAudioSink> SdlAudioSink::Create()
{
    return nullptr;
}
SdlAudioSink::SdlAudioSink(std::unique_ptr<Device>)
{
}
SdlAudioSink::~SdlAudioSink() = default;
void SdlAudioSink::PlayFile(const std::string&)
{
}
uint64_t SdlAudioSink::SoundsStarted() const
{
    return 0;
}
std::shared_ptr<SoundSink> CreateSdlAudioSink()
{
    return nullptr;
}

} // namespace platform::sound

#endif
