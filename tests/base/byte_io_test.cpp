// The shared byte reader and writer: a record written field by field reads
// back the same, every truncation is refused without reading past the input,
// and a refused field keeps the error for the rest of the parse.
#include "platform/base/byte_io.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::base::ByteReader;
using platform::base::ByteWriter;

// A record using every kind of field.
struct Sample {
    uint8_t kind = 0;
    uint16_t port = 0;
    uint32_t id = 0;
    std::array<uint8_t, 5> tag {};
    std::string name;
};

// Longest name Read accepts; the five letters of the sample name fit.
constexpr size_t NAME_LIMIT = 32;

// Fields carry no tags, so Write and Read must keep the same order and widths.
void Write(ByteWriter& w, const Sample& s)
{
    w.U8(s.kind);
    w.U16(s.port);
    w.U32(s.id);
    w.Bytes(s.tag.data(), s.tag.size());
    // A two-byte little-endian length and then the bytes with no terminator: for the sample, 5, 0
    // and then five letters.
    w.String16(s.name);
}

Sample Read(ByteReader& r)
{
    Sample s;
    s.kind = r.U8();
    s.port = r.U16();
    s.id = r.U32();
    r.Bytes(s.tag.data(), s.tag.size());
    s.name = r.String16(NAME_LIMIT);
    return s;
}

// Every multi-byte field has distinct bytes, so the order shows: 0xBEEF is laid as EF BE and
// 0x01020304 as 04 03 02 01.
const Sample SAMPLE { 0x7F, 0xBEEF, 0x01020304, { 1, 2, 3, 4, 5 }, "Quarn" };
// 1 + 2 + 4 + 5 + 2 + 5 bytes, little-endian.
constexpr std::array<uint8_t, 19> SAMPLE_BYTES { 0x7F, 0xEF, 0xBE, 0x04, 0x03, 0x02, 0x01, 1, 2, 3, 4, 5, 5,
    0, 'Q', 'u', 'a', 'r', 'n' };
static_assert(SAMPLE_BYTES.size() == 19);

TEST(ByteIo, FixedAndGrowingWritersLayTheSameLittleEndianBytes)
{
    std::vector<uint8_t> grown;
    ByteWriter growing(grown);
    Write(growing, SAMPLE);
    EXPECT_TRUE(growing.Ok());
    EXPECT_EQ(grown, std::vector<uint8_t>(SAMPLE_BYTES.begin(), SAMPLE_BYTES.end()));

    // Exactly 19 bytes, so Position ends at the buffer's size with no space left over.
    std::array<uint8_t, SAMPLE_BYTES.size()> fixed {};
    ByteWriter filling(fixed);
    Write(filling, SAMPLE);
    EXPECT_TRUE(filling.Ok());
    EXPECT_EQ(filling.Position(), fixed.size());
    EXPECT_EQ(fixed, SAMPLE_BYTES);

    ByteReader reader(fixed);
    Sample back = Read(reader);
    ASSERT_TRUE(reader.Ok());
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(back.kind, SAMPLE.kind);
    EXPECT_EQ(back.port, SAMPLE.port);
    EXPECT_EQ(back.id, SAMPLE.id);
    EXPECT_EQ(back.tag, SAMPLE.tag);
    EXPECT_EQ(back.name, SAMPLE.name);
}

TEST(ByteIo, EveryTruncationIsRefusedWithoutReadingPastTheInput)
{
    // Sizes 0 to 18 each cut the record somewhere; every one must fail with the position never
    // past the input.
    for (size_t size = 0; size < SAMPLE_BYTES.size(); ++size) {
        SCOPED_TRACE(size);
        // An exact-size heap copy, so the address sanitizer sees any over-read.
        auto copy = std::make_unique<uint8_t[]>(size);
        std::copy_n(SAMPLE_BYTES.begin(), size, copy.get());
        ByteReader reader(copy.get(), size);
        Sample back = Read(reader);
        EXPECT_FALSE(reader.Ok());
        EXPECT_LE(reader.Position(), size);
        // After a failure the reader reports no bytes remaining and is at its end, even when
        // Position is below size.
        EXPECT_EQ(reader.Remaining(), 0u);
        EXPECT_TRUE(reader.AtEnd());
        // The name is the last field, so every truncation reaches it after an earlier failure and
        // reads "".
        EXPECT_EQ(back.name, "");
    }
}

