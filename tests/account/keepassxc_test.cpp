// The token store against KeePassXC as the Secret Service, its database unlocked, on a private
// session bus (keepassxc_session.sh). KeePassXC answers every new item with a prompt that it
// finishes at once without a window: the sign-in's token goes to the database. Whether another
// process (the next start) may read or write it without asking is KeePassXC's setting: where
// it would ask (its "Access Request"), a start asks nothing, and no request is left open.

#include "account/keyring.h"

#include "desktop_windows.h"
#include "token_fixture.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace vt::account {
namespace {

// KeePassXC's dialog before another program reads an entry: "KeePassXC -  Access Request".
constexpr std::string_view AccessRequest = "Access Request";

std::size_t keyring_lines(const std::string& log)
{
    std::size_t n = 0;
    for (auto at = log.find("[keyring]"); at != std::string::npos; at = log.find("[keyring]", at + 1))
        ++n;
    return n;
}

class TokenStoreInKeePassXC : public test::TokenFixture {
protected:
    void SetUp() override { ASSERT_TRUE(keyring::available(keyring::Asking::Never)) << "no unlocked KeePassXC database on the bus"; }

    // KeePassXC's "confirm when passwords are retrieved by clients".
    static bool confirms_access()
    {
        const char* confirm = std::getenv("KEEPASSXC_CONFIRM_ACCESS");
        return !confirm || std::string(confirm) != "false";
    }

    vt::test::TempDir scratch_;
};

TEST_F(TokenStoreInKeePassXC, ASignInGoesToTheDatabase)
{
    const std::string token = "keepassxc-token-" + std::to_string(::getpid());
    TokenStore store(db_, file_);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(store.store(token));
    EXPECT_FALSE(ran_out_of_time(testing::internal::GetCapturedStderr()));  // its prompt needed no window
    EXPECT_EQ(kv_row(db_), std::nullopt);
    EXPECT_EQ(files_holding(dir_.path(), token), std::vector<std::string>{});
    EXPECT_EQ(TokenStore(db_, file_).load().value(), token);  // this process stored it

    const Start next = next_start(LOAD_TOKEN, file_, scratch_);
    EXPECT_FALSE(ran_out_of_time(next.log)) << next.log;
    EXPECT_TRUE(test::windows_titled(AccessRequest).empty());
    // Where KeePassXC would ask first, the player signs in again (and the log says why).
    EXPECT_EQ(next.out, confirms_access() ? "\n" : token + "\n");
    EXPECT_EQ(keyring_lines(next.log), confirms_access() ? 1u : 0u) << next.log;

    ASSERT_TRUE(store.clear(keyring::Asking::Player));
    EXPECT_EQ(keyring::lookup(file_.string()).value(), std::nullopt);
}

// A row left by a run without the service, and the item of an earlier sign-in: the next start
// sets the item's secret from the row, where KeePassXC lets another process do so without asking.
TEST_F(TokenStoreInKeePassXC, AnEarlierSignInsItemTakesTheRow)
{
    TokenStore first(db_, file_);
    ASSERT_TRUE(first.store("earlier-token"));
    ASSERT_TRUE(db_.with([](db::Connection& c) { return db::kv_set(c, "account_token", "row-token"); }));

    const Start next = next_start(LOAD_TOKEN, file_, scratch_);
    EXPECT_EQ(next.out, "row-token\n");
    EXPECT_FALSE(ran_out_of_time(next.log)) << next.log;
    EXPECT_TRUE(test::windows_titled(AccessRequest).empty());
    if (confirms_access()) {
        EXPECT_EQ(kv_row(db_), "row-token");  // until the player's own sign-in
        EXPECT_EQ(keyring::lookup(file_.string()).value(), "earlier-token");
    } else {
        EXPECT_EQ(kv_row(db_), std::nullopt);
        EXPECT_EQ(keyring::lookup(file_.string()).value(), "row-token");
    }
    ASSERT_TRUE(first.clear(keyring::Asking::Player));
}

}  // namespace
}  // namespace vt::account
