/*
 * Runs the account commands. Registration and login share one coroutine that posts a body, stores
 * the token from the reply and returns an Account without it. The stored token then serves the
 * start-up check, which sends it to the server, and sign-out, which sends it and deletes it.
 * Renaming goes through a hub call instead. With no server configured, each command fails before
 * it sends anything.
 */
#include "cmds/account_commands.h"

#include "account/client.h"
#include "base/server_host.h"
#include "cmds/hub_rpc.h"

#include <cstdio>
#include <utility>

namespace vt::cmds {
namespace {

using vt::account::AccountError;

// Sends a sign-up or sign-in and stores the token it brings.
boost::asio::awaitable<Result<Account>> sign_in(AppState& state, nlohmann::json body, std::string path)
{
    const auto& config = state.settings.account;
    if (config.api_base.empty())
        co_return Error{std::string(NoServerHostText)};
    auto reply = co_await vt::account::post(vt::account::http_client(config), config, std::move(body), std::move(path));
    if (!reply)
        co_return Error{reply.error().message};
    // A token that cannot be stored fails the whole command, even though the server has accepted
    // the request.
    if (auto stored = state.token.store(reply->token); !stored)
        co_return stored.error();
    co_return Account{std::move(reply->account_id), std::move(reply->nick)};
}

}  // namespace

nlohmann::ordered_json account_json(const Account& a)
{
    // The ordered JSON type keeps insertion order, so account_id comes before nick.
    nlohmann::ordered_json j;
    j["account_id"] = a.account_id;
    j["nick"] = a.nick;
    return j;
}

boost::asio::awaitable<Result<Account>> account_register(AppState& state, std::string login, std::string email,
                                                         std::string password, std::string nick)
{
    nlohmann::json body{{"login", std::move(login)},
                        {"email", std::move(email)},
                        {"password", std::move(password)},
                        {"nick", std::move(nick)}};
    // This function is no coroutine; it passes on the awaitable of sign_in. Body and path are
    // by-value parameters there, so they outlive this call, but state is a reference and must live
    // until the awaitable finishes.
    return sign_in(state, std::move(body), "register");
}

boost::asio::awaitable<Result<Account>> account_login(AppState& state, std::string identifier, std::string password)
{
    nlohmann::json body{{"identifier", std::move(identifier)}, {"password", std::move(password)}};
    return sign_in(state, std::move(body), "login");
}

boost::asio::awaitable<Result<std::optional<Account>>> account_cached(AppState& state)
{
    const auto& config = state.settings.account;
    // Without a host the sign-in window hears what an unreachable server would tell it.
    AccountError e{AccountError::Kind::Unavailable, std::string(NoServerHostText)};
    if (!config.api_base.empty()) {
        auto token = state.token.load();
        // A token store that cannot be read counts as holding no token: the caller gets none, not
        // an Error.
        if (!token || token.value().empty())
            co_return std::optional<Account>();
        nlohmann::json body{{"token", token.value()}};
        std::string path = "auth";
        auto reply =
            co_await vt::account::post(vt::account::http_client(config), config, std::move(body), std::move(path));
        if (reply)
            co_return std::optional<Account>(Account{std::move(reply->account_id), std::move(reply->nick)});
        e = reply.error();
        // Rejected is the one kind that deletes the token. Every other failure goes on to the log
        // line and the Error below, leaving the token for a later attempt.
        if (e.kind == AccountError::Kind::Rejected) {
            (void)state.token.clear(vt::account::keyring::Asking::Never);  // a start's, not the player's
            co_return std::optional<Account>();
        }
    }
    std::fprintf(stderr, "account_cached: сервер недоступен, кэш-токен сохранён (%s)\n", e.message.c_str());
    co_return Error{e.message};
}

boost::asio::awaitable<Result<void>> account_logout(AppState& state)
{
    if (state.settings.account.api_base.empty())
        co_return Error{std::string(NoServerHostText)};
    // From here on no Error is returned: the results of the send and of the deletion are both
    // dropped. If the token cannot be loaded the server is not told, but the deletion still runs.
    state.net.stop();
    auto token = state.token.load();
    if (token && !token.value().empty()) {
        const auto& config = state.settings.account;
        auto& client = vt::account::http_client(config);
        nlohmann::json body{{"token", token.value()}};
        http::Request request = client.post_request(config.api_base + "/logout", body.dump(), config);
        request.head_only = true;
        (void)co_await client.send(std::move(request));
    }
    (void)state.token.clear(vt::account::keyring::Asking::Player);
    co_return Result<void>{};
}

boost::asio::awaitable<Result<Account>> account_rename(AppState& state, std::string nick)
{
    if (!state.net.has_server())
        co_return Error{std::string(NoServerHostText)};
    std::string method = "account_rename";
    nlohmann::json params{{"nick", std::move(nick)}};
    auto got = co_await hub_rpc_call(state, std::move(method), std::move(params));
    if (!got)
        co_return got.error();
    Account renamed{reply::text(got.value(), "account_id"), reply::text(got.value(), "nick")};
    // An empty nick in the reply fails the command; account_id is passed on without a check.
    if (renamed.nick.empty())
        co_return Error{std::string(EmptyRenameText)};
    co_return renamed;
}

}  // namespace vt::cmds
