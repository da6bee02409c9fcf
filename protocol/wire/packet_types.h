// Packet type codes, application classes and destinations shared by every
// part of the agent that builds or reads a packet. A type code is 0x0G0000NN:
// G the group (1 link control, 2 duel, 3 chat and messages, 4 server,
// 5 player information, 7 face picture), NN the number within the group.
#pragma once

#include <cstdint>

namespace agent::packet {

// Application classes (the header's AppID).
constexpr uint32_t WAPP_AGENT = 1; // the agent's own traffic, dispatched by type code
constexpr uint32_t WAPP_GAME = 2; // the game's duel traffic, numbered and delivered in order

// Destinations of a send. Any other value is a session player id.
constexpr uint32_t WDEST_BROADCAST = 0; // refused
constexpr uint32_t WDEST_OPPONENT = 1;
constexpr uint32_t WDEST_SELF = 2; // refused

constexpr uint32_t WPKT_INVALID = 0x00000000;

// Link control.
constexpr uint32_t WPKT_SYNC = 0x01000001;
constexpr uint32_t WPKT_SYNC2 = 0x01000002;
constexpr uint32_t WPKT_PING = 0x01000003;
constexpr uint32_t WPKT_PING_REPLY = 0x01000004;
constexpr uint32_t WPKT_RESEND_REQUEST = 0x01000005;

// Duel.
constexpr uint32_t WPKT_DUEL_INVITE = 0x02000001;
constexpr uint32_t WPKT_DUEL_ACCEPT = 0x02000002;
constexpr uint32_t WPKT_DUEL_DECLINE = 0x02000003;
constexpr uint32_t WPKT_DUEL_UNREGISTER = 0x02000004;
constexpr uint32_t WPKT_DUEL_PLAYER_RECORD = 0x02000005;
constexpr uint32_t WPKT_OPPONENT_DISCONNECT = 0x02000006;
constexpr uint32_t WPKT_MUTED = 0x02000007;
constexpr uint32_t WPKT_ALREADY_REGISTERED = 0x02000008;
constexpr uint32_t WPKT_DUEL_DROP = 0x02000009;
constexpr uint32_t WPKT_OPPONENT_TEST = 0x0200000A;
constexpr uint32_t WPKT_INVITE_WITHDRAW = 0x0200000B;
constexpr uint32_t WPKT_CONCEDE = 0x0200000C;
constexpr uint32_t WPKT_CONCEDE_COUNTDOWN = 0x0200000D;
constexpr uint32_t WPKT_CONCEDE_CANCEL = 0x0200000E;

// Chat and messages.
constexpr uint32_t WPKT_CHAT_REQUEST = 0x03000001;
constexpr uint32_t WPKT_CHAT_JOIN = 0x03000002;
constexpr uint32_t WPKT_CHAT_DECLINE = 0x03000003;
constexpr uint32_t WPKT_CHAT_BUSY = 0x03000004;
constexpr uint32_t WPKT_CHAT_FULL = 0x03000005;
constexpr uint32_t WPKT_CHAT_TEXT = 0x03000006;
constexpr uint32_t WPKT_CHAT_LEAVE = 0x03000007;
constexpr uint32_t WPKT_CHAT_SEATS = 0x03000008;
constexpr uint32_t WPKT_CHAT_RENAME = 0x03000009;
constexpr uint32_t WPKT_PRIVATE_MESSAGE = 0x0300000A;
constexpr uint32_t WPKT_TAUNT = 0x0300000B;

// Server (received only).
constexpr uint32_t WPKT_BOOTED = 0x04000002;
constexpr uint32_t WPKT_SERVER_ACCEPT = 0x04000004;
constexpr uint32_t WPKT_ACCESS_DENIED = 0x04000005;
constexpr uint32_t WPKT_REDIRECT = 0x04000006;
constexpr uint32_t WPKT_NEW_SCREEN_NAME = 0x04000007;
constexpr uint32_t WPKT_SERVER_MESSAGE = 0x0400000A;

// Player information.
constexpr uint32_t WPKT_USER_ENTRY = 0x05000001;
constexpr uint32_t WPKT_PLAYER_DATA_REQUEST = 0x05000003;
constexpr uint32_t WPKT_PLAYER_DATA = 0x05000004;
constexpr uint32_t WPKT_USER_COUNT = 0x05000006;
constexpr uint32_t WPKT_STAT_RANK = 0x05000008;
constexpr uint32_t WPKT_STATUS_UPDATE = 0x05000009;

// Face picture.
constexpr uint32_t WPKT_FACE_PICTURE = 0x07000001;

// The group of a type code (its high byte).
constexpr uint32_t PacketGroup(uint32_t typeCode)
{
    return typeCode >> 24;
}

// The server's group: every code in it comes from the lobby server only.
constexpr uint32_t PACKET_GROUP_SERVER = 4;
static_assert(PacketGroup(WPKT_BOOTED) == PACKET_GROUP_SERVER);

} // namespace agent::packet
