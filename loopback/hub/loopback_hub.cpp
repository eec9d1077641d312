// The loopback hub: its class, and the side the tests and the trial server call. Its HTTP and
// WebSocket parts are defined in loopback_hub_http.cpp and loopback_hub_ws.cpp, which read the
// class from here with VT_LOOPBACK_HUB_CLASS_ONLY defined.
#include "hub/loopback_hub.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace vt::test {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using net::awaitable;
// Awaited operations return their error code as part of a tuple instead of throwing, so the
// coroutines handle a lost link as an ordinary result.
constexpr auto use_tuple = net::as_tuple(net::use_awaitable);

// Of the hub's own sources only.
namespace loopback {

using Ws = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// One accepted connection, from its TLS handshake through plain HTTP to a possible WebSocket. It
// is held by shared_ptr because the coroutines serving it and the maps in Impl refer to it
// independently. Its fields carry no lock and belong to the hub's thread.
struct Session {
    Session(tcp::socket socket, net::ssl::context& tls)
        : ws(std::move(socket), tls), hold(ws.get_executor())
    {
    }

    Ws ws;
    net::steady_timer hold;  // a silent link waits here until it is dropped
    LoopbackHub::ClientId id = 0;
    bool silent = false;
    // Texts waiting to be sent, oldest first; enqueue adds to the back and write_loop sends them.
    std::deque<std::string> out;
    bool writing = false;
    bool close_requested = false;
    // Once set, enqueue and start_writer do nothing, so late sends to an ended link are dropped
    // quietly.
    bool gone = false;
    std::uint64_t seq = 0;  // of the hub's own envelopes on this link
};

// The kinds that on_text passes on to the other clients. Any other kind that reaches this test is
// recorded but goes no further; Rpc and Auth are handled before it.
inline bool relayed(hub::Kind k)
{
    using K = hub::Kind;
    switch (k) {
    case K::Hello: case K::Bye: case K::PeerProfileUpdated: case K::Chat: case K::ChatHistory:
    case K::RoomCreated: case K::RoomSync: case K::RoomJoined: case K::RoomLeft: case K::RoomClosed:
    case K::RoomSettingsUpdated: case K::RoomStarted:
        return true;
    default:
        return false;
    }
}

// What the tests can read about one client. The client's id is its index in Impl::records, and the
// record outlives the link, with open telling whether the link still stands.
struct Record {
    std::vector<LoopbackHub::Frame> frames;
    std::size_t pings = 0;
    bool open = true;
};

}  // namespace loopback
using namespace loopback;

// The state is split between two threads. Tests change settings through changed() and read
// snapshots under mu, while anything that touches a session is posted to ioc and runs on the hub's
// thread. No lock guards the session maps, so they must not be touched from elsewhere.
struct LoopbackHub::Impl {
    explicit Impl(const CertPair& cert) : tls(server_context(cert)), acceptor(ioc) {}

    // Declared first because the acceptor is built on it and the sessions' sockets use it; it is
    // therefore also destroyed after them.
    net::io_context ioc;
    net::ssl::context tls;
    tcp::acceptor acceptor;

    // Shared with the test's thread, under mu. Every change bumps version.
    mutable std::mutex mu;
    mutable std::condition_variable cv;
    // Lets wait() notice a change that falls between checking its condition and going to sleep.
    std::uint64_t version = 0;
    std::vector<Record> records;
    std::size_t refused = 0;
    RpcHandler rpc_handler;
    EnvelopeHook envelope_hook;
    ClosedHook closed_hook;
    AuthHandler auth_handler;
    bool record = true;
    std::optional<hub::msg::HubError> refusal;
    bool refuse_connects = false;
    bool silent = false;
    bool echo = false;
    bool peer_list_on_hello = false;
    std::map<std::string, HttpHandler> routes;
    std::vector<HttpRequest> http_log;
    std::size_t tls_count = 0;

    // The hub's thread only.
    std::map<ClientId, std::shared_ptr<Session>> sessions;
    // Holds one entry per client id, so a second hello from the same client replaces its first.
    std::map<ClientId, hub::WirePeer> peers;  // who said hello, for peer_list
    std::map<std::size_t, std::shared_ptr<Session>> links;  // every open TLS connection

