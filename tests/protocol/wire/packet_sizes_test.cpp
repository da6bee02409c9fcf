// The table of least packet sizes both ends check before reading a packet.
#include "protocol/wire/chat_seats.h"
#include "protocol/wire/packet_sizes.h"
#include "protocol/wire/packet_types.h"
#include "protocol/wire/player_records.h"

#include <gtest/gtest.h>

namespace {

using namespace agent::packet;

// The codes whose packets carry fixed fields; every other code of the table
// has no least size.
struct Least {
    uint32_t code;
    // The fewest data bytes a packet of this code must carry.
    uint32_t minimum;
    // When true, a packet with no data at all is also allowed, as for the stat rank request below.
    bool emptyForm;
};
constexpr Least LEAST[] = {
    { WPKT_SYNC, 4, false },
    { WPKT_SYNC2, 4, false },
    { WPKT_RESEND_REQUEST, 4, false },
    { WPKT_DUEL_PLAYER_RECORD, 1864, false },
    { WPKT_OPPONENT_TEST, 4, true },
    { WPKT_CHAT_SEATS, 240, false },
    { WPKT_BOOTED, 4, false },
    { WPKT_PLAYER_DATA, 1632, false },
    { WPKT_USER_COUNT, 4, false },
    { WPKT_STAT_RANK, 20, true },
    { WPKT_STATUS_UPDATE, 20, false },
    { WPKT_FACE_PICTURE, 265, false },
};

TEST(PacketSizes, TheTableHoldsTheLayoutsLeastSizes)
{
    // These asserts tie the table's sizes for the duel record, player data and chat seats to the
    // record layouts.
    static_assert(agent::lobby::SCREEN_NAME_RECORD_SIZE == 1864);
    static_assert(agent::lobby::PLAYER_INFO_RECORD_SIZE == 1632);
    static_assert(agent::lobby::CHAT_SEAT_TABLE_SIZE == 240);
    EXPECT_EQ(PacketSizeRules().size(), 43u) << "every handled code, WPKT_INVALID aside";
    for (const PacketSizeRule& rule : PacketSizeRules()) {
        SCOPED_TRACE(rule.name);
        // A code missing from LEAST expects minimum 0 and no empty form.
        Least expected { rule.typeCode, 0, false };
        for (const Least& least : LEAST)
            if (least.code == rule.typeCode)
                expected = least;
        EXPECT_EQ(rule.minimum, expected.minimum);
        EXPECT_EQ(rule.emptyForm, expected.emptyForm);
        // The lookup must return the table's own entry, not a copy.
        EXPECT_EQ(FindPacketSizeRule(rule.typeCode), &rule);
    }
}

TEST(PacketSizes, PacketSizeAllowedJudgesOnlyCodesOfTheTable)
{
    struct Row {
        const char* name;
        uint32_t code;
        size_t size;
        bool allowed;
    };
    // Sync needs 4 bytes and accepts more; stat rank takes 0 or at least 20 but not 1; codes
    // without a least size, codes outside the table and the invalid code are allowed at any size.
    const Row rows[] = {
        { "sync one byte short", WPKT_SYNC, 3, false },
        { "sync without data", WPKT_SYNC, 0, false },
        { "sync whole", WPKT_SYNC, 4, true },
        { "sync longer", WPKT_SYNC, 5, true },
        { "stat rank request", WPKT_STAT_RANK, 0, true },
        { "stat rank one byte", WPKT_STAT_RANK, 1, false },
        { "stat rank answer", WPKT_STAT_RANK, 20, true },
        { "ping with data", WPKT_PING, 9, true },
        { "empty text", WPKT_CHAT_TEXT, 0, true },
        { "code outside the table", 0x05000002, 0, true },
        { "invalid code", WPKT_INVALID, 0, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PacketSizeAllowed(row.code, row.size), row.allowed);
    }
    // Codes outside the table have no rule at all, which is why any size passes for them.
    EXPECT_EQ(FindPacketSizeRule(0x05000002), nullptr);
    EXPECT_EQ(FindPacketSizeRule(WPKT_INVALID), nullptr);
}

} // namespace
