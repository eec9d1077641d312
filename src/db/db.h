#pragma once
// Db: the one connection to the local database file, shared by every holder behind one mutex.
// Any thread may call with(); the connection was opened without SQLite's own mutex, so this
// lock is the only thing serialising it. SQLiteCpp throws: nothing thrown inside with() leaves
// it, the exception becomes the Error's text and the lock stays usable.

#include "base/result.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vt::db {

// The SQLite connection with the statements it keeps prepared for the queries that run on
// every chat line. Guarded by the Db lock like the connection itself.
class Connection : public SQLite::Database {
public:
    using SQLite::Database::Database;

    // A use of one kept statement: reset and its parameters cleared when the use ends, so it
    // holds no read snapshot and no old value between uses, whatever the use threw.
    class Kept {
    public:
        explicit Kept(SQLite::Statement& st) : st_(st) {}
        ~Kept();
        Kept(const Kept&) = delete;
        Kept& operator=(const Kept&) = delete;
        SQLite::Statement* operator->() const { return &st_; }
        SQLite::Statement& operator*() const { return st_; }

    private:
        SQLite::Statement& st_;
    };

    // The statement for this fixed SQL text, prepared on its first use and kept from then on.
    Kept kept(std::string_view sql);

private:
    // Destroyed before the connection closes: a statement left unfinalised keeps it open.
    std::map<std::string, SQLite::Statement, std::less<>> kept_;
};

// Copies the WAL into the main file and empties it, so that a row deleted or overwritten before
// leaves no copy of its bytes in the -wal file. Fails when another connection keeps it from
// finishing within the busy timeout.
Result<void> truncate_wal(Connection& conn);

namespace detail {
template <class T>
struct AsResult {
    using type = Result<T>;
};
template <class T>
struct AsResult<Result<T>> {
    using type = Result<T>;
};
template <class T>
inline constexpr bool IsResult = false;
template <class T>
inline constexpr bool IsResult<Result<T>> = true;
}  // namespace detail

// Result<T> for work returning T, Result<T> or void.
template <class F, class... Args>
using GuardedResult = typename detail::AsResult<std::invoke_result_t<F, Args...>>::type;

// Runs `work`, turning any exception into an Error with its text.
template <class F>
GuardedResult<F> guarded(F&& work)
{
    using R = std::invoke_result_t<F>;
    try {
        if constexpr (std::is_void_v<R>) {
            std::forward<F>(work)();
            return {};
        } else {
            return std::forward<F>(work)();
        }
    } catch (const std::exception& e) {
        return Error{e.what()};
    } catch (...) {
        return Error{"unknown error"};
    }
}

class Db {
public:
    // Opens (creating it 0600 when missing) and migrates the file. Every failure reads
    // "open " + path + ": " + the SQLite error, and no connection stays open.
    static Result<Db> open(const std::filesystem::path& path);

    // Runs work(Connection&) under the lock. Not re-entrant: work must not call with() again.
    // A transaction that work leaves open is rolled back before the lock is released.
    template <class F>
    GuardedResult<F, Connection&> with(F&& work) const
    {
        std::lock_guard lock(shared_->mutex);
        auto result = guarded([&]() -> decltype(auto) { return std::forward<F>(work)(shared_->conn); });
        end_open_transaction(shared_->conn);
        return result;
    }

private:
    struct Shared {
        explicit Shared(Connection c) : conn(std::move(c)) {}
        std::mutex mutex;
        Connection conn;  // guarded by mutex
    };

    explicit Db(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    static void end_open_transaction(Connection& conn) noexcept;

    std::shared_ptr<Shared> shared_;
};

}  // namespace vt::db
