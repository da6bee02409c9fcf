// The server's lasting state in SQLite: bans of screen names and addresses
// (with reason, who and when) and the message of the day. Every change is one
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

enum class BanKind { Name, Address };

struct BanRecord {
    BanKind kind = BanKind::Name;
    std::string value; // the name (as typed) or the address
    std::string reason;
    std::string by; // who banned: "console", "socket"...
    int64_t at = 0; // seconds since 1970
};

class BanStore {
public:
    // Opens or creates the database. Null (with `error` set) when it cannot.
    [[nodiscard]] static std::unique_ptr<BanStore> Open(const std::string& path, std::string& error);
    ~BanStore();
    BanStore(const BanStore&) = delete;
    BanStore& operator=(const BanStore&) = delete;

    // 0 on success; non-zero when the database refused the change (nothing
    // was changed then). Names compare without regard to ASCII case.
    [[nodiscard]] int AddBan(const BanRecord& ban);
    // 1 when there was no such ban.
    [[nodiscard]] int RemoveBan(BanKind kind, std::string_view value);
    [[nodiscard]] std::vector<BanRecord> Bans() const;
    // The ban that covers this name or address, if any.
    [[nodiscard]] bool FindBan(std::string_view name, std::string_view address, BanRecord& out) const;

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
