// The duel link with a registered opponent: registering and unregistering it,
// the sequence counters of the numbered game packets, and posting a duel's
// outcome into the local record.
#pragma once

#include "agent/packet/packet.h"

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

// Face picture payload: the destination name field, the length, the bytes.
constexpr size_t FACE_NAME_FIELD_SIZE = 261;
constexpr size_t FACE_HEADER_SIZE = 265;
// Largest face picture sent or stored, in bytes (well above any real one,
// well below what the session carries).
constexpr uint32_t FACE_PICTURE_MAX_BYTES = 128 * 1024;

// Sends the local face picture "playface\\<name>.pic" to the opponent with
// AppID `appClass`. 0 when a packet was built, 1 otherwise.
int SendFacePicture(uint32_t appClass);
// Stores a received face picture. Only "Orbweave\\Opponent.pic" is written,
// and only bytes the payload holds: any other name, or a length past the
// payload, is refused. 0 when stored, 1 otherwise.
int WriteFacePicture(const agent::packet::WdlPacket& packet);

// Installs the link operations into the interface threads' services.
void InstallDuelLink();

} // namespace agent::lobby