    std::thread thread;  // depends-on: everything above
    // Fulfilled when ioc.run() returns, which gives the destructor something it can wait on with a
    // time limit; a plain join has none.
    std::promise<void> finished;

    // A copy of a hook, taken under the lock, to call without it.
    template <class T>
    T locked(const T& hook) const
    {
        // The mutex is not recursive, so a hook called under it would deadlock as soon as it used
        // one of the hub's locking methods.
        std::lock_guard lock(mu);
        return hook;
    }

    template <class F>
    void changed(F&& f)
    {
        {
            // The callback runs with mu held and must not lock it again. The waiters are woken
            // after the unlock, so they do not wake only to block on the mutex.
            std::lock_guard lock(mu);
            f();
            ++version;
        }
        cv.notify_all();
    }

    awaitable<void> accept_loop()
    {
        for (;;) {
            auto [ec, socket] = co_await acceptor.async_accept(use_tuple);
            // Closing the acceptor is what ends this loop; any other accept error concerns one
            // connection and the loop goes on.
            if (ec == net::error::operation_aborted || !acceptor.is_open()) co_return;
            if (ec) continue;
            bool refuse;
            {
                std::lock_guard lock(mu);
                refuse = refuse_connects;
            }
            if (refuse) {
                // The TCP connection is accepted and then closed before any TLS, so the client
                // sees it end during its handshake. Such connections count in refused only, not in
                // tls_count.
                socket.close();
                changed([&] { ++refused; });
                continue;
            }
            // Each connection gets its own coroutine, so a slow handshake does not hold up the
            // next accept.
            net::co_spawn(ioc, run_session(std::move(socket)), net::detached);
        }
    }

    // One TLS connection: HTTP requests by path until one upgrades to the WebSocket at "/ws".
    awaitable<void> run_session(tcp::socket socket)
    {
        // As the launcher's own side does: small frames go out at once instead of waiting
        // behind delayed acknowledgements.
        boost::system::error_code nodelay_ec;
        socket.set_option(tcp::no_delay(true), nodelay_ec);
        auto s = std::make_shared<Session>(std::move(socket), tls);
        auto& tcp_layer = beast::get_lowest_layer(s->ws);
        // Bounds the handshake alone. The limit is lifted afterwards, since an open link may
        // rightly stay idle for longer.
        tcp_layer.expires_after(std::chrono::seconds(10));
        if (auto [ec] = co_await s->ws.next_layer().async_handshake(net::ssl::stream_base::server, use_tuple); ec)
            co_return;
        tcp_layer.expires_never();
        std::size_t link = 0;
        // Link numbers count from zero in the order the handshakes finish: the first link is 0 and
        // leaves tls_count at 1. A failed handshake takes no number.
        changed([&] { link = tls_count++; });
        // Registered for as long as it is served, so the destructor can also close links that
        // never became WebSockets.
        links[link] = s;
        co_await serve_link(s, link);
        links.erase(link);
    }

    awaitable<void> serve_link(std::shared_ptr<Session> s, std::size_t link)
    {
        // Kept across requests, because one read may bring in bytes of the next request, which
        // would be lost with a fresh buffer.
        beast::flat_buffer buffer;
        for (;;) {
            auto read = co_await read_request(s->ws.next_layer(), buffer);
            if (!read) co_return;
            auto& [req, raw] = *read;
            // An upgrade request for another path is answered as ordinary HTTP. After a WebSocket
            // has run, the link cannot return to HTTP, so serving ends.
            if (websocket::is_upgrade(req) && req.target() == "/ws") {
                co_await run_websocket(s, std::move(req));
                co_return;
            }
            if (!co_await answer_http(s, link, req, std::move(raw))) co_return;
            if (!req.keep_alive()) co_return;
        }
    }

    // A request and its bytes as they came; none when the link ended or sent no HTTP.
    static awaitable<std::optional<std::pair<http::request<http::string_body>, std::string>>> read_request(
        beast::ssl_stream<beast::tcp_stream>& stream, beast::flat_buffer& buffer);

    // False when the connection is to end.
    awaitable<bool> answer_http(const std::shared_ptr<Session>& s, std::size_t link,
                                const http::request<http::string_body>& req, std::string raw);

    // The head, then the body as the answer says: in pieces, cut short, or held back.
    awaitable<bool> write_in_pieces(const std::shared_ptr<Session>& s, http::response<http::string_body>& res,
                                    const HttpAnswer& answer);

