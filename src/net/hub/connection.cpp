#include "net/hub/connection.h"

#include "net/hub/peer_limits.h"
#include "net/hub/tls_client.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>

namespace vt::hub::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Strand = asio::strand<asio::io_context::executor_type>;
using Ws = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

namespace {

constexpr auto Tuple = asio::as_tuple(asio::use_awaitable);
// A peer cannot make us hold more than this for one message.
constexpr std::size_t MessageLimit = 4 * 1024 * 1024;
// How long the last writes and the close frame at a stop may take before the socket is simply
// closed.
constexpr auto CloseGrace = std::chrono::seconds(1);

// One connect attempt and, once it succeeds, the connection it became.
struct Link {
    Link(const Strand& strand, asio::ssl::context& tls) : ws(strand, tls), resolver(strand) {}

    void close()
    {
        if (closed)
            return;
        closed = true;
        resolver.cancel();
        beast::get_lowest_layer(ws).close();
    }

    Ws ws;
    tcp::resolver resolver;
    bool done = false;  // the attempt has finished
    bool up = false;    // ... and succeeded
    bool closed = false;
    bool read_ended = false;
    bool hub_error = false;
    Clock::time_point last_inbound{};
};

enum class End { Lost, Stopped, HubError };

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(asio::io_context& io, EventSender events, std::shared_ptr<TransportShared> shared)
        : strand_(asio::make_strand(io)),
          timer_(strand_),
          write_timer_(strand_),
          tls_(make_client_tls_context()),
          events_(std::move(events)),
          shared_(std::move(shared)),
          target_(parse_host_port(shared_->endpoint.host)),
          timings_(shared_->endpoint.timings),
          backoff_(timings_.backoff_first)
    {
    }
    ~Connection() { finish(); }

    // Any thread.
    void notify(Wake what)
    {
        asio::post(strand_, [self = shared_from_this(), what] {
            if (what == Wake::Stop && !self->stop_) {
                self->stop_ = true;
                self->stop_deadline_ = Clock::now() + CloseGrace;
                // A write stalled on a hub that stopped reading gets no more than the grace.
                if (self->writing_)
                    self->set_write_deadline(std::min(self->write_deadline_, self->stop_deadline_));
            }
            self->wake();
        });
    }

    const Strand& strand() const { return strand_; }
    // Each coroutine holds `self` in its frame from the moment it is made, so the object
    // outlives every coroutine that is spawned on it.
    asio::awaitable<void> run(std::shared_ptr<Connection> self);

private:
    bool stopping() const { return stop_ || shared_->stopped.load(); }

    // The one place the task sleeps: until the time point or any wake().
    asio::awaitable<void> wait_until(Clock::time_point at)
    {
        if (!woken_) {
            timer_.expires_at(at);
            co_await timer_.async_wait(Tuple);
        }
        woken_ = false;
    }
    void wake()
    {
        woken_ = true;
        timer_.cancel();
    }

    // Every write on a link runs under one of these: a write still unfinished at its deadline
    // (at a stop, the grace) closes the link under it, which ends the write with an error. A
    // hub that stops reading would otherwise hold the write until TCP gives up, minutes later.
    class WriteLimit {
    public:
        WriteLimit(Connection& c, std::shared_ptr<Link> link, Clock::time_point deadline) : c_(c)
        {
            c_.writing_ = std::move(link);
            c_.set_write_deadline(c_.stop_ ? std::min(deadline, c_.stop_deadline_) : deadline);
        }
        ~WriteLimit()
        {
            ++c_.write_round_;
            c_.writing_.reset();
            c_.write_timer_.cancel();
        }
        WriteLimit(const WriteLimit&) = delete;
        WriteLimit& operator=(const WriteLimit&) = delete;

    private:
        Connection& c_;
    };
    void set_write_deadline(Clock::time_point deadline);

