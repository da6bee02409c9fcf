// Quantising canvases to the program palette, and the BMP and WAV encoders.
#include "app/theme/encode.h"

#include "app/theme/program_palette.h"

#include <string_view>
#include <unordered_map>

namespace theme {

namespace {

    // An 8 x 8 Bayer matrix: thresholds 0..63 spread evenly in every block.
    constexpr int BAYER[8][8] = {
        { 0, 32, 8, 40, 2, 34, 10, 42 },
        { 48, 16, 56, 24, 50, 18, 58, 26 },
        { 12, 44, 4, 36, 14, 46, 6, 38 },
        { 60, 28, 52, 20, 62, 30, 54, 22 },
        { 3, 35, 11, 43, 1, 33, 9, 41 },
        { 51, 19, 59, 27, 49, 17, 57, 25 },
        { 15, 47, 7, 39, 13, 45, 5, 37 },
        { 63, 31, 55, 23, 61, 29, 53, 21 },
    };
    // Brightness spread of the dither, in 8-bit steps: about the distance
    // between neighbouring entries of a ramp.
    constexpr float DITHER_AMPLITUDE = 9.0f;
    // A colour this close to an entry (per channel) is taken as that entry.
    constexpr int EXACT_TOLERANCE = 2;

    // Clamps each channel to 0..255 before packing as 0xRRGGBB, so a dither offset past either end
    // saturates instead of spilling into the next channel: r = 253 with d = +4 packs 255, not 257.
    uint32_t Pack(int r, int g, int b)
    {
        return uint32_t(std::clamp(r, 0, 255)) << 16 | uint32_t(std::clamp(g, 0, 255)) << 8
            | uint32_t(std::clamp(b, 0, 255));
    }

    // Memoises NearestIndex by packed colour, because each miss scans all 256 palette entries; an
    // entry is added for each distinct colour and never removed.
    class NearestCache {
    public:
        uint8_t Find(uint32_t rgb)
        {
            auto it = m_cache.find(rgb);
            if (it != m_cache.end())
                return it->second;
            uint8_t index = uint8_t(NearestIndex(Hex(rgb)));
            m_cache.emplace(rgb, index);
            return index;
        }

    private:
        std::unordered_map<uint32_t, uint8_t> m_cache;
    };

    // Little-endian, low byte first, which is the order both the BMP and the WAV headers use.
    void PutU16(std::vector<uint8_t>& out, uint32_t v)
    {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    void PutU32(std::vector<uint8_t>& out, uint32_t v)
    {
        PutU16(out, v & 0xFFFF);
        PutU16(out, v >> 16);
    }

} // namespace

// Rounds each pixel and looks up its nearest entry. Only when that entry is more than
// EXACT_TOLERANCE away in some channel, and dithering is on, does it search again with the colour
// shifted by the Bayer offset. A pixel already that close to an entry is never dithered.
IndexedImage Quantise(const Image& image, bool dither)
{
    // The generator runs on one thread; the cache lives for the whole run.
    static NearestCache cache;
    const PaletteColours& palette = ProgramPaletteColours();
    IndexedImage out { image.Width(), image.Height(), {} };
    out.indices.resize(size_t(image.Width()) * size_t(image.Height()));
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            const Colour c = image.At(x, y);
            const int r = int(std::lround(c.r)), g = int(std::lround(c.g)), b = int(std::lround(c.b));
            uint8_t index = cache.Find(Pack(r, g, b));
            const Rgb8& e = palette[index];
            bool exact = std::abs(e.r - r) <= EXACT_TOLERANCE && std::abs(e.g - g) <= EXACT_TOLERANCE
                && std::abs(e.b - b) <= EXACT_TOLERANCE;
            if (dither && !exact) {
                // Worked: BAYER 0 gives t = 0.5/64 - 0.5 ≈ -0.492 and d = lround(-4.43) = -4,
                // while BAYER 63 gives d = +4, so offsets span -4..+4. Adding the same d to all
                // three channels shifts brightness without tilting hue.
                float t = (float(BAYER[y & 7][x & 7]) + 0.5f) / 64.0f - 0.5f;
                int d = int(std::lround(t * DITHER_AMPLITUDE));
                index = cache.Find(Pack(r + d, g + d, b + d));
            }
            out.indices[size_t(y) * size_t(out.width) + size_t(x)] = index;
        }
    return out;
}

std::vector<uint8_t> EncodeBmp(const IndexedImage& image)
{
    // Rows are padded to a multiple of 4 bytes: width 13 gives stride 16, and width 16 stays 16.
    const uint32_t stride = (uint32_t(image.width) + 3) & ~3u;
    const uint32_t rowsBytes = stride * uint32_t(image.height);
    // Pixel data begins after the 14-byte file header, the 40-byte info header and 256 four-byte
    // table entries, at byte 1078.
    const uint32_t offset = 14 + 40 + 256 * 4;
    std::vector<uint8_t> out;
    out.reserve(offset + rowsBytes);
    out.push_back('B');
    out.push_back('M');
    PutU32(out, offset + rowsBytes);
    PutU32(out, 0);
    PutU32(out, offset);
    PutU32(out, 40);
    PutU32(out, uint32_t(image.width));
    PutU32(out, uint32_t(image.height)); // positive: bottom-up rows
    PutU16(out, 1);
    PutU16(out, 8);
    PutU32(out, 0); // uncompressed
    PutU32(out, rowsBytes);
    PutU32(out, 2835); // 72 dots per inch
    PutU32(out, 2835);
    // All 256 table entries are used, and 0 important colours means every colour is important.
    PutU32(out, 256);
    PutU32(out, 0);
    for (const Rgb8& c : ProgramPaletteColours()) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    // Reads IndexedImage rows in reverse, since its indices are stored top row first.
    for (int y = image.height - 1; y >= 0; --y) {
        for (int x = 0; x < image.width; ++x)
            out.push_back(image.At(x, y));
        for (uint32_t pad = uint32_t(image.width); pad < stride; ++pad)
            out.push_back(0);
    }
    return out;
}

std::vector<uint8_t> EncodeWav(const std::vector<float>& samples)
{
    const uint32_t dataBytes = uint32_t(samples.size()) * 2;
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    for (char c : std::string_view("RIFF"))
        out.push_back(uint8_t(c));
    // The RIFF size excludes the 8-byte tag and size field: 44 - 8 = 36 header bytes plus the
    // sample bytes.
    PutU32(out, 36 + dataBytes);
    for (char c : std::string_view("WAVEfmt "))
        out.push_back(uint8_t(c));
    PutU32(out, 16);
    PutU16(out, 1); // PCM
    PutU16(out, 1); // mono
    PutU32(out, SOUND_SAMPLE_RATE);
    // Byte rate is the sample rate times the 2-byte block of one mono 16-bit sample, giving 44100.
    PutU32(out, SOUND_SAMPLE_RATE * 2);
    PutU16(out, 2);
    PutU16(out, 16);
    for (char c : std::string_view("data"))
        out.push_back(uint8_t(c));
    PutU32(out, dataBytes);
    for (float s : samples) {
        // Clamped to -1..1 and scaled by 32767, so -32768 never occurs; 0.5 becomes
        // lround(16383.5) = 16384. The int16 to uint16 cast keeps the two's-complement bits for
        // PutU16.
        int v = int(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
        PutU16(out, uint32_t(uint16_t(int16_t(v))));
    }
    return out;
}

} // namespace theme
