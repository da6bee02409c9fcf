// Agent packets as a test player speaks them through the session service:
// one built for the wire, and a received message read back as a packet.
// Shared by the in-process session tests and the multi-process tests.
#pragma once

#include "protocol/wire/packet.h"
#include "protocol/wire/packet_types.h"
#include "tests/dplay/dplay_test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace agent::test {

// The wire bytes of an agent packet of `type` carrying `data`.
inline std::vector<uint8_t> Wire(uint32_t type, std::vector<uint8_t> data = {})
{
    agent::packet::WdlPacket packet;
    packet.dwID = type;
    packet.AppID = agent::packet::WAPP_AGENT;
    EXPECT_TRUE(agent::packet::SetPacketData(packet, data));
    return agent::packet::PacketToWireBytes(packet);
}

// The packet in a received message; none for a system message or bytes that
// are not a packet.
inline std::optional<agent::packet::WdlPacket> AsPacket(const dplay_test::Got& got)
{
    if (got.from == platform::dplay::DPID_SYSMSG)
        return std::nullopt;
    agent::packet::WdlPacket packet;
    if (agent::packet::PacketFromWire(got.bytes, packet) != agent::packet::PACKET_OK)
        return std::nullopt;
    return packet;
}

} // namespace agent::test
