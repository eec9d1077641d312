/*
 * Posts JSON to the account server and turns the outcome into an AccountReply or an AccountError
 * with a message for the user. post builds the request through HttpClient, awaits the engine and
 * then takes one of three ways: a transport failure goes through network_error_text, a body that
 * is not JSON becomes Unavailable, and a JSON body is judged by its HTTP status. Technical details
 * of the first two failures go to stderr, while the user sees a short Russian text. http_client
 * keeps one client for the process, so the system proxy is looked up once.
 */
#include "account/client.h"

#include "http/proxy.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <memory>

namespace vt::account {
namespace {

constexpr std::string_view TimeoutText = "Сервер не ответил вовремя. Проверь интернет.";
constexpr std::string_view DnsText = "Не найден адрес сервера (DNS). Проверь интернет.";
constexpr std::string_view UnreachableText = "Сервер аккаунтов недоступен. Проверь интернет.";
constexpr std::string_view IncompleteText = "сервер вернул неполный ответ";
constexpr std::string_view ServerErrorText = "Ошибка сервера аккаунтов";

std::string hex8(std::int32_t code)
{
    // Eight digits and the terminating zero. The cast makes a negative code print as its 32-bit
    // pattern: -1 gives FFFFFFFF.
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<std::uint32_t>(code));
    return buf;
}

// The table of codes, tried top to bottom.
std::string message_for_code(std::int32_t code)
{
    const std::string dec = std::to_string(code);
    const auto u = static_cast<std::uint32_t>(code);
    // The small positive codes are matched as signed values and shown in decimal.
    switch (code) {
    case 10013:
        return "Связь запретил антивирус или брандмауэр (" + dec + ").";
    case 10051: case 10065:
        return "Нет пути до сервера (" + dec + "). Проверь интернет.";
    case 10053: case 10054:
        return "Связь с сервером оборвалась (" + dec + "). Попробуй другую сеть.";
    case 10060:
        return "Сервер не ответил вовремя (" + dec + "). Проверь интернет.";
    case 10061:
        return "Сервер отклонил соединение (" + dec + "). Попробуй позже.";
    case 11001: case 11002: case 11004:
        return "Не найден адрес сервера (DNS " + dec + "). Проверь интернет.";
    default:
        break;
    }
    // These codes have the top bit set and arrive as negative numbers, so they are matched by
    // their unsigned pattern: -2146893019 is 0x80090325.
    switch (u) {
    case 0x80090322u: case 0x80090325u: case 0x800B0109u: case 0x800B010Fu:
        return "Windows не доверяет сертификату сервера (" + hex8(code) + ").";
    case 0x80090328u: case 0x800B0101u:
        return "Сертификат не принят: проверь дату и время на компьютере.";
    case 0x80090331u:
        return "Windows не договорилась с сервером о шифровании (" + hex8(code) + ").";
    case 0x80092012u: case 0x80092013u:
        return "Windows не смогла проверить сертификат сервера (" + hex8(code) + ").";
    default:
        break;
    }
    // Catches the remaining codes of the two families by their upper 16 bits. It must stay below
    // the switch, or it would hide the more exact messages.
    if ((u >> 16) == 0x8009u || (u >> 16) == 0x800Bu)
        return "Ошибка защищённого соединения (" + hex8(code) + ").";
    return "Сервер аккаунтов недоступен (" + dec + "). Проверь интернет.";
}

// The code after the last "os error ": an optional "-", then digits, nothing else, in range.
std::optional<std::int32_t> code_after_last_os_error(std::string_view chain)
{
    constexpr std::string_view Marker = "os error ";
    // The last marker counts, so when a chain holds several codes, the one nearest its end is
    // used.
    const auto at = chain.rfind(Marker);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = chain.substr(at + Marker.size());
    std::size_t n = 0;
    // Stops at the first other character: "os error 10060)" yields "10060". A "-" is accepted
    // anywhere here, and from_chars sorts out the misplaced ones.
    while (n < rest.size() && ((rest[n] >= '0' && rest[n] <= '9') || rest[n] == '-'))
        ++n;
    std::string_view digits = rest.substr(0, n);
    std::int32_t code = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
    // "10-5" is refused because from_chars stops before the end, a lone "-" because it holds no
    // number, and 4294967296 because it does not fit 32 bits. The caller then falls back to a text
    // without a code.
    if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty())
        return std::nullopt;
    return code;
}

