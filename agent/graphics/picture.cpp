// Reading and checking theme pictures. A picture file comes from the theme
// folder, which anyone can fill, so every field is read through the bounds-
// checked reader and every size is checked against the bytes present before
// anything is kept; a damaged file is refused, never drawn.
#include "agent/graphics/picture.h"

#include "agent/state/debug_log.h"
#include "platform/base/byte_io.h"
#include "platform/kernel/file.h"

#include <cstdio>
#include <string>

namespace agent::graphics {

namespace {

    using platform::base::ByteReader;

    constexpr const char* LOG_SOURCE = "WdlImage";

    // Any other size makes ReadHeader refuse the picture with BadHeaderSize, before any later
    // field is read.
    bool IsInfoHeaderSize(uint32_t size)
    {
        // The 40-byte header and its later extensions, which begin with it.
        return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
    }

    // Both headers accept 1, 4, 8 and 24 bits per pixel; 16 and 32 are accepted only behind an
    // info header. Any other depth makes Create refuse the picture with BadBitCount.
    bool IsDrawnBitCount(bool coreHeader, uint16_t bitCount)
    {
        switch (bitCount) {
        case 1:
        case 4:
        case 8:
        case 24:
            return true;
        case 16:
        case 32:
            return !coreHeader;
        default:
            return false;
        }
    }

    // A core header leaves compression and coloursUsed at 0. It therefore passes the compression
    // check, and its colour count comes from the bit count alone.
    struct Header {
        uint32_t size = 0;
        int32_t width = 0;
        int32_t height = 0;
        uint16_t bitCount = 0;
        uint32_t compression = 0;
        uint32_t coloursUsed = 0;
    };

