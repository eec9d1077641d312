#include "db/db.h"
#include "db/queries.h"
#include "fs/temp_dir.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::db {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

class Queries : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = Db::open(dir_.file("lobby.db"));
        ASSERT_TRUE(opened) << opened.error().text;
        db_.emplace(std::move(*opened));
    }

    void exec(const std::string& sql)
    {
        auto r = db_->with([&](Connection& c) { c.exec(sql); });
        ASSERT_TRUE(r) << r.error().text;
    }

    template <class F>
    auto run(F&& f)
    {
        auto r = db_->with(std::forward<F>(f));
        EXPECT_TRUE(r) << r.error().text;
        return r;
    }

    // Rows of chat_private as "owner/peer/ts/from_self/text", in key order.
    std::vector<std::string> private_rows()
    {
        return *run([](Connection& c) {
            std::vector<std::string> rows;
            SQLite::Statement st(c, "SELECT owner || '/' || peer || '/' || ts_ms || '/' || from_self"
                                    " || '/' || text FROM chat_private ORDER BY owner, peer, ts_ms, from_self");
            while (st.executeStep())
                rows.push_back(st.getColumn(0).getString());
            return rows;
        });
    }

    test::TempDir dir_;
    std::optional<Db> db_;
};

TEST_F(Queries, GlobalChatGivesTheNewestLinesOldestFirst)
{
    EXPECT_TRUE(run([](Connection& c) { return chat_global_recent(c, 200); })->empty());
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250)"
         " INSERT INTO chat_global (from_peer_id, from_name, text, ts_ms, lang, from_avatar_id)"
         " SELECT 'p', 'name', 'line ' || i, i, 'en', 'lords/0' || (i % 3) FROM n");
    auto rows = run([](Connection& c) { return chat_global_recent(c, 200); });
    ASSERT_EQ(rows->size(), 200u);
    EXPECT_EQ(rows->front(), (ChatGlobalRow{"p", "name", "lords/00", "line 51", 51, "en"}));
    EXPECT_EQ(rows->back().ts_ms, 250);
    EXPECT_TRUE(std::is_sorted(rows->begin(), rows->end(),
                               [](const auto& a, const auto& b) { return a.ts_ms < b.ts_ms; }));
}

// The start loads the newest lines of each language, none dated past the given time; the
// prune keeps the newest of each language, and their relayed marks only.
TEST_F(Queries, GlobalChatLoadsAndKeepsTheNewestOfEachLanguage)
{
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
         " INSERT INTO chat_global (from_peer_id, from_name, text, ts_ms, lang)"
         " SELECT 'p', 'name', 'en ' || i, 1000 + i, 'en' FROM n");
    exec("INSERT INTO chat_global (from_peer_id, from_name, text, ts_ms, lang) VALUES"
         " ('q', 'ru', 'ru old', 5, 'ru'), ('q', 'ru', 'ru new', 50, 'ru'), ('f', 'fut', 'future', 99999999, 'ru')");
    exec("INSERT INTO chat_global_relayed VALUES ('p', 1001), ('p', 3999)");

    auto loaded = run([](Connection& c) { return chat_global_load(c, 200, 10000); });
    ASSERT_EQ(loaded->size(), 202u);
    EXPECT_EQ(loaded->front().text, "ru old");
    EXPECT_EQ((*loaded)[2].text, "en 2801");
    EXPECT_EQ(loaded->back().text, "en 3000");
    EXPECT_EQ(run([](Connection& c) { return chat_global_load(c, 1, 10000); })->size(), 2u);

    ASSERT_TRUE(run([](Connection& c) { return chat_global_prune(c, 1000); }));
    auto kept = run([](Connection& c) { return chat_global_recent(c, 5000); });
    ASSERT_EQ(kept->size(), 1003u);  // 1000 English, the three others
    EXPECT_EQ((*kept)[2].text, "en 2001");
    EXPECT_EQ((*kept)[2].relayed, false);
    EXPECT_EQ(run([](Connection& c) {
                  SQLite::Statement st(c, "SELECT group_concat(ts_ms) FROM chat_global_relayed");
                  st.executeStep();
                  return st.getColumn(0).getString();
              }).value(),
              "3999");
}

