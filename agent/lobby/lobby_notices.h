// Small helpers the lobby's handlers and threads share: texts of the text file
// with a player's name put in, notices, and packets without data.
#pragma once

#include <cstdint>
#include <string>

namespace agent::lobby {

// String `index` of section `section` of "Orbweave.txt" with its first "%s"
// replaced by `value`. The texts come from a file and the value from a peer,
// so neither is ever used as a format.
[[nodiscard]] std::string FormatSectionText(const char* section, int index, const std::string& value);
// Queues `text` itself as a system notice.
void PostLiteralNotice(const std::string& text);
// Queues string 0 of section `key` as a system notice.
void PostSystemNotice(const char* key);
// Sends a packet of `type` (AppID WAPP_AGENT) without data. 0 when handed to
// the session.
int SendBarePacket(uint32_t type, uint32_t destination);

} // namespace agent::lobby
