/*
 * Runs at most one lobby session at a time: start() opens the transport, fills the state and
 * starts the pump thread, and end_session() takes all that apart again. In between, the room, chat
 * and profile calls change the state first, then send the matching message, and most of the
 * changes are also emitted to the page. `session_` is guarded by `inner_`, which is taken before
 * the state, avatar or fatal mutex and never after one of them. The pump and the delayed threads
 * work on their own shared references, not on the Session, and so can outlive it.
 */
#include "net/lobby/net_service.h"

#include "base/text.h"
#include "db/queries.h"
#include "net/hub/peer_limits.h"
#include "net/lobby/event_pump.h"
#include "profile/repo.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <system_error>
#include <thread>

namespace vt::lobby {
namespace {

using namespace std::chrono_literals;
namespace msg = hub::msg;

constexpr std::int64_t HistoryLimit = 200;  // of each language
constexpr auto StatePushDelay = 200ms;
constexpr auto ChatReplayDelay = 250ms;
constexpr const char* PumpThreadName = "lobby-event-pum";  // "lobby-event-pump" cut to Linux's 15
constexpr auto EndJoinLimit = 5s;  // the longest the service's end waits for its connection

// Counts the detached threads started here that have not finished, the pump included;
// session_threads_running() reports it.
std::atomic<std::size_t> threads_running{0};

// Threads the service cannot do without (state push, replay, teardown): failing to create one
// is fatal, as for every other thread the launcher starts.
void spawn_detached(std::function<void()> body)
{
    // Counted before the thread exists: a quick body could otherwise decrement first and wrap the
    // unsigned count. The body must not throw, as an exception leaving a thread ends the process.
    ++threads_running;
    try {
        std::thread([body = std::move(body)]() mutable {
            body();
            body = nullptr;  // what it held goes before the count says so
            --threads_running;
        }).detach();
    } catch (const std::system_error&) {
        std::fprintf(stderr, "[lobby] failed to spawn thread\n");
        std::fflush(stderr);
        std::abort();
    }
}

hub::TransportResult<std::shared_ptr<hub::HubTransport>> start_transport(const NetServiceConfig& config,
                                                                         hub::TransportConfig tc)
{
    // A start function set in the config takes the place of the hub server's own.
    if (config.start_transport)
        return config.start_transport(std::move(tc), config.endpoint);
    auto started = hub::server::start(std::move(tc), config.endpoint);
    if (!started)
        return started.error();
    // Shared from here on, because the session and the pump each keep a reference to the
    // transport.
    return std::shared_ptr<hub::HubTransport>(std::move(started.value()));
}

std::string lang_text(ChatLang lang) { return std::string(hub::chat_lang_name(lang)); }

LobbyPlayer own_player(const Uuid& id, const OwnProfile& p)
{
    LobbyPlayer player;
    player.peer_id = id;
    player.name = p.profile_name;
    player.avatar_id = p.avatar_id;
    player.ip = "127.0.0.1";
    player.flag_color1 = p.flag_color1;
    player.flag_color2 = p.flag_color2;
    player.flag_sign = p.flag_sign;
    player.land_name = p.land_name;
    player.avatar_index = p.avatar_index;
    player.difficulty = p.difficulty;
    return player;
}

// The newest global lines of each language in the local database, oldest first, into the fresh buffer. A failed
// read means no history; a row with a broken sender id is skipped. Texts are cut to what the
// hub lets in, so a longer line that an older build stored is never shown or served whole. A line
// this launcher sent is the player's own only under the name it was sent under.
void load_history(const db::Db& db, StateCell& state, const std::string& self_name)
{
    // The store keeps its newest lines only; a line dated past now (one stored before peers'
    // clocks were checked) would hide the later ones, so it is not loaded.
    const auto until = static_cast<std::int64_t>(unix_millis_now() + ClockSkewMs);
    // The limit of `until` lies 60 s past now, the lead a peer's clock is allowed, so a line
    // stamped 30 s ahead is loaded and one 90 s ahead is not. A failed prune does not stop the
    // load.
    auto rows = db.with([&](db::Connection& c) {
        (void)db::chat_global_prune(c, ChatStoreLimit);
        return db::chat_global_load(c, HistoryLimit, until);
    });
    if (!rows || rows.value().empty())
        return;
    // Held over the whole loop, avatar lookups included, so the order here is the state lock, then
    // the database. Code running inside a db.with body must not wait for the state lock, or the
    // two could block each other for good.
    std::lock_guard lock(state.mutex);
    for (auto& row : rows.value()) {
        auto from = hub::parse_uuid(row.from_peer_id);
        if (!from)
            continue;
        ChatLine line;
        line.from_peer_id = from.value();
        line.from_name = std::move(row.from_name);
        line.from_avatar_id = std::move(row.from_avatar_id);
        // A row stored without an avatar takes the one of the local profile of that name; if there
        // is none or the lookup fails, it stays empty.
        if (line.from_avatar_id.empty() && !line.from_name.empty()) {
            auto found = db.with([&](db::Connection& c) { return profile::repo::find_by_name(c, line.from_name); });
            if (found && found.value())
                line.from_avatar_id = found.value()->avatar_id;
        }
        // Each of the three texts below is cut in its own unit. A character outside the basic
        // plane, such as an emoji, counts as one scalar in the name, four bytes in the avatar id
        // and two UTF-16 units in the text.
        line.text = std::move(row.text);
        (void)cut_text(line.from_name, hub::NameLimit, TextCount::Scalars);
        (void)cut_text(line.from_avatar_id, hub::TokenTextLimit, TextCount::Bytes);
        (void)cut_text(line.text, hub::ChatTextLimit, TextCount::Utf16Units);
        line.ts_ms = static_cast<std::uint64_t>(row.ts_ms);
        line.relayed = row.relayed;
        // send_chat stores the own name as the owner. The test for an empty owner keeps rows
        // without one from matching an empty profile name.
        line.own = !row.owner.empty() && row.owner == self_name;
        // Any stored language other than "en" is read as Russian, so a row with an unexpected
        // value is still kept.
        line.lang = row.lang == "en" ? ChatLang::En : ChatLang::Ru;
        state.state.push_chat_line(std::move(line));
    }
}

bool hosts(const LobbyState& s, const Uuid& room_id, const Uuid& self)
{
    // An unknown room counts as not hosted, which is why closing or updating one is answered with
    // NotHost.
    auto it = s.rooms.find(room_id);
    return it != s.rooms.end() && it->second.host_id == self;
}

// Takes the own player out of the current room: the own room is closed, another's is left.
// None when there was no current room.
std::optional<hub::LobbyMessage> leave_current_room(LobbyState& s, const Uuid& self)
{
    // The exchange leaves a copy in `previous`. It stays valid while remove_room runs, and
    // current_room is empty on every path out. The caller holds the state lock and sends the
    // returned message.
    auto previous = std::exchange(s.current_room, std::nullopt);
    if (!previous)
        return std::nullopt;
    if (hosts(s, *previous, self)) {
        s.remove_room(*previous);
        return hub::LobbyMessage(msg::RoomClosed{*previous});
    }
    // The room may already be gone from the map; RoomLeft is returned all the same.
    if (auto it = s.rooms.find(*previous); it != s.rooms.end())
        it->second.members.erase(self);
    return hub::LobbyMessage(msg::RoomLeft{*previous});
}

}  // namespace

std::string NetError::message() const
{
    // Only UnknownMember, Transport and Io carry a detail. There is no default label, so a
    // compiler can warn when a new kind has no text.
    switch (kind) {
    case Kind::NotRunning: return std::string(NotRunningText);
    case Kind::AlreadyRunning: return std::string(AlreadyRunningText);
    case Kind::UnknownRoom: return "unknown room";
    case Kind::NotHost: return "not the room host";
    case Kind::RoomFull: return "Комната заполнена";
    case Kind::UnknownMember: return "unknown room member: " + detail;
    case Kind::Transport: return "transport: " + detail;
    case Kind::Io: return "io: " + detail;
    }
    return "unknown error";
}

// What one session holds. The transport, state and fatal cell are shared with the pump, while
// self_id and self_name are set once by start() and stay fixed until the session ends.
struct NetService::Session {
    Session(db::Db database) : db(std::move(database)) {}

