// Reading "Orbweave.ini" and the AutoStart registry value.
#include "agent/state/settings.h"

#include "agent/state/debug_log.h"
#include "agent/state/gpd.h"

#include "platform/kernel/profile.h"
#include "platform/kernel/registry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace agent::core {

namespace {

    // Every debug line this file writes carries this source name.
    constexpr const char* LOG_SOURCE = "Wardling";
    // The value is read into a buffer of this size.
    constexpr size_t AUTOSTART_BUFFER_SIZE = 256;

    // The buffer is one character longer than maxChars, and the result keeps at most maxChars
    // characters whatever length the read reports: for "Server", SERVER_NAME_MAX 511 gives a
    // 512-character buffer and at most 511 characters kept.
    std::string ReadSettingText(const char* key, const char* defaultValue, size_t maxChars)
    {
        std::vector<char> buffer(maxChars + 1);
        size_t length = platform::kernel::GetProfileString(
            SETTINGS_SECTION, key, defaultValue, buffer.data(), buffer.size(), SETTINGS_FILE_NAME);
        return std::string(buffer.data(), std::min(length, maxChars));
    }

    uint16_t ReadPort()
    {
        uint32_t port = platform::kernel::GetProfileInt(
            SETTINGS_SECTION, "Port", DEFAULT_SERVER_PORT, SETTINGS_FILE_NAME);
        // For example, 70000 would become 4464 if it were cut to 16 bits; here it is logged and
        // 27500 is returned instead.
        if (port == 0 || port > 0xFFFF) {
            // Cutting it to 16 bits would quietly aim at some other port.
            char text[96];
            std::snprintf(text, sizeof text, "Invalid Port %d in Orbweave.ini, using %d",
                static_cast<int32_t>(port), DEFAULT_SERVER_PORT);
            WriteDebugString(text, LOG_ERROR, LOG_SOURCE, __LINE__);
            return DEFAULT_SERVER_PORT;
        }
        return static_cast<uint16_t>(port);
    }

} // namespace

int32_t ReadServerSettings(ServerSettings& settings)
{
    // The port and the modem device are read before auto-connect is checked, so they are filled
    // even when the user will be asked.
    settings.port = ReadPort();
    settings.modemDevice = ReadModemDevice();
    // On this path `server` and `autoHost` keep whatever the caller's settings already held.
    if (gpd.m_bAutoConnect.load() == 0)
        return SETTINGS_ASK_USER;
    settings.server = ReadSettingText("Server", DEFAULT_SERVER_HOST, SERVER_NAME_MAX);
    settings.autoHost
        = platform::kernel::GetProfileInt(SETTINGS_SECTION, "AutoHost", 0, SETTINGS_FILE_NAME) != 0;
    return settings.autoHost ? SETTINGS_HOST : SETTINGS_JOIN;
}

std::string ReadModemDevice()
{
    return ReadSettingText("ModemDevice", DEFAULT_MODEM_DEVICE, MODEM_DEVICE_MAX);
}

void SetAutoStart(int on)
{
    // The key is only opened. When the game's key is missing, nothing is stored and nothing is
    // logged.
    auto key = platform::kernel::RegistryKey::Open(AUTOSTART_KEY);
    if (!key)
        return;
    if (!key->SetString(AUTOSTART_VALUE, on ? "on" : "off"))
        WriteDebugString("Unable to store AutoStart settings for OrbWeave.", LOG_ERROR, LOG_SOURCE, __LINE__);
}

int GetAutoStart()
{
    auto key = platform::kernel::RegistryKey::Open(AUTOSTART_KEY);
    if (!key)
        return 0;
    // A missing value reads as "off", so GetAutoStart returns 0.
    std::string text = key->GetString(AUTOSTART_VALUE, AUTOSTART_BUFFER_SIZE).value_or("off");
    // When there is no NUL, find gives npos and min keeps the whole text; "on\0xyz" is cut to
    // "on".
    text.resize(std::min(text.size(), text.find('\0'))); // read as a C string
    // Lowering the case lets "ON" or "On" match "on".
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text == "on" ? 1 : 0;
}

} // namespace agent::core
