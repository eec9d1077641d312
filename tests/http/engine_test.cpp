// The HTTP engine against the loopback server over TLS: the bytes it sends, one pool of
// connections, redirects, streamed and head-only bodies, and its limits.

#include "http/engine.h"

#include "hub/loopback_hub.h"
#include "tls/test_ca.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/detached.hpp>

#include <gtest/gtest.h>

#include <future>

namespace vt::http {
namespace {

using namespace std::chrono_literals;
using vt::test::LoopbackHub;
using Answer = LoopbackHub::HttpAnswer;

// Members are built in order, so ca_ must come before the hub that uses it. The engine is declared
// last and is therefore destroyed first, while the server still exists.
class EngineTest : public ::testing::Test {
protected:
    // engine_ already exists when this runs, so the engine has to pick up the trusted CA after its
    // construction for the handshakes to succeed.
    void SetUp() override { ca_.trust_via_environment(); }

    std::string url(const std::string& path) const { return "https://" + hub_.host() + path; }

    // Runs the request from a coroutine, as the commands do.
    Outcome perform(Request r)
    {
        // Each call gets its own io_context, while engine_ and its connections outlive it. The
        // coroutine captures locals by reference, which holds because run() blocks until the work
        // is done.
        boost::asio::io_context ioc;
        std::optional<Outcome> out;
        boost::asio::co_spawn(
            ioc, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await engine_.perform(std::move(r))); },
            boost::asio::detached);
        ioc.run();
        return std::move(*out);
    }

    // The 5 s limits keep a stuck request from hanging the test run. Tests that need other limits
    // change the returned request.
    Request post(const std::string& path, std::string body = "{}")
    {
        Request r;
        r.method = "POST";
        r.url = url(path);
        r.headers = {{"Content-Type", "application/json"}};
        r.body = std::move(body);
        r.limits.connect = 5s;
        r.limits.total = 5s;
        return r;
    }

    vt::test::TestCa ca_;
    LoopbackHub hub_{ca_};
    Engine engine_;
};

TEST_F(EngineTest, SendsOnlyTheCallersHeadersInOrderAndReusesOneConnection)
{
    hub_.set_http_route("/api/", [](const LoopbackHub::HttpRequest& r) {
        Answer a;
        a.body = "{\"echo\":\"" + r.target + "\"}";
        return a;
    });
    Request first = post("/api/one", "{\"a\":1}");
    first.headers.push_back({"X-Log-Offset", "0"});
    first.headers.push_back({"Authorization", "Bearer t"});
    auto one = perform(first);
    auto two = perform(post("/api/two"));
    ASSERT_TRUE(one) << error_chain_text(one.error().chain);
    ASSERT_TRUE(two);
    EXPECT_EQ(one->status, 200u);
    EXPECT_EQ(one->body, "{\"echo\":\"/api/one\"}");

    auto seen = hub_.http_requests();
    ASSERT_EQ(seen.size(), 2u);
    // Comparing the raw bytes also proves that no User-Agent or Accept header slips in. Host goes
    // ahead of the caller's headers and Content-Length after them, here 7 for the body {"a":1}.
    EXPECT_EQ(seen[0].raw, "POST /api/one HTTP/1.1\r\n"
                           "Host: " + hub_.host() + "\r\n"
                           "Content-Type: application/json\r\n"
                           "X-Log-Offset: 0\r\n"
                           "Authorization: Bearer t\r\n"
                           "Content-Length: 7\r\n"
                           "\r\n"
                           "{\"a\":1}");
    // The same connection number and a single TLS handshake show that the pool carries over
    // between separate perform calls.
    EXPECT_EQ(seen[0].connection, seen[1].connection);
    EXPECT_EQ(hub_.tls_connections(), 1u);
}