    awaitable<void> run_websocket(std::shared_ptr<Session> s, http::request<http::string_body> req);

    // Handles one text from a client in a fixed order: record it, let the envelope hook veto it,
    // then answer an Rpc, check an Auth or relay the rest. Relaying sends the text exactly as
    // received, not a re-encoded envelope.
    void on_text(const std::shared_ptr<Session>& s, std::string text)
    {
        auto env = hub::Envelope::from_json(text);
        // Text that does not parse leaves this empty; the frame is still recorded, so a test can
        // see it, and then ignored.
        std::optional<hub::Envelope> envelope;
        if (env) envelope = std::move(env).value();
        changed([&] {
            if (record) records[s->id].frames.push_back({text, envelope});
        });
        if (!envelope) return;
        const auto& body = envelope->body;
        // A hook that returns false swallows the envelope: it is in the record, but it is neither
        // answered nor relayed.
        if (auto hook = locked(envelope_hook); hook && !hook(s->id, *envelope)) return;

        if (auto* rpc = std::get_if<hub::msg::Rpc>(&body)) {
            answer_rpc(s, *rpc);
            return;
        }
        if (body.kind() == hub::Kind::Auth) {
            std::optional<hub::msg::HubError> refuse;
            {
                std::lock_guard lock(mu);
                refuse = refusal;
            }
            // A refusal set by refuse_sign_in wins, and the handler is asked only when there is
            // none. With neither, the sign-in passes and nothing is sent back from here.
            if (!refuse)
                if (auto check = locked(auth_handler)) refuse = check(s->id, std::get<hub::msg::Auth>(body));
            if (refuse) {
                send_own(s, *refuse);
                // The error is queued before the close is requested, so the client can read the
                // reason before the link ends.
                s->close_requested = true;
                start_writer(s);
            }
            return;
        }
        if (!relayed(body.kind())) return;
        if (auto* hello = std::get_if<hub::msg::Hello>(&body)) {
            peers[s->id] = hub::WirePeer{envelope->from, hello->profile_name, hello->avatar_id,
                                         hello->flag_color1, hello->flag_color2, hello->flag_sign,
                                         hello->land_name, hello->avatar_index, hello->difficulty};
        }
        bool to_sender;
        {
            std::lock_guard lock(mu);
            to_sender = echo;
        }
        // With clients 0, 1 and 2, a chat from 1 goes to 0 and 2, and to 1 as well when echo is
        // on. Silent links get nothing.
        for (auto& [id, other] : sessions)
            if ((other != s || to_sender) && !other->silent) enqueue(other, text);
        if (body.kind() == hub::Kind::Hello) {
            bool list;
            {
                std::lock_guard lock(mu);
                list = peer_list_on_hello;
            }
            if (list) {
                // The sender was stored in peers above, so the list it receives includes itself.
                hub::msg::PeerList pl;
                for (auto& [id, p] : peers) pl.peers.push_back(p);
                send_own(s, pl);
            }
        }
    }

    void answer_rpc(const std::shared_ptr<Session>& s, const hub::msg::Rpc& rpc)
    {
        RpcHandler handler;
        {
            std::lock_guard lock(mu);
            handler = rpc_handler;
        }
        // Three outcomes: without a handler the call fails as an unknown method, a handler's reply
        // is sent under the call's id, and an empty reply sends nothing, which leaves the caller
        // waiting.
        std::optional<RpcReply> reply;
        if (handler) reply = handler(s->id, rpc);
        else reply = RpcReply{false, nullptr, "unknown method: " + rpc.method};
        if (reply) send_own(s, hub::msg::RpcResult{rpc.id, reply->ok, reply->data, reply->error});
    }

    void send_own(const std::shared_ptr<Session>& s, const hub::LobbyMessage& m)
    {
        // Only the hub's own envelopes advance seq, starting from 0 on each link; relayed and raw
        // texts keep whatever number they carry.
        enqueue(s, hub::Envelope{1, hub::Uuid{}, s->seq++, m}.to_json());
    }

    void enqueue(const std::shared_ptr<Session>& s, std::string text)
    {
        if (s->gone) return;
        s->out.push_back(std::move(text));
        start_writer(s);
    }

