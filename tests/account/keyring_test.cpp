// The token store against a real gnome-keyring-daemon on a private session bus (run by
// keyring_session.sh): the token lives in the Secret Service and not in the database (no
// byte of it in the database's files, also after a kill), an older kv row moves there, two
// databases stay apart, and a locked collection falls back to kv.

#include "account/keyring.h"

#include "token_fixture.h"

#include <libsecret/secret.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>

#include <gtest/gtest.h>

extern char** environ;

namespace vt::account {
namespace {

class TokenStoreInKeyring : public test::TokenFixture {
protected:
    void SetUp() override { ASSERT_TRUE(keyring::available(keyring::Asking::Never)) << "no unlocked Secret Service on the session bus"; }
};

TEST_F(TokenStoreInKeyring, KeepsTheTokenInTheServiceOnly)
{
    TokenStore store(db_, file_);
    ASSERT_TRUE(store.store("kr-token"));
    EXPECT_EQ(kv_row(db_), std::nullopt);
    EXPECT_EQ(keyring::lookup(file_.string()).value(), "kr-token");
    EXPECT_EQ(TokenStore(db_, file_).load().value(), "kr-token");

    ASSERT_TRUE(store.clear(keyring::Asking::Player));
    EXPECT_EQ(keyring::lookup(file_.string()).value(), std::nullopt);
    EXPECT_EQ(TokenStore(db_, file_).load().value(), "");
}

// With the service answering, a sign-in leaves no byte of the token in the data folder, while
// the launcher runs and after it was killed right after the sign-in.
TEST_F(TokenStoreInKeyring, NoFileInTheDataFolderHoldsTheToken)
{
    const std::string token = "tok-" + std::to_string(::getpid()) + "-written-nowhere-on-disk";
    {
        TokenStore store(db_, file_);
        ASSERT_TRUE(store.store(token));
        EXPECT_EQ(files_holding(dir_.path(), token), std::vector<std::string>{});
        EXPECT_EQ(TokenStore(db_, file_).load().value(), token);
        ASSERT_TRUE(store.clear(keyring::Asking::Player));
    }

    vt::test::TempDir killed_dir;
    const auto killed_file = killed_dir.file("lobby.db");
    std::string exe = SIGN_IN_THEN_DIE, file = killed_file.string(), arg = token;
    char* argv[] = {exe.data(), file.data(), arg.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_TRUE(std::filesystem::exists(killed_dir.file("lobby.db-wal")));
    EXPECT_EQ(files_holding(killed_dir.path(), token), std::vector<std::string>{});
    db::Db reopened = db::Db::open(killed_file).value();
    EXPECT_EQ(TokenStore(reopened, killed_file).load().value(), token);
    ASSERT_TRUE(TokenStore(reopened, killed_file).clear(keyring::Asking::Player));
}

TEST_F(TokenStoreInKeyring, MovesAnOlderKvRowIntoTheService)
{
    ASSERT_TRUE(keyring::store(file_.string(), "older-in-keyring", keyring::Asking::Never));
    ASSERT_TRUE(db_.with([](db::Connection& c) { return db::kv_set(c, "account_token", "from-kv"); }));
    TokenStore store(db_, file_);
    EXPECT_EQ(store.load().value(), "from-kv");
    EXPECT_EQ(kv_row(db_), std::nullopt);
    EXPECT_EQ(keyring::lookup(file_.string()).value(), "from-kv");
    ASSERT_TRUE(store.clear(keyring::Asking::Player));
}

TEST_F(TokenStoreInKeyring, KeepsTwoDatabasesApart)
{
    vt::test::TempDir other_dir;
    const auto other_file = other_dir.file("lobby.db");
    db::Db other = db::Db::open(other_file).value();
    TokenStore first(db_, file_);
    TokenStore second(other, other_file);
    ASSERT_TRUE(first.store("first"));
    ASSERT_TRUE(second.store("second"));
    EXPECT_EQ(TokenStore(db_, file_).load().value(), "first");
    EXPECT_EQ(TokenStore(other, other_file).load().value(), "second");
    ASSERT_TRUE(second.clear(keyring::Asking::Player));
    EXPECT_EQ(TokenStore(db_, file_).load().value(), "first");
    ASSERT_TRUE(first.clear(keyring::Asking::Player));
}

// Each failure point of a sign-in's write, with an earlier token in the kv row or the service:
// the sign-in either keeps the new token for this run and the next start, or fails and keeps
// the earlier one everywhere. Once no row is left (the sign-in dropped it, or the next start
// moved it into the service), no file of the data folder holds either token's bytes.
TEST_F(TokenStoreInKeyring, NoFailedStepBringsAnOlderTokenBack)
{
    struct Case {
        const char* name;
        bool old_in_kv;       // else in the service
        const char* refused;  // kv statements a trigger refuses
        bool stored;
    };
    const Case cases[] = {
        {"nothing refused", true, "", true},
        {"kv delete refused after the service took it", true, "DELETE", true},
        {"kv write refused", true, "INSERT UPDATE", false},
        {"kv write refused, earlier token in the service", false, "INSERT UPDATE", true},
        {"kv delete refused, earlier token in the service", false, "DELETE", true},
    };
    const std::string old_token = "old-token-" + std::to_string(::getpid());
    const std::string new_token = "new-token-" + std::to_string(::getpid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vt::test::TempDir dir;
        const auto file = dir.file("lobby.db");
        db::Db db = db::Db::open(file).value();
        ASSERT_TRUE(keyring::store(file.string(), old_token, keyring::Asking::Never));
        TokenStore store(db, file);
        ASSERT_EQ(store.load().value(), old_token);
        if (c.old_in_kv) {  // as a run without the service left it
            ASSERT_TRUE(keyring::clear(file.string(), keyring::Asking::Never));
            ASSERT_TRUE(db.with([&](db::Connection& conn) { return db::kv_set(conn, "account_token", old_token); }));
        }
        const std::string refused = c.refused;
        for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
            if (refused.find(op) != std::string::npos) {
                ASSERT_TRUE(db.with([op](db::Connection& conn) {
                    conn.exec(std::string("CREATE TRIGGER refuse_") + op + " BEFORE " + op +
                              " ON kv BEGIN SELECT RAISE(ABORT, 'refused'); END");
                }));
            }
        }

        EXPECT_EQ(static_cast<bool>(store.store(new_token)), c.stored);
        const std::string want = c.stored ? new_token : old_token;
        EXPECT_EQ(store.cached(), want);
        if (!kv_row(db)) {
            EXPECT_EQ(files_holding(dir.path(), old_token), std::vector<std::string>{});
            EXPECT_EQ(files_holding(dir.path(), new_token), std::vector<std::string>{});
        }
        for (const char* op : {"INSERT", "UPDATE", "DELETE"})
            ASSERT_TRUE(db.with([op](db::Connection& conn) { conn.exec(std::string("DROP TRIGGER IF EXISTS refuse_") + op); }));
        EXPECT_EQ(TokenStore(db, file).load().value(), want);  // the next start
        EXPECT_EQ(keyring::lookup(file.string()).value(), want);
        EXPECT_EQ(kv_row(db), std::nullopt);
        EXPECT_EQ(files_holding(dir.path(), old_token), std::vector<std::string>{});
        EXPECT_EQ(files_holding(dir.path(), new_token), std::vector<std::string>{});
        ASSERT_TRUE(store.clear(keyring::Asking::Player));
    }
}

// Locks the collection for good, so it runs last.
TEST_F(TokenStoreInKeyring, ZLockedCollectionFallsBackToKv)
{
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
    ASSERT_NE(collection, nullptr);
    GList* objects = g_list_append(nullptr, collection);
    ASSERT_GE(secret_service_lock_sync(service, objects, nullptr, nullptr, nullptr), 1);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);

    EXPECT_FALSE(keyring::available(keyring::Asking::Never));
    TokenStore store(db_, file_);
    ASSERT_TRUE(store.store("in-kv"));
    EXPECT_EQ(kv_row(db_), "in-kv");

    // Locked between the check and a write that may not ask the player: nothing is asked, and
    // the write fails at once. (The sign-in above had the prompt, which no display could show.)
    testing::internal::CaptureStderr();
    EXPECT_FALSE(keyring::store(file_.string(), "behind-a-prompt", keyring::Asking::Never));
    EXPECT_FALSE(ran_out_of_time(testing::internal::GetCapturedStderr()));
}

}  // namespace
}  // namespace vt::account
