#pragma once
// The account server client: a JSON POST under "https://HOST/api/" turned into an
// AccountReply or an AccountError whose message the page shows unchanged. The detail of a
// failure goes to one log line on standard error; bodies (passwords, tokens) never do.
//
// Every account request goes through the one HttpClient of the process (http_client), which
// rides the process's HTTP engine. post() runs in a coroutine and holds no thread while the
// request is in flight.

#include "base/result.h"
#include "http/engine.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt::account {

struct AccountConfig {
    std::string api_base;  // "https://" + the server host + "/api", no slash at the end; empty: no host
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds total_timeout{20'000};
};

// "https://" + host + "/api"; empty for an empty host (none set in the build).
std::string api_base_for_host(const std::string& server_host);

struct AccountReply {
    std::string token;       // never empty
    std::string account_id;  // never empty
    std::string nick;        // may be empty
};

struct AccountError {
    enum class Kind { Rejected, Unavailable };
    Kind kind = Kind::Unavailable;
    std::string message;
};

template <class T>
using AccountResult = Result<T, AccountError>;

// The account requests' HTTP client: the proxy decided once, when it is built, and the
// process's engine. A set-up that fails is logged and the client goes on with libcurl's
// defaults; the time-outs of each request stay either way.
class HttpClient {
public:
    // Looks the proxy up for `api_base` (may block briefly: not on the GTK thread).
    explicit HttpClient(const std::string& api_base, http::Engine& engine = http::Engine::shared());

    // A POST of `body` (already written) to `url` with the limits of `config`.
    http::Request post_request(const std::string& url, std::string body, const AccountConfig& config) const;
    boost::asio::awaitable<http::Outcome> send(http::Request request) const;

    bool fell_back() const { return fell_back_; }

private:
    http::Engine& engine_;
    std::optional<std::string> proxy_;
    bool fell_back_ = false;
};

// The process's client, built by the first caller (later callers wait for it), never replaced.
HttpClient& http_client(const AccountConfig& config);

// Sends `body` (keys in ascending byte order, compact) to api_base + "/" + path, once.
boost::asio::awaitable<AccountResult<AccountReply>> post(HttpClient& client, const AccountConfig& config,
                                                         nlohmann::json body, std::string path);

// A request that got no usable reply: logs "account: запрос PATH не дошёл до хаба: CHAIN" and
// picks the player's text. Always Unavailable.
AccountError network_error_text(std::string_view path, const http::Failure& failure);

// The player's text for a chain text: the time-out text when `timed_out`, else by the code
// after the chain's last "os error ", else the DNS or the general text.
std::string network_message(std::string_view chain, bool timed_out);

// "404 Not Found"; "<unknown status code>" after a number without a standard phrase.
std::string status_line(unsigned status);

// Parses one JSON value with only white space around it (a byte-order mark is not white
// space). The error names line and column only: the bytes read could be a token.
Result<nlohmann::json> parse_reply_body(std::string_view body);

}  // namespace vt::account
