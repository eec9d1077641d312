// The token store against a gnome-keyring-daemon whose login keyring is locked, as after an
// auto-login, on a private session bus with its prompter (gcr-prompter) drawing on a display
// of the session's own (keyring_session.sh with KEYRING_STARTS=locked). A start asks nothing
// and keeps to the kv row; the player's sign-in shows the keyring's password dialog, and the
// test answers it as the player would, with the keyboard. A dialog is never taken away from
// the player, so the daemon (which would abort) stays up.

#include "account/keyring.h"

#include "bus_call.h"
#include "desktop_windows.h"
#include "token_fixture.h"
#include "x11_keyboard.h"

#include <signal.h>

#include <algorithm>
#include <future>
#include <optional>

#include <gtest/gtest.h>

namespace vt::account {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// gcr-prompter's dialog for the login keyring: "Unlock Login Keyring".
constexpr std::string_view PromptTitle = "Unlock";
constexpr auto PlayersLimit = std::chrono::milliseconds(30s);

class TokenStoreInLockedKeyring : public test::TokenFixture {
protected:
    void SetUp() override
    {
        ASSERT_NE(daemon_, nullptr);
        ASSERT_NE(password_, nullptr);
        ASSERT_TRUE(test::default_collection_locked());
        ASSERT_TRUE(test::windows_titled("").empty());
    }

    // The daemon runs and still owns the Secret Service's name.
    ::testing::AssertionResult daemon_serves() const
    {
        const long pid = std::atol(daemon_);
        if (::kill(static_cast<pid_t>(pid), 0) != 0)
            return ::testing::AssertionFailure() << "gnome-keyring-daemon " << pid << " is gone";
        if (const long owner = test::owner_pid("org.freedesktop.secrets"); owner != pid)
            return ::testing::AssertionFailure() << "org.freedesktop.secrets is owned by " << owner;
        return ::testing::AssertionSuccess();
    }

    // Types the keyring's password into its dialog and waits for it to go.
    void answer(const vt::test::X11Window& prompt)
    {
        ASSERT_TRUE(vt::test::press_keys(prompt.id, std::string(password_) + "\n", 20ms));
        EXPECT_TRUE(test::wait_until_gone(PromptTitle, 10s));
    }

