#pragma once
// The commands against one loopback server, as the launcher sees it: the hub at "/ws" and the
// account API at "/api/" on one host, with shortened limits (a silent hub or account server
// is given up on within a second). No Secret Service answers: the token lives in the kv row.

#include "harness.h"

#include "db/queries.h"

#include "hub/fast_timings.h"
#include "hub/loopback_hub.h"
#include "tls/test_ca.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace vt::cmds::test {

using namespace std::chrono_literals;
using vt::test::LoopbackHub;
using Answer = LoopbackHub::HttpAnswer;
using Rpc = hub::msg::Rpc;
using RpcReply = LoopbackHub::RpcReply;

inline Answer api_reply(unsigned status, nlohmann::json body)
{
    Answer a;
    a.status = status;
    a.body = body.dump();
    return a;
}

inline CommandSettings short_limits(const std::string& host, std::chrono::milliseconds hub_rpc_limit)
{
    CommandSettings s;
    s.account = {vt::account::api_base_for_host(host), 500ms, 800ms};
    s.hub_rpc_limit = hub_rpc_limit;
    return s;
}

class ServerFixture : public ::testing::Test {
protected:
    // `hub_rpc_limit`: how long a request waits for the hub. Short, for the cases of a silent
    // hub; a test whose hub answers everything it asks keeps the launcher's own.
    explicit ServerFixture(std::chrono::milliseconds hub_rpc_limit = 300ms)
        : h_{lobby::NetServiceConfig{hub::HubEndpoint{hub_.host(), vt::test::fast_timings()}, nullptr, nullptr},
             short_limits(hub_.host(), hub_rpc_limit)}
    {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        setenv("XDG_RUNTIME_DIR", h_.dir.path().c_str(), 1);
        ca_.trust_via_environment();
    }

    void TearDown() override
    {
        h_.state->net.stop();
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (lobby::NetService::session_threads_running() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
    }

    // The account server answers each path as scripted; an unscripted path gets a 500.
    void script_api(const std::string& path, Answer answer)
    {
        {
            std::lock_guard lock(api_mutex_);
            api_[path] = std::move(answer);
        }
        hub_.set_http_route("/api/", [this](const LoopbackHub::HttpRequest& r) {
            std::lock_guard lock(api_mutex_);
            auto it = api_.find(r.target.substr(5));
            return it == api_.end() ? api_reply(500, nlohmann::json::object()) : it->second;
        });
    }

    // The hub answers rpc through `handler`; none stays silent.
    void script_hub(std::function<std::optional<RpcReply>(const Rpc&)> handler)
    {
        hub_.set_rpc_handler(
            [handler = std::move(handler)](LoopbackHub::ClientId, const Rpc& rpc) { return handler(rpc); });
    }

    void enter_lobby(const std::string& nick)
    {
        auto entered = h_.call("lobby_start", {{"nickname", nick}});
        ASSERT_TRUE(entered && *entered) << (entered ? entered->error().text : "");
    }

    // The rpc requests of that method the hub received on its latest link, as sent.
    std::vector<Rpc> rpcs(const std::string& method) const
    {
        std::vector<Rpc> out;
        if (hub_.client_count() == 0)
            return out;
        for (const auto& e : hub_.envelopes(hub_.client_count() - 1))
            if (auto* rpc = std::get_if<Rpc>(&e.body); rpc && rpc->method == method)
                out.push_back(*rpc);
        return out;
    }

    std::optional<std::string> kv_token()
    {
        auto row = h_.state->db.with([](db::Connection& c) { return db::kv_get(c, "account_token"); });
        EXPECT_TRUE(row);
        return row ? row.value() : std::nullopt;
    }

    vt::test::TestCa ca_;
    LoopbackHub hub_{ca_};
    Harness h_;

private:
    std::mutex api_mutex_;
    std::map<std::string, Answer> api_;
};

}  // namespace vt::cmds::test
