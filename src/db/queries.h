#pragma once
// The fixed reads over the local tables, and the two peer-rename moves. Each takes the
// connection of a Db whose lock the caller holds (inside Db::with) and returns the SQLite
// error text unchanged on failure; nothing here retries, logs or locks.

#include "base/result.h"
#include "db/db.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace vt::db {

struct RelationLists {
    std::vector<std::string> friends;
    std::vector<std::string> blacklist;
    bool operator==(const RelationLists&) const = default;
};

struct StoredPrivateMessage {
    std::string peer;
    bool from_self = false;
    std::string text;
    int64_t ts_ms = 0;
    bool operator==(const StoredPrivateMessage&) const = default;
};

struct ChatGlobalRow {
    std::string from_peer_id;
    std::string from_name;
    std::string from_avatar_id;
    std::string text;
    int64_t ts_ms = 0;
    std::string lang;  // as stored, not interpreted here
    // Came in another peer's history, not from its own sender (chat_global_relayed holds it).
    bool relayed = false;
    // Sent by this launcher under that name (chat_global_own holds it); empty for others' lines.
    std::string owner = {};
    bool operator==(const ChatGlobalRow&) const = default;
};

struct PrivateDialog {
    std::string peer;
    int64_t last_ts_ms = 0;
    bool operator==(const PrivateDialog&) const = default;
};

struct PrivateHistoryEntry {
    bool from_self = false;
    std::string text;
    int64_t ts_ms = 0;
    bool operator==(const PrivateHistoryEntry&) const = default;
};

// Friend relations naming `peer`, held by any local owner.
Result<int64_t> relations_friend_count(Connection& conn, const std::string& peer);
Result<RelationLists> relations_of_owner(Connection& conn, const std::string& owner);
Result<std::unordered_map<std::string, std::string>> game_titles_all(Connection& conn);
// All of an owner's messages, oldest first.
Result<std::vector<StoredPrivateMessage>> chat_private_all(Connection& conn, const std::string& owner);
// The newest `limit` lines, oldest first.
Result<std::vector<ChatGlobalRow>> chat_global_recent(Connection& conn, int64_t limit);
// The newest `per_lang` lines of each language (English, the rest) dated up to `until_ms`,
// oldest first.
Result<std::vector<ChatGlobalRow>> chat_global_load(Connection& conn, int64_t per_lang, int64_t until_ms);
// Keeps the newest `per_lang` lines of each language (and those of the same time as the last).
Result<void> chat_global_prune(Connection& conn, int64_t per_lang);
// One entry per peer, the most recent conversation first.
Result<std::vector<PrivateDialog>> chat_private_dialogs(Connection& conn, const std::string& owner);
// The newest `limit` messages between owner and peer, oldest first.
Result<std::vector<PrivateHistoryEntry>> chat_private_page(Connection& conn, const std::string& owner,
                                                           const std::string& peer, int64_t limit);
// Renames a peer in the owner's rows; where the new name already holds the same key, the new
// name's row wins. Both writes commit together; old == new changes nothing.
Result<void> chat_private_move_peer(Connection& conn, const std::string& owner,
                                    const std::string& old_peer, const std::string& new_peer);
Result<void> relations_move_peer(Connection& conn, const std::string& owner,
                                 const std::string& old_peer, const std::string& new_peer);
// No row is no value, not an error.
Result<std::optional<std::string>> kv_get(Connection& conn, const std::string& key);

// A row whose key (from_peer_id, ts_ms) is stored already is dropped without an error, but
// for the sender's own copy of a stored relayed line: that takes the sender's text and language.
Result<void> chat_global_insert(Connection& conn, const ChatGlobalRow& row);
// The same for several rows, in one transaction: stored all together or, on an error, none.
Result<void> chat_global_insert_all(Connection& conn, std::span<const ChatGlobalRow> rows);
// A row whose key (owner, peer, ts_ms, from_self) is stored already is dropped without an error.
Result<void> chat_private_insert(Connection& conn, const std::string& owner, const std::string& peer,
                                 bool from_self, const std::string& text, int64_t ts_ms);

// Several messages of one owner in one transaction, as chat_private_insert each; then every
// peer among them keeps its newest `per_peer` messages (and those of the same time as the last).
Result<void> chat_private_insert_all(Connection& conn, const std::string& owner,
                                     std::span<const StoredPrivateMessage> rows, int64_t per_peer);

// Inserts the row or replaces its value.
Result<void> kv_set(Connection& conn, const std::string& key, const std::string& value);
// No row is no error.
Result<void> kv_delete(Connection& conn, const std::string& key);
// An existing (owner, peer, kind) row stays as it was, with its old time.
Result<void> relation_insert(Connection& conn, const std::string& owner, const std::string& peer,
                             const std::string& kind, int64_t created_unix);
Result<void> relation_delete(Connection& conn, const std::string& owner, const std::string& peer,
                             const std::string& kind);

}  // namespace vt::db
