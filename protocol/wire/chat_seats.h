// The chat's seat table: ten seats, seat 0 the chat's host. The host keeps
// the table and sends all of it to every member whenever it changes, so the
// same 240 bytes are the in-memory state and the WPKT_CHAT_SEATS payload.
//
//   one seat, 24 bytes            the table, 240 bytes
//   0  u32 in use (0 or 1)        seat 0 at 0, seat 1 at 24, ... seat 9 at 216
//   4  screen name [16], ends in a zero byte
//   20 u32 player id
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace agent::lobby {

constexpr size_t CHAT_SEAT_SIZE = 24;
constexpr size_t CHAT_SEAT_COUNT = 10;
constexpr size_t CHAT_SEAT_TABLE_SIZE = CHAT_SEAT_SIZE * CHAT_SEAT_COUNT;

struct ChatSeat {
    uint32_t dwInUse = 0;
    std::array<char, 16> szName {};
    uint32_t dpid = 0;
};
using ChatSeatTable = std::array<ChatSeat, CHAT_SEAT_COUNT>;

// Why a table from the network was refused.
enum class SeatTableResult {
    Ok = 0,
    WrongSize, // the payload is not exactly one table
    BadInUse, // an in-use word other than 0 or 1
    NameNotTerminated, // an in-use seat's name fills its field without a zero byte
    EmptyName, // an in-use seat without a name
    ZeroId, // an in-use seat with player id 0
    DuplicateId, // two in-use seats with the same player id
    NoHost, // seat 0 is not in use
};
[[nodiscard]] const char* SeatTableResultText(SeatTableResult result);

// Reads a table field by field. Seats not in use come out empty (name and id
// cleared), whatever their bytes held. On failure `out` is left unchanged.
[[nodiscard]] SeatTableResult ParseChatSeatTable(std::span<const uint8_t> bytes, ChatSeatTable& out);
[[nodiscard]] std::array<uint8_t, CHAT_SEAT_TABLE_SIZE> SerialiseChatSeatTable(const ChatSeatTable& table);

// The names of the seats in use as the participant list shows them: each
// seat inserted at the top in seat order, so seat 9 comes first and the
// host, seat 0, last.
[[nodiscard]] std::vector<std::string> ParticipantNames(const ChatSeatTable& table);

} // namespace agent::lobby
