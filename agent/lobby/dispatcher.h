// The packet dispatcher: the one entry through which every message from the
// session reaches the lobby logic. It takes the message from the transport,
// works out who sent it, passes game packets back to the receive thread and
// routes the agent's own packets by type code to their handlers.
#pragma once

#include "agent/transport/network_threads.h"
#include "protocol/wire/packet.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace agent::lobby {

// Results of ReceivePacket: the receive thread's (agent/transport/network_threads.h).
using agent::packet::RECEIVE_RESULT_CONSUMED;
using agent::packet::RECEIVE_RESULT_ERROR;
using agent::packet::RECEIVE_RESULT_GAME_PACKET;
using agent::packet::RECEIVE_RESULT_NOTHING;

// Longest sender name kept, in characters.
constexpr size_t SENDER_NAME_MAX = 19;

// Receives and handles one message into `record` (an empty record). With
// results 1, 4 and 6 the caller still owns the record; with 7 it is freed
// (null).
[[nodiscard]] int ReceivePacket(std::unique_ptr<agent::packet::WdlPacket>& record);

// Handles a packet already taken from the transport, as if it had come from
// `sender` (named `senderName`). The same routing as ReceivePacket's after
// its receive step; the fuzz harness and the receive path share it.
[[nodiscard]] int DispatchPacket(
    std::unique_ptr<agent::packet::WdlPacket>& record, uint32_t sender, const char* senderName);

// Installs what takes this side out of the session when the server ends it
// (boot, redirection) or the session is lost: agent::net::ShutdownNetwork,
// which sits above the lobby; the session installs it as it starts. It
// returns 0 when the session has been closed. Without one nothing is shut down.
void SetSessionShutdown(std::function<int()> shutdown);

// The payload as text: up to its terminator or the payload's end, whichever
// comes first, and at most `maxLength` characters.
[[nodiscard]] std::string PayloadText(const agent::packet::WdlPacket& packet, size_t maxLength);
// Logs the refusal of a packet its sender may not send.
void LogDroppedPacket(const char* what, uint32_t senderId, const std::string& senderName, int line);

// Sends WPKT_PING to the player; the send result (0: the player is still
// in the session).
[[nodiscard]] int ProbePlayer(uint32_t playerId);

} // namespace agent::lobby
