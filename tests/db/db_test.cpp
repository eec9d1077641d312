#include "db/db.h"
#include "db/queries.h"
#include "fs/temp_dir.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vt::db {
namespace {

TEST(Db, OpenFailuresNameThePathAndTheSqliteError)
{
    test::TempDir dir;
    const auto garbage = dir.file("garbage.db");
    std::ofstream(garbage) << std::string(4096, 'x');
    struct Case {
        std::filesystem::path path;
        std::string reason;
    };
    const Case cases[] = {
        {dir.file("missing") / "lobby.db", "unable to open database file"},
        {garbage, "file is not a database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto db = Db::open(c.path);
        ASSERT_FALSE(db);
        EXPECT_EQ(db.error().text, "open " + c.path.string() + ": " + c.reason);
    }
}

// The file holds the account token: owner-only, and so are SQLite's sidecar files.
TEST(Db, FilesAreCreatedOwnerOnly)
{
    test::TempDir dir;
    const mode_t old_mask = ::umask(022);
    auto db = Db::open(dir.file("lobby.db"));
    ::umask(old_mask);
    ASSERT_TRUE(db) << db.error().text;
    for (const char* name : {"lobby.db", "lobby.db-wal", "lobby.db-shm"}) {
        SCOPED_TRACE(name);
        struct stat st {};
        ASSERT_EQ(::stat(dir.file(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

// The store syncs at checkpoints only (WAL, synchronous NORMAL). What that promises: a store
// killed in the middle of a burst of chat lines reopens whole, with every line whose insert
// had returned before the kill.
TEST(Db, AKilledStoreKeepsEveryLineItHadStored)
{
    test::TempDir dir;
    const auto path = dir.file("lobby.db");
    {
        auto db = Db::open(path);
        ASSERT_TRUE(db) << db.error().text;
        auto modes = db->with([](Connection& c) {
            return c.execAndGet("PRAGMA journal_mode").getString() + " "
                   + c.execAndGet("PRAGMA synchronous").getString();
        });
        EXPECT_EQ(*modes, "wal 1");  // 1: NORMAL
    }

    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Stores lines until it is killed; each number written has been stored.
        ::close(report[0]);
        auto db = Db::open(path);
        if (!db)
            ::_exit(2);
        for (int64_t ts = 1;; ++ts) {
            const ChatGlobalRow row{"7b0c4e8e-6f1d-4b8e-9c3a-2d5e6f7a8b9c", "Аня", "lords/01",
                                    "строка " + std::to_string(ts), ts, "ru"};
            if (!db->with([&](Connection& c) { return chat_global_insert(c, row); }))
                ::_exit(3);
            if (::write(report[1], &ts, sizeof ts) != sizeof ts)
                ::_exit(4);
        }
    }
    ::close(report[1]);
    struct Reaper {
        pid_t pid;
        int fd;
        ~Reaper()
        {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
            ::close(fd);
        }
    } reaper{child, report[0]};

    int64_t stored = 0;
    auto next = [&] { return ::read(report[0], &stored, sizeof stored) == sizeof stored; };
    while (stored < 500 && next()) {
    }
    ASSERT_GE(stored, 500) << "the writer ended early";
    ::kill(child, SIGKILL);
    while (next()) {
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    reaper.pid = -1;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    auto db = Db::open(path);
    ASSERT_TRUE(db) << db.error().text;
    auto check = db->with([&](Connection& c) {
        SQLite::Statement kept(c, "SELECT COUNT(*) FROM chat_global WHERE ts_ms <= ?1");
        kept.bind(1, stored);
        kept.executeStep();
        return c.execAndGet("PRAGMA integrity_check").getString() + " "
               + std::to_string(kept.getColumn(0).getInt64());
    });
    ASSERT_TRUE(check) << check.error().text;
    EXPECT_EQ(*check, "ok " + std::to_string(stored));
}

TEST(Db, FailingWorkBecomesItsErrorAndLeavesTheConnectionUsable)
{
    test::TempDir dir;
    auto db = Db::open(dir.file("lobby.db"));
    ASSERT_TRUE(db) << db.error().text;

    auto thrown = db->with([](Connection&) -> int { throw std::runtime_error("broken worker"); });
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error().text, "broken worker");

    // A transaction the work leaves open is not carried into the next holder's work.
    auto failed = db->with([](Connection& c) -> Result<void> {
        c.exec("BEGIN");
        c.exec("INSERT INTO kv VALUES ('k', 'half-done')");
        c.exec("INSERT INTO no_such_table VALUES (1)");
        return {};
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text, "no such table: no_such_table");

    auto count = db->with([](Connection& c) { return c.execAndGet("SELECT COUNT(*) FROM kv").getInt64(); });
    ASSERT_TRUE(count) << count.error().text;
    EXPECT_EQ(*count, 0);
}

TEST(Db, CopiesShareOneSerialisedConnection)
{
    test::TempDir dir;
    auto opened = Db::open(dir.file("lobby.db"));
    ASSERT_TRUE(opened) << opened.error().text;
    const Db db = *opened;
    ASSERT_TRUE(db.with([](Connection& c) { c.exec("INSERT INTO kv VALUES ('n', '0')"); }));

    constexpr int Threads = 4, Rounds = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([copy = db] {
            for (int i = 0; i < Rounds; ++i) {
                auto r = copy.with([](Connection& c) {
                    // Read, then write: only correct when nobody else runs in between.
                    const auto n = c.execAndGet("SELECT v FROM kv WHERE k = 'n'").getInt64();
                    SQLite::Statement st(c, "UPDATE kv SET v = ?1 WHERE k = 'n'");
                    st.bind(1, std::to_string(n + 1));
                    st.exec();
                });
                EXPECT_TRUE(r);
            }
        });
    for (auto& t : threads)
        t.join();
    auto n = db.with([](Connection& c) { return c.execAndGet("SELECT v FROM kv WHERE k = 'n'").getString(); });
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, std::to_string(Threads * Rounds));
}

}  // namespace
}  // namespace vt::db