TEST(ByteIo, EveryShortFixedBufferIsRefusedWithoutWritingPastIt)
{
    for (size_t size = 0; size < SAMPLE_BYTES.size(); ++size) {
        SCOPED_TRACE(size);
        auto buffer = std::make_unique<uint8_t[]>(size);
        // A span over the heap buffer makes the writer fixed-size: a short buffer fails instead of
        // growing.
        ByteWriter writer(std::span<uint8_t>(buffer.get(), size));
        Write(writer, SAMPLE);
        EXPECT_FALSE(writer.Ok());
        EXPECT_LE(writer.Position(), size);
    }
}

TEST(ByteIo, AFailedReadYieldsZerosAndTheErrorSticks)
{
    const uint8_t bytes[] = { 0xAA, 0xBB, 0xCC };
    ByteReader reader(bytes, sizeof bytes);
    // U32 needs four bytes and only three are there: it returns 0 and does not move the position.
    EXPECT_EQ(reader.U32(), 0u); // one byte short
    EXPECT_FALSE(reader.Ok());
    EXPECT_EQ(reader.Position(), 0u); // nothing taken
    EXPECT_EQ(reader.U8(), 0u); // would fit, but the error holds
    uint8_t out[2] = { 9, 9 };
    // A failed Bytes call writes zeros into the output, replacing the 9s.
    reader.Bytes(out, sizeof out);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 0u);
    EXPECT_TRUE(reader.Bytes(1).empty());
    EXPECT_TRUE(reader.Rest().empty());
}

TEST(ByteIo, HostileLengthPrefixedTextsAreRefused)
{
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t limit;
        bool ok;
        std::string text;
    };
    // The length is two little-endian bytes and the limit is inclusive: length 3 with limit 3
    // reads "abc", length 4 is refused. Every refusal returns "".
    const Row rows[] = {
        { "empty text", { 0, 0 }, 8, true, "" },
        { "text at its limit", { 3, 0, 'a', 'b', 'c' }, 3, true, "abc" },
        { "length above the limit", { 4, 0, 'a', 'b', 'c', 'd' }, 3, false, "" },
        { "length past the input", { 9, 0, 'a', 'b' }, 16, false, "" },
        { "largest length, nothing behind", { 0xFF, 0xFF }, 0xFFFF, false, "" },
        { "zero byte inside", { 3, 0, 'a', 0, 'c' }, 8, false, "" },
        { "length cut in half", { 3 }, 8, false, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto copy = std::make_unique<uint8_t[]>(row.bytes.size());
        std::copy(row.bytes.begin(), row.bytes.end(), copy.get());
        ByteReader reader(copy.get(), row.bytes.size());
        EXPECT_EQ(reader.String16(row.limit), row.text);
        EXPECT_EQ(reader.Ok(), row.ok);
    }
}

TEST(ByteIo, ATextTooLongForItsLengthFieldIsRefusedByTheWriter)
{
    std::vector<uint8_t> out;
    ByteWriter writer(out);
    // 0x10000 is one more than the largest 16-bit length, 65535.
    writer.String16(std::string(0x10000, 'x'));
    EXPECT_FALSE(writer.Ok());
    EXPECT_TRUE(out.empty()); // no length that would misframe the rest
}

TEST(ByteIo, WordHelpersAreLittleEndian)
{
    uint8_t word[4] = {};
    platform::base::StoreU32(word, 0xA1B2C3D4);
    // Lowest byte first: 0xA1B2C3D4 puts D4 at index 0 and A1 at index 3.
    EXPECT_EQ(word[0], 0xD4);
    EXPECT_EQ(word[3], 0xA1);
    EXPECT_EQ(platform::base::LoadU32(word), 0xA1B2C3D4u);
}

} // namespace
