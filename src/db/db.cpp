#include "db/db.h"

#include "db/migrations.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace vt::db {

namespace {

constexpr int BusyTimeoutMs = 5000;

// The account token lives in this file, so it is created owner-only. SQLite gives the WAL and
// shared-memory files the main file's mode, which covers them too. A file that exists keeps
// its mode; a failure here is left for SQLite's own open to report.
void create_private_file(const std::string& path)
{
    if (path.empty() || path == ":memory:" || path.starts_with("file:"))
        return;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

// Switching a new file to WAL needs an exclusive lock. Two processes opening it at the same
// moment can both hold a shared lock while asking for it; SQLite then answers busy at once
// instead of waiting, so the switch is retried here within the same busy timeout.
void set_wal_mode(Connection& conn)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BusyTimeoutMs);
    for (;;) {
        try {
            conn.exec("PRAGMA journal_mode = WAL");
            return;
        } catch (const SQLite::Exception& e) {
            if ((e.getErrorCode() & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

Result<Db> Db::open(const std::filesystem::path& path)
{
    const std::string name = path.string();
    create_private_file(name);
    auto opened = guarded([&]() -> Result<Db> {
        Connection conn(name, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_URI
                                  | SQLite::OPEN_NOMUTEX);
        sqlite3_extended_result_codes(conn.getHandle(), 1);
        conn.setBusyTimeout(BusyTimeoutMs);
        set_wal_mode(conn);
        conn.exec("PRAGMA foreign_keys = ON");
        // A deleted row's bytes are zeroed in its page rather than left in free space; with
        // truncate_wal() after the delete, no file of the folder keeps them.
        conn.exec("PRAGMA secure_delete = ON");
        // In WAL mode this syncs at checkpoints only, not at every commit. The file stays
        // consistent through a crash or a power cut; a power cut may lose the last commits
        // before it, never the file, and a killed process loses nothing.
        conn.exec("PRAGMA synchronous = NORMAL");
        if (auto migrated = prepare_schema(conn); !migrated)
            return migrated.error();
        return Db(std::make_shared<Shared>(std::move(conn)));
    });
    if (!opened)
        return Error{"open " + name + ": " + opened.error().text};
    return opened;
}

Result<void> truncate_wal(Connection& conn)
{
    return guarded([&]() -> Result<void> {
        SQLite::Statement st(conn, "PRAGMA wal_checkpoint(TRUNCATE)");
        if (st.executeStep() && st.getColumn(0).getInt() != 0)
            return Error{"wal checkpoint: the database is busy"};
        return {};
    });
}

Connection::Kept Connection::kept(std::string_view sql)
{
    auto it = kept_.find(sql);
    if (it == kept_.end())
        it = kept_.try_emplace(std::string(sql), *this, std::string(sql)).first;
    return Kept(it->second);
}

Connection::Kept::~Kept()
{
    st_.tryReset();
    try {
        st_.clearBindings();
    } catch (...) {
        // sqlite3_clear_bindings has no failure; the wrapper's check cannot fire
    }
}

void Db::end_open_transaction(Connection& conn) noexcept
{
    if (sqlite3_get_autocommit(conn.getHandle()) == 0)
        sqlite3_exec(conn.getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace vt::db
