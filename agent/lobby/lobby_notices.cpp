// Texts, notices and bare packets shared by the lobby's handlers.
#include "agent/lobby/lobby_notices.h"

#include "agent/state/notices.h"
#include "agent/state/text_table.h"
#include "protocol/wire/packet_types.h"
#include "agent/transport/reliable.h"

namespace agent::lobby {

// WithName puts `value` in place of the text's first "%s"; the section is loaded afresh on every
// call.
std::string FormatSectionText(const char* section, int index, const std::string& value)
{
    return agent::core::WithName(agent::core::LoadText(section)[index], value);
}

void PostLiteralNotice(const std::string& text)
{
    // The 1 marks `text` as the notice itself, where PostSystemNotice passes 0 so that `key` names
    // the section to look up.
    agent::core::QueueNotice(text.c_str(), 1, agent::core::NOTICE_SYSTEM);
}

void PostSystemNotice(const char* key)
{
    agent::core::QueueNotice(key, 0, agent::core::NOTICE_SYSTEM);
}

int SendBarePacket(uint32_t type, uint32_t destination)
{
    // Only the type and AppID are set; hData stays empty, so the receiver gets no data.
    agent::packet::WdlPacket packet;
    packet.dwID = type;
    packet.AppID = agent::packet::WAPP_AGENT;
    return agent::packet::SendPacket(packet, destination);
}

} // namespace agent::lobby