TEST_F(EngineTest, RedirectsAreAStatusUnlessAskedForAndThenHttpsOnly)
{
    hub_.set_http_route("/api/", [this](const LoopbackHub::HttpRequest& r) {
        Answer a;
        if (r.target == "/api/moved") {
            a.status = 307;
            a.headers = {{"Location", url("/api/here")}};
        } else if (r.target == "/api/plain") {
            a.status = 302;
            a.headers = {{"Location", "http://" + hub_.host() + "/api/here"}};
        } else {
            a.body = "{\"at\":\"here\"}";
        }
        return a;
    });
    // max_redirects is left at its default here, so the 307 itself is the result and the server
    // sees one request.
    auto kept = perform(post("/api/moved"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->status, 307u);
    EXPECT_EQ(hub_.http_requests().size(), 1u);

    Request follow = post("/api/moved");
    follow.max_redirects = 2;
    auto followed = perform(follow);
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->status, 200u);
    EXPECT_EQ(followed->body, "{\"at\":\"here\"}");

    // Two redirects are allowed and only one is offered, so it is the http scheme that ends this
    // request. The caller gets an error, not the 302.
    Request downgrade = post("/api/plain");
    downgrade.max_redirects = 2;
    EXPECT_FALSE(perform(downgrade));
    // One request for the kept redirect, two for the followed one and one for the downgrade make
    // 4.
    EXPECT_EQ(hub_.http_requests().size(), 4u);  // the http:// location was never asked
}

TEST_F(EngineTest, StreamsTheBodyOrStopsAtTheHead)
{
    // 307200 bytes, enough for the body to arrive in more than one piece.
    const std::string big(300 * 1024, 'x');
    hub_.set_http_route("/updates/", [&](const LoopbackHub::HttpRequest&) {
        Answer a;
        a.content_type = "application/octet-stream";
        a.body = big;
        return a;
    });
    Request get;
    get.url = url("/updates/file");
    std::string streamed;
    std::size_t pieces = 0;
    // Returning true asks for the next piece. Pieces handed over here are not collected in the
    // outcome, so its body stays empty.
    get.on_body = [&](std::string_view piece) {
        streamed += piece;
        ++pieces;
        return true;
    };
    auto whole = perform(get);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->body.empty());
    EXPECT_EQ(streamed, big);
    EXPECT_GT(pieces, 1u);

    Request refusing = get;
    // Returning false ends the request as a failure, so a refused body cannot pass for a complete
    // one.
    refusing.on_body = [](std::string_view) { return false; };
    EXPECT_FALSE(perform(refusing));

    // The copy still carries the callback, which is cleared so that body bytes would show up in
    // the outcome. The size check tolerates some that arrive along with the head, but not the
    // whole body.
    Request head = get;
    head.on_body = nullptr;
    head.head_only = true;
    auto h = perform(head);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->status, 200u);
    EXPECT_LT(h->body.size(), big.size());
}

TEST_F(EngineTest, LimitsEndARequestThatGetsNoAnswerAsATimeOut)
{
    hub_.set_http_route("/api/", [](const LoopbackHub::HttpRequest&) {
        Answer hole;
        hole.kind = Answer::Kind::BlackHole;
        return hole;
    });
    Request total = post("/api/hole");
    // Replaces the 5 s from post(), so the silent route ends the request after 300 ms.
    total.limits.total = 300ms;
    auto t = perform(total);
    ASSERT_FALSE(t);
    EXPECT_TRUE(t.error().timed_out);

    Request stall = post("/api/hole");
    // The total is zeroed to leave the ending to the stall limit: less than 1 byte per second over
    // 1 s. Both kinds of limit must set timed_out.
    stall.limits.total = 0ms;
    stall.limits.stall_bytes_per_second = 1;
    stall.limits.stall_time = 1s;
    auto s = perform(stall);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().timed_out);
    // Only the start is compared, because the texts of the underlying causes may follow the URL.
    EXPECT_TRUE(error_chain_text(s.error().chain).starts_with("error sending request for url (" + url("/api/hole") + ")"));
}

}  // namespace
}  // namespace vt::http
