/*
 * Keeps accounts, tokens, messages, relations, notes, profiles and titles in SQLite over a single
 * connection opened by the constructor. Names pass through name_key before they reach a key
 * column, so lookups ignore case while the written spelling is stored beside the key where it has
 * to be shown again. Relations, notes, messages and profiles hang on nick keys rather than account
 * ids, so rename has to carry them along. Uniqueness constraints do part of the work: duplicates
 * are ignored, replaced or thrown, depending on the statement. Signing up needs taken before
 * add_account, since the table itself doesn't refuse a shared e-mail.
 */
#include "store.h"

#include "base/text.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <chrono>

namespace vt::local_server {

// Stored keys hold this function's output, so a change to the folding would leave existing rows
// unreachable under their old keys.
std::string name_key(const std::string& name) { return lower_unicode(name); }

namespace {

// Runs at each start, so each statement must tolerate a table that is already there; a new column
// added here doesn't reach an existing table and needs its own ALTER in the constructor. email_key
// carries no UNIQUE, as several accounts may have an empty e-mail. The UNIQUE over messages is
// what add_message and import_message use to notice a repeated line.
constexpr const char* Schema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
    id INTEGER PRIMARY KEY,
    login TEXT NOT NULL, login_key TEXT NOT NULL UNIQUE,
    email TEXT NOT NULL, email_key TEXT NOT NULL,
    nick TEXT NOT NULL, nick_key TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS tokens (
    token_hash TEXT PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id));
CREATE TABLE IF NOT EXISTS messages (
    id INTEGER PRIMARY KEY,
    from_name TEXT NOT NULL, from_key TEXT NOT NULL,
    to_name TEXT NOT NULL, to_key TEXT NOT NULL,
    text TEXT NOT NULL, ts_ms INTEGER NOT NULL,
    room_id TEXT NOT NULL DEFAULT '', room_title TEXT NOT NULL DEFAULT '',
    UNIQUE (from_key, to_key, ts_ms, text));
CREATE TABLE IF NOT EXISTS relations (
    owner_key TEXT NOT NULL, peer TEXT NOT NULL, peer_key TEXT NOT NULL, kind TEXT NOT NULL,
    PRIMARY KEY (owner_key, peer_key, kind));
CREATE TABLE IF NOT EXISTS notes (
    owner_key TEXT NOT NULL, peer_key TEXT NOT NULL, text TEXT NOT NULL,
    PRIMARY KEY (owner_key, peer_key));
CREATE TABLE IF NOT EXISTS profiles (name_key TEXT PRIMARY KEY, profile TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS titles (game_id TEXT PRIMARY KEY, title TEXT NOT NULL, owner_id TEXT NOT NULL DEFAULT '');
)sql";

// Expects a statement standing on a row whose first three columns are id, login and nick, in that
// order; further columns, such as a password hash, may follow.
Account account_of(SQLite::Statement& q)
{
    return {q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString()};
}

}  // namespace

