// Reliable delivery of the game's duel packets on top of the session's
// guaranteed send: game packets (WAPP_GAME) are numbered and kept for
// resending, filed by number on arrival and handed to the game strictly in
// order; a missing number is asked for again once per turn until it comes
// or the limit drops the duel. Also the synchronisation handshake.
#pragma once

#include "protocol/wire/packet.h"

#include <cstdint>
#include <span>

namespace agent::packet {

// Results of TakeNextInOrder.
constexpr int TAKE_DELIVERED = 0;
constexpr int TAKE_NOTHING = 4;
// The number was filed as skipped (it arrived too large for the game): the
// caller goes on with the next number; the record stays empty.
constexpr int TAKE_SKIPPED = 5;

// The most data a game packet may carry: what the interface block's in and
// out areas hold.
constexpr uint32_t GAME_PACKET_MAX_DATA = 13312;

// How often SynchronizeWithOpponent looks at whether it should stop waiting
// (the opponent left, the session ended, the agent shuts down), in ms.
constexpr uint32_t SYNC_WAIT_SLICE_MS = 100;

// Sends `packet` to `destination`, numbering and keeping a game packet first.
// 0 when handed to the session; the caller keeps its packet. A game packet
// larger than GAME_PACKET_MAX_DATA is refused (non-zero) before it is
// numbered, so the opponent never waits for a number it could not deliver.
[[nodiscard]] int SendPacket(WdlPacket& packet, uint32_t destination);
// Sends an agent packet (WAPP_AGENT) to each of `destinations` in turn, as
// SendPacket to each would; a game packet is numbered once per copy the same
// way. Returns how many copies were not handed to the session.
int SendPacketToEach(WdlPacket& packet, std::span<const uint32_t> destinations);
// Sends without numbering (answers a resend request); the result is not used.
void ResendPacket(WdlPacket& packet, uint32_t destination);
// Takes game packet `number` into the empty record `packet`: TAKE_DELIVERED,
// TAKE_SKIPPED (the number was filed as skipped and is now taken), or
// TAKE_NOTHING (after asking again for a missing number, or dropping the duel
// at the limit).
[[nodiscard]] int TakeNextInOrder(WdlPacket& packet, uint32_t number);
// Sends `code` to the opponent and waits for its code, which goes into the
// block's m_nSyncReply with SYNCDONE. 0 when the codes match, 1 otherwise,
// also when the wait ends because the opponent, the session or the agent went.
[[nodiscard]] int SynchronizeWithOpponent(int32_t code);

// Installs SendPacket, TakeNextInOrder and SynchronizeWithOpponent into the
// interface threads' services and the message store's send seam.
void InstallReliableDelivery();

} // namespace agent::packet
