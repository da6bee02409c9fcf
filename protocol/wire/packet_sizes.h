// The least data each packet code carries. Both ends check a packet against
// this table once, before any handler runs, so a handler reads its fixed
// fields without measuring the payload again.
//
//   code                          least data     an empty form too
//   WPKT_SYNC, WPKT_SYNC2          4              no
//   WPKT_RESEND_REQUEST            4              no
//   WPKT_DUEL_PLAYER_RECORD        1864           no
//   WPKT_OPPONENT_TEST             4 (answer)     yes (question)
//   WPKT_CHAT_SEATS                240            no
//   WPKT_BOOTED, WPKT_USER_COUNT   4              no
//   WPKT_PLAYER_DATA               1632           no
//   WPKT_STAT_RANK                 20 (data)      yes (request)
//   WPKT_STATUS_UPDATE             20             no
//   WPKT_FACE_PICTURE              265 (header)   no
//   every other code of the table  0
//
// Texts are zero-terminated but an empty payload reads as an empty text, so
// they have no least size. Codes outside the table are not judged here: the
// receiver's unknown-code path deals with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace agent::packet {

// A face picture's header: the 261-byte name field, then a u32 length.
constexpr size_t FACE_PICTURE_NAME_FIELD_SIZE = 261;
constexpr size_t FACE_PICTURE_HEADER_SIZE = FACE_PICTURE_NAME_FIELD_SIZE + 4;

struct PacketSizeRule {
    uint32_t typeCode;
    const char* name; // the code's name, for log lines
    uint32_t minimum; // least number of data bytes
    bool emptyForm; // a packet without data is a second, valid form (a request or question)
};

// Every code the agent handles, in code order.
[[nodiscard]] std::span<const PacketSizeRule> PacketSizeRules();
// The rule of `typeCode`; null for a code outside the table.
[[nodiscard]] const PacketSizeRule* FindPacketSizeRule(uint32_t typeCode);
// False when `dataSize` bytes are too few for `typeCode`; true for a code
// outside the table.
[[nodiscard]] bool PacketSizeAllowed(uint32_t typeCode, size_t dataSize);

} // namespace agent::packet