    asio::awaitable<std::shared_ptr<Link>> connect();
    asio::awaitable<void> attempt(std::shared_ptr<Connection> self, std::shared_ptr<Link> link);
    asio::awaitable<bool> backoff_wait();
    asio::awaitable<End> serve(std::shared_ptr<Link> link);
    asio::awaitable<void> read_loop(std::shared_ptr<Connection> self, std::shared_ptr<Link> link);
    bool on_text(std::string_view text);  // false after a hub_error
    bool from_peer(const Uuid& from) const { return known_peers_.contains(from); }
    asio::awaitable<beast::error_code> write(std::shared_ptr<Link> link, const Envelope& envelope,
                                             Clock::time_point deadline);
    asio::awaitable<void> drain(std::shared_ptr<Link> link);
    void emit(HubEvent event) { events_.send(std::move(event)); }
    void close_pending_requests();
    void finish();

    Strand strand_;
    asio::steady_timer timer_;        // depends-on: strand_
    asio::steady_timer write_timer_;  // depends-on: strand_
    asio::ssl::context tls_;
    EventSender events_;
    std::shared_ptr<TransportShared> shared_;
    const std::optional<HostPort> target_;
    const Timings timings_;
    std::chrono::nanoseconds backoff_;
    bool first_ = true;
    bool down_reported_ = false;
    bool stop_ = false;
    bool woken_ = false;
    bool finished_ = false;
    Clock::time_point stop_deadline_{};  // set with stop_
    std::shared_ptr<Link> link_;         // the current connection, for finish()
    std::shared_ptr<Link> writing_;      // the link of the write in flight, if any
    Clock::time_point write_deadline_{};
    std::uint64_t write_round_ = 0;  // tells the write a limit was set for from a later one
    // The peers of this link, by their hellos and the hub's peer list, at most PeerLimit: the
    // hub's own kinds are never taken under one of their ids. The hub speaks under an id no
    // player has (the nil id).
    std::set<Uuid> known_peers_;
};

void Connection::set_write_deadline(Clock::time_point deadline)
{
    write_deadline_ = deadline;
    write_timer_.expires_at(deadline);
    write_timer_.async_wait([self = shared_from_this(), round = ++write_round_](beast::error_code ec) {
        if (!ec && round == self->write_round_ && self->writing_)
            self->writing_->close();
    });
}

asio::awaitable<void> Connection::run(std::shared_ptr<Connection>)
{
    for (;;) {
        if (stopping())
            break;
        auto link = co_await connect();
        if (!link) {
            if (stopping())
                break;
            if (!down_reported_) {
                down_reported_ = true;
                emit(event::Disconnected{});
            }
            if (!co_await backoff_wait())
                break;
            continue;
        }
        backoff_ = timings_.backoff_first;
        link_ = link;
        const End end = co_await serve(link);
        link->close();
        link_.reset();
        if (end != End::Lost || link->hub_error)
            break;
        close_pending_requests();
        emit(event::Disconnected{});
        if (!co_await backoff_wait())
            break;
    }
    finish();
}

asio::awaitable<std::shared_ptr<Link>> Connection::connect()
{
    auto link = std::make_shared<Link>(strand_, tls_);
    if (!target_)
        co_return nullptr;  // a host setting we cannot read fails like an unreachable hub
    asio::co_spawn(strand_, attempt(shared_from_this(), link), asio::detached);
    // The attempt runs on its own; at the limit or a stop it is cut off and left to unwind.
    const auto deadline = Clock::now() + timings_.connect_limit;
    while (!link->done && !stopping() && Clock::now() < deadline)
        co_await wait_until(deadline);
    if (link->done && link->up && !stopping())
        co_return link;
    link->close();
    co_return nullptr;
}

