#pragma once
// Engine: the process's one libcurl engine. A multi handle driven by a thread of its own
// ("http"), so every request shares one pool of open connections (and TLS sessions); a
// coroutine awaits its request without holding a thread of its runtime.
//
// start() and perform() may be called from any thread. A request's callbacks (the body sink,
// `done`) run on the engine's thread and must not block; perform() resumes its coroutine on
// the coroutine's own executor. TLS trusts OpenSSL's default verify paths: SSL_CERT_FILE and
// SSL_CERT_DIR are passed on when set, since Debian's libcurl otherwise reads its own bundle.

#include "base/error_chain.h"
#include "base/result.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::http {

using Header = std::pair<std::string, std::string>;

struct Limits {
    std::chrono::milliseconds connect{0};  // TCP and TLS set-up; 0: libcurl's default
    std::chrono::milliseconds total{0};    // from sending until the body has been read; 0: none
    // A stall: fewer than `stall_bytes_per_second` for `stall_time` aborts (both non-zero).
    long stall_bytes_per_second = 0;
    std::chrono::seconds stall_time{0};
};

// Receives the body piece by piece (large downloads); false aborts the transfer.
using BodySink = std::function<bool(std::string_view piece)>;

struct Request {
    std::string method = "GET";  // "GET", "POST" or another verb sent with the body
    std::string url;             // https only
    std::vector<Header> headers;  // sent in this order; libcurl's own Accept and Expect are not
    std::string body;
    Limits limits;
    // 0: a 3xx is a status like any other. N: follow up to N redirects, to https URLs only.
    int max_redirects = 0;
    // None: libcurl's own rules (the proxy environment variables). "": no proxy. Else the proxy URL.
    std::optional<std::string> proxy;
    BodySink on_body;        // set: the body goes here and Response::body stays empty
    bool head_only = false;  // done once the final response head has arrived; the body is not read
    // Told the final response's status once its head has arrived, before any of its body: a
    // transfer that fails later failed in its body.
    std::function<void(unsigned status)> on_head;
};

struct Response {
    unsigned status = 0;
    std::vector<Header> headers;  // of the final response, in arrival order
    std::string body;
};

// A request that got no usable reply. The chain reads
// "error sending request for url (U): <libcurl's text>[: <cause>]", the cause ending with
// "(os error N)" where a system or TLS code is known (N the Windows code, platform/os_error.h);
// a resolver failure's cause begins with "dns error".
struct Failure {
    ErrorChain chain;
    bool timed_out = false;  // the request's own limits, or the system's time-out
    int curl_code = 0;
};

using Outcome = Result<Response, Failure>;

class Engine {
public:
    // The process's engine, started at first use. Its thread runs to the end of the process:
    // the engine is never destroyed, so no exit waits for a transfer in flight.
    static Engine& shared();

    Engine();
    ~Engine();  // transfers still running end with a Failure; joins the thread
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Queues the request; `done` runs once, on the engine's thread.
    void start(Request request, std::function<void(Outcome)> done);

    template <class Token>
    auto async_perform(Request request, Token&& token)
    {
        return boost::asio::async_initiate<Token, void(Outcome)>(
            [this](auto handler, Request req) {
                auto ex = boost::asio::get_associated_executor(handler);
                auto held = std::make_shared<decltype(handler)>(std::move(handler));
                start(std::move(req), [held, ex](Outcome o) {
                    boost::asio::post(ex, [held, o = std::move(o)]() mutable { (*held)(std::move(o)); });
                });
            },
            token, std::move(request));
    }

    boost::asio::awaitable<Outcome> perform(Request request)
    {
        return async_perform(std::move(request), boost::asio::use_awaitable);
    }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vt::http
