#pragma once
// The state a transport handle shares with its connection task, and the task itself: one
// long-lived coroutine on the transport's runtime that connects to wss://host/ws, signs in,
// keeps the link alive, reconnects with back-off, writes the queued envelopes, completes
// requests and reports the rest as HubEvents. Everything of the task runs on one strand; the
// handle's threads reach it only through the locked parts below and wake().

#include "net/hub/channel.h"
#include "net/hub/envelope.h"
#include "net/hub/hub_event.h"
#include "net/hub/transport.h"

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vt::hub::server {

// Unbounded, ordered, many senders; the connection task is its one reader. It outlives every
// single connection and is closed (and emptied) when the task ends.
class OutgoingQueue {
public:
    enum class Push { Closed, First, Behind };  // First: the queue was empty
    Push push(Envelope envelope);
    void push_front(Envelope envelope);  // a write that failed goes back first
    std::optional<Envelope> try_pop();
    void close();

private:
    std::mutex mutex_;
    std::deque<Envelope> items_;
    bool closed_ = false;
};

enum class Wake { Queue, Stop };

struct TransportShared {
    TransportShared(TransportConfig config, HubEndpoint endpoint);

    const TransportConfig config;
    const HubEndpoint endpoint;

    std::mutex self_profile_mutex;
    SelfProfile self_profile;  // guarded by self_profile_mutex

    OutgoingQueue outgoing;
    std::atomic<std::uint64_t> seq{0};

    std::mutex rpc_pending_mutex;
    std::unordered_map<std::uint64_t, OneShotSender<RpcAnswer>> rpc_pending;  // guarded
    std::atomic<std::uint64_t> next_rpc_id{1};

    std::atomic<bool> stopped{false};
    // Set once by run_connection before the handle is handed out; posts to the task's strand.
    std::function<void(Wake)> wake;
};

// v 1, own peer id, the next sequence number (used up even if queuing then fails).
Envelope make_envelope(TransportShared& shared, LobbyMessage body);
// A hello from the own profile as it is at this moment, tcp_port 0.
LobbyMessage self_hello(TransportShared& shared);
std::unique_lock<std::mutex> lock_rpc_pending(TransportShared& shared);

// Starts the task on io; it ends after a stop or a hub_error, or when io is torn down. Its
// end closes the outgoing queue and the event channel.
void run_connection(boost::asio::io_context& io, EventSender events,
                    std::shared_ptr<TransportShared> shared);

// Whole seconds, then a point and the fraction's significant digits (none when it is zero),
// then "s": "60.000123s", "61s".
std::string duration_text(std::chrono::nanoseconds d);

}  // namespace vt::hub::server
