/*
 * Brings a database file up to the current schema and records each step it takes. prepare_schema
 * creates the version table, reads the highest recorded step and walks the step table in ascending
 * order, giving each step still to be applied its own transaction. Errors from the version query
 * come back as Results, while SQLite exceptions are turned into Results by guarded.
 */
#include "db/migrations.h"

#include "db/row.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <array>

namespace vt::db {

namespace {

// Versions must ascend through the table: the loop compares each one with the highest recorded
// version, so a lower number placed after a higher one would be skipped for good.
struct Step {
    int32_t version;
    const char* sql;  // one or more statements, run in order
};

// Steps are never edited once released: a file records which of them it has.
constexpr std::array<Step, SchemaVersion> Steps{{
    {1,
     "CREATE TABLE profile ("
     " id INTEGER PRIMARY KEY,"
     " name TEXT NOT NULL,"
     " land_name TEXT NOT NULL DEFAULT '',"
     " avatar_id TEXT NOT NULL,"
     " email TEXT,"
     " created_at INTEGER NOT NULL,"
     " updated_at INTEGER NOT NULL"
     ");"},
    {2,
     "ALTER TABLE profile ADD COLUMN flag_color1 INTEGER NOT NULL DEFAULT 0;"
     "ALTER TABLE profile ADD COLUMN flag_color2 INTEGER NOT NULL DEFAULT 1;"
     "ALTER TABLE profile ADD COLUMN flag_sign INTEGER NOT NULL DEFAULT 0;"},
    {3, "ALTER TABLE profile ADD COLUMN difficulty INTEGER NOT NULL DEFAULT 6"},
    {4, "CREATE UNIQUE INDEX IF NOT EXISTS idx_profile_name ON profile(name)"},
    {5,
     "CREATE TABLE chat_global ("
     " from_peer_id TEXT NOT NULL,"
     " from_name TEXT NOT NULL,"
     " text TEXT NOT NULL,"
     " ts_ms INTEGER NOT NULL,"
     " lang TEXT NOT NULL,"
     " PRIMARY KEY (from_peer_id, ts_ms)"
     ");"
     "CREATE INDEX idx_chat_global_ts ON chat_global(ts_ms);"},
    {6, "ALTER TABLE chat_global ADD COLUMN from_avatar_id TEXT NOT NULL DEFAULT '';"},
    {7,
     "CREATE TABLE game_titles ("
     " game_id TEXT PRIMARY KEY,"
     " title TEXT NOT NULL,"
     " created_unix INTEGER NOT NULL"
     ");"},
    {8,
     "CREATE TABLE relations ("
     " owner TEXT NOT NULL,"
     " peer TEXT NOT NULL,"
     " kind TEXT NOT NULL CHECK (kind IN ('friend', 'black')),"
     " created_unix INTEGER NOT NULL,"
     " PRIMARY KEY (owner, peer, kind)"
     ");"},
    {9,
     "CREATE TABLE chat_private ("
     " owner TEXT NOT NULL,"
     " peer TEXT NOT NULL,"
     " from_self INTEGER NOT NULL,"
     " text TEXT NOT NULL,"
     " ts_ms INTEGER NOT NULL,"
     " PRIMARY KEY (owner, peer, ts_ms, from_self)"
     ");"
     "CREATE INDEX idx_chat_private ON chat_private(owner, peer, ts_ms);"},
    {10,
     "CREATE TABLE kv ("
     " k TEXT PRIMARY KEY,"
     " v TEXT NOT NULL"
     ");"},
    // The global lines that came in another peer's history, not from their own sender.
    {11,
     "CREATE TABLE chat_global_relayed ("
     " from_peer_id TEXT NOT NULL,"
     " ts_ms INTEGER NOT NULL,"
     " PRIMARY KEY (from_peer_id, ts_ms)"
     ");"},
    // The global lines this launcher sent itself, with the name they were sent under.
    {12,
     "CREATE TABLE chat_global_own ("
     " from_peer_id TEXT NOT NULL,"
     " ts_ms INTEGER NOT NULL,"
     " owner TEXT NOT NULL,"
     " PRIMARY KEY (from_peer_id, ts_ms)"
     ");"},
}};

constexpr const char* CreateVersionTable =
    "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY)";
// MAX over an empty table is NULL, which COALESCE turns into 0, so a new file starts below step 1.
constexpr const char* SelectVersion = "SELECT COALESCE(MAX(version), 0) FROM schema_version";
constexpr const char* InsertVersion = "INSERT INTO schema_version (version) VALUES (?1)";

}  // namespace

Result<int32_t> query_schema_version(Connection& conn)
{
    return guarded([&] {
        SQLite::Statement st(conn, SelectVersion);
        if (!st.executeStep())
            throw SQLite::Exception("Query returned no rows");
        return int32_at(st, 0);
    });
}

Result<void> prepare_schema(Connection& conn)
{
    return guarded([&]() -> Result<void> {
        conn.exec(CreateVersionTable);
        // This first read takes no write lock, so a file that is already current passes through
        // the loop without opening a transaction.
        auto current = query_schema_version(conn);
        if (!current)
            return current.error();
        for (const Step& step : Steps) {
            if (step.version <= *current)
                continue;
            // IMMEDIATE takes the write lock at once, so no other process can add a step between
            // the second version read and the commit.
            SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);
            // Another process may have migrated while this one waited for the write lock.
            current = query_schema_version(conn);
            if (!current)
                return current.error();
            // Leaving the iteration destroys the uncommitted transaction, which rolls it back and
            // frees the lock. For example, with 10 read at first and 12 found here, step 11 stops
            // at this line and step 12 at the check above, without a transaction.
            if (step.version <= *current)
                continue;
            // exec runs every statement in the string, which the steps with several statements
            // need; a prepared Statement would take only the first.
            conn.exec(step.sql);
            SQLite::Statement insert(conn, InsertVersion);
            insert.bind(1, step.version);
            insert.exec();
            // Without this commit the transaction's destructor undoes both the step and its
            // version row, as it does when a statement throws.
            tx.commit();
        }
        return {};
    });
}

}  // namespace vt::db
