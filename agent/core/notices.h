// Short notices for the user, shown by the notice bar: eight slots in gpd.
#pragma once

#include <cstdint>

namespace agent::core {

constexpr uint32_t NOTICE_ALWAYS = 3; // shown whatever the options say
constexpr uint32_t NOTICE_SYSTEM = 4; // shown only while "show system messages" is on

// Queues a notice: string 0 of section `textOrKey` of "Orbweave.txt" when
// `isText` is 0, else the text itself. Returns 0.
int QueueNotice(const char* textOrKey, int isText, uint32_t kind);
// A literal notice of kind NOTICE_ALWAYS (taunts).
int QueueNoticeText(const char* text);

} // namespace agent::core
