// The table of packet_sizes.h.
#include "protocol/wire/packet_sizes.h"

#include "protocol/wire/chat_seats.h"
#include "protocol/wire/packet_types.h"
#include "protocol/wire/player_records.h"

#include <algorithm>
#include <array>

namespace agent::packet {

namespace {

    using agent::lobby::CHAT_SEAT_TABLE_SIZE;
    using agent::lobby::PLAYER_DATA_SIZE;
    using agent::lobby::PLAYER_INFO_RECORD_SIZE;
    using agent::lobby::SCREEN_NAME_RECORD_SIZE;

// Builds one rule. #code turns the constant's name into text for the log name, for example
// "WPKT_SYNC". The minimum is cast because CHAT_SEAT_TABLE_SIZE and FACE_PICTURE_HEADER_SIZE are
// size_t while the rule holds a uint32_t.
#define OW_RULE(code, minimum, emptyForm)                                                                    \
    PacketSizeRule                                                                                           \
    {                                                                                                        \
        code, #code, static_cast<uint32_t>(minimum), emptyForm                                               \
    }

    // The array's element type and length are deduced from the entries. The entries must stay
    // sorted by type code because lookup is a binary search, which the static_assert below
    // enforces at compile time. An entry with emptyForm true accepts either no data or at least
    // its minimum.
    constexpr std::array RULES = {
        OW_RULE(WPKT_SYNC, 4, false),
        OW_RULE(WPKT_SYNC2, 4, false),
        OW_RULE(WPKT_PING, 0, false),
        OW_RULE(WPKT_PING_REPLY, 0, false),
        OW_RULE(WPKT_RESEND_REQUEST, 4, false),
        OW_RULE(WPKT_DUEL_INVITE, 0, false),
        OW_RULE(WPKT_DUEL_ACCEPT, 0, false),
        OW_RULE(WPKT_DUEL_DECLINE, 0, false),
        OW_RULE(WPKT_DUEL_UNREGISTER, 0, false),
        OW_RULE(WPKT_DUEL_PLAYER_RECORD, SCREEN_NAME_RECORD_SIZE, false),
        OW_RULE(WPKT_OPPONENT_DISCONNECT, 0, false),
        OW_RULE(WPKT_MUTED, 0, false),
        OW_RULE(WPKT_ALREADY_REGISTERED, 0, false),
        OW_RULE(WPKT_DUEL_DROP, 0, false),
        OW_RULE(WPKT_OPPONENT_TEST, 4, true),
        OW_RULE(WPKT_INVITE_WITHDRAW, 0, false),
        OW_RULE(WPKT_CONCEDE, 0, false),
        OW_RULE(WPKT_CONCEDE_COUNTDOWN, 0, false),
        OW_RULE(WPKT_CONCEDE_CANCEL, 0, false),
        OW_RULE(WPKT_CHAT_REQUEST, 0, false),
        OW_RULE(WPKT_CHAT_JOIN, 0, false),
        OW_RULE(WPKT_CHAT_DECLINE, 0, false),
        OW_RULE(WPKT_CHAT_BUSY, 0, false),
        OW_RULE(WPKT_CHAT_FULL, 0, false),
        OW_RULE(WPKT_CHAT_TEXT, 0, false),
        OW_RULE(WPKT_CHAT_LEAVE, 0, false),
        OW_RULE(WPKT_CHAT_SEATS, CHAT_SEAT_TABLE_SIZE, false),
        OW_RULE(WPKT_CHAT_RENAME, 0, false),
        OW_RULE(WPKT_PRIVATE_MESSAGE, 0, false),
        OW_RULE(WPKT_TAUNT, 0, false),
        OW_RULE(WPKT_BOOTED, 4, false),
        OW_RULE(WPKT_SERVER_ACCEPT, 0, false),
        OW_RULE(WPKT_ACCESS_DENIED, 0, false),
        OW_RULE(WPKT_REDIRECT, 0, false),
        OW_RULE(WPKT_NEW_SCREEN_NAME, 0, false),
        OW_RULE(WPKT_SERVER_MESSAGE, 0, false),
        OW_RULE(WPKT_USER_ENTRY, 0, false),
        // The request's four bytes are never read.
        OW_RULE(WPKT_PLAYER_DATA_REQUEST, 0, false),
        OW_RULE(WPKT_PLAYER_DATA, PLAYER_INFO_RECORD_SIZE, false),
        OW_RULE(WPKT_USER_COUNT, 4, false),
        OW_RULE(WPKT_STAT_RANK, PLAYER_DATA_SIZE, true),
        OW_RULE(WPKT_STATUS_UPDATE, PLAYER_DATA_SIZE, false),
        OW_RULE(WPKT_FACE_PICTURE, FACE_PICTURE_HEADER_SIZE, false),
    };

#undef OW_RULE

    // The test requires strictly increasing codes, so a duplicate entry also fails the build;
    // otherwise the lookup would only ever find one of the two.
    constexpr bool InCodeOrder()
    {
        for (size_t i = 1; i < RULES.size(); ++i)
            if (RULES[i - 1].typeCode >= RULES[i].typeCode)
                return false;
        return true;
    }
    // FindPacketSizeRule searches by halves.
    static_assert(InCodeOrder(), "the size table must stay in code order");

} // namespace

std::span<const PacketSizeRule> PacketSizeRules()
{
    // The span views the static table and stays valid for the whole run.
    return RULES;
}

const PacketSizeRule* FindPacketSizeRule(uint32_t typeCode)
{
    // lower_bound finds the first rule whose code is not below typeCode, and that rule counts only
    // if its code is equal. For example, 0x04000003 lands on WPKT_SERVER_ACCEPT (0x04000004) and
    // yields null.
    auto it = std::lower_bound(RULES.begin(), RULES.end(), typeCode,
        [](const PacketSizeRule& rule, uint32_t code) { return rule.typeCode < code; });
    return it != RULES.end() && it->typeCode == typeCode ? &*it : nullptr;
}

bool PacketSizeAllowed(uint32_t typeCode, size_t dataSize)
{
    const PacketSizeRule* rule = FindPacketSizeRule(typeCode);
    // A code with no rule is allowed here, so an unknown code is never refused on size.
    if (rule == nullptr)
        return true;
    // WPKT_OPPONENT_TEST (minimum 4, empty form) accepts 0 bytes or 4 and more, and refuses 1 to
    // 3; WPKT_SYNC (minimum 4, no empty form) refuses 0 to 3.
    return dataSize >= rule->minimum || (dataSize == 0 && rule->emptyForm);
}

} // namespace agent::packet
