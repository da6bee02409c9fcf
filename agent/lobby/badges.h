// Badges the user gave other players (friend, muted) and the reputation
// badges, kept in "OrbWeave\Badges.dat": a 32-bit little-endian count, then
// that many 20-byte entries {16-byte zero-terminated screen name, 32-bit
// kind}. Lookups take the first entry whose name matches byte for byte; an
// entry of kind 0 is a hole that compaction at start-up removes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace agent::lobby {

// Badge kinds. Kinds outside 0..8 count as none.
constexpr uint32_t BADGE_NONE = 0;
constexpr uint32_t BADGE_FRIEND = 1;
constexpr uint32_t BADGE_GUNSLINGER = 2;
constexpr uint32_t BADGE_GAME_REP = 3;
constexpr uint32_t BADGE_MASTER = 4;
constexpr uint32_t BADGE_MAKER_REP = 5;
constexpr uint32_t BADGE_LICENSOR_REP = 6;
constexpr uint32_t BADGE_MUTED = 7;
constexpr uint32_t BADGE_SERVICE_REP = 8;
constexpr uint32_t BADGE_KIND_COUNT = 9;
// Entries of the user list's image table: the nine kinds and the
// connection-type icon (9) of the unconnected lobby.
constexpr uint32_t BADGE_IMAGE_COUNT = 10;

// Picture of each kind (none for kind 0), relative to the theme folder.
constexpr std::array<const char*, BADGE_KIND_COUNT> BADGE_PICTURES {
    nullptr,
    "Badges\\bi_friend.bmp",
    "Badges\\bi_gunslinger.bmp",
    "Badges\\bi_quarnrep.bmp",
    "Badges\\bi_master.bmp",
    "Badges\\bi_hvsrep.bmp",
    "Badges\\bi_vmrkrep.bmp",
    "Badges\\bi_muted.bmp",
    "Badges\\bi_zelrep.bmp",
};

constexpr const char* BADGE_FILE = "OrbWeave\\Badges.dat";
constexpr const char* BADGE_SCRATCH_FILE = "OrbWeave\\Badges.tmp";
constexpr size_t BADGE_FILE_HEADER_SIZE = 4;
constexpr size_t BADGE_ENTRY_SIZE = 20;
constexpr size_t BADGE_NAME_SIZE = 16; // zero-terminated, at most 15 characters
// Largest badge file read, in bytes (over three million entries). A larger
// file is left alone rather than read into memory.
constexpr size_t BADGE_FILE_MAX_BYTES = 64u * 1024 * 1024;

struct BadgeEntry {
    std::array<char, BADGE_NAME_SIZE> szName {};
    uint32_t dwKind = BADGE_NONE;
};

// The entries a badge file image holds: at most its count, and only whole
// entries (a damaged file yields what it validly holds).
struct BadgeFileImage {
    uint32_t count = 0; // as announced
    std::vector<BadgeEntry> entries;
};
[[nodiscard]] BadgeFileImage ParseBadgeFile(std::span<const uint8_t> bytes);
[[nodiscard]] std::vector<uint8_t> SerialiseBadgeFile(const std::vector<BadgeEntry>& entries);
[[nodiscard]] bool ParseBadgeEntry(std::span<const uint8_t> bytes, BadgeEntry& entry);
void SerialiseBadgeEntry(const BadgeEntry& entry, std::span<uint8_t, BADGE_ENTRY_SIZE> bytes);

// The kind, or BADGE_NONE for a kind outside 0..8.
[[nodiscard]] uint32_t NormaliseBadgeKind(uint32_t kind);
// Kinds 2 to 6 and 8: the friend and mute commands leave such users alone.
[[nodiscard]] bool IsProtectedBadge(uint32_t kind);
// The user-list image index of a kind (0..9; other values as kind 0). By
// default the image list is built in kind order, so index k shows kind k; the
// user list records the indices it really got with SetBadgeImageIndex.
[[nodiscard]] int32_t BadgeImageIndex(uint32_t kind);
void SetBadgeImageIndex(uint32_t kind, int32_t imageIndex);

// Screen names are compared as they fit an entry: at most 15 characters.
[[nodiscard]] std::string BadgeName(const char* name);

// The kind of the first entry named `name` (0 when none or the file cannot be
// read); with `imageWanted`, that kind's user-list image index instead.
[[nodiscard]] uint32_t BadgeOf(const char* name, bool imageWanted = false);
// The badges as the file holds them at one moment, read once: for a caller
// that looks up many names at a time (a rebuild of the user list) instead of
// opening and parsing the file once per name. KindOf gives what BadgeOf
// would have given at the time of the read; a missing or unreadable file
// gives no badges.
class BadgeSnapshot {
public:
    [[nodiscard]] static BadgeSnapshot Read();
    [[nodiscard]] uint32_t KindOf(const char* name) const;

private:
    // Each name's first entry (lookups take the first), kind normalised.
    std::unordered_map<std::string, uint32_t> m_kinds;
};
// Toggles `kind` (1..8) on every entry named `name`, or adds an entry when
// there is none. Returns 1 when the name now carries `kind`, 0 when it no
// longer does (or nothing could be changed).
int ToggleBadge(const char* name, uint32_t kind);
// Sets the first entry named `name` to kind 0.
void ClearBadge(const char* name);
// Removes the kind-0 entries; deletes the file when none is left.
void CompactBadges();
// The entries that carry a badge (non-zero kind), in file order: what the
// preferences dialog lists. Empty when the file is missing or unreadable.
[[nodiscard]] std::vector<BadgeEntry> ReadBadgeEntries();
// Deletes the badge file.
void DeleteAllBadges();
// Removes the badges the user gave (friend, muted, holes) and keeps the
// protected reputation badges; deletes the file when none is left. The
// preferences dialog's Delete All.
void DeleteOwnBadges();

// The muting rule: a chat request, private message or duel invitation from a
// muted sender, or any of them while Do-Not-Disturb is on, is dropped and
// answered. Returns the packet type of the answer (WPKT_MUTED or
// WPKT_DUEL_DECLINE), or WPKT_INVALID (0) when the packet is to be handled.
[[nodiscard]] uint32_t RefusalAnswer(uint32_t packetType, const char* senderName, bool doNotDisturb);

} // namespace agent::lobby
