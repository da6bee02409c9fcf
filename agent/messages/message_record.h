// The stored message record and the message files' names. A message file is a
// 32-bit little-endian count followed by that many 296-byte records; record n
// lies at byte 4 + 296 * n. The count includes records marked deleted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace agent::messages {

constexpr size_t MESSAGE_RECORD_SIZE = 296;
constexpr size_t MESSAGE_FILE_HEADER_SIZE = 4;
constexpr size_t MESSAGE_NAME_SIZE = 16; // zero-terminated, at most 15 characters
constexpr size_t MESSAGE_TEXT_SIZE = 256; // zero-terminated, at most 255 characters

// Record kinds.
constexpr uint32_t MSG_CHAT_INVITE = 0;
constexpr uint32_t MSG_DUEL_INVITE = 1;
constexpr uint32_t MSG_TEXT = 2;
constexpr uint32_t MSG_DELETED = 5;

// File kinds of LogMessage.
constexpr uint32_t MESSAGE_FILE_KIND_GLOBAL = 0;
constexpr uint32_t MESSAGE_FILE_KIND_OPPONENT = 1; // 2 names the same file

constexpr const char* MESSAGE_FILE_GLOBAL = "OrbWeave\\GlobalMsg.dat";
constexpr const char* MESSAGE_FILE_OPPONENT = "OrbWeave\\OppntMsg.dat";
constexpr const char* MESSAGE_FILE_SCRATCH = "OrbWeave\\TempMsg.dat";

// Local date and time of arrival, eight 16-bit words.
struct MessageTime {
    uint16_t wYear = 0;
    uint16_t wMonth = 0; // 1-12
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0; // 0-23
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

struct MessageRecord {
    uint32_t dwKind = MSG_CHAT_INVITE;
    MessageTime stTime;
    uint32_t dpidFrom = 0; // the sender's player id
    std::array<char, MESSAGE_NAME_SIZE> szFrom {};
    std::array<char, MESSAGE_TEXT_SIZE> szText {};
};

// Decodes one record from at least 296 bytes; false (record zeroed) when
// fewer are given. Text fields are kept byte for byte.
[[nodiscard]] bool ParseMessageRecord(std::span<const uint8_t> bytes, MessageRecord& record);
// Encodes one record into exactly 296 bytes.
void SerialiseMessageRecord(const MessageRecord& record, std::span<uint8_t, MESSAGE_RECORD_SIZE> bytes);

// A zero-filled record of `kind` stamped with the local time, the sender and
// the text (names cut to 15 characters, texts to 255). `text` may be null.
[[nodiscard]] MessageRecord MakeMessageRecord(
    uint32_t kind, uint32_t fromId, const char* fromName, const char* text);
void SetMessageFrom(MessageRecord& record, const char* name);
void SetMessageText(MessageRecord& record, const char* text);
// The fields up to their terminator, never past the field.
[[nodiscard]] std::string MessageFromName(const MessageRecord& record);
[[nodiscard]] std::string MessageText(const MessageRecord& record);

} // namespace agent::messages
