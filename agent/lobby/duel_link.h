// The duel link with a registered opponent: registering and unregistering it,
// the sequence counters of the numbered game packets, and posting a duel's
// outcome into the local record.
#pragma once

#include <cstdint>

namespace agent::lobby {

constexpr const char* OPPONENT_PICTURE_FILE = "Orbweave\\Opponent.pic";

void RegisterOpponent(uint32_t playerId, const char* name);
// Ends the link; with notify 1 the opponent is told (WPKT_DUEL_UNREGISTER).
void UnregisterOpponent(int notify);
void ResetSequenceCounters();
// Accounts a duel outcome (GC_OUTCOME_...) when a duel is active and an
// opponent registered; returns `playerId` then, else 0.
uint32_t PostOutcome(uint32_t code, uint32_t playerId);

// Installs the link operations into the interface threads' services.
void InstallDuelLink();

} // namespace agent::lobby
