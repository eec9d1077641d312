// The account commands through the dispatcher against the loopback server: the token's life
// over sign-up, sign-in, the stored sign-in and sign-out, what each request carries, a server
// that is down, and renaming through the hub.

#include "server_fixture.h"

#include "hub/dead_ends.h"

namespace vt::cmds::test {
namespace {

using nlohmann::json;

class AccountCommands : public ServerFixture {};

// The steps form one story on a single fixture: each starts with the token the previous one left,
// so their order matters. For example, the sign-in that stores T-two must come before the stored
// sign-in, whose request body has to carry T-two.
TEST_F(AccountCommands, TheTokenLivesAsTheCommandsLeaveIt)
{
    const json ok1 = {{"token", "T-one"}, {"account_id", "a1"}, {"nick", "Ann"}};
    const json ok2 = {{"token", "T-two"}, {"account_id", "a1"}, {"nick", "Ann"}};
    struct Step {
        std::string name;
        std::string command;
        json args;
        std::string path;  // the server's answer for this step, "" for none
        Answer answer;
        std::string want;
        std::optional<std::string> token;  // stored afterwards
        std::string sent;                  // the body that reached the server, "" for no request
    };
    // A token in the answer is stored on sign-up and sign-in but ignored by account_cached:
    // T-other arrives and T-two stays. In that command a 401 drops the stored token, while a 503
    // keeps it for a later try.
    const std::vector<Step> steps{
        {"refused sign-in", "account_login", {{"identifier", "ann"}, {"password", "pw1"}}, "login",
         api_reply(401, {{"error", "Неверный пароль"}}), "error: Неверный пароль", std::nullopt,
         R"({"identifier":"ann","password":"pw1"})"},
        {"sign-up", "account_register", {{"login", " ann "}, {"email", "a@b"}, {"password", "pw1"}, {"nick", "Ann"}},
         "register", api_reply(200, ok1), R"({"account_id":"a1","nick":"Ann"})", "T-one",
         R"({"email":"a@b","login":" ann ","nick":"Ann","password":"pw1"})"},
        {"refused sign-in keeps the token", "account_login", {{"identifier", "ann"}, {"password", "x"}}, "login",
         api_reply(401, {{"error", "Неверный пароль"}}), "error: Неверный пароль", "T-one",
         R"({"identifier":"ann","password":"x"})"},
        {"sign-in replaces it", "account_login", {{"identifier", "ann"}, {"password", "pw1"}}, "login",
         api_reply(200, ok2), R"({"account_id":"a1","nick":"Ann"})", "T-two",
         R"({"identifier":"ann","password":"pw1"})"},
        {"stored sign-in keeps its token", "account_cached", json::object(), "auth",
         api_reply(200, {{"token", "T-other"}, {"account_id", "a2"}, {"nick", "Bo"}}),
         R"({"account_id":"a2","nick":"Bo"})", "T-two", R"({"token":"T-two"})"},
        {"server unavailable", "account_cached", json::object(), "auth", api_reply(503, {{"error", "на обслуживании"}}),
         "error: на обслуживании", "T-two", R"({"token":"T-two"})"},
        {"server refuses the token", "account_cached", json::object(), "auth", api_reply(401, json::object()), "null",
         std::nullopt, R"({"token":"T-two"})"},
        {"nothing stored", "account_cached", json::object(), "", {}, "null", std::nullopt, ""},
        {"sign-in again", "account_login", {{"identifier", "ann"}, {"password", "pw1"}}, "login", api_reply(200, ok1),
         R"({"account_id":"a1","nick":"Ann"})", "T-one", R"({"identifier":"ann","password":"pw1"})"},
        {"rename needs the lobby", "account_rename", {{"nick", "Anna"}}, "", {},
         "error: net service not running — call lobby_start first", "T-one", ""},
        {"sign-out", "account_logout", json::object(), "logout", api_reply(200, json::object()), "null", std::nullopt,
         R"({"token":"T-one"})"},
        {"sign-out without a token", "account_logout", json::object(), "", {}, "null", std::nullopt, ""},
    };
    // The capture spans all steps, so the log check after the loop covers successes and refusals
    // together.
    testing::internal::CaptureStderr();
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        if (!s.path.empty())
            script_api(s.path, s.answer);
        // Counted before the command, so that a step expecting no request can show that none was
        // sent.
        const std::size_t before = hub_.http_requests().size();
        EXPECT_EQ(h_.text(s.command, s.args), s.want);
        // The token is checked twice: the cached copy, where a missing one counts as empty, and
        // kv_token, where it has to be nullopt and not merely an empty text.
        EXPECT_EQ(h_.state->token.cached().value_or(""), s.token.value_or(""));
        EXPECT_EQ(kv_token(), s.token);
        auto requests = hub_.http_requests();
        if (s.sent.empty()) {
            EXPECT_EQ(requests.size(), before);
        } else {
            // Fatal, since back() needs a non-empty list. Exactly one new request also means that
            // the command did not repeat it.
            ASSERT_EQ(requests.size(), before + 1);
            EXPECT_EQ(requests.back().target, "/api/" + s.path);
            EXPECT_EQ(requests.back().body, s.sent);
        }
    }
    const std::string log = testing::internal::GetCapturedStderr();
    // The whole log must be this one line, from the 503 step; the 401 that drops the token stays
    // silent. This check is not fatal, so the loop below still runs and names any token or
    // password found in the log.
    EXPECT_EQ(log, "account_cached: сервер недоступен, кэш-токен сохранён (на обслуживании)\n");
    for (const char* secret : {"T-one", "T-two", "pw1"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(AccountCommands, SignOutEndsTheLobbyAndForgetsTheTokenWhenTheServerIsDown)
{
    // The answer has no nick, and the command reports an empty one instead of failing.
    script_api("login", api_reply(200, {{"token", "T"}, {"account_id", "a"}}));
    ASSERT_EQ(h_.text("account_login", {{"identifier", "i"}, {"password", "p"}}), R"({"account_id":"a","nick":""})");
    enter_lobby("Ann");
    // The Auth message that reaches the hub must carry the token from the sign-in above.
    auto auth = hub_.wait_for_kind(0, hub::Kind::Auth);
    ASSERT_TRUE(auth);
    EXPECT_EQ(std::get<hub::msg::Auth>(auth->body).token, "T");

    // The account server goes silent: the sign-out waits at most the client's time-outs.
    Answer hole;
    hole.kind = Answer::Kind::BlackHole;
    script_api("logout", hole);
    const auto started = std::chrono::steady_clock::now();
    // A server that never answers does not fail the sign-out: the command still returns null,
    // stops the net service, closes the hub connection and drops the token.
    EXPECT_EQ(h_.text("account_logout"), "null");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_FALSE(h_.state->net.running());
    EXPECT_TRUE(hub_.wait_closed(0));
    EXPECT_EQ(kv_token(), std::nullopt);

    // Nobody listens at all.
    Harness down{{}, short_limits("127.0.0.1:" + std::to_string(vt::test::closed_port()), 300ms)};
    // Stored directly, because no server is there to issue one by a sign-in.
    ASSERT_TRUE(down.state->token.store("T2"));
    EXPECT_EQ(down.text("account_logout"), "null");
    EXPECT_EQ(down.state->token.cached(), "");
}

TEST_F(AccountCommands, RenameTakesTheHubsAnswer)
{
    // The scripted hub picks its answer by nick, so that each call below meets its own case: "
    // Anna " gets an account_id, "Bo" gets none, "blank" gets an empty nick and "taken" is
    // refused.
    script_hub([&](const Rpc& rpc) -> std::optional<RpcReply> {
        if (rpc.method == "account_rename") {
            json data = {{"nick", rpc.params.value("nick", "")}};
            if (rpc.params.value("nick", "") == " Anna ")
                data["account_id"] = "a1";
            if (rpc.params.value("nick", "") == "blank")
                data["nick"] = "";
            if (rpc.params.value("nick", "") == "taken")
                return RpcReply{false, nullptr, "ник занят"};
            return RpcReply{true, data, ""};
        }
        if (rpc.method == "profile_get")
            return RpcReply{true, json::object(), ""};
        return std::nullopt;
    });
    enter_lobby("Ann");
    // The spaces survive both ways: the nick reaches the hub untrimmed and comes back as the hub
    // echoed it. In the calls after this one, a missing account_id becomes an empty text, but an
    // empty nick is an error.
    EXPECT_EQ(h_.text("account_rename", {{"nick", " Anna "}}), R"({"account_id":"a1","nick":" Anna "})");
    EXPECT_EQ(h_.text("account_rename", {{"nick", "Bo"}}), R"({"account_id":"","nick":"Bo"})");
    EXPECT_EQ(h_.text("account_rename", {{"nick", "blank"}}), "error: сервер: пустой ответ переименования");
    EXPECT_EQ(h_.text("account_rename", {{"nick", "taken"}}), "error: ник занят");
}

}  // namespace
}  // namespace vt::cmds::test
