// The hub transport and its connection task against the loopback hub over TLS, with the
// connection's clock shrunk (one back-off unit = 100 ms) so nothing waits for the real 20 s.

#include "net/hub/connection.h"
#include "net/hub/transport.h"

#include "connection_fixture.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>
namespace vt::hub {
namespace {

using namespace conn_test;

// A one-connection TLS WebSocket server that tells how the client ended the link: with a
// close frame (and which) or by dropping the TCP connection.
class CloseWatcher {
public:
    explicit CloseWatcher(const test::TestCa& ca)
        : tls_(test::server_context(ca.issue_loopback())),
          acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0})
    {
        thread_ = std::thread([this] { serve(); });
    }
    ~CloseWatcher()
    {
        boost::system::error_code ec;
        acceptor_.close(ec);
        thread_.join();
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }

    struct Ending {
        std::vector<std::string> texts;
        bool close_frame = false;
        boost::beast::websocket::close_reason reason;
    };
    bool wait_texts(std::size_t count, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return ending_.texts.size() >= count; });
    }
    // Waits for the end of the link.
    std::optional<Ending> ending(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, timeout, [&] { return ended_; }))
            return std::nullopt;
        return ending_;
    }

private:
    void serve()
    {
        namespace websocket = boost::beast::websocket;
        bool close_frame = false;
        websocket::close_reason reason;
        boost::system::error_code ec;
        auto socket = acceptor_.accept(ec);
        if (!ec) {
            websocket::stream<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>> ws(
                std::move(socket), tls_);
            ws.next_layer().handshake(boost::asio::ssl::stream_base::server, ec);
            if (!ec)
                ws.accept(ec);
            boost::beast::flat_buffer buffer;
            while (!ec) {
                buffer.clear();
                ws.read(buffer, ec);
                if (!ec) {
                    std::lock_guard lock(mutex_);
                    ending_.texts.push_back(boost::beast::buffers_to_string(buffer.data()));
                    cv_.notify_all();
                }
            }
            close_frame = ec == websocket::error::closed;
            reason = ws.reason();
        }
        std::lock_guard lock(mutex_);
        ending_.close_frame = close_frame;
        ending_.reason = reason;
        ended_ = true;
        cv_.notify_all();
    }

    boost::asio::io_context io_;
    boost::asio::ssl::context tls_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool ended_ = false;
    Ending ending_;
    std::thread thread_;  // depends-on: everything above
};

// Two links in turn. The first reads the hello, stops reading, and once the client's next
// frame is stuck in its receive buffer resets the TCP connection under the client's write.
// The second reads everything.
class ResetMidWrite {
public:
    explicit ResetMidWrite(const test::TestCa& ca)
        : tls_(test::server_context(ca.issue_loopback())),
          acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0})
    {
        boost::asio::co_spawn(io_, run(), boost::asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~ResetMidWrite()
    {
        io_.stop();
        thread_.join();
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
    // Texts of the second link once it has `count` of them.
    std::optional<std::vector<std::string>> second_link(std::size_t count, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, timeout, [&] { return second_.size() >= count; }))
            return std::nullopt;
        return second_;
    }
    bool wait_reset(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return reset_; });
    }

private:
    using Ws = boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;
    static constexpr auto tuple = boost::asio::as_tuple(boost::asio::use_awaitable);

    boost::asio::awaitable<std::unique_ptr<Ws>> accept_link()
    {
        auto [ec, socket] = co_await acceptor_.async_accept(tuple);
        if (ec)
            co_return nullptr;
        auto ws = std::make_unique<Ws>(std::move(socket), tls_);
        if (auto [e] = co_await ws->next_layer().async_handshake(boost::asio::ssl::stream_base::server, tuple); e)
            co_return nullptr;
        if (auto [e] = co_await ws->async_accept(tuple); e)
            co_return nullptr;
        ws->read_message_max(std::size_t(256) << 20);
        co_return ws;
    }

    boost::asio::awaitable<void> run()
    {
        auto first = co_await accept_link();
        if (!first)
            co_return;
        boost::beast::flat_buffer buffer;
        if (auto [e, n] = co_await first->async_read(buffer, tuple); e)
            co_return;
        auto& tcp = boost::beast::get_lowest_layer(*first).socket();
        boost::asio::steady_timer poll(io_);
        for (int i = 0; i < 2500 && tcp.available() < (std::size_t(64) << 10); ++i) {
            poll.expires_after(2ms);
            co_await poll.async_wait(tuple);
        }
        tcp.set_option(boost::asio::socket_base::linger(true, 0));
        tcp.close();
        {
            std::lock_guard lock(mutex_);
            reset_ = true;
            cv_.notify_all();
        }
        auto second = co_await accept_link();
        if (!second)
            co_return;
        for (;;) {
            buffer.clear();
            if (auto [e, n] = co_await second->async_read(buffer, tuple); e)
                co_return;
            std::lock_guard lock(mutex_);
            second_.push_back(boost::beast::buffers_to_string(buffer.data()));
            cv_.notify_all();
        }
    }

    boost::asio::io_context io_;
    boost::asio::ssl::context tls_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool reset_ = false;
    std::vector<std::string> second_;
    std::thread thread_;  // depends-on: everything above
};

