// The chat's network side: the seat table the host keeps, the nine chat
// packets' handlers (run by the dispatcher on the receive thread), and the
// protocol steps of inviting, answering, talking, renaming and leaving that
// the chat window and the lobby's commands call on the main thread. The
// window itself lives above (agent/lobby_ui/chat_window.h) and is reached only
// through the hooks it installs here.
#pragma once

#include "protocol/wire/chat_seats.h"
#include "protocol/wire/packet.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace agent::lobby {

// A chat line is at most this many characters on the wire.
constexpr size_t CHAT_LINE_MAX = 255;
// What the input line sends: at most this many characters; a line of exactly
// this length gets CHAT_LINE_CUT_MARK appended.
constexpr size_t CHAT_INPUT_MAX = 252;
constexpr const char* CHAT_LINE_CUT_MARK = "...";
// Speaker of the chat's own lines (someone joined).
constexpr const char* CHAT_SYSTEM_SPEAKER = "OrbWeave";
// Invitations a host remembers while they are unanswered; the oldest is
// forgotten first (its join is then refused like an uninvited one).
constexpr size_t CHAT_INVITED_MAX = 64;

// How the protocol reaches the chat window. Each hook runs the window's code
// on the window's thread (the receive thread sends, never touches it). A hook
// left empty does nothing.
struct ChatWindowHooks {
    // Appends a line to the transcript (the window's WM_CHAT_LINE).
    std::function<void(const std::string& speaker, const std::string& text)> showLine;
    // Makes the window leave the chat (WM_CHAT_END).
    std::function<void()> endChat;
    // Replaces the participant list by `names`, top first.
    std::function<void(const std::vector<std::string>& names)> showParticipants;
    // Removes the first list entry equal to `name`; true when there was one.
    std::function<bool(const std::string& name)> removeParticipant;
    // Appends `name` at the end of the list.
    std::function<void(const std::string& name)> appendParticipant;
};
void SetChatWindowHooks(ChatWindowHooks hooks);
// The hooks installed now.
[[nodiscard]] ChatWindowHooks CurrentChatWindowHooks();

// Lets the chat hear of players leaving the session: a vanished member's
// seat is freed as if it had left, a vanished host ends this member's chat.
void InstallChatSessionWatch();
// What InstallChatSessionWatch installs (the receive thread calls it).
void ChatPlayerGone(uint32_t playerId);

// True for the nine chat packet codes.
[[nodiscard]] bool IsChatCode(uint32_t code);
// Handles a chat packet from `senderId` (named `senderName`) and frees it.
void HandleChatPacket(
    std::unique_ptr<agent::packet::WdlPacket>& record, uint32_t senderId, const std::string& senderName);

// Results of InviteToChat.
enum class ChatInviteResult {
    Sent = 0, // the request is out (the send may still have failed; it logs)
    Full, // no seat is free
    NoWindow, // the chat window could not be opened
};
// Invites `playerId` to this agent's chat: with no chat yet, becomes host of
// a new one (seat 0: `localName`, `localId`) after `openWindow` (0: the
// window exists) has opened the window; then sends WPKT_CHAT_REQUEST and
// remembers the invitation, so that a join from that player is seated.
[[nodiscard]] ChatInviteResult InviteToChat(uint32_t playerId, const std::string& localName, uint32_t localId,
    const std::function<int()>& openWindow);
// Accepting `requester`'s invitation, after the window is open: this agent is
// a member of the requester's chat and sends WPKT_CHAT_JOIN.
void JoinChat(uint32_t requester);
// Declining it: sends WPKT_CHAT_DECLINE.
void DeclineChat(uint32_t requester);

// The text the input line sends for `input`; empty: nothing to send.
[[nodiscard]] std::string ChatLineToSend(std::string_view input);
// Sends a line to every seat in use except `localId`.
void SendChatLine(const std::string& text, uint32_t localId);

// Tells the chat this agent leaves: the host tells every seat (seat 0
// included), a member tells its host. Nothing without a chat window.
void SendChatLeave();
// Clears the host flag, the seats, the invitations and the chat-window flag.
void ClearChat();

// The local player was renamed: its list entry and seat follow, and the
// other seats are told (WPKT_CHAT_RENAME with the old name).
void RenameInChat(const std::string& oldName, const std::string& newName, uint32_t localId);

// Snapshots for the window and the lobby.
[[nodiscard]] ChatSeatTable ChatSeats();
[[nodiscard]] bool IsChatHost();
[[nodiscard]] bool ChatWindowExists();
// True when a seat is free (the chat command's check).
[[nodiscard]] bool ChatHasFreeSeat();

} // namespace agent::lobby
