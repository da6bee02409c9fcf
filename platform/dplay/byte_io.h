// Little-endian byte reader and writer for the session protocol's records.
// The reader's error is sticky: a read past the end returns zero, does not
// advance, and the caller checks Ok() once after a run of reads.
#pragma once

#include "platform/dplay/dplay.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace platform::dplay {

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    explicit ByteReader(std::span<const uint8_t> bytes)
        : ByteReader(bytes.data(), bytes.size())
    {
    }

    bool Ok() const { return !m_error; }
    size_t Remaining() const { return m_error ? 0 : m_size - m_pos; }
    bool AtEnd() const { return Remaining() == 0; }
    void Fail() { m_error = true; }

    uint8_t U8()
    {
        const uint8_t* p = Take(1);
        return p ? p[0] : 0;
    }
    uint16_t U16()
    {
        const uint8_t* p = Take(2);
        return p ? static_cast<uint16_t>(p[0] | p[1] << 8) : 0;
    }
    uint32_t U32()
    {
        const uint8_t* p = Take(4);
        return p ? static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8
                | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24
                 : 0;
    }
    GUID Guid()
    {
        GUID g;
        g.Data1 = U32();
        g.Data2 = U16();
        g.Data3 = U16();
        const uint8_t* p = Take(8);
        if (p)
            std::memcpy(g.Data4, p, 8);
        return g;
    }
    // n bytes in place; an empty span (and the sticky error) when short.
    std::span<const uint8_t> Bytes(size_t n)
    {
        const uint8_t* p = Take(n);
        return p ? std::span<const uint8_t>(p, n) : std::span<const uint8_t>();
    }
    std::span<const uint8_t> Rest() { return Bytes(Remaining()); }
    // u16 length then that many bytes; refused above maxLength or when the
    // text holds a zero byte (names travel without terminator).
    std::string String16(size_t maxLength)
    {
        uint16_t n = U16();
        if (n > maxLength) {
            m_error = true;
            return {};
        }
        auto b = Bytes(n);
        if (!Ok())
            return {};
        std::string s(reinterpret_cast<const char*>(b.data()), b.size());
        if (s.find('\0') != std::string::npos) {
            m_error = true;
            return {};
        }
        return s;
    }

private:
    const uint8_t* Take(size_t n)
    {
        if (m_error || n > m_size - m_pos) {
            m_error = true;
            return nullptr;
        }
        const uint8_t* p = m_data + m_pos;
        m_pos += n;
        return p;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_error = false;
};

class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t>& out)
        : m_out(out)
    {
    }
    void U8(uint8_t v) { m_out.push_back(v); }
    void U16(uint16_t v)
    {
        m_out.push_back(static_cast<uint8_t>(v));
        m_out.push_back(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v)
    {
        uint8_t b[4] = { static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24) };
        m_out.insert(m_out.end(), b, b + 4);
    }
    void Guid(const GUID& g)
    {
        U32(g.Data1);
        U16(g.Data2);
        U16(g.Data3);
        m_out.insert(m_out.end(), g.Data4, g.Data4 + 8);
    }
    void Bytes(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        m_out.insert(m_out.end(), b, b + n);
    }
    void String16(const std::string& s)
    {
        U16(static_cast<uint16_t>(s.size()));
        Bytes(s.data(), s.size());
    }
    size_t Size() const { return m_out.size(); }
    // Overwrites 4 bytes at `offset` (for lengths known only at the end).
    void PatchU32(size_t offset, uint32_t v)
    {
        m_out[offset] = static_cast<uint8_t>(v);
        m_out[offset + 1] = static_cast<uint8_t>(v >> 8);
        m_out[offset + 2] = static_cast<uint8_t>(v >> 16);
        m_out[offset + 3] = static_cast<uint8_t>(v >> 24);
    }

private:
    std::vector<uint8_t>& m_out;
};

inline void StoreU32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline uint32_t LoadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16
        | static_cast<uint32_t>(p[3]) << 24;
}

} // namespace platform::dplay