Store::Store(const std::filesystem::path& file)
    : db_(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
{
    db_.exec("PRAGMA journal_mode = WAL");
    // SQLite keeps this setting per connection, not in the file, so it has to be set at each open
    // for the tokens' reference to accounts to be enforced.
    db_.exec("PRAGMA foreign_keys = ON");
    db_.exec(Schema);
    // A data folder from before titles had owners.
    SQLite::Statement owner(db_, "SELECT 1 FROM pragma_table_info('titles') WHERE name = 'owner_id'");
    // SQLite accepts an added NOT NULL column only with a non-null default, which also gives the
    // old rows an empty owner.
    if (!owner.executeStep()) db_.exec("ALTER TABLE titles ADD COLUMN owner_id TEXT NOT NULL DEFAULT ''");
}

// Looks for an account other than except_id that clashes, comparing keys. The default empty
// except_id equals no id, so a sign-up is checked against all accounts, while a rename can leave
// out its own.
Store::Taken Store::taken(const std::string& login, const std::string& email, const std::string& nick,
                          const std::string& except_id)
{
    // The three selected columns tell which field clashed in the row found. The last two
    // conditions match crosswise: with a new nick "Bob" and another account's login "bob", the row
    // is found though all three columns may be 0, and the result is then Login.
    SQLite::Statement q(db_, "SELECT login_key = ?1, email_key = ?2 AND ?2 <> '', nick_key = ?3 AND ?3 <> '' "
                             "FROM accounts WHERE CAST(id AS TEXT) <> ?4 AND "
                             "(login_key = ?1 OR (email_key = ?2 AND ?2 <> '') OR nick_key = ?3 "
                             "OR login_key = ?3 OR nick_key = ?1)");
    q.bind(1, name_key(login));
    q.bind(2, name_key(email));
    q.bind(3, name_key(nick));
    q.bind(4, except_id);
    if (!q.executeStep()) return Taken::None;
    if (q.getColumn(0).getInt()) return Taken::Login;
    if (q.getColumn(1).getInt()) return Taken::Email;
    // A nick that is someone's login (or the other way round) would let one player pass for
    // another in the lobby.
    return q.getColumn(2).getInt() ? Taken::Nick : Taken::Login;
}

// A login or nick whose key is already held breaks a UNIQUE constraint and throws.
Account Store::add_account(const std::string& login, const std::string& email, const std::string& nick,
                           const std::string& password_hash)
{
    SQLite::Statement q(db_, "INSERT INTO accounts (login, login_key, email, email_key, nick, nick_key, password_hash) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?)");
    q.bind(1, login);
    q.bind(2, name_key(login));
    q.bind(3, email);
    q.bind(4, name_key(email));
    q.bind(5, nick);
    q.bind(6, name_key(nick));
    q.bind(7, password_hash);
    q.exec();
    // The id is the rowid SQLite assigned, read before another insert on this connection can
    // change it.
    return {std::to_string(db_.getLastInsertRowid()), login, nick};
}

std::optional<std::pair<Account, std::string>> Store::account_by_identifier(const std::string& identifier)
{
    SQLite::Statement q(db_, "SELECT CAST(id AS TEXT), login, nick, password_hash FROM accounts "
                             "WHERE login_key = ?1 OR (email_key = ?1 AND ?1 <> '') ORDER BY login_key = ?1 DESC");
    q.bind(1, name_key(identifier));
    if (!q.executeStep()) return std::nullopt;
    return std::make_pair(account_of(q), q.getColumn(3).getString());
}

std::optional<Account> Store::account_by_id(const std::string& id)
{
    // Ids are compared as text, so "07" or "7x" finds nothing; cast to a number, both would pass
    // for 7.
    SQLite::Statement q(db_, "SELECT CAST(id AS TEXT), login, nick FROM accounts WHERE CAST(id AS TEXT) = ?");
    q.bind(1, id);
    if (!q.executeStep()) return std::nullopt;
    return account_of(q);
}

// Takes the account as it was before the change, because account.nick supplies the old key. A nick
// held by another account makes the first update throw, and the transaction rolls back when it
// goes out of scope without a commit.
void Store::rename(const Account& account, const std::string& nick)
{
    const std::string old_key = name_key(account.nick);
    const std::string new_key = name_key(nick);
    SQLite::Transaction t(db_);
    SQLite::Statement a(db_, "UPDATE accounts SET nick = ?, nick_key = ? WHERE CAST(id AS TEXT) = ?");
    a.bind(1, nick);
    a.bind(2, new_key);
    a.bind(3, account.id);
    a.exec();
    // OR REPLACE settles collisions in favour of the moved row: if an owner has notes on both the
    // old and the new name, the old name's note stays and the other is deleted.
    const char* moves[] = {
        "UPDATE OR REPLACE messages SET from_name = ?1, from_key = ?2 WHERE from_key = ?3",
        "UPDATE OR REPLACE messages SET to_name = ?1, to_key = ?2 WHERE to_key = ?3",
        "UPDATE OR REPLACE relations SET owner_key = ?2 WHERE owner_key = ?3",
        "UPDATE OR REPLACE relations SET peer = ?1, peer_key = ?2 WHERE peer_key = ?3",
        "UPDATE OR REPLACE notes SET owner_key = ?2 WHERE owner_key = ?3",
        "UPDATE OR REPLACE notes SET peer_key = ?2 WHERE peer_key = ?3",
        "UPDATE OR REPLACE profiles SET name_key = ?2 WHERE name_key = ?3",
    };
    for (const char* sql : moves) {
        SQLite::Statement q(db_, sql);
        // Some of the statements don't mention ?1, but ?3 makes SQLite count three parameters, so
        // the same three binds fit them all.
        q.bind(1, nick);
        q.bind(2, new_key);
        q.bind(3, old_key);
        q.exec();
    }
    t.commit();
}

void Store::add_token(const std::string& token_hash, const std::string& account_id)
{
    // With foreign keys on, an id that belongs to no account throws, as does a hash already
    // stored.
    SQLite::Statement q(db_, "INSERT INTO tokens (token_hash, account_id) VALUES (?, CAST(? AS INTEGER))");
    q.bind(1, token_hash);
    q.bind(2, account_id);
    q.exec();
}

std::optional<Account> Store::account_by_token(const std::string& token_hash)
{
    // The join reads the account as it is now, so a token issued before a rename yields the new
    // nick.
    SQLite::Statement q(db_, "SELECT CAST(a.id AS TEXT), a.login, a.nick FROM tokens t "
                             "JOIN accounts a ON a.id = t.account_id WHERE t.token_hash = ?");
    q.bind(1, token_hash);
    if (!q.executeStep()) return std::nullopt;
    return account_of(q);
}

void Store::drop_token(const std::string& token_hash)
{
    SQLite::Statement q(db_, "DELETE FROM tokens WHERE token_hash = ?");
    q.bind(1, token_hash);
    q.exec();
}

std::int64_t Store::add_message(const StoredMessage& m, const std::string& room_id, const std::string& room_title)
{
    // Two lines within one millisecond would otherwise be one line twice.
    SQLite::Statement q(db_, "INSERT OR IGNORE INTO messages "
                             "(from_name, from_key, to_name, to_key, text, ts_ms, room_id, room_title) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    std::int64_t ts = m.ts_ms;
    // A repeat of sender, recipient, time and text inserts nothing, and the time moves on by one
    // millisecond until the row fits: the same text sent twice at 1000 is stored at 1000 and 1001.
    // The caller gets the time actually stored, which may be later than m.ts_ms.
    for (;; ++ts) {
        // A statement that has run must be reset before SQLite accepts new bindings.
        q.reset();
        q.bind(1, m.from);
        q.bind(2, name_key(m.from));
        q.bind(3, m.to);
        q.bind(4, name_key(m.to));
        q.bind(5, m.text);
        q.bind(6, ts);
        q.bind(7, room_id);
        q.bind(8, room_title);
        if (q.exec() > 0) return ts;
    }
}

// Keeps the given time unchanged, unlike add_message, so importing the same history again adds no
// copies.
bool Store::import_message(const StoredMessage& m)
{
    SQLite::Statement q(db_, "INSERT OR IGNORE INTO messages (from_name, from_key, to_name, to_key, text, ts_ms) "
                             "VALUES (?, ?, ?, ?, ?, ?)");
    q.bind(1, m.from);
    q.bind(2, name_key(m.from));
    q.bind(3, m.to);
    q.bind(4, name_key(m.to));
    q.bind(5, m.text);
    q.bind(6, m.ts_ms);
    return q.exec() > 0;
}

std::vector<StoredMessage> Store::history(const std::string& owner, const std::string& peer, std::size_t newest)
{
    // The inner query picks the newest lines, the outer one puts them back in reading order: of
    // times 10, 20 and 30 with newest = 2, it picks 30 and 20 and returns 20, 30. The id orders
    // lines that share a millisecond.
    SQLite::Statement q(db_, "SELECT from_name, to_name, text, ts_ms FROM ("
                             " SELECT * FROM messages WHERE (from_key = ?1 AND to_key = ?2) OR (from_key = ?2 AND to_key = ?1)"
                             " ORDER BY ts_ms DESC, id DESC LIMIT ?3) ORDER BY ts_ms, id");
    q.bind(1, name_key(owner));
    q.bind(2, name_key(peer));
    q.bind(3, static_cast<std::int64_t>(newest));
    std::vector<StoredMessage> out;
    while (q.executeStep())
        out.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString(),
                       q.getColumn(3).getInt64()});
    return out;
}

