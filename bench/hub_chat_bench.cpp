// Chat-sized envelopes through the hub transport (client A -> loopback hub -> client B), the
// same line end to end through the lobby service (send_chat on one core -> "lobby:chat" at the
// other core's event sink), and a raw Beast WebSocket echo over TLS on the same loopback as the
// baseline. Reports lines per second (items_per_second) and the p50/p99 latency of one line in
// microseconds, and at the end, per repetition, the lobby path's figures beside the other two.
// Beside them, one hub request: cmds::hub_rpc_call against a hub that answers at once, and the
// transport's own request round trip (its reply receiver waited on directly) as its floor.

#include "cmds/app_state.h"
#include "cmds/hub_rpc.h"
#include "cmds/task_runtime.h"
#include "db/db.h"
#include "net/hub/transport.h"
#include "net/lobby/net_service.h"
#include "net/lobby/payloads.h"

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

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <future>
#include <stdexcept>
#include <string>
#include <system_error>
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
constexpr int Requests = 2000;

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
        c.from_name = std::string("A");  // not = "A": g++ 12 -O2 warns falsely (-Wrestrict) on it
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

// ---- the lobby path: send_chat on core A -> hub -> "lobby:chat" at core B's event sink ----

// A fresh folder under the system temp folder, removed with everything in it.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vt-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// What one core's page would see: whether the other player is listed, and how many chat lines
// from it arrived. The sink only counts and wakes the waiter, so it never blocks the service.
class PageSide {
public:
    explicit PageSide(std::string other_name) : other_name_(std::move(other_name)) {}

    vt::lobby::EventSink sink()
    {
        return [this](std::string name, vt::lobby::OrderedJson payload) {
            if (name == vt::lobby::EventPlayers) {
                bool listed = false;
                for (const auto& p : payload)
                    listed = listed || p.value("name", std::string()) == other_name_;
                std::lock_guard lock(mutex_);
                other_listed_ = listed;
            } else if (name == vt::lobby::EventChat) {
                std::lock_guard lock(mutex_);
                for (const auto& line : payload.is_array() ? payload : vt::lobby::OrderedJson::array({payload}))
                    if (!chat_from_.empty() && line.value("from_peer_id", std::string()) == chat_from_)
                        ++chat_lines_;
            } else {
                return;
            }
            cv_.notify_all();
        };
    }

    void count_chat_from(std::string peer_id)
    {
        std::lock_guard lock(mutex_);
        chat_from_ = std::move(peer_id);
    }
    std::size_t chat_lines() const
    {
        std::lock_guard lock(mutex_);
        return chat_lines_;
    }
    bool wait_other_listed(std::chrono::milliseconds timeout) const
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return other_listed_; });
    }
    bool wait_chat_lines(std::size_t count, std::chrono::milliseconds timeout) const
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return chat_lines_ >= count; });
    }

private:
    const std::string other_name_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool other_listed_ = false;  // guarded by mutex_
    std::string chat_from_;      // guarded by mutex_; empty: count nothing
    std::size_t chat_lines_ = 0;  // guarded by mutex_
};

// The path's own cost is measured, not the budget that keeps one sender's flood out.
constexpr vt::hub::BudgetRate Unbudgeted{1e9, 1e9};

// One launcher's lobby side: its own database file, page side and service.
struct LobbyCore {
    LobbyCore(const std::string& hub_host, std::string name_, std::string other_name)
        : name(std::move(name_)), page(std::move(other_name)),
          net(vt::lobby::NetServiceConfig{vt::hub::HubEndpoint{hub_host, {}}, page.sink(), nullptr, {}, Unbudgeted})
    {
    }

    // An empty text on success.
    std::string start()
    {
        auto db = vt::db::Db::open(dir.path() / "lobby.db");
        if (!db)
            return db.error().text;
        vt::lobby::OwnProfile profile;
        profile.profile_name = name;
        profile.avatar_id = "lords/01";
        if (auto started = net.start(std::move(profile), "token-" + name, std::move(db.value())); !started)
            return started.error().message();
        return {};
    }

