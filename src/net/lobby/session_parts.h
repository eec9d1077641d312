#pragma once
// The parts of one lobby session that its threads share with the service: the locked lobby
// state, the hub's rejection text, and the session's event emitter. Each thread holds its own
// references; the last holder frees a part, whichever thread that is.

#include "net/lobby/lobby_state.h"
#include "net/lobby/payloads.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vt::lobby {

// Where page events go: the shell's emitter in the product, a recorder in tests. Called on any
// thread; it must not block and must not call back into the service.
using EventSink = std::function<void(std::string name, OrderedJson payload)>;

// Writes a room line into the running game's chat bridge when that bridge is open for the
// room: (room id, own line, sender name, text). Unset until the game integration provides it.
using RoomChatMirror =
    std::function<void(const Uuid& room_id, bool own_line, const std::string& name, const std::string& text)>;

// The "state" lock and what it guards.
struct StateCell {
    std::mutex mutex;
    LobbyState state;
};

// The "fatal" lock: the hub's last sign-in rejection.
struct FatalCell {
    std::mutex mutex;
    std::optional<std::string> text;
};

// One session's way to the page. Once stopped it emits nothing, so a session that was stopped
// (its threads may live on for a while) never shows its players, rooms or chat to the page
// of a later session. The emission itself runs under a small lock, so after stop() returns
// no emission of this session is still in flight.
class SessionEvents {
public:
    SessionEvents() = default;
    explicit SessionEvents(EventSink sink);

    // A failed or refused emission is dropped.
    void emit(std::string_view name, OrderedJson payload) const;
    void stop() const;

private:
    struct Core {
        std::mutex mutex;
        bool stopped = false;  // guarded by mutex
        EventSink sink;
    };
    std::shared_ptr<Core> core_;
};

// "lobby:players" and "lobby:rooms": the whole list, taken under the state lock and emitted
// after it is released.
void emit_players(const SessionEvents& events, StateCell& state);
void emit_rooms(const SessionEvents& events, StateCell& state);

}  // namespace vt::lobby
