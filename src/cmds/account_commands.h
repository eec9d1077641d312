#pragma once
// The account commands: sign-up, sign-in, the stored sign-in at start-up, sign-out and the
// rename through the hub. Coroutines on the task runtime: no thread waits for the server.
// The token goes only to the token store; the page sees an Account.

#include "base/result.h"
#include "cmds/app_state.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace vt::cmds {

inline constexpr std::string_view EmptyRenameText = "сервер: пустой ответ переименования";

struct Account {
    std::string account_id;
    std::string nick;
    bool operator==(const Account&) const = default;
};
// {"account_id", "nick"}.
nlohmann::ordered_json account_json(const Account& a);

boost::asio::awaitable<Result<Account>> account_register(AppState& state, std::string login, std::string email,
                                                         std::string password, std::string nick);
boost::asio::awaitable<Result<Account>> account_login(AppState& state, std::string identifier, std::string password);
// None: no stored token, or the server refused it (the token is then deleted).
boost::asio::awaitable<Result<std::optional<Account>>> account_cached(AppState& state);
// Stops the lobby, tells the server when a token is stored (its answer is not awaited past
// the response head, and ignored), then deletes the token. A build without a server host
// fails at once, as every account command does.
boost::asio::awaitable<Result<void>> account_logout(AppState& state);
boost::asio::awaitable<Result<Account>> account_rename(AppState& state, std::string nick);

}  // namespace vt::cmds
