// Builds small BMP files for the graphics tests: a picture is given as rows of
// pixel values, top row first, and stored the way BMP files store it (rows
// padded to 4 bytes, bottom-up unless asked otherwise).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace agent::test {

struct BmpLayout {
    int32_t width = 0;
    int32_t height = 0; // rows given; stored top-down when topDown is set
    uint16_t bitCount = 8;
    bool coreHeader = false;
    bool topDown = false;
    uint32_t coloursUsed = 0; // written to the info header as is
    std::vector<uint32_t> colours; // 0x00RRGGBB, written as the colour table
    std::vector<std::vector<uint32_t>> rows; // top row first; indices or 0x00RRGGBB
};

inline void PutU16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

inline std::vector<uint8_t> BuildBmp(const BmpLayout& layout)
{
    std::vector<uint8_t> rowsBytes;
    const size_t stride = ((size_t(layout.width) * layout.bitCount + 31) / 32) * 4;
    for (int32_t i = 0; i < layout.height; ++i) {
        const auto& row = layout.rows[size_t(layout.topDown ? i : layout.height - 1 - i)];
        std::vector<uint8_t> stored(stride, 0);
        for (int32_t x = 0; x < layout.width; ++x) {
            uint32_t v = row[size_t(x)];
            switch (layout.bitCount) {
            case 1:
                stored[size_t(x) / 8] |= uint8_t((v & 1) << (7 - x % 8));
                break;
            case 4:
                stored[size_t(x) / 2] |= uint8_t(x % 2 ? (v & 15) : (v & 15) << 4);
                break;
            case 8:
                stored[size_t(x)] = uint8_t(v);
                break;
            case 24:
                stored[size_t(x) * 3] = uint8_t(v);
                stored[size_t(x) * 3 + 1] = uint8_t(v >> 8);
                stored[size_t(x) * 3 + 2] = uint8_t(v >> 16);
                break;
            }
        }
        rowsBytes.insert(rowsBytes.end(), stored.begin(), stored.end());
    }

    std::vector<uint8_t> info;
    if (layout.coreHeader) {
        PutU32(info, 12);
        PutU16(info, uint32_t(layout.width));
        PutU16(info, uint32_t(layout.height));
        PutU16(info, 1);
        PutU16(info, layout.bitCount);
        for (uint32_t c : layout.colours) {
            info.push_back(uint8_t(c));
            info.push_back(uint8_t(c >> 8));
            info.push_back(uint8_t(c >> 16));
        }
    } else {
        PutU32(info, 40);
        PutU32(info, uint32_t(layout.width));
        PutU32(info, uint32_t(layout.topDown ? -layout.height : layout.height));
        PutU16(info, 1);
        PutU16(info, layout.bitCount);
        PutU32(info, 0);
        PutU32(info, uint32_t(rowsBytes.size()));
        PutU32(info, 2835);
        PutU32(info, 2835);
        PutU32(info, layout.coloursUsed);
        PutU32(info, 0);
        for (uint32_t c : layout.colours)
            PutU32(info, c & 0xFFFFFF);
    }

    std::vector<uint8_t> file { 'B', 'M' };
    PutU32(file, uint32_t(14 + info.size() + rowsBytes.size()));
    PutU32(file, 0);
    PutU32(file, uint32_t(14 + info.size()));
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), rowsBytes.begin(), rowsBytes.end());
    return file;
}

inline std::string AsString(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

} // namespace agent::test