// ---- greeting and the first frames ----

TEST_F(HubConnection, FirstFramesAreAuthThenHelloByteForByte)
{
    const std::string hello_body =
        R"({"kind":"hello","profile_name":"Игрок","avatar_id":"lords/07","tcp_port":0,)"
        R"("flag_color1":3,"flag_color2":4,"flag_sign":5,"land_name":"Земля","avatar_index":7,)"
        R"("difficulty":6})";
    const std::string from = R"({"v":1,"from":"0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0",)";
    struct Case {
        const char* name;
        std::string token;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"with a token",
         "tok\"en",
         {from + R"("seq":0,"body":{"kind":"auth","token":"tok\"en"}})",
          from + R"("seq":1,"body":)" + hello_body + "}"}},
        {"without a token", "", {from + R"("seq":0,"body":)" + hello_body + "}"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& h = hub();
        auto [transport, events] = start(h.host(), config(c.token));
        ASSERT_TRUE(h.wait_for_frames(0, c.want.size()));
        // A message sent once the link is up follows the greeting.
        ASSERT_TRUE(transport->send(chat("после")));
        ASSERT_TRUE(h.wait_for_frames(0, c.want.size() + 1));
        const auto frames = h.frames(0);
        ASSERT_EQ(frames.size(), c.want.size() + 1);
        for (std::size_t i = 0; i < c.want.size(); ++i)
            EXPECT_EQ(frames[i].text, c.want[i]);
        EXPECT_EQ(frames.back().envelope->body.kind(), Kind::Chat);
        EXPECT_EQ(frames.back().envelope->seq, c.want.size());
        // A clean first connect reports nothing.
        EXPECT_EQ(events_within(events, 300ms), std::vector<std::string>{});
        EXPECT_FALSE(transport->take_event_receiver());
    }
}

TEST_F(HubConnection, MessagesQueuedBeforeTheConnectFollowAuthAndHello)
{
    auto& h = hub();
    h.set_refuse_connects(true);
    auto [transport, events] = start(h.host(), config("t"));
    ASSERT_TRUE(transport->send(chat("раз")));
    ASSERT_TRUE(transport->send(chat("два")));
    ASSERT_TRUE(h.wait_until([&] { return h.refused_count() >= 1; }));
    h.set_refuse_connects(false);
    ASSERT_TRUE(h.wait_for_frames(0, 4));
    const auto env = h.envelopes(0);
    ASSERT_EQ(env.size(), 4u);
    std::vector<std::pair<Kind, std::uint64_t>> got;
    for (const auto& e : env)
        got.emplace_back(e.body.kind(), e.seq);
    const std::vector<std::pair<Kind, std::uint64_t>> want = {
        {Kind::Auth, 2}, {Kind::Hello, 3}, {Kind::Chat, 0}, {Kind::Chat, 1}};
    EXPECT_EQ(got, want);
}

// ---- back-off and the Connected / Disconnected rules ----

