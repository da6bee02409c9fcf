// SQLite behind BanStore. Statements are prepared per call: bans change
// rarely and are read once per join, far below what would make caching pay.
#include "server/ban_store.h"

#include <sqlite3.h>

namespace server {

namespace {

    // WAL keeps readers off the writer's back; synchronous FULL makes every
    // commit reach the disk before it returns, which is what "committed"
    // must mean for a ban typed a moment before a crash.
    constexpr const char* SCHEMA = "PRAGMA journal_mode=WAL;"
                                   "PRAGMA synchronous=FULL;"
                                   "CREATE TABLE IF NOT EXISTS bans ("
                                   " kind TEXT NOT NULL, value TEXT NOT NULL COLLATE NOCASE,"
                                   " reason TEXT NOT NULL, by TEXT NOT NULL, at INTEGER NOT NULL,"
                                   " PRIMARY KEY (kind, value));"
                                   "CREATE TABLE IF NOT EXISTS settings ("
                                   " key TEXT PRIMARY KEY, value TEXT NOT NULL);";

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
        ban.kind = st.Text(0) == "address" ? BanKind::Address : BanKind::Name;
        ban.value = st.Text(1);
        ban.reason = st.Text(2);
        ban.by = st.Text(3);
        ban.at = st.Int(4);
        return ban;
    }

} // namespace

const char* BanKindName(BanKind kind)
{
    return kind == BanKind::Address ? "address" : "name";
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
    char* message = nullptr;
    if (sqlite3_exec(db, SCHEMA, nullptr, nullptr, &message) != SQLITE_OK) {
        error = message ? message : "schema";
        sqlite3_free(message);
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
    Statement st(m_db, "INSERT OR REPLACE INTO bans (kind, value, reason, by, at) VALUES (?, ?, ?, ?, ?)");
    if (!st.Ok())
        return 1;
    st.Bind(1, BanKindName(ban.kind));
    st.Bind(2, ban.value);
    st.Bind(3, ban.reason);
    st.Bind(4, ban.by);
    st.Bind(5, ban.at);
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
    Statement st(m_db, "SELECT kind, value, reason, by, at FROM bans ORDER BY at, value");
    if (!st.Ok())
        return bans;
    while (st.Step() == SQLITE_ROW)
        bans.push_back(ReadBan(st));
    return bans;
}

bool BanStore::FindBan(std::string_view name, std::string_view address, BanRecord& out) const
{
    Statement st(m_db,
        "SELECT kind, value, reason, by, at FROM bans"
        " WHERE (kind = 'name' AND value = ?) OR (kind = 'address' AND value = ?) LIMIT 1");
    if (!st.Ok())
        return false;
    st.Bind(1, name);
    st.Bind(2, address);
    if (st.Step() != SQLITE_ROW)
        return false;
    out = ReadBan(st);
    return true;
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
