// The token store against a real kwalletd5 as the Secret Service, on a private session bus
// (kwallet_session.sh). Each login opens the wallet as the PAM module does, and kwalletd5 then
// reports the default collection locked although it unlocks at once without a window: the
// token goes to the wallet all the same, and the next start, also after the next login, signs
// in from it. A closed wallet, which would ask for its password, is asked for only at the
// player's own sign-in; Qt draws on the session's own display, where every dialog shows.

#include "account/keyring.h"

#include "bus_call.h"
#include "desktop_windows.h"
#include "token_fixture.h"
#include "x11_keyboard.h"

#include <gio/gio.h>
#include <signal.h>

#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace vt::account {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::bus_call;
using test::default_collection;
using test::default_collection_locked;
using test::VariantPtr;

// kwalletd5 for the guard's life; a login opens the wallet with the key of the last one.
class KWalletD {
public:
    enum class Login { Pam, Plain };  // Plain: started without a key, so the wallet stays closed

    explicit KWalletD(Login login) { start(login); }
    ~KWalletD() { stop(); }
    KWalletD(const KWalletD&) = delete;
    KWalletD& operator=(const KWalletD&) = delete;

    // The session ends (the wallet is written out and closed) and the next login starts it.
    void relogin(Login login)
    {
        stop();
        start(login);
    }

    // The prompts the service still holds open.
    static std::string open_prompts()
    {
        auto reply = bus_call("org.freedesktop.secrets", "/org/freedesktop/secrets/prompt",
                              "org.freedesktop.DBus.Introspectable", "Introspect", nullptr);
        const char* xml = "";
        if (reply)
            g_variant_get(reply.get(), "(&s)", &xml);
        std::string nodes;
        for (std::string_view rest = xml; rest.find("<node name=") != std::string_view::npos;) {
            rest.remove_prefix(rest.find("<node name=") + 11);
            nodes += std::string(rest.substr(0, rest.find('>'))) + " ";
        }
        return nodes;
    }

private:
    void start(Login login)
    {
        // Its Secret Service lists only the wallets that existed when it started: the very
        // first login creates the wallet, and the one after it finds it.
        const auto wallet = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "kwalletd" / "kdewallet.kwl";
        if (!std::filesystem::exists(wallet)) {
            spawn(Login::Pam);
            const auto until = Clock::now() + 10s;
            while (Clock::now() < until && !std::filesystem::exists(wallet))
                std::this_thread::sleep_for(20ms);
            stop();
            ASSERT_TRUE(std::filesystem::exists(wallet)) << "kwalletd5 made no wallet";
        }
        spawn(login);
        const auto until = Clock::now() + 10s;
        while (Clock::now() < until && default_collection() == "/")
            std::this_thread::sleep_for(20ms);
        ASSERT_NE(default_collection(), "/") << "kwalletd5 did not offer its wallet";
    }

    void spawn(Login login)
    {
        const char* login_program = KWALLET_LOGIN;
        pid_ = fork();
        if (pid_ == 0) {
            if (login == Login::Pam)
                execl(login_program, login_program, "wallet-key", static_cast<char*>(nullptr));
            else
                execlp("kwalletd5", "kwalletd5", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid_, 0);
    }

    void stop()
    {
        if (pid_ <= 0)
            return;
        (void)bus_call("org.kde.kwalletd5", "/modules/kwalletd5", "org.kde.KWallet", "close",
                       g_variant_new("(sb)", "kdewallet", TRUE));
        // A dialog of its own may keep it from ending on TERM.
        ::kill(pid_, SIGTERM);
        const auto killed = Clock::now() + 3s;
        while (waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (Clock::now() > killed)
                ::kill(pid_, SIGKILL);
            std::this_thread::sleep_for(20ms);
        }
        pid_ = -1;
        const auto until = Clock::now() + 5s;
        while (Clock::now() < until && bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                "GetNameOwner", g_variant_new("(s)", "org.freedesktop.secrets")))
            std::this_thread::sleep_for(20ms);
    }

    pid_t pid_ = -1;
};

class TokenStoreInKWallet : public test::TokenFixture {
protected:
    std::string next_start() { return TokenFixture::next_start(LOAD_TOKEN, file_, scratch_).out; }

    vt::test::TempDir scratch_;
};

TEST_F(TokenStoreInKWallet, ASignInGoesToTheWalletAndEveryLoginSignsInFromIt)
{
    const std::string token = "kwallet-token-" + std::to_string(::getpid());
    KWalletD wallet(KWalletD::Login::Pam);
    ASSERT_TRUE(default_collection_locked());  // as after every login

    TokenStore store(db_, file_);
    ASSERT_TRUE(store.store(token));
    EXPECT_EQ(kv_row(db_), std::nullopt);
    EXPECT_EQ(files_holding(dir_.path(), token), std::vector<std::string>{});
    EXPECT_EQ(next_start(), token + "\n");

    wallet.relogin(KWalletD::Login::Pam);
    ASSERT_TRUE(default_collection_locked());
    EXPECT_EQ(next_start(), token + "\n");
    EXPECT_EQ(kv_row(db_), std::nullopt);

    // A sign-out reaches the wallet too, so no row is needed to say so.
    ASSERT_TRUE(store.clear(keyring::Asking::Player));
    EXPECT_EQ(kv_row(db_), std::nullopt);
    wallet.relogin(KWalletD::Login::Pam);
    EXPECT_EQ(next_start(), "\n");
    EXPECT_EQ(KWalletD::open_prompts(), "");
}

// The wallet is closed (no login opened it): a start asks nothing, shows nothing and keeps to
// the row. Only the player's own sign-in may make kwalletd5 ask for the wallet's password, and
// a dialog the player cancels is "not now" for the rest of the run, so this runs last.
TEST_F(TokenStoreInKWallet, ZAClosedWalletIsAskedForOnlyAtThePlayersSignIn)
{
    KWalletD wallet(KWalletD::Login::Plain);
    ASSERT_TRUE(default_collection_locked());
    ASSERT_TRUE(db_.with([](db::Connection& c) { return db::kv_set(c, "account_token", "row-token"); }));

    const Start started = TokenFixture::next_start(LOAD_TOKEN, file_, scratch_);
    EXPECT_EQ(started.out, "row-token\n");
    EXPECT_LT(started.took, keyring::CallLimit);
    const auto shown = test::wait_for_window("", 10s);
    EXPECT_FALSE(shown) << shown->title;
    EXPECT_EQ(kv_row(db_), "row-token");

    TokenStore store(db_, file_, 30s);
    auto signed_in = std::async(std::launch::async, [&] { return store.store("signed-in-token"); });
    auto dialog = test::wait_for_window("KDE Wallet", 10s);
    ASSERT_TRUE(dialog) << "no password dialog";
    ASSERT_TRUE(vt::test::press_keys(dialog->id, "\x1b", 20ms));
    ASSERT_EQ(signed_in.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(signed_in.get());
    EXPECT_EQ(kv_row(db_), "signed-in-token");
    EXPECT_TRUE(test::wait_until_gone("", 10s));

    const auto since = Clock::now();
    EXPECT_TRUE(store.clear(keyring::Asking::Player));
    EXPECT_LT(Clock::now() - since, keyring::CallLimit);
    EXPECT_TRUE(test::windows_titled("").empty());
}

}  // namespace
}  // namespace vt::account
