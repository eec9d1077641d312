#include "db/db.h"
#include "db/migrations.h"
#include "fs/temp_dir.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace vt::db {
namespace {

using Lines = std::vector<std::string>;

// One line per column ("table|cid|name|type|notnull|default|pk") and per explicit index
// ("index|name|table|columns|unique"), sorted.
Lines describe_schema(SQLite::Database& conn)
{
    Lines lines;
    SQLite::Statement tables(conn, "SELECT name FROM sqlite_master WHERE type = 'table'");
    while (tables.executeStep()) {
        const std::string table = tables.getColumn(0).getString();
        SQLite::Statement cols(conn, "SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)");
        cols.bind(1, table);
        while (cols.executeStep()) {
            std::string line = table;
            for (int i = 0; i < 6; ++i)
                line += "|" + cols.getColumn(i).getString();
            lines.push_back(line);
        }
    }
    SQLite::Statement indexes(conn, "SELECT m.name, m.tbl_name, l.\"unique\" FROM sqlite_master m"
                                    " JOIN pragma_index_list(m.tbl_name) l ON l.name = m.name"
                                    " WHERE m.type = 'index' AND m.sql IS NOT NULL");
    while (indexes.executeStep()) {
        const std::string name = indexes.getColumn(0).getString();
        SQLite::Statement cols(conn, "SELECT group_concat(name, ',') FROM"
                                     " (SELECT name FROM pragma_index_info(?1) ORDER BY seqno)");
        cols.bind(1, name);
        cols.executeStep();
        lines.push_back("index|" + name + "|" + indexes.getColumn(1).getString() + "|"
                        + cols.getColumn(0).getString() + "|"
                        + (indexes.getColumn(2).getInt() ? "unique" : ""));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<int> versions(SQLite::Database& conn)
{
    std::vector<int> v;
    SQLite::Statement st(conn, "SELECT version FROM schema_version ORDER BY version");
    while (st.executeStep())
        v.push_back(st.getColumn(0).getInt());
    return v;
}

Lines join(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    std::sort(all.begin(), all.end());
    return all;
}

const Lines VersionTable{"schema_version|0|version|INTEGER|0||1"};
const Lines Step1{
    "profile|0|id|INTEGER|0||1",        "profile|1|name|TEXT|1||0",
    "profile|2|land_name|TEXT|1|''|0",  "profile|3|avatar_id|TEXT|1||0",
    "profile|4|email|TEXT|0||0",        "profile|5|created_at|INTEGER|1||0",
    "profile|6|updated_at|INTEGER|1||0",
};
const Lines Step2{"profile|7|flag_color1|INTEGER|1|0|0", "profile|8|flag_color2|INTEGER|1|1|0",
                  "profile|9|flag_sign|INTEGER|1|0|0"};
const Lines Step3{"profile|10|difficulty|INTEGER|1|6|0"};
const Lines Step4{"index|idx_profile_name|profile|name|unique"};
const Lines Step5{
    "chat_global|0|from_peer_id|TEXT|1||1", "chat_global|1|from_name|TEXT|1||0",
    "chat_global|2|text|TEXT|1||0",         "chat_global|3|ts_ms|INTEGER|1||2",
    "chat_global|4|lang|TEXT|1||0",         "index|idx_chat_global_ts|chat_global|ts_ms|",
};
const Lines Step6{"chat_global|5|from_avatar_id|TEXT|1|''|0"};
const Lines Step7{"game_titles|0|game_id|TEXT|0||1", "game_titles|1|title|TEXT|1||0",
                  "game_titles|2|created_unix|INTEGER|1||0"};
const Lines Step8{"relations|0|owner|TEXT|1||1", "relations|1|peer|TEXT|1||2",
                  "relations|2|kind|TEXT|1||3", "relations|3|created_unix|INTEGER|1||0"};
const Lines Step9{
    "chat_private|0|owner|TEXT|1||1",     "chat_private|1|peer|TEXT|1||2",
    "chat_private|2|from_self|INTEGER|1||4", "chat_private|3|text|TEXT|1||0",
    "chat_private|4|ts_ms|INTEGER|1||3",  "index|idx_chat_private|chat_private|owner,peer,ts_ms|",
};
const Lines Step10{"kv|0|k|TEXT|0||1", "kv|1|v|TEXT|1||0"};
const Lines Step11{"chat_global_relayed|0|from_peer_id|TEXT|1||1", "chat_global_relayed|1|ts_ms|INTEGER|1||2"};
const Lines Step12{"chat_global_own|0|from_peer_id|TEXT|1||1", "chat_global_own|1|ts_ms|INTEGER|1||2",
                   "chat_global_own|2|owner|TEXT|1||0"};
const Lines Full =
    join({VersionTable, Step1, Step2, Step3, Step4, Step5, Step6, Step7, Step8, Step9, Step10, Step11, Step12});

// Older files as earlier launchers left them.
constexpr const char* V1 =
    "CREATE TABLE schema_version (version INTEGER PRIMARY KEY);"
    "CREATE TABLE profile (id INTEGER PRIMARY KEY, name TEXT NOT NULL, land_name TEXT NOT NULL"
    " DEFAULT '', avatar_id TEXT NOT NULL, email TEXT, created_at INTEGER NOT NULL,"
    " updated_at INTEGER NOT NULL);"
    "INSERT INTO schema_version VALUES (1);";
constexpr const char* V2 =
    "ALTER TABLE profile ADD COLUMN flag_color1 INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE profile ADD COLUMN flag_color2 INTEGER NOT NULL DEFAULT 1;"
    "ALTER TABLE profile ADD COLUMN flag_sign INTEGER NOT NULL DEFAULT 0;"
    "INSERT INTO schema_version VALUES (2);";
constexpr const char* V3To4 =
    "ALTER TABLE profile ADD COLUMN difficulty INTEGER NOT NULL DEFAULT 6;"
    "CREATE UNIQUE INDEX idx_profile_name ON profile(name);"
    "INSERT INTO schema_version VALUES (3), (4);";
constexpr const char* V5 =
    "CREATE TABLE chat_global (from_peer_id TEXT NOT NULL, from_name TEXT NOT NULL, text TEXT"
    " NOT NULL, ts_ms INTEGER NOT NULL, lang TEXT NOT NULL, PRIMARY KEY (from_peer_id, ts_ms));"
    "CREATE INDEX idx_chat_global_ts ON chat_global(ts_ms);"
    "INSERT INTO schema_version VALUES (5);";
constexpr const char* V7Only =
    "CREATE TABLE game_titles (game_id TEXT PRIMARY KEY, title TEXT NOT NULL,"
    " created_unix INTEGER NOT NULL);"
    "INSERT INTO schema_version VALUES (7);";

void make_fixture(const std::filesystem::path& path, const std::string& sql)
{
    SQLite::Database conn(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    conn.exec(sql);
}

std::vector<int> range(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i <= to; ++i)
        v.push_back(i);
    return v;
}

TEST(Schema, NewDatabaseHasEveryStepInWalMode)
{
    test::TempDir dir;
    auto db = Db::open(dir.file("lobby.db"));
    ASSERT_TRUE(db) << db.error().text;
    auto checked = db->with([](Connection& c) {
        EXPECT_EQ(versions(c), range(1, 12));
        EXPECT_EQ(describe_schema(c), Full);
        EXPECT_EQ(c.execAndGet("PRAGMA journal_mode").getString(), "wal");
        EXPECT_EQ(c.execAndGet("PRAGMA foreign_keys").getInt(), 1);
        EXPECT_EQ(c.execAndGet("PRAGMA busy_timeout").getInt(), 5000);
        // No SQLite mutex (Db's lock serialises), extended result codes on.
        EXPECT_EQ(sqlite3_db_mutex(c.getHandle()), nullptr);
        EXPECT_NE(sqlite3_exec(c.getHandle(), "INSERT INTO kv (k) VALUES ('x')", nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_errcode(c.getHandle()), SQLITE_CONSTRAINT_NOTNULL);
    });
    ASSERT_TRUE(checked) << checked.error().text;
}

TEST(Schema, OlderFilesMigrateFromTheirRecordedVersion)
{
    struct Case {
        const char* name;
        std::string setup;
        std::vector<int> want_versions;
        Lines want_schema;
        const char* probe = nullptr;  // one-value query over the migrated rows
        const char* want_probe = nullptr;
    };
    const Case cases[] = {
        {"empty file", "", range(1, 12), Full},
        {"version 1 with a profile", std::string(V1) +
             "INSERT INTO profile (name, avatar_id, created_at, updated_at) VALUES ('a', 'x', 1, 2);",
         range(1, 12), Full,
         "SELECT flag_color1 || flag_color2 || flag_sign || difficulty FROM profile", "0106"},
        {"versions 1 to 4", std::string(V1) + V2 + V3To4, range(1, 12), Full},
        {"version 5 with a chat line", std::string(V1) + V2 + V3To4 + V5 +
             "INSERT INTO chat_global VALUES ('p', 'n', 't', 1, 'ru');",
         range(1, 12), Full, "SELECT '[' || from_avatar_id || ']' FROM chat_global", "[]"},
        {"versions 1, 2 and 7", std::string(V1) + V2 + V7Only, {1, 2, 7, 8, 9, 10, 11, 12},
         join({VersionTable, Step1, Step2, Step7, Step8, Step9, Step10, Step11, Step12})},
        {"a version above 12", "CREATE TABLE schema_version (version INTEGER PRIMARY KEY);"
                               "INSERT INTO schema_version VALUES (13);",
         {13}, VersionTable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto path = dir.file("lobby.db");
        make_fixture(path, c.setup);
        auto db = Db::open(path);
        ASSERT_TRUE(db) << db.error().text;
        auto checked = db->with([&](Connection& conn) {
            EXPECT_EQ(versions(conn), c.want_versions);
            EXPECT_EQ(describe_schema(conn), c.want_schema);
            if (c.probe) {
                EXPECT_EQ(conn.execAndGet(c.probe).getString(), c.want_probe);
            }
        });
        ASSERT_TRUE(checked) << checked.error().text;
    }
}

TEST(Schema, CurrentFileOpensUnchanged)
{
    test::TempDir dir;
    const auto path = dir.file("lobby.db");
    Lines before;
    {
        auto db = Db::open(path);
        ASSERT_TRUE(db) << db.error().text;
        ASSERT_TRUE(db->with([](Connection& c) { c.exec("INSERT INTO kv VALUES ('account_token', 't')"); }));
    }
    auto db = Db::open(path);
    ASSERT_TRUE(db) << db.error().text;
    ASSERT_TRUE(db->with([](Connection& c) {
        EXPECT_EQ(versions(c), range(1, 12));
        EXPECT_EQ(describe_schema(c), Full);
        EXPECT_EQ(c.execAndGet("SELECT v FROM kv").getString(), "t");
    }));
}

// A step that fails half-way must not leave its first statements behind, or the next start
// would fail on them forever.
TEST(Schema, FailedStepLeavesNothingAndTheNextStartCompletes)
{
    test::TempDir dir;
    const auto path = dir.file("lobby.db");
    // Step 9 creates chat_private, then an index whose name is already taken here.
    make_fixture(path, std::string(V1) + V2 + V3To4 + V5 +
                           "CREATE INDEX idx_chat_private ON profile(name);");
    auto failed = Db::open(path);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text, "open " + path.string() + ": index idx_chat_private already exists");
    {
        SQLite::Database conn(path.string(), SQLite::OPEN_READWRITE);
        EXPECT_EQ(versions(conn), range(1, 8));
        EXPECT_FALSE(conn.tableExists("chat_private"));
        EXPECT_TRUE(conn.tableExists("relations"));
        conn.exec("DROP INDEX idx_chat_private");
    }
    auto db = Db::open(path);
    ASSERT_TRUE(db) << db.error().text;
    ASSERT_TRUE(db->with([](Connection& c) {
        EXPECT_EQ(versions(c), range(1, 12));
        EXPECT_EQ(describe_schema(c), Full);
    }));
}

TEST(Schema, UnreadableVersionIsTheOpenError)
{
    test::TempDir dir;
    const auto path = dir.file("lobby.db");
    make_fixture(path, "CREATE TABLE schema_version (version TEXT PRIMARY KEY);"
                       "INSERT INTO schema_version VALUES ('x');"
                       "CREATE TABLE profile (id INTEGER PRIMARY KEY);");
    auto db = Db::open(path);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().text, "open " + path.string()
                                   + ": Invalid column type Text at index: 0, name: COALESCE(MAX(version), 0)");
}

// Two launchers of one instance starting together both come up on the same migrated file.
TEST(Schema, ConcurrentFirstOpensMigrateOnce)
{
    constexpr int Openers = 4;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        test::TempDir dir;
        const auto path = dir.file("lobby.db");
        std::latch start(Openers);
        std::vector<std::string> errors(Openers);
        std::vector<std::thread> threads;
        for (int i = 0; i < Openers; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                auto db = Db::open(path);
                if (!db)
                    errors[i] = db.error().text;
            });
        for (auto& t : threads)
            t.join();
        for (const auto& e : errors)
            EXPECT_EQ(e, "");
        SQLite::Database conn(path.string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(versions(conn), range(1, 12));
        EXPECT_EQ(describe_schema(conn), Full);
    }
}

TEST(Schema, ConstraintsHoldAsDeclared)
{
    struct Case {
        const char* sql;
        bool ok;
    };
    const Case cases[] = {
        {"INSERT INTO relations VALUES ('me', 'a', 'friend', 1)", true},
        {"INSERT INTO relations VALUES ('me', 'a', 'black', 1)", true},
        {"INSERT INTO relations VALUES ('me', 'b', 'foe', 1)", false},
        {"INSERT INTO profile (name, avatar_id, created_at, updated_at) VALUES ('Bob', 'x', 1, 1)", true},
        {"INSERT INTO profile (name, avatar_id, created_at, updated_at) VALUES ('bob', 'x', 1, 1)", true},
        {"INSERT INTO profile (name, avatar_id, created_at, updated_at) VALUES ('Bob', 'y', 2, 2)", false},
        {"INSERT INTO chat_global VALUES ('p', 'n', 'one', 5, 'ru', '')", true},
        {"INSERT INTO chat_global VALUES ('p', 'n', 'two', 5, 'en', '')", false},
        {"INSERT INTO kv (k) VALUES ('no value')", false},
    };
    test::TempDir dir;
    auto db = Db::open(dir.file("lobby.db"));
    ASSERT_TRUE(db) << db.error().text;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(db->with([&](Connection& conn) { conn.exec(c.sql); }).ok(), c.ok);
    }
}

}  // namespace
}  // namespace vt::db
