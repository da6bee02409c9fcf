// SQLite behind BanStore. Statements are prepared per call: bans change
// rarely and are read once per join, far below what would make caching pay.
#include "server/ban_store.h"

#include <sqlite3.h>

namespace server {

namespace {

    // WAL keeps readers off the writer's back; synchronous FULL makes every
    // commit reach the disk before it returns, which is what "committed"
    // must mean for a ban typed a moment before a crash.
    // WAL keeps readers off the writer's back; synchronous FULL makes every
    // commit reach the disk before it returns, which is what "committed"
    // must mean for a ban typed a moment before a crash.
    constexpr const char* PRAGMAS = "PRAGMA journal_mode=WAL;"
                                    "PRAGMA synchronous=FULL;";
    // The first layout (user_version 0): bans of names and addresses.
    constexpr const char* SCHEMA_1 = "CREATE TABLE IF NOT EXISTS bans ("
                                     " kind TEXT NOT NULL, value TEXT NOT NULL COLLATE NOCASE,"
                                     " reason TEXT NOT NULL, by TEXT NOT NULL, at INTEGER NOT NULL,"
                                     " PRIMARY KEY (kind, value));"
                                     "CREATE TABLE IF NOT EXISTS settings ("
                                     " key TEXT PRIMARY KEY, value TEXT NOT NULL);";
    // Layout 2: bans remember the screen name they were made for (so one
    // unban lifts a player's key and address bans together), and names
    // belong to keys. One transaction: a crash leaves layout 1 or 2.
    constexpr const char* UPGRADE_TO_2
        = "BEGIN IMMEDIATE;"
          "ALTER TABLE bans ADD COLUMN name TEXT NOT NULL DEFAULT '' COLLATE NOCASE;"
          "CREATE TABLE IF NOT EXISTS claims ("
          " name TEXT PRIMARY KEY COLLATE NOCASE, key TEXT NOT NULL,"
          " at INTEGER NOT NULL);"
          "PRAGMA user_version = 2;"
          "COMMIT;";
    constexpr int LAYOUT = 2;

    // Waits this long for a lock another process holds (a second server on
    // the same file, the sqlite3 shell) before a change fails.
    constexpr int BUSY_TIMEOUT_MS = 2000;

    class Statement {
    public:
        Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
        ~Statement() { sqlite3_finalize(m_stmt); }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;
        bool Ok() const { return m_stmt != nullptr; }
        void Bind(int index, std::string_view text)
        {
            sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        void Bind(int index, int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }
        int Step() { return sqlite3_step(m_stmt); }
        std::string Text(int column) const
        {
            const auto* text = sqlite3_column_text(m_stmt, column);
            return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
        }
        int64_t Int(int column) const { return sqlite3_column_int64(m_stmt, column); }

    private:
        sqlite3_stmt* m_stmt = nullptr;
    };

