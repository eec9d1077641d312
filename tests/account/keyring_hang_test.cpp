// The token store against a Secret Service that owns its name but no longer answers: the
// gnome-keyring-daemon of keyring_session.sh, stopped with SIGSTOP. Each call waits at most
// its limit, the first late one ends the use of the service for the run (one log line), and a
// sign-out the service never heard of holds at the next start once it answers again.

#include "account/keyring.h"

#include "token_fixture.h"

#include <libsecret/secret.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace vt::account {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The process state letter of /proc/<pid>/stat: 'T' once stopped.
char state_of(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// The daemon stopped for the guard's life: it keeps its bus name, and nothing it is sent is
// answered.
class Frozen {
public:
    explicit Frozen(pid_t pid) : pid_(pid)
    {
        ::kill(pid_, SIGSTOP);
        const auto until = Clock::now() + 5s;
        while (state_of(pid_) != 'T' && Clock::now() < until)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(state_of(pid_), 'T');
    }
    ~Frozen() { ::kill(pid_, SIGCONT); }
    Frozen(const Frozen&) = delete;
    Frozen& operator=(const Frozen&) = delete;

private:
    pid_t pid_;
};

std::size_t keyring_lines(const std::string& log)
{
    std::size_t n = 0;
    for (auto at = log.find("[keyring]"); at != std::string::npos; at = log.find("[keyring]", at + 1))
        ++n;
    return n;
}

// What the service holds for this database, asked without our limits (it answers by then).
std::optional<std::string> held_by_service(const std::filesystem::path& file)
{
    static const SecretSchema schema = {
        "com.vormu.lobby.AccountToken", SECRET_SCHEMA_NONE,
        {{"database", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    GError* e = nullptr;
    gchar* found = secret_password_lookup_sync(&schema, nullptr, &e, "database", file.c_str(), nullptr);
    EXPECT_EQ(e, nullptr) << e->message;
    if (e)
        g_error_free(e);
    if (!found)
        return std::nullopt;
    std::string value(found);
    secret_password_free(found);
    return value;
}

class TokenStoreWithHungKeyring : public test::TokenFixture {};

// One scenario in order: giving up on the service lasts for the rest of the process.
TEST_F(TokenStoreWithHungKeyring, WaitsOneLimitThenKeepsToTheRowAndASignOutHolds)
{
    const char* daemon = std::getenv("KEYRING_DAEMON_PID");
    ASSERT_NE(daemon, nullptr);
    ASSERT_TRUE(keyring::available(keyring::Asking::Never));
    const std::string token = "hung-token-" + std::to_string(::getpid());
    TokenStore store(db_, file_);
    ASSERT_TRUE(store.store(token));  // signed in while the service answered
    ASSERT_EQ(kv_row(db_), std::nullopt);
    vt::test::TempDir scratch;
    {
        Frozen frozen(std::atoi(daemon));

        // A start while it hangs: no row, and the service is given up on after one limit.
        Start started = next_start(LOAD_TOKEN, file_, scratch);
        EXPECT_EQ(started.out, "\n");
        EXPECT_LT(started.took, 2 * keyring::CallLimit);
        EXPECT_EQ(keyring_lines(started.log), 1u) << started.log;

        // This run: the sign-out's clear runs out of time once (while offline, so the account
        // server still takes the token); the sign-in and the sign-out after it do not wait.
        testing::internal::CaptureStderr();
        const auto since = Clock::now();
        EXPECT_TRUE(store.clear(keyring::Asking::Player));
        EXPECT_EQ(kv_row(db_), "");
        EXPECT_TRUE(store.store("row-token"));
        EXPECT_EQ(kv_row(db_), "row-token");
        EXPECT_EQ(TokenStore(db_, file_).load().value(), "row-token");
        EXPECT_TRUE(store.clear(keyring::Asking::Player));
        EXPECT_EQ(store.cached(), "");
        EXPECT_EQ(files_holding(dir_.path(), "row-token"), std::vector<std::string>{});
        EXPECT_LT(Clock::now() - since, 2 * keyring::CallLimit);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(keyring_lines(log), 1u) << log;
        EXPECT_TRUE(keyring::given_up());
    }

    // It answers again, still holding the token it was never told to drop: the next start
    // stays signed out, and tells it.
    ASSERT_EQ(held_by_service(file_), token);
    Start started = next_start(LOAD_TOKEN, file_, scratch);
    EXPECT_EQ(started.out, "\n");
    EXPECT_EQ(keyring_lines(started.log), 0u) << started.log;
    EXPECT_EQ(held_by_service(file_), std::nullopt);
    EXPECT_EQ(kv_row(db_), std::nullopt);
}

}  // namespace
}  // namespace vt::account
