// The eight event sounds, synthesised: short, soft bell and pluck tones with
// smooth envelopes, each with its own contour so that they are easy to tell
// apart. Samples are in -1..1 at SOUND_SAMPLE_RATE.
#pragma once

#include <string>
#include <vector>

namespace theme {

struct Sound {
    std::string fileName; // under "OrbWeave\Sounds"
    std::vector<float> samples;
};

std::vector<Sound> SynthesiseSounds();

} // namespace theme
