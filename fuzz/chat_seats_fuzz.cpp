// Fuzzes the chat seat table's parser: any bytes as a WPKT_CHAT_SEATS
// payload. A table it takes must come back unchanged through the serialiser
// and hold only what the checks promise: seat 0 in use, terminated non-empty
// names, non-zero and distinct ids.
#include "protocol/wire/chat_seats.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

using namespace agent::lobby;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ChatSeatTable table;
    if (ParseChatSeatTable({ data, size }, table) != SeatTableResult::Ok)
        return 0;
    auto bytes = SerialiseChatSeatTable(table);
    ChatSeatTable again;
    if (ParseChatSeatTable(bytes, again) != SeatTableResult::Ok || SerialiseChatSeatTable(again) != bytes)
        std::abort();
    if (table[0].dwInUse != 1)
        std::abort();
    std::set<uint32_t> ids;
    for (const ChatSeat& seat : table) {
        if (seat.dwInUse == 0)
            continue;
        size_t length = strnlen(seat.szName.data(), seat.szName.size());
        if (length == 0 || length == seat.szName.size() || seat.dpid == 0 || !ids.insert(seat.dpid).second)
            std::abort();
    }
    if (ParticipantNames(table).size() != ids.size())
        std::abort();
    return 0;
}
