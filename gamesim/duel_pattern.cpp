// Filling and checking the stand-in's numbered duel packets.
#include "gamesim/duel_pattern.h"

#include "platform/base/byte_io.h"

#include <cstdio>

namespace gamesim {

namespace {

    constexpr size_t NUMBER_BYTES = 4;

} // namespace

uint8_t PatternByte(uint32_t number, size_t index)
{
    // Mixing in index >> 8 keeps the pattern from repeating every 256 bytes,
    // so a block shifted by a multiple of 256 is still caught.
    return static_cast<uint8_t>(
        number * 131u + static_cast<uint32_t>(index) * 7u + static_cast<uint32_t>(index >> 8));
}

void FillDuelData(uint32_t number, std::span<uint8_t> data)
{
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = PatternByte(number, i);
    if (data.size() >= NUMBER_BYTES)
        platform::base::StoreU32(data.data(), number);
}

bool CheckDuelData(uint32_t number, std::span<const uint8_t> data, std::string& why)
{
    size_t first = 0;
    if (data.size() >= NUMBER_BYTES) {
        uint32_t carried = platform::base::LoadU32(data.data());
        if (carried != number) {
            why = "carries number " + std::to_string(carried);
            return false;
        }
        first = NUMBER_BYTES;
    }
    for (size_t i = first; i < data.size(); ++i) {
        if (data[i] != PatternByte(number, i)) {
            char text[96];
            std::snprintf(
                text, sizeof text, "byte %zu is 0x%02X, expected 0x%02X", i, data[i], PatternByte(number, i));
            why = text;
            return false;
        }
    }
    return true;
}

} // namespace gamesim