    std::string name;
    ScratchDir dir;
    PageSide page;  // outlives net: a stopped service emits nothing more
    vt::lobby::NetService net;
};

struct LobbyPair {
    LobbyPair() : hub(ca())
    {
        hub.set_peer_list_on_hello(true);
        b = std::make_unique<LobbyCore>(hub.host(), "B", "A");
        a = std::make_unique<LobbyCore>(hub.host(), "A", "B");
    }
    ~LobbyPair()
    {
        a->net.stop();
        b->net.stop();
        // Both sessions let go of their transports and databases before the folders go.
        const auto until = Clock::now() + 10s;
        while (vt::lobby::NetService::session_threads_running() > 0 && Clock::now() < until)
            std::this_thread::sleep_for(5ms);
        if (vt::lobby::NetService::session_threads_running() > 0)
            std::fprintf(stderr, "lobby session threads still running after 10 s\n");
    }
    LobbyPair(const LobbyPair&) = delete;
    LobbyPair& operator=(const LobbyPair&) = delete;

    // B first, then A; ready once each lists the other and only the two event pumps are left
    // (the start-up replay must not re-emit measured lines). An empty text on success.
    std::string connect()
    {
        if (auto e = b->start(); !e.empty())
            return "B: " + e;
        if (!hub.wait_for_clients(1))
            return "B did not connect";
        if (auto e = a->start(); !e.empty())
            return "A: " + e;
        if (!hub.wait_for_clients(2))
            return "A did not connect";
        if (!a->page.wait_other_listed(5s) || !b->page.wait_other_listed(5s))
            return "the cores did not see each other";
        const auto until = Clock::now() + 5s;
        while (vt::lobby::NetService::session_threads_running() > 2 && Clock::now() < until)
            std::this_thread::sleep_for(5ms);
        if (vt::lobby::NetService::session_threads_running() > 2)
            return "start-up threads did not end";
        auto a_id = a->net.self_id();
        if (!a_id)
            return "A has no id";
        b->page.count_chat_from(vt::hub::uuid_text(*a_id));
        return {};
    }

    // What the page's send command does for a global line.
    bool send() { return static_cast<bool>(a->net.send_chat(chat_text(), std::nullopt, vt::hub::ChatLang::Ru, false)); }

    vt::test::LoopbackHub hub;
    std::unique_ptr<LobbyCore> b, a;  // depends-on: hub
};

void BM_LobbyChatLatency(benchmark::State& state)
{
    LobbyPair pair;
    if (auto e = pair.connect(); !e.empty()) {
        state.SkipWithError(e.c_str());
        return;
    }
    std::vector<double> us;
    us.reserve(LatencyLines);
    std::size_t received = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!pair.send()) {
            state.SkipWithError("send_chat failed");
            break;
        }
        if (!pair.b->page.wait_chat_lines(++received, 1s)) {
            state.SkipWithError("line lost");
            break;
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    state.SetItemsProcessed(state.iterations());
    report_latency(state, us);
}
BENCHMARK(BM_LobbyChatLatency)->Iterations(LatencyLines)->UseRealTime();

