// The token store against KeePassXC as the Secret Service, its database unlocked, on a private
// session bus (keepassxc_session.sh). KeePassXC answers every new item with a prompt that it
// finishes at once without a window: the sign-in's token goes to the database. Whether another
// process (the next start) may read it without asking is KeePassXC's setting: where it asks,
// its dialog is dismissed at the limit.

#include "account/keyring.h"

#include "token_fixture.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace vt::account {
namespace {

using Clock = std::chrono::steady_clock;

std::size_t keyring_lines(const std::string& log)
{
    std::size_t n = 0;
    for (auto at = log.find("[keyring]"); at != std::string::npos; at = log.find("[keyring]", at + 1))
        ++n;
    return n;
}

class TokenStoreInKeePassXC : public test::TokenFixture {
protected:
    void SetUp() override { ASSERT_TRUE(keyring::available()) << "no unlocked KeePassXC database on the bus"; }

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
    const auto since = Clock::now();
    ASSERT_TRUE(store.store(token));
    EXPECT_LT(Clock::now() - since, keyring::CallLimit);  // its prompt needed no window
    EXPECT_EQ(kv_row(db_), std::nullopt);
    EXPECT_EQ(files_holding(dir_.path(), token), std::vector<std::string>{});
    EXPECT_EQ(TokenStore(db_, file_).load().value(), token);  // this process stored it

    const Start next = next_start(LOAD_TOKEN, file_, scratch_);
    if (confirms_access()) {
        // Its access dialog waits for the player: dismissed at the limit, the service is left
        // for that run, and the player signs in again.
        EXPECT_EQ(next.out, "\n");
        EXPECT_LT(next.took, 2 * keyring::CallLimit);
        EXPECT_EQ(keyring_lines(next.log), 1u) << next.log;
    } else {
        EXPECT_EQ(next.out, token + "\n");
        EXPECT_EQ(keyring_lines(next.log), 0u) << next.log;
    }

    ASSERT_TRUE(store.clear());
    EXPECT_EQ(keyring::lookup(file_.string()).value(), std::nullopt);
}

}  // namespace
}  // namespace vt::account
