// Base64 decoding: strict, so a damaged answer is reported, not saved.
#include "app/ctl/base64.h"

namespace ctl {

namespace {

    // Decodes base64 strictly. Up to two trailing '=' are stripped and the length is checked. Each
    // character's 6-bit value is then shifted into an accumulator that yields three bytes per four
    // characters. A last group of two or three characters gives one or two bytes.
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

std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text)
{
    // Padding only at the very end, at most two characters of it.
    size_t padding = 0;
    // With "===" only two are stripped, so the third '=' reaches ValueOf and fails.
    while (!text.empty() && text.back() == '=' && padding < 2) {
        text.remove_suffix(1);
        ++padding;
    }
    // A remainder of one character can hold no byte. With padding the total must be a multiple of
    // 4, so "QQ=" fails and "QQ==" passes.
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
    // Two left characters hold 12 bits, 8 of them data; three hold 18 bits, 16 of data. For
    // example "QQ" is 16*64+16 = 1040, and 1040 >> 4 = 65.
    if (count == 2) {
        out.push_back(uint8_t(bits >> 4));
    } else if (count == 3) {
        out.push_back(uint8_t(bits >> 10));
        out.push_back(uint8_t(bits >> 2));
    }
    return out;
}

} // namespace ctl
