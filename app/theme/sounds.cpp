// Sound synthesis for the default theme. Every sound is a sum of notes; a
// note is a few sine partials under an exponential decay with a short attack,
// so nothing clicks and nothing is harsh. The finished sound is normalised to
// half of full scale and faded in and out over a few milliseconds.
#include "app/theme/sounds.h"

#include "app/theme/encode.h"

#include <algorithm>
#include <cmath>

namespace theme {

namespace {

    constexpr float PI = 3.14159265f;
    constexpr float RATE = float(SOUND_SAMPLE_RATE);
    constexpr float PEAK = 0.5f; // -6 dBFS: loud enough, never shrill

    struct Partial {
        float ratio;
        float amplitude;
        float decayFactor; // higher partials die away faster
    };

    const std::vector<Partial> BELL
        = { { 1, 1, 1 }, { 2.0f, 0.35f, 1.7f }, { 3.01f, 0.16f, 2.4f }, { 4.2f, 0.07f, 3.2f } };
    const std::vector<Partial> SOFT = { { 1, 1, 1 }, { 2, 0.12f, 1.5f } };
    const std::vector<Partial> WARM
        = { { 1, 1, 1 }, { 2, 0.45f, 1.3f }, { 3, 0.25f, 1.6f }, { 4, 0.12f, 2.0f } };

    struct Note {
        float start; // seconds
        float frequency; // Hz at the start
        float endFrequency; // Hz at the end of `length` (a glide); 0 = steady
        float length; // seconds until it has faded out
        float amplitude;
        float decay; // 1/seconds
        const std::vector<Partial>* partials;
        float vibratoRate = 0; // Hz
        float vibratoDepth = 0; // fraction of the frequency
    };

    void AddNote(std::vector<float>& out, const Note& note)
    {
        const size_t first = size_t(note.start * RATE);
        const size_t count = size_t(note.length * RATE);
        if (out.size() < first + count)
            out.resize(first + count, 0.0f);
        std::vector<float> phase(note.partials->size(), 0.0f);
        for (size_t i = 0; i < count; ++i) {
            const float t = float(i) / RATE;
            const float progress = t / note.length;
            float f = note.frequency;
            if (note.endFrequency > 0)
                f = note.frequency * std::pow(note.endFrequency / note.frequency, progress);
            if (note.vibratoRate > 0)
                f *= 1 + note.vibratoDepth * std::sin(2 * PI * note.vibratoRate * t);
            const float attack = std::min(1.0f, t / 0.006f);
            const float release = std::min(1.0f, (note.length - t) / 0.02f);
            float sample = 0;
            for (size_t p = 0; p < note.partials->size(); ++p) {
                const Partial& partial = (*note.partials)[p];
                phase[p] += 2 * PI * f * partial.ratio / RATE;
                sample += partial.amplitude * std::exp(-note.decay * partial.decayFactor * t)
                    * std::sin(phase[p]);
            }
            out[first + i] += note.amplitude * attack * release * sample;
        }
    }

    std::vector<float> Render(const std::vector<Note>& notes)
    {
        std::vector<float> out;
        for (const Note& note : notes)
            AddNote(out, note);
        float peak = 0;
        for (float s : out)
            peak = std::max(peak, std::fabs(s));
        if (peak > 0)
            for (float& s : out)
                s *= PEAK / peak;
        const size_t fade = size_t(0.004f * RATE);
        for (size_t i = 0; i < fade && i < out.size(); ++i) {
            out[i] *= float(i) / float(fade);
            out[out.size() - 1 - i] *= float(i) / float(fade);
        }
        return out;
    }

    // Note frequencies (equal temperament, A4 = 440 Hz).
    constexpr float A4 = 440.00f, C5 = 523.25f, D5 = 587.33f, E5 = 659.26f, G4 = 392.00f, G5 = 783.99f,
                    B5 = 987.77f, E6 = 1318.51f, A5 = 880.00f;

} // namespace

std::vector<Sound> SynthesiseSounds()
{
    std::vector<Sound> sounds;
    // Offline: a falling fifth, soft and low.
    sounds.push_back({ "Nonet.wav",
        Render({ { 0.00f, E5, 0, 0.30f, 0.8f, 7, &SOFT }, { 0.16f, A4, 0, 0.44f, 1.0f, 6, &SOFT } }) });
    // Connected: the same fifth rising.
    sounds.push_back({ "Net.wav",
        Render({ { 0.00f, A4, 0, 0.30f, 0.9f, 7, &BELL }, { 0.13f, E5, 0, 0.40f, 1.0f, 6, &BELL } }) });
    // Other users present: a bright major arpeggio.
    sounds.push_back({ "Users.wav",
        Render({ { 0.00f, C5, 0, 0.32f, 0.8f, 7, &BELL }, { 0.08f, E5, 0, 0.32f, 0.8f, 7, &BELL },
            { 0.16f, G5, 0, 0.44f, 1.0f, 6, &BELL } }) });
    // Opponent registered: a warm two-note call, a fifth then the octave.
    sounds.push_back({ "Opponent.wav",
        Render({ { 0.00f, G4, 0, 0.30f, 0.8f, 6, &WARM }, { 0.00f, D5, 0, 0.30f, 0.5f, 6, &WARM },
            { 0.15f, G5, 0, 0.55f, 1.0f, 5, &WARM }, { 0.15f, D5, 0, 0.55f, 0.4f, 5, &WARM } }) });
    // Opponent dropped: a gentle falling glide with a little wobble.
    sounds.push_back({ "Drop.wav",
        Render({ { 0.00f, 520, 250, 0.60f, 1.0f, 3.5f, &SOFT, 7, 0.015f },
            { 0.00f, 260, 125, 0.60f, 0.35f, 4, &SOFT } }) });
    // Message stored: two clear bell strikes.
    sounds.push_back({ "Message.wav",
        Render({ { 0.00f, B5, 0, 0.28f, 0.9f, 9, &BELL }, { 0.12f, E6, 0, 0.38f, 1.0f, 8, &BELL } }) });
    // Chat request: three quick rising bubbles.
    sounds.push_back({ "Chat.wav",
        Render({ { 0.00f, 560, 840, 0.10f, 0.8f, 18, &SOFT }, { 0.09f, 660, 990, 0.10f, 0.9f, 18, &SOFT },
            { 0.18f, 780, 1170, 0.20f, 1.0f, 12, &SOFT } }) });
    // Taunt: a playful springy rise with vibrato, then a wink up high.
    sounds.push_back({ "Taunt.wav",
        Render({ { 0.00f, 300, 620, 0.34f, 1.0f, 3, &WARM, 11, 0.03f },
            { 0.32f, A5, 0, 0.22f, 0.6f, 12, &BELL } }) });
    return sounds;
}

} // namespace theme
