// The account client against the loopback server: every outcome with its kind, text and log
// line, the bytes of a request, live network failures with their Windows codes, the texts
// picked from chain texts, one connection for two requests, and a client whose set-up failed.

#include "account/client.h"

#include "hub/dead_ends.h"
#include "hub/loopback_hub.h"
#include "tls/test_ca.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vt::account {
namespace {

using namespace std::chrono_literals;
using vt::test::LoopbackHub;
using Answer = LoopbackHub::HttpAnswer;
using Kind = AccountError::Kind;

// What one request gave: "ok token/account_id/nick", or "Rejected: text" / "Unavailable: text",
// and what it wrote to standard error.
struct Seen {
    // The nick may be empty, so a reply without one reads "ok t/a/", with the last slash kept.
    std::string result;
    std::string log;
};

// Blocks until one post has ended. The client comes by reference, so a test can send several
// requests through the same one; body and path come by value because the coroutine moves them on
// into post.
Seen run_post(HttpClient& client, const AccountConfig& config, nlohmann::json body, std::string path)
{
    // A fresh event loop for each call: whatever has to outlive one request, such as an open
    // connection, must be held by the client and not by the loop.
    boost::asio::io_context ioc;
    // Empty until the coroutine fills it, as the result exists only once post has been awaited.
    std::optional<AccountResult<AccountReply>> out;
    // GoogleTest allows one stderr capture at a time, so a test must not hold a capture of its own
    // while it calls this.
    testing::internal::CaptureStderr();
    // The lambda captures by reference, which holds because run() below returns only after the
    // coroutine has finished, while these locals still exist.
    boost::asio::co_spawn(
        ioc,
        [&]() -> boost::asio::awaitable<void> {
            out.emplace(co_await post(client, config, std::move(body), std::move(path)));
        },
        boost::asio::detached);
    ioc.run();
    // Reading the capture also ends it. It has to come after run(), or the request's log line
    // would be missed.
    Seen seen{"", testing::internal::GetCapturedStderr()};
    // Tests the AccountResult inside the optional, not the optional itself; hence the double step
    // in (*out)->token, while out->error() reaches the result directly.
    if (*out)
        seen.result = "ok " + (*out)->token + "/" + (*out)->account_id + "/" + (*out)->nick;
    else
        seen.result = std::string(out->error().kind == Kind::Rejected ? "Rejected: " : "Unavailable: ") +
                      out->error().message;
    return seen;
}

class AccountClient : public ::testing::Test {
protected:
    // Runs before the test body, so the trust is in place before a test builds its first
    // HttpClient.
    void SetUp() override { ca_.trust_via_environment(); }

    // The client's own time-outs: a server that answers is never given up on here, however slow
    // the machine. Only the cases of a silent server shorten them.
    AccountConfig config_for(const std::string& host) const { return AccountConfig{api_base_for_host(host)}; }

    // Builds a new client for each call, so no connection or other client state passes from one
    // case to the next. The path "login" is what shows up in the log lines and in /api/login.
    Seen login(LoopbackHub& hub, nlohmann::json body = {{"identifier", "ann"}, {"password", "pw"}})
    {
        const AccountConfig config = config_for(hub.host());
        HttpClient client(config.api_base);
        return run_post(client, config, std::move(body), "login");
    }

    // One answer for the paths below /api/, both login and auth. The handler keeps its own copy,
    // and a later call takes the place of an earlier one, which the table test relies on.
    void answer_with(Answer a)
    {
        hub_.set_http_route("/api/", [a](const LoopbackHub::HttpRequest&) { return a; });
    }

