// Badge file operations. Entry layout (little-endian, 20 bytes):
//
//   offset  width  field
//        0     16  screen name, zero-terminated
//       16      4  badge kind
//
// One mutex serialises every operation within the process (lookups run on the
// receive and user-list threads while the main thread changes badges). A
// toggle replaces the whole file atomically; clearing writes one kind word in
// place; compaction writes the scratch file, syncs it and renames it over the
// original, so a kill at any moment leaves every committed entry in the file.
#include "agent/lobby/badges.h"

#include "platform/base/byte_io.h"
#include "platform/kernel/file.h"
#include "protocol/wire/packet_types.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

namespace agent::lobby {

using platform::base::ByteReader;
using platform::base::ByteWriter;
using platform::kernel::File;
using platform::kernel::FileMode;

namespace {

    // Created by ToggleBadge just before the first badge file is written.
    constexpr const char* PROGRAM_FOLDER = "OrbWeave";

    // A function-local static, so the mutex is constructed on first use in a thread-safe way.
    std::mutex& BadgeMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    // Image index per badge kind, starting as the identity. Atomic so that SetBadgeImageIndex and
    // lookups need no badge mutex.
    std::array<std::atomic<int32_t>, BADGE_IMAGE_COUNT> g_imageIndex { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };

    // For example, entry 2 starts at the header size plus 40 bytes.
    uint64_t EntryOffset(size_t index)
    {
        return BADGE_FILE_HEADER_SIZE + static_cast<uint64_t>(BADGE_ENTRY_SIZE) * index;
    }

    // The stored name ends at its first zero byte or after 16 bytes. It must equal `name` in
    // length and in every byte, so the match is case-sensitive.
    bool NameMatches(const BadgeEntry& entry, const std::string& name)
    {
        size_t length = strnlen(entry.szName.data(), BADGE_NAME_SIZE);
        return length == name.size() && std::memcmp(entry.szName.data(), name.data(), length) == 0;
    }

    BadgeEntry MakeEntry(const std::string& name, uint32_t kind)
    {
        BadgeEntry entry;
        // At most BADGE_NAME_SIZE - 1 bytes are copied, leaving the last byte of the field for a
        // terminator.
        std::memcpy(entry.szName.data(), name.data(), std::min(name.size(), BADGE_NAME_SIZE - 1));
        entry.dwKind = kind;
        return entry;
    }

    // Reads a whole open file of at most BADGE_FILE_MAX_BYTES.
    std::optional<std::vector<uint8_t>> ReadAll(File& file)
    {
        // The size is checked before allocating, and a failed allocation is reported as a failed
        // read. A short read shrinks the buffer to the bytes actually read, so parsing sees only
        // whole entries.
        int64_t size = file.Size();
        if (size < 0 || static_cast<uint64_t>(size) > BADGE_FILE_MAX_BYTES || !file.Seek(0))
            return std::nullopt;
        std::vector<uint8_t> bytes;
        try {
            bytes.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            return std::nullopt;
        }
        bytes.resize(file.Read(bytes.data(), bytes.size()));
        return bytes;
    }

