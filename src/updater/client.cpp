/*
 * Sends the updater's GETs through a borrowed HTTP engine and turns what comes back into statuses,
 * error texts and decoded text. Both get() overloads end in the one taking a sink, which builds
 * the request from the client's settings and pairs the outcome with the last status seen. That
 * status outlives a broken body, which is how Got tells a missing response from a reply cut short.
 * response_text() then decodes a complete body by its declared charset.
 */
#include "updater/client.h"

#include "http/proxy.h"

#include <boost/beast/http/status.hpp>

#include <strings.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <memory>

namespace vt::updater {
namespace {

constexpr int MaxRedirects = 10;

std::string lower_ascii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

// The engine is kept by pointer and not owned: it must outlive the client and every get() still
// running.
Client::Client(ClientSettings settings, std::optional<std::string> proxy, http::Engine& engine)
    : settings_(std::move(settings)), proxy_(std::move(proxy)), engine_(&engine)
{
}

Result<Client> Client::create(const std::string& base_url, ClientSettings settings, http::Engine& engine)
{
    // The proxy is looked up once here and reused for every request of this client, so a later
    // change of the settings is not noticed.
    auto proxy = http::system_proxy_for(base_url + "/");
    if (!proxy)
        return Error{"builder error: " + proxy.error().text};
    return Client(std::move(settings), std::move(proxy).value(), engine);
}

http::Request Client::request(std::string url) const
{
    http::Request r;
    r.url = std::move(url);
    r.headers.emplace_back("User-Agent", settings_.user_agent);
    r.limits.connect = settings_.connect;
    // Together with stall_time this bounds silence, not duration: a slow download goes on as long
    // as bytes keep arriving.
    r.limits.stall_bytes_per_second = 1;
    r.limits.stall_time = settings_.stall;
    r.max_redirects = MaxRedirects;
    r.proxy = proxy_;
    return r;
}

boost::asio::awaitable<Got> Client::get(std::string url) const
{
    // Shared with the sink, which runs on the engine's thread, so the buffer lives as long as
    // either side holds it.
    auto body = std::make_shared<std::string>();
    // Named, not a temporary of the co_await expression, which GCC 12 may destroy twice.
    http::BodySink sink = [body](std::string_view piece) {
        body->append(piece);
        return true;
    };
    Got got = co_await get(std::move(url), std::move(sink));
    // A failed outcome has no response to put the body in, so the pieces received before the
    // failure are dropped.
    if (got.outcome)
        got.outcome.value().body = std::move(*body);
    co_return got;
}

boost::asio::awaitable<Got> Client::get(std::string url, http::BodySink sink) const
{
    http::Request r = request(std::move(url));
    // Filled from the engine's callback and read only after perform() has finished; a later head
    // overwrites an earlier one, and it stays empty when none arrived.
    auto head = std::make_shared<std::optional<unsigned>>();
    r.on_head = [head](unsigned status) { *head = status; };
    r.on_body = std::move(sink);
    // Not awaited inside a braced initializer: GCC 12 then corrupts the initialized object.
    http::Outcome outcome = co_await engine_->perform(std::move(r));
    Got got{std::move(outcome), *head};
    co_return got;
}

std::optional<unsigned> Got::error_status() const
{
    // A complete response supplies its own status; otherwise the recorded head does, so a 404
    // whose body broke off is still reported as 404.
    const std::optional<unsigned> status = outcome ? std::optional<unsigned>(outcome->status) : head_status;
    if (status && is_error_status(*status))
        return status;
    return std::nullopt;
}

bool is_error_status(unsigned status) { return status >= 400 && status <= 599; }

std::string status_description(unsigned status, std::string_view url)
{
    // Expects a status that passed is_error_status(): anything below 500 is worded as a client
    // error.
    const char* kind = status < 500 ? "HTTP status client error" : "HTTP status server error";
    // The reason phrase comes from Beast's table for the number, not from what the server sent.
    auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
    return std::string(kind) + " (" + std::to_string(status) + " " + std::string(reason) + ") for url (" +
           std::string(url) + ")";
}

std::string body_description(std::string_view url)
{
    return "request or response body error for url (" + std::string(url) + ")";
}

std::string failure_description(const http::Failure& failure)
{
    return failure.chain.messages.empty() ? std::string("error sending request") : failure.chain.messages.front();
}

// Steps from one semicolon to the next and returns the first charset parameter. For "text/plain;
// charset=windows-1251", at is 10, the leading blank is stripped, eq is 7 and the rest is the
// value.
std::string content_type_charset(std::string_view content_type)
{
    std::size_t at = content_type.find(';');
    while (at != std::string_view::npos) {
        std::string_view param = content_type.substr(at + 1);
        std::size_t next = param.find(';');
        std::string_view one = param.substr(0, next);
        while (!one.empty() && (one.front() == ' ' || one.front() == '\t'))
            one.remove_prefix(1);
        if (auto eq = one.find('='); eq != std::string_view::npos && lower_ascii(one.substr(0, eq)) == "charset") {
            std::string_view value = one.substr(eq + 1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            // Quotes go only as a pair; the size check keeps a lone quote from counting as both
            // ends.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
        // next counts from the character after the current semicolon, hence at + 1 + next; npos is
        // passed on unchanged to end the loop.
        at = next == std::string_view::npos ? next : at + 1 + next;
    }
    return {};
}

std::optional<std::string> header_value(const http::Response& response, std::string_view name)
{
    // Equal lengths are required first, so a name that is only a prefix cannot match. The first of
    // repeated headers wins.
    for (const auto& [k, v] : response.headers)
        if (k.size() == name.size() && strncasecmp(k.c_str(), std::string(name).c_str(), name.size()) == 0)
            return v;
    return std::nullopt;
}

namespace {

struct ConverterClose {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

std::unique_ptr<UConverter, ConverterClose> open_converter(const std::string& charset)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* c = charset.empty() ? nullptr : ucnv_open(charset.c_str(), &status);
    if (!c || U_FAILURE(status)) {
        // ICU calls do nothing when handed a failed status, so it is cleared before UTF-8 is
        // tried. The result is null only if that fails as well.
        status = U_ZERO_ERROR;
        c = ucnv_open("UTF-8", &status);
    }
    return std::unique_ptr<UConverter, ConverterClose>(U_SUCCESS(status) ? c : nullptr);
}

}  // namespace

std::string response_text(const http::Response& response)
{
    const std::string& bytes = response.body;
    auto converter = open_converter(content_type_charset(header_value(response, "Content-Type").value_or("")));
    if (!converter || bytes.empty())
        return {};
    // One unit per byte plus a terminator is the first guess; a charset that expands further takes
    // the retry below, where n is already the length needed.
    std::u16string units(bytes.size() + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                              static_cast<int32_t>(bytes.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        units.assign(static_cast<std::size_t>(n) + 1, u'\0');
        status = U_ZERO_ERROR;
        ucnv_reset(converter.get());
        n = ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                          static_cast<int32_t>(bytes.size()), &status);
    }
    if (U_FAILURE(status))
        return {};
    units.resize(static_cast<std::size_t>(n));
    if (!units.empty() && units.front() == u'\ufeff')
        units.erase(0, 1);

    // A UTF-16 unit needs at most 3 bytes of UTF-8, and a surrogate pair needs 4 for its two
    // units, so this size cannot overflow.
    std::string out(units.size() * 3, '\0');
    int32_t len = 0;
    status = U_ZERO_ERROR;
    // Unpaired surrogates are replaced with U+FFFD here instead of failing the whole text.
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len, units.data(),
                       static_cast<int32_t>(units.size()), 0xfffd, nullptr, &status);
    if (U_FAILURE(status))
        return {};
    out.resize(static_cast<std::size_t>(len));
    return out;
}

}  // namespace vt::updater
