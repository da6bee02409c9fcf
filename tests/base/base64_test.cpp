// Base64 both ways: the standard test vectors, and every length round trips
// through the strict decoder.
#include "platform/base/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::base::DecodeBase64;
using platform::base::EncodeBase64;

TEST(Base64, StandardVectorsEncodeAndDecode)
{
    struct Row {
        const char* plain;
        const char* encoded;
    };
    // Each byte count pads the last group differently: one byte gives two characters and "==", two
    // give three and "=", three give four with no padding.
    const Row rows[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.plain);
        std::string plain(row.plain);
        std::vector<uint8_t> bytes(plain.begin(), plain.end());
        EXPECT_EQ(EncodeBase64(bytes), row.encoded);
        auto decoded = DecodeBase64(row.encoded);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, bytes);
    }
}

TEST(Base64, EveryLengthAndByteValueRoundTrips)
{
    std::vector<uint8_t> bytes;
    // Lengths 0 to 258 cover every remainder modulo 3 many times, and byte 255 - n for n from 0 to
    // 255 gives each value once.
    for (size_t n = 0; n <= 258; ++n) {
        SCOPED_TRACE(n);
        std::string text = EncodeBase64(bytes);
        // Padding always completes the last group, so the encoded length is a multiple of 4.
        EXPECT_EQ(text.size() % 4, 0u);
        auto back = DecodeBase64(text);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, bytes);
        bytes.push_back(static_cast<uint8_t>(255 - n)); // all 256 values appear
    }
}

} // namespace
