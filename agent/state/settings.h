// The settings file "Orbweave.ini" (lobby server, port, host or join, modem
// device) and the AutoStart value the game's shell keeps in the registry.
#pragma once

#include <cstdint>
#include <string>

namespace agent::core {

constexpr const char* SETTINGS_FILE_NAME = "Orbweave.ini";
constexpr const char* SETTINGS_SECTION = "Orbweave";
constexpr uint16_t DEFAULT_SERVER_PORT = 27500;
// With no settings file the agent looks for a lobby on this machine, so a
// fresh installation never talks to a host nobody chose.
constexpr const char* DEFAULT_SERVER_HOST = "localhost";
constexpr const char* DEFAULT_MODEM_DEVICE = "/dev/ttyS0";
// Longest server name kept (the rest of a longer value is cut).
constexpr size_t SERVER_NAME_MAX = 511;
constexpr size_t MODEM_DEVICE_MAX = 255;

// Results of ReadServerSettings: the ids of the connection dialog's buttons.
constexpr int32_t SETTINGS_ASK_USER = -1;
constexpr int32_t SETTINGS_HOST = 1172;
constexpr int32_t SETTINGS_JOIN = 1173;

struct ServerSettings {
    uint16_t port = DEFAULT_SERVER_PORT;
    std::string server = DEFAULT_SERVER_HOST;
    bool autoHost = false;
    std::string modemDevice = DEFAULT_MODEM_DEVICE;
};

// Reads "Orbweave.ini" in the current folder into `settings`. Returns
// SETTINGS_ASK_USER (-1) when auto-connect is off (only the port and the modem
// device are read then), else SETTINGS_HOST (1172) when "AutoHost" is non-zero
// or SETTINGS_JOIN (1173). A port outside 1..65535 is logged and the default
// used.
int32_t ReadServerSettings(ServerSettings& settings);
// The serial device of the modem connection ("ModemDevice").
std::string ReadModemDevice();

// The game's registry key and the agent's value in it.
constexpr const char* AUTOSTART_KEY = "Software\\Halvorsoft\\Quarn: The Conclave";
constexpr const char* AUTOSTART_VALUE = "OrbWeave";

// Stores "on" or "off". Does nothing when the game's key does not exist (the
// agent never creates it); logs a failed store.
void SetAutoStart(int on);
// 1 when the stored value reads "on" in any case, else 0 (also when the key or
// value is missing).
int GetAutoStart();

} // namespace agent::core
