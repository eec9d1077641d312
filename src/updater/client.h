#pragma once
// The HTTP side of the updater: GETs through the process's one HTTP engine with the updater's
// user agent, its connect and stall limits (no limit on a whole request), up to 10 redirects
// to https URLs, and the proxy of the desktop or the environment; and the texts it describes
// a failed request with:
//   "error sending request for url (U)"                    no response
//   "HTTP status client error (404 Not Found) for url (U)"  a status from 400 to 599
//   "request or response body error for url (U)"           the body broke off
// A request's body sink runs on the engine's thread. Any thread.

#include "base/result.h"
#include "http/engine.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vt::updater {

struct ClientSettings {
    std::string user_agent = "vormu-lobby-updater";
    std::chrono::milliseconds connect{30'000};
    std::chrono::seconds stall{90};  // the longest wait for the response head or the next byte
};

// What came of one GET, read in the order a caller reports it: no response at all, an error
// status (also when the body then broke off), a body that broke off, or the reply.
struct Got {
    http::Outcome outcome;
    std::optional<unsigned> head_status;  // the final head's status, once it arrived

    bool no_response() const { return !outcome && !head_status; }
    std::optional<unsigned> error_status() const;  // 400 to 599
    bool body_failed() const { return !outcome && head_status && !error_status(); }
};

class Client {
public:
    // Looks the proxy up for the server; its failure is the text.
    static Result<Client> create(const std::string& base_url, ClientSettings settings,
                                 http::Engine& engine = http::Engine::shared());

    // The whole body into the response.
    boost::asio::awaitable<Got> get(std::string url) const;
    // The body to `sink` piece by piece (on the engine's thread); false from it aborts.
    boost::asio::awaitable<Got> get(std::string url, http::BodySink sink) const;

private:
    Client(ClientSettings settings, std::optional<std::string> proxy, http::Engine& engine);
    http::Request request(std::string url) const;

    ClientSettings settings_;
    std::optional<std::string> proxy_;
    http::Engine* engine_;
};

bool is_error_status(unsigned status);  // 400 to 599
std::string status_description(unsigned status, std::string_view url);
std::string body_description(std::string_view url);
// The failure's own text, without its causes.
std::string failure_description(const http::Failure& failure);

// The charset parameter of a Content-Type value ("text/plain; charset=windows-1251"), empty
// when there is none.
std::string content_type_charset(std::string_view content_type);
// A header's value by name, case-insensitively; none when absent.
std::optional<std::string> header_value(const http::Response& response, std::string_view name);

// The body as UTF-8 text, decoded by the charset its Content-Type names (none or unknown:
// UTF-8); invalid sequences become U+FFFD and a leading byte order mark is dropped.
std::string response_text(const http::Response& response);

}  // namespace vt::updater
