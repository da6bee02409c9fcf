// Quotas and the shape check of relayed messages.
#include "server/relay_guard.h"

#include "protocol/wire/packet_sizes.h"
#include "protocol/wire/packet_types.h"

#include <gtest/gtest.h>

using namespace server;
using namespace agent::packet;
using platform::dplay::DPID;

namespace {

// A chat line as one send of it goes out: each send stamps its own serial.
std::vector<uint8_t> ChatLine(const std::string& text, uint32_t serial)
{
    WdlPacket p;
    p.dwID = WPKT_CHAT_TEXT;
    p.AppID = WAPP_AGENT;
    p.dwSerial = serial;
    // The span runs to text.size() + 1, so the terminating NUL is part of the data and two lines
    // with equal text carry equal data, whatever their serials.
    EXPECT_TRUE(SetPacketData(p, std::span(reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1)));
    return PacketToWireBytes(p);
}

// Builds a message of the given code and class with dataSize data bytes from AllocPacketData, for
// checks where only the header and the length matter.
std::vector<uint8_t> Packet(uint32_t type, uint32_t app = WAPP_AGENT, size_t dataSize = 0)
{
    WdlPacket p;
    p.dwID = type;
    p.AppID = app;
    EXPECT_TRUE(AllocPacketData(p, static_cast<uint32_t>(dataSize)));
    return PacketToWireBytes(p);
}

TEST(TokenBucket, PaysFromTheBurstThenAtTheRate)
{
    TokenBucket bucket(10, 3, 1000); // 10 a second, 3 at once
    EXPECT_TRUE(bucket.Take(1, 1000));
    EXPECT_TRUE(bucket.Take(1, 1000));
    EXPECT_TRUE(bucket.Take(1, 1000));
    EXPECT_FALSE(bucket.Take(1, 1000)) << "burst spent";
    // At 10 a second, 50 ms gives back only half a token, and Take needs a whole one.
    EXPECT_FALSE(bucket.Take(1, 1050)) << "half a token back";
    // By 1100 ms, 100 ms after the burst was spent, one whole token has come back.
    EXPECT_TRUE(bucket.Take(1, 1100));
    // From 1100 to 5000 ms 39 tokens would accrue, but the bucket holds at most 3, so taking 3
    // empties it and the next Take at the same time fails.
    EXPECT_TRUE(bucket.Take(3, 5000)) << "refills up to the burst only";
    EXPECT_FALSE(bucket.Take(1, 5000));
    // The bucket never holds more than its burst of 3, so a request for 4 fails however long the
    // wait.
    EXPECT_FALSE(bucket.Take(4, 100'000)) << "more than the burst never fits";
    // The failed request for 4 took nothing, so 3 tokens remain, and an earlier time of 900 ms
    // neither refills nor drains them.
    EXPECT_TRUE(bucket.Take(1, 900)) << "a clock that steps back takes nothing away";
}

TEST(RelayGuard, RefusesWhatNoAgentMaySendAndRelaysTheRest)
{
    struct Row {
        const char* name;
        std::vector<uint8_t> message;
        bool relayed;
    };
    // Declares 10 data bytes, then drops the last byte of the wire form, so dwSize promises more
    // than the message holds.
    auto truncated = Packet(WPKT_CHAT_TEXT, WAPP_AGENT, 10);
    truncated.pop_back();
    std::vector<Row> rows = {
        { "private message", Packet(WPKT_PRIVATE_MESSAGE, WAPP_AGENT, 6), true },
        { "game packet", Packet(0x12345678, WAPP_GAME, 100), true },
        { "foreign class", Packet(WPKT_BOOTED, 7), true },
        { "stat rank answer", Packet(WPKT_STAT_RANK, WAPP_AGENT, 20), true },
        { "empty", {}, false },
        { "47 bytes", std::vector<uint8_t>(47, 0), false },
        { "data shorter than dwSize", truncated, false },
        { "booted from a player", Packet(WPKT_BOOTED, WAPP_AGENT, 4), false },
        { "server accept", Packet(WPKT_SERVER_ACCEPT), false },
        { "user count", Packet(WPKT_USER_COUNT, WAPP_AGENT, 4), false },
        { "user entry", Packet(WPKT_USER_ENTRY), false },
        { "status update", Packet(WPKT_STATUS_UPDATE, WAPP_AGENT, 20), false },
    };
    // The quotas are far above anything sent, so only the shape and code of a message decide.
    // 0x100 is the sender that the last check treats as the server player.
    RelayGuard guard(QuotaLimits { 1000, 1000, 1e9, 1e9 }, 0x100);
    DPID id = 0x200;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An exact-size heap copy, so a sanitizer sees any read past the end.
        auto* copy = new uint8_t[row.message.size() + (row.message.empty() ? 1 : 0)];
        std::copy(row.message.begin(), row.message.end(), copy);
        // Each row gets a fresh sender id, so no row's quota or counters carry into the next, and
        // Counters(id) reads only this row's sender.
        EXPECT_EQ(guard.Check(++id, 0x100, { copy, row.message.size() }, 0), row.relayed);
        delete[] copy;
        auto events = guard.TakeEvents();
        // A refusal leaves exactly one event and a relay leaves none. The message counter rises
        // only for a relayed message.
        EXPECT_EQ(events.size(), row.relayed ? 0u : 1u);
        EXPECT_EQ(guard.Counters(id).messages, row.relayed ? 1u : 0u);
    }
    // The booted message that is refused from a player above passes when its sender is the server
    // id given to the guard.
    EXPECT_TRUE(guard.Check(0x100, 0x201, Packet(WPKT_BOOTED, WAPP_AGENT, 4), 0))
        << "the server player's own";
}

// Each code one byte short of its least size is refused as a short packet;
// at exactly that size it is judged by its code alone (relayed, or refused
// as the server's).
TEST(RelayGuard, EachCodeShortOfItsLeastSizeIsRefusedAsShort)
{
    RelayGuard guard(QuotaLimits { 1000, 1000, 1e9, 1e9 }, 0x100);
    DPID id = 0x200;
    // Returns MessageKind::Agent for a relayed message, else the kind of the single event that the
    // refusal raised.
    auto check = [&](uint32_t code, uint32_t app, size_t size) {
        bool relayed = guard.Check(++id, 0x100, Packet(code, app, size), 0);
        auto events = guard.TakeEvents();
        if (relayed)
            return MessageKind::Agent;
        EXPECT_EQ(events.size(), 1u);
        // Falls back to Agent when no event came, so a failed count check does not also index an
        // empty vector.
        return events.empty() ? MessageKind::Agent : events[0].kind;
    };
    for (const PacketSizeRule& rule : PacketSizeRules()) {
        SCOPED_TRACE(rule.name);
        // A rule whose least size is zero has no shorter size to try.
        if (rule.minimum > 0) {
            EXPECT_EQ(check(rule.typeCode, WAPP_AGENT, rule.minimum - 1), MessageKind::Short);
        }
        // At exactly its least size, a server-only code is still refused as such, and any other
        // code is relayed.
        MessageKind whole = IsServerOnlyCode(rule.typeCode) ? MessageKind::ServerOnly : MessageKind::Agent;
        EXPECT_EQ(check(rule.typeCode, WAPP_AGENT, rule.minimum), whole);
    }
    // The agent reads a face picture of any class but the game's.
    EXPECT_EQ(check(WPKT_FACE_PICTURE, 7, FACE_PICTURE_HEADER_SIZE - 1), MessageKind::Short);
    // Class 7 is neither the agent's nor the game's. The face picture under it was measured above,
    // while this empty sync message passes.
    EXPECT_EQ(check(WPKT_SYNC, 7, 0), MessageKind::Agent) << "a foreign class is relayed unread";
}

TEST(RelayGuard, AFlooderIsReportedOnceAndCutOffWhileOthersGoOn)
{
    // 5 a second with a burst of 10, and all 100 sends happen at the same time, so only the burst
    // is relayed.
    RelayGuard guard(QuotaLimits { 5, 10, 1e6, 1e6 }, 0x100);
    auto message = Packet(WPKT_PRIVATE_MESSAGE, WAPP_AGENT, 8);
    int relayed = 0;
    for (int i = 0; i < 100; ++i)
        relayed += guard.Check(0x201, 0x300, message, 1000) ? 1 : 0;
    EXPECT_EQ(relayed, 10) << "the burst";
    auto events = guard.TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    // Ninety refusals raise one event: the sender is reported when it first goes over quota.
    EXPECT_TRUE(events[0].quotaHit);
    EXPECT_EQ(events[0].player, 0x201u);
    // By 60 s the bucket would long since have refilled, yet the sender stays refused.
    EXPECT_FALSE(guard.Check(0x201, 0x300, message, 60'000)) << "cut off for good";
    EXPECT_TRUE(guard.Check(0x202, 0x300, message, 1000)) << "another sender has its own quota";
    // The other sender's relayed message raises no event.
    EXPECT_TRUE(guard.TakeEvents().empty());
}

TEST(RelayGuard, BytesHaveTheirOwnQuota)
{
    RelayGuard guard(QuotaLimits { 1000, 1000, 1000, 2000 }, 0x100);
    // 900 data bytes make 948 on the wire, so the header takes 48 bytes, and the 47-byte message
    // refused earlier is one byte short of it.
    auto big = Packet(WPKT_FACE_PICTURE, WAPP_AGENT, 900); // 948 bytes
    EXPECT_TRUE(guard.Check(0x201, 0x300, big, 0));
    EXPECT_TRUE(guard.Check(0x201, 0x300, big, 0));
    // Fields three and four bound bytes: 1000 a second and 2000 at once. Two messages of 948 bytes
    // use 1896, and a third would need 2844 from a burst that holds 2000.
    EXPECT_FALSE(guard.Check(0x201, 0x300, big, 0));
    EXPECT_EQ(guard.Counters(0x201).bytes, 2 * big.size());
}

TEST(RelayGuard, RefusalsAreReportedUpToABound)
{
    // The message quotas are out of reach, so each refusal here is for the server-only code.
    RelayGuard guard(QuotaLimits { 1e6, 1e6, 1e9, 1e9 }, 0x100);
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(guard.Check(0x201, 0x300, Packet(WPKT_BOOTED, WAPP_AGENT, 4), 0));
    // Events stop at REFUSALS_REPORTED, while the refused counter keeps counting all 100.
    EXPECT_EQ(guard.TakeEvents().size(), RelayGuard::REFUSALS_REPORTED);
    EXPECT_EQ(guard.Counters(0x201).refused, 100u);
}

// A member of a chat of ten says `lines` lines, `perSecond` a second, each
// sent to the nine others (the seats 0x301 to 0x309); true when every copy
// was relayed.
bool ChatOfTenSays(RelayGuard& guard, int lines, double perSecond)
{
    // The serial rises with every copy, so each of the nine copies of a line is a separate send
    // with the same text.
    uint32_t serial = 0;
    for (int line = 0; line < lines; ++line) {
        uint64_t nowMs = 1000 + static_cast<uint64_t>(line * 1000.0 / perSecond);
        std::string text = "line " + std::to_string(line);
        for (DPID seat = 0x301; seat <= 0x309; ++seat)
            if (!guard.Check(0x201, seat, ChatLine(text, ++serial), nowMs))
                return false;
    }
    return true;
}

TEST(RelayGuard, AChatOfTenAtThreeLinesASecondForAMinuteIsNeverCutOff)
{
    RelayGuard guard(QuotaLimits {}, 0x100); // the defaults: 20 a second, 60 at once
    // 180 lines to nine seats make 1620 copies in about 60 s, 27 a second, above the default 20 a
    // second. The chat stays under quota only because copies of one line go free.
    EXPECT_TRUE(ChatOfTenSays(guard, 180, 3));
    EXPECT_TRUE(guard.TakeEvents().empty());
    EXPECT_EQ(guard.Counters(0x201).messages, 180u * 9) << "every copy is relayed and counted";
}

TEST(RelayGuard, AChatMemberSayingMoreThanTheQuotaIsCutOff)
{
    RelayGuard guard(QuotaLimits {}, 0x100);
    EXPECT_FALSE(ChatOfTenSays(guard, 300, 30));
    auto events = guard.TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].quotaHit);
}

// Which second message is charged (a burst of one leaves no room for it).
TEST(RelayGuard, OnlyCopiesOfOneMessageToOtherReceiversSoonAfterGoFree)
{
    const auto line = ChatLine("hello", 1);
    const auto lineAgain = ChatLine("hello", 2); // another send: another serial
    const auto otherLine = ChatLine("hullo", 2);
    // COPY_BYTES_MAX data bytes plus the header make a message larger than that bound.
    const auto big = Packet(WPKT_FACE_PICTURE, WAPP_AGENT, RelayGuard::COPY_BYTES_MAX);
    struct Row {
        const char* name;
        std::vector<uint8_t> first;
        std::vector<uint8_t> second;
        DPID secondTo;
        uint64_t secondAtMs;
        bool secondRelayed;
    };
    std::vector<Row> rows = {
        { "the copy to another receiver", line, lineAgain, 0x302, 1000, true },
        { "a copy late in the window", line, lineAgain, 0x302, 1000 + RelayGuard::COPY_WINDOW_MS, true },
        { "the same line to the same receiver", line, lineAgain, 0x301, 1000, false },
        { "another line", line, otherLine, 0x302, 1000, false },
        { "a copy after the window", line, lineAgain, 0x302, 1001 + RelayGuard::COPY_WINDOW_MS, false },
        { "a copy of a large message", big, big, 0x302, 1000, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // One message a second, one at once: the first message takes it all.
        RelayGuard guard(QuotaLimits { 0.001, 1, 1e9, 1e9 }, 0x100);
        EXPECT_TRUE(guard.Check(0x201, 0x301, row.first, 1000));
        EXPECT_EQ(guard.Check(0x201, row.secondTo, row.second, row.secondAtMs), row.secondRelayed);
    }
}

TEST(RelayGuard, OneChargeCoversNineReceiversAtMost)
{
    // Two messages of quota: one line reaches eighteen receivers, then its
    // sender is over quota.
    RelayGuard guard(QuotaLimits { 0.001, 2, 1e9, 1e9 }, 0x100);
    uint32_t serial = 0;
    int relayed = 0;
    for (DPID to = 0x301; to < 0x301 + 40; ++to)
        relayed += guard.Check(0x201, to, ChatLine("hello", ++serial), 1000) ? 1 : 0;
    // The burst of 2 pays for two charges, and each charge covers COPY_RECEIVERS_MAX receivers of
    // the same text. So 2 x 9 = 18 of the 40 copies go out and the rest are refused.
    EXPECT_EQ(relayed, static_cast<int>(2 * RelayGuard::COPY_RECEIVERS_MAX));
    // The 22 refused copies raise a single quota event.
    EXPECT_EQ(guard.TakeEvents().size(), 1u);
}

} // namespace