asio::awaitable<void> Connection::attempt(std::shared_ptr<Connection>, std::shared_ptr<Link> link)
{
    auto finished = [&](bool up) {
        link->done = true;
        link->up = up && !link->closed;
        wake();
    };
    const std::string port = std::to_string(target_->port);
    auto [rec, endpoints] = co_await link->resolver.async_resolve(target_->host, port, Tuple);
    if (rec || link->closed)
        co_return finished(false);
    auto [cec, ep] = co_await beast::get_lowest_layer(link->ws).async_connect(endpoints, Tuple);
    if (cec || link->closed)
        co_return finished(false);
    // Frames are small and interactive; do not let them wait for the previous one's ACK.
    beast::error_code ignored;
    beast::get_lowest_layer(link->ws).socket().set_option(tcp::no_delay(true), ignored);
    if (!configure_tls_peer(link->ws.next_layer().native_handle(), *target_))
        co_return finished(false);
    auto [tec] = co_await link->ws.next_layer().async_handshake(asio::ssl::stream_base::client,
                                                                Tuple);
    if (tec || link->closed)
        co_return finished(false);
    link->ws.read_message_max(MessageLimit);
    link->ws.auto_fragment(false);  // one envelope, one frame
    link->ws.text(true);
    auto [wec] = co_await link->ws.async_handshake(target_->header, "/ws", Tuple);
    finished(!wec);
}

asio::awaitable<bool> Connection::backoff_wait()
{
    const auto until = Clock::now() + backoff_;
    while (!stopping() && Clock::now() < until)
        co_await wait_until(until);
    if (stopping())
        co_return false;
    backoff_ = std::min(backoff_ * 2, timings_.backoff_ceiling);
    co_return true;
}

asio::awaitable<End> Connection::serve(std::shared_ptr<Link> link_ptr)
{
    Link& link = *link_ptr;
    // Sign-in and presence go straight to the socket, ahead of the queue; a failed write
    // shows up in the loop below.
    // Named, not temporaries: g++ 12 mishandles temporaries inside co_await expressions.
    if (!shared_->config.token.empty()) {
        const Envelope auth = make_envelope(*shared_, msg::Auth{shared_->config.token});
        co_await write(link_ptr, auth, Clock::now() + timings_.silence_limit);
    }
    const Envelope hello = make_envelope(*shared_, self_hello(*shared_));
    co_await write(link_ptr, hello, Clock::now() + timings_.silence_limit);

    if (!first_ || down_reported_)
        emit(event::Connected{});
    first_ = false;
    down_reported_ = false;

    known_peers_.clear();
    link.last_inbound = Clock::now();
    link.ws.control_callback(
        [l = &link](websocket::frame_type, beast::string_view) { l->last_inbound = Clock::now(); });
    asio::co_spawn(strand_, read_loop(shared_from_this(), link_ptr), asio::detached);

    auto next_tick = Clock::now() + timings_.ping_period;
    for (;;) {
        if (link.hub_error)
            co_return End::HubError;
        if (stopping()) {
            co_await drain(link_ptr);
            co_return End::Stopped;
        }
        // A write that ran into its limit has closed the link.
        if (link.read_ended || link.closed)
            co_return End::Lost;
        if (Clock::now() >= next_tick) {
            next_tick += timings_.ping_period;
            if (Clock::now() - link.last_inbound > timings_.silence_limit) {
                const std::string line = "[net] hub silent for " +
                                         duration_text(Clock::now() - link.last_inbound) +
                                         ", reconnecting\n";
                std::fputs(line.c_str(), stderr);
                co_return End::Lost;
            }
            const websocket::ping_data empty;
            const WriteLimit limit(*this, link_ptr, Clock::now() + timings_.silence_limit);
            auto [ec] = co_await link.ws.async_ping(empty, Tuple);
            if (ec)
                co_return stopping() ? End::Stopped : End::Lost;  // a stop cuts a stalled write short
            continue;
        }
        if (auto envelope = shared_->outgoing.try_pop()) {
            if (co_await write(link_ptr, *envelope, Clock::now() + timings_.silence_limit)) {
                if (stopping())
                    co_return End::Stopped;
                // A request's slot closes with this connection, so only other messages wait
                // for the next one.
                if (!std::holds_alternative<msg::Rpc>(envelope->body))
                    shared_->outgoing.push_front(std::move(*envelope));
                co_return End::Lost;
            }
            continue;
        }
        co_await wait_until(next_tick);
    }
}

