// The local player's identity: the active screen-name record read from the
// game's files, the status published to the session, and the local name.
#pragma once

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

// Installs the identity services into the interface threads' table.
void InstallPlayers();

} // namespace agent::lobby
