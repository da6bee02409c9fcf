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

// The sounds, in the folder "OrbWeave\\Sounds".
constexpr const char* SOUND_NONET = "Nonet.wav";
constexpr const char* SOUND_NET = "Net.wav";
constexpr const char* SOUND_USERS = "Users.wav";
constexpr const char* SOUND_OPPONENT = "Opponent.wav";
constexpr const char* SOUND_DROP = "Drop.wav";
constexpr const char* SOUND_MESSAGE = "Message.wav";
constexpr const char* SOUND_CHAT = "Chat.wav";
constexpr const char* SOUND_TAUNT = "Taunt.wav";

// How long the "opponent dropped" state shows before it settles, in
// milliseconds: long enough to read, short enough not to hide the lobby state.
constexpr uint32_t NETSTATE_SETTLE_MS = 5000;

// Thread body: plays "OrbWeave\\Sounds\\<name>" when sounds are on. A name
// holding a path separator is refused.
void PlaySoundThread(const char* fileName);
// Starts a short-lived thread playing a sound (the caller never waits for it).
void PlaySoundAsync(const char* fileName);
// Sets the network state, plays its sound when it differs from the state last
// asked for, and repaints the agent window. Ignored entirely while the state
// is NETSTATE_DROP; entering NETSTATE_DROP starts the settle thread.
void SetNetState(uint32_t state);
// Thread body: once the drop has shown for the settle delay, settles it back
// to connected (fewer than two users) or users present, without sound. Does
// nothing when the state is no longer a drop; a newer drop restarts its wait.
void SettleNetStateThread();
// Stores `value` in indicator `slot` (0..3; other slots are ignored).
void SetIndicator(uint32_t slot, uint32_t value);

// Tunes the settle delay (tests); 0 restores NETSTATE_SETTLE_MS.
void SetSettleDelayMs(uint32_t ms);
// Wakes every waiting settle thread and makes it end without changing the
// state; settle threads that start later end at once too (shutdown).
void CancelNetStateSettle();
// Lets settle threads work again after CancelNetStateSettle (tests, restart).
void AllowNetStateSettle();

} // namespace agent::lobby
