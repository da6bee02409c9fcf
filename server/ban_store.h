// The server's lasting state in SQLite: bans of screen names, addresses and
// keys (with reason, who and when), the screen names claimed by keys, and the
// message of the day. Every change is one
// transaction in write-ahead-log mode with full synchronisation, so a change
// that returned success is on disk: a kill -9 (or a power cut) at any moment
// loses nothing that was committed, and a half-done change is rolled back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace server {

enum class BanKind { Name, Address, Key };

struct BanRecord {
    BanKind kind = BanKind::Name;
    std::string value; // the name (as typed), the address or the key's fingerprint
    std::string reason;
    std::string by; // who banned: "console", "socket"...
    int64_t at = 0; // seconds since 1970
    std::string name {}; // the screen name the ban was made for (empty: none)
};

// A screen name and the key that owns it on this server.
struct ClaimRecord {
    std::string name;
    std::string key; // the public key, 64 hex digits
    int64_t at = 0; // seconds since 1970
};

class BanStore {
public:
    // Opens or creates the database, bringing one of an earlier layout up to
    // date (its bans kept). Null (with `error` set) when it cannot.
    [[nodiscard]] static std::unique_ptr<BanStore> Open(const std::string& path, std::string& error);
    ~BanStore();
    BanStore(const BanStore&) = delete;
    BanStore& operator=(const BanStore&) = delete;

    // 0 on success; non-zero when the database refused the change (nothing
    // was changed then). Names compare without regard to ASCII case.
    [[nodiscard]] int AddBan(const BanRecord& ban);
    // 1 when there was no such ban.
    [[nodiscard]] int RemoveBan(BanKind kind, std::string_view value);
    // Removes every ban whose value is `target` or that was made for the
    // screen name `target`; 1 when there was none.
    [[nodiscard]] int RemoveBans(std::string_view target);
    [[nodiscard]] std::vector<BanRecord> Bans() const;
    // The ban that covers this name, address or key fingerprint (empty: no
    // key), if any.
    [[nodiscard]] bool FindBan(
        std::string_view name, std::string_view address, std::string_view fingerprint, BanRecord& out) const;
    [[nodiscard]] bool FindBan(std::string_view name, std::string_view address, BanRecord& out) const
    {
        return FindBan(name, address, {}, out);
    }

    // Records that `key` owns `name` (an existing claim is left as it is).
    [[nodiscard]] int AddClaim(const ClaimRecord& claim);
    // 1 when the name was not claimed.
    [[nodiscard]] int RemoveClaim(std::string_view name);
    [[nodiscard]] std::vector<ClaimRecord> Claims() const;

    [[nodiscard]] int SetMotd(std::string_view text);
    // The stored message of the day; `fallback` when none was ever set.
    [[nodiscard]] std::string Motd(std::string_view fallback) const;

    // True when the database answers a trivial query (for the metrics).
    [[nodiscard]] bool Answers() const;

private:
    explicit BanStore(sqlite3* db);
    sqlite3* m_db;
};

[[nodiscard]] const char* BanKindName(BanKind kind);

} // namespace server
