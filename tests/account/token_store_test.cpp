// The token store where no Secret Service answers: the token lives in the kv row, and every
// reader is served from memory once it has been read or written.

#include "token_fixture.h"

#include <cstdlib>

namespace vt::account {
namespace {

class TokenStoreWithoutService : public test::TokenFixture {
protected:
    // No bus address and no runtime folder: nothing to ask, and nothing is started.
    void SetUp() override
    {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    }
};

TEST_F(TokenStoreWithoutService, KeepsTheTokenInTheKvRowAndInMemory)
{
    TokenStore store(db_, file_);
    EXPECT_EQ(store.cached(), std::nullopt);
    EXPECT_EQ(store.load().value(), "");
    EXPECT_EQ(store.cached(), "");

    ASSERT_TRUE(store.store("tok-1"));
    EXPECT_EQ(kv_row(db_), "tok-1");
    EXPECT_EQ(store.cached(), "tok-1");
    ASSERT_TRUE(store.store("tok-2"));
    EXPECT_EQ(kv_row(db_), "tok-2");

    TokenStore later(db_, file_);  // the next start
    EXPECT_EQ(later.load().value(), "tok-2");

    ASSERT_TRUE(later.clear(keyring::Asking::Player));
    EXPECT_EQ(kv_row(db_), std::nullopt);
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
