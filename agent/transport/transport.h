// Transport: one packet to one player through the session's guaranteed send,
// and one waiting message from the session, with the session's system
// messages (players coming and going, session lost) acted on here.
#pragma once

#include "protocol/wire/packet.h"

#include <cstdint>
#include <functional>
#include <span>

namespace agent::net {

// Results of ReceiveDataDP.
constexpr int RECEIVE_PACKET = 0;
constexpr int RECEIVE_ERROR = 1;
constexpr int RECEIVE_NOTHING = 4;
constexpr int RECEIVE_SESSION_LOST = 5;
constexpr int RECEIVE_SYSTEM_HANDLED = 7;

// Largest message taken from the session: a packet header and the largest
// data block any packet carries (a face picture may be large; the session
// itself refuses more than 256 KiB).
constexpr uint32_t RECEIVE_MAX_MESSAGE = 256 * 1024 + 64;

// Sends `packet` to `destination` (WDEST_OPPONENT or a player id). 0 when the
// session accepted it, 1 otherwise. Only dwSerial of the packet changes.
[[nodiscard]] int TransportSend(agent::packet::WdlPacket& packet, uint32_t destination);

// Sends one copy of `packet` to each of `destinations` (player ids), each
// copy with a serial of its own, as that many TransportSend calls would, but
// with the packet turned into its wire form once: a chat line goes to every
// other seat. Returns how many copies the session refused.
[[nodiscard]] int TransportSendToEach(
    agent::packet::WdlPacket& packet, std::span<const uint32_t> destinations);

// Takes one message. See RECEIVE_...; `sender` is the sending player's id.
[[nodiscard]] int ReceiveDataDP(agent::packet::WdlPacket& packet, uint32_t& sender);

// A player came or went.
void CountUserIn();
void CountUserOut();
// Notes the number of players counted in the debug log (a trace record), so
// the count can be followed from outside the program.
void LogUserCount(int users);

// What the transport tells the modules above it: the lobby window (installed
// by the lobby's windows) and the chat and invitations, which hear of players
// leaving the session (installed by agent/lobby). The receive thread calls
// them.
struct TransportWindowHooks {
    // A player's published data changed (id, the status text of its data).
    std::function<void(uint32_t id, const char* status)> setRowShownStatus;
    // A player's published rating changed (id, the ranking of its data).
    std::function<void(uint32_t id, uint32_t ranking)> setRowRating;
    // A player's short name changed.
    std::function<void(uint32_t id, const char* name)> setRowShownName;
    // Sends WM_LOBBY_REFRESH to the lobby window when it exists.
    std::function<void()> refreshLobby;
    // Adds a user-list row for a server's user entry (name in szName, id in dwFrom).
    std::function<void(const agent::packet::WdlPacket& entry)> addServerUser;
    // A player has left the session: the chat's seats, then the invitation
    // out or being answered.
    std::function<void(uint32_t id)> chatPlayerGone;
    std::function<void(uint32_t id)> invitationPlayerGone;
};
// Replaces every hook at once (tests start from a known set).
void SetTransportWindowHooks(const TransportWindowHooks& hooks);
// Lets a module install or replace its own hooks and keep the others':
//   UpdateTransportWindowHooks([](TransportWindowHooks& h) { h.refreshLobby = ...; });
void UpdateTransportWindowHooks(const std::function<void(TransportWindowHooks&)>& update);
// The window operations through the installed hooks (nothing without them).
void RefreshLobbyWindow();
void SetRowShownStatus(uint32_t id, const char* status);
void AddServerUserRow(const agent::packet::WdlPacket& entry);

} // namespace agent::net
