/*
 * Reads and writes the chat, relation, game title and key-value tables over a connection the
 * caller already holds. Public functions bind values to the fixed SQL texts below and run inside
 * guarded, so an SQLite exception comes back as an Error. Writes of several statements that must
 * stand or fall together also go through all_or_nothing, inside guarded, so the rollback happens
 * before the exception becomes an Error. Global chat spreads over three tables sharing the key
 * (from_peer_id, ts_ms): the lines, the marks of relayed lines and the marks of own lines.
 */
#include "db/queries.h"

#include "db/row.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <set>
#include <utility>

namespace vt::db {

namespace {

// The key (owner, peer, kind) allows one friend row per owner, so the count is the number of
// owners who have this peer as a friend.
constexpr const char* RelationsFriendCount =
    "SELECT COUNT(*) FROM relations WHERE peer = ?1 AND kind = 'friend'";
constexpr const char* RelationsOfOwner = "SELECT peer, kind FROM relations WHERE owner = ?1";
constexpr const char* GameTitlesAll = "SELECT game_id, title FROM game_titles";
constexpr const char* ChatPrivateAll =
    "SELECT peer, from_self, text, ts_ms FROM chat_private WHERE owner = ?1 ORDER BY ts_ms ASC";
// Both joined tables have the line's key as their primary key, so a join adds no duplicates and
// LIMIT counts lines. A missing relayed mark reads as false and a missing own mark as an empty
// owner.
constexpr const char* ChatGlobalRecent =
    "SELECT g.from_peer_id, g.from_name, g.from_avatar_id, g.text, g.ts_ms, g.lang, r.ts_ms IS NOT NULL,"
    " COALESCE(o.owner, '')"
    " FROM chat_global g LEFT JOIN chat_global_relayed r"
    " ON r.from_peer_id = g.from_peer_id AND r.ts_ms = g.ts_ms"
    " LEFT JOIN chat_global_own o ON o.from_peer_id = g.from_peer_id AND o.ts_ms = g.ts_ms"
    " ORDER BY g.ts_ms DESC LIMIT ?1";
// Rows are numbered newest first within two groups, English and the rest, so a busy group can't
// crowd out the other. With English lines at 10, 20 and 30, others at 5 and 15, ?1 = 1 and ?2 =
// 25, the line at 30 is cut first and those at 20 and 15 remain. The column order must match the
// recent query, since oldest_first reads both by position.
constexpr const char* ChatGlobalLoad =
    "SELECT g.from_peer_id, g.from_name, g.from_avatar_id, g.text, g.ts_ms, g.lang, r.ts_ms IS NOT NULL,"
    " COALESCE(o.owner, '')"
    " FROM (SELECT *, ROW_NUMBER() OVER (PARTITION BY lang = 'en' ORDER BY ts_ms DESC) AS n"
    "       FROM chat_global WHERE ts_ms <= ?2) g"
    " LEFT JOIN chat_global_relayed r ON r.from_peer_id = g.from_peer_id AND r.ts_ms = g.ts_ms"
    " LEFT JOIN chat_global_own o ON o.from_peer_id = g.from_peer_id AND o.ts_ms = g.ts_ms"
    " WHERE g.n <= ?1 ORDER BY g.ts_ms DESC";
// The newest rows of one language group (English when ?2 is 1, the rest when 0) stay: what is
// older than the ?1th newest goes (the rows of that very time stay too).
constexpr const char* ChatGlobalPrune =
    "DELETE FROM chat_global WHERE (lang = 'en') = ?2 AND ts_ms < (SELECT ts_ms FROM chat_global"
    " WHERE (lang = 'en') = ?2 ORDER BY ts_ms DESC LIMIT 1 OFFSET ?1 - 1)";
// Pruning lines leaves their marks behind; this and the next statement drop marks whose line is
// gone. A leftover own mark would otherwise attach its owner again if the same line were stored
// later.
constexpr const char* ChatGlobalPruneRelayed =
    "DELETE FROM chat_global_relayed WHERE NOT EXISTS (SELECT 1 FROM chat_global g"
    " WHERE g.from_peer_id = chat_global_relayed.from_peer_id AND g.ts_ms = chat_global_relayed.ts_ms)";
constexpr const char* ChatGlobalPruneOwn =
    "DELETE FROM chat_global_own WHERE NOT EXISTS (SELECT 1 FROM chat_global g"
    " WHERE g.from_peer_id = chat_global_own.from_peer_id AND g.ts_ms = chat_global_own.ts_ms)";
// The subquery finds the ?3th newest time of the dialog. With times 10, 20, 30 and 40 and ?3 = 3,
// OFFSET 2 gives 20, so only 10 goes. With fewer than ?3 rows it gives NULL, the comparison is
// never true and nothing is deleted.
constexpr const char* ChatPrivatePrune =
    "DELETE FROM chat_private WHERE owner = ?1 AND peer = ?2 AND ts_ms < (SELECT ts_ms FROM chat_private"
    " WHERE owner = ?1 AND peer = ?2 ORDER BY ts_ms DESC LIMIT 1 OFFSET ?3 - 1)";
constexpr const char* ChatPrivateDialogs =
    "SELECT peer, MAX(ts_ms) AS last FROM chat_private WHERE owner = ?1"
    " GROUP BY peer ORDER BY last DESC";
constexpr const char* ChatPrivatePage =
    "SELECT from_self, text, ts_ms FROM chat_private WHERE owner = ?1 AND peer = ?2"
    " ORDER BY ts_ms DESC LIMIT ?3";
constexpr const char* ChatPrivateMoveUpdate =
    "UPDATE OR IGNORE chat_private SET peer = ?3 WHERE owner = ?1 AND peer = ?2";
constexpr const char* ChatPrivateMoveDelete = "DELETE FROM chat_private WHERE owner = ?1 AND peer = ?2";
constexpr const char* RelationsMoveUpdate =
    "UPDATE OR IGNORE relations SET peer = ?3 WHERE owner = ?1 AND peer = ?2";
constexpr const char* RelationsMoveDelete = "DELETE FROM relations WHERE owner = ?1 AND peer = ?2";
constexpr const char* KvGet = "SELECT v FROM kv WHERE k = ?1";
constexpr const char* ChatGlobalInsert =
    "INSERT OR IGNORE INTO chat_global (from_peer_id, from_name, from_avatar_id, text, ts_ms, lang)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char* ChatGlobalMarkRelayed =
    "INSERT OR IGNORE INTO chat_global_relayed (from_peer_id, ts_ms) VALUES (?1, ?2)";
constexpr const char* ChatGlobalVouch = "DELETE FROM chat_global_relayed WHERE from_peer_id = ?1 AND ts_ms = ?2";
// The EXISTS test limits the rewrite to lines still marked as relayed, so a repeat from the sender
// can't change a line that the sender already confirmed.
constexpr const char* ChatGlobalTakeOwnCopy =
    "UPDATE chat_global SET text = ?3, lang = ?4 WHERE from_peer_id = ?1 AND ts_ms = ?2 AND EXISTS"
    " (SELECT 1 FROM chat_global_relayed r WHERE r.from_peer_id = ?1 AND r.ts_ms = ?2)";
constexpr const char* ChatGlobalMarkOwn =
    "INSERT OR IGNORE INTO chat_global_own (from_peer_id, ts_ms, owner) VALUES (?1, ?2, ?3)";
constexpr const char* KvSet =
    "INSERT INTO kv (k, v) VALUES (?1, ?2)\n"
    "         ON CONFLICT(k) DO UPDATE SET v = excluded.v";
constexpr const char* KvDelete = "DELETE FROM kv WHERE k = ?1";
constexpr const char* RelationInsert =
    "INSERT OR IGNORE INTO relations (owner, peer, kind, created_unix) VALUES (?1, ?2, ?3, ?4)";
constexpr const char* RelationDelete = "DELETE FROM relations WHERE owner = ?1 AND peer = ?2 AND kind = ?3";
constexpr const char* ChatPrivateInsert =
    "INSERT OR IGNORE INTO chat_private (owner, peer, from_self, text, ts_ms) VALUES (?1, ?2, ?3, ?4, ?5)";

// Stores one global line and settles its marks. Say a relayed copy comes first: it is inserted and
// marked. The sender's own line then collides, replaces the text and clears the mark. A further
// relayed copy collides too and changes nothing. Several statements make up one line, so callers
// wrap this in all_or_nothing.
void insert_global_row(Connection& conn, const ChatGlobalRow& row)
{
    auto st = conn.kept(ChatGlobalInsert);
    st->bind(1, row.from_peer_id);
    st->bind(2, row.from_name);
    st->bind(3, row.from_avatar_id);
    st->bind(4, row.text);
    st->bind(5, row.ts_ms);
    st->bind(6, row.lang);
    // exec returns the number of changed rows, which is 0 when OR IGNORE met a line with the same
    // sender and time.
    const bool inserted = st->exec() > 0;
    // The owner is noted only for a line that is new, so a duplicate doesn't alter whose line it
    // is.
    if (inserted && !row.owner.empty()) {
        auto own = conn.kept(ChatGlobalMarkOwn);
        own->bind(1, row.from_peer_id);
        own->bind(2, row.ts_ms);
        own->bind(3, row.owner);
        own->exec();
    }
    // A relayed line is marked only when it is new; a line from its own sender clears the mark
    // of a copy that someone else relayed first, and its words replace the relayer's.
    if (row.relayed && !inserted)
        return;
    // This must run before the mark is cleared below: the update looks for that mark and would
    // otherwise match nothing.
    if (!row.relayed && !inserted) {
        auto take = conn.kept(ChatGlobalTakeOwnCopy);
        take->bind(1, row.from_peer_id);
        take->bind(2, row.ts_ms);
        take->bind(3, row.text);
        take->bind(4, row.lang);
        take->exec();
    }
    // For a sender's own new line the delete usually finds nothing, but it also clears a mark left
    // without its line.
    auto mark = conn.kept(row.relayed ? ChatGlobalMarkRelayed : ChatGlobalVouch);
    mark->bind(1, row.from_peer_id);
    mark->bind(2, row.ts_ms);
    mark->exec();
}

// The global lines a query gives newest first, oldest first.
std::vector<ChatGlobalRow> oldest_first(SQLite::Statement& st)
{
    // Positions 0 to 7 follow the select lists of the two global chat queries; a column added
    // there must be matched here.
    std::vector<ChatGlobalRow> rows;
    while (st.executeStep())
        rows.push_back({text_at(st, 0), text_at(st, 1), text_at(st, 2), text_at(st, 3), int64_at(st, 4),
                        text_at(st, 5), bool_at(st, 6), text_at(st, 7)});
    // The queries sort descending so that their limits keep the newest lines; reversing restores
    // reading order.
    std::reverse(rows.begin(), rows.end());
    return rows;
}

// Runs work as one unit: all of it is kept, or, when it throws, none. A savepoint rather than
// BEGIN, so it also nests inside a transaction the caller may hold.
template <class F>
void all_or_nothing(Connection& conn, F&& work)
{
    // Outside a transaction the savepoint opens one and its release commits; inside one, the
    // release only merges the work into it.
    conn.exec("SAVEPOINT unit");
    try {
        std::forward<F>(work)();
    } catch (...) {
        // ROLLBACK TO undoes the work but leaves the savepoint open, so it has to be released as
        // well. Statements local to work are already destroyed here, since unwinding comes before
        // the handler.
        conn.exec("ROLLBACK TO unit; RELEASE unit");
        throw;
    }
    conn.exec("RELEASE unit");
}

// The update keeps colliding rows under the old name and the delete drops exactly those, so
// the pair is one unit: a failed delete must not leave half a rename behind.
Result<void> move_peer(Connection& conn, const char* update_sql, const char* delete_sql,
                       const std::string& owner, const std::string& old_peer,
                       const std::string& new_peer)
{
    if (old_peer == new_peer)
        return {};  // the delete would otherwise drop every row of that peer
    return guarded([&] {
        all_or_nothing(conn, [&] {
            SQLite::Statement update(conn, update_sql);
            update.bind(1, owner);
            update.bind(2, old_peer);
            update.bind(3, new_peer);
            // Suppose the old peer has rows at 10 and 20 and the new one has a row at 20 with the
            // same direction. The row at 10 is renamed, the old one at 20 collides and stays, and
            // the delete below removes it, leaving the new peer's own row untouched.
            update.exec();
            SQLite::Statement drop(conn, delete_sql);
            drop.bind(1, owner);
            drop.bind(2, old_peer);
            drop.exec();
        });
    });
}

}  // namespace

Result<int64_t> relations_friend_count(Connection& conn, const std::string& peer)
{
    return guarded([&] {
        SQLite::Statement st(conn, RelationsFriendCount);
        st.bind(1, peer);
        // COUNT gives one row even when nothing matches, so an unknown peer yields 0 and not this
        // error.
        if (!st.executeStep())
            throw SQLite::Exception("Query returned no rows");
        return int64_at(st, 0);
    });
}

Result<RelationLists> relations_of_owner(Connection& conn, const std::string& owner)
{
    return guarded([&] {
        SQLite::Statement st(conn, RelationsOfOwner);
        st.bind(1, owner);
        RelationLists lists;
        // The query has no ORDER BY, so callers can't rely on the order of either list.
        while (st.executeStep()) {
            std::string peer = text_at(st, 0);
            const std::string kind = text_at(st, 1);
            if (kind == "friend")
                lists.friends.push_back(std::move(peer));
            else if (kind == "black")
                lists.blacklist.push_back(std::move(peer));
        }
        return lists;
    });
}

Result<std::unordered_map<std::string, std::string>> game_titles_all(Connection& conn)
{
    return guarded([&] {
        SQLite::Statement st(conn, GameTitlesAll);
        std::unordered_map<std::string, std::string> titles;
        while (st.executeStep()) {
            std::string id = text_at(st, 0);
            titles[std::move(id)] = text_at(st, 1);
        }
        return titles;
    });
}

// Returns the lines of all the owner's dialogs mixed together in time order; the peer in each row
// tells them apart.
Result<std::vector<StoredPrivateMessage>> chat_private_all(Connection& conn, const std::string& owner)
{
    return guarded([&] {
        SQLite::Statement st(conn, ChatPrivateAll);
        st.bind(1, owner);
        std::vector<StoredPrivateMessage> rows;
        while (st.executeStep())
            rows.push_back({text_at(st, 0), bool_at(st, 1), text_at(st, 2), int64_at(st, 3)});
        return rows;
    });
}

Result<std::vector<ChatGlobalRow>> chat_global_recent(Connection& conn, int64_t limit)
{
    return guarded([&] {
        SQLite::Statement st(conn, ChatGlobalRecent);
        st.bind(1, limit);
        return oldest_first(st);
    });
}

Result<std::vector<ChatGlobalRow>> chat_global_load(Connection& conn, int64_t per_lang, int64_t until_ms)
{
    return guarded([&] {
        SQLite::Statement st(conn, ChatGlobalLoad);
        st.bind(1, per_lang);
        st.bind(2, until_ms);
        return oldest_first(st);
    });
}

// Trims each language group separately, so up to per_lang lines of each stay, plus lines that
// share the oldest kept time.
Result<void> chat_global_prune(Connection& conn, int64_t per_lang)
{
    return guarded([&] {
        int deleted = 0;
        for (int english : {1, 0}) {
            // The handle ends with each pass, which resets the one kept statement and clears its
            // values before the second group binds its own.
            auto st = conn.kept(ChatGlobalPrune);
            st->bind(1, per_lang);
            st->bind(2, english);
            deleted += st->exec();
        }
        // Marks are orphaned by deleted lines, so the two scans of the mark tables are skipped
        // when nothing went.
        if (deleted > 0) {
            conn.exec(ChatGlobalPruneRelayed);
            conn.exec(ChatGlobalPruneOwn);
        }
    });
}

Result<std::vector<PrivateDialog>> chat_private_dialogs(Connection& conn, const std::string& owner)
{
    return guarded([&] {
        SQLite::Statement st(conn, ChatPrivateDialogs);
        st.bind(1, owner);
        std::vector<PrivateDialog> rows;
        while (st.executeStep())
            rows.push_back({text_at(st, 0), int64_at(st, 1)});
        return rows;
    });
}

// Returns the newest lines of one dialog, oldest first. With lines at 10, 20 and 30 and a limit of
// 2, the query gives 30 and 20, and the reversal makes it 20 and 30.
Result<std::vector<PrivateHistoryEntry>> chat_private_page(Connection& conn, const std::string& owner,
                                                           const std::string& peer, int64_t limit)
{
    return guarded([&] {
        SQLite::Statement st(conn, ChatPrivatePage);
        st.bind(1, owner);
        st.bind(2, peer);
        st.bind(3, limit);
        std::vector<PrivateHistoryEntry> rows;
        while (st.executeStep())
            rows.push_back({bool_at(st, 0), text_at(st, 1), int64_at(st, 2)});
        std::reverse(rows.begin(), rows.end());
        return rows;
    });
}

// Two lines collide when they share owner, time and direction; the line already under the new peer
// is the one that stays.
Result<void> chat_private_move_peer(Connection& conn, const std::string& owner,
                                    const std::string& old_peer, const std::string& new_peer)
{
    return move_peer(conn, ChatPrivateMoveUpdate, ChatPrivateMoveDelete, owner, old_peer, new_peer);
}

// Kind is part of the key, so friend and blacklist rows move independently. If the new peer is
// already a friend, the old friend row is dropped while a blacklist row can still be renamed.
Result<void> relations_move_peer(Connection& conn, const std::string& owner,
                                 const std::string& old_peer, const std::string& new_peer)
{
    return move_peer(conn, RelationsMoveUpdate, RelationsMoveDelete, owner, old_peer, new_peer);
}

// A missing key gives an empty optional, which is distinct from a stored empty string and from an
// Error.
Result<std::optional<std::string>> kv_get(Connection& conn, const std::string& key)
{
    return guarded([&]() -> std::optional<std::string> {
        auto st = conn.kept(KvGet);
        st->bind(1, key);
        if (!st->executeStep())
            return std::nullopt;
        // The returned string is built before the handle's destructor resets the statement, so it
        // doesn't depend on the row staying current.
        return text_at(*st, 0);
    });
}

Result<void> chat_global_insert(Connection& conn, const ChatGlobalRow& row)
{
    return guarded([&] { all_or_nothing(conn, [&] { insert_global_row(conn, row); }); });
}

Result<void> chat_global_insert_all(Connection& conn, std::span<const ChatGlobalRow> rows)
{
    // A single row takes the plain insert, which gives it the same savepoint.
    if (rows.size() == 1)
        return chat_global_insert(conn, rows.front());
    return guarded([&] {
        if (rows.empty())
            return;
        // One savepoint covers the batch: a row that throws undoes the rows before it, while a
        // duplicate is merely ignored.
        all_or_nothing(conn, [&] {
            for (const auto& row : rows)
                insert_global_row(conn, row);
        });
    });
}

// A line with the same owner, peer, time and direction is ignored and the call still succeeds. One
// statement is atomic by itself, so no savepoint is needed, and nothing is pruned here.
Result<void> chat_private_insert(Connection& conn, const std::string& owner, const std::string& peer,
                                 bool from_self, const std::string& text, int64_t ts_ms)
{
    return guarded([&] {
        auto st = conn.kept(ChatPrivateInsert);
        st->bind(1, owner);
        st->bind(2, peer);
        st->bind(3, from_self ? 1 : 0);
        st->bind(4, text);
        st->bind(5, ts_ms);
        st->exec();
    });
}

Result<void> chat_private_insert_all(Connection& conn, const std::string& owner,
                                     std::span<const StoredPrivateMessage> rows, int64_t per_peer)
{
    return guarded([&] {
        if (rows.empty())
            return;
        all_or_nothing(conn, [&] {
            // Collects each peer once, so a dialog is pruned a single time however many of its
            // lines the batch holds.
            std::set<std::string> peers;
            for (const auto& row : rows) {
                auto st = conn.kept(ChatPrivateInsert);
                st->bind(1, owner);
                st->bind(2, row.peer);
                st->bind(3, row.from_self ? 1 : 0);
                st->bind(4, row.text);
                st->bind(5, row.ts_ms);
                st->exec();
                peers.insert(row.peer);
            }
            // Pruning waits until all rows are in, as a batch need not be in time order. It shares
            // their savepoint, so a failed prune also undoes the inserts. Dialogs without a line
            // in this batch are left alone.
            for (const auto& peer : peers) {
                auto st = conn.kept(ChatPrivatePrune);
                st->bind(1, owner);
                st->bind(2, peer);
                st->bind(3, per_peer);
                st->exec();
            }
        });
    });
}

// Writes the value whether or not the key exists: a conflict on k overwrites the old value instead
// of failing.
Result<void> kv_set(Connection& conn, const std::string& key, const std::string& value)
{
    return guarded([&] {
        SQLite::Statement st(conn, KvSet);
        st.bind(1, key);
        st.bind(2, value);
        st.exec();
    });
}

// Deleting a key that isn't there succeeds and changes nothing.
Result<void> kv_delete(Connection& conn, const std::string& key)
{
    return guarded([&] {
        SQLite::Statement st(conn, KvDelete);
        st.bind(1, key);
        st.exec();
    });
}

// An existing row is kept with its first created_unix. OR IGNORE also skips a row that breaks the
// table's CHECK on kind, so an unknown kind would be dropped without an error; set_relation
// refuses such kinds before calling this.
Result<void> relation_insert(Connection& conn, const std::string& owner, const std::string& peer,
                             const std::string& kind, int64_t created_unix)
{
    return guarded([&] {
        SQLite::Statement st(conn, RelationInsert);
        st.bind(1, owner);
        st.bind(2, peer);
        st.bind(3, kind);
        st.bind(4, created_unix);
        st.exec();
    });
}

// Removes one kind only, so a peer that is both friend and blacklisted keeps the other row. A
// missing row is no error.
Result<void> relation_delete(Connection& conn, const std::string& owner, const std::string& peer,
                             const std::string& kind)
{
    return guarded([&] {
        SQLite::Statement st(conn, RelationDelete);
        st.bind(1, owner);
        st.bind(2, peer);
        st.bind(3, kind);
        st.exec();
    });
}

}  // namespace vt::db
