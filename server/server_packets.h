// The agent packets the server builds and reads. A packet travels as the
// 48-byte WdlPacket header followed by dwSize data bytes (protocol/wire); the
// server sends only WAPP_AGENT packets from its own player:
//
//   WPKT_SERVER_ACCEPT, WPKT_ACCESS_DENIED           no data
//   WPKT_BOOTED                                      u32 reason (0 kicked, 1 server going down, 2 name signed
//   in elsewhere) WPKT_REDIRECT, WPKT_NEW_SCREEN_NAME, WPKT_SERVER_MESSAGE zero-terminated text
//   WPKT_USER_COUNT                                  u32 number of users
//   WPKT_STAT_RANK (request)                         no data; answered with 20 bytes of PlayerData
//   WPKT_PLAYER_DATA                                 1632-byte PlayerInfoRecord
#pragma once

#include "protocol/wire/player_records.h"
#include "protocol/wire/packet.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// WPKT_BOOTED reasons, as the agent reads them.
constexpr uint32_t BOOT_KICKED = 0;
constexpr uint32_t BOOT_SHUTDOWN = 1;
constexpr uint32_t BOOT_DUPLICATE = 2;

// Longest text the server puts in a text packet: the agent keeps 255
// characters of a message, so more would only be cut on the other side.
constexpr size_t SERVER_TEXT_MAX = 255;

// What the server makes of a message a player sends through the session.
enum class MessageKind {
    Agent, // a well-formed WAPP_AGENT packet the agents exchange
    Game, // a well-formed WAPP_GAME packet (relayed, not read)
    Short, // shorter than its header, than header + dwSize, or than its code's least data
    ServerOnly, // a code only the server may send (group 4, user entry, count, status update)
    Foreign, // a class other than WAPP_AGENT and WAPP_GAME (relayed: the agent drops it)
};
[[nodiscard]] const char* MessageKindName(MessageKind kind);

// Looks at the header only; never reads past `message`.
[[nodiscard]] MessageKind ClassifyMessage(std::span<const uint8_t> message);

// True for the codes that only the server player may send.
[[nodiscard]] bool IsServerOnlyCode(uint32_t typeCode);

// Wire images of the server's packets.
[[nodiscard]] std::vector<uint8_t> BuildPacket(uint32_t typeCode, std::span<const uint8_t> data);
[[nodiscard]] std::vector<uint8_t> BuildWordPacket(uint32_t typeCode, uint32_t value);
// A text packet: `text` cut to SERVER_TEXT_MAX bytes, then one zero byte.
[[nodiscard]] std::vector<uint8_t> BuildTextPacket(uint32_t typeCode, std::string_view text);

// The record the server answers WPKT_PLAYER_DATA_REQUEST with: a well-formed
// record (every text terminated, counts zero) naming the server and carrying
// its description and message of the day, so an agent that asks shows the
// server's own card instead of stale bytes or a 30-second wait.
[[nodiscard]] agent::lobby::PlayerInfoRecord ServerInfoRecord(
    std::string_view serverName, std::string_view description, std::string_view motd);

// The status text and ranking of a WPKT_STAT_RANK answer or of published
// player data (20 bytes). False when `data` is shorter; the status is cut at
// its terminator or its 16 bytes.
[[nodiscard]] bool ReadStatRank(std::span<const uint8_t> data, std::string& status, uint32_t& ranking);

} // namespace server
