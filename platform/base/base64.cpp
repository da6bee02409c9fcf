// Base64 in both directions.
#include "platform/base/base64.h"

namespace platform::base {

namespace {

    // Indexing this string by a 6-bit value gives its character; ValueOf below is its inverse.
    constexpr char BASE64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    // Maps a character back to its 6-bit value, or -1 for anything outside the alphabet, including
    // an '=' that DecodeBase64 did not strip as padding.
    int ValueOf(char c)
    {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    }

} // namespace

std::string EncodeBase64(std::span<const uint8_t> data)
{
    std::string out;
    // Each started group of three bytes becomes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((data.size() + 2) / 3 * 4);
    for (size_t i = 0; i < data.size(); i += 3) {
        // Packs up to three bytes into a 24-bit group, with missing bytes as zero. One byte 0x4D
        // gives n = 0x4D0000, whose top six-bit groups 19 and 16 become "TQ", followed by "==".
        uint32_t n = static_cast<uint32_t>(data[i]) << 16;
        if (i + 1 < data.size())
            n |= static_cast<uint32_t>(data[i + 1]) << 8;
        if (i + 2 < data.size())
            n |= data[i + 2];
        out += BASE64_ALPHABET[(n >> 18) & 63];
        out += BASE64_ALPHABET[(n >> 12) & 63];
        out += i + 1 < data.size() ? BASE64_ALPHABET[(n >> 6) & 63] : '=';
        out += i + 2 < data.size() ? BASE64_ALPHABET[n & 63] : '=';
    }
    return out;
}

std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text)
{
    // Padding only at the very end, at most two characters of it.
    size_t padding = 0;
    while (!text.empty() && text.back() == '=' && padding < 2) {
        text.remove_suffix(1);
        ++padding;
    }
    // A single leftover character holds only 6 bits, never a whole byte. With padding, characters
    // plus '=' must fill whole groups of four, so "QQ=" (2 + 1) is refused.
    if (text.size() % 4 == 1 || (padding && (text.size() + padding) % 4 != 0))
        return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v = ValueOf(c);
        if (v < 0)
            return std::nullopt;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        if (++count == 4) {
            out.push_back(uint8_t(bits >> 16));
            out.push_back(uint8_t(bits >> 8));
            out.push_back(uint8_t(bits));
            bits = 0;
            count = 0;
        }
    }
    // Two leftover characters hold 12 bits, of which the top 8 are one byte. Three hold 18 bits,
    // or two bytes. The low 4 or 2 bits are discarded.
    if (count == 2) {
        out.push_back(uint8_t(bits >> 4));
    } else if (count == 3) {
        out.push_back(uint8_t(bits >> 10));
        out.push_back(uint8_t(bits >> 2));
    }
    return out;
}

} // namespace platform::base