    SessionEvents events;
    std::string self_name;
    std::shared_ptr<hub::HubTransport> transport;
    std::shared_ptr<StateCell> state;
    db::Db db;
    std::shared_ptr<FatalCell> fatal;
    std::shared_future<void> pump_done;  // the pump has let go of its references
    Uuid self_id{};
    std::mutex avatar_mutex;
    std::string avatar;                       // guarded by avatar_mutex
    std::optional<std::uint64_t> last_ts_ms;  // guarded by the service's inner lock
};

NetService::NetService(NetServiceConfig config) : config_(std::move(config)) {}

NetService::~NetService()
{
    // The owner goes (the launcher quits): the connection's threads are joined here, so that
    // none runs on into the process's exit. One that does not end in time is left to the
    // teardown thread, as stop() leaves it.
    end_session(EndJoinLimit);
}

std::size_t NetService::session_threads_running() { return threads_running.load(); }

NetResult<> NetService::start(OwnProfile profile, std::string token, db::Db db)
{
    // Held to the end, so two starts cannot both find `session_` empty, and other calls wait until
    // the session is complete or has failed.
    std::lock_guard lock(inner_);
    if (session_)
        return NetError{NetError::Kind::AlreadyRunning, {}};

    // Each session gets a new id. Stored lines of earlier sessions therefore carry other sender
    // ids, and load_history recognises the own ones by their owner name instead.
    const Uuid self_id = hub::random_uuid();
    hub::TransportConfig tc;
    tc.profile_name = profile.profile_name;
    tc.avatar_id = profile.avatar_id;
    tc.land_name = profile.land_name;
    tc.token = std::move(token);
    tc.peer_id = self_id;
    tc.tcp_port = 0;
    tc.flag_sign = profile.flag_sign;
    tc.avatar_index = profile.avatar_index;
    tc.flag_color1 = profile.flag_color1;
    tc.flag_color2 = profile.flag_color2;
    tc.difficulty = profile.difficulty;
    auto started = start_transport(config_, std::move(tc));
    if (!started)
        return NetError::transport(started.error());
    std::shared_ptr<hub::HubTransport> transport = std::move(started.value());
    auto receiver = transport->take_event_receiver();
    // No pump can run without the receiver, so the transport just started is shut down before the
    // error is returned.
    if (!receiver) {
        transport->shutdown();
        return NetError::transport(hub::TransportError::not_started());
    }

    auto state = std::make_shared<StateCell>();
    {
        std::lock_guard state_lock(state->mutex);
        // Entered before any other thread sees the state, so the first pushed player list already
        // has the own player in it.
        state->state.players.insert_or_assign(self_id, own_player(self_id, profile));
    }
    const SessionEvents events(config_.events);
    const std::string self_name = profile.profile_name;

    // Captures copies and the shared state but neither `this` nor the session, so it may wake
    // after both are gone.
    spawn_detached([events, state, self_name, self_id] {
        std::this_thread::sleep_for(StatePushDelay);
        emit_players(events, *state);
        emit_rooms(events, *state);
        events.emit(EventSelf, payload_json(SelfView{self_id, self_name}));
    });

    auto fatal = std::make_shared<FatalCell>();
    // Filled by position, so the order must follow PumpContext's fields; those after the mirror
    // keep their defaults. The next line then replaces the default chat budget by one with the
    // configured rate.
    PumpContext pump{events, state, transport, db, fatal, self_id, self_name, config_.mirror};
    pump.memory->chat_budget = hub::SenderBudget<Uuid>(config_.chat_line_rate);
    std::promise<void> pump_end;
    std::shared_future<void> pump_done = pump_end.get_future().share();
    // Not done through spawn_detached: a failure here is undone and returned as an Io error
    // instead of aborting the process.
    ++threads_running;
    try {
        std::thread([pump = std::move(pump), receiver = std::move(*receiver), end = std::move(pump_end)]() mutable {
            (void)pthread_setname_np(pthread_self(), PumpThreadName);  // a name is a nicety
            {
                // Both are moved into this inner scope so that they are destroyed before the
                // promise is fulfilled. `pump_done` then means that the pump's reference to the
                // transport is gone, which end_session() relies on. An exception caught below
                // takes the same way out, so nobody waits in vain.
                PumpContext ctx = std::move(pump);
                hub::EventReceiver events_rx = std::move(receiver);
                try {
                    run_event_pump(ctx, events_rx);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "[lobby] event pump stopped: %s\n", e.what());
                }
            }
            end.set_value();
            --threads_running;
        }).detach();
    } catch (const std::system_error& e) {
        --threads_running;
        events.stop();  // the state push already running must not show this session
        transport->shutdown();
        return NetError{NetError::Kind::Io, e.code().message()};
    }

