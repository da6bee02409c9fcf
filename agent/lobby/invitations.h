// Duel invitations and private messages on the network side: the opponent
// test, the two invitation threads (inviting a player, answering a stored
// invitation), sending a private message, and the handlers of the packets
// that carry invitations, opponent tests and refusals. The windows they show
// are reached through the duel window hooks (duel_link.h) and the notice box
// of the interface services.
#pragma once

#include "protocol/wire/packet.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace agent::lobby {

// How long the opponent test waits for the answer, in ms: long enough for a
// loaded peer, short enough that a silent one is given up while the user waits.
constexpr uint32_t OPPONENT_TEST_TIMEOUT_MS = 30000;

// Results of OpponentTest.
constexpr int OPPONENT_TEST_NOT_SENT = 0; // the question could not be sent
constexpr int OPPONENT_TEST_NO_ANSWER = 1; // no answer within the time-out
constexpr int OPPONENT_TEST_BUSY = 2; // the player is busy
constexpr int OPPONENT_TEST_FREE = 3; // the player is free

// Asks `playerId` whether it is free and waits for its answer (one test at a
// time; a second caller waits for the first).
[[nodiscard]] int OpponentTest(uint32_t playerId);
// Sets the time-out OpponentTest waits (tests); 0 restores the default.
void SetOpponentTestTimeoutMs(uint32_t ms);

// The selected row of the lobby's user list as the invite command sees it.
struct InviteeChoice {
    int selectedCount = 0; // rows selected in the user list
    uint32_t playerId = 0; // the row's player, when exactly one is selected
    std::string name; // the row's screen name
};

// The invitation of one player to a duel, run on its own thread: the checks,
// the opponent test, WPKT_DUEL_INVITE and the waiting dialog. `choose` takes
// the user list's selection; it is called only once the checks that need no
// selection have passed.
void InviteThread(const std::function<InviteeChoice()>& choose);

// The answer to a stored duel invitation of `inviterId` (named `inviterName`),
// run on its own thread: the opponent test, the accept/decline dialog and
// what follows from the answer.
void AnswerInviteThread(uint32_t inviterId, const std::string& inviterName);

// Sends `text` (cut to 255 characters) as a private message to `playerId`.
// 0 when handed to the session.
[[nodiscard]] int SendPrivateMessage(uint32_t playerId, const std::string& text);

// A WPKT_MUTED from `playerId` is taken as the answer to something this
// agent sent it (a message, an invitation, a chat request) once for each
// call; any other WPKT_MUTED is dropped.
void ExpectMutedReplyFrom(uint32_t playerId);

// True for WPKT_DUEL_INVITE, WPKT_OPPONENT_TEST and WPKT_MUTED.
[[nodiscard]] bool IsInvitationCode(uint32_t code);
// Handles one of those packets from `senderId` (named `senderName`) and frees
// the record.
void HandleInvitationPacket(
    std::unique_ptr<agent::packet::WdlPacket>& record, uint32_t senderId, const std::string& senderName);

// `playerId` has left the session: the invitation out to it, or the answer
// to its invitation, ends (the waiting dialog closes by itself, the
// accept/decline dialog is cancelled) with the "NOT_ONLINE" notice. An
// opponent test asking it still runs to its time-out.
void InvitationPlayerGone(uint32_t playerId);
// Has the transport tell InvitationPlayerGone of every player who leaves.
void InstallInvitationSessionWatch();

// Forgets the opponent test under way, the expected refusals and the answer
// in progress (the session ended, or tests).
void ResetInvitations();

} // namespace agent::lobby
