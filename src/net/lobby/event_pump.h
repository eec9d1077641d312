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
#include "net/hub/sender_budget.h"
#include "net/hub/transport.h"
#include "net/lobby/session_parts.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <tuple>

namespace vt::lobby {

// Chat lines one sender may put into the lobby: a few a second, with a small burst (a line
// typed while the previous ones are still read). A received history costs one of them.
inline constexpr hub::BudgetRate ChatLineRate{3, 6};
// Chat backlogs this client serves to arriving peers, the whole lobby together: a burst, then
// ten a minute. (A lobby that fills in a moment gets its backlog from the other players too.)
inline constexpr hub::BudgetRate BacklogRate{10.0 / 60, 10};
// The room_sync of the own rooms a peer's hellos fetch: two at once (a peer that reconnected
// and has dropped them says the same hello again), then one in five seconds.
inline constexpr hub::BudgetRate RoomSyncRate{0.2, 2};
// A peer's clock may run ahead of this one's by this much; a time further ahead is taken as
// the time of arrival.
inline constexpr std::uint64_t ClockSkewMs = 60'000;
// Global lines the store keeps of each language.
inline constexpr std::int64_t ChatStoreLimit = 3000;
// Letters the store keeps of each conversation.
inline constexpr std::int64_t PrivateStoreLimit = 500;
// Lines dropped over their sender's budget are logged together, at most once in this time.
inline constexpr std::chrono::minutes DropReportInterval{1};

// What the pump remembers between events: the peers that had the chat backlog within the
// backlog interval, oldest first, and the same as a set, and the budget of all backlogs; the
// chat budget of every sender and when each last had a history of a channel taken; the budget
// of the room_syncs each peer's hellos fetch. Only the pump's thread uses it.
struct PumpMemory {
    using TimePoint = std::chrono::steady_clock::time_point;
    std::deque<std::pair<TimePoint, Uuid>> backlog_order;
    std::set<Uuid> backlog_sent;
    hub::SenderBudget<Uuid> chat_budget{ChatLineRate};
    std::map<std::tuple<Uuid, std::optional<Uuid>, ChatLang>, TimePoint> history_taken;  // sender, room, language
    hub::SenderBudget<int> backlog_budget{BacklogRate};  // one key: the whole lobby
    std::optional<TimePoint> drops_reported;
    hub::SenderBudget<Uuid> sync_budget{RoomSyncRate};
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
    // then, however many events changed them; the letters that came meanwhile go with them, as
    // one "lobby:private" list. A list on screen lags the lobby by the longer of the two at most.
    std::chrono::milliseconds list_push_interval{100};
    std::chrono::milliseconds busy_list_push_interval{1000};
    // A peer's hello fetches the chat backlog again only after this long (its room_sync of
    // the own rooms within `RoomSyncRate`: a peer that reconnects has dropped them).
    std::chrono::milliseconds backlog_interval{30000};
    std::shared_ptr<PumpMemory> memory = std::make_shared<PumpMemory>();
    // The pump's clock for every interval and budget above.
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// Returns when the channel has closed.
void run_event_pump(const PumpContext& ctx, hub::EventReceiver& events);

void handle_event(const PumpContext& ctx, hub::HubEvent event);

// What one wake-up took from the channel, in order. The global chat lines among the events
// are stored in one transaction and shown after that store, as one "lobby:chat" list; the
// lists the events changed go out once, at the end.
void handle_events(const PumpContext& ctx, std::deque<hub::HubEvent> events);

// One hub message another peer sent (`sender` is its envelope's peer id).
void handle_hub_message(const PumpContext& ctx, const Uuid& sender, hub::LobbyMessage message);

// "[net] hub rejected" rule: the message, or "Сервер отклонил вход (" + code + ")" when empty.
std::string rejection_text(const std::string& code, const std::string& message);

}  // namespace vt::lobby