    // The pump is already running and may add live lines meanwhile. Both sides push under the
    // state lock, and a line that is live and stored as well is dropped as a duplicate.
    load_history(db, *state, self_name);
    // Sleeps 250 ms, counted from a later moment than the 200 ms of the list push, so the lists
    // usually go out first; nothing enforces that order.
    spawn_detached([events, state] {
        std::this_thread::sleep_for(ChatReplayDelay);
        OrderedJson lines = OrderedJson::array();
        {
            // The lines are turned into JSON under the lock and emitted after it is released, so
            // the pump is not held up by the emit.
            std::lock_guard state_lock(state->mutex);
            for (const auto& line : state->state.global_chat)
                lines.push_back(payload_json(line));
        }
        if (!lines.empty())
            events.emit(EventChat, std::move(lines));
    });

    // The session is put together and stored only after every step that can fail, so an error
    // above leaves `session_` empty and start() can be called again.
    auto session = std::make_unique<Session>(std::move(db));
    session->events = events;
    session->self_name = self_name;
    session->transport = std::move(transport);
    session->state = std::move(state);
    session->fatal = std::move(fatal);
    session->pump_done = std::move(pump_done);
    session->self_id = self_id;
    session->avatar = profile.avatar_id;
    session_ = std::move(session);
    return {};
}

