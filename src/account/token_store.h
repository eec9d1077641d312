#pragma once
// TokenStore: the one place the account token lives, for every reader (the account
// commands, lobby_start, the game launch). The token is a secret: it is kept in the desktop's
// Secret Service whenever one answers, under an item keyed by the database file's path (so
// instances and test folders stay apart), and otherwise in the kv row "account_token" of the
// database (0600 in a 0700 folder). A kv row found while a service answers is the newer value:
// it moves into the service. While the service takes it, a sign-in writes nothing of the token
// to the database, and a dropped row leaves no copy of it in the folder's files. An empty row
// says signed out: a sign-out leaves it where the service may still hold the token, and it
// outranks the service until a clear there gets through.
//
// Only the player's own sign-in and sign-out may let the service ask the player (its password,
// an access request); a load never does: a service that is locked then counts as none for now.
//
// load(), store() and clear() may talk D-Bus: task threads only. They keep the value in
// memory, and cached() serves it from there on any thread, the GTK thread included.

#include "account/keyring.h"
#include "base/result.h"
#include "db/db.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace vt::account {

inline constexpr std::string_view TokenKey = "account_token";

class TokenStore {
public:
    // `prompt_limit`: how long the player has to answer the service's own dialog.
    TokenStore(db::Db db, std::filesystem::path database_file,
               std::chrono::milliseconds prompt_limit = keyring::PromptLimit);

    // The token ("" when none): from memory after the first load or write, else read (and a
    // kv row moved into the service). Error: the database's or the service's text.
    Result<std::string> load();
    // Replaces the token: the player's sign-in. On failure nothing is kept in memory that was
    // not stored.
    Result<void> store(const std::string& token);
    // Deletes the token from both places, or leaves the signed-out row where the service could
    // not be told. Asking::Player for the player's sign-out.
    Result<void> clear(keyring::Asking asking);

    // The value in memory; none before the first load or write.
    std::optional<std::string> cached() const;

private:
    Result<std::string> read_stored();
    void remember(std::string value);

    db::Db db_;
    const std::string database_file_;
    const std::chrono::milliseconds prompt_limit_;
    std::mutex io_;  // one load, store or clear at a time, so the later write wins
    mutable std::mutex value_mutex_;
    std::optional<std::string> value_;  // guarded by value_mutex_
};

}  // namespace vt::account
