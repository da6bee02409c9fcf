// The player-id rule every module shares: 0, 1, 2 and 0xFFFFFFFF are used as
// destinations and markers (the system sender, "all players", the agent's own
// special addresses, "being created"), so the session never gives them to a
// player.
#pragma once

#include <cstdint>

namespace platform::base {

// True for the ids that are never a player's.
[[nodiscard]] constexpr bool IsReservedPlayerId(uint32_t id)
{
    return id <= 2 || id == 0xFFFFFFFFu;
}

} // namespace platform::base