// A limit of zero skips the wait altogether and leaves the rest to the teardown thread.
void NetService::stop() { end_session(std::chrono::milliseconds(0)); }

void NetService::end_session(std::chrono::milliseconds join_limit)
{
    std::unique_ptr<Session> session;
    {
        std::lock_guard lock(inner_);
        // Taken out under the lock and ended without it: from here on other calls find no session,
        // and a new start() can go ahead while this one is still being taken down.
        session = std::move(session_);
    }
    if (!session)
        return;
    // Events stop before the transport does, so what the closing connection still reports does not
    // reach the page.
    session->events.stop();
    session->transport->shutdown();
    // The last reference to the transport joins its runtime's threads once the pump, which
    // ends once the connection task has ended, has let go of its own. Where the caller may not
    // wait (the GTK thread), the teardown thread keeps it until then.
    if (join_limit.count() > 0 && session->pump_done.wait_for(join_limit) == std::future_status::ready)
        return;
    // std::function needs a copyable callable, which a lambda holding a unique_ptr is not; hence
    // the change to a shared_ptr.
    spawn_detached([held = std::shared_ptr<Session>(std::move(session))]() mutable {
        held->pump_done.wait();
        held.reset();
    });
}

bool NetService::running() const
{
    std::lock_guard lock(inner_);
    return session_ != nullptr;
}

std::optional<std::string> NetService::fatal_text() const
{
    std::lock_guard lock(inner_);
    if (!session_)
        return std::nullopt;
    std::lock_guard fatal_lock(session_->fatal->mutex);
    return session_->fatal->text;
}

