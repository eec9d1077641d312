#pragma once
// Players in real windows: launchers of their own (see launcher_fixture.h), each with an install
// root that needs no choice (the stand-in game, ".devnoupdate", the generated stand-in media),
// signed in through their login windows against one loopback server on the end-to-end build's
// port: the account API under "/api/" and the hub at "/ws". Every login is accepted and gives
// the account's nick; the hub answers each hello with the peers so far and every request method
// a test does not answer with ok false, so the launchers take their local fallbacks at once.

#include "launcher_fixture.h"

#include "game_standin/standin.h"
#include "hub/loopback_hub.h"
#include "tls/test_ca.h"

#include <deque>
#include <mutex>

namespace vt::test {

class Players : public Launcher {
protected:
    struct Player {
        std::string login, nick;
        fs::path launcher_dir, game_dir;
        std::unique_ptr<WebDriverSession> page;
        const WebDriverServer* server = nullptr;
    };

    void SetUp() override
    {
        LoopbackHub::Options options;
        options.port = E2E_HUB_PORT;
        hub_ = std::make_unique<LoopbackHub>(ca_, options);
        hub_->set_peer_list_on_hello(true);
        hub_->set_http_route("/api/", [this](const LoopbackHub::HttpRequest& r) { return account_answer(r); });
        hub_->set_rpc_handler([this](LoopbackHub::ClientId client, const hub::msg::Rpc& rpc) {
            std::optional<LoopbackHub::RpcReply> reply;
            {
                std::lock_guard lock(mutex_);
                if (rpc_)
                    reply = rpc_(client, rpc);
            }
            if (reply)
                return reply;
            if (rpc.method == "profile_get")
                return std::optional(LoopbackHub::RpcReply{true, json{{"profile", nullptr}}, ""});
            return std::optional(LoopbackHub::RpcReply{false, json::object(), "unknown method: " + rpc.method});
        });
        Launcher::SetUp();
    }

    void TearDown() override
    {
        for (auto& p : players_) {
            if (!p.game_dir.empty())
                end_standins(p.game_dir);
            p.page.reset();
        }
        hub_.reset();
    }

    std::map<std::string, std::string> extra_environment() const override
    {
        return {{"SSL_CERT_FILE", ca_.cert_file().string()}, {"VT_STANDIN_LIFETIME_MS", "120000"}};
    }

    // Answers the hub's request methods before the defaults; none leaves a method to them.
    void answer_rpc(LoopbackHub::RpcHandler handler)
    {
        std::lock_guard lock(mutex_);
        rpc_ = std::move(handler);
    }

    // The next player: the fixture's own installation first, then further ones. Its install
    // root is its launcher folder, with the stand-in game. Null page on failure (the test has
    // been failed then).
    Player& add_player(const std::string& login, const std::string& nick)
    {
        {
            std::lock_guard lock(mutex_);
            nicks_[login] = nick;
        }
        Player p{login, nick, {}, {}, nullptr, server_.get()};
        if (players_.empty()) {
            p.launcher_dir = launcher_dir_;
        } else {
            Installation more = add_installation("player" + std::to_string(players_.size() + 1));
            p.launcher_dir = more.launcher_dir;
            p.server = more.server.get();
            EXPECT_TRUE(p.server);
            extra_.push_back(std::move(more));
        }
        p.game_dir = install_standin(p.launcher_dir);
        std::ofstream(p.launcher_dir / ".devnoupdate");
        fs::remove_all(p.launcher_dir / "lobby_media");
        fs::create_directory_symlink(DEV_MEDIA_DIR "/lobby_media", p.launcher_dir / "lobby_media");
        players_.push_back(std::move(p));
        return players_.back();
    }

    // Starts the player's launcher and signs in through its login window; the page is in the
    // lobby when this returns without a failure. `before_login` runs on the login window's page
    // (e.g. to store a preference the sign-in should find).
    void sign_in(Player& p, const std::function<void(WebDriverSession&)>& before_login = {})
    {
        ASSERT_TRUE(p.server);
        p.page = start_launcher(*p.server, p.launcher_dir / "vormu-lobby-e2e");
        ASSERT_TRUE(p.page);
        ASSERT_TRUE(p.page->wait_for(frame_state_is("signed-out"), std::chrono::seconds(30)));
        if (before_login)
            before_login(*p.page);
        type(*p.page, "input[aria-label='Логин или почта']", p.login);
        type(*p.page, "input[aria-label='Пароль']", "password-" + p.login + std::string(EnterKey));
        ASSERT_TRUE(p.page->wait_for(frame_state_is("lobby"), std::chrono::seconds(30)));
    }

    TestCa ca_;
    std::unique_ptr<LoopbackHub> hub_;
    std::deque<Player> players_;  // stable references as players are added

private:
    LoopbackHub::HttpAnswer account_answer(const LoopbackHub::HttpRequest& r)
    {
        LoopbackHub::HttpAnswer a;
        a.status = 404;
        a.body = "{}";
        if (r.target != "/api/login")
            return a;
        const json body = json::parse(r.body, nullptr, false);
        const std::string login = body.is_object() ? body.value("identifier", "") : "";
        std::lock_guard lock(mutex_);
        auto it = nicks_.find(login);
        if (it == nicks_.end())
            return a;
        a.status = 200;
        a.body = json{{"token", "T-" + login}, {"account_id", "acc-" + login}, {"nick", it->second}}.dump();
        return a;
    }

    std::mutex mutex_;
    std::map<std::string, std::string> nicks_;  // login -> nick
    LoopbackHub::RpcHandler rpc_;
    std::vector<Installation> extra_;
};

}  // namespace vt::test