    static void lock_again()
    {
        const std::string collection = test::default_collection();
        GVariantBuilder paths;
        g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
        g_variant_builder_add(&paths, "o", collection.c_str());
        EXPECT_TRUE(test::bus_call("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                   "org.freedesktop.Secret.Service", "Lock", g_variant_new("(ao)", &paths)));
        EXPECT_TRUE(test::default_collection_locked());
    }

    const char* daemon_ = std::getenv("KEYRING_DAEMON_PID");
    const char* password_ = std::getenv("KEYRING_PASSWORD");
    vt::test::TempDir scratch_;
};

TEST_F(TokenStoreInLockedKeyring, AStartAsksNothingAndKeepsToTheRow)
{
    ASSERT_TRUE(db_.with([](db::Connection& c) { return db::kv_set(c, "account_token", "row-token"); }));
    auto start = std::async(std::launch::async, [&] { return next_start(LOAD_TOKEN, file_, scratch_); });
    // Watched during the start and a while after it, as long as a dialog taken away at the
    // end of a wait would take to bring the daemon down.
    std::vector<std::string> shown;
    std::optional<Clock::time_point> ended;
    while (!ended || Clock::now() < *ended + 2s) {
        for (const auto& w : test::windows_titled(""))
            if (std::find(shown.begin(), shown.end(), w.title) == shown.end())
                shown.push_back(w.title);
        if (!ended && start.wait_for(20ms) == std::future_status::ready)
            ended = Clock::now();
        else if (ended)
            std::this_thread::sleep_for(20ms);
    }
    const Start started = start.get();
    EXPECT_EQ(started.out, "row-token\n");
    EXPECT_FALSE(ran_out_of_time(started.log)) << started.log;
    EXPECT_EQ(shown, std::vector<std::string>{});
    EXPECT_EQ(kv_row(db_), "row-token");
    EXPECT_TRUE(daemon_serves());
}

TEST_F(TokenStoreInLockedKeyring, ASignInAsksAndTheAnswerPutsTheTokenInTheKeyring)
{
    TokenStore store(db_, file_, PlayersLimit);
    auto signed_in = std::async(std::launch::async, [&] { return store.store("answered-token"); });
    auto prompt = test::wait_for_window(PromptTitle, 10s);
    ASSERT_TRUE(prompt) << "no password dialog";
    answer(*prompt);
    ASSERT_EQ(signed_in.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(signed_in.get());
    EXPECT_EQ(kv_row(db_), std::nullopt);
    EXPECT_EQ(files_holding(dir_.path(), "answered-token"), std::vector<std::string>{});
    EXPECT_EQ(keyring::lookup(file_.string()).value(), "answered-token");
    EXPECT_TRUE(daemon_serves());
    ASSERT_TRUE(store.clear(keyring::Asking::Player));
    lock_again();
}

// Another launcher's sign-in whose dialog nobody answers within its limit: the token stays in
// the row, the dialog stays with the player (and outlives that launcher), the launcher's next
// sign-in asks nothing, and once the player has answered, the next start moves the row in.
TEST_F(TokenStoreInLockedKeyring, ADialogLeftUnansweredStaysWithThePlayer)
{
    const auto limit = std::chrono::milliseconds(4s);
    const Start signed_in =
        run({SIGN_IN, file_.string(), std::to_string(limit.count()), "first-token", "second-token"}, scratch_);
    EXPECT_GE(signed_in.took, limit);
    EXPECT_LT(signed_in.took, 2 * limit);  // the second sign-in waited on no dialog of its own
    EXPECT_EQ(kv_row(db_), "second-token");
    const auto prompts = test::windows_titled(PromptTitle);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_TRUE(daemon_serves());

    answer(prompts.front());
    const auto until = Clock::now() + 10s;
    while (Clock::now() < until && test::default_collection_locked())
        std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(test::default_collection_locked());
    EXPECT_EQ(next_start(LOAD_TOKEN, file_, scratch_).out, "second-token\n");
    EXPECT_EQ(kv_row(db_), std::nullopt);
    EXPECT_EQ(keyring::lookup(file_.string()).value(), "second-token");
    EXPECT_TRUE(daemon_serves());
    ASSERT_TRUE(TokenStore(db_, file_).clear(keyring::Asking::Player));
    lock_again();
}

// Cancelling the dialog is "not now" for the rest of the run, so this runs last.
TEST_F(TokenStoreInLockedKeyring, ZACancelledDialogIsNotShownAgainInTheRun)
{
    TokenStore store(db_, file_, PlayersLimit);
    auto signed_in = std::async(std::launch::async, [&] { return store.store("cancelled-token"); });
    auto prompt = test::wait_for_window(PromptTitle, 10s);
    ASSERT_TRUE(prompt) << "no password dialog";
    ASSERT_TRUE(vt::test::press_keys(prompt->id, "\x1b", 20ms));
    ASSERT_EQ(signed_in.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(signed_in.get());
    EXPECT_EQ(kv_row(db_), "cancelled-token");
    EXPECT_TRUE(test::wait_until_gone(PromptTitle, 10s));

    testing::internal::CaptureStderr();
    EXPECT_TRUE(store.clear(keyring::Asking::Player));
    EXPECT_FALSE(ran_out_of_time(testing::internal::GetCapturedStderr()));
    EXPECT_TRUE(test::windows_titled("").empty());
    EXPECT_EQ(kv_row(db_), "");  // signed out, where the keyring could not be told
    EXPECT_TRUE(daemon_serves());
}

}  // namespace
}  // namespace vt::account
