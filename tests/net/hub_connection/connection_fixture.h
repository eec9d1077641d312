#pragma once
// What the hub connection tests share: the connection's clock shrunk (one back-off unit =
// 100 ms) so nothing waits for the real 20 s, the players' settings, event helpers, the
// fixture with the loopback hub over TLS and a listener that stalls the handshake.

#include "net/hub/connection.h"
#include "net/hub/transport.h"

#include "hub/loopback_hub.h"
#include "tls/test_ca.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vt::hub::conn_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::LoopbackHub;

inline constexpr auto Unit = 100ms;

inline Timings fast()
{
    Timings t;
    t.backoff_first = Unit;
    t.backoff_ceiling = 4 * Unit;
    t.ping_period = Unit;
    // Roomy: only the keep-alive tests shorten it. A link that must stay up through a test
    // would otherwise drop whenever a loaded machine holds its pongs back a tenth of a second.
    t.silence_limit = 5s;
    t.connect_limit = 5s;  // roomy: a slow TLS handshake (sanitizers) must not fail an attempt
    return t;
}

inline const Uuid Own = parse_uuid("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0").value();
inline const Uuid Other = parse_uuid("11111111-2222-4333-8444-555555555555").value();

inline TransportConfig config(std::string token = {}, Uuid peer = Own)
{
    TransportConfig c;
    c.profile_name = "Игрок";
    c.avatar_id = "lords/07";
    c.land_name = "Земля";
    c.token = std::move(token);
    c.peer_id = peer;
    c.flag_sign = 5;
    c.avatar_index = 7;
    c.flag_color1 = 3;
    c.flag_color2 = 4;
    c.difficulty = 6;
    return c;
}

inline std::string event_name(const HubEvent& e)
{
    static const char* const names[] = {"PeerHello", "PeerArrived",  "PeerLeft",  "PeerList",
                                        "Message",   "Disconnected", "Connected", "HubError"};
    return names[e.index()];
}

// Every event that arrives within the window, by name.
inline std::vector<std::string> events_within(EventReceiver& rx, std::chrono::milliseconds window)
{
    std::vector<std::string> out;
    const auto until = Clock::now() + window;
    while (auto e = rx.recv_until(until))
        out.push_back(event_name(*e));
    return out;
}

// For listeners outside the hub, which has its own waits: polls until true or the deadline.
template <class F>
bool eventually(F condition, std::chrono::milliseconds timeout = 5s)
{
    const auto until = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() >= until)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

inline msg::Chat chat(std::string text)
{
    msg::Chat c;
    c.text = std::move(text);
    c.ts_ms = 1700000000000;
    return c;
}

class HubConnection : public ::testing::Test {
protected:
    void SetUp() override { ca_.trust_via_environment(); }

    LoopbackHub& hub(LoopbackHub::Options options = {})
    {
        hub_ = std::make_unique<LoopbackHub>(ca_, options);
        return *hub_;
    }

    struct Started {
        std::shared_ptr<WsTransport> transport;
        EventReceiver events;
    };
    static Started start(std::string host, TransportConfig c = config(), Timings t = fast())
    {
        auto r = start_transport(std::move(c), HubEndpoint{std::move(host), t});
        EXPECT_TRUE(r);
        auto transport = r.value();
        auto events = transport->take_event_receiver();
        EXPECT_TRUE(events);
        return {transport, std::move(*events)};
    }

    test::TestCa ca_;
    std::unique_ptr<LoopbackHub> hub_;
};

// A loopback listener that never accepts, or accepts and never says a word: the TCP connect
// succeeds (the kernel completes it) and the TLS handshake stalls.
class StallingListener {
public:
    enum class Mode { NeverAccept, AcceptAndHold };
    explicit StallingListener(Mode mode) : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0})
    {
        if (mode == Mode::AcceptAndHold)
            accept();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~StallingListener()
    {
        io_.stop();
        thread_.join();
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
    std::vector<Clock::time_point> accepted() const
    {
        std::lock_guard lock(mutex_);
        return accepted_;
    }

private:
    void accept()
    {
        acceptor_.async_accept([this](boost::system::error_code ec, boost::asio::ip::tcp::socket s) {
            if (ec)
                return;
            {
                std::lock_guard lock(mutex_);
                accepted_.push_back(Clock::now());
            }
            held_.push_back(std::move(s));
            accept();
        });
    }

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::vector<boost::asio::ip::tcp::socket> held_;
    mutable std::mutex mutex_;
    std::vector<Clock::time_point> accepted_;
    std::thread thread_;  // depends-on: everything above
};

}  // namespace vt::hub::conn_test