std::vector<std::pair<std::string, std::int64_t>> Store::dialogs(const std::string& owner)
{
    // Grouping by the other side's key joins both directions and all spellings into one dialog.
    // With MAX, SQLite takes the plain columns from the row holding the maximum, so the name shown
    // is the one in the latest message.
    SQLite::Statement q(db_, "SELECT CASE WHEN from_key = ?1 THEN to_name ELSE from_name END, MAX(ts_ms) "
                             "FROM messages WHERE from_key = ?1 OR to_key = ?1 "
                             "GROUP BY CASE WHEN from_key = ?1 THEN to_key ELSE from_key END "
                             "ORDER BY MAX(ts_ms) DESC");
    q.bind(1, name_key(owner));
    std::vector<std::pair<std::string, std::int64_t>> out;
    while (q.executeStep()) out.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getInt64());
    return out;
}

void Store::set_relation(const std::string& owner, const std::string& peer, const std::string& kind, bool on)
{
    // Both statements accept the same four binds. Switching on a relation that exists rewrites its
    // row with the latest spelling of peer; switching off one that doesn't exist changes nothing.
    SQLite::Statement q(db_, on ? "INSERT OR REPLACE INTO relations (owner_key, peer, peer_key, kind) VALUES (?1, ?2, ?3, ?4)"
                                : "DELETE FROM relations WHERE owner_key = ?1 AND peer_key = ?3 AND kind = ?4 AND ?2 = ?2");
    q.bind(1, name_key(owner));
    q.bind(2, peer);
    q.bind(3, name_key(peer));
    q.bind(4, kind);
    q.exec();
}