asio::awaitable<void> Connection::read_loop(std::shared_ptr<Connection>, std::shared_ptr<Link> link)
{
    beast::flat_buffer buffer;
    for (;;) {
        buffer.clear();
        auto [ec, n] = co_await link->ws.async_read(buffer, Tuple);
        if (link->closed)
            co_return;
        if (ec) {
            link->read_ended = true;
            wake();
            co_return;
        }
        link->last_inbound = Clock::now();
        if (!link->ws.got_text())
            continue;
        const auto data = buffer.cdata();
        if (!on_text({static_cast<const char*>(data.data()), data.size()})) {
            link->hub_error = true;
            wake();
            co_return;
        }
    }
}

bool Connection::on_text(std::string_view text)
{
    auto envelope = Envelope::from_json(text);
    if (!envelope || envelope->from == shared_->config.peer_id)
        return true;
    const Uuid from = envelope->from;
    LobbyMessage& body = envelope->body;
    bound_peer_message(body);
    // What only the hub sends, under a player's id, is that player's forgery: dropped, the link
    // stays.
    const Kind kind = body.kind();
    const bool hub_only = kind == Kind::HubError || kind == Kind::RpcResult || kind == Kind::PeerList ||
                          kind == Kind::NickChanged || kind == Kind::DmPush;
    if (hub_only && from_peer(from))
        return true;
    if (auto* h = std::get_if<msg::Hello>(&body)) {
        if (!acceptable_name(h->profile_name) || from.is_nil())
            return true;
        if (known_peers_.size() < PeerLimit)
            known_peers_.insert(from);
        emit(event::PeerHello{LobbyPlayer{from, std::move(h->profile_name),
                                          std::move(h->avatar_id), std::string{}, h->flag_color1,
                                          h->flag_color2, h->flag_sign, std::move(h->land_name),
                                          h->avatar_index, h->difficulty}});
        emit(event::PeerArrived{from});
    } else if (auto* list = std::get_if<msg::PeerList>(&body)) {
        known_peers_.clear();
        for (const auto& p : list->peers)
            if (!p.peer_id.is_nil())
                known_peers_.insert(p.peer_id);
        emit(event::PeerList{std::move(list->peers)});
    } else if (std::holds_alternative<msg::Bye>(body)) {
        known_peers_.erase(from);
        emit(event::PeerLeft{from});
    } else if (auto* update = std::get_if<msg::PeerProfileUpdated>(&body);
               update && !acceptable_name(update->profile_name)) {
        return true;
    } else if (auto* err = std::get_if<msg::HubError>(&body)) {
        emit(event::HubError{std::move(err->code), std::move(err->message)});
        return false;
    } else if (auto* result = std::get_if<msg::RpcResult>(&body)) {
        std::optional<OneShotSender<RpcAnswer>> slot;
        {
            auto lock = lock_rpc_pending(*shared_);
            auto it = shared_->rpc_pending.find(result->id);
            if (it != shared_->rpc_pending.end()) {
                slot.emplace(std::move(it->second));
                shared_->rpc_pending.erase(it);
            }
        }
        if (slot) {
            if (result->ok)
                slot->send(RpcAnswer(std::in_place_index<0>, std::move(result->data)));
            else
                slot->send(RpcAnswer(std::in_place_index<1>, std::move(result->error)));
        }
    } else {
        emit(event::Message{from, std::move(body)});
    }
    return true;
}

asio::awaitable<beast::error_code> Connection::write(std::shared_ptr<Link> link, const Envelope& envelope,
                                                    Clock::time_point deadline)
{
    const std::string text = envelope.to_json();
    const WriteLimit limit(*this, link, deadline);
    auto [ec, n] = co_await link->ws.async_write(asio::buffer(text), Tuple);
    co_return ec;
}

