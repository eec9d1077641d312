// The token store against a real kwalletd5 as the Secret Service, on a private session bus
// (kwallet_session.sh). Each login opens the wallet as the PAM module does, and kwalletd5 then
// reports the default collection locked although it unlocks at once without a window: the
// token goes to the wallet all the same, and the next start, also after the next login, signs
// in from it. A wallet that would ask for its password is left at the limit.

#include "account/keyring.h"

#include "token_fixture.h"

#include <gio/gio.h>
#include <signal.h>

#include <thread>

#include <gtest/gtest.h>

namespace vt::account {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// A call on the test's own (GIO's shared) connection; null on failure.
VariantPtr bus_call(const char* dest, const char* path, const char* interface, const char* method, GVariant* args)
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
        if (args)
            g_variant_unref(g_variant_ref_sink(args));
        return nullptr;
    }
    GVariant* reply = g_dbus_connection_call_sync(bus, dest, path, interface, method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
    g_object_unref(bus);
    return VariantPtr(reply);
}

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

    // The default collection's path, "/" when there is none (no wallet yet).
    static std::string default_collection()
    {
        auto reply = bus_call("org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                              "ReadAlias", g_variant_new("(s)", "default"));
        const char* path = "/";
        if (reply && g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(o)")))
            g_variant_get(reply.get(), "(&o)", &path);
        return path;
    }

    static bool default_collection_locked()
    {
        auto reply = bus_call("org.freedesktop.secrets", default_collection().c_str(), "org.freedesktop.DBus.Properties",
                              "Get", g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"));
        if (!reply)
            return false;
        VariantPtr value(g_variant_get_child_value(reply.get(), 0));
        VariantPtr inner(g_variant_get_variant(value.get()));
        return g_variant_get_boolean(inner.get());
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
    ASSERT_TRUE(KWalletD::default_collection_locked());  // as after every login

    TokenStore store(db_, file_);
    ASSERT_TRUE(store.store(token));
    EXPECT_EQ(kv_row(db_), std::nullopt);
    EXPECT_EQ(files_holding(dir_.path(), token), std::vector<std::string>{});
    EXPECT_EQ(next_start(), token + "\n");

    wallet.relogin(KWalletD::Login::Pam);
    ASSERT_TRUE(KWalletD::default_collection_locked());
    EXPECT_EQ(next_start(), token + "\n");
    EXPECT_EQ(kv_row(db_), std::nullopt);

    // A sign-out reaches the wallet too, so no row is needed to say so.
    ASSERT_TRUE(store.clear());
    EXPECT_EQ(kv_row(db_), std::nullopt);
    wallet.relogin(KWalletD::Login::Pam);
    EXPECT_EQ(next_start(), "\n");
    EXPECT_EQ(KWalletD::open_prompts(), "");
}

// The wallet is closed and would ask for its password (a window nobody answers here): the
// prompt is dismissed at the limit and the sign-in keeps its token in the row. The service is
// given up on for the rest of the run, so this runs last.
TEST_F(TokenStoreInKWallet, ZAPasswordPromptIsDismissedAtTheLimit)
{
    KWalletD wallet(KWalletD::Login::Plain);
    ASSERT_TRUE(KWalletD::default_collection_locked());

    testing::internal::CaptureStderr();
    const auto since = Clock::now();
    TokenStore store(db_, file_);
    EXPECT_TRUE(store.store("row-token"));
    EXPECT_LT(Clock::now() - since, 2 * keyring::CallLimit);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[keyring]"), std::string::npos) << log;
    EXPECT_EQ(kv_row(db_), "row-token");

    // Dismissed, not left open on the desktop.
    auto until = Clock::now() + 2s;
    while (Clock::now() < until && !KWalletD::open_prompts().empty())
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(KWalletD::open_prompts(), "");
}

}  // namespace
}  // namespace vt::account
