// Fuzzes the registry file parser: any bytes as a registry file. What it reads
// must survive a write and a second read unchanged, or a rewrite would alter
// values the user never touched.
#include "platform/kernel/registry_format.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace format = platform::kernel::registry_format;

static bool SameStore(const format::Store& a, const format::Store& b)
{
    if (a.keys.size() != b.keys.size())
        return false;
    for (size_t k = 0; k < a.keys.size(); ++k) {
        const auto& x = a.keys[k];
        const auto& y = b.keys[k];
        if (x.path != y.path || x.values.size() != y.values.size())
            return false;
        for (size_t v = 0; v < x.values.size(); ++v) {
            if (x.values[v].name != y.values[v].name || x.values[v].bytes != y.values[v].bytes)
                return false;
        }
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    format::Store first = format::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    std::string written = format::Serialise(first);
    format::Store second = format::Parse(written);
    if (!SameStore(first, second) || format::Serialise(second) != written)
        std::abort();
    return 0;
}
