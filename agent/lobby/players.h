// The local player's identity: the active screen-name record read from the
// game's files, the status published to the session, and the local name.
#pragma once

#include "protocol/wire/packet.h"

#include <string>

namespace agent::lobby {

// Reads the active screen-name record into the local player information
// record. 1 when read, 0 otherwise.
[[nodiscard]] int ReadActiveRecord();
// Composes the local published data (status text and ranking), shows it in
// the local row and publishes it while the session runs.
void SetPlayerData();
// The status text SetPlayerData would publish now.
[[nodiscard]] std::string LocalStatusText();
// The local screen name as currently known.
[[nodiscard]] std::string LocalScreenName();

// Stores the 1864-byte payload of an opponent record in "OrbWeave\\Opponent.scn"
// and sets OPPRECORDREADY. 0 when stored; 1 when the payload is short or the
// file cannot be written.
[[nodiscard]] int WriteOpponentRecord(const agent::packet::WdlPacket& packet);
// Adds 1 to the disconnect rate of the active screen-name record file (a
// missing file is skipped).
void AddDisconnectToActiveRecord();

// Installs the identity services into the interface threads' table.
void InstallPlayers();

} // namespace agent::lobby
