// The ids the session never gives a player.
#include "platform/base/player_id.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(PlayerId, OnlyTheFourMarkersAreReserved)
{
    struct Row {
        uint32_t id;
        bool reserved;
    };
    // The rows cover the four reserved values, the first unreserved value above them, and the
    // values just below the top bit and just below the maximum.
    const Row rows[] = {
        { 0, true },
        { 1, true },
        { 2, true },
        { 0xFFFFFFFFu, true },
        { 3, false },
        { 0x7FFFFFFFu, false },
        { 0xFFFFFFFEu, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(platform::base::IsReservedPlayerId(row.id), row.reserved);
    }
}

} // namespace