std::vector<std::string> Store::relations(const std::string& owner, const std::string& kind)
{
    SQLite::Statement q(db_, "SELECT peer FROM relations WHERE owner_key = ? AND kind = ? ORDER BY peer_key");
    q.bind(1, name_key(owner));
    q.bind(2, kind);
    std::vector<std::string> out;
    while (q.executeStep()) out.push_back(q.getColumn(0).getString());
    return out;
}

// Counts the owners who list peer as a friend, not the friends peer lists: if Anna and Bob each
// added Cleo, Cleo's count is 2 even if she added nobody.
std::int64_t Store::friend_count(const std::string& peer)
{
    SQLite::Statement q(db_, "SELECT COUNT(*) FROM relations WHERE peer_key = ? AND kind = 'friend'");
    q.bind(1, name_key(peer));
    // COUNT yields a row even when nothing matches, so the result needs no check.
    q.executeStep();
    return q.getColumn(0).getInt64();
}

std::string Store::note(const std::string& owner, const std::string& peer)
{
    SQLite::Statement q(db_, "SELECT text FROM notes WHERE owner_key = ? AND peer_key = ?");
    q.bind(1, name_key(owner));
    q.bind(2, name_key(peer));
    return q.executeStep() ? q.getColumn(0).getString() : std::string();
}

void Store::put_note(const std::string& owner, const std::string& peer, const std::string& text)
{
    // An empty text deletes the note, which lets note() return an empty string for "none". The ?3
    // = ?3 is there for the third bind, which would otherwise be out of range in the DELETE.
    SQLite::Statement q(db_, text.empty() ? "DELETE FROM notes WHERE owner_key = ?1 AND peer_key = ?2 AND ?3 = ?3"
                                          : "INSERT OR REPLACE INTO notes (owner_key, peer_key, text) VALUES (?1, ?2, ?3)");
    q.bind(1, name_key(owner));
    q.bind(2, name_key(peer));
    q.bind(3, text);
    q.exec();
}

std::optional<nlohmann::json> Store::profile(const std::string& name)
{
    SQLite::Statement q(db_, "SELECT profile FROM profiles WHERE name_key = ?");
    q.bind(1, name_key(name));
    if (!q.executeStep()) return std::nullopt;
    // Parsing with exceptions off turns unreadable stored text into a discarded value, reported
    // like a missing profile.
    auto j = nlohmann::json::parse(q.getColumn(0).getString(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

void Store::put_profile(const std::string& name, const nlohmann::json& profile)
{
    SQLite::Statement q(db_, "INSERT OR REPLACE INTO profiles (name_key, profile) VALUES (?, ?)");
    q.bind(1, name_key(name));
    q.bind(2, profile.dump());
    q.exec();
}

std::optional<std::string> Store::title(const std::string& game_id)
{
    // Game ids are compared exactly as given, without the case folding that names get.
    SQLite::Statement q(db_, "SELECT title FROM titles WHERE game_id = ?");
    q.bind(1, game_id);
    if (!q.executeStep()) return std::nullopt;
    return q.getColumn(0).getString();
}

std::optional<std::string> Store::title_owner(const std::string& game_id)
{
    SQLite::Statement q(db_, "SELECT owner_id FROM titles WHERE game_id = ?");
    q.bind(1, game_id);
    if (!q.executeStep()) return std::nullopt;
    return q.getColumn(0).getString();
}

// Replaces title and owner together without looking at the previous owner; a caller that must
// respect it asks title_owner first.
void Store::put_title(const std::string& game_id, const std::string& title, const std::string& owner_id)
{
    SQLite::Statement q(db_, "INSERT OR REPLACE INTO titles (game_id, title, owner_id) VALUES (?, ?, ?)");
    q.bind(1, game_id);
    q.bind(2, title);
    q.bind(3, owner_id);
    q.exec();
}

}  // namespace vt::local_server