    // Reader state is checked once after the type-specific fields, so a buffer ending inside them
    // gives TooShort. Core width and height are unsigned 16-bit, so a core picture is never
    // top-down.
    PictureError ReadHeader(std::span<const uint8_t> packed, Header& header)
    {
        ByteReader reader(packed);
        header.size = reader.U32();
        if (!reader.Ok())
            return PictureError::TooShort;
        if (header.size == BMP_CORE_HEADER_SIZE) {
            header.width = reader.U16();
            header.height = reader.U16();
            (void)reader.U16(); // planes
            header.bitCount = reader.U16();
        } else if (IsInfoHeaderSize(header.size)) {
            // Cast to signed so that a negative height, a top-down picture, survives into Create's
            // height check.
            header.width = static_cast<int32_t>(reader.U32());
            header.height = static_cast<int32_t>(reader.U32());
            (void)reader.U16(); // planes
            header.bitCount = reader.U16();
            header.compression = reader.U32();
            reader.Skip(12); // image size, horizontal and vertical resolution
            header.coloursUsed = reader.U32();
            reader.Skip(4); // important colours
        } else {
            return PictureError::BadHeaderSize;
        }
        // The whole header must be present, extensions included.
        if (!reader.Ok() || packed.size() < header.size)
            return PictureError::TooShort;
        return PictureError::None;
    }

} // namespace

// For example, an 8-bit info header with coloursUsed 20 gives 20, and with coloursUsed 0 gives
// 256. A 24-bit one with coloursUsed 0 gives 0, meaning no table. A core header ignores
// coloursUsed.
uint32_t ColourCountFor(bool coreHeader, uint16_t bitCount, uint32_t coloursUsed)
{
    if (!coreHeader && coloursUsed != 0)
        return coloursUsed;
    switch (bitCount) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

// Checks run in order and stop at the first failure. `reason` is the caller's `error` or a local,
// so callers that pass no pointer still get a defined null on refusal.
std::unique_ptr<Picture> Picture::Create(std::vector<uint8_t> packed, PictureError* error)
{
    PictureError dummy;
    PictureError& reason = error ? *error : dummy;
    Header header;
    reason = ReadHeader(packed, header);
    if (reason != PictureError::None)
        return nullptr;

    const bool core = header.size == BMP_CORE_HEADER_SIZE;
    // Width must be positive. Height may have either sign (negative is top-down) but not 0, and
    // both magnitudes are bounded, which is what keeps the 64-bit size sums below from
    // overflowing.
    if (header.width <= 0 || header.width > platform::gdi::DIB_MAX_DIMENSION) {
        reason = PictureError::BadWidth;
        return nullptr;
    }
    if (header.height == 0 || header.height < -platform::gdi::DIB_MAX_DIMENSION
        || header.height > platform::gdi::DIB_MAX_DIMENSION) {
        reason = PictureError::BadHeight;
        return nullptr;
    }
    if (!IsDrawnBitCount(core, header.bitCount)) {
        reason = PictureError::BadBitCount;
        return nullptr;
    }
    if (header.compression != 0) {
        reason = PictureError::Compressed;
        return nullptr;
    }
    // The table size follows: 256 entries take 1024 bytes behind an info header and 768 behind a
    // core header.
    const uint32_t colourCount = ColourCountFor(core, header.bitCount, header.coloursUsed);
    if (colourCount > PICTURE_MAX_COLOURS) {
        reason = PictureError::TooManyColours;
        return nullptr;
    }

    // Sizes in 64 bits: the header fields are bounded above, so none of these overflow.
    const uint64_t tableBytes = uint64_t(colourCount) * (core ? 3 : 4);
    // The row count is the magnitude of the height, negated in 64 bits.
    const uint64_t rowCount = header.height < 0 ? uint64_t(-int64_t(header.height)) : uint64_t(header.height);
    const uint64_t rowsBytes = rowCount * platform::gdi::DibStride(header.width, header.bitCount);
    // This cannot wrap: ReadHeader already required packed.size() to be at least header.size.
    const uint64_t available = packed.size() - header.size;
    if (tableBytes > available) {
        reason = PictureError::ColourTableTooShort;
        return nullptr;
    }
    // The table was checked first, so this subtraction cannot wrap. Bytes left over after the rows
    // are allowed and simply kept.
    if (rowsBytes > available - tableBytes) {
        reason = PictureError::RowsTooShort;
        return nullptr;
    }

    // `packed` is moved only after every check passed. The offsets stored here let ColourTable and
    // Rows slice the buffer without checking again.
    auto picture = std::make_unique<Picture>(std::move(packed));
    picture->m_headerSize = header.size;
    picture->m_width = header.width;
    picture->m_height = header.height;
    picture->m_bitCount = header.bitCount;
    picture->m_colourCount = colourCount;
    picture->m_tableOffset = header.size;
    picture->m_tableBytes = size_t(tableBytes);
    picture->m_rowsOffset = header.size + size_t(tableBytes);
    picture->m_rowsBytes = size_t(rowsBytes);
    reason = PictureError::None;
    return picture;
}

std::span<const uint8_t> Picture::ColourTable() const
{
    // The range lies inside m_packed because Create measured it against the bytes present.
    return std::span<const uint8_t>(m_packed).subspan(m_tableOffset, m_tableBytes);
}

std::span<const uint8_t> Picture::Rows() const
{
    return std::span<const uint8_t>(m_packed).subspan(m_rowsOffset, m_rowsBytes);
}

platform::gdi::Dib Picture::AsDib() const
{
    platform::gdi::Dib dib;
    dib.width = m_width;
    dib.height = m_height;
    dib.bitCount = m_bitCount;
    dib.compression = 0;
    dib.colourCount = m_colourCount;
    // Core pictures store 3-byte colour entries, info pictures 4-byte ones; the drawing layer is
    // told which.
    dib.table = HasCoreHeader() ? platform::gdi::DibTable::Triples : platform::gdi::DibTable::Quads;
    dib.colourTable = ColourTable();
    dib.bits = Rows();
    return dib;
}

// The cache key is the palette pointer, not its colours: another palette object with equal entries
// still decodes again. The lock is held across decoding, so two threads asking at once decode once
// and never see a half-set pair.
std::shared_ptr<const platform::gdi::Surface> Picture::Decoded(
    const std::shared_ptr<const platform::gdi::Palette>& palette) const
{
    std::lock_guard lock(m_decodedLock);
    if (m_decoded && m_decodedPalette == palette)
        return m_decoded;
    const int32_t rows = RowCount();
    std::shared_ptr<platform::gdi::Surface> surface = platform::gdi::Surface::Create(m_width, rows);
    // When no surface can be made, the previous cache is left as it was.
    if (!surface)
        return nullptr;
    platform::gdi::DeviceContext memory(surface);
    if (palette)
        (void)memory.SelectPalette(palette, true);
    // The whole picture: a bottom-up one's last destination row shows its
    // first stored row.
    (void)memory.DrawDib(0, 0, m_width, rows, 0, 0, 0, static_cast<uint32_t>(rows), AsDib());
    // A caller holding the old surface keeps it alive after it is replaced here.
    m_decoded = std::move(surface);
    m_decodedPalette = palette;
    return m_decoded;
}

std::unique_ptr<Picture> ParseBmpFile(std::span<const uint8_t> file)
{
    // Only the signature and the file-header length are checked here; Create measures everything
    // after them.
    if (file.size() < BMP_FILE_HEADER_SIZE || file[0] != 'B' || file[1] != 'M')
        return nullptr;
    // The file header's offset field is not used: the rows follow the colour table.
    return Picture::Create(std::vector<uint8_t>(file.begin() + BMP_FILE_HEADER_SIZE, file.end()));
}

std::unique_ptr<Picture> LoadPicture(std::string_view path)
{
    // Only a file that cannot be opened is logged; every later refusal returns null silently.
    auto file = platform::kernel::File::Open(path, platform::kernel::FileMode::Read);
    if (!file) {
        std::string text = "Could not load bitmap " + std::string(path);
        core::WriteDebugString(text.c_str(), core::LOG_ERROR, LOG_SOURCE, __LINE__);
        return nullptr;
    }
    const int64_t fileSize = file->SeekEnd();
    // The size is capped before any buffer is allocated. SeekEnd gives the length, and Seek(0)
    // rewinds for the header read.
    if (fileSize < int64_t(BMP_FILE_HEADER_SIZE) || uint64_t(fileSize) > PICTURE_MAX_FILE_BYTES
        || !file->Seek(0))
        return nullptr;

    uint8_t fileHeader[BMP_FILE_HEADER_SIZE];
    if (!file->ReadExact(fileHeader, sizeof fileHeader) || fileHeader[0] != 'B' || fileHeader[1] != 'M')
        return nullptr;
    // A file of exactly 14 bytes gives an empty buffer, which Create refuses as TooShort.
    std::vector<uint8_t> packed(size_t(fileSize) - BMP_FILE_HEADER_SIZE);
    if (!packed.empty() && !file->ReadExact(packed.data(), packed.size()))
        return nullptr;
    return Picture::Create(std::move(packed));
}

} // namespace agent::graphics
