// The token store where no Secret Service answers: the token lives in the kv row, and every
// reader is served from memory once it has been read or written.

#include "account/token_store.h"

#include "db/queries.h"
#include "fs/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vt::account {
namespace {

class TokenStoreWithoutService : public ::testing::Test {
protected:
    // No bus address and no runtime folder: nothing to ask, and nothing is started.
    void SetUp() override
    {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    }

    std::optional<std::string> kv_row()
    {
        auto row = db_.with([](db::Connection& c) { return db::kv_get(c, "account_token"); });
        EXPECT_TRUE(row);
        return row ? row.value() : std::nullopt;
    }

    vt::test::TempDir dir_;
    std::filesystem::path file_ = dir_.file("lobby.db");
    db::Db db_ = db::Db::open(file_).value();
};

TEST_F(TokenStoreWithoutService, KeepsTheTokenInTheKvRowAndInMemory)
{
    TokenStore store(db_, file_);
    EXPECT_EQ(store.cached(), std::nullopt);
    EXPECT_EQ(store.load().value(), "");
    EXPECT_EQ(store.cached(), "");

    ASSERT_TRUE(store.store("tok-1"));
    EXPECT_EQ(kv_row(), "tok-1");
    EXPECT_EQ(store.cached(), "tok-1");
    ASSERT_TRUE(store.store("tok-2"));
    EXPECT_EQ(kv_row(), "tok-2");

    TokenStore later(db_, file_);  // the next start
    EXPECT_EQ(later.load().value(), "tok-2");

    ASSERT_TRUE(later.clear());
    EXPECT_EQ(kv_row(), std::nullopt);
    EXPECT_EQ(later.cached(), "");
    EXPECT_EQ(TokenStore(db_, file_).load().value(), "");
}

TEST_F(TokenStoreWithoutService, AFailedWriteKeepsWhatWasThere)
{
    TokenStore store(db_, file_);
    ASSERT_TRUE(store.store("old"));
    ASSERT_TRUE(db_.with([](db::Connection& c) { c.exec("DROP TABLE kv"); }));
    EXPECT_FALSE(store.store("new"));
    EXPECT_EQ(store.cached(), "old");
}

}  // namespace
}  // namespace vt::account
