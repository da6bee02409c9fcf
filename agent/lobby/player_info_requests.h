// The player information records this agent has asked for. The information
// dialog registers each request before it sends WPKT_PLAYER_DATA_REQUEST;
// the dispatcher hands an arriving record over only when its sender was
// asked, and each waiting dialog takes the record of its own player, so a
// late answer, an unasked one or another dialog's answer is never shown.
#pragma once

#include "protocol/wire/player_records.h"

#include <array>
#include <cstdint>
#include <memory>

namespace agent::lobby {

using PlayerInfoBytes = std::array<uint8_t, PLAYER_INFO_RECORD_SIZE>;

// One asked-for record. Made by ExpectPlayerInfo; forgotten when dropped.
class PlayerInfoRequest;

// Registers a request for `playerId`'s record.
[[nodiscard]] std::shared_ptr<PlayerInfoRequest> ExpectPlayerInfo(uint32_t playerId);
// Hands a received record from `sender` to every waiting request for that
// player. False when nobody asked that player (the record is then ignored).
bool DeliverPlayerInfo(uint32_t sender, const PlayerInfoBytes& record);
// Waits up to `timeoutMs` for the request's record. Results:
enum class PlayerInfoWait {
    Arrived = 0, // `record` holds it
    TimedOut, // nothing came in time; the request is withdrawn
    Cancelled, // CancelPlayerInfo or CancelAllPlayerInfo ended the wait
};
[[nodiscard]] PlayerInfoWait WaitForPlayerInfo(
    const std::shared_ptr<PlayerInfoRequest>& request, uint32_t timeoutMs, PlayerInfoBytes& record);
// Ends one wait at once (its dialog closed), or every wait (the program ends).
void CancelPlayerInfo(const std::shared_ptr<PlayerInfoRequest>& request);
void CancelAllPlayerInfo();

} // namespace agent::lobby
