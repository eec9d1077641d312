// Signing in through the real window: the test build of the launcher with an install root
// that needs no choice (a stand-in game executable, ".devnoupdate", the generated stand-in
// media), the account API and the hub on one loopback server. The test types into the login
// window and presses Enter; the hub must get the hello with the account's nick and the page
// must reach the lobby. A screenshot is kept under the build folder.

#include "launcher_fixture.h"

#include "hub/loopback_hub.h"
#include "tls/test_ca.h"
#include "x11_keyboard.h"

namespace vt::test {
namespace {

using namespace std::chrono_literals;

class SignInE2e : public Launcher {
protected:
    void SetUp() override
    {
        LoopbackHub::Options options;
        options.port = E2E_HUB_PORT;
        hub_ = std::make_unique<LoopbackHub>(ca_, options);
        hub_->set_http_route("/api/", [](const LoopbackHub::HttpRequest& r) {
            LoopbackHub::HttpAnswer a;
            if (r.target == "/api/login") {
                a.status = 200;
                a.body = R"({"token":"T-signin","account_id":"acc-7","nick":"Тестер"})";
            } else {
                a.status = 404;
                a.body = "{}";
            }
            return a;
        });
        hub_->set_rpc_handler([](LoopbackHub::ClientId, const hub::msg::Rpc& rpc) -> std::optional<LoopbackHub::RpcReply> {
            if (rpc.method == "profile_get")
                return LoopbackHub::RpcReply{true, json{{"profile", nullptr}}, ""};
            return std::nullopt;
        });
        Launcher::SetUp();
        if (IsSkipped())
            return;
        // The install root is the launcher's folder: the game is there, no update runs, and the
        // media are the generated ones.
        fs::create_directories(launcher_dir_ / "code" / "Wex");
        std::ofstream(launcher_dir_ / "code" / "Wex" / "Vormu.exe") << "stand-in";
        std::ofstream(launcher_dir_ / ".devnoupdate");
        fs::remove_all(launcher_dir_ / "lobby_media");
        fs::create_directory_symlink(DEV_MEDIA_DIR "/lobby_media", launcher_dir_ / "lobby_media");
    }

    void TearDown() override { hub_.reset(); }

    std::map<std::string, std::string> extra_environment() const override
    {
        return {{"SSL_CERT_FILE", ca_.cert_file().string()}};
    }

    TestCa ca_;
    std::unique_ptr<LoopbackHub> hub_;
};

TEST_F(SignInE2e, TypedSignInEntersTheLobby)
{
    auto page = start();
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->wait_for(frame_state_is("signed-out")));
    // No install choice was needed.
    EXPECT_EQ(call(*page, "Promise.resolve(document.querySelectorAll('.install-modal').length)"), json({{"ok", 0}}));

    keep_screenshot(*page, "signin_login.png");
    type(*page, "input[aria-label='Логин или почта']", "tester");
    type(*page, "input[aria-label='Пароль']", "pw-secret" + std::string(EnterKey));

    auto hello = hub_->wait_for_kind(0, hub::Kind::Hello);
    ASSERT_TRUE(hello);
    EXPECT_EQ(std::get<hub::msg::Hello>(hello->body).profile_name, "Тестер");
    auto login = hub_->http_requests();
    ASSERT_FALSE(login.empty());
    EXPECT_EQ(login.front().target, "/api/login");
    EXPECT_EQ(json::parse(login.front().body), json({{"identifier", "tester"}, {"password", "pw-secret"}}));

    EXPECT_TRUE(page->wait_for(frame_state_is("lobby")));
    EXPECT_EQ(call(*page, "Promise.resolve(localStorage.getItem('lastLoginId'))"), json({{"ok", "tester"}}));

    keep_screenshot(*page, "signin_lobby.png");
}

// A quick typist at the real keyboard: every key goes through the X server and the launcher's
// own event loop, 10 ms apart. A page that falls behind a keystroke must still put every
// character in its own field, in order.
TEST_F(SignInE2e, FastTypingLandsInItsOwnFieldsInOrder)
{
    auto page = start();
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->wait_for(frame_state_is("signed-out")));
    const std::string login = "quickBrownFox0123456789abcdefghijklmnopq";
    const std::string password = "Secret987654";
    ASSERT_EQ(login.size(), 40u);
    ASSERT_EQ(password.size(), 12u);
    ASSERT_TRUE(page->wait_for("document.activeElement?.getAttribute('aria-label') === 'Логин или почта'"));

    auto shown = shown_window(10s);
    ASSERT_TRUE(shown);
    auto typed = press_keys(shown->id, login + "\t" + password, 10ms);
    ASSERT_TRUE(typed) << typed.error().text;

    const std::string values = "[...document.querySelectorAll('.auth-input')].map((i) => i.value)";
    EXPECT_TRUE(page->wait_for(values + ".join('|') === " + json(login + "|" + password).dump(), 20s))
        << page->execute("return " + values + ";").value().dump();
}

}  // namespace
}  // namespace vt::test