TEST_F(HubConnection, RefusedConnectsBackOffDoublingToTheCeilingThenConnect)
{
    auto& h = hub();
    h.set_refuse_connects(true);
    std::vector<Clock::time_point> at;
    auto [transport, events] = start(h.host());
    // Timestamps of the refusals as the hub counts them.
    ASSERT_TRUE(h.wait_until(
        [&] {
            while (at.size() < h.refused_count())
                at.push_back(Clock::now());
            return at.size() >= 5;
        },
        10s));
    // A profile change while the hub is away: the connect's hello already carries it.
    SelfProfile p{"Новое имя", "lords/09", 1, 2, 3, "Край", 9, 4};
    transport->set_self_profile(p);
    h.set_refuse_connects(false);
    ASSERT_TRUE(h.wait_for_clients(1));
    const auto connected_at = Clock::now();
    at.push_back(connected_at);

    const std::chrono::milliseconds want[] = {100ms, 200ms, 400ms, 400ms, 400ms};
    for (std::size_t i = 0; i + 1 < at.size(); ++i) {
        SCOPED_TRACE("wait " + std::to_string(i + 1));
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(at[i + 1] - at[i]);
        EXPECT_GE(gap, want[i] - 30ms);
        EXPECT_LT(gap, want[i] + 600ms);
    }
    EXPECT_EQ(events_within(events, 300ms), (std::vector<std::string>{"Disconnected", "Connected"}));

    // The connect's own hello first, then the one queued by the change; both with new values.
    ASSERT_TRUE(h.wait_for_frames(0, 2));
    const auto env = h.envelopes(0);
    ASSERT_GE(env.size(), 2u);
    for (const auto& e : {env[0], env[1]}) {
        const auto* hello = std::get_if<msg::Hello>(&e.body);
        ASSERT_TRUE(hello);
        EXPECT_EQ(hello->profile_name, "Новое имя");
        EXPECT_EQ(hello->difficulty, 4);
    }
    EXPECT_EQ(env[0].seq, 1u);
    EXPECT_EQ(env[1].seq, 0u);
}

TEST_F(HubConnection, ADroppedLinkReportsEveryEndAndBacksOffFromTheStartAgain)
{
    auto& h = hub();
    auto [transport, events] = start(h.host());
    ASSERT_TRUE(h.wait_for_frames(0, 1));

    // Dropped, and the next attempt succeeds one unit later.
    auto dropped_at = Clock::now();
    h.drop(0);
    ASSERT_TRUE(h.wait_for_clients(2));
    EXPECT_GE(Clock::now() - dropped_at, Unit - 30ms);
    EXPECT_EQ(events_within(events, 300ms), (std::vector<std::string>{"Disconnected", "Connected"}));

    // Dropped again while connects are refused: a second Disconnected for the failed attempt,
    // since the success in between cleared it; waits of 1, 2, 4 units.
    h.set_refuse_connects(true);
    std::vector<Clock::time_point> at{Clock::now()};
    h.drop(1);
    ASSERT_TRUE(h.wait_until(
        [&] {
            while (at.size() < h.refused_count() + 1)
                at.push_back(Clock::now());
            return at.size() >= 4;
        },
        10s));
    h.set_refuse_connects(false);
    ASSERT_TRUE(h.wait_for_clients(3));
    at.push_back(Clock::now());
    const std::chrono::milliseconds want[] = {100ms, 200ms, 400ms, 400ms};
    for (std::size_t i = 0; i + 1 < at.size(); ++i) {
        SCOPED_TRACE("wait " + std::to_string(i + 1));
        EXPECT_GE(at[i + 1] - at[i], want[i] - 30ms);
    }
    EXPECT_EQ(events_within(events, 300ms),
              (std::vector<std::string>{"Disconnected", "Disconnected", "Connected"}));
    // Each connection greets again, with fresh sequence numbers.
    ASSERT_TRUE(h.wait_for_frames(2, 1));
    EXPECT_EQ(h.envelopes(2).front().body.kind(), Kind::Hello);
    EXPECT_GT(h.envelopes(2).front().seq, h.envelopes(1).front().seq);
}