    void start_writer(const std::shared_ptr<Session>& s)
    {
        // Calling this again is harmless. The flag is set before the coroutine is spawned, so a
        // second call cannot start a second writer, and a stream allows only one write at a time.
        if (s->writing || s->gone) return;
        s->writing = true;
        net::co_spawn(ioc, write_loop(s), net::detached);
    }

    // One write in flight per link; a requested close goes after what is queued.
    awaitable<void> write_loop(std::shared_ptr<Session> s);

    // Cuts the link without a WebSocket or TLS goodbye. Errors are ignored, so closing twice does
    // no harm, and cancelling hold wakes a silent link that would otherwise keep waiting.
    void hard_close(const std::shared_ptr<Session>& s)
    {
        beast::error_code ec;
        beast::get_lowest_layer(s->ws).socket().shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(s->ws).socket().close(ec);
        s->hold.cancel();
    }

    // Null when the id has no entry in sessions; the posted actions below then do nothing.
    std::shared_ptr<Session> session(ClientId id)
    {
        auto it = sessions.find(id);
        return it == sessions.end() ? nullptr : it->second;
    }

    template <class F>
    void post(F f)
    {
        net::post(ioc, std::move(f));
    }

    // The version is noted before the condition is checked, without the lock. If it reads 7, the
    // condition is false and a change makes it 8 before the sleep, the wait returns at once and
    // the condition is checked again.
    bool wait(const std::function<bool()>& condition, Timeout timeout) const
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            std::uint64_t seen;
            {
                std::lock_guard lock(mu);
                seen = version;
            }
            if (condition()) return true;
            bool changed;
            {
                std::unique_lock lock(mu);
                changed = cv.wait_until(lock, deadline, [&] { return version != seen; });
            }
            // The condition reads the hub's snapshots, which take the same lock.
            if (!changed)
                return condition();
        }
    }
};

#ifndef VT_LOOPBACK_HUB_CLASS_ONLY
LoopbackHub::LoopbackHub(const TestCa& ca) : LoopbackHub(ca, Options{}) {}

namespace {

// Any kind other than the three named falls through to the self-signed certificate, which the test
// CA did not issue.
CertPair cert_for(const TestCa& ca, LoopbackHub::Cert kind)
{
    using Cert = LoopbackHub::Cert;
    return kind == Cert::Good        ? ca.issue_loopback()
           : kind == Cert::WrongHost ? ca.issue_wrong_host()
           : kind == Cert::Expired   ? ca.issue_expired_loopback()
                                     : TestCa::self_signed_loopback();
}

}  // namespace

LoopbackHub::LoopbackHub(const TestCa& ca, Options options) : LoopbackHub(cert_for(ca, options.cert), options) {}

// The thread starts last, so the setup before it needs no lock. The socket is already listening by
// then, so a client that connects as soon as the constructor returns is queued by the kernel.
LoopbackHub::LoopbackHub(const CertPair& cert, Options options)
{
    impl_ = std::make_unique<Impl>(cert);
    impl_->record = options.record;
    tcp::endpoint ep(net::ip::make_address("127.0.0.1"), options.port);
    impl_->acceptor.open(ep.protocol());
    // Lets a new hub take over a fixed port while old connections on it are still in TIME_WAIT.
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(ep);
    impl_->acceptor.listen();
    // Read back from the socket, because port 0 asks the kernel to choose one.
    port_ = impl_->acceptor.local_endpoint().port();
    // Gives ioc its first work; without it run() would return at once.
    net::co_spawn(impl_->ioc, impl_->accept_loop(), net::detached);
    impl_->thread = std::thread([impl = impl_.get()] {
        impl->ioc.run();
        impl->finished.set_value();
    });
}

// Closing the acceptor and every link makes the coroutines finish, so ioc runs out of work and
// run() returns by itself. Only if that takes over three seconds is the loop stopped. The join
// comes before impl_ is freed, since the thread uses a raw pointer to it.
LoopbackHub::~LoopbackHub()
{
    auto done = impl_->finished.get_future();
    impl_->post([impl = impl_.get()] {
        beast::error_code ec;
        impl->acceptor.close(ec);
        for (auto& [id, s] : impl->links) impl->hard_close(s);
    });
    // A client stuck half-way through its TLS handshake would hold the loop for its timeout.
    if (done.wait_for(std::chrono::seconds(3)) != std::future_status::ready) impl_->ioc.stop();
    impl_->thread.join();
}

