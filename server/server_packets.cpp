// Builders and the header check for the packets of server_packets.h.
#include "server/server_packets.h"

#include "protocol/wire/packet_types.h"

#include <cstring>

namespace server {

using namespace agent::packet;

namespace {

    // Offsets within the 48-byte header (see protocol/wire/packet.h).
    constexpr size_t HEADER_ID_OFFSET = 32;
    constexpr size_t HEADER_APP_OFFSET = 36;
    constexpr size_t HEADER_SIZE_OFFSET = 40;

    uint32_t ReadU32(std::span<const uint8_t> bytes, size_t offset)
    {
        return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8
            | static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
    }

} // namespace

const char* MessageKindName(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Agent:
        return "agent";
    case MessageKind::Game:
        return "game";
    case MessageKind::Short:
        return "short packet";
    case MessageKind::ServerOnly:
        return "server-only code";
    case MessageKind::Foreign:
        return "foreign class";
    }
    return "?";
}

bool IsServerOnlyCode(uint32_t typeCode)
{
    return PacketGroup(typeCode) == 4 || typeCode == WPKT_USER_ENTRY || typeCode == WPKT_USER_COUNT
        || typeCode == WPKT_STATUS_UPDATE;
}

MessageKind ClassifyMessage(std::span<const uint8_t> message)
{
    if (message.size() < PACKET_HEADER_SIZE)
        return MessageKind::Short;
    uint64_t dataSize = ReadU32(message, HEADER_SIZE_OFFSET);
    if (message.size() - PACKET_HEADER_SIZE < dataSize)
        return MessageKind::Short;
    uint32_t app = ReadU32(message, HEADER_APP_OFFSET);
    if (app == WAPP_GAME)
        return MessageKind::Game;
    if (app != WAPP_AGENT)
        return MessageKind::Foreign;
    // Group 4 and the server's group-5 codes are the server's alone: the
    // agents ignore them from anyone else, so relaying them only costs.
    if (IsServerOnlyCode(ReadU32(message, HEADER_ID_OFFSET)))
        return MessageKind::ServerOnly;
    return MessageKind::Agent;
}

std::vector<uint8_t> BuildPacket(uint32_t typeCode, std::span<const uint8_t> data)
{
    WdlPacket packet;
    packet.dwID = typeCode;
    packet.AppID = WAPP_AGENT;
    if (!SetPacketData(packet, data))
        return {};
    return PacketToWireBytes(packet);
}

std::vector<uint8_t> BuildWordPacket(uint32_t typeCode, uint32_t value)
{
    const uint8_t data[4] = { static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24) };
    return BuildPacket(typeCode, data);
}

std::vector<uint8_t> BuildTextPacket(uint32_t typeCode, std::string_view text)
{
    size_t length = text.size() < SERVER_TEXT_MAX ? text.size() : SERVER_TEXT_MAX;
    std::vector<uint8_t> data(text.begin(), text.begin() + static_cast<ptrdiff_t>(length));
    data.push_back(0);
    return BuildPacket(typeCode, data);
}

agent::lobby::PlayerInfoRecord ServerInfoRecord(
    std::string_view serverName, std::string_view description, std::string_view motd)
{
    agent::lobby::PlayerInfoRecord record;
    agent::lobby::SetFieldText(record.szScreenName, serverName);
    agent::lobby::SetFieldText(record.szRealName, description);
    agent::lobby::SetFieldText(record.szQuote, motd);
    return record;
}

bool ReadStatRank(std::span<const uint8_t> data, std::string& status, uint32_t& ranking)
{
    agent::lobby::PlayerData parsed;
    if (agent::lobby::ParsePlayerData(data, parsed) != agent::lobby::RecordResult::Ok)
        return false;
    status = agent::lobby::FieldText(parsed.szStatus);
    ranking = parsed.dwQtlRanking;
    return true;
}

} // namespace server