    // Declared before hub_, which is built from it; members are built in the order of their
    // declaration.
    vt::test::TestCa ca_;
    LoopbackHub hub_{ca_};
};

// Leaves the answer's kind at its default, an ordinary HTTP reply; the silent and closing servers
// set the kind themselves.
Answer reply(unsigned status, std::string body, std::string content_type = "application/json")
{
    Answer a;
    a.status = status;
    a.body = std::move(body);
    a.content_type = std::move(content_type);
    return a;
}

TEST_F(AccountClient, EveryReplyHasItsKindTextAndLogLine)
{
    // Start of the text for a body that isn't JSON; each case adds its status, so 204 gives "(HTTP
    // 204). Попробуй позже."
    const std::string not_json = "Unavailable: Сервер аккаунтов не отвечает (HTTP ";
    struct Case {
        unsigned status;
        std::string body;
        std::string want;
        std::string log;  // "" for none
    };
    // The body is judged before the status: a 404 with HTML is Unavailable, though 401 and 403
    // with JSON are Rejected. With JSON, 200 and 201 need a non-empty token and account_id, 4xx is
    // Rejected, and 302 is Unavailable even with a full token. A missing or non-string error gives
    // the default text, but an empty one stays empty. Positions count from 1: the cut-off 599 body
    // has 18 characters, so its error is at column 19.
    const std::vector<Case> cases{
        {200, R"({"token":"t","account_id":"a"})", "ok t/a/", ""},
        {201, " \n{\"account_id\":\"a\",\"nick\":\"Ann\",\"token\":\"t\",\"x\":1}\r\n\t", "ok t/a/Ann", ""},
        {200, R"({"token":"t","account_id":"a","nick":5})", "ok t/a/", ""},
        {200, R"({"token":"","account_id":"a"})", "Unavailable: сервер вернул неполный ответ", ""},
        {200, R"({"token":"t"})", "Unavailable: сервер вернул неполный ответ", ""},
        {200, R"(["t","a"])", "Unavailable: сервер вернул неполный ответ", ""},
        {200, R"("token")", "Unavailable: сервер вернул неполный ответ", ""},
        {204, "", not_json + "204). Попробуй позже.",
         "account: запрос login, HTTP 204 No Content, ответ не JSON: invalid JSON at line 1 column 1\n"},
        {404, "<html>nope</html>", not_json + "404). Попробуй позже.",
         "account: запрос login, HTTP 404 Not Found, ответ не JSON: invalid JSON at line 1 column 1\n"},
        {200, "{\"token\":\"t\",\"account_id\":\"a\"}\n x", not_json + "200). Попробуй позже.",
         "account: запрос login, HTTP 200 OK, ответ не JSON: invalid JSON at line 2 column 2\n"},
        {200, "\xEF\xBB\xBF{\"token\":\"t\",\"account_id\":\"a\"}", not_json + "200). Попробуй позже.",
         "account: запрос login, HTTP 200 OK, ответ не JSON: invalid JSON at line 1 column 1\n"},
        {599, "{\"token\":\"secret-t", not_json + "599). Попробуй позже.",
         "account: запрос login, HTTP 599 <unknown status code>, ответ не JSON: invalid JSON at line 1 column 19\n"},
        {401, R"({"error":"Неверный пароль"})", "Rejected: Неверный пароль", ""},
        {401, "{}", "Rejected: Ошибка сервера аккаунтов", ""},
        {403, R"({"error":5})", "Rejected: Ошибка сервера аккаунтов", ""},
        {499, R"({"error":""})", "Rejected: ", ""},
        {503, R"({"error":"на обслуживании"})", "Unavailable: на обслуживании", ""},
        {500, "{}", "Unavailable: Ошибка сервера аккаунтов", ""},
        {302, R"({"token":"t","account_id":"a"})", "Unavailable: Ошибка сервера аккаунтов", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        answer_with(reply(c.status, c.body));
        const Seen seen = login(hub_);
        EXPECT_EQ(seen.result, c.want);
        // Compared whole, so a log line that quoted the body, such as the "secret-t" of the 599
        // case, would fail.
        EXPECT_EQ(seen.log, c.log);
    }
}

TEST_F(AccountClient, SendsOneCompactPostWithOnlyItsContentTypeAndFollowsNoRedirect)
{
    Answer moved = reply(307, "{}");
    // The target is this same hub, so a followed redirect would be seen as a second request.
    moved.headers = {{"Location", "https://" + hub_.host() + "/api/elsewhere"}};
    answer_with(moved);
    // Given password first, with spaces around the name: nlohmann::json sorts its keys, so
    // identifier is sent first, and the values must arrive untrimmed.
    const Seen seen = login(hub_, {{"password", "p w"}, {"identifier", " ann "}});
    EXPECT_EQ(seen.result, "Unavailable: Ошибка сервера аккаунтов");
    EXPECT_EQ(seen.log, "");

    auto requests = hub_.http_requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string body = R"({"identifier":" ann ","password":"p w"})";
    // The raw bytes are compared, so an added header such as User-Agent or Accept would fail.
    // Content-Length is 39 for this body.
    EXPECT_EQ(requests[0].raw, "POST /api/login HTTP/1.1\r\n"
                               "Host: " + hub_.host() + "\r\n"
                               "Content-Type: application/json\r\n"
                               "Content-Length: " + std::to_string(body.size()) + "\r\n"
                               "\r\n" + body);
}

TEST_F(AccountClient, TwoRequestsShareOneConnection)
{
    answer_with(reply(200, R"({"token":"t","account_id":"a"})"));
    const AccountConfig config = config_for(hub_.host());
    HttpClient client(config.api_base);
    EXPECT_EQ(run_post(client, config, {{"token", "t"}}, "auth").result, "ok t/a/");
    EXPECT_EQ(run_post(client, config, {{"token", "t"}}, "auth").result, "ok t/a/");
    // Shows that both requests reached the hub, without which the single connection below would
    // prove nothing.
    EXPECT_EQ(hub_.http_requests().size(), 2u);
    EXPECT_EQ(hub_.tls_connections(), 1u);
}

TEST_F(AccountClient, LiveFailuresCarryTheirWindowsCodes)
{
    Answer hole;
    hole.kind = Answer::Kind::BlackHole;
    // A hub of its own for each behaviour, kept alive outside the loop, because the cases need
    // different routes and certificates.
    LoopbackHub silent(ca_);
    silent.set_http_route("/api/", [hole](const LoopbackHub::HttpRequest&) { return hole; });
    LoopbackHub closing(ca_);
    closing.set_http_route("/api/", [](const LoopbackHub::HttpRequest&) {
        Answer close;
        close.kind = Answer::Kind::Close;
        return close;
    });
    LoopbackHub self_signed(ca_, {LoopbackHub::Cert::SelfSigned});
    LoopbackHub wrong_host(ca_, {LoopbackHub::Cert::WrongHost});
    LoopbackHub expired(ca_, {LoopbackHub::Cert::Expired});
    vt::test::Unaccepted never_accepts;
    vt::test::PlainTextPeer plain_text;
    vt::test::PlainTextPeer resetting(vt::test::PlainTextPeer::Mode::Reset);
    const std::string refused_host = "127.0.0.1:" + std::to_string(vt::test::closed_port());

    struct Case {
        std::string name;
        std::string host;
        std::string want;
        // Just the end is compared; the middle of the chain is left free.
        std::string log_end;  // how the chain ends
        bool silent = false;  // a server that never answers: the client's limits are shortened
    };
    // The text shows a certificate or TLS code as eight hex digits, the log as a signed 32-bit
    // decimal: 0x800B0109 is 2148204809, and less 2^32 that is -2146762487.
    const std::vector<Case> cases{
        {"refused", refused_host, "Unavailable: Сервер отклонил соединение (10061). Попробуй позже.", "(os error 10061)\n"},
        {"connect black hole", "127.0.0.1:" + std::to_string(never_accepts.port()),
         "Unavailable: Сервер не ответил вовремя. Проверь интернет.", "operation timed out\n", true},
        {"reply black hole", silent.host(), "Unavailable: Сервер не ответил вовремя. Проверь интернет.",
         "operation timed out\n", true},
        {"closed without an answer", closing.host(), "Unavailable: Сервер аккаунтов недоступен. Проверь интернет.",
         "Empty reply from server\n"},
        {"self-signed", self_signed.host(), "Unavailable: Windows не доверяет сертификату сервера (800B0109).",
         "(os error -2146762487)\n"},
        {"wrong host", wrong_host.host(), "Unavailable: Windows не доверяет сертификату сервера (800B010F).",
         "(os error -2146762481)\n"},
        {"expired", expired.host(), "Unavailable: Сертификат не принят: проверь дату и время на компьютере.",
         "(os error -2146762495)\n"},
        {"reset in the handshake", "127.0.0.1:" + std::to_string(resetting.port()),
         "Unavailable: Связь с сервером оборвалась (10054). Попробуй другую сеть.", "(os error 10054)\n"},
        {"no TLS", "127.0.0.1:" + std::to_string(plain_text.port()),
         "Unavailable: Ошибка защищённого соединения (80090326).", "(os error -2146893018)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the short limits the two silent cases would wait for the client's own, much
        // longer for a test.
        const AccountConfig config =
            c.silent ? AccountConfig{api_base_for_host(c.host), 500ms, 700ms} : config_for(c.host);
        HttpClient client(config.api_base);
        const Seen seen = run_post(client, config, {{"identifier", "ann"}, {"password", "secret-pw"}}, "login");
        EXPECT_EQ(seen.result, c.want);
        const std::string prefix = "account: запрос login не дошёл до хаба: error sending request for url (" +
                                   config.api_base + "/login): ";
        EXPECT_TRUE(seen.log.starts_with(prefix)) << seen.log;
        EXPECT_TRUE(seen.log.ends_with(c.log_end)) << seen.log;
        // The first line break must also be the last character. An empty log is caught by the
        // prefix check above.
        EXPECT_EQ(seen.log.find('\n'), seen.log.size() - 1) << "one line";
        // The password is in the request body and must not reach the log.
        EXPECT_EQ(seen.log.find("secret-pw"), std::string::npos);
    }
}

TEST(AccountNetworkText, PicksTheTextFromTheChain)
{
    struct Case {
        std::string chain;
        bool timed_out;
        std::string want;
    };
    // The last "(os error N)" decides: 10061 followed by 5 gives 5. If that last one is malformed,
    // as "-", "+5" or "10061-5", or beyond 32 bits, as 2147483648, there is no code and no return
    // to an earlier one; "dns error" then still picks the DNS text. A time-out drops the code from
    // the text. Unlisted negative codes get the general TLS text in hex, unlisted positive ones
    // the "недоступен" text.
    const std::vector<Case> cases{
        {"connect: Connection refused (os error 10061)", false, "Сервер отклонил соединение (10061). Попробуй позже."},
        {"a (os error 10013)", false, "Связь запретил антивирус или брандмауэр (10013)."},
        {"a (os error 10065)", false, "Нет пути до сервера (10065). Проверь интернет."},
        {"a (os error 10054)", false, "Связь с сервером оборвалась (10054). Попробуй другую сеть."},
        {"a (os error 10060)", false, "Сервер не ответил вовремя (10060). Проверь интернет."},
        {"a (os error 10060)", true, "Сервер не ответил вовремя. Проверь интернет."},
        {"dns error: x (os error 11002)", false, "Не найден адрес сервера (DNS 11002). Проверь интернет."},
        {"tls (os error -2146893019)", false, "Windows не доверяет сертификату сервера (80090325)."},
        {"tls (os error -2146762495)", false, "Сертификат не принят: проверь дату и время на компьютере."},
        {"tls (os error -2146893007)", false, "Windows не договорилась с сервером о шифровании (80090331)."},
        {"tls (os error -2146885613)", false, "Windows не смогла проверить сертификат сервера (80092013)."},
        {"tls (os error -2146893018)", false, "Ошибка защищённого соединения (80090326)."},
        {"tls (os error -2146762485)", false, "Ошибка защищённого соединения (800B010B)."},
        {"io (os error 5)", false, "Сервер аккаунтов недоступен (5). Проверь интернет."},
        {"a (os error 10061): b (os error 5)", false, "Сервер аккаунтов недоступен (5). Проверь интернет."},
        {"dns error (os error 10061-5)", false, "Не найден адрес сервера (DNS). Проверь интернет."},
        {"(os error 10061) (os error -)", false, "Сервер аккаунтов недоступен. Проверь интернет."},
        {"(os error +5)", false, "Сервер аккаунтов недоступен. Проверь интернет."},
        {"dns error (os error 2147483648)", false, "Не найден адрес сервера (DNS). Проверь интернет."},
        {"dns error: failed to lookup", false, "Не найден адрес сервера (DNS). Проверь интернет."},
        {"empty reply from server", false, "Сервер аккаунтов недоступен. Проверь интернет."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chain);
        EXPECT_EQ(network_message(c.chain, c.timed_out), c.want);
    }
}

TEST_F(AccountClient, AClientWhoseSetUpFailedServesWithItsTimeOuts)
{
    // The bracket of the IPv6 address is never closed, so the proxy cannot be parsed and the
    // set-up fails, even with no_proxy naming 127.0.0.1.
    setenv("https_proxy", "http://[::1", 1);
    setenv("no_proxy", "127.0.0.1", 1);
    // Opened before the constructor, which writes the log line itself, and closed before run_post
    // starts its own capture.
    testing::internal::CaptureStderr();
    HttpClient client(api_base_for_host(hub_.host()));
    const std::string log = testing::internal::GetCapturedStderr();
    // Removed before the first check, so neither the requests below nor later tests see the broken
    // proxy.
    unsetenv("https_proxy");
    unsetenv("no_proxy");
    EXPECT_TRUE(client.fell_back());
    EXPECT_TRUE(log.starts_with("account: http-клиент не собрался (прокси из https_proxy: ")) << log;
    EXPECT_TRUE(log.ends_with("), беру клиент по умолчанию\n")) << log;

    const AccountConfig config = config_for(hub_.host());
    answer_with(reply(200, R"({"token":"t","account_id":"a"})"));
    // The fallback client must complete a real TLS request to the hub, not merely exist.
    EXPECT_EQ(run_post(client, config, {{"token", "t"}}, "auth").result, "ok t/a/");
    Answer hole;
    hole.kind = Answer::Kind::BlackHole;
    answer_with(hole);
    // The same client now meets a silent server; if the fallback ignored the limits given with the
    // request, this call would not end after about a second.
    const AccountConfig short_wait{config.api_base, 1000ms, 1000ms};
    EXPECT_EQ(run_post(client, short_wait, {{"token", "t"}}, "auth").result,
              "Unavailable: Сервер не ответил вовремя. Проверь интернет.");
}

}  // namespace
}  // namespace vt::account