std::string LoopbackHub::host() const { return "127.0.0.1:" + std::to_string(port_); }
std::string LoopbackHub::url() const { return "wss://" + host() + "/ws"; }

// Counts every client with a record, including those whose link has closed.
std::size_t LoopbackHub::client_count() const
{
    std::lock_guard lock(impl_->mu);
    return impl_->records.size();
}

std::vector<LoopbackHub::Frame> LoopbackHub::frames(ClientId client) const
{
    std::lock_guard lock(impl_->mu);
    return client < impl_->records.size() ? impl_->records[client].frames : std::vector<Frame>{};
}

// Frames that did not parse are left out, so an index here may differ from the index in frames().
std::vector<hub::Envelope> LoopbackHub::envelopes(ClientId client) const
{
    std::vector<hub::Envelope> out;
    for (auto& f : frames(client))
        if (f.envelope) out.push_back(*f.envelope);
    return out;
}

std::size_t LoopbackHub::pings(ClientId client) const
{
    std::lock_guard lock(impl_->mu);
    return client < impl_->records.size() ? impl_->records[client].pings : 0;
}

bool LoopbackHub::is_open(ClientId client) const
{
    std::lock_guard lock(impl_->mu);
    return client < impl_->records.size() && impl_->records[client].open;
}

std::optional<LoopbackHub::ClientId> LoopbackHub::client_named(const std::string& profile_name) const
{
    std::lock_guard lock(impl_->mu);
    // Searches from the newest client down, so after a reconnect the latest link wins; with three
    // records it visits 2, 1, 0. The hello is looked up in the recorded frames, so this finds
    // nobody when recording is off.
    for (ClientId id = impl_->records.size(); id-- > 0;) {
        const Record& r = impl_->records[id];
        if (!r.open) continue;
        for (const auto& f : r.frames) {
            const auto* hello = f.envelope ? std::get_if<hub::msg::Hello>(&f.envelope->body) : nullptr;
            if (hello && hello->profile_name == profile_name) return id;
        }
    }
    return std::nullopt;
}

std::size_t LoopbackHub::refused_count() const
{
    std::lock_guard lock(impl_->mu);
    return impl_->refused;
}

bool LoopbackHub::wait_for_clients(std::size_t count, Timeout timeout) const
{
    return impl_->wait([&] { return client_count() >= count; }, timeout);
}

