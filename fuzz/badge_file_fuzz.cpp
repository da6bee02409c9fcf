// Fuzzes the badge file reader and the operations that rewrite the file: the
// input is the content of "OrbWeave\Badges.dat". Parsing must never read past
// the bytes, and every rewrite must leave a file of exactly its count of
// entries (or none).
#include "agent/lobby/badges.h"

#include "fuzz/scratch_folder.h"
#include "platform/base/byte_io.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace agent::lobby;

namespace {

void CheckWhole()
{
    std::vector<uint8_t> bytes;
    if (!fuzz::ReadWholeFile("OrbWeave/Badges.dat", bytes))
        return;
    if (bytes.size() < 4 || bytes.size() != 4 + BADGE_ENTRY_SIZE * platform::base::LoadU32(bytes.data()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    BadgeFileImage image = ParseBadgeFile(bytes);
    if (image.entries.size() > image.count || 4 + image.entries.size() * BADGE_ENTRY_SIZE > size + 4)
        std::abort();

    fuzz::ScratchFolder scratch("badge");
    // A name from the file itself, so lookups can hit.
    std::string name = "nobody";
    if (!image.entries.empty())
        name.assign(image.entries[0].szName.data(), strnlen(image.entries[0].szName.data(), BADGE_NAME_SIZE));

    fuzz::WriteInputFile("OrbWeave/Badges.dat", data, size);
    uint32_t kind = BadgeOf(name.c_str());
    if (kind >= BADGE_KIND_COUNT || BadgeOf(name.c_str(), true) >= BADGE_IMAGE_COUNT)
        std::abort();
    (void)RefusalAnswer(0x0300000A, name.c_str(), false);
    ClearBadge(name.c_str());
    int result = ToggleBadge(name.c_str(), BADGE_MUTED);
    CheckWhole();
    if (result == 1 && BadgeOf(name.c_str()) != BADGE_MUTED && name.size() < BADGE_NAME_SIZE)
        std::abort();

    fuzz::WriteInputFile("OrbWeave/Badges.dat", data, size);
    CompactBadges();
    CheckWhole();
    return 0;
}
