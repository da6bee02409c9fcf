// Text file bytes into the UI text reader, for a few keys: the result must
// stay within its range and every slot must stay a terminated string.
#include "agent/state/text_table.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const char* key : { "DUEL_DROP", "K", "SKILLLEVELNAMES", "" }) {
        agent::core::TextSection section;
        int32_t result = agent::core::ParseTextSection({ data, size }, key, section);
        if (result < -agent::core::TEXT_SLOT_COUNT || result != section.result)
            __builtin_trap();
        for (const auto& slot : section.slots) {
            if (strnlen(slot.data(), slot.size()) >= slot.size())
                __builtin_trap();
        }
    }
    return 0;
}
