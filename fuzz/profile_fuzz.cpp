// Fuzzes the initialisation-file reader: any bytes as a file, queried with the
// keys the program reads and with a section and key named by the input itself
// (first line "section|key"). A value must lie inside the input.
#include "platform/kernel/profile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Query(std::string_view text, std::string_view section, std::string_view key)
{
    auto value = platform::kernel::FindProfileValue(text, section, key);
    if (!value)
        return;
    // The reader hands out views into the file's bytes; anything else is a bug.
    if (value->data() < text.data() || value->data() + value->size() > text.data() + text.size())
        std::abort();
    (void)platform::kernel::ParseProfileInt(*value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    static const std::string_view QUERIES[][2] = {
        { "Orbweave", "Port" },
        { "Orbweave", "Server" },
        { "Orbweave", "AutoHost" },
        { "Orbweave", "ModemDevice" },
        { "", "" },
        { " ", "=" },
    };
    for (const auto& query : QUERIES)
        Query(text, query[0], query[1]);

    std::string_view firstLine = text.substr(0, text.find('\n'));
    size_t bar = firstLine.find('|');
    if (bar != std::string_view::npos)
        Query(text, firstLine.substr(0, bar), firstLine.substr(bar + 1));
    (void)platform::kernel::ParseProfileInt(firstLine);
    return 0;
}
