#pragma once
// LoopbackHub: a lobby hub for tests. A WebSocket server over TLS on 127.0.0.1 (port 0) at
// the path "/ws", behaving as the launcher relies on the real hub to behave:
//  - relays hello, bye, peer_profile_updated, chat, chat_history and the seven room kinds to
//    every other client, byte for byte, so `from` is the sender's;
//  - answers every rpc through a handler the test sets (or stays silent);
//  - sends its own peer_list, nick_changed, dm_push, rpc_result and hub_error with the nil
//    UUID as `from` (the real hub's value is not known, so nothing may rely on it);
//  - answers pings (the WebSocket layer does it while the link is read);
//  - refuses a sign-in with hub_error when told to.
// Everything each client sends is recorded, and the wait_* helpers wait with a deadline.
//
// The same TLS port serves plain HTTP requests by path, with keep-alive: a request under a
// route's prefix ("/api/" for the account server) goes to that route's scripted handler,
// anything else but the WebSocket upgrade at "/ws" is answered 404. HTTP requests and TLS
// connections are recorded too.
//
// The local trial server runs on this same hub (tools/local_server): it presents its own
// certificate, records nothing and follows the links through the hooks below.
//
// The hub runs on its own thread with one io_context. Every public method may be called from
// any thread; handlers set by the test run on the hub's thread and must not block.

#include "tls/test_ca.h"

#include "net/hub/envelope.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt::test {

class LoopbackHub {
public:
    enum class Cert {
        Good,        // signed by the test CA for 127.0.0.1 and localhost
        SelfSigned,  // right names, untrusted issuer
        WrongHost,   // signed by the test CA, for another host name
        Expired,     // signed by the test CA for the right names, validity ended yesterday
    };
    struct Options {
        Cert cert = Cert::Good;
        // 0: any free port. The end-to-end build of the launcher has its port fixed at
        // configure time, so the hub that serves it listens there.
        std::uint16_t port = 0;
        // Keep every frame and HTTP request for the snapshots below. A long-running server
        // turns it off; the wait_* helpers then see no frames.
        bool record = true;
    };

    using ClientId = std::size_t;  // 0, 1, 2, ... in the order WebSocket handshakes complete
    using Timeout = std::chrono::milliseconds;
    static constexpr Timeout DefaultTimeout{5000};

    explicit LoopbackHub(const TestCa& ca);
    LoopbackHub(const TestCa& ca, Options options);
    LoopbackHub(const CertPair& cert, Options options);  // presents cert, whatever options.cert says
    ~LoopbackHub();  // drops every link and joins the hub's thread
    LoopbackHub(const LoopbackHub&) = delete;
    LoopbackHub& operator=(const LoopbackHub&) = delete;

    std::uint16_t port() const { return port_; }
    std::string host() const;  // "127.0.0.1:PORT"
    std::string url() const;   // "wss://127.0.0.1:PORT/ws"

    // ---- what the hub saw (snapshots) ----

    struct Frame {
        std::string text;                       // the text frame as received
        std::optional<hub::Envelope> envelope;  // when the text was a readable envelope
    };
    std::size_t client_count() const;  // handshakes completed so far, closed links included
    std::vector<Frame> frames(ClientId client) const;
    std::vector<hub::Envelope> envelopes(ClientId client) const;  // the readable ones
    std::size_t pings(ClientId client) const;
    bool is_open(ClientId client) const;
    std::size_t refused_count() const;  // connects turned away by set_refuse_connects
    // The newest open link whose hello carried that profile name (where the real hub delivers
    // what is addressed to a name).
    std::optional<ClientId> client_named(const std::string& profile_name) const;

    // ---- waiting (false / none when the deadline passed first) ----

