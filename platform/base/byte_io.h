// Little-endian byte reader and writer for fixed wire and disk layouts.
//
// Both carry a sticky error: a read or write that does not fit sets it, does
// not move the position and yields zeros (or an empty view), and every later
// call fails the same way, so a parser is a straight list of reads followed by
// one check of Ok().
//
//   ByteReader r(bytes);            ByteWriter w(buffer);   // fixed size
//   uint32_t a = r.U32();           w.U32(a);
//   std::string s = r.String16(n);  w.String16(s);
//   if (!r.Ok()) refuse;            if (!w.Ok()) refuse;
//
// A writer either fills a caller's fixed buffer or appends to a vector (frames
// whose length is known only once written); only the fixed form can fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::base {

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes)
        : m_bytes(bytes)
    {
    }
    ByteReader(const uint8_t* data, size_t size)
        : m_bytes(data, size)
    {
    }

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
    // Copies `size` bytes to `out`; on a short input fills `out` with zeros.
    void Bytes(void* out, size_t size)
    {
        const uint8_t* p = Take(size);
        if (size == 0)
            return;
        if (p)
            std::memcpy(out, p, size);
        else
            std::memset(out, 0, size);
    }
    // `size` bytes in place; an empty view on a short input.
    std::span<const uint8_t> Bytes(size_t size)
    {
        const uint8_t* p = Take(size);
        return p ? std::span<const uint8_t>(p, size) : std::span<const uint8_t>();
    }
    // Everything not read yet (empty after an error).
    std::span<const uint8_t> Rest() { return Bytes(Remaining()); }
    void Skip(size_t size) { (void)Take(size); }
    // A u16 length, then that many bytes of text. Refused (sticky error, empty
    // result) above `maxLength` or when the text holds a zero byte: names
    // travel without a terminator, so a zero inside is a forged length.
    std::string String16(size_t maxLength)
    {
        const uint16_t size = U16();
        if (size > maxLength) {
            Fail();
            return {};
        }
        const auto bytes = Bytes(size);
        if (!Ok())
            return {};
        std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (text.find('\0') != std::string::npos) {
            Fail();
            return {};
        }
        return text;
    }

    // Marks the input bad (a field read fine but holds a refused value).
    void Fail() { m_ok = false; }
    [[nodiscard]] bool Ok() const { return m_ok; }
    size_t Position() const { return m_pos; }
    // Bytes left to read; 0 once the error is set, so a loop until AtEnd stops.
    size_t Remaining() const { return m_ok ? m_bytes.size() - m_pos : 0; }
    bool AtEnd() const { return Remaining() == 0; }

private:
    const uint8_t* Take(size_t size)
    {
        if (!m_ok || size > m_bytes.size() - m_pos) {
            m_ok = false;
            return nullptr;
        }
        const uint8_t* p = m_bytes.data() + m_pos;
        m_pos += size;
        return p;
    }

    std::span<const uint8_t> m_bytes;
    size_t m_pos = 0;
    bool m_ok = true;
};

class ByteWriter {
public:
    // Fills `bytes`; a write past its end sets the sticky error.
    explicit ByteWriter(std::span<uint8_t> bytes)
        : m_fixed(bytes)
    {
    }
    // Appends to `out`, which grows as needed.
    explicit ByteWriter(std::vector<uint8_t>& out)
        : m_grow(&out)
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
        const auto* b = static_cast<const uint8_t*>(in);
        if (m_grow) {
            if (size > 0)
                m_grow->insert(m_grow->end(), b, b + size);
            m_pos += size;
            return;
        }
        if (!m_ok || size > m_fixed.size() - m_pos) {
            m_ok = false;
            return;
        }
        if (size > 0)
            std::memcpy(m_fixed.data() + m_pos, b, size);
        m_pos += size;
    }
    // A u16 length, then the text. The caller keeps `text` within its limit
    // (at most 65535 bytes); a longer text sets the sticky error.
    void String16(std::string_view text)
    {
        if (text.size() > UINT16_MAX) {
            m_ok = false;
            return;
        }
        U16(static_cast<uint16_t>(text.size()));
        Bytes(text.data(), text.size());
    }

    [[nodiscard]] bool Ok() const { return m_ok; }
    // Bytes written by this writer.
    size_t Position() const { return m_pos; }

private:
    std::span<uint8_t> m_fixed;
    std::vector<uint8_t>* m_grow = nullptr;
    size_t m_pos = 0;
    bool m_ok = true;
};

// Little-endian helpers for a single word in a buffer the caller has sized.
inline uint32_t LoadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16
        | static_cast<uint32_t>(p[3]) << 24;
}
inline void StoreU32(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

} // namespace platform::base