std::optional<Uuid> NetService::self_id() const
{
    std::lock_guard lock(inner_);
    if (!session_)
        return std::nullopt;
    return session_->self_id;
}

// ---- rooms ----

NetResult<Uuid> NetService::create_room(std::string title, std::uint8_t max_players, RoomSettings settings)
{
    std::lock_guard lock(inner_);
    if (!session_)
        return NetError::not_running();
    Session& s = *session_;
    std::optional<hub::LobbyMessage> left;
    {
        std::lock_guard state_lock(s.state->mutex);
        LobbyState& st = s.state->state;
        // A player already hosting the current room gets that room's id back; the title, size and
        // settings passed in are then not used.
        if (st.current_room && hosts(st, *st.current_room, s.self_id))
            return *st.current_room;
        // A member of another player's room leaves it first, as a join does; otherwise the
        // others would keep seeing this player in two rooms.
        left = leave_current_room(st, s.self_id);
    }
    // A failed send is ignored, because the player has already left in the local state and the new
    // room is made either way.
    if (left)
        (void)s.transport->send(std::move(*left));

    const Uuid room_id = hub::random_uuid();
    // RoomCreated has no field for settings, so any that differ from the defaults follow in a
    // message of their own, after the room has been announced.
    const bool custom = !(settings == RoomSettings::defaults());
    {
        // The state lock was released for the send, so the pump may have changed the lobby
        // meanwhile; `inner_` keeps out only the other calls of this service.
        std::lock_guard state_lock(s.state->mutex);
        s.state->state.add_room(room_id, s.self_id, title, max_players, settings);
        s.state->state.current_room = room_id;
    }
    if (auto sent = s.transport->send(msg::RoomCreated{room_id, std::move(title), max_players}); !sent)
        return NetError::transport(sent.error());
    if (custom) {
        if (auto sent = s.transport->send(msg::RoomSettingsUpdated{room_id, std::move(settings)}); !sent)
            return NetError::transport(sent.error());
    }
    emit_rooms(s.events, *s.state);
    return room_id;
}

NetResult<> NetService::join_room(const Uuid& room_id)
{
    std::lock_guard lock(inner_);
    if (!session_)
        return NetError::not_running();
    Session& s = *session_;
    {
        std::lock_guard state_lock(s.state->mutex);
        LobbyState& st = s.state->state;
        auto it = st.rooms.find(room_id);
        if (it == st.rooms.end())
            return NetError{NetError::Kind::UnknownRoom, {}};
        // Already hosting and sitting in it: nothing to do (leaving first would close it for
        // everyone and then fail).
        if (st.current_room == room_id && it->second.host_id == s.self_id)
            return {};
        // Checked before the current room is left, so that a refusal does not cost the player that
        // room. With max_players 4 and four members, a newcomer gets RoomFull while one of the
        // four passes.
        const bool member = it->second.members.contains(s.self_id);
        if (!member && it->second.members.size() >= it->second.max_players)
            return NetError{NetError::Kind::RoomFull, {}};

        if (auto left = leave_current_room(st, s.self_id))
            (void)s.transport->send(std::move(*left));  // only queues

        // Looked up again, since leaving can erase a room from the map. When the current room is
        // joined anew, leaving has just taken the own player out of its members, and the insert
        // below puts it back.
        it = st.rooms.find(room_id);
        if (it == st.rooms.end())
            return NetError{NetError::Kind::UnknownRoom, {}};
        LobbyRoom& room = it->second;
        if (!room.members.contains(s.self_id)) {
            if (room.members.size() >= room.max_players)
                return NetError{NetError::Kind::UnknownRoom, {}};
            room.members.insert(s.self_id);
        }
        st.current_room = room_id;
    }
    if (auto sent = s.transport->send(msg::RoomJoined{room_id}); !sent)
        return NetError::transport(sent.error());
    emit_rooms(s.events, *s.state);
    return {};
}