TEST_F(Queries, ALineBatchIsStoredWholeOrNotAtAll)
{
    const std::vector<ChatGlobalRow> rows = {
        {"p", "n", "a", "one", 1, "ru"}, {"p", "n", "a", "dup", 1, "ru"}, {"q", "m", "", "two", 2, "en"}};
    ASSERT_TRUE(run([&](Connection& c) { return chat_global_insert_all(c, rows); }));
    auto stored = run([](Connection& c) { return chat_global_recent(c, 10); });
    EXPECT_EQ(*stored, (std::vector<ChatGlobalRow>{rows[0], rows[2]}));  // the same key: the first stays

    exec("CREATE TRIGGER refuse BEFORE INSERT ON chat_global WHEN NEW.text = 'bad'"
         " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const std::vector<ChatGlobalRow> spoiled = {{"r", "n", "", "fine", 3, "ru"}, {"r", "n", "", "bad", 4, "ru"}};
    auto failed = db_->with([&](Connection& c) { return chat_global_insert_all(c, spoiled); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text, "refused");
    EXPECT_EQ(run([](Connection& c) { return chat_global_recent(c, 10); })->size(), 2u);
}

TEST_F(Queries, PrivateReadsKeepToTheirOwnerAndPeer)
{
    exec("INSERT INTO chat_private VALUES"
         " ('me', 'ann', 1, 'hi ann', 10), ('me', 'ann', 0, 'hi me', 30), ('me', 'ann', 2, 'again', 20),"
         " ('me', 'bob', 1, 'hi bob', 40), ('me', 'cid', 0, 'old', 5),"
         " ('other', 'ann', 1, 'not mine', 50)");

    auto page = run([](Connection& c) { return chat_private_page(c, "me", "ann", 2); });
    EXPECT_THAT(*page, ElementsAre(PrivateHistoryEntry{true, "again", 20},
                                   PrivateHistoryEntry{false, "hi me", 30}));

    auto dialogs = run([](Connection& c) { return chat_private_dialogs(c, "me"); });
    EXPECT_THAT(*dialogs, ElementsAre(PrivateDialog{"bob", 40}, PrivateDialog{"ann", 30},
                                      PrivateDialog{"cid", 5}));

    auto all = run([](Connection& c) { return chat_private_all(c, "me"); });
    EXPECT_THAT(*all, ElementsAre(StoredPrivateMessage{"cid", false, "old", 5},
                                  StoredPrivateMessage{"ann", true, "hi ann", 10},
                                  StoredPrivateMessage{"ann", true, "again", 20},
                                  StoredPrivateMessage{"ann", false, "hi me", 30},
                                  StoredPrivateMessage{"bob", true, "hi bob", 40}));
    EXPECT_TRUE(run([](Connection& c) { return chat_private_dialogs(c, "nobody"); })->empty());
}

TEST_F(Queries, RelationsAndTitles)
{
    exec("INSERT INTO relations VALUES ('me', 'ann', 'friend', 1), ('me', 'bob', 'black', 1),"
         " ('me', 'cid', 'friend', 1), ('you', 'ann', 'friend', 1), ('you', 'cid', 'black', 1);"
         "INSERT INTO game_titles VALUES ('g1', 'First', 1), ('g2', 'Second', 2)");
    struct Case {
        const char* peer;
        int64_t friends;
    };
    for (const Case c : {Case{"ann", 2}, Case{"cid", 1}, Case{"bob", 0}, Case{"zed", 0}}) {
        SCOPED_TRACE(c.peer);
        EXPECT_EQ(*run([&](Connection& conn) { return relations_friend_count(conn, c.peer); }), c.friends);
    }
    auto mine = run([](Connection& c) { return relations_of_owner(c, "me"); });
    EXPECT_THAT(mine->friends, UnorderedElementsAre("ann", "cid"));
    EXPECT_THAT(mine->blacklist, ElementsAre("bob"));
    EXPECT_EQ(*run([](Connection& c) { return relations_of_owner(c, "nobody"); }), RelationLists{});

    EXPECT_THAT(*run([](Connection& c) { return game_titles_all(c); }),
                UnorderedElementsAre(Pair("g1", "First"), Pair("g2", "Second")));
}

TEST_F(Queries, MovingAPeerKeepsTheNewNamesCollidingRows)
{
    exec("INSERT INTO chat_private VALUES"
         " ('me', 'old', 0, 'old dup', 1), ('me', 'old', 1, 'old only', 2),"
         " ('me', 'new', 0, 'new dup', 1), ('you', 'old', 0, 'other owner', 1);"
         "INSERT INTO relations VALUES ('me', 'old', 'friend', 1), ('me', 'old', 'black', 2),"
         " ('me', 'new', 'friend', 3), ('you', 'old', 'friend', 4)");
    ASSERT_TRUE(run([](Connection& c) { return chat_private_move_peer(c, "me", "old", "new"); }));
    EXPECT_THAT(private_rows(), ElementsAre("me/new/1/0/new dup", "me/new/2/1/old only",
                                            "you/old/1/0/other owner"));

    ASSERT_TRUE(run([](Connection& c) { return relations_move_peer(c, "me", "old", "new"); }));
    auto relations = run([](Connection& c) {
        std::vector<std::string> rows;
        SQLite::Statement st(c, "SELECT owner || '/' || peer || '/' || kind || '/' || created_unix"
                                " FROM relations ORDER BY owner, peer, kind");
        while (st.executeStep())
            rows.push_back(st.getColumn(0).getString());
        return rows;
    });
    EXPECT_THAT(*relations, ElementsAre("me/new/black/2", "me/new/friend/3", "you/old/friend/4"));

    // A rename to the same name is no rename: the delete must not drop the conversation.
    ASSERT_TRUE(run([](Connection& c) { return chat_private_move_peer(c, "me", "new", "new"); }));
    EXPECT_EQ(private_rows().size(), 3u);
}

TEST_F(Queries, AFailedMoveChangesNothing)
{
    exec("INSERT INTO chat_private VALUES ('me', 'old', 0, 'a', 1), ('me', 'old', 0, 'b', 2),"
         " ('me', 'new', 0, 'c', 1);"
         "CREATE TRIGGER refuse BEFORE DELETE ON chat_private BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const auto before = private_rows();
    auto moved = db_->with([](Connection& c) { return chat_private_move_peer(c, "me", "old", "new"); });
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().text, "refused");
    EXPECT_EQ(private_rows(), before);
}

TEST_F(Queries, KeyValueAndStrictColumnTypes)
{
    exec("INSERT INTO kv VALUES ('empty', ''), ('account_token', 'tok'), ('blob', X'00')");
    EXPECT_EQ(*run([](Connection& c) { return kv_get(c, "missing"); }), std::nullopt);
    EXPECT_EQ(*run([](Connection& c) { return kv_get(c, "empty"); }), std::optional<std::string>(""));
    EXPECT_EQ(*run([](Connection& c) { return kv_get(c, "account_token"); }), std::optional<std::string>("tok"));

    auto blob = db_->with([](Connection& c) { return kv_get(c, "blob"); });
    ASSERT_FALSE(blob);
    EXPECT_EQ(blob.error().text, "Invalid column type Blob at index: 0, name: v");
    // The kept statement starts afresh after a failed read, and holds no old snapshot: a row
    // another connection writes in between is seen.
    EXPECT_EQ(*run([](Connection& c) { return kv_get(c, "account_token"); }), std::optional<std::string>("tok"));
    SQLite::Database(dir_.file("lobby.db").string(), SQLite::OPEN_READWRITE)
        .exec("UPDATE kv SET v = 'new' WHERE k = 'account_token'");
    EXPECT_EQ(*run([](Connection& c) { return kv_get(c, "account_token"); }), std::optional<std::string>("new"));

    // A row of the wrong type ends a list read with its error, dropping what was read.
    exec("INSERT INTO chat_global VALUES ('p', 'n', 'fine', 1, 'ru', ''), ('q', X'00', 'bad', 2, 'ru', '')");
    auto chat = db_->with([](Connection& c) { return chat_global_recent(c, 10); });
    ASSERT_FALSE(chat);
    EXPECT_EQ(chat.error().text, "Invalid column type Blob at index: 1, name: from_name");
}

}  // namespace
}  // namespace vt::db