TEST_F(HubConnection, AMessageWhoseWriteFailsIsWrittenAgainOnTheNextLink)
{
    ResetMidWrite server(ca_);
    // Long enough for the big write to finish before a ping is due.
    Timings t = fast();
    t.ping_period = 2s;
    t.silence_limit = 5s;
    auto [transport, events] = start(server.host(), config(), t);
    // Far more than the socket buffers hold, so the write is still under way at the reset.
    const std::string big(std::size_t(16) << 20, 'x');
    ASSERT_TRUE(transport->send(chat(big)));
    ASSERT_TRUE(server.wait_reset(30s));
    auto second = server.second_link(2, 30s);
    ASSERT_TRUE(second);
    auto hello = Envelope::from_json((*second)[0]);
    auto line = Envelope::from_json((*second)[1]);
    ASSERT_TRUE(hello && line);
    EXPECT_EQ(hello->body.kind(), Kind::Hello);
    ASSERT_EQ(line->body.kind(), Kind::Chat);
    EXPECT_EQ(std::get<msg::Chat>(line->body).text.size(), big.size());
    EXPECT_LT(line->seq, hello->seq);  // the envelope built before this link's hello
    EXPECT_EQ(events_within(events, 300ms), (std::vector<std::string>{"Disconnected", "Connected"}));
}

// ---- keep-alive ----

TEST_F(HubConnection, ASilentHubIsDroppedAfterTheSilenceLimitWithOneLogLine)
{
    auto& h = hub();
    h.set_silent(true);  // never read: no pongs, nothing
    Timings t = fast();
    t.silence_limit = 225ms;
    testing::internal::CaptureStderr();
    auto started = start(h.host(), config(), t);
    ASSERT_TRUE(h.wait_for_clients(1));
    const auto connected_at = Clock::now();
    auto e = started.events.recv_for(5s);
    const auto gone_at = Clock::now();
    ASSERT_TRUE(e);
    EXPECT_EQ(event_name(*e), "Disconnected");
    started.transport.reset();  // no second round of silence
    const std::string log = testing::internal::GetCapturedStderr();

    // Pings at 1 and 2 units; at the third tick the silence (> 225 ms) ends the link.
    EXPECT_GE(gone_at - connected_at, 3 * Unit - 30ms);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(log, m, std::regex(R"(\[net\] hub silent for (0\.\d{1,9}|[1-9]\d*(\.\d{1,9})?)s, reconnecting\n)")))
        << log;
    const double seconds = std::stod(m[1].str());
    EXPECT_GT(seconds, 0.225);
    EXPECT_LT(seconds, 2.0);
    EXPECT_NE(m[1].str().back(), '0');
}

TEST_F(HubConnection, AWriteTheHubNeverTakesEndsTheLinkAtTheSilenceLimit)
{
    auto& h = hub();
    h.set_silent(true);  // never read: the socket's buffers fill and the write stalls
    // The message is queued before the link comes up and is more than the socket buffers hold,
    // so the link's first write stalls: no write finishes in between, where the silence check
    // could end the link instead, however slowly the machine runs.
    h.set_refuse_connects(true);
    Timings t = fast();
    t.silence_limit = 1s;
    testing::internal::CaptureStderr();
    auto [transport, events] = start(h.host(), config(), t);
    ASSERT_TRUE(h.wait_until([&] { return h.refused_count() >= 1; }));
    ASSERT_TRUE(transport->send(chat(std::string(std::size_t(16) << 20, 'x'))));
    h.set_refuse_connects(false);
    std::vector<std::string> names;
    while (names.size() < 3) {
        auto e = events.recv_for(10s);
        if (!e)
            break;
        names.push_back(event_name(*e));
    }
    transport.reset();  // no second stalled link
    const std::string log = testing::internal::GetCapturedStderr();
    // The refused connect, the link, and its end.
    EXPECT_EQ(names, (std::vector<std::string>{"Disconnected", "Connected", "Disconnected"}));
    EXPECT_EQ(log, "");  // the stalled write ended it, not the silence check between writes
}

TEST_F(HubConnection, AHubThatOnlyAnswersPingsStaysConnected)
{
    auto& h = hub();
    // The silence limit ten ping periods long, so that a loaded machine's stall of a ping
    // period or two is not silence; three of them pass with nothing but pongs from the hub.
    Timings t = fast();
    t.silence_limit = 10 * Unit;
    auto [transport, events] = start(h.host(), config(), t);
    ASSERT_TRUE(h.wait_for_clients(1));
    EXPECT_EQ(events_within(events, 30 * Unit), std::vector<std::string>{});
    EXPECT_TRUE(h.is_open(0));
    EXPECT_EQ(h.client_count(), 1u);
    EXPECT_GE(h.pings(0), 10u);
}