    bool wait_for_clients(std::size_t count, Timeout timeout = DefaultTimeout) const;
    // The first envelope of that kind from the client, counting from its frame number `from`.
    std::optional<hub::Envelope> wait_for_kind(ClientId client, hub::Kind kind,
                                               Timeout timeout = DefaultTimeout,
                                               std::size_t from = 0) const;
    bool wait_for_frames(ClientId client, std::size_t count, Timeout timeout = DefaultTimeout) const;
    bool wait_closed(ClientId client, Timeout timeout = DefaultTimeout) const;
    // Any condition over the snapshots; checked after every change the hub records.
    bool wait_until(const std::function<bool()>& condition, Timeout timeout = DefaultTimeout) const;

    // ---- plain HTTP ----

    struct HttpRequest {
        std::size_t connection = 0;  // the TLS connection it came on, in handshake order
        std::string method;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
        std::string body;
        std::string raw;  // the request's bytes as received, head and body
    };
    struct HttpAnswer {
        enum class Kind {
            Reply,      // status, content type (none when empty), headers and body after `delay`
            BlackHole,  // the request is read and never answered; the link stays open
            Close,      // the connection is closed without an answer
        };
        Kind kind = Kind::Reply;
        unsigned status = 200;
        std::string content_type = "application/json";
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        std::chrono::milliseconds delay{0};
        // How a Reply's body goes out: in pieces of piece_size bytes (0: at once), piece_delay
        // apart; the connection is cut after drop_after bytes of it; stall_after_head sends the
        // head and then nothing more, keeping the link open.
        std::size_t piece_size = 0;
        std::chrono::milliseconds piece_delay{0};
        std::optional<std::size_t> drop_after;
        bool stall_after_head = false;
    };
    using HttpHandler = std::function<HttpAnswer(const HttpRequest&)>;
    // Requests whose target starts with `prefix` go to `handler` (the longest prefix wins).
    void set_http_route(std::string prefix, HttpHandler handler);

    std::vector<HttpRequest> http_requests() const;  // every routed request, in arrival order
    std::size_t tls_connections() const;            // TLS handshakes completed, any path
    bool wait_for_http_requests(std::size_t count, Timeout timeout = DefaultTimeout) const;

    // ---- scripting ----

    struct RpcReply {
        bool ok = true;
        nlohmann::json data;
        std::string error;
    };
    // Returns the answer, or none to stay silent. Without a handler every rpc is answered
    // with ok false and the error "unknown method: " + method.
    using RpcHandler = std::function<std::optional<RpcReply>(ClientId, const hub::msg::Rpc&)>;
    void set_rpc_handler(RpcHandler handler);

    // Called for every readable envelope a client sends, before it is relayed or answered;
    // false drops it (recorded, but neither relayed nor answered).
    using EnvelopeHook = std::function<bool(ClientId, const hub::Envelope&)>;
    void set_envelope_hook(EnvelopeHook hook);
    // Called once a WebSocket link has ended.
    using ClosedHook = std::function<void(ClientId)>;
    void set_closed_hook(ClosedHook hook);
    // Decides each auth the refusal below lets through: an error refuses it as that does.
    using AuthHandler = std::function<std::optional<hub::msg::HubError>(ClientId, const hub::msg::Auth&)>;
    void set_auth_handler(AuthHandler handler);

    // From now on an auth is answered with hub_error {code, message} and the link is closed.
    void refuse_sign_in(std::string code, std::string message);
    void accept_sign_in();

    void set_refuse_connects(bool refuse);    // accept TCP, then close it before TLS
    void set_silent(bool silent);             // links accepted from now on are never read: no
                                              // pongs, no relaying, nothing recorded
    void set_echo(bool echo);                 // relayed frames also go back to their sender
    void set_peer_list_on_hello(bool send);   // answer each hello with the peers said hello so far

    void send(ClientId client, const hub::LobbyMessage& message);  // from the nil UUID
    void send_raw(ClientId client, std::string text);
    void broadcast_raw(std::string text);  // to every open link
    void relay_raw(ClientId from, std::string text);  // to every open link but `from`, as relayed
    void broadcast(const hub::LobbyMessage& message);  // to every open link
    void drop(ClientId client);   // close the TCP connection, no close frame
    void close(ClientId client);  // WebSocket close frame
    void drop_all();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
};

}  // namespace vt::test
