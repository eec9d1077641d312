#include "account/token_store.h"

#include "account/keyring.h"
#include "db/queries.h"

namespace vt::account {
namespace {

const std::string Key(TokenKey);

Result<std::optional<std::string>> kv_row(const db::Db& db)
{
    return db.with([](db::Connection& c) { return db::kv_get(c, Key); });
}

// Drops the row, and with it every copy of its bytes: secure_delete zeroes them in the page,
// and the WAL frames that still hold the row are emptied.
Result<void> forget_row(const db::Db& db)
{
    return db.with([](db::Connection& c) -> Result<void> {
        if (auto gone = db::kv_delete(c, Key); !gone)
            return gone;
        return db::truncate_wal(c);
    });
}

// An empty row: signed out while the service may still hold the token.
Result<void> mark_signed_out(const db::Db& db)
{
    return db.with([](db::Connection& c) -> Result<void> {
        if (auto put = db::kv_set(c, Key, ""); !put)
            return put;
        return db::truncate_wal(c);
    });
}

}  // namespace

TokenStore::TokenStore(db::Db db, std::filesystem::path database_file, std::chrono::milliseconds prompt_limit)
    : db_(std::move(db)), database_file_(database_file.string()), prompt_limit_(prompt_limit)
{
}

Result<std::string> TokenStore::read_stored()
{
    auto row = kv_row(db_);
    if (!row)
        return row.error();
    constexpr auto Never = keyring::Asking::Never;
    if (!keyring::available(Never))
        return row.value().value_or("");
    if (row.value()) {
        const std::string& kept = *row.value();
        // Kept in the row when the service will not take it (or drop its token after a
        // sign-out) without asking: the next start, or the player's next sign-in, tries again.
        if (kept.empty() ? keyring::clear(database_file_, Never) : keyring::store(database_file_, kept, Never))
            (void)forget_row(db_);
        return kept;
    }
    auto found = keyring::lookup(database_file_);
    if (!found && keyring::given_up())
        return std::string();  // the service stopped answering just now: the row path, with no row
    if (!found)
        return found.error();
    return found.value().value_or("");
}

Result<std::string> TokenStore::load()
{
    std::lock_guard io(io_);
    if (auto known = cached())
        return *known;
    auto value = read_stored();
    if (value)
        remember(value.value());
    return value;
}

Result<void> TokenStore::store(const std::string& token)
{
    std::lock_guard io(io_);
    auto put_row = [&] { return db_.with([&](db::Connection& c) { return db::kv_set(c, Key, token); }); };
    constexpr auto Player = keyring::Asking::Player;
    if (keyring::available(Player, prompt_limit_)) {
        // A kv row counts as newer than the service at the next start. Without one the token
        // goes to the service alone and never touches the database file.
        auto row = kv_row(db_);
        if (row && !row.value()) {
            if (keyring::store(database_file_, token, Player, prompt_limit_)) {
                remember(token);
                return {};
            }
        } else {
            // A row (or one that cannot be read) is overwritten before the service is asked,
            // so once this token is there no later failure can bring an older one back; a row
            // that cannot be dropped then holds this very token.
            if (auto put = put_row(); !put)
                return put.error();
            if (keyring::store(database_file_, token, Player, prompt_limit_))
                (void)forget_row(db_);
            remember(token);
            return {};
        }
    }
    // No service, or one that will not take it: the row keeps it, and moves into the service
    // at a later start.
    if (auto put = put_row(); !put)
        return put.error();
    remember(token);
    return {};
}

Result<void> TokenStore::clear(keyring::Asking asking)
{
    std::lock_guard io(io_);
    remember("");
    const auto service = keyring::presence(asking, prompt_limit_);
    if (service == keyring::Presence::NoBus
        || (service == keyring::Presence::Available && keyring::clear(database_file_, asking, prompt_limit_)))
        return forget_row(db_);
    // The service may still hold the token: it failed, stopped answering, or is locked or gone
    // for now. Were the account server not told either, the next start would sign back in.
    return mark_signed_out(db_);
}

std::optional<std::string> TokenStore::cached() const
{
    std::lock_guard lock(value_mutex_);
    return value_;
}

void TokenStore::remember(std::string value)
{
    std::lock_guard lock(value_mutex_);
    value_ = std::move(value);
}

}  // namespace vt::account
