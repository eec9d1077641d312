/*
 * Starts the hub connection and turns calls on the handle into queued envelopes for the connection
 * task. The handle and the task meet in TransportShared, which holds the outgoing queue, the own
 * profile, the pending requests and the stop flag. Calls put an envelope in the queue and wake the
 * task if needed; events come back through a channel whose receiver is handed out once. Requests
 * also leave a one-shot sender in the pending map, keyed by request id.
 */
#include "net/hub/transport.h"

#include "net/hub/connection.h"
#include "net/hub/runtime.h"

namespace vt::hub {

std::string TransportError::text() const
{
    switch (kind) {
    case Kind::NotStarted:
        return "transport not started";
    case Kind::Io:
        return "io: " + system_text;
    case Kind::Closed:
        break;
    }
    return "send to closed channel";
}

TransportResult<std::shared_ptr<WsTransport>> start_transport(TransportConfig config,
                                                              HubEndpoint endpoint)
{
    // Started first, so that a thread failure returns before any channel or shared state exists.
    auto runtime = Runtime::start("lobby-ws", 2);
    if (!runtime)
        return TransportError::io(runtime.error().text);
    auto [events_tx, events_rx] = make_channel<HubEvent>();
    auto shared = std::make_shared<server::TransportShared>(std::move(config), std::move(endpoint));
    server::run_connection((*runtime)->context(), std::move(events_tx), shared);
    return std::shared_ptr<WsTransport>(
        new WsTransport(std::move(shared), std::move(events_rx), std::move(runtime.value())));
}

WsTransport::WsTransport(std::shared_ptr<server::TransportShared> shared, EventReceiver events,
                         std::unique_ptr<Runtime> runtime)
    : shared_(std::move(shared)), evt_rx_(std::move(events)), runtime_(std::move(runtime))
{
}

// Defined here because the header only declares Runtime, and unique_ptr needs the complete type to
// delete it.
WsTransport::~WsTransport() = default;

namespace {

// Queues and wakes the task when it may be waiting for the queue.
bool enqueue(server::TransportShared& shared, Envelope envelope)
{
    // Only the push that reports First wakes the task; a message that lands behind another relies
    // on the wake already given.
    switch (shared.outgoing.push(std::move(envelope))) {
    case server::OutgoingQueue::Push::Closed:
        return false;
    case server::OutgoingQueue::Push::First:
        shared.wake(server::Wake::Queue);
        break;
    case server::OutgoingQueue::Push::Behind:
        break;
    }
    return true;
}

}  // namespace

TransportResult<> WsTransport::send(LobbyMessage message)
{
    if (!enqueue(*shared_, server::make_envelope(*shared_, std::move(message))))
        return TransportError::closed();
    return {};
}

void WsTransport::set_self_profile(SelfProfile profile)
{
    {
        // The profile is stored before the hello is built, so the queued hello carries the new
        // values.
        std::lock_guard lock(shared_->self_profile_mutex);
        shared_->self_profile = std::move(profile);
    }
    (void)enqueue(*shared_, server::make_envelope(*shared_, server::self_hello(*shared_)));
}

TransportResult<RpcReceiver> WsTransport::rpc_request(std::string method, nlohmann::json params)
{
    // The atomic increment gives concurrent callers different ids.
    const std::uint64_t id = shared_->next_rpc_id.fetch_add(1);
    auto [slot_tx, slot_rx] = make_one_shot<RpcAnswer>();
    {
        auto lock = server::lock_rpc_pending(*shared_);
        shared_->rpc_pending[id] = std::move(slot_tx);
    }
    msg::Rpc rpc{id, std::move(method), std::move(params)};
    // A closed queue means no answer will come, so the slot is taken back. It is looked up again
    // because the entry may have gone in the meantime.
    if (!enqueue(*shared_, server::make_envelope(*shared_, std::move(rpc)))) {
        // Declared before the lock and therefore destroyed after it.
        std::optional<OneShotSender<RpcAnswer>> gone;  // closed outside the lock
        auto lock = server::lock_rpc_pending(*shared_);
        if (auto it = shared_->rpc_pending.find(id); it != shared_->rpc_pending.end()) {
            gone.emplace(std::move(it->second));
            shared_->rpc_pending.erase(it);
        }
        return TransportError::closed();
    }
    return std::move(slot_rx);
}

std::optional<EventReceiver> WsTransport::take_event_receiver()
{
    std::lock_guard lock(evt_rx_mutex_);
    std::optional<EventReceiver> out = std::move(evt_rx_);
    // Moving out of an optional leaves it engaged, so without the reset a second call would return
    // a moved-from receiver.
    evt_rx_.reset();
    return out;
}

void WsTransport::shutdown()
{
    (void)enqueue(*shared_, server::make_envelope(*shared_, msg::Bye{}));
    // Set after the bye is queued, so a task that sees the stop can still find the bye in the
    // queue.
    shared_->stopped.exchange(true);
    shared_->wake(server::Wake::Stop);
}

}  // namespace vt::hub