    // Reads by name with the same size cap, and gives nullopt when the read fails. Every caller
    // holds the badge mutex.
    std::optional<BadgeFileImage> LoadBadgeFile()
    {
        std::optional<std::vector<uint8_t>> bytes
            = platform::kernel::ReadWholeFile(BADGE_FILE, BADGE_FILE_MAX_BYTES);
        if (!bytes)
            return std::nullopt;
        return ParseBadgeFile(*bytes);
    }

} // namespace

bool ParseBadgeEntry(std::span<const uint8_t> bytes, BadgeEntry& entry)
{
    // Parses into a temporary and copies it out only on success, so a span shorter than 20 bytes
    // leaves `entry` untouched.
    ByteReader reader(bytes);
    BadgeEntry parsed;
    reader.Bytes(parsed.szName.data(), BADGE_NAME_SIZE);
    parsed.dwKind = reader.U32();
    if (!reader.Ok())
        return false;
    entry = parsed;
    return true;
}

void SerialiseBadgeEntry(const BadgeEntry& entry, std::span<uint8_t, BADGE_ENTRY_SIZE> bytes)
{
    ByteWriter writer(bytes);
    writer.Bytes(entry.szName.data(), BADGE_NAME_SIZE);
    writer.U32(entry.dwKind);
}

// The entry count is the smaller of the stored count and the whole entries present. A stored count
// of 5 over bytes holding only 2 whole entries gives 2 entries. Bytes without a count word give an
// empty image.
BadgeFileImage ParseBadgeFile(std::span<const uint8_t> bytes)
{
    BadgeFileImage image;
    ByteReader reader(bytes);
    image.count = reader.U32();
    if (!reader.Ok())
        return image;
    size_t whole = reader.Remaining() / BADGE_ENTRY_SIZE;
    size_t present = std::min<size_t>(image.count, whole);
    image.entries.resize(present);
    for (size_t i = 0; i < present; ++i)
        (void)ParseBadgeEntry(bytes.subspan(EntryOffset(i), BADGE_ENTRY_SIZE), image.entries[i]);
    return image;
}

std::vector<uint8_t> SerialiseBadgeFile(const std::vector<BadgeEntry>& entries)
{
    // Sized for the header plus every entry; the count word goes first.
    std::vector<uint8_t> bytes(EntryOffset(entries.size()));
    platform::base::StoreU32(bytes.data(), static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        SerialiseBadgeEntry(entries[i],
            std::span<uint8_t, BADGE_ENTRY_SIZE>(bytes.data() + EntryOffset(i), BADGE_ENTRY_SIZE));
    }
    return bytes;
}

uint32_t NormaliseBadgeKind(uint32_t kind)
{
    // Kinds past the known range read as none.
    return kind < BADGE_KIND_COUNT ? kind : BADGE_NONE;
}

bool IsProtectedBadge(uint32_t kind)
{
    // These kinds survive DeleteOwnBadges.
    switch (kind) {
    case BADGE_GUNSLINGER:
    case BADGE_GAME_REP:
    case BADGE_MASTER:
    case BADGE_MAKER_REP:
    case BADGE_LICENSOR_REP:
    case BADGE_SERVICE_REP:
        return true;
    default:
        return false;
    }
}

int32_t BadgeImageIndex(uint32_t kind)
{
    // Kinds past the image table use the image of BADGE_NONE.
    return g_imageIndex[kind < BADGE_IMAGE_COUNT ? kind : BADGE_NONE];
}

void SetBadgeImageIndex(uint32_t kind, int32_t imageIndex)
{
    if (kind < BADGE_IMAGE_COUNT)
        g_imageIndex[kind] = imageIndex;
}

std::string BadgeName(const char* name)
{
    if (name == nullptr)
        return {};
    // Cut at the first zero byte or after BADGE_NAME_SIZE - 1 bytes, the length MakeEntry stores.
    return std::string(name, strnlen(name, BADGE_NAME_SIZE - 1));
}

// Reads the file on every call, and the first matching entry wins. The mutex is released before
// the kind is mapped to an image index.
uint32_t BadgeOf(const char* name, bool imageWanted)
{
    std::string key = BadgeName(name);
    uint32_t kind = BADGE_NONE;
    {
        std::lock_guard lock(BadgeMutex());
        std::optional<BadgeFileImage> image = LoadBadgeFile();
        if (image) {
            for (const BadgeEntry& entry : image->entries) {
                if (NameMatches(entry, key)) {
                    kind = NormaliseBadgeKind(entry.dwKind);
                    break;
                }
            }
        }
    }
    return imageWanted ? static_cast<uint32_t>(BadgeImageIndex(kind)) : kind;
}

// One file read under the mutex; the map is built after it is released, and later KindOf calls
// touch no file.
BadgeSnapshot BadgeSnapshot::Read()
{
    BadgeSnapshot snapshot;
    std::optional<BadgeFileImage> image;
    {
        std::lock_guard lock(BadgeMutex());
        image = LoadBadgeFile();
    }
    if (!image)
        return snapshot;
    snapshot.m_kinds.reserve(image->entries.size());
    for (const BadgeEntry& entry : image->entries) {
        std::string name(entry.szName.data(), strnlen(entry.szName.data(), BADGE_NAME_SIZE));
        // emplace keeps an existing key: the first entry of a name wins.
        snapshot.m_kinds.emplace(std::move(name), NormaliseBadgeKind(entry.dwKind));
    }
    return snapshot;
}

uint32_t BadgeSnapshot::KindOf(const char* name) const
{
    auto found = m_kinds.find(BadgeName(name));
    return found != m_kinds.end() ? found->second : BADGE_NONE;
}

// Returns 1 when the name carries `kind` afterwards, and 0 when it was removed or on failure.
// Every entry for the name is changed. For example, an entry holding kind 3 toggled with 3 becomes
// none and returns 0; toggled with 5 it becomes 5 and returns 1.
int ToggleBadge(const char* name, uint32_t kind)
{
    if (kind == BADGE_NONE || kind >= BADGE_KIND_COUNT)
        return 0;
    std::string key = BadgeName(name);
    std::lock_guard lock(BadgeMutex());

    // The first badge ever creates the folder and a file holding just this one entry.
    if (!platform::kernel::FileExists(BADGE_FILE)) {
        platform::kernel::CreateFolder(PROGRAM_FOLDER);
        std::vector<uint8_t> bytes = SerialiseBadgeFile({ MakeEntry(key, kind) });
        return platform::kernel::WriteFileAtomically(BADGE_FILE, bytes) ? 1 : 0;
    }

    std::unique_ptr<File> file = File::Open(BADGE_FILE, FileMode::ReadWrite);
    if (!file)
        return 0;
    std::optional<std::vector<uint8_t>> bytes = ReadAll(*file);
    // The handle is closed before the file is replaced by name.
    file.reset();
    if (!bytes)
        return 0;
    BadgeFileImage image = ParseBadgeFile(*bytes);

    int result = 1;
    bool found = false;
    bool carriedBefore = false;
    for (BadgeEntry& entry : image.entries) {
        if (!NameMatches(entry, key))
            continue;
        if (!found)
            carriedBefore = (entry.dwKind == kind);
        found = true;
        if (entry.dwKind == kind) {
            entry.dwKind = BADGE_NONE;
            result = 0;
        } else {
            entry.dwKind = kind;
            result = 1;
        }
    }
    // A name with no entry gets one appended with the new kind.
    if (!found) {
        try {
            image.entries.push_back(MakeEntry(key, kind));
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    // The whole file is replaced in one step, so a kill never leaves it half
    // written. On failure the file is as before: report what it still says.
    std::vector<uint8_t> updated = SerialiseBadgeFile(image.entries);
    if (!platform::kernel::WriteFileAtomically(BADGE_FILE, updated))
        return carriedBefore ? 1 : 0;
    return result;
}

void ClearBadge(const char* name)
{
    std::string key = BadgeName(name);
    std::lock_guard lock(BadgeMutex());
    // Only the first matching entry is changed; later entries with the same name keep their kinds.
    // Seek, write and sync failures are not reported.
    std::unique_ptr<File> file = File::Open(BADGE_FILE, FileMode::ReadWrite);
    if (!file)
        return;
    std::optional<std::vector<uint8_t>> bytes = ReadAll(*file);
    if (!bytes)
        return;
    BadgeFileImage image = ParseBadgeFile(*bytes);
    for (size_t i = 0; i < image.entries.size(); ++i) {
        if (!NameMatches(image.entries[i], key))
            continue;
        // Only the kind word changes: a 4-byte write cannot be half done.
        uint8_t kindBytes[4] = {};
        // The kind word sits BADGE_NAME_SIZE bytes into the entry.
        if (file->Seek(EntryOffset(i) + BADGE_NAME_SIZE) && file->Write(kindBytes, sizeof kindBytes))
            (void)file->Sync();
        return;
    }
}

// Drops entries whose kind is BADGE_NONE. The original file stays in place until the rename.
void CompactBadges()
{
    std::lock_guard lock(BadgeMutex());
    if (!platform::kernel::FileExists(BADGE_FILE))
        return;
    std::optional<BadgeFileImage> image = LoadBadgeFile();
    if (!image)
        return; // unreadable: leave it as it is rather than lose it
    std::vector<BadgeEntry> kept;
    for (const BadgeEntry& entry : image->entries) {
        // Unknown kinds are kept: they show as none here but may mean
        // something to whoever wrote them.
        if (entry.dwKind != BADGE_NONE)
            kept.push_back(entry);
    }
    // When nothing is left, the file is removed, together with any scratch file a failed
    // compaction left behind.
    if (kept.empty()) {
        platform::kernel::RemoveFile(BADGE_FILE);
        platform::kernel::RemoveFile(BADGE_SCRATCH_FILE);
        return;
    }
    std::vector<uint8_t> bytes = SerialiseBadgeFile(kept);
    std::unique_ptr<File> scratch = File::Open(BADGE_SCRATCH_FILE, FileMode::CreateTruncate);
    if (!scratch)
        return;
    bool ok = scratch->Write(bytes.data(), bytes.size()) && scratch->Sync();
    scratch.reset();
    // After a failed write or sync, or a rename that left the scratch file in place, the scratch
    // file is removed and the original stays untouched.
    if (!ok
        || (!platform::kernel::RenameFile(BADGE_SCRATCH_FILE, BADGE_FILE)
            && platform::kernel::FileExists(BADGE_SCRATCH_FILE)))
        platform::kernel::RemoveFile(BADGE_SCRATCH_FILE);
}

// Returns raw kinds, including ones past the known range, whereas lookups normalise those to none.
std::vector<BadgeEntry> ReadBadgeEntries()
{
    std::vector<BadgeEntry> shown;
    std::lock_guard lock(BadgeMutex());
    std::optional<BadgeFileImage> image = LoadBadgeFile();
    if (!image)
        return shown;
    for (const BadgeEntry& entry : image->entries) {
        if (entry.dwKind != BADGE_NONE)
            shown.push_back(entry);
    }
    return shown;
}

void DeleteAllBadges()
{
    std::lock_guard lock(BadgeMutex());
    // Removes the file without reading it, unlike DeleteOwnBadges, which keeps protected kinds.
    platform::kernel::RemoveFile(BADGE_FILE);
}

// Keeps only protected kinds, so unknown kinds are dropped here, unlike in CompactBadges. A failed
// write leaves the file as it was.
void DeleteOwnBadges()
{
    std::lock_guard lock(BadgeMutex());
    if (!platform::kernel::FileExists(BADGE_FILE))
        return;
    std::optional<BadgeFileImage> image = LoadBadgeFile();
    if (!image)
        return; // unreadable: leave it rather than lose the badges it may hold
    std::vector<BadgeEntry> kept;
    for (const BadgeEntry& entry : image->entries) {
        if (IsProtectedBadge(entry.dwKind))
            kept.push_back(entry);
    }
    if (kept.empty()) {
        platform::kernel::RemoveFile(BADGE_FILE);
        return;
    }
    (void)platform::kernel::WriteFileAtomically(BADGE_FILE, SerialiseBadgeFile(kept));
}

uint32_t RefusalAnswer(uint32_t packetType, const char* senderName, bool doNotDisturb)
{
    // WPKT_INVALID means no refusal is sent, and packet types other than these three are never
    // refused.
    uint32_t answer = agent::packet::WPKT_INVALID;
    switch (packetType) {
    case agent::packet::WPKT_CHAT_REQUEST:
    case agent::packet::WPKT_PRIVATE_MESSAGE:
        answer = agent::packet::WPKT_MUTED;
        break;
    case agent::packet::WPKT_DUEL_INVITE:
        answer = agent::packet::WPKT_DUEL_DECLINE;
        break;
    default:
        return agent::packet::WPKT_INVALID;
    }
    // With do-not-disturb on, the badge file is not read, since the second test is skipped.
    if (doNotDisturb || BadgeOf(senderName) == BADGE_MUTED)
        return answer;
    return agent::packet::WPKT_INVALID;
}

} // namespace agent::lobby
