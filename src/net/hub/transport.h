#pragma once
// The lobby service's handle on the hub connection. server::start builds a runtime of its own
// (one io_context, two threads named "lobby-ws"), starts the connection task on it and returns
// a WsTransport, used through HubTransport. Every operation returns at once from any thread:
// messages are wrapped in an Envelope on the caller's thread and queued; the task writes them
// whenever the hub is reachable. Destroying the handle stops and joins its runtime; do it on a
// thread that may wait (not the GTK thread).

#include "base/result.h"
#include "net/hub/channel.h"
#include "net/hub/hub_event.h"
#include "net/hub/messages.h"
#include "net/hub/uuid.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vt::hub {

class Runtime;

namespace server {
struct TransportShared;
}

struct TransportError {
    enum class Kind { NotStarted, Io, Closed };
    Kind kind = Kind::Closed;
    std::string system_text;  // Io only: the operating system's error text

    static TransportError not_started() { return {Kind::NotStarted, {}}; }
    static TransportError io(std::string system_text) { return {Kind::Io, std::move(system_text)}; }
    static TransportError closed() { return {Kind::Closed, {}}; }

    // "transport not started", "io: " + the system's text, "send to closed channel"
    std::string text() const;
    bool operator==(const TransportError&) const = default;
};

// A value or a TransportError.
template <class T = void>
using TransportResult = ::vt::Result<T, TransportError>;

// What a session starts with. tcp_port is always 0.
struct TransportConfig {
    std::string profile_name;
    std::string avatar_id;
    std::string land_name;
    std::string token;  // the account token; empty when there is none
    Uuid peer_id{};     // a new random id for every session
    std::uint16_t tcp_port = 0;
    std::uint16_t flag_sign = 0;
    std::uint16_t avatar_index = 0;
    std::uint8_t flag_color1 = 0;
    std::uint8_t flag_color2 = 0;
    std::uint8_t difficulty = 0;
};

// The own profile that every own hello carries; replaced whole by set_self_profile. It is
// the very set of values a peer_profile_updated announces, so it is that record.
using SelfProfile = msg::PeerProfileUpdated;

// The connection's clock. Tests shrink these; the product uses the defaults.
struct Timings {
    std::chrono::nanoseconds backoff_first = std::chrono::seconds(1);
    std::chrono::nanoseconds backoff_ceiling = std::chrono::seconds(20);
    std::chrono::nanoseconds ping_period = std::chrono::seconds(20);
    std::chrono::nanoseconds silence_limit = std::chrono::seconds(45);  // longer silence drops the link
    // Resolve, TCP, TLS and WebSocket handshakes together; past it the attempt has failed.
    std::chrono::nanoseconds connect_limit = std::chrono::seconds(20);
};

// Where the hub is: "host" or "host:port" (443 when none); the URL is wss://host/ws.
struct HubEndpoint {
    std::string host;
    Timings timings{};
};

// The answer to one request: the data of an ok answer, or the hub's error text.
using RpcAnswer = std::variant<nlohmann::json, std::string>;
inline bool rpc_ok(const RpcAnswer& a) { return a.index() == 0; }

// Closes without a value when the request's connection ends before an answer; the time limit
// of the wait is the caller's.
using RpcReceiver = OneShotReceiver<RpcAnswer>;

class HubTransport {
public:
    virtual ~HubTransport() = default;

    // Queues the message; fails only once the connection task has ended.
    virtual TransportResult<> send(LobbyMessage message) = 0;
    // Replaces the own profile and queues a fresh hello (silently dropped after the end).
    virtual void set_self_profile(SelfProfile profile) = 0;
    // The reply slot exists before the request can leave; ids count from 1 per transport.
    virtual TransportResult<RpcReceiver> rpc_request(std::string method,
                                                     nlohmann::json params) = 0;
    // The receiver the first time, none afterwards.
    virtual std::optional<EventReceiver> take_event_receiver() = 0;
    // Queues bye and stops the task: connected, it writes what is queued and a close frame;
    // connecting or waiting to reconnect, it ends at once and the bye is discarded.
    virtual void shutdown() = 0;
};

class WsTransport final : public HubTransport {
public:
    ~WsTransport() override;

    TransportResult<> send(LobbyMessage message) override;
    void set_self_profile(SelfProfile profile) override;
    TransportResult<RpcReceiver> rpc_request(std::string method, nlohmann::json params) override;
    std::optional<EventReceiver> take_event_receiver() override;
    void shutdown() override;

private:
    WsTransport(std::shared_ptr<server::TransportShared> shared, EventReceiver events,
                std::unique_ptr<Runtime> runtime);

    std::shared_ptr<server::TransportShared> shared_;
    std::mutex evt_rx_mutex_;
    std::optional<EventReceiver> evt_rx_;
    std::unique_ptr<Runtime> runtime_;  // last: stopped and joined first on destruction

    friend TransportResult<std::shared_ptr<WsTransport>> start_transport(TransportConfig,
                                                                         HubEndpoint);
};

// Builds the runtime and starts the connection task; its first attempt begins at once.
TransportResult<std::shared_ptr<WsTransport>> start_transport(TransportConfig config,
                                                              HubEndpoint endpoint);

namespace server {
inline TransportResult<std::shared_ptr<WsTransport>> start(TransportConfig config,
                                                           HubEndpoint endpoint)
{
    return start_transport(std::move(config), std::move(endpoint));
}
}  // namespace server

}  // namespace vt::hub
