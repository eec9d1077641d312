/*
 * Makes asynchronous WebSocket calls look synchronous: a method starts an operation, then runs the
 * io_context on the calling thread until no work is left or the time is up. Nothing moves between
 * calls, so a pong or a close is noticed only when a later read runs. connect has to come first,
 * as the other methods use the link it sets up. Its errors and those of read are returned, while
 * write and ping drop theirs.
 */
#pragma once
// RawClient: a hub link of a test (the loopback hub's own, the trial server's) that writes and
// reads frames as they stand, over TLS trusting the test CA; each step runs the client's own
// io_context up to a deadline.

#include "tls/test_ca.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/x509v3.h>

#include <chrono>
#include <string>
#include <utility>

namespace vt::test {

class RawClient {
public:
    explicit RawClient(const TestCa& ca) : ssl_(boost::asio::ssl::context::tls_client), ws_(ioc_, ssl_)
    {
        // ws_ was already made from ssl_. Certificates added to the context still count, since the
        // trust store is shared, but the verify mode was copied at that time and so is set on the
        // stream.
        ca.add_trust(ssl_);
        ws_.next_layer().set_verify_mode(boost::asio::ssl::verify_peer);
    }

    // Connects to 127.0.0.1:port and checks the certificate against `name` (an IP or a host).
    boost::beast::error_code connect(std::uint16_t port, const std::string& name = "127.0.0.1", const std::string& target = "/ws")
    {
        // Stands as the answer if the time runs out before a handler stores another.
        boost::beast::error_code result = boost::asio::error::timed_out;
        X509_VERIFY_PARAM* param = SSL_get0_param(ws_.next_layer().native_handle());
        if (name.find_first_not_of("0123456789.") == std::string::npos) {
            X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str());
        } else {
            X509_VERIFY_PARAM_set1_host(param, name.c_str(), 0);
            SSL_set_tlsext_host_name(ws_.next_layer().native_handle(), name.c_str());
        }
        boost::asio::ip::tcp::endpoint ep(boost::asio::ip::make_address("127.0.0.1"), port);
        // TCP, TLS and WebSocket handshakes are chained: each starts when the one before succeeds,
        // and the first error ends the chain and becomes the result.
        boost::beast::get_lowest_layer(ws_).async_connect(ep, [&](boost::beast::error_code ec) {
            if (ec) return void(result = ec);
            ws_.next_layer().async_handshake(boost::asio::ssl::stream_base::client, [&, ep](boost::beast::error_code ec) {
                if (ec) return void(result = ec);
                ws_.async_handshake("127.0.0.1:" + std::to_string(ep.port()), target,
                                    [&](boost::beast::error_code ec) { result = ec; });
            });
        });
        run(std::chrono::seconds(5));
        ws_.control_callback([this](boost::beast::websocket::frame_type k, boost::beast::string_view) {
            if (k == boost::beast::websocket::frame_type::pong) ++pongs;
        });
        return result;
    }

    void write(const std::string& text)
    {
        ws_.text(true);
        ws_.async_write(boost::asio::buffer(text), [](boost::beast::error_code, std::size_t) {});
        run(std::chrono::seconds(5));
    }

    void ping()
    {
        ws_.async_ping({}, [](boost::beast::error_code) {});
        run(std::chrono::seconds(5));
    }

    // The next text frame, or the error that ended the read (timed_out after the deadline).
    std::pair<boost::beast::error_code, std::string> read(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        boost::beast::error_code result = boost::asio::error::timed_out;
        std::string text;
        bool done = false;
        ws_.async_read(buffer_, [&](boost::beast::error_code ec, std::size_t) {
            done = true;
            result = ec;
            if (!ec) text = boost::beast::buffers_to_string(buffer_.data());
            buffer_.consume(buffer_.size());
        });
        run(timeout);
        if (!done) {
            // The handler writes to this call's locals, so the read is cancelled and the context
            // run again to let it finish before they go. The cancelled read's own error is then
            // replaced by timed_out.
            boost::beast::get_lowest_layer(ws_).cancel();
            run(std::chrono::seconds(1));
            result = boost::asio::error::timed_out;
        }
        return {result, text};
    }

    int pongs = 0;

private:
    void run(std::chrono::milliseconds timeout)
    {
        // Once an io_context has run out of work it counts as stopped, and run_for would return at
        // once without this.
        ioc_.restart();
        ioc_.run_for(timeout);
    }

    // ws_ is built from ioc_ and ssl_, so both must be declared before it.
    boost::asio::io_context ioc_;
    boost::asio::ssl::context ssl_;
    boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>> ws_;
    boost::beast::flat_buffer buffer_;
};

}  // namespace vt::test
