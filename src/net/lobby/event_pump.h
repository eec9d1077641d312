#pragma once
// The event pump: applies what the hub connection reports to the session's lobby state and
// the local database, answers arriving peers with the own rooms and the chat backlog, and
// emits the page events. It runs on the session's "lobby-event-pum" thread until the event
// channel closes and never takes the service's inner lock: "state", "fatal" and "db" are
// taken one at a time, except that a received chat history looks up avatars in "db" while
// holding "state".

#include "db/db.h"
#include "net/hub/hub_event.h"
#include "net/hub/messages.h"
#include "net/hub/transport.h"
#include "net/lobby/session_parts.h"

#include <chrono>
#include <deque>
#include <memory>
#include <set>
#include <utility>
#include <string>

namespace vt::lobby {

// What the pump remembers between events: the peers that had the chat backlog within the
// backlog interval, oldest first, and the same as a set. Only the pump's thread uses it.
struct PumpMemory {
    std::deque<std::pair<std::chrono::steady_clock::time_point, Uuid>> backlog_order;
    std::set<Uuid> backlog_sent;
};

// The pump's own references to the session's parts.
struct PumpContext {
    SessionEvents events;
    std::shared_ptr<StateCell> state;
    std::shared_ptr<hub::HubTransport> transport;  // may be null: nothing is sent then
    db::Db db;
    std::shared_ptr<FatalCell> fatal;
    Uuid self_id{};
    std::string self_name;  // the owner of private messages and relations
    RoomChatMirror mirror;  // may be unset
    // "lobby:players" and "lobby:rooms" go out this long after the first change that waits
    // (the few messages of one room action or of a reconnect make one push), and while the
    // lobby is busy at most once in `busy_list_push_interval`; always with the state as it is
    // then, however many events changed them. A list on screen lags the lobby by the longer
    // of the two at most.
    std::chrono::milliseconds list_push_interval{100};
    std::chrono::milliseconds busy_list_push_interval{1000};
    // A peer's hello fetches the chat backlog again only after this long (its room_sync of
    // the own rooms goes every time: a peer that reconnects has dropped them).
    std::chrono::milliseconds backlog_interval{30000};
    std::shared_ptr<PumpMemory> memory = std::make_shared<PumpMemory>();
};

// Returns when the channel has closed.
void run_event_pump(const PumpContext& ctx, hub::EventReceiver& events);

void handle_event(const PumpContext& ctx, hub::HubEvent event);

// What one wake-up took from the channel, in order. The global chat lines among the events
// are stored in one transaction; each line is shown after that store; the lists the events
// changed go out once, at the end.
void handle_events(const PumpContext& ctx, std::deque<hub::HubEvent> events);

// One hub message another peer sent (`sender` is its envelope's peer id).
void handle_hub_message(const PumpContext& ctx, const Uuid& sender, hub::LobbyMessage message);

// "[net] hub rejected" rule: the message, or "Сервер отклонил вход (" + code + ")" when empty.
std::string rejection_text(const std::string& code, const std::string& message);

}  // namespace vt::lobby
