// Little-endian byte reader and writer for fixed wire and disk layouts.
// Both carry a sticky error: a read or write that does not fit sets it, leaves
// the position where it was and yields zeros, so a parser is a straight list
// of reads followed by one check of Ok().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace agent::packet {

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes)
        : m_bytes(bytes)
    {
    }

    uint8_t U8()
    {
        uint8_t value = 0;
        Bytes(&value, 1);
        return value;
    }
    uint16_t U16()
    {
        uint8_t b[2] = {};
        Bytes(b, 2);
        return static_cast<uint16_t>(b[0] | (b[1] << 8));
    }
    uint32_t U32()
    {
        uint8_t b[4] = {};
        Bytes(b, 4);
        return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8)
            | (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
    }
    // Copies `size` bytes; on a short input fills `out` with zeros instead.
    void Bytes(void* out, size_t size)
    {
        if (!Fits(size)) {
            std::memset(out, 0, size);
            return;
        }
        if (size > 0)
            std::memcpy(out, m_bytes.data() + m_pos, size);
        m_pos += size;
    }
    void Skip(size_t size)
    {
        if (Fits(size))
            m_pos += size;
    }

    [[nodiscard]] bool Ok() const { return m_ok; }
    size_t Position() const { return m_pos; }
    size_t Remaining() const { return m_bytes.size() - m_pos; }

private:
    bool Fits(size_t size)
    {
        if (!m_ok || size > m_bytes.size() - m_pos) {
            m_ok = false;
            return false;
        }
        return true;
    }

    std::span<const uint8_t> m_bytes;
    size_t m_pos = 0;
    bool m_ok = true;
};

class ByteWriter {
public:
    explicit ByteWriter(std::span<uint8_t> bytes)
        : m_bytes(bytes)
    {
    }

    void U8(uint8_t value) { Bytes(&value, 1); }
    void U16(uint16_t value)
    {
        const uint8_t b[2] = { static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8) };
        Bytes(b, 2);
    }
    void U32(uint32_t value)
    {
        const uint8_t b[4] = { static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24) };
        Bytes(b, 4);
    }
    void Bytes(const void* in, size_t size)
    {
        if (!m_ok || size > m_bytes.size() - m_pos) {
            m_ok = false;
            return;
        }
        if (size > 0)
            std::memcpy(m_bytes.data() + m_pos, in, size);
        m_pos += size;
    }

    [[nodiscard]] bool Ok() const { return m_ok; }
    size_t Position() const { return m_pos; }

private:
    std::span<uint8_t> m_bytes;
    size_t m_pos = 0;
    bool m_ok = true;
};

// Little-endian helpers for a single word in a buffer the caller has sized.
inline uint32_t LoadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)
        | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void StoreU32(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

} // namespace agent::packet