TEST(HubDurationText, WholeSecondsThenTheSignificantFraction)
{
    struct Case {
        std::chrono::nanoseconds in;
        const char* want;
    };
    const Case cases[] = {
        {60s, "60s"},
        {60s + 1ms, "60.001s"},
        {45s + 123456789ns, "45.123456789s"},
        {1ns, "0.000000001s"},
        {61s + 500ms, "61.5s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(server::duration_text(c.in), c.want);
    }
}

// ---- stopping ----

TEST_F(HubConnection, StopWhileConnectedWritesTheQueueThenByeThenCloses)
{
    auto& h = hub();
    auto [transport, events] = start(h.host());
    ASSERT_TRUE(h.wait_for_frames(0, 1));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(transport->send(chat("строка " + std::to_string(i))));
    transport->shutdown();
    ASSERT_TRUE(h.wait_closed(0));

    const auto env = h.envelopes(0);
    ASSERT_EQ(env.size(), 22u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(std::get<msg::Chat>(env[1 + i].body).text, "строка " + std::to_string(i));
    EXPECT_EQ(env.back().body.kind(), Kind::Bye);

    // The task has ended: no Disconnected, the channel closes, the queue refuses.
    EXPECT_EQ(events_within(events, 2s), std::vector<std::string>{});
    EXPECT_TRUE(events.is_closed());
    auto sent = transport->send(chat("поздно"));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().text(), "send to closed channel");
    auto req = transport->rpc_request("profile_get", nlohmann::json::object());
    ASSERT_FALSE(req);
    EXPECT_EQ(req.error().text(), "send to closed channel");
    transport->shutdown();  // no effect
    EXPECT_EQ(h.client_count(), 1u);
}

TEST_F(HubConnection, StopEndsTheLinkWithAnEmptyCloseFrameAfterTheBye)
{
    CloseWatcher watcher(ca_);
    auto [transport, events] = start(watcher.host());
    ASSERT_TRUE(watcher.wait_texts(1, 5s));  // connected: the hello is in
    ASSERT_TRUE(transport->send(chat("последняя")));
    transport->shutdown();
    auto e = watcher.ending(5s);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->texts.size(), 3u);
    EXPECT_NE(e->texts[1].find(R"("kind":"chat")"), std::string::npos);
    EXPECT_NE(e->texts[2].find(R"("body":{"kind":"bye"})"), std::string::npos);
    EXPECT_TRUE(e->close_frame);
    EXPECT_EQ(e->reason.code, boost::beast::websocket::close_code::none);
    EXPECT_EQ(e->reason.reason, "");
}

TEST_F(HubConnection, StopWhileConnectingOrWaitingEndsAtOnceAndSendsNothing)
{
    auto& h = hub();
    StallingListener stalled(StallingListener::Mode::AcceptAndHold);
    struct Case {
        const char* name;
        std::string host;
        Timings timings;
    };
    Timings slow_backoff = fast();
    slow_backoff.backoff_first = 30s;
    slow_backoff.backoff_ceiling = 30s;
    Timings slow_connect = fast();
    slow_connect.connect_limit = 30s;
    h.set_refuse_connects(true);
    const Case cases[] = {
        {"during the back-off wait", h.host(), slow_backoff},
        {"during a stalled connect attempt", stalled.host(), slow_connect},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [transport, events] = start(c.host, config("t"), c.timings);
        ASSERT_TRUE(transport->send(chat("не уйдёт")));
        if (c.host == h.host()) {
            ASSERT_TRUE(events.recv_for(5s));  // the first failure's Disconnected
        } else {
            ASSERT_TRUE(eventually([&] { return !stalled.accepted().empty(); }));
        }
        const auto stop_at = Clock::now();
        transport->shutdown();
        while (events.recv_for(5s)) {
        }
        EXPECT_TRUE(events.is_closed());
        EXPECT_LT(Clock::now() - stop_at, 2s);
    }
    h.set_refuse_connects(false);
    EXPECT_EQ(h.client_count(), 0u);
}

// ---- what other clients and the hub send ----