NetResult<> NetService::leave_room()
{
    std::lock_guard lock(inner_);
    if (!session_)
        return NetError::not_running();
    Session& s = *session_;
    std::optional<hub::LobbyMessage> left;
    {
        std::lock_guard state_lock(s.state->mutex);
        left = leave_current_room(s.state->state, s.self_id);
    }
    // Having no current room is a success: nothing is sent or emitted.
    if (!left)
        return {};
    if (auto sent = s.transport->send(std::move(*left)); !sent)
        return NetError::transport(sent.error());
    emit_rooms(s.events, *s.state);
    return {};
}

NetResult<> NetService::close_room(const Uuid& room_id)
{
    std::lock_guard lock(inner_);
    if (!session_)
        return NetError::not_running();
    Session& s = *session_;
    {
        std::lock_guard state_lock(s.state->mutex);
        // Any room the own player hosts can be closed, current or not; remove_room also clears
        // current_room if it was this one.
        if (!hosts(s.state->state, room_id, s.self_id))
            return NetError{NetError::Kind::NotHost, {}};
        s.state->state.remove_room(room_id);
    }
    if (auto sent = s.transport->send(msg::RoomClosed{room_id}); !sent)
        return NetError::transport(sent.error());
    emit_rooms(s.events, *s.state);
    return {};
}

NetResult<> NetService::update_room_settings(const Uuid& room_id, RoomSettings settings)
{
    std::lock_guard lock(inner_);
    if (!session_)
        return NetError::not_running();
    Session& s = *session_;
    {
        std::lock_guard state_lock(s.state->mutex);
        if (!hosts(s.state->state, room_id, s.self_id))
            return NetError{NetError::Kind::NotHost, {}};
        // Copied here because the message below takes the settings by move.
        s.state->state.update_room(room_id, settings);
    }
    if (auto sent = s.transport->send(msg::RoomSettingsUpdated{room_id, std::move(settings)}); !sent)
        return NetError::transport(sent.error());
    emit_rooms(s.events, *s.state);
    return {};
}

// ---- chat ----

NetResult<> NetService::send_chat(std::string text, std::optional<Uuid> room_id, ChatLang lang, bool from_game)
{
    std::lock_guard lock(inner_);
    if (!session_)
        return NetError::not_running();
    Session& s = *session_;
    // Strictly increasing within the session: receivers drop a second line of the same sender
    // and millisecond as a duplicate.
    std::uint64_t ts_ms = unix_millis_now();
    // If the clock reads 1000 twice, the lines get 1000 and 1001; if it is then set back to 990,
    // the next one gets 1002.
    if (s.last_ts_ms && ts_ms <= *s.last_ts_ms)
        ts_ms = *s.last_ts_ms + 1;
    s.last_ts_ms = ts_ms;

    std::string avatar;
    {
        std::lock_guard avatar_lock(s.avatar_mutex);
        avatar = s.avatar;
    }
    ChatLine line{s.self_id, s.self_name, avatar, room_id, text, ts_ms, lang};
    line.own = true;
    {
        std::lock_guard state_lock(s.state->mutex);
        s.state->state.push_chat_line(line);
    }
    // Room lines are not stored: they live in the room's buffer and go with it. The last field of
    // the row is the owner, by which a later session knows the line as its own.
    if (!room_id) {
        db::ChatGlobalRow row{hub::uuid_text(s.self_id), s.self_name, avatar, text,
                              static_cast<std::int64_t>(ts_ms), lang_text(lang), false, s.self_name};
        (void)s.db.with([&](db::Connection& c) { return db::chat_global_insert(c, row); });
    }
    // The text is moved only here, after the buffer's line and the database row have taken their
    // copies.
    if (auto sent = s.transport->send(msg::Chat{room_id, std::move(text), ts_ms, lang, s.self_name, from_game}); !sent)
        return NetError::transport(sent.error());
    return {};
}

