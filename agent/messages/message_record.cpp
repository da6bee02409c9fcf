// Message record codec. Layout (little-endian, 296 bytes):
//
//   offset  width  field
//        0      4  dwKind     0 chat invite, 1 duel invite, 2 text, 5 deleted
//        4     16  stTime     year, month, day of week, day, hour, minute,
//                             second, millisecond (16-bit each)
//       20      4  dpidFrom   sender's player id
//       24     16  szFrom     sender's screen name, zero-terminated
//       40    256  szText     zero-terminated text
#include "agent/messages/message_record.h"

#include "platform/base/byte_io.h"
#include "platform/kernel/threads.h"

#include <cstring>

namespace agent::messages {

using platform::base::ByteReader;
using platform::base::ByteWriter;

// The 4 + 16 + 4 prefix is dwKind, the eight 16-bit time fields and dpidFrom.
static_assert(4 + 16 + 4 + MESSAGE_NAME_SIZE + MESSAGE_TEXT_SIZE == MESSAGE_RECORD_SIZE);

// Fields are read into a local record and copied out only on success. On failure `record` is reset
// to its default and false is returned, so the caller never sees a half-filled record.
bool ParseMessageRecord(std::span<const uint8_t> bytes, MessageRecord& record)
{
    ByteReader reader(bytes);
    MessageRecord parsed;
    parsed.dwKind = reader.U32();
    parsed.stTime.wYear = reader.U16();
    parsed.stTime.wMonth = reader.U16();
    parsed.stTime.wDayOfWeek = reader.U16();
    parsed.stTime.wDay = reader.U16();
    parsed.stTime.wHour = reader.U16();
    parsed.stTime.wMinute = reader.U16();
    parsed.stTime.wSecond = reader.U16();
    parsed.stTime.wMilliseconds = reader.U16();
    parsed.dpidFrom = reader.U32();
    // The name and text are copied raw: a field from the wire may fill its whole width with no
    // terminator, which FieldText allows for.
    reader.Bytes(parsed.szFrom.data(), parsed.szFrom.size());
    reader.Bytes(parsed.szText.data(), parsed.szText.size());
    if (!reader.Ok()) {
        record = MessageRecord {};
        return false;
    }
    record = parsed;
    return true;
}

// Fields are written in exactly the order ParseMessageRecord reads them. The fixed-size span means
// the writer always has the full record to fill.
void SerialiseMessageRecord(const MessageRecord& record, std::span<uint8_t, MESSAGE_RECORD_SIZE> bytes)
{
    ByteWriter writer(bytes);
    writer.U32(record.dwKind);
    writer.U16(record.stTime.wYear);
    writer.U16(record.stTime.wMonth);
    writer.U16(record.stTime.wDayOfWeek);
    writer.U16(record.stTime.wDay);
    writer.U16(record.stTime.wHour);
    writer.U16(record.stTime.wMinute);
    writer.U16(record.stTime.wSecond);
    writer.U16(record.stTime.wMilliseconds);
    writer.U32(record.dpidFrom);
    writer.Bytes(record.szFrom.data(), record.szFrom.size());
    writer.Bytes(record.szText.data(), record.szText.size());
}

namespace {

    // Zero-fills, then copies at most N - 1 bytes, so the last byte is always a terminator. With N
    // = 16, a 20-character name keeps its first 15. A null text leaves the field empty.
    template <size_t N> void CopyCut(std::array<char, N>& field, const char* text)
    {
        field.fill(0);
        if (text == nullptr)
            return;
        std::memcpy(field.data(), text, strnlen(text, N - 1));
    }

    // Bounded by N, so a field with no terminator reads as all N bytes instead of running past the
    // array.
    template <size_t N> std::string FieldText(const std::array<char, N>& field)
    {
        return std::string(field.data(), strnlen(field.data(), N));
    }

} // namespace

void SetMessageFrom(MessageRecord& record, const char* name)
{
    CopyCut(record.szFrom, name);
}

void SetMessageText(MessageRecord& record, const char* text)
{
    CopyCut(record.szText, text);
}

std::string MessageFromName(const MessageRecord& record)
{
    return FieldText(record.szFrom);
}

std::string MessageText(const MessageRecord& record)
{
    return FieldText(record.szText);
}

// Stamped with the local time at creation. The name and text are cut to their field sizes by
// CopyCut.
MessageRecord MakeMessageRecord(uint32_t kind, uint32_t fromId, const char* fromName, const char* text)
{
    MessageRecord record;
    record.dwKind = kind;
    platform::kernel::LocalTime now = platform::kernel::GetLocalTime();
    record.stTime = MessageTime { now.year, now.month, now.dayOfWeek, now.day, now.hour, now.minute,
        now.second, now.millisecond };
    record.dpidFrom = fromId;
    SetMessageFrom(record, fromName);
    SetMessageText(record, text);
    return record;
}

} // namespace agent::messages
