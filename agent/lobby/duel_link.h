// The duel link with a registered opponent: registering and unregistering it,
// the sequence counters of the numbered game packets, posting a duel's
// outcome into the local record, and the handlers of the duel packets that
// set the link up and take it down.
#pragma once

#include "agent/packet/packet.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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

// Results of the duel dialogs, as the dialogs end.
constexpr int DUEL_DIALOG_OK = 1;
constexpr int DUEL_DIALOG_CANCEL = 2;
// The command that closes the auto-concede count-down dialog when the
// opponent cancels.
constexpr uint32_t COUNTDOWN_CANCEL_COMMAND = 1324;

// The duel dialogs and the lobby window as the handlers reach them. The lobby
// windows install these; a member not installed means the window does not
// exist: nothing is closed, nothing shown, and a prompt that would ask the
// player answers nothing.
struct DuelWindowHooks {
    // Closes the inviter's waiting dialog with `result`; false when none exists.
    std::function<bool(int result)> closeWaitingDialog;
    // Whether the invitee's accept/decline dialog is open.
    std::function<bool()> acceptDialogOpen;
    // Closes the accept/decline dialog with `result`.
    std::function<void(int result)> closeAcceptDialog;
    // Shows the forfeit prompt modally on the calling thread; returns how it
    // ended (DUEL_DIALOG_OK or DUEL_DIALOG_CANCEL).
    std::function<int()> runForfeitPrompt;
    // Closes the forfeit prompt with `result` when it is open.
    std::function<void(int result)> closeForfeitPrompt;
    // Sends `command` to the auto-concede count-down dialog when it is open.
    std::function<void(uint32_t command)> commandCountdownDialog;
    // Invalidates (with erase) and redraws the lobby window when it exists.
    std::function<void()> redrawLobby;
};
// Installs the hooks (an empty table removes them).
void SetDuelWindowHooks(const DuelWindowHooks& hooks);
// Lets a window module install its own members and keep the others':
//   UpdateDuelWindowHooks([](DuelWindowHooks& h) { h.redrawLobby = ...; });
void UpdateDuelWindowHooks(const std::function<void(DuelWindowHooks&)>& update);

// True for the duel codes HandleDuelPacket takes: the invitation answers, the
// opponent record and the link's end and concession packets.
[[nodiscard]] bool IsDuelLinkCode(uint32_t code);
// Handles one of those packets from `senderId` (named `senderName`) and frees
// the record. A packet from a player who may not send it (see the .cpp) is
// dropped and logged.
void HandleDuelPacket(
    std::unique_ptr<agent::packet::WdlPacket>& record, uint32_t senderId, const std::string& senderName);
// Waits up to `timeoutMs` for a forfeit prompt thread to end (tests,
// shutdown); true when none runs.
bool WaitForForfeitPrompt(uint32_t timeoutMs);

} // namespace agent::lobby
