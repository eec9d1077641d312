// The first command as a new player meets it: two launchers of the end-to-end build against
// vormu-local-server on the build's port, each installed as scripts/run.sh installs the demo
// (the release's game files), each signing up through its login window; the first lobby then
// lists the second player. A screenshot of that lobby is kept under the build folder.

#include "launcher_fixture.h"

#include "../local_server/server_process.h"

namespace vt::test {
namespace {

using namespace std::chrono_literals;

class LocalServerE2e : public Launcher {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X display";
        server_process_ = std::make_unique<ServerProcess>(dir_.path() / "server", E2E_HUB_PORT);
        ASSERT_EQ(server_process_->first_line(), "listening on 127.0.0.1:" + std::to_string(E2E_HUB_PORT) + "\n");
        Launcher::SetUp();
    }

    std::map<std::string, std::string> extra_environment() const override
    {
        return {{"SSL_CERT_FILE", (dir_.path() / "server" / "ca.pem").string()}, {"no_proxy", "127.0.0.1,localhost"}};
    }

    // The launcher's folder is its install root: the release's game files go there.
    void install_release(const fs::path& launcher_dir) const
    {
        fs::copy(dir_.path() / "server" / "release" / "files", launcher_dir,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }

    static void sign_up(WebDriverSession& page, const std::string& login, const std::string& nick)
    {
        ASSERT_TRUE(page.wait_for(frame_state_is("signed-out"), 30s));
        auto tab = page.find_css("button[aria-label='Регистрация']");
        ASSERT_TRUE(tab) << tab.error().text;
        ASSERT_TRUE(page.click(tab.value()));
        type(page, "input[aria-label='Логин (для входа)']", login);
        type(page, "input[aria-label='Ник (как тебя увидят)']", nick);
        type(page, "input[aria-label='Почта (для связи)']", login + "@example.org");
        type(page, "input[aria-label='Пароль (минимум 8 символов)']", "пароль-" + login);
        type(page, "input[aria-label='Повторите пароль']", "пароль-" + login + std::string(EnterKey));
    }

    std::unique_ptr<ServerProcess> server_process_;
};

TEST_F(LocalServerE2e, TwoNewPlayersSignUpAndMeetInTheLobby)
{
    Installation second = add_installation("second");
    ASSERT_TRUE(second.server);
    install_release(launcher_dir_);
    install_release(second.launcher_dir);

    auto ann = start();
    ASSERT_TRUE(ann);
    // The player lists Anna's lobby hears.
    ASSERT_EQ(call(*ann, "(window.__players = [], window.vormu.listen('lobby:players', "
                         "(e) => { window.__players = e.payload; })).then(() => true)"),
              json({{"ok", true}}));
    auto bob = second.start();
    ASSERT_TRUE(bob);
    sign_up(*ann, "ann", "Анна");
    sign_up(*bob, "bob", "Борис");
    EXPECT_TRUE(ann->wait_for(frame_state_is("lobby"), 30s));
    EXPECT_TRUE(bob->wait_for(frame_state_is("lobby"), 30s));

    EXPECT_TRUE(ann->wait_for("window.__players.some((p) => p.name === 'Борис') && "
                              "document.querySelectorAll('.players-list .player-name').length === 2",
                              30s));
    // The release was current: no update ran.
    EXPECT_EQ(call(*ann, "window.vormu.invoke('check_updates_available')"),
              json({{"ok", {{"launcher", false}, {"files", false}, {"force", false}}}}));
    keep_screenshot(*ann, "local_server_lobby.png");
}

}  // namespace
}  // namespace vt::test
