// The duel link with a registered opponent: registering and unregistering it,
// the sequence counters of the numbered game packets, posting a duel's
// outcome into the local record, and the handlers of the duel packets that
// set the link up and take it down.
#pragma once

#include "protocol/wire/packet.h"
#include "protocol/wire/packet_sizes.h"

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
constexpr size_t FACE_NAME_FIELD_SIZE = agent::packet::FACE_PICTURE_NAME_FIELD_SIZE;
constexpr size_t FACE_HEADER_SIZE = agent::packet::FACE_PICTURE_HEADER_SIZE;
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

// Sends the local screen-name record's 1864-byte image to `destination`
// (WPKT_DUEL_PLAYER_RECORD).
void SendLocalRecordTo(uint32_t destination);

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
    // Shows the inviter's waiting dialog modally on the calling thread for the
    // invited player `name`; returns DUEL_DIALOG_CANCEL when the player
    // withdrew with its Cancel button, else how the receive side ended it. The
    // dialog ends by itself at once when no invitation is out any more
    // (InvitationOutTo() is 0), so an answer that came first is never missed.
    std::function<int(const std::string& name)> runWaitingDialog;
    // Whether the waiting dialog exists.
    std::function<bool()> waitingDialogOpen;
    // Shows the accept/decline dialog modally on the calling thread with the
    // inviter's `name` and `prompt` (one %s for the name); returns
    // ACCEPT_DIALOG_ACCEPT, ACCEPT_DIALOG_DECLINE or DUEL_DIALOG_CANCEL.
    std::function<int(const std::string& name, const std::string& prompt)> runAcceptDialog;
    // Brings the open accept/decline dialog to the top.
    std::function<void()> raiseAcceptDialog;
};
// How the accept/decline dialog ends besides DUEL_DIALOG_CANCEL.
constexpr int ACCEPT_DIALOG_ACCEPT = 1066;
constexpr int ACCEPT_DIALOG_DECLINE = 1067;
// The result the waiting dialog ends with when the receive side closes it
// with DUEL_DIALOG_CANCEL (the invited player is busy): unlike the player's
// own Cancel, it withdraws nothing.
constexpr int WAITING_DIALOG_REFUSED = 3;

// The invitation this agent has out: the invited player's id while it waits
// for the answer, else 0. Only that player's WPKT_DUEL_ACCEPT is taken.
[[nodiscard]] uint32_t InvitationOutTo();
// Marks an invitation to `playerId` out (0 takes any mark away and forgets
// the withdrawals below).
void MarkInvitationOut(uint32_t playerId);
// Takes the mark away if it is still the one for `playerId`; true when this
// call took it. Whoever takes it decides the invitation: the acceptance on the
// receive thread, or the withdrawal on the inviting thread, never both.
bool ClearInvitationOut(uint32_t playerId);
// Remembers that our invitation to `playerId` was withdrawn, so that its
// acceptance, crossing the withdrawal, is answered with WPKT_DUEL_DECLINE and
// the accepting player does not stay linked alone.
void MarkInvitationWithdrawn(uint32_t playerId);

// The auto-concede count-down's network side. At its start it tells the
// opponent (WPKT_CONCEDE_COUNTDOWN); when it runs out with the link still
// standing, this side concedes: WPKT_CONCEDE to the opponent, the outcome
// posted as a concession, the link ended with notification, notice
// "UNREGISTER" and the lobby refreshed.
void AnnounceConcedeCountdown();
void ConcedeAtCountdownEnd();
// Installs the hooks (an empty table removes them).
void SetDuelWindowHooks(const DuelWindowHooks& hooks);
// Lets a window module install its own members and keep the others':
//   UpdateDuelWindowHooks([](DuelWindowHooks& h) { h.redrawLobby = ...; });
void UpdateDuelWindowHooks(const std::function<void(DuelWindowHooks&)>& update);
// A copy of the hooks as they are now.
[[nodiscard]] DuelWindowHooks CurrentDuelWindowHooks();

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