void BM_LobbyChatBurst(benchmark::State& state)
{
    LobbyPair pair;
    if (auto e = pair.connect(); !e.empty()) {
        state.SkipWithError(e.c_str());
        return;
    }
    std::size_t received = 0;
    for (auto _ : state) {
        for (int i = 0; i < BurstLines; ++i) {
            if (!pair.send()) {
                state.SkipWithError("send_chat failed");
                return;
            }
        }
        received += BurstLines;
        if (!pair.b->page.wait_chat_lines(received, 10s)) {
            state.SkipWithError("line lost");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * BurstLines);
}
BENCHMARK(BM_LobbyChatBurst)->Iterations(20)->UseRealTime();

// ---- one hub request: hub_rpc_call beside the transport's own round trip ----

const nlohmann::json& request_params()
{
    static const nlohmann::json params = {{"peer", "Борис"}};
    return params;
}

void answer_requests_at_once(vt::test::LoopbackHub& hub)
{
    hub.set_rpc_handler([](vt::test::LoopbackHub::ClientId, const vt::hub::msg::Rpc&) {
        return std::optional<vt::test::LoopbackHub::RpcReply>({true, {{"count", 3}}, ""});
    });
}

void BM_TransportRequest(benchmark::State& state)
{
    vt::test::LoopbackHub hub(ca());
    answer_requests_at_once(hub);
    auto started = vt::hub::start_transport(TransportPair::make_config("A"), {hub.host(), {}});
    if (!started) {
        state.SkipWithError(started.error().text().c_str());
        return;
    }
    auto transport = started.value();
    auto round_trip = [&] {
        auto rx = transport->rpc_request("friend_count", request_params());
        if (!rx)
            return false;
        auto answer = rx.value().wait();
        return answer && vt::hub::rpc_ok(*answer);
    };
    if (!hub.wait_for_clients(1) || !round_trip()) {
        state.SkipWithError("no answer from the hub");
        return;
    }
    std::vector<double> us;
    us.reserve(Requests);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!round_trip()) {
            state.SkipWithError("request lost");
            break;
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    transport->shutdown();
    state.SetItemsProcessed(state.iterations());
    report_latency(state, us);
}
BENCHMARK(BM_TransportRequest)->Iterations(Requests)->UseRealTime();

// The calls follow one another in one coroutine on a task runtime, as a page command makes
// them, so the runtime is as awake between calls as the transport's caller is. One thread: with
// more, the hand-over between the runtime's own threads is measured too.
void BM_HubRequest(benchmark::State& state)
{
    vt::test::LoopbackHub hub(ca());
    answer_requests_at_once(hub);
    ScratchDir dir;
    auto opened = vt::cmds::open_app_state(dir.path(), vt::lobby::NetServiceConfig{{hub.host(), {}}, nullptr, nullptr});
    if (!opened) {
        state.SkipWithError(opened.error().text.c_str());
        return;
    }
    std::shared_ptr<vt::cmds::AppState> app = opened.value();
    vt::lobby::OwnProfile profile;
    profile.profile_name = "A";
    profile.avatar_id = "lords/01";
    if (auto started = app->net.start(std::move(profile), "", app->db); !started) {
        state.SkipWithError(started.error().message().c_str());
        return;
    }
    vt::cmds::TaskRuntime tasks(1);
    std::vector<double> us;
    us.reserve(Requests);
    std::promise<void> done;
    asio::co_spawn(
        tasks.context(),
        [&]() -> asio::awaitable<void> {
            if (!hub.wait_for_clients(1) || !co_await vt::cmds::hub_rpc_call(*app, "friend_count", request_params())) {
                state.SkipWithError("no answer from the hub");
                done.set_value();
                co_return;
            }
            for (auto _ : state) {
                const auto t0 = Clock::now();
                if (!co_await vt::cmds::hub_rpc_call(*app, "friend_count", request_params())) {
                    state.SkipWithError("request lost");
                    break;
                }
                us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
            done.set_value();
        },
        asio::detached);
    done.get_future().wait();
    app->net.stop();
    const auto until = Clock::now() + 10s;
    while (vt::lobby::NetService::session_threads_running() > 0 && Clock::now() < until)
        std::this_thread::sleep_for(5ms);
    state.SetItemsProcessed(state.iterations());
    report_latency(state, us);
}
BENCHMARK(BM_HubRequest)->Iterations(Requests)->UseRealTime();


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

// ---- the ratios: each run of the lobby path beside the transport and the echo of the same run ----

// The console output as usual, then one table row per repetition: the lobby path's figures and
// what a line costs on it against the transport and the echo (time per line, so for the
// bursts transport lines per second ÷ lobby lines per second).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            Figures& f = by_repetition_[std::max<std::int64_t>(run.repetition_index, 0)];
            const std::string& name = run.run_name.function_name;
            auto counter = [&](const char* key) {
                auto it = run.counters.find(key);
                return it == run.counters.end() ? 0.0 : static_cast<double>(it->second.value);
            };
            if (name.ends_with("Request")) {
                Path& path = name == "BM_HubRequest" ? f.hub_request : f.transport_request;
                path.p50_us = counter("p50_us");
                path.p99_us = counter("p99_us");
                continue;
            }
            Path* path = name.starts_with("BM_Lobby")       ? &f.lobby
                         : name.starts_with("BM_Transport") ? &f.transport
                         : name.starts_with("BM_RawBeast")  ? &f.echo
                                                            : nullptr;
            if (!path)
                continue;
            if (name.ends_with("Latency")) {
                path->p50_us = counter("p50_us");
                path->p99_us = counter("p99_us");
                path->single_per_s = counter("items_per_second");
            } else if (name.ends_with("Burst")) {
                path->burst_per_s = counter("items_per_second");
            }
        }
    }

    void Finalize() override
    {
        benchmark::ConsoleReporter::Finalize();
        auto& out = GetOutputStream();
        table(out,
              "| run | lobby p50 µs | lobby p99 µs | lobby lines/s one at a time | lobby lines/s in bursts"
              " | ÷ transport p50 / p99 / burst | ÷ echo p50 / p99 / burst |\n|---|---|---|---|---|---|---|\n",
              [](const Figures& f) {
                  return format("%.0f | %.0f | %.0f | %.0f | %s / %s / %s | %s / %s / %s", f.lobby.p50_us,
                                f.lobby.p99_us, f.lobby.single_per_s, f.lobby.burst_per_s,
                                ratio(f.lobby.p50_us, f.transport.p50_us).c_str(),
                                ratio(f.lobby.p99_us, f.transport.p99_us).c_str(),
                                ratio(f.transport.burst_per_s, f.lobby.burst_per_s).c_str(),
                                ratio(f.lobby.p50_us, f.echo.p50_us).c_str(),
                                ratio(f.lobby.p99_us, f.echo.p99_us).c_str(),
                                ratio(f.echo.burst_per_s, f.lobby.burst_per_s).c_str());
              });
        table(out,
              "| run | transport p50 / p99 µs | transport lines/s in bursts | echo p50 / p99 µs | echo lines/s in bursts |\n"
              "|---|---|---|---|---|\n",
              [](const Figures& f) {
                  return format("%.0f / %.0f | %.0f | %.0f / %.0f | %.0f", f.transport.p50_us, f.transport.p99_us,
                                f.transport.burst_per_s, f.echo.p50_us, f.echo.p99_us, f.echo.burst_per_s);
              });
        table(out,
              "| run | hub request p50 / p99 µs | transport request p50 / p99 µs | ÷ transport p50 / p99 |\n"
              "|---|---|---|---|\n",
              [](const Figures& f) {
                  return format("%.0f / %.0f | %.0f / %.0f | %s / %s", f.hub_request.p50_us, f.hub_request.p99_us,
                                f.transport_request.p50_us, f.transport_request.p99_us,
                                ratio(f.hub_request.p50_us, f.transport_request.p50_us).c_str(),
                                ratio(f.hub_request.p99_us, f.transport_request.p99_us).c_str());
              });
    }

private:
    struct Path {
        double p50_us = 0, p99_us = 0, single_per_s = 0, burst_per_s = 0;
    };
    struct Figures {
        Path lobby, transport, echo;
        Path hub_request, transport_request;  // p50 and p99 only
    };

    template <class... A>
    static std::string format(const char* pattern, A... args)
    {
        char text[512];
        std::snprintf(text, sizeof text, pattern, args...);
        return text;
    }

    // A blank line and the heading, then one row per repetition.
    template <class Row>
    void table(std::ostream& out, const char* heading, Row row) const
    {
        out << "\n" << heading;
        for (const auto& [index, f] : by_repetition_)
            out << "| " << index + 1 << " | " << row(f) << " |\n";
    }

    // "n/a" when a figure is missing (a benchmark filtered out or failed).
    static std::string ratio(double numerator, double denominator)
    {
        if (numerator <= 0 || denominator <= 0)
            return "n/a";
        char text[32];
        std::snprintf(text, sizeof text, "%.2f×", numerator / denominator);
        return text;
    }

    std::map<std::int64_t, Figures> by_repetition_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
