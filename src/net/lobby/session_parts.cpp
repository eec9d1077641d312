/*
 * Passes a session's events to its sink until stopped, and sends the player and room lists as
 * sorted snapshots. Copies of a SessionEvents share one core, so stopping one silences them all.
 */
#include "net/lobby/session_parts.h"

#include <exception>
#include <utility>
#include <vector>

namespace vt::lobby {

SessionEvents::SessionEvents(EventSink sink) : core_(std::make_shared<Core>())
{
    core_->sink = std::move(sink);
}

void SessionEvents::emit(std::string_view name, OrderedJson payload) const
{
    // A default-constructed emitter has no core and drops everything.
    if (!core_)
        return;
    // Held across the sink call, which makes stop() wait for a running emission; a sink that emits
    // through the same session would deadlock.
    std::lock_guard lock(core_->mutex);
    if (core_->stopped || !core_->sink)
        return;
    try {
        core_->sink(std::string(name), std::move(payload));
    } catch (const std::exception&) {
        // the page misses this event; the session goes on
    }
}

void SessionEvents::stop() const
{
    if (!core_)
        return;
    std::lock_guard lock(core_->mutex);
    core_->stopped = true;
}

void emit_players(const SessionEvents& events, StateCell& state)
{
    std::vector<LobbyPlayer> players;
    {
        std::lock_guard lock(state.mutex);
        players = state.state.player_views();
    }
    // Sorts the local copy, so the state lock is not needed here.
    sort_players(players);
    events.emit(EventPlayers, payload_json(players));
}

void emit_rooms(const SessionEvents& events, StateCell& state)
{
    std::vector<RoomView> rooms;
    {
        std::lock_guard lock(state.mutex);
        rooms = state.state.room_views();
    }
    sort_room_views(rooms);
    events.emit(EventRooms, payload_json(rooms));
}

}  // namespace vt::lobby