// The registered reason phrases (RFC 9110 and its neighbours).
std::optional<std::string_view> reason_phrase(unsigned status)
{
    struct Row {
        unsigned status;
        std::string_view phrase;
    };
    static constexpr Row Phrases[] = {
        {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
        {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non Authoritative Information"},
        {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
        {208, "Already Reported"}, {226, "IM Used"},
        {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
        {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
        {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
        {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
        {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"},
        {414, "URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"}, {418, "I'm a teapot"}, {421, "Misdirected Request"},
        {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"}, {425, "Too Early"},
        {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
        {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
        {510, "Not Extended"}, {511, "Network Authentication Required"},
    };
    // A linear search is enough for this short table; a status it lacks gives nullopt, which
    // status_line replaces with a placeholder.
    for (const Row& r : Phrases)
        if (r.status == status)
            return r.phrase;
    return std::nullopt;
}

// No indentation, and bytes that are not valid UTF-8 are replaced with U+FFFD; the default handler
// would throw instead.
std::string compact(const nlohmann::json& body)
{
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// An empty host gives an empty base rather than a URL without a host. The result has no trailing
// slash, as post adds one before the path.
std::string api_base_for_host(const std::string& server_host)
{
    return server_host.empty() ? std::string() : "https://" + server_host + "/api";
}

// Looks up the proxy for the API address once and keeps it for all later requests. A failed lookup
// is not fatal: it is logged, fell_back_ is set and the client stays usable.
HttpClient::HttpClient(const std::string& api_base, http::Engine& engine) : engine_(engine)
{
    auto proxy = http::system_proxy_for(api_base + "/");
    if (!proxy) {
        std::fprintf(stderr, "account: http-клиент не собрался (%s), беру клиент по умолчанию\n",
                     proxy.error().text.c_str());
        fell_back_ = true;
        return;
    }
    proxy_ = std::move(proxy).value();
}

// The proxy comes from the client but the time limits from config, so they can differ from one
// request to the next.
http::Request HttpClient::post_request(const std::string& url, std::string body, const AccountConfig& config) const
{
    http::Request r;
    r.method = "POST";
    r.url = url;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = std::move(body);
    r.limits.connect = config.connect_timeout;
    r.limits.total = config.total_timeout;
    r.proxy = proxy_;
    return r;
}

// Not a coroutine itself: it hands on the engine's awaitable, and the caller awaits that.
boost::asio::awaitable<http::Outcome> HttpClient::send(http::Request request) const
{
    return engine_.perform(std::move(request));
}

// Only the first call's api_base counts, for the proxy lookup; later calls get the same client
// whatever their config says. Initialization of the static is thread-safe.
HttpClient& http_client(const AccountConfig& config)
{
    // Deliberately leaked: it serves requests until the process ends.
    static HttpClient* client = new HttpClient(config.api_base);
    return *client;
}

// For the log: 404 gives "404 Not Found", and 599, which the table lacks, gives "599 <unknown
// status code>".
std::string status_line(unsigned status)
{
    return std::to_string(status) + " " + std::string(reason_phrase(status).value_or("<unknown status code>"));
}

// Returns the parsed value, or an Error that names the place by line and column, both counted from
// 1.
Result<nlohmann::json> parse_reply_body(std::string_view body)
{
    auto position = [&](std::size_t offset) {
        // Clamped because the parser may report a position past the end, as it does for truncated
        // input.
        offset = std::min(offset, body.size());
        std::size_t line = 1, line_start = 0;
        for (std::size_t i = 0; i < offset; ++i)
            if (body[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        return Error{"invalid JSON at line " + std::to_string(line) + " column " +
                     std::to_string(offset - line_start + 1)};
    };
    if (body.starts_with("\xEF\xBB\xBF"))
        return position(0);
    try {
        return nlohmann::json::parse(body);
    } catch (const nlohmann::json::parse_error& e) {
        // The parser counts bytes from 1, position() from 0. A byte of 0 stays 0, since the
        // unsigned subtraction would wrap around.
        return position(e.byte > 0 ? e.byte - 1 : 0);
    } catch (const std::exception&) {
        return position(0);
    }
}

// Goes from the most certain sign to the least: the timeout flag, then a system code, then the
// words "dns error", then a general text. A DNS failure that carries a code thus gets the message
// that shows the number.
std::string network_message(std::string_view chain, bool timed_out)
{
    if (timed_out)
        return std::string(TimeoutText);
    if (auto code = code_after_last_os_error(chain))
        return message_for_code(*code);
    if (chain.find("dns error") != std::string_view::npos)
        return std::string(DnsText);
    return std::string(UnreachableText);
}

AccountError network_error_text(std::string_view path, const http::Failure& failure)
{
    const std::string chain = error_chain_text(failure.chain);
    // path is a string_view and need not end in a zero, so its length is passed along as an int.
    std::fprintf(stderr, "account: запрос %.*s не дошёл до хаба: %s\n", static_cast<int>(path.size()), path.data(),
                 chain.c_str());
    return AccountError{AccountError::Kind::Unavailable, network_message(chain, failure.timed_out)};
}

// body and path are taken by value and live in the coroutine frame, but client and config are
// references: the caller keeps both alive until the awaitable has finished.
boost::asio::awaitable<AccountResult<AccountReply>> post(HttpClient& client, const AccountConfig& config,
                                                         nlohmann::json body, std::string path)
{
    http::Request request = client.post_request(config.api_base + "/" + path, compact(body), config);
    http::Outcome sent = co_await client.send(std::move(request));
    // Only a failed exchange ends here; an HTTP error status counts as sent and is handled below.
    if (!sent)
        co_return network_error_text(path, sent.error());
    const unsigned status = sent->status;

    auto parsed = parse_reply_body(sent->body);
    // Checked before the status, so an HTML error page with status 403 ends as Unavailable and not
    // as Rejected. The user sees the number, the log also the phrase and the parse position.
    if (!parsed) {
        std::fprintf(stderr, "account: запрос %s, HTTP %s, ответ не JSON: %s\n", path.c_str(), status_line(status).c_str(),
                     parsed.error().text.c_str());
        co_return AccountError{AccountError::Kind::Unavailable,
                               "Сервер аккаунтов не отвечает (HTTP " + std::to_string(status) + "). Попробуй позже."};
    }
    const nlohmann::json& reply = parsed.value();
    // A reply that is not an object, a missing key and a value of another type all count as
    // absent, so a numeric token is treated like no token.
    auto text_of = [&](std::string_view key) -> std::optional<std::string> {
        if (!reply.is_object())
            return std::nullopt;
        auto it = reply.find(key);
        if (it == reply.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };

    const auto status16 = static_cast<std::uint16_t>(status);
    // True for 200 to 299 in one comparison: 200 gives 0 and 299 gives 99, while 199 wraps around
    // to 65535.
    if (static_cast<std::uint16_t>(status16 - 200) < 100) {
        auto token = text_of("token");
        auto account_id = text_of("account_id");
        // A success without a usable token and account id is an error, so a caller that gets an
        // AccountReply can rely on both being non-empty. nick may be missing and is then empty.
        if (!token || token->empty() || !account_id || account_id->empty())
            co_return AccountError{AccountError::Kind::Unavailable, std::string(IncompleteText)};
        co_return AccountReply{std::move(*token), std::move(*account_id), text_of("nick").value_or("")};
    }
    // True for 400 to 499 by the same wrap-around: 400 - 500 becomes 65436 and 499 - 500 becomes
    // 65535, while 500 gives 0 and 399 gives 65435. These are Rejected; other statuses outside
    // 2xx, redirects included, are Unavailable.
    const bool client_error = static_cast<std::uint16_t>(status16 - 500) >= 65436;
    co_return AccountError{client_error ? AccountError::Kind::Rejected : AccountError::Kind::Unavailable,
                           text_of("error").value_or(std::string(ServerErrorText))};
}

}  // namespace vt::account
