// The agent's key pair, kept in the game folder as "Orbweave.key": the 64
// bytes of an Ed25519 secret key in libsodium's form (the seed, then the
// public key), readable only by the user. It is made on the first connection
// with nothing asked of the player, and it is what makes the player's screen
// names the player's own on a lobby server; so a file that is there but
// cannot be used is reported and never replaced: the player decides.
#pragma once

#include "platform/dplay/identity.h"

#include <string_view>

namespace agent::net {

inline constexpr std::string_view KEY_FILE_NAME = "Orbweave.key";

enum class KeyFileStatus {
    Loaded, // read and sound
    Made, // there was none: a new one was made and kept
    Unreadable, // there, but it cannot be read
    WrongSize, // not 64 bytes
    Corrupt, // 64 bytes whose public half is not the seed's
    NotWritten, // there was none, and the new one could not be kept
};

struct KeyFile {
    KeyFileStatus status = KeyFileStatus::Unreadable;
    platform::dplay::Identity identity; // valid for Loaded and Made
};

// Reads the key file at `programPath`, or makes one when there is none.
// Never writes over a file that is there.
[[nodiscard]] KeyFile LoadOrMakeKeyFile(std::string_view programPath = KEY_FILE_NAME);

// The key for this connection attempt, put into the options the session
// objects are made with. False when the key file cannot be used: then one
// log line and one notice ("KEYFILE") say so, once until the file is good
// again, and the agent stays offline.
[[nodiscard]] bool PrepareIdentity();

} // namespace agent::net
