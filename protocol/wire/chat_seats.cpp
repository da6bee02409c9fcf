// Codec of the chat seat table (layout in chat_seats.h).
#include "protocol/wire/chat_seats.h"

#include "platform/base/byte_io.h"

#include <cstring>

namespace agent::lobby {

using platform::base::ByteReader;
using platform::base::ByteWriter;

namespace {

    // Checks one seat on its own, in a fixed order, so a seat with several faults reports the
    // first one: the in-use word, then the name's terminator, an empty name, a zero id. Only a
    // seat in use reaches the name and id checks; a seat not in use passes whatever those bytes
    // hold.
    SeatTableResult CheckSeat(const ChatSeat& seat)
    {
        if (seat.dwInUse > 1)
            return SeatTableResult::BadInUse;
        if (seat.dwInUse == 0)
            return SeatTableResult::Ok;
        size_t length = strnlen(seat.szName.data(), seat.szName.size());
        // strnlen stops at the 16-byte field, so a length of 16 means no zero byte was found, as
        // with a 16-letter name.
        if (length == seat.szName.size())
            return SeatTableResult::NameNotTerminated;
        if (length == 0)
            return SeatTableResult::EmptyName;
        if (seat.dpid == 0)
            return SeatTableResult::ZeroId;
        return SeatTableResult::Ok;
    }

} // namespace

// A value outside the enum falls through the switch to "unknown".
const char* SeatTableResultText(SeatTableResult result)
{
    switch (result) {
    case SeatTableResult::Ok:
        return "ok";
    case SeatTableResult::WrongSize:
        return "the table is not 240 bytes";
    case SeatTableResult::BadInUse:
        return "a seat's in-use word is neither 0 nor 1";
    case SeatTableResult::NameNotTerminated:
        return "a seat's name is not terminated within its field";
    case SeatTableResult::EmptyName:
        return "a seat in use has no name";
    case SeatTableResult::ZeroId:
        return "a seat in use has player id 0";
    case SeatTableResult::DuplicateId:
        return "two seats hold the same player";
    case SeatTableResult::NoHost:
        return "seat 0 is empty";
    }
    return "unknown";
}

SeatTableResult ParseChatSeatTable(std::span<const uint8_t> bytes, ChatSeatTable& out)
{
    // The size must match exactly: 239 and 241 bytes both fail as WrongSize, so trailing bytes are
    // not tolerated.
    if (bytes.size() != CHAT_SEAT_TABLE_SIZE)
        return SeatTableResult::WrongSize;
    ByteReader reader(bytes);
    ChatSeatTable table;
    // Each seat takes 4 + 16 + 4 = 24 bytes, so ten seats use exactly the 240 checked above.
    for (ChatSeat& seat : table) {
        seat.dwInUse = reader.U32();
        reader.Bytes(seat.szName.data(), seat.szName.size());
        seat.dpid = reader.U32();
    }
    if (!reader.Ok() || reader.Position() != CHAT_SEAT_TABLE_SIZE)
        return SeatTableResult::WrongSize;
    for (size_t i = 0; i < table.size(); ++i) {
        SeatTableResult result = CheckSeat(table[i]);
        if (result != SeatTableResult::Ok)
            return result;
        // A seat not in use is reset to a default ChatSeat, so a name or id left in its bytes
        // never reaches `out`.
        if (table[i].dwInUse == 0) {
            table[i] = ChatSeat {};
            continue;
        }
        // Only earlier seats that are in use are compared, so each pair is tested once and cleared
        // seats can never match.
        for (size_t j = 0; j < i; ++j) {
            if (table[j].dwInUse != 0 && table[j].dpid == table[i].dpid)
                return SeatTableResult::DuplicateId;
        }
    }
    // The host test runs after every seat has passed, so a table with an empty seat 0 and a bad
    // seat 3 reports the seat 3 fault.
    if (table[0].dwInUse == 0)
        return SeatTableResult::NoHost;
    // `out` is assigned only here, which leaves it untouched on every failure.
    out = table;
    return SeatTableResult::Ok;
}

std::array<uint8_t, CHAT_SEAT_TABLE_SIZE> SerialiseChatSeatTable(const ChatSeatTable& table)
{
    std::array<uint8_t, CHAT_SEAT_TABLE_SIZE> bytes {};
    ByteWriter writer(bytes);
    for (const ChatSeat& seat : table) {
        writer.U32(seat.dwInUse);
        writer.Bytes(seat.szName.data(), seat.szName.size());
        writer.U32(seat.dpid);
    }
    return bytes;
}

std::vector<std::string> ParticipantNames(const ChatSeatTable& table)
{
    std::vector<std::string> names;
    for (const ChatSeat& seat : table) {
        // Inserting at the front reverses seat order: seats 0, 3 and 7 in use give the names of 7,
        // 3, 0. The strnlen bound keeps an unterminated name inside its field.
        if (seat.dwInUse != 0)
            names.insert(names.begin(),
                std::string(seat.szName.data(), strnlen(seat.szName.data(), seat.szName.size())));
    }
    return names;
}

} // namespace agent::lobby