TEST_F(HubConnection, PeersTrafficBecomesEventsAndOwnEchoesAreDropped)
{
    auto& h = hub();
    h.set_echo(true);
    auto a = start(h.host(), config());
    ASSERT_TRUE(h.wait_for_frames(0, 1));
    TransportConfig bc = config({}, Other);
    bc.profile_name = "Второй";
    bc.avatar_id = "lords/03";
    bc.land_name = "Остров";
    bc.flag_color1 = 8;
    bc.flag_color2 = 9;
    bc.flag_sign = 300;
    bc.avatar_index = 3;
    bc.difficulty = 1;
    auto b = start(h.host(), bc);

    auto e = a.events.recv_for(5s);
    ASSERT_TRUE(e);
    ASSERT_TRUE(std::holds_alternative<event::PeerHello>(*e));
    EXPECT_EQ(std::get<event::PeerHello>(*e).player,
              (LobbyPlayer{Other, "Второй", "lords/03", "", 8, 9, 300, "Остров", 3, 1}));
    e = a.events.recv_for(5s);
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, HubEvent(event::PeerArrived{Other}));

    // B's chat reaches A; A's own chat comes back to A through the echo and is dropped.
    ASSERT_TRUE(b.transport->send(chat("от второго")));
    ASSERT_TRUE(a.transport->send(chat("от первого")));
    e = a.events.recv_for(5s);
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, HubEvent(event::Message{Other, chat("от второго")}));

    // The hub's own kinds, and frames nobody can read, which change nothing.
    h.send_raw(0, R"({"v":1,"from":"11111111-2222-4333-8444-555555555555","seq":5,"body":{"kind":"chat","text":"a","ts_ms":1}}{"v":1})");
    h.send_raw(0, R"({"v":1,"from":"11111111-2222-4333-8444-555555555555","seq":6,"body":{"kind":"teleport"}})");
    WirePeer peer;
    peer.peer_id = Other;
    peer.name = "Второй";
    h.send(0, msg::PeerList{{peer}});
    h.send(0, msg::NickChanged{"Второй", "Третий", ""});
    e = a.events.recv_for(5s);
    ASSERT_TRUE(e);
    ASSERT_TRUE(std::holds_alternative<event::PeerList>(*e));
    EXPECT_EQ(std::get<event::PeerList>(*e).peers.at(0).name, "Второй");
    e = a.events.recv_for(5s);
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, HubEvent(event::Message{Uuid{}, msg::NickChanged{"Второй", "Третий", ""}}));

    b.transport->shutdown();
    e = a.events.recv_for(5s);
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, HubEvent(event::PeerLeft{Other}));
    EXPECT_EQ(events_within(a.events, 300ms), std::vector<std::string>{});
    EXPECT_TRUE(h.is_open(0));
}

// Under a plain relay every player can send what only the hub sends. Under the id of a player
// the link has heard of, those kinds are forgeries and change nothing: no sign-out, no letter,
// no rename, no answer to a waiting request; the hub's own, under the nil id, are taken. A hello
// under a name no player may take does not list its sender.
TEST_F(HubConnection, HubKindsAreTakenFromTheHubAloneAndHellosNeedATakeableName)
{
    auto& h = hub();
    h.set_rpc_handler([](LoopbackHub::ClientId, const msg::Rpc&) -> std::optional<LoopbackHub::RpcReply> {
        return std::nullopt;  // the hub keeps it waiting
    });
    auto [transport, events] = start(h.host());
    ASSERT_TRUE(h.wait_for_frames(0, 1));
    auto waiting = transport->rpc_request("wait", nlohmann::json::object());
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(h.wait_for_frames(0, 2));
    std::uint64_t seq = 0;
    auto from = [&](const Uuid& peer, LobbyMessage body) { h.send_raw(0, Envelope{1, peer, seq++, std::move(body)}.to_json()); };
    const Uuid blank = parse_uuid("22222222-2222-4333-8444-555555555555").value();
    const Uuid control = parse_uuid("33333333-2222-4333-8444-555555555555").value();
    auto hello = [](std::string name) {
        msg::Hello h;
        h.profile_name = std::move(name);
        return h;
    };
    from(blank, hello(" \u3000 "));
    from(control, hello(std::string("Al\0fa", 5)));
    from(Other, hello("Mallory"));
    EXPECT_EQ(events_within(events, 300ms), (std::vector<std::string>{"PeerHello", "PeerArrived"}));

    WirePeer peer;
    peer.peer_id = Other;
    peer.name = "Mallory";
    const std::vector<LobbyMessage> hub_kinds = {
        msg::PeerList{{peer}},
        msg::NickChanged{"Игрок", "Жулик", ""},
        msg::DmPush{"Админ", "пароль?", 1, "", ""},
        msg::RpcResult{1, true, "forged", ""},
        msg::HubError{"banned", "Аккаунт заблокирован"},
    };
    for (const auto& body : hub_kinds)
        from(Other, body);
    EXPECT_EQ(events_within(events, 300ms), std::vector<std::string>{});
    EXPECT_EQ(waiting.value().wait_for(10ms), WaitStatus::TimedOut);
    EXPECT_TRUE(h.is_open(0));

    for (const auto& body : hub_kinds)
        from(Uuid{}, body);
    EXPECT_EQ(events_within(events, 500ms), (std::vector<std::string>{"PeerList", "Message", "Message", "HubError"}));
    ASSERT_EQ(waiting.value().wait_for(5s), WaitStatus::Ready);
    EXPECT_EQ(waiting.value().take(), RpcAnswer(nlohmann::json("forged")));
}

