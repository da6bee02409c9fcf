// What names the agent's session on the wire: every agent and the lobby server
// host or join only sessions of this application, name and protocol version.
#pragma once

#include "platform/dplay/dplay.h"

#include <cstdint>

namespace agent::packet {

// {4CE2E1A0-E276-11D0-AF68-0020AF3F3CE1}
constexpr platform::dplay::GUID ORBWEAVE_APPLICATION_GUID { 0x4CE2E1A0, 0xE276, 0x11D0,
    { 0xAF, 0x68, 0x00, 0x20, 0xAF, 0x3F, 0x3C, 0xE1 } };
constexpr const char* ORBWEAVE_SESSION_NAME = "Quarn: The Conclave";
// Carried in the session description's first user field; a joiner of another
// version is asked whether to go on.
constexpr uint32_t SESSION_PROTOCOL_VERSION = 0x01003500;

} // namespace agent::packet
