// Options file bytes into the options decoder, then through the position
// arithmetic the loader applies, on a couple of screen sizes.
#include "agent/state/options.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    agent::core::OptionsRecord record;
    size_t fields = agent::core::ParseOptions({ data, size }, record);
    if (fields > agent::core::OPTIONS_FIELD_COUNT)
        __builtin_trap();
    if (record.hasPosition) {
        for (int32_t screen : { 1, 66, 1024, 7680 }) {
            int32_t left = agent::core::PositionFromPercent(record.leftPercent, screen, 66);
            int32_t top = agent::core::PositionFromPercent(record.topPercent, screen, 66);
            if ((left < 0 || left > screen - 66) && left != screen - 66)
                __builtin_trap();
            if ((top < 0 || top > screen - 66) && top != screen - 66)
                __builtin_trap();
        }
    }
    if (agent::core::SerialiseOptions(record).size() != agent::core::OPTIONS_FILE_SIZE)
        __builtin_trap();
    return 0;
}