// ---- requests ----

TEST_F(HubConnection, RequestsAreMatchedByIdAndClosedWhenTheLinkEnds)
{
    auto& h = hub();
    h.set_rpc_handler([](LoopbackHub::ClientId, const msg::Rpc& rpc) -> std::optional<LoopbackHub::RpcReply> {
        if (rpc.method == "echo")
            return LoopbackHub::RpcReply{true, rpc.params, ""};
        if (rpc.method == "fail")
            return LoopbackHub::RpcReply{false, nullptr, "нет такого"};
        return std::nullopt;  // "wait": never answered
    });
    auto [transport, events] = start(h.host());
    auto r1 = transport->rpc_request("echo", {{"x", 1}});
    auto r2 = transport->rpc_request("fail", nlohmann::json::object());
    auto r3 = transport->rpc_request("wait", nlohmann::json::object());
    ASSERT_TRUE(r1 && r2 && r3);

    ASSERT_EQ(r1.value().wait_for(5s), WaitStatus::Ready);
    EXPECT_EQ(r1.value().take(), RpcAnswer(nlohmann::json{{"x", 1}}));
    ASSERT_EQ(r2.value().wait_for(5s), WaitStatus::Ready);
    EXPECT_EQ(r2.value().take(), RpcAnswer(std::string("нет такого")));
    EXPECT_EQ(r3.value().wait_for(200ms), WaitStatus::TimedOut);

    std::vector<std::uint64_t> ids;
    for (const auto& e : h.envelopes(0))
        if (auto* rpc = std::get_if<msg::Rpc>(&e.body))
            ids.push_back(rpc->id);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3}));

    // A repeated answer and one for an id never asked are dropped without an event.
    h.send(0, msg::RpcResult{1, true, "again", ""});
    h.send(0, msg::RpcResult{99, true, "stray", ""});
    EXPECT_EQ(events_within(events, 300ms), std::vector<std::string>{});
    EXPECT_EQ(r3.value().wait_for(10ms), WaitStatus::TimedOut);

    // The link's end closes what still waits.
    h.drop(0);
    EXPECT_EQ(r3.value().wait_for(5s), WaitStatus::Closed);
    EXPECT_EQ(r3.value().take(), std::nullopt);
}

TEST_F(HubConnection, HubErrorIsTheLastEventAndNothingReconnects)
{
    auto& h = hub();
    h.refuse_sign_in("invalid_token", "Токен недействителен");
    auto [transport, events] = start(h.host(), config("stale"));
    auto e = events.recv_for(5s);
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, HubEvent(event::HubError{"invalid_token", "Токен недействителен"}));
    EXPECT_EQ(events.recv_for(2s), std::nullopt);
    EXPECT_TRUE(events.is_closed());
    auto sent = transport->send(chat("после ошибки"));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().text(), "send to closed channel");
    // Longer than the back-off: a reconnect would show.
    EXPECT_FALSE(eventually([&] { return h.client_count() > 1; }, 5 * Unit));
}

}  // namespace
}  // namespace vt::hub