asio::awaitable<void> Connection::drain(std::shared_ptr<Link> link)
{
    // What is queued, then an empty close frame, all within the grace; the hub's answer to the
    // close is not waited for beyond it either.
    const auto deadline = Clock::now() + CloseGrace;
    while (auto envelope = shared_->outgoing.try_pop()) {
        if (co_await write(link, *envelope, deadline))
            break;
    }
    const WriteLimit limit(*this, link, deadline);
    const websocket::close_reason no_reason;
    co_await link->ws.async_close(no_reason, Tuple);
}

void Connection::close_pending_requests()
{
    std::unordered_map<std::uint64_t, OneShotSender<RpcAnswer>> gone;
    {
        auto lock = lock_rpc_pending(*shared_);
        gone.swap(shared_->rpc_pending);
    }
    // Destroying the senders closes the slots.
}

void Connection::finish()
{
    if (finished_)
        return;
    finished_ = true;
    if (link_)
        link_->close();
    shared_->outgoing.close();
    events_.close();
}

}  // namespace

// ---- shared state ----

OutgoingQueue::Push OutgoingQueue::push(Envelope envelope)
{
    std::lock_guard lock(mutex_);
    if (closed_)
        return Push::Closed;
    const bool first = items_.empty();
    items_.push_back(std::move(envelope));
    return first ? Push::First : Push::Behind;
}

void OutgoingQueue::push_front(Envelope envelope)
{
    std::lock_guard lock(mutex_);
    if (!closed_)
        items_.push_front(std::move(envelope));
}

std::optional<Envelope> OutgoingQueue::try_pop()
{
    std::lock_guard lock(mutex_);
    if (items_.empty())
        return std::nullopt;
    std::optional<Envelope> e(std::move(items_.front()));
    items_.pop_front();
    return e;
}

void OutgoingQueue::close()
{
    std::deque<Envelope> dropped;
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(items_);
}

TransportShared::TransportShared(TransportConfig c, HubEndpoint e)
    : config(std::move(c)), endpoint(std::move(e))
{
    self_profile = SelfProfile{config.profile_name, config.avatar_id, config.flag_color1,
                               config.flag_color2,  config.flag_sign, config.land_name,
                               config.avatar_index, config.difficulty};
}

Envelope make_envelope(TransportShared& shared, LobbyMessage body)
{
    Envelope e;
    e.v = 1;
    e.from = shared.config.peer_id;
    e.seq = shared.seq.fetch_add(1);
    e.body = std::move(body);
    return e;
}

LobbyMessage self_hello(TransportShared& shared)
{
    std::lock_guard lock(shared.self_profile_mutex);
    const SelfProfile& p = shared.self_profile;
    msg::Hello h;
    h.profile_name = p.profile_name;
    h.avatar_id = p.avatar_id;
    h.tcp_port = 0;
    h.flag_color1 = p.flag_color1;
    h.flag_color2 = p.flag_color2;
    h.flag_sign = p.flag_sign;
    h.land_name = p.land_name;
    h.avatar_index = p.avatar_index;
    h.difficulty = p.difficulty;
    return h;
}

std::unique_lock<std::mutex> lock_rpc_pending(TransportShared& shared)
{
    return std::unique_lock(shared.rpc_pending_mutex);
}

void run_connection(asio::io_context& io, EventSender events,
                    std::shared_ptr<TransportShared> shared)
{
    auto connection = std::make_shared<Connection>(io, std::move(events), shared);
    shared->wake = [weak = std::weak_ptr<Connection>(connection)](Wake what) {
        if (auto c = weak.lock())
            c->notify(what);
    };
    asio::co_spawn(connection->strand(), connection->run(connection), asio::detached);
}

std::string duration_text(std::chrono::nanoseconds d)
{
    const auto ns = d.count() < 0 ? 0 : d.count();
    std::string out = std::to_string(ns / 1'000'000'000);
    if (auto frac = ns % 1'000'000'000; frac != 0) {
        // Nine digits, the leading zeros written out; the trailing ones dropped.
        std::string f = std::to_string(frac);
        f.insert(0, 9 - f.size(), '0');
        while (f.back() == '0')
            f.pop_back();
        out += '.';
        out += f;
    }
    out += 's';
    return out;
}

}  // namespace vt::hub::server