std::optional<ChatLine> NetService::last_chat_line(const std::optional<Uuid>& room_id) const
{
    std::lock_guard lock(inner_);
    if (!session_)
        return std::nullopt;
    std::lock_guard state_lock(session_->state->mutex);
    const LobbyState& st = session_->state->state;
    const ChatBuffer* buffer = &st.global_chat;
    if (room_id) {
        // Uses find, so that asking about a room without lines does not create a buffer for it;
        // the answer is then none.
        auto it = st.room_chat.find(*room_id);
        if (it == st.room_chat.end())
            return std::nullopt;
        buffer = &it->second;
    }
    // The line is returned as a copy, because the pointer into the buffer is only good while the
    // state lock is held.
    if (const ChatLine* newest = buffer->newest())
        return *newest;
    return std::nullopt;
}

void NetService::emit(std::string_view name, OrderedJson payload) const
{
    std::lock_guard lock(inner_);
    // Without a session the event is dropped silently.
    if (session_)
        session_->events.emit(name, std::move(payload));
}

// ---- own profile ----

NetResult<> NetService::set_self_profile(OwnProfile profile)
{
    std::lock_guard lock(inner_);
    if (!session_)
        return NetError::not_running();
    Session& s = *session_;
    {
        std::lock_guard avatar_lock(s.avatar_mutex);
        s.avatar = profile.avatar_id;
    }
    {
        std::lock_guard state_lock(s.state->mutex);
        auto& players = s.state->state.players;
        if (auto it = players.find(s.self_id); it != players.end()) {
            LobbyPlayer updated = own_player(s.self_id, profile);
            // own_player fills in the loopback address, so the address already recorded is carried
            // over.
            updated.ip = it->second.ip;
            it->second = std::move(updated);
        }
    }
    emit_players(s.events, *s.state);
    // Room views contain the host's name and the full member records, so a changed profile alters
    // the room list too.
    emit_rooms(s.events, *s.state);
    s.events.emit(EventSelf, payload_json(SelfView{s.self_id, profile.profile_name}));
    // Has to come before the send below, which moves the profile away.
    s.transport->set_self_profile(profile);
    if (auto sent = s.transport->send(std::move(profile)); !sent)
        return NetError::transport(sent.error());
    return {};
}

NetResult<> NetService::set_self_difficulty(std::uint8_t difficulty)
{
    OwnProfile profile;
    {
        // This scope must end before set_self_profile is called, since that takes `inner_` and the
        // state lock itself. A missing own record is reported as not running.
        std::lock_guard lock(inner_);
        if (!session_)
            return NetError::not_running();
        std::lock_guard state_lock(session_->state->mutex);
        const auto& players = session_->state->state.players;
        auto it = players.find(session_->self_id);
        if (it == players.end())
            return NetError::not_running();
        const LobbyPlayer& p = it->second;
        profile = OwnProfile{p.name, p.avatar_id, p.flag_color1, p.flag_color2,
                             p.flag_sign, p.land_name, p.avatar_index, difficulty};
    }
    return set_self_profile(std::move(profile));
}

std::optional<std::string> NetService::self_name() const
{
    std::lock_guard lock(inner_);
    if (!session_)
        return std::nullopt;
    return session_->self_name;
}

NetResult<hub::RpcReceiver> NetService::rpc_send(std::string method, nlohmann::json params)
{
    std::lock_guard lock(inner_);
    if (!session_)
        return NetError::not_running();
    // The lock covers only the request; the receiver is handed back, and the caller takes the
    // answer from it without holding `inner_`.
    auto receiver = session_->transport->rpc_request(std::move(method), std::move(params));
    if (!receiver)
        return NetError::transport(receiver.error());
    return std::move(receiver.value());
}

// ---- launch data ----

