// Sounds, the network state the agent window shows, and the four indicators.
#pragma once

#include <cstdint>

namespace agent::lobby {

constexpr uint32_t NETSTATE_OFFLINE = 0;
constexpr uint32_t NETSTATE_CONNECTED = 1;
constexpr uint32_t NETSTATE_USERS = 2;
constexpr uint32_t NETSTATE_OPPONENT = 3;
constexpr uint32_t NETSTATE_DROP = 6;

// Indicator slots.
constexpr uint32_t INDICATOR_CHAT = 0;
constexpr uint32_t INDICATOR_DUEL = 1;
constexpr uint32_t INDICATOR_FRIEND = 2;
constexpr uint32_t INDICATOR_MESSAGE = 3;

// Thread body: plays "OrbWeave\\Sounds\\<name>" when sounds are on.
void PlaySoundThread(const char* fileName);
// Starts a short-lived thread playing a sound.
void PlaySoundAsync(const char* fileName);
void SetNetState(uint32_t state);
// Thread body: after 5 s, settles a drop back to connected or users.
void SettleNetStateThread();
void SetIndicator(uint32_t slot, uint32_t value);

} // namespace agent::lobby
