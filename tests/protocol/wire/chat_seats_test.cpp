// The chat seat table's wire form: round trip, truncations, and the hostile
// tables a peer could send.
#include "protocol/wire/chat_seats.h"

#include "protocol/wire/player_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace agent::lobby;

namespace {

// Seats 0, 3 and 9 are in use with distinct ids, and seat 0 holds the host; FifteenCharName is the
// longest name a 16-byte field can hold with its terminator.
ChatSeatTable SampleTable()
{
    ChatSeatTable table;
    table[0] = { 1, {}, 0x1111 };
    SetFieldText(table[0].szName, "Host");
    table[3] = { 1, {}, 0x3333 };
    SetFieldText(table[3].szName, "FifteenCharName");
    table[9] = { 1, {}, 0x9999 };
    SetFieldText(table[9].szName, "Last");
    return table;
}

// Writes value little-endian, so 0x3333 becomes the bytes 33 33 00 00.
void PutU32(std::array<uint8_t, CHAT_SEAT_TABLE_SIZE>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// There are ten seats of 24 bytes each: an in-use word at 0, a 16-byte name at 4 and an id at 20.
// bytes[20] is 0x11, the low byte of 0x1111, and 9 * 24 + 21 is the second byte of seat 9's id
// 0x9999.
TEST(ChatSeats, LayoutAndRoundTrip)
{
    auto bytes = SerialiseChatSeatTable(SampleTable());
    static_assert(sizeof(bytes) == 240);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[4]), "Host");
    EXPECT_EQ(bytes[20], 0x11);
    EXPECT_EQ(bytes[3 * 24], 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[3 * 24 + 4]), "FifteenCharName");
    EXPECT_EQ(bytes[9 * 24 + 21], 0x99);

    ChatSeatTable back;
    ASSERT_EQ(ParseChatSeatTable(bytes, back), SeatTableResult::Ok);
    // Parsing and serialising again must give back the same 240 bytes.
    EXPECT_EQ(SerialiseChatSeatTable(back), bytes);
}

TEST(ChatSeats, EveryOtherLengthIsRefused)
{
    auto bytes = SerialiseChatSeatTable(SampleTable());
    ChatSeatTable out = SampleTable();
    // Every length from 0 to 241 is tried except the exact 240; 241 is one byte too many.
    for (size_t length = 0; length <= bytes.size() + 1; ++length) {
        if (length == bytes.size())
            continue;
        SCOPED_TRACE(length);
        // An exact-size heap copy, so a read past it is seen by the sanitizer.
        auto copy = std::make_unique<uint8_t[]>(length == 0 ? 1 : length);
        // For length 241 the extra byte stays zero, because make_unique value-initialises the
        // array.
        std::memcpy(copy.get(), bytes.data(), std::min(length, bytes.size()));
        EXPECT_EQ(ParseChatSeatTable({ copy.get(), length }, out), SeatTableResult::WrongSize);
    }
    EXPECT_EQ(SerialiseChatSeatTable(out), bytes); // left unchanged
}

TEST(ChatSeats, HostileTablesAreRefused)
{
    using Bytes = std::array<uint8_t, CHAT_SEAT_TABLE_SIZE>;
    struct Row {
        const char* name;
        std::function<void(Bytes&)> spoil;
        SeatTableResult expected;
    };
    // Each row spoils one field of the sample: an in-use word of 2 or all ones, a name with no
    // terminator, an in-use seat with an empty name or id 0, an id used twice, or an empty host
    // seat 0.
    const Row rows[] = {
        { "in use word 2", [](Bytes& b) { PutU32(b, 3 * 24, 2); }, SeatTableResult::BadInUse },
        { "in use word of a free seat 0xFFFFFFFF", [](Bytes& b) { PutU32(b, 5 * 24, 0xFFFFFFFF); },
            SeatTableResult::BadInUse },
        { "name fills its field", [](Bytes& b) { std::memset(&b[3 * 24 + 4], 'A', 16); },
            SeatTableResult::NameNotTerminated },
        { "empty name", [](Bytes& b) { b[9 * 24 + 4] = 0; }, SeatTableResult::EmptyName },
        { "player id 0", [](Bytes& b) { PutU32(b, 3 * 24 + 20, 0); }, SeatTableResult::ZeroId },
        { "same player twice", [](Bytes& b) { PutU32(b, 9 * 24 + 20, 0x3333); },
            SeatTableResult::DuplicateId },
        { "host seat empty", [](Bytes& b) { std::memset(&b[0], 0, 24); }, SeatTableResult::NoHost },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes bytes = SerialiseChatSeatTable(SampleTable());
        row.spoil(bytes);
        ChatSeatTable out;
        EXPECT_EQ(ParseChatSeatTable(bytes, out), row.expected);
        EXPECT_EQ(out[0].dwInUse, 0u); // left unchanged
    }
}

TEST(ChatSeats, FreeSeatsComeOutEmptyWhateverTheyHeld)
{
    auto bytes = SerialiseChatSeatTable(SampleTable());
    // Seat 5 is free but carries a stale, unterminated name and an id.
    std::memset(&bytes[5 * 24 + 4], 'Z', 16);
    // The id on a free seat is not checked as it would be on an in-use seat, so the parse still
    // succeeds.
    PutU32(bytes, 5 * 24 + 20, 0x5555);
    ChatSeatTable out;
    ASSERT_EQ(ParseChatSeatTable(bytes, out), SeatTableResult::Ok);
    // A free seat's id and name are cleared in the parsed table instead of copied.
    EXPECT_EQ(out[5].dpid, 0u);
    EXPECT_EQ(FieldText(out[5].szName), "");
}

TEST(ChatSeats, ParticipantListShowsTheHostLast)
{
    // Names run from the highest in-use seat down, so seat 9, then seat 3, then host seat 0; a
    // table with no seat in use gives no names.
    std::vector<std::string> expected { "Last", "FifteenCharName", "Host" };
    EXPECT_EQ(ParticipantNames(SampleTable()), expected);
    EXPECT_TRUE(ParticipantNames(ChatSeatTable {}).empty());
}

} // namespace
