// The packet record's wire codec: field offsets, round trips, and refusal of
// every message that is shorter than its header or its announced data.
#include "protocol/wire/packet.h"
#include "protocol/wire/packet_types.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

using namespace agent::packet;

namespace {

// A private message from "Ann" carrying "hi\0" (3 data bytes). The handle
// word holds a sender's pointer that must be ignored.
constexpr std::array<uint8_t, 51> ANN_MESSAGE {
    'A',
    'n',
    'n',
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0, // szName
    0x78,
    0x56,
    0x34,
    0x12, // dwFrom 0x12345678
    0xAA,
    0xBB,
    0xCC,
    0xDD, // dwReserved
    0x05,
    0x00,
    0x00,
    0x00, // dwSerial 5
    0x07,
    0x01,
    0x00,
    0x00, // dwSeq 0x107
    0x0A,
    0x00,
    0x00,
    0x03, // dwID WPKT_PRIVATE_MESSAGE
    0x01,
    0x00,
    0x00,
    0x00, // AppID 1
    0x03,
    0x00,
    0x00,
    0x00, // dwSize 3
    0xEF,
    0xBE,
    0xAD,
    0xDE, // hData: the sender's handle
    'h',
    'i',
    0,
};
static_assert(ANN_MESSAGE.size() == PACKET_HEADER_SIZE + 3);

} // namespace

TEST(PacketWire, DecodesEveryHeaderField)
{
    WdlPacket packet;
    ASSERT_EQ(PacketFromWire(ANN_MESSAGE, packet), PACKET_OK);
    EXPECT_EQ(PacketName(packet), "Ann");
    EXPECT_EQ(packet.dwFrom, 0x12345678u);
    EXPECT_EQ(packet.dwReserved, 0xDDCCBBAAu);
    EXPECT_EQ(packet.dwSerial, 5u);
    EXPECT_EQ(packet.dwSeq, 0x107u);
    EXPECT_EQ(packet.dwID, WPKT_PRIVATE_MESSAGE);
    EXPECT_EQ(packet.AppID, WAPP_AGENT);
    ASSERT_EQ(packet.dwSize, 3u);
    ASSERT_EQ(packet.hData.size(), 3u);
    EXPECT_EQ(std::memcmp(packet.hData.data(), "hi", 3), 0);
}

TEST(PacketWire, RoundTripSendsTheHandleWordAsZero)
{
    WdlPacket packet;
    ASSERT_EQ(PacketFromWire(ANN_MESSAGE, packet), PACKET_OK);
    std::vector<uint8_t> wire = PacketToWireBytes(packet);
    ASSERT_EQ(wire.size(), ANN_MESSAGE.size());
    std::vector<uint8_t> expected(ANN_MESSAGE.begin(), ANN_MESSAGE.end());
    std::memset(expected.data() + 44, 0, 4);
    EXPECT_EQ(wire, expected);
}

TEST(PacketWire, EmptyPacketHasNoDataBlockAndFortyEightBytes)
{
    WdlPacket packet;
    packet.dwID = WPKT_PING;
    packet.AppID = WAPP_AGENT;
    std::array<uint8_t, PACKET_HEADER_SIZE> buffer {};
    ASSERT_EQ(PacketToWire(packet, buffer), PACKET_HEADER_SIZE);

    WdlPacket back;
    back.hData.assign(7, 1); // whatever the record held before is replaced
    back.dwSize = 7;
    ASSERT_EQ(PacketFromWire(buffer, back), PACKET_OK);
    EXPECT_EQ(back.dwID, WPKT_PING);
    EXPECT_EQ(back.dwSize, 0u);
    EXPECT_TRUE(back.hData.empty());
}

TEST(PacketWire, EveryTruncationIsRefusedAndLeavesAnEmptyRecord)
{
    for (size_t length = 0; length < ANN_MESSAGE.size(); ++length) {
        SCOPED_TRACE(length);
        // A copy of exactly `length` bytes, so a read past it is caught by ASan.
        std::vector<uint8_t> cut(ANN_MESSAGE.begin(), ANN_MESSAGE.begin() + length);
        WdlPacket packet;
        packet.dwID = 99;
        int result = PacketFromWire(cut, packet);
        EXPECT_EQ(result, length < PACKET_HEADER_SIZE ? PACKET_SHORT_HEADER : PACKET_SHORT_DATA);
        EXPECT_EQ(packet.dwID, 0u);
        EXPECT_EQ(packet.dwSize, 0u);
        EXPECT_TRUE(packet.hData.empty());
    }
}

TEST(PacketWire, HostileSizesAreRefusedWithoutAllocating)
{
    struct Row {
        const char* name;
        uint32_t dwSize;
        size_t dataBytes;
        int expected;
    };
    const Row rows[] = {
        { "size far beyond the message", 0xFFFFFFFF, 3, PACKET_SHORT_DATA },
        { "size one more than arrived", 4, 3, PACKET_SHORT_DATA },
        { "size exactly what arrived", 3, 3, PACKET_OK },
        { "trailing bytes after the data are ignored", 1, 3, PACKET_OK },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> message(PACKET_HEADER_SIZE + row.dataBytes, 0x41);
        message[40] = static_cast<uint8_t>(row.dwSize);
        message[41] = static_cast<uint8_t>(row.dwSize >> 8);
        message[42] = static_cast<uint8_t>(row.dwSize >> 16);
        message[43] = static_cast<uint8_t>(row.dwSize >> 24);
        WdlPacket packet;
        EXPECT_EQ(PacketFromWire(message, packet), row.expected);
        if (row.expected == PACKET_OK) {
            EXPECT_EQ(packet.hData.size(), row.dwSize);
        }
    }
}

TEST(PacketWire, EncodeRefusesShortBuffersAndInconsistentRecords)
{
    WdlPacket packet;
    ASSERT_TRUE(AllocPacketData(packet, 10));
    std::vector<uint8_t> buffer(PACKET_HEADER_SIZE + 9);
    EXPECT_EQ(PacketToWire(packet, buffer), 0u);
    buffer.resize(PACKET_HEADER_SIZE + 10);
    EXPECT_EQ(PacketToWire(packet, buffer), PACKET_HEADER_SIZE + 10);

    // A size that promises more than the block holds would make the encoder
    // read past the block.
    packet.dwSize = 11;
    buffer.resize(PACKET_HEADER_SIZE + 11);
    EXPECT_EQ(PacketToWire(packet, buffer), 0u);
    EXPECT_TRUE(PacketToWireBytes(packet).empty());
}

TEST(PacketRecord, DataBlockOwnershipAndRelease)
{
    std::unique_ptr<WdlPacket> packet = NewPacket();
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->dwSize, 0u);
    const uint8_t data[] = { 1, 2, 3, 4 };
    ASSERT_TRUE(SetPacketData(*packet, data));
    EXPECT_EQ(packet->dwSize, 4u);
    EXPECT_EQ(packet->hData[3], 4);

    WdlPacket copy = *packet; // copies own their block
    ReleasePacketData(*packet);
    EXPECT_EQ(packet->dwSize, 0u);
    EXPECT_TRUE(packet->hData.empty());
    EXPECT_EQ(copy.hData.size(), 4u);
    FreePacket(std::move(packet));
}

TEST(PacketRecord, NamesAreCutToFifteenCharactersAndReadWithinTheField)
{
    WdlPacket packet;
    SetPacketName(packet, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(PacketName(packet), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(packet.szName[15], 0);
    packet.szName.fill('x'); // a peer's unterminated name
    EXPECT_EQ(PacketName(packet), std::string(16, 'x'));
}