// The from argument is an index into the client's frames: passing the count seen so far skips
// older messages of the same kind. The result is empty on timeout.
std::optional<hub::Envelope> LoopbackHub::wait_for_kind(ClientId client, hub::Kind kind, Timeout timeout,
                                                        std::size_t from) const
{
    std::optional<hub::Envelope> hit;
    impl_->wait(
        [&] {
            auto f = frames(client);
            for (std::size_t i = from; i < f.size(); ++i) {
                if (f[i].envelope && f[i].envelope->body.kind() == kind) {
                    hit = f[i].envelope;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return hit;
}

bool LoopbackHub::wait_for_frames(ClientId client, std::size_t count, Timeout timeout) const
{
    return impl_->wait([&] { return frames(client).size() >= count; }, timeout);
}

bool LoopbackHub::wait_closed(ClientId client, Timeout timeout) const
{
    // is_open is also false for an id that has not connected yet, so the count is checked first to
    // avoid taking that for a closed link.
    return impl_->wait([&] { return client < client_count() && !is_open(client); }, timeout);
}

// The condition is checked again only when the hub's state changes and at the deadline, so a
// change outside the hub may be noticed late.
bool LoopbackHub::wait_until(const std::function<bool()>& condition, Timeout timeout) const
{
    return impl_->wait(condition, timeout);
}

void LoopbackHub::set_http_route(std::string prefix, HttpHandler handler)
{
    // Setting the same prefix again replaces its handler.
    impl_->changed([&] { impl_->routes[std::move(prefix)] = std::move(handler); });
}

std::vector<LoopbackHub::HttpRequest> LoopbackHub::http_requests() const
{
    std::lock_guard lock(impl_->mu);
    return impl_->http_log;
}

std::size_t LoopbackHub::tls_connections() const
{
    std::lock_guard lock(impl_->mu);
    return impl_->tls_count;
}

bool LoopbackHub::wait_for_http_requests(std::size_t count, Timeout timeout) const
{
    return impl_->wait([&] { return http_requests().size() >= count; }, timeout);
}

void LoopbackHub::set_rpc_handler(RpcHandler handler)
{
    // A call already under way finishes with its own copy of the old handler.
    impl_->changed([&] { impl_->rpc_handler = std::move(handler); });
}

void LoopbackHub::set_envelope_hook(EnvelopeHook hook)
{
    impl_->changed([&] { impl_->envelope_hook = std::move(hook); });
}

void LoopbackHub::set_closed_hook(ClosedHook hook)
{
    impl_->changed([&] { impl_->closed_hook = std::move(hook); });
}

void LoopbackHub::set_auth_handler(AuthHandler handler)
{
    impl_->changed([&] { impl_->auth_handler = std::move(handler); });
}

void LoopbackHub::refuse_sign_in(std::string code, std::string message)
{
    // Stays in force for every later sign-in until accept_sign_in clears it.
    impl_->changed([&] { impl_->refusal = hub::msg::HubError{std::move(code), std::move(message)}; });
}

void LoopbackHub::accept_sign_in()
{
    impl_->changed([&] { impl_->refusal.reset(); });
}

void LoopbackHub::set_refuse_connects(bool refuse)
{
    // Affects new connections only; open links stay up.
    impl_->changed([&] { impl_->refuse_connects = refuse; });
}

void LoopbackHub::set_silent(bool silent)
{
    impl_->changed([&] { impl_->silent = silent; });
}

void LoopbackHub::set_echo(bool echo)
{
    impl_->changed([&] { impl_->echo = echo; });
}

void LoopbackHub::set_peer_list_on_hello(bool send)
{
    impl_->changed([&] { impl_->peer_list_on_hello = send; });
}

void LoopbackHub::send(ClientId client, const hub::LobbyMessage& message)
{
    // Returns before anything is sent, so the message is captured by copy. The client is looked up
    // when the posted work runs, not at the call.
    impl_->post([impl = impl_.get(), client, message] {
        if (auto s = impl->session(client)) impl->send_own(s, message);
    });
}

void LoopbackHub::send_raw(ClientId client, std::string text)
{
    // The text is not checked or wrapped, so a test can send malformed input.
    impl_->post([impl = impl_.get(), client, text = std::move(text)]() mutable {
        if (auto s = impl->session(client)) impl->enqueue(s, std::move(text));
    });
}

void LoopbackHub::broadcast_raw(std::string text)
{
    impl_->post([impl = impl_.get(), text = std::move(text)] {
        for (auto& [id, s] : impl->sessions)
            if (!s->silent) impl->enqueue(s, text);
    });
}

void LoopbackHub::relay_raw(ClientId from, std::string text)
{
    // Does the job of the relay in on_text for a text the test supplies, but leaves out the given
    // client whether or not echo is on.
    impl_->post([impl = impl_.get(), from, text = std::move(text)] {
        for (auto& [id, s] : impl->sessions)
            if (id != from && !s->silent) impl->enqueue(s, text);
    });
}

void LoopbackHub::broadcast(const hub::LobbyMessage& message)
{
    impl_->post([impl = impl_.get(), message] {
        // Builds a separate envelope for each link, because each has its own sequence counter.
        for (auto& [id, s] : impl->sessions) impl->send_own(s, message);
    });
}

void LoopbackHub::drop(ClientId client)
{
    impl_->post([impl = impl_.get(), client] {
        if (auto s = impl->session(client)) impl->hard_close(s);
    });
}

void LoopbackHub::close(ClientId client)
{
    impl_->post([impl = impl_.get(), client] {
        if (auto s = impl->session(client)) {
            // Unlike drop, this lets the writer send what is queued first. The writer is started
            // in case it is idle, since an idle link would not notice the request.
            s->close_requested = true;
            impl->start_writer(s);
        }
    });
}

void LoopbackHub::drop_all()
{
    impl_->post([impl = impl_.get()] {
        // The coroutines woken by these closes run only after this handler returns, so the map
        // does not change during the loop.
        for (auto& [id, s] : impl->sessions) impl->hard_close(s);
    });
}

#endif  // VT_LOOPBACK_HUB_CLASS_ONLY

}  // namespace vt::test
