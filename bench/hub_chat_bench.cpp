// Chat-sized envelopes through the hub transport (client A -> loopback hub -> client B), beside
// a raw Beast WebSocket echo over TLS on the same loopback as the baseline. Reports lines per
// second (items_per_second) and the p50/p99 latency of one line in microseconds.

#include "net/hub/transport.h"

#include "hub/loopback_hub.h"
#include "tls/test_ca.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int LatencyLines = 2000;
constexpr int BurstLines = 500;

std::string chat_text()
{
    // A typical lobby line: some 120 bytes of Cyrillic and ASCII.
    return "Всем привет! Кто хочет сыграть 2x2 на карте «Долина», лес 3, реки вкл.? ok";
}

const vt::test::TestCa& ca()
{
    static vt::test::TestCa instance;
    static const bool trusted = (instance.trust_via_environment(), true);
    (void)trusted;
    return instance;
}

void report_latency(benchmark::State& state, std::vector<double>& us)
{
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// ---- through the transport ----

struct TransportPair {
    TransportPair() : hub(ca())
    {
        b = start(make_config("B"));
        b_events = *b->take_event_receiver();
        if (!hub.wait_for_clients(1))
            throw std::runtime_error("B did not connect");
        a = start(make_config("A"));
        a_events = *a->take_event_receiver();
        if (!hub.wait_for_clients(2))
            throw std::runtime_error("A did not connect");
        // B hears A's hello first.
        while (auto e = b_events.recv_for(1s)) {
            if (std::holds_alternative<vt::hub::event::PeerArrived>(*e))
                break;
        }
    }
    ~TransportPair()
    {
        a->shutdown();
        b->shutdown();
    }

    static vt::hub::TransportConfig make_config(std::string name)
    {
        vt::hub::TransportConfig c;
        c.profile_name = std::move(name);
        c.avatar_id = "lords/01";
        c.peer_id = vt::hub::random_uuid();
        return c;
    }
    std::shared_ptr<vt::hub::WsTransport> start(vt::hub::TransportConfig c)
    {
        auto r = vt::hub::start_transport(std::move(c), {hub.host(), {}});
        if (!r)
            throw std::runtime_error(r.error().text());
        return r.value();
    }
    // The next chat line B receives, or false after a second without one.
    bool receive()
    {
        while (auto e = b_events.recv_for(1s)) {
            if (std::holds_alternative<vt::hub::event::Message>(*e))
                return true;
        }
        return false;
    }
    void send()
    {
        vt::hub::msg::Chat c;
        c.text = chat_text();
        c.ts_ms = 1700000000000;
        c.from_name = "A";
        (void)a->send(std::move(c));
    }

    vt::test::LoopbackHub hub;
    std::shared_ptr<vt::hub::WsTransport> b, a;
    vt::hub::EventReceiver b_events, a_events;
};

void BM_TransportChatLatency(benchmark::State& state)
{
    TransportPair pair;
    std::vector<double> us;
    us.reserve(LatencyLines);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        pair.send();
        if (!pair.receive()) {
            state.SkipWithError("line lost");
            break;
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    state.SetItemsProcessed(state.iterations());
    report_latency(state, us);
}
BENCHMARK(BM_TransportChatLatency)->Iterations(LatencyLines)->UseRealTime();

void BM_TransportChatBurst(benchmark::State& state)
{
    TransportPair pair;
    for (auto _ : state) {
        for (int i = 0; i < BurstLines; ++i)
            pair.send();
        for (int i = 0; i < BurstLines; ++i) {
            if (!pair.receive()) {
                state.SkipWithError("line lost");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * BurstLines);
}
BENCHMARK(BM_TransportChatBurst)->Iterations(20)->UseRealTime();

// ---- raw Beast baseline: one TLS WebSocket echo server, one blocking client ----

using ServerWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

class EchoServer {
public:
    EchoServer()
        : tls_(vt::test::server_context(ca().issue_loopback())),
          acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0})
    {
        asio::co_spawn(io_, accept_loop(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~EchoServer()
    {
        io_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    asio::awaitable<void> accept_loop()
    {
        for (;;) {
            auto [ec, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
            if (ec)
                co_return;
            asio::co_spawn(io_, session(std::move(socket)), asio::detached);
        }
    }
    asio::awaitable<void> session(tcp::socket socket)
    {
        socket.set_option(tcp::no_delay(true));
        auto ws = std::make_unique<ServerWs>(std::move(socket), tls_);
        constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
        if (auto [ec] = co_await ws->next_layer().async_handshake(asio::ssl::stream_base::server, tuple); ec)
            co_return;
        if (auto [ec] = co_await ws->async_accept(tuple); ec)
            co_return;
        beast::flat_buffer buffer;
        for (;;) {
            auto [ec, n] = co_await ws->async_read(buffer, tuple);
            if (ec)
                co_return;
            ws->text(ws->got_text());
            auto [wec, wn] = co_await ws->async_write(buffer.data(), tuple);
            if (wec)
                co_return;
            buffer.consume(buffer.size());
        }
    }

    asio::io_context io_;
    asio::ssl::context tls_;
    tcp::acceptor acceptor_;
    std::thread thread_;  // depends-on: everything above
};

struct RawClient {
    explicit RawClient(std::uint16_t port)
        : tls(asio::ssl::context::tls_client), ws(io, tls)
    {
        ca().add_trust(tls);
        tls.set_verify_mode(asio::ssl::verify_peer);
        beast::get_lowest_layer(ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true));
        ws.next_layer().set_verify_callback(asio::ssl::host_name_verification("127.0.0.1"));
        ws.next_layer().handshake(asio::ssl::stream_base::client);
        ws.handshake("127.0.0.1:" + std::to_string(port), "/ws");
        ws.text(true);
        // The same envelope text the transport writes for a line.
        vt::hub::msg::Chat c;
        c.text = chat_text();
        c.ts_ms = 1700000000000;
        c.from_name = "A";
        line = vt::hub::Envelope{1, vt::hub::random_uuid(), 0, c}.to_json();
    }
    void send() { ws.write(asio::buffer(line)); }
    void receive()
    {
        buffer.consume(buffer.size());
        ws.read(buffer);
    }

    asio::io_context io;
    asio::ssl::context tls;
    websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws;
    beast::flat_buffer buffer;
    std::string line;
};

void BM_RawBeastEchoLatency(benchmark::State& state)
{
    EchoServer server;
    RawClient client(server.port());
    std::vector<double> us;
    us.reserve(LatencyLines);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        client.send();
        client.receive();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    state.SetItemsProcessed(state.iterations());
    report_latency(state, us);
}
BENCHMARK(BM_RawBeastEchoLatency)->Iterations(LatencyLines)->UseRealTime();

void BM_RawBeastEchoBurst(benchmark::State& state)
{
    EchoServer server;
    RawClient client(server.port());
    // A blocking stream cannot read and write from two threads; windows keep the echo from
    // filling the socket buffers.
    constexpr int Window = 50;
    for (auto _ : state) {
        for (int done = 0; done < BurstLines; done += Window) {
            for (int i = 0; i < Window; ++i)
                client.send();
            for (int i = 0; i < Window; ++i)
                client.receive();
        }
    }
    state.SetItemsProcessed(state.iterations() * BurstLines);
}
BENCHMARK(BM_RawBeastEchoBurst)->Iterations(20)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