    BanRecord ReadBan(const Statement& st)
    {
        BanRecord ban;
        std::string kind = st.Text(0);
        ban.kind = kind == "address" ? BanKind::Address : kind == "key" ? BanKind::Key : BanKind::Name;
        ban.value = st.Text(1);
        ban.reason = st.Text(2);
        ban.by = st.Text(3);
        ban.at = st.Int(4);
        ban.name = st.Text(5);
        return ban;
    }

} // namespace

const char* BanKindName(BanKind kind)
{
    switch (kind) {
    case BanKind::Address:
        return "address";
    case BanKind::Key:
        return "key";
    case BanKind::Name:
        break;
    }
    return "name";
}

std::unique_ptr<BanStore> BanStore::Open(const std::string& path, std::string& error)
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
    auto run = [&](const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
            return true;
        error = message ? message : "schema";
        sqlite3_free(message);
        sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
        return false;
    };
    int layout = 0;
    if (run(PRAGMAS) && run(SCHEMA_1)) {
        Statement version(db, "PRAGMA user_version");
        if (version.Ok() && version.Step() == SQLITE_ROW)
            layout = static_cast<int>(version.Int(0));
    } else {
        layout = -1;
    }
    if (layout >= 0 && layout < LAYOUT && !run(UPGRADE_TO_2))
        layout = -1;
    if (layout < 0 || layout > LAYOUT) {
        if (layout > LAYOUT)
            error = "the database was written by a later version of the server";
        sqlite3_close(db);
        return nullptr;
    }
    return std::unique_ptr<BanStore>(new BanStore(db));
}

BanStore::BanStore(sqlite3* db)
    : m_db(db)
{
}

BanStore::~BanStore()
{
    sqlite3_close(m_db);
}

int BanStore::AddBan(const BanRecord& ban)
{
    Statement st(
        m_db, "INSERT OR REPLACE INTO bans (kind, value, reason, by, at, name) VALUES (?, ?, ?, ?, ?, ?)");
    if (!st.Ok())
        return 1;
    st.Bind(1, BanKindName(ban.kind));
    st.Bind(2, ban.value);
    st.Bind(3, ban.reason);
    st.Bind(4, ban.by);
    st.Bind(5, ban.at);
    st.Bind(6, ban.name);
    return st.Step() == SQLITE_DONE ? 0 : 1;
}

int BanStore::RemoveBan(BanKind kind, std::string_view value)
{
    Statement st(m_db, "DELETE FROM bans WHERE kind = ? AND value = ?");
    if (!st.Ok())
        return 1;
    st.Bind(1, BanKindName(kind));
    st.Bind(2, value);
    if (st.Step() != SQLITE_DONE)
        return 1;
    return sqlite3_changes(m_db) > 0 ? 0 : 1;
}

std::vector<BanRecord> BanStore::Bans() const
{
    std::vector<BanRecord> bans;
    Statement st(m_db, "SELECT kind, value, reason, by, at, name FROM bans ORDER BY at, value");
    if (!st.Ok())
        return bans;
    while (st.Step() == SQLITE_ROW)
        bans.push_back(ReadBan(st));
    return bans;
}

int BanStore::RemoveBans(std::string_view target)
{
    Statement st(m_db, "DELETE FROM bans WHERE value = ? OR (name <> '' AND name = ?)");
    if (!st.Ok())
        return 1;
    st.Bind(1, target);
    st.Bind(2, target);
    if (st.Step() != SQLITE_DONE)
        return 1;
    return sqlite3_changes(m_db) > 0 ? 0 : 1;
}

bool BanStore::FindBan(
    std::string_view name, std::string_view address, std::string_view fingerprint, BanRecord& out) const
{
    Statement st(m_db,
        "SELECT kind, value, reason, by, at, name FROM bans"
        " WHERE (kind = 'name' AND value = ?) OR (kind = 'address' AND value = ?)"
        " OR (kind = 'key' AND value = ? AND value <> '') LIMIT 1");
    if (!st.Ok())
        return false;
    st.Bind(1, name);
    st.Bind(2, address);
    st.Bind(3, fingerprint);
    if (st.Step() != SQLITE_ROW)
        return false;
    out = ReadBan(st);
    return true;
}

int BanStore::AddClaim(const ClaimRecord& claim)
{
    Statement st(m_db, "INSERT OR IGNORE INTO claims (name, key, at) VALUES (?, ?, ?)");
    if (!st.Ok())
        return 1;
    st.Bind(1, claim.name);
    st.Bind(2, claim.key);
    st.Bind(3, claim.at);
    return st.Step() == SQLITE_DONE ? 0 : 1;
}

int BanStore::RemoveClaim(std::string_view name)
{
    Statement st(m_db, "DELETE FROM claims WHERE name = ?");
    if (!st.Ok())
        return 1;
    st.Bind(1, name);
    if (st.Step() != SQLITE_DONE)
        return 1;
    return sqlite3_changes(m_db) > 0 ? 0 : 1;
}

std::vector<ClaimRecord> BanStore::Claims() const
{
    std::vector<ClaimRecord> claims;
    Statement st(m_db, "SELECT name, key, at FROM claims ORDER BY name");
    if (!st.Ok())
        return claims;
    while (st.Step() == SQLITE_ROW)
        claims.push_back({ st.Text(0), st.Text(1), st.Int(2) });
    return claims;
}

int BanStore::SetMotd(std::string_view text)
{
    Statement st(m_db, "INSERT OR REPLACE INTO settings (key, value) VALUES ('motd', ?)");
    if (!st.Ok())
        return 1;
    st.Bind(1, text);
    return st.Step() == SQLITE_DONE ? 0 : 1;
}

std::string BanStore::Motd(std::string_view fallback) const
{
    Statement st(m_db, "SELECT value FROM settings WHERE key = 'motd'");
    if (st.Ok() && st.Step() == SQLITE_ROW)
        return st.Text(0);
    return std::string(fallback);
}

bool BanStore::Answers() const
{
    Statement st(m_db, "SELECT 1");
    return st.Ok() && st.Step() == SQLITE_ROW;
}

} // namespace server
