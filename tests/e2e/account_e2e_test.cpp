// Accounts in the real window: the test build of the launcher talks to one loopback server on
// its configured port, the account API under "/api/" and the hub at "/ws", through the page's
// bridge. Sign-up, entering the lobby with the token, the stored sign-in after a restart, a
// refused sign-in and the sign-out.

#include "launcher_fixture.h"

#include "hub/loopback_hub.h"
#include "tls/test_ca.h"

#include <mutex>

namespace vt::test {
namespace {

using namespace std::chrono_literals;
using Answer = LoopbackHub::HttpAnswer;

class AccountE2e : public Launcher {
protected:
    void SetUp() override
    {
        LoopbackHub::Options options;
        options.port = E2E_HUB_PORT;
        hub_ = std::make_unique<LoopbackHub>(ca_, options);
        hub_->set_http_route("/api/", [this](const LoopbackHub::HttpRequest& r) {
            std::lock_guard lock(mutex_);
            auto it = answers_.find(r.target);
            Answer a;
            a.status = it == answers_.end() ? 404 : it->second.first;
            a.body = it == answers_.end() ? "{}" : it->second.second.dump();
            return a;
        });
        hub_->set_rpc_handler([](LoopbackHub::ClientId, const hub::msg::Rpc& rpc) -> std::optional<LoopbackHub::RpcReply> {
            if (rpc.method == "profile_get")
                return LoopbackHub::RpcReply{true, json{{"profile", nullptr}}, ""};
            return std::nullopt;
        });
        Launcher::SetUp();
    }

    void TearDown() override { hub_.reset(); }

    std::map<std::string, std::string> extra_environment() const override
    {
        return {{"SSL_CERT_FILE", ca_.cert_file().string()}};
    }

    void answer(const std::string& target, unsigned status, json body)
    {
        std::lock_guard lock(mutex_);
        answers_[target] = {status, std::move(body)};
    }

    // The account requests the server saw, as (target, body).
    std::vector<std::pair<std::string, std::string>> requests() const
    {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& r : hub_->http_requests())
            out.emplace_back(r.target, r.body);
        return out;
    }

    void close(std::unique_ptr<WebDriverSession>& page)
    {
        ASSERT_TRUE(page->close());
        page.reset();
        ASSERT_TRUE(wait_until([&] { return running().empty(); }, 10s));
    }

    TestCa ca_;
    std::unique_ptr<LoopbackHub> hub_;
    std::mutex mutex_;
    std::map<std::string, std::pair<unsigned, json>> answers_;
};

TEST_F(AccountE2e, SignUpEnterRestartRefuseAndSignOut)
{
    const std::string token = "T-e2e-7f3a";
    answer("/api/register", 200, {{"token", token}, {"account_id", "acc-1"}, {"nick", "Тестер"}});
    answer("/api/auth", 200, {{"token", "T-unused"}, {"account_id", "acc-1"}, {"nick", "Тестер"}});
    answer("/api/login", 401, {{"error", "Неверный логин или пароль"}});
    answer("/api/logout", 200, json::object());

    auto page = start();
    ASSERT_TRUE(page);
    // The page's own start-up asks for a stored sign-in first; a sign-up that is stored before
    // it asks has the page enter the lobby by itself, beside the entry below.
    ASSERT_TRUE(page->wait_for("document.querySelector('[data-frame-state]')?.dataset.frameState === 'signed-out'"));
    EXPECT_EQ(call(*page, "window.vormu.invoke('account_register', {login: 'tester', email: 't@example.org', "
                          "password: 'pw-secret', nick: 'Тестер'})"),
              json({{"ok", {{"account_id", "acc-1"}, {"nick", "Тестер"}}}}));
    EXPECT_EQ(call(*page, "window.vormu.invoke('lobby_start', {nickname: 'Тестер'}).then((p) => p.name)"),
              json({{"ok", "Тестер"}}));
    auto auth = hub_->wait_for_kind(0, hub::Kind::Auth);
    ASSERT_TRUE(auth);
    EXPECT_EQ(std::get<hub::msg::Auth>(auth->body).token, token);
    close(page);

    page = start();
    ASSERT_TRUE(page);
    EXPECT_EQ(call(*page, "window.vormu.invoke('account_cached')"),
              json({{"ok", {{"account_id", "acc-1"}, {"nick", "Тестер"}}}}));
    EXPECT_EQ(requests().back(), std::make_pair(std::string("/api/auth"), R"({"token":")" + token + "\"}"));

    EXPECT_EQ(call(*page, "window.vormu.invoke('account_login', {identifier: 'tester', password: 'wrong'})"),
              json({{"err", "Неверный логин или пароль"}}));

    // With the stored sign-in the page enters the lobby by itself.
    EXPECT_TRUE(page->wait_for("['connecting', 'lobby'].includes(document.querySelector('[data-frame-state]')?.dataset.frameState)"));
    ASSERT_TRUE(hub_->wait_for_clients(2));
    EXPECT_EQ(std::get<hub::msg::Auth>(hub_->wait_for_kind(1, hub::Kind::Auth)->body).token, token);
    EXPECT_EQ(call(*page, "window.vormu.invoke('account_logout')"), json({{"ok", nullptr}}));
    EXPECT_TRUE(hub_->wait_closed(1));
    EXPECT_EQ(requests().back(), std::make_pair(std::string("/api/logout"), R"({"token":")" + token + "\"}"));

    const std::size_t asked = requests().size();
    EXPECT_EQ(call(*page, "window.vormu.invoke('account_cached')"), json({{"ok", nullptr}}));
    EXPECT_EQ(requests().size(), asked);
    close(page);

    // Neither the token nor the password reached the launcher's log.
    const std::string log = read_file(launcher_dir_ / "launcher.log");
    EXPECT_FALSE(log.empty());
    EXPECT_EQ(log.find(token), std::string::npos);
    EXPECT_EQ(log.find("pw-secret"), std::string::npos);
}

}  // namespace
}  // namespace vt::test
