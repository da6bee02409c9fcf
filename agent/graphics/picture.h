// Theme pictures: a BMP file held in memory without its 14-byte file header,
// parsed and checked once when it is loaded so that every later draw can
// trust its header, colour table and rows.
//
// Packed layout (all little-endian), as it follows the file header:
//   info header   40 bytes (or a longer 52/56/108/124-byte variant that
//                 begins with the same 40 bytes), or the 12-byte core header
//   colour table  colour count x 4 bytes (info) or x 3 bytes (core)
//   pixel rows    |height| rows, each padded to 4 bytes, bottom-up unless the
//                 height is negative
//
//   info header: size u32 | width i32 | height i32 | planes u16 | bitCount u16
//                | compression u32 | imageSize u32 | xppm i32 | yppm i32
//                | coloursUsed u32 | coloursImportant u32
//   core header: size u32 | width u16 | height u16 | planes u16 | bitCount u16
#pragma once

#include "platform/gdi/gdi.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

namespace agent::graphics {

// Size of the file header that precedes the packed picture in a BMP file.
constexpr size_t BMP_FILE_HEADER_SIZE = 14;
constexpr size_t BMP_INFO_HEADER_SIZE = 40;
constexpr size_t BMP_CORE_HEADER_SIZE = 12;
// The largest picture file we read. The biggest theme picture is about 220 KB;
// anything far past that is a mistake or an attack, not artwork.
constexpr size_t PICTURE_MAX_FILE_BYTES = size_t(32) << 20;
// The most colour-table entries a picture may have (a logical palette's limit).
constexpr uint32_t PICTURE_MAX_COLOURS = 256;

// Why a packed picture was refused.
enum class PictureError {
    None = 0,
    TooShort, // shorter than its header claims
    BadHeaderSize, // neither an info header nor a core header
    BadWidth,
    BadHeight,
    BadBitCount, // not a depth we draw
    Compressed, // only uncompressed rows are drawn
    TooManyColours,
    ColourTableTooShort,
    RowsTooShort,
};

// One loaded picture; immutable once made. The handle the program passes
// around is a pointer to it; a null pointer is a picture that is not loaded.
class Picture {
public:
    // Parses and checks a packed picture (a BMP file less its file header).
    // Null when it is refused; `error` (optional) gets the reason.
    [[nodiscard]] static std::unique_ptr<Picture> Create(
        std::vector<uint8_t> packed, PictureError* error = nullptr);

    int32_t Width() const { return m_width; }
    // The stored height: positive for bottom-up rows, negative for top-down.
    int32_t Height() const { return m_height; }
    // The number of rows, whatever their order.
    int32_t RowCount() const { return m_height < 0 ? -m_height : m_height; }
    bool IsBottomUp() const { return m_height > 0; }
    uint16_t BitCount() const { return m_bitCount; }
    uint32_t HeaderSize() const { return m_headerSize; }
    bool HasCoreHeader() const { return m_headerSize == BMP_CORE_HEADER_SIZE; }
    // Colour-table entries (0 for pictures without a table).
    uint32_t ColourCount() const { return m_colourCount; }
    std::span<const uint8_t> ColourTable() const;
    std::span<const uint8_t> Rows() const;
    // The picture as the drawing layer describes a DIB; valid while the picture lives.
    platform::gdi::Dib AsDib() const;
    // The whole picture decoded to display pixels (top row first), drawn
    // with `palette` selected (may be null), and kept for the next call with
    // the same palette: a window erased with its background picture on every
    // paint would otherwise turn each 8-bit pixel into 32 bits again. Asked
    // with another palette, it is decoded again. Null when no bitmap of the
    // picture's size can be made. Never written after it is returned.
    std::shared_ptr<const platform::gdi::Surface> Decoded(
        const std::shared_ptr<const platform::gdi::Palette>& palette) const;

    explicit Picture(std::vector<uint8_t> packed)
        : m_packed(std::move(packed))
    {
    }

private:
    std::vector<uint8_t> m_packed;
    uint32_t m_headerSize = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint16_t m_bitCount = 0;
    uint32_t m_colourCount = 0;
    size_t m_tableOffset = 0;
    size_t m_tableBytes = 0;
    size_t m_rowsOffset = 0;
    size_t m_rowsBytes = 0;
    // The decoded picture and the palette it was decoded with.
    mutable std::mutex m_decodedLock;
    mutable std::shared_ptr<const platform::gdi::Surface> m_decoded;
    mutable std::shared_ptr<const platform::gdi::Palette> m_decodedPalette;
};

// The colour count of a picture header: a non-zero colours-used field of an
// info header, else 2, 16 or 256 for 1, 4 or 8 bits per pixel, else 0.
uint32_t ColourCountFor(bool coreHeader, uint16_t bitCount, uint32_t coloursUsed);

// Reads a BMP file by its program path. Null when the file cannot be opened
// (logged as "Could not load bitmap <path>"), does not start with "BM", is
// larger than PICTURE_MAX_FILE_BYTES, cannot be read whole, or is damaged.
[[nodiscard]] std::unique_ptr<Picture> LoadPicture(std::string_view path);

// Parses the bytes of a whole BMP file (file header included) the way
// LoadPicture does after reading it. Null when refused.
[[nodiscard]] std::unique_ptr<Picture> ParseBmpFile(std::span<const uint8_t> file);

} // namespace agent::graphics