NetResult<LaunchInfo> NetService::prepare_launch(const Uuid& room_id)
{
    std::lock_guard lock(inner_);
    if (!session_)
        return NetError::not_running();
    Session& s = *session_;
    // Held until the copy is complete, so that the seats, title and settings all come from the
    // same moment.
    std::lock_guard state_lock(s.state->mutex);
    const LobbyState& st = s.state->state;
    auto it = st.rooms.find(room_id);
    if (it == st.rooms.end())
        return NetError{NetError::Kind::UnknownRoom, {}};
    if (it->second.host_id != s.self_id)
        return NetError{NetError::Kind::NotHost, {}};
    const LobbyRoom& room = it->second;
    LaunchInfo info;
    // The host is seated first, which is why `me` is 0. The others follow in id order: host C with
    // members A, B and C gives C, A, B. A member without a player record gets no seat.
    if (auto host = launch_player(st, s.self_id))
        info.players.push_back(std::move(*host));
    for (const auto& member : room.members)
        if (member != s.self_id)
            if (auto seat = launch_player(st, member))
                info.players.push_back(std::move(*seat));
    info.title = room.title;
    info.settings = room.settings;
    apply_game_ids(info, room_id);
    info.seed = draw_seed();
    info.me = 0;
    return info;
}

NetResult<LaunchInfo> NetService::client_launch_info(const Uuid& room_id, std::vector<Uuid> members,
                                                     std::uint32_t seed)
{
    std::lock_guard lock(inner_);
    if (!session_)
        return NetError::not_running();
    Session& s = *session_;
    std::lock_guard state_lock(s.state->mutex);
    const LobbyState& st = s.state->state;
    auto it = st.rooms.find(room_id);
    if (it == st.rooms.end())
        return NetError{NetError::Kind::UnknownRoom, {}};
    auto own = std::find(members.begin(), members.end(), s.self_id);
    if (own == members.end())
        return NetError{NetError::Kind::NotHost, {}};
    LaunchInfo info;
    // The position in the given list is the seat: for host, A, self it is 2. The list's order is
    // kept as it is, because all players must agree on the seats.
    info.me = static_cast<std::size_t>(own - members.begin());
    for (const auto& member : members) {
        auto seat = launch_player(st, member);
        // A missing seat would shift every later player against the host's order.
        if (!seat)
            return NetError{NetError::Kind::UnknownMember, hub::uuid_text(member)};
        info.players.push_back(std::move(*seat));
    }
    info.title = it->second.title;
    info.settings = it->second.settings;
    apply_game_ids(info, room_id);
    // Taken from the caller, never drawn here: draw_seed() depends on the local clock and process
    // id and would differ from the host's.
    info.seed = seed;
    return info;
}

NetResult<> NetService::announce_room_started(const Uuid& room_id, std::uint32_t seed, std::vector<Uuid> members)
{
    std::lock_guard lock(inner_);
    if (!session_)
        return NetError::not_running();
    // The seed and the order of the members go out exactly as given, and the lobby state is not
    // changed.
    if (auto sent = session_->transport->send(msg::RoomStarted{room_id, seed, std::move(members)}); !sent)
        return NetError::transport(sent.error());
    return {};
}

// ---- helpers ----

std::uint16_t parse_avatar_number(std::string_view avatar_id)
{
    // "lords/12" gives 12 and "lords/+7" gives 7; "lords/", "lords/1a" and "lords/65536" give 0,
    // the answer for everything that is not a valid number.
    constexpr std::string_view Prefix = "lords/";
    if (!avatar_id.starts_with(Prefix))
        return 0;
    std::string_view digits = avatar_id.substr(Prefix.size());
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    if (digits.empty())
        return 0;
    std::uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Tested after each digit, so the value never grows past 65535 * 10 + 9 = 655359 and
        // cannot overflow 32 bits, however long the text.
        if (value > 65535)
            return 0;
    }
    return static_cast<std::uint16_t>(value);
}

std::uint64_t unix_millis_now()
{
    using namespace std::chrono;
    const auto since = system_clock::now().time_since_epoch();
    // A clock set before 1970 gives 0, as the cast to unsigned would otherwise turn it into a huge
    // time.
    if (since.count() < 0)
        return 0;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(since).count());
}

}  // namespace vt::lobby
