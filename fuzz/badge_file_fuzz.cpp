// Fuzzes the badge file reader and the operations that rewrite the file: the
// input is the content of "OrbWeave\Badges.dat". Parsing must never read past
// the bytes, and every rewrite must leave a file of exactly its count of
// entries (or none).
#include "agent/lobby/badges.h"

#include "agent/packet/byte_io.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using namespace agent::lobby;

namespace {

std::filesystem::path g_folder;

void RemoveFolder()
{
    std::error_code error;
    std::filesystem::remove_all(g_folder, error);
}

// The store's paths are relative to the working directory: each run works
// in a scratch folder and returns to where it was (the replay driver reads
// its corpus by relative paths).
class ScratchFolder {
public:
    ScratchFolder()
        : m_previous(std::filesystem::current_path())
    {
        MakeFolder();
        std::filesystem::current_path(g_folder);
    }
    ~ScratchFolder() { std::filesystem::current_path(m_previous); }

private:
    std::filesystem::path m_previous;
    static void MakeFolder();
};

void ScratchFolder::MakeFolder()
{
    if (!g_folder.empty())
        return;
    char pattern[] = "/tmp/ow-fuzz-badge-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        std::abort();
    g_folder = pattern;
    std::filesystem::create_directory(g_folder / "OrbWeave");
    std::atexit(RemoveFolder);
}

void WriteFile(const uint8_t* data, size_t size)
{
    std::ofstream out("OrbWeave/Badges.dat", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void CheckWhole()
{
    std::ifstream in("OrbWeave/Badges.dat", std::ios::binary);
    if (!in)
        return;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 4 || bytes.size() != 4 + BADGE_ENTRY_SIZE * agent::packet::LoadU32(bytes.data()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    BadgeFileImage image = ParseBadgeFile(bytes);
    if (image.entries.size() > image.count || 4 + image.entries.size() * BADGE_ENTRY_SIZE > size + 4)
        std::abort();

    ScratchFolder scratch;
    // A name from the file itself, so lookups can hit.
    std::string name = "nobody";
    if (!image.entries.empty())
        name.assign(image.entries[0].szName.data(), strnlen(image.entries[0].szName.data(), BADGE_NAME_SIZE));

    WriteFile(data, size);
    uint32_t kind = BadgeOf(name.c_str());
    if (kind >= BADGE_KIND_COUNT || BadgeOf(name.c_str(), true) >= BADGE_IMAGE_COUNT)
        std::abort();
    (void)RefusalAnswer(0x0300000A, name.c_str(), false);
    ClearBadge(name.c_str());
    int result = ToggleBadge(name.c_str(), BADGE_MUTED);
    CheckWhole();
    if (result == 1 && BadgeOf(name.c_str()) != BADGE_MUTED && name.size() < BADGE_NAME_SIZE)
        std::abort();

    WriteFile(data, size);
    CompactBadges();
    CheckWhole();
    return 0;
}
