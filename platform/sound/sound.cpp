// The process-wide sound sink and the recording sink tests use. The sink is
// swapped under a mutex and called outside it, so a long sound never blocks a
// swap and a swap never pulls the sink out from under a sound being played.
#include "platform/sound/sound.h"

#include "platform/kernel/path.h"

namespace platform::sound {

namespace {

    // Plays nothing: the default when no audio device has been installed.
    class NullSoundSink final : public SoundSink {
    public:
        void PlayFile(const std::string&) override { }
    };

    struct SinkSlot {
        std::mutex mutex;
        std::shared_ptr<SoundSink> sink;
    };

    // Never destroyed: sound threads may still be finishing while statics go away.
    SinkSlot& Slot()
    {
        static SinkSlot* slot = new SinkSlot;
        return *slot;
    }

    std::shared_ptr<SoundSink> CurrentSink()
    {
        SinkSlot& slot = Slot();
        std::lock_guard lock(slot.mutex);
        if (!slot.sink)
            slot.sink = std::make_shared<NullSoundSink>();
        return slot.sink;
    }

} // namespace

void RecordingSoundSink::PlayFile(const std::string& posixPath)
{
    std::lock_guard lock(m_mutex);
    m_played.push_back(posixPath);
}

std::vector<std::string> RecordingSoundSink::Played() const
{
    std::lock_guard lock(m_mutex);
    return m_played;
}

void RecordingSoundSink::Clear()
{
    std::lock_guard lock(m_mutex);
    m_played.clear();
}

void SetSoundSink(std::shared_ptr<SoundSink> sink)
{
    SinkSlot& slot = Slot();
    std::shared_ptr<SoundSink> previous;
    {
        std::lock_guard lock(slot.mutex);
        previous = std::move(slot.sink);
        slot.sink = sink ? std::move(sink) : std::make_shared<NullSoundSink>();
    }
    // `previous` is released here, outside the lock: its destructor may wait for a sound.
}

void PlaySoundFile(std::string_view programPath)
{
    std::string path = platform::kernel::ResolvePath(programPath);
    if (path.empty())
        return;
    CurrentSink()->PlayFile(path);
}

} // namespace platform::sound
