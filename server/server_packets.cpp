// Builders and the header check for the packets of server_packets.h.
#include "server/server_packets.h"

#include "protocol/wire/packet_sizes.h"
#include "protocol/wire/packet_types.h"
#include "platform/base/byte_io.h"

#include <cstring>

namespace server {

using namespace agent::packet;

namespace {

    // Offsets within the 48-byte header (see protocol/wire/packet.h).
    constexpr size_t HEADER_ID_OFFSET = 32;

    struct Header {
        uint32_t id = 0;
        uint32_t app = 0;
        uint32_t dataSize = 0;
    };

    // The header words the relay check looks at; the caller has made sure
    // the header is all there.
    Header ReadHeader(std::span<const uint8_t> message)
    {
        platform::base::ByteReader reader(message.first(PACKET_HEADER_SIZE));
        reader.Skip(HEADER_ID_OFFSET);
        Header header;
        header.id = reader.U32();
        header.app = reader.U32();
        header.dataSize = reader.U32();
        return header;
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
    const Header header = ReadHeader(message);
    if (message.size() - PACKET_HEADER_SIZE < header.dataSize)
        return MessageKind::Short;
    if (header.app == WAPP_GAME)
        return MessageKind::Game;
    // A face picture is read by the agent whatever its class, so it is
    // measured like an agent packet.
    if (header.app != WAPP_AGENT && header.id != WPKT_FACE_PICTURE)
        return MessageKind::Foreign;
    // Too little data for its code: the receiving agent would drop it, so
    // relaying it only costs.
    if (!PacketSizeAllowed(header.id, header.dataSize))
        return MessageKind::Short;
    if (header.app != WAPP_AGENT)
        return MessageKind::Foreign;
    // Group 4 and the server's group-5 codes are the server's alone: the
    // agents ignore them from anyone else, so relaying them only costs.
    if (IsServerOnlyCode(header.id))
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
    uint8_t data[4];
    platform::base::StoreU32(data, value);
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
