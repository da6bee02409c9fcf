// Turning the generator's canvases and sample buffers into the files the
// agent reads: 8-bit BMP pictures in the program palette and 16-bit PCM WAV
// sounds.
//
// BMP file: "BM" | file size u32 | 0 u32 | pixel offset u32 (14 bytes), then a
//   40-byte info header, the 256 x 4-byte colour table (blue, green, red, 0)
//   and the rows, bottom row first, each padded to 4 bytes.
// WAV file: "RIFF" size "WAVE", a 16-byte "fmt " chunk (PCM, mono, 22050 Hz,
//   16 bits), then the "data" chunk of little-endian samples.
#pragma once

#include "app/theme/canvas.h"

#include <cstdint>
#include <vector>

namespace theme {

// One palette index per pixel, top row first.
struct IndexedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> indices;
    uint8_t At(int x, int y) const { return indices[size_t(y) * size_t(width) + size_t(x)]; }
};

// Maps a canvas onto the program palette. Colours that are (nearly) a palette
// entry stay exactly that entry; others are dithered with an ordered pattern
// so that gradients stay smooth in 256 colours.
IndexedImage Quantise(const Image& image, bool dither = true);

std::vector<uint8_t> EncodeBmp(const IndexedImage& image);

constexpr int SOUND_SAMPLE_RATE = 22050;
std::vector<uint8_t> EncodeWav(const std::vector<float>& samples);

} // namespace theme
