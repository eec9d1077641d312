#include "net/lobby/event_pump.h"

#include "db/queries.h"
#include "profile/repo.h"

#include <cstdio>
#include <deque>
#include <type_traits>
#include <utility>
#include <vector>

namespace vt::lobby {
namespace {

namespace msg = hub::msg;
namespace ev = hub::event;

void send_all(const PumpContext& ctx, std::vector<hub::LobbyMessage> messages)
{
    if (!ctx.transport)
        return;
    for (auto& m : messages)
        (void)ctx.transport->send(std::move(m));  // refused after the end: lost, as intended
}

std::string lang_text(ChatLang lang) { return std::string(hub::chat_lang_name(lang)); }

db::ChatGlobalRow global_row(const ChatLine& line)
{
    return {hub::uuid_text(line.from_peer_id), line.from_name, line.from_avatar_id,
            line.text, static_cast<std::int64_t>(line.ts_ms), lang_text(line.lang)};
}

// The chat lines of one wake-up of the pump. Each line changes the state as it comes; the
// global ones are stored together, in one transaction, and all are shown after that store, in
// their order. Any other event stores and shows what is pending first, so the page sees every
// event in arrival order.
struct ChatRun {
    std::vector<db::ChatGlobalRow> rows;
    std::vector<ChatLine> shown;
};

void flush(const PumpContext& ctx, ChatRun& run)
{
    if (!run.rows.empty())
        (void)ctx.db.with([&](db::Connection& c) { return db::chat_global_insert_all(c, run.rows); });
    for (const auto& line : run.shown)
        ctx.events.emit(EventChat, payload_json(line));
    run = {};
}

// The avatar of the local profile with this name; empty when none is found or the lookup fails.
std::string local_avatar(const db::Db& db, const std::string& name)
{
    auto found = db.with([&](db::Connection& c) { return profile::repo::find_by_name(c, name); });
    if (!found || !found.value())
        return {};
    return found.value()->avatar_id;
}

// ---- people ----

void on_peer_hello(const PumpContext& ctx, LobbyPlayer player)
{
    {
        std::lock_guard lock(ctx.state->mutex);
        const Uuid id = player.peer_id;
        ctx.state->state.players.insert_or_assign(id, std::move(player));
    }
    emit_players(ctx.events, *ctx.state);
}

void on_peer_arrived(const PumpContext& ctx)
{
    std::vector<hub::LobbyMessage> syncs;
    {
        std::lock_guard lock(ctx.state->mutex);
        syncs = ctx.state->state.hosted_room_syncs(ctx.self_id);
    }
    send_all(ctx, std::move(syncs));

    std::vector<hub::LobbyMessage> backlog;
    {
        std::lock_guard lock(ctx.state->mutex);
        const LobbyState& s = ctx.state->state;
        if (!s.global_chat.empty()) {
            msg::ChatHistory h;
            for (const auto& line : s.global_chat)
                h.msgs.push_back(to_wire(line));
            backlog.emplace_back(std::move(h));
        }
        if (s.current_room) {
            auto it = s.room_chat.find(*s.current_room);
            if (it != s.room_chat.end() && !it->second.empty()) {
                msg::ChatHistory h;
                h.room_id = *s.current_room;
                for (const auto& line : it->second)
                    h.msgs.push_back(to_wire(line));
                backlog.emplace_back(std::move(h));
            }
        }
    }
    send_all(ctx, std::move(backlog));
}

void on_peer_left(const PumpContext& ctx, const Uuid& peer)
{
    bool rooms_changed = false;
    {
        std::lock_guard lock(ctx.state->mutex);
        LobbyState& s = ctx.state->state;
        s.players.erase(peer);
        std::vector<Uuid> hosted;
        for (const auto& [id, room] : s.rooms)
            if (room.host_id == peer)
                hosted.push_back(id);
        for (const auto& id : hosted)
            s.remove_room(id);  // also clears current_room when it was this one
        rooms_changed = !hosted.empty();
        for (auto& [id, room] : s.rooms)
            if (room.members.erase(peer) > 0)
                rooms_changed = true;
    }
    emit_players(ctx.events, *ctx.state);
    if (rooms_changed)
        emit_rooms(ctx.events, *ctx.state);
}

void on_peer_list(const PumpContext& ctx, const std::vector<hub::WirePeer>& peers)
{
    {
        std::lock_guard lock(ctx.state->mutex);
        auto& players = ctx.state->state.players;
        std::optional<LobbyPlayer> own;
        if (auto it = players.find(ctx.self_id); it != players.end())
            own = it->second;
        players.clear();
        for (const auto& p : peers)
            players.insert_or_assign(p.peer_id, player_from_wire(p));
        if (own && !players.contains(ctx.self_id))
            players.emplace(ctx.self_id, std::move(*own));
    }
    emit_players(ctx.events, *ctx.state);
    emit_rooms(ctx.events, *ctx.state);
}

// The link is back: keep what this client is sure of (itself and its own rooms) and let the
// peer list and the other hosts' room_sync rebuild the rest.
void on_connected(const PumpContext& ctx)
{
    {
        std::lock_guard lock(ctx.state->mutex);
        LobbyState& s = ctx.state->state;
        std::erase_if(s.players, [&](const auto& entry) { return entry.first != ctx.self_id; });
        std::erase_if(s.rooms, [&](const auto& entry) { return entry.second.host_id != ctx.self_id; });
        if (s.current_room && !s.rooms.contains(*s.current_room))
            s.current_room.reset();
    }
    emit_players(ctx.events, *ctx.state);
    emit_rooms(ctx.events, *ctx.state);
    std::vector<hub::LobbyMessage> syncs;
    {
        std::lock_guard lock(ctx.state->mutex);
        syncs = ctx.state->state.hosted_room_syncs(ctx.self_id);
    }
    send_all(ctx, std::move(syncs));
    ctx.events.emit(EventNetStatus, OrderedJson(true));
}

void on_hub_error(const PumpContext& ctx, const std::string& code, const std::string& message)
{
    std::fprintf(stderr, "[net] hub rejected: code=%s message=%s\n", code.c_str(), message.c_str());
    std::string text = rejection_text(code, message);
    {
        std::lock_guard lock(ctx.fatal->mutex);
        ctx.fatal->text = text;
    }
    ctx.events.emit(EventNetStatus, OrderedJson(false));
    ctx.events.emit(EventHubFatal, OrderedJson(std::move(text)));
}

// ---- people, chat and private messages from other peers ----

void on_profile_updated(const PumpContext& ctx, const Uuid& sender, msg::PeerProfileUpdated m)
{
    {
        std::lock_guard lock(ctx.state->mutex);
        auto& players = ctx.state->state.players;
        if (auto it = players.find(sender); it != players.end()) {
            LobbyPlayer& p = it->second;
            p.name = std::move(m.profile_name);
            p.avatar_id = std::move(m.avatar_id);
            p.flag_color1 = m.flag_color1;
            p.flag_color2 = m.flag_color2;
            p.flag_sign = m.flag_sign;
            p.land_name = std::move(m.land_name);
            p.avatar_index = m.avatar_index;
            p.difficulty = m.difficulty;
        }
    }
    emit_players(ctx.events, *ctx.state);
    emit_rooms(ctx.events, *ctx.state);
}

void on_chat(const PumpContext& ctx, const Uuid& sender, msg::Chat m, ChatRun& run)
{
    ChatLine line;
    {
        std::lock_guard lock(ctx.state->mutex);
        LobbyState& s = ctx.state->state;
        const auto who = s.players.find(sender);
        line.from_peer_id = sender;
        if (!m.from_name.empty())
            line.from_name = std::move(m.from_name);
        else
            line.from_name = who != s.players.end() ? who->second.name : unknown_sender_name();
        if (who != s.players.end())
            line.from_avatar_id = who->second.avatar_id;
        line.room_id = m.room_id;
        line.text = std::move(m.text);
        line.ts_ms = m.ts_ms;
        line.lang = m.lang;
        if (!line.room_id || line.room_id == s.current_room)
            s.push_chat_line(line);
    }
    if (!line.room_id)
        run.rows.push_back(global_row(line));
    else if (!m.from_game && sender != ctx.self_id && ctx.mirror)
        ctx.mirror(*line.room_id, false, line.from_name, line.text);
    run.shown.push_back(std::move(line));
}

void on_nick_changed(const PumpContext& ctx, const msg::NickChanged& m)
{
    if (m.old_name.empty() || m.new_name.empty() || m.old_name == m.new_name)
        return;
    (void)ctx.db.with([&](db::Connection& c) {
        (void)db::chat_private_move_peer(c, ctx.self_name, m.old_name, m.new_name);
        (void)db::relations_move_peer(c, ctx.self_name, m.old_name, m.new_name);
    });
    ctx.events.emit(EventNickChanged, payload_json(NickChangeView{m.old_name, m.new_name}));
}

void on_dm_push(const PumpContext& ctx, msg::DmPush m)
{
    PrivateMessageView view;
    {
        std::lock_guard lock(ctx.state->mutex);
        for (const auto& [id, p] : ctx.state->state.players) {
            if (p.name == m.from_name) {
                view.peer_id = id;
                view.peer_avatar_id = p.avatar_id;
                break;
            }
        }
    }
    (void)ctx.db.with([&](db::Connection& c) {
        return db::chat_private_insert(c, ctx.self_name, m.from_name, false, m.text, m.ts_ms);
    });
    view.peer = std::move(m.from_name);
    view.from_self = false;
    view.text = std::move(m.text);
    // The page's time is unsigned; a time before the epoch reads as the epoch.
    view.ts_ms = m.ts_ms < 0 ? 0 : static_cast<std::uint64_t>(m.ts_ms);
    view.room_id = std::move(m.room_id);
    view.room_title = std::move(m.room_title);
    ctx.events.emit(EventPrivate, payload_json(view));
}

void on_chat_history(const PumpContext& ctx, msg::ChatHistory m, ChatRun& run)
{
    std::vector<ChatLine> fresh;
    {
        std::lock_guard lock(ctx.state->mutex);
        LobbyState& s = ctx.state->state;
        for (auto& wire : m.msgs) {
            ChatLine line;
            const auto who = s.players.find(wire.from_peer_id);
            line.from_peer_id = wire.from_peer_id;
            if (!wire.from_name.empty())
                line.from_name = std::move(wire.from_name);
            else
                line.from_name = who != s.players.end() ? who->second.name : unknown_sender_name();
            if (!wire.from_avatar_id.empty())
                line.from_avatar_id = std::move(wire.from_avatar_id);
            else if (who != s.players.end() && !who->second.avatar_id.empty())
                line.from_avatar_id = who->second.avatar_id;
            else if (!line.from_name.empty())
                line.from_avatar_id = local_avatar(ctx.db, line.from_name);  // "db" under "state"
            line.room_id = m.room_id;
            line.text = std::move(wire.text);
            line.ts_ms = wire.ts_ms;
            line.lang = wire.lang;
            if (s.push_chat_line(line))
                fresh.push_back(std::move(line));
        }
    }
    for (auto& line : fresh) {
        if (!m.room_id)
            run.rows.push_back(global_row(line));
        run.shown.push_back(std::move(line));
    }
}

// ---- rooms: the sender of room_created/room_sync becomes the host; settings, closing and
// starting count only from the host; joining and leaving change only the sender's own seat.

void on_room_created(const PumpContext& ctx, const Uuid& sender, msg::RoomCreated m)
{
    {
        std::lock_guard lock(ctx.state->mutex);
        LobbyState& s = ctx.state->state;
        auto it = s.rooms.find(m.room_id);
        // An existing room is replaced only by its own host; anyone else's room_created for it
        // would otherwise take the room over.
        if (it == s.rooms.end() || it->second.host_id == sender)
            s.add_room(m.room_id, sender, std::move(m.title), m.max_players, RoomSettings::defaults());
    }
    emit_rooms(ctx.events, *ctx.state);
}

void on_room_sync(const PumpContext& ctx, const Uuid& sender, msg::RoomSync m)
{
    bool stored = false;
    {
        std::lock_guard lock(ctx.state->mutex);
        auto& rooms = ctx.state->state.rooms;
        auto it = rooms.find(m.room_id);
        if (it == rooms.end() || it->second.host_id == sender) {
            rooms.insert_or_assign(m.room_id,
                                   LobbyRoom{sender, std::move(m.title), m.max_players,
                                             std::set<Uuid>(m.members.begin(), m.members.end()),
                                             std::move(m.settings)});
            stored = true;
        }
    }
    if (stored)
        emit_rooms(ctx.events, *ctx.state);
}

void on_room_joined(const PumpContext& ctx, const Uuid& sender, const Uuid& room_id)
{
    bool added = false;
    {
        std::lock_guard lock(ctx.state->mutex);
        auto& rooms = ctx.state->state.rooms;
        auto it = rooms.find(room_id);
        if (it != rooms.end() && !it->second.members.contains(sender) &&
            it->second.members.size() < it->second.max_players)
            added = it->second.members.insert(sender).second;
    }
    if (added)
        emit_rooms(ctx.events, *ctx.state);
}

void on_room_left(const PumpContext& ctx, const Uuid& sender, const Uuid& room_id)
{
    bool removed = false;
    {
        std::lock_guard lock(ctx.state->mutex);
        auto& rooms = ctx.state->state.rooms;
        auto it = rooms.find(room_id);
        if (it != rooms.end())
            removed = it->second.members.erase(sender) > 0;
    }
    if (removed)
        emit_rooms(ctx.events, *ctx.state);
}

void on_room_closed(const PumpContext& ctx, const Uuid& sender, const Uuid& room_id)
{
    {
        std::lock_guard lock(ctx.state->mutex);
        LobbyState& s = ctx.state->state;
        auto it = s.rooms.find(room_id);
        if (it != s.rooms.end() && it->second.host_id == sender)
            s.remove_room(room_id);
    }
    emit_rooms(ctx.events, *ctx.state);
}

void on_room_settings(const PumpContext& ctx, const Uuid& sender, msg::RoomSettingsUpdated m)
{
    bool replaced = false;
    {
        std::lock_guard lock(ctx.state->mutex);
        LobbyState& s = ctx.state->state;
        auto it = s.rooms.find(m.room_id);
        if (it != s.rooms.end() && it->second.host_id == sender)
            replaced = s.update_room(m.room_id, std::move(m.settings));
    }
    if (replaced)
        emit_rooms(ctx.events, *ctx.state);
}

void on_room_started(const PumpContext& ctx, const Uuid& sender, msg::RoomStarted m)
{
    std::optional<RoomStartedView> view;
    {
        std::lock_guard lock(ctx.state->mutex);
        const LobbyState& s = ctx.state->state;
        auto room = s.rooms.find(m.room_id);
        auto host = s.players.find(sender);
        if (room != s.rooms.end() && room->second.host_id == sender && s.current_room == m.room_id &&
            host != s.players.end())
            view = RoomStartedView{m.room_id, m.seed, host->second.ip, std::move(m.members)};
    }
    if (view)
        ctx.events.emit(EventRoomStarted, payload_json(*view));
}

void apply_message(const PumpContext& ctx, const Uuid& sender, hub::LobbyMessage message, ChatRun& run)
{
    std::visit(
        [&](auto&& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, msg::Chat>)
                on_chat(ctx, sender, std::move(m), run);
            else if constexpr (std::is_same_v<M, msg::ChatHistory>)
                on_chat_history(ctx, std::move(m), run);
            else
                flush(ctx, run);

            if constexpr (std::is_same_v<M, msg::Hello>)
                emit_players(ctx.events, *ctx.state);
            else if constexpr (std::is_same_v<M, msg::PeerProfileUpdated>)
                on_profile_updated(ctx, sender, std::move(m));
            else if constexpr (std::is_same_v<M, msg::NickChanged>)
                on_nick_changed(ctx, m);
            else if constexpr (std::is_same_v<M, msg::DmPush>)
                on_dm_push(ctx, std::move(m));
            else if constexpr (std::is_same_v<M, msg::RoomCreated>)
                on_room_created(ctx, sender, std::move(m));
            else if constexpr (std::is_same_v<M, msg::RoomSync>)
                on_room_sync(ctx, sender, std::move(m));
            else if constexpr (std::is_same_v<M, msg::RoomJoined>)
                on_room_joined(ctx, sender, m.room_id);
            else if constexpr (std::is_same_v<M, msg::RoomLeft>)
                on_room_left(ctx, sender, m.room_id);
            else if constexpr (std::is_same_v<M, msg::RoomClosed>)
                on_room_closed(ctx, sender, m.room_id);
            else if constexpr (std::is_same_v<M, msg::RoomSettingsUpdated>)
                on_room_settings(ctx, sender, std::move(m));
            else if constexpr (std::is_same_v<M, msg::RoomStarted>)
                on_room_started(ctx, sender, std::move(m));
            // auth, peer_list, bye, hub_error, rpc, rpc_result: the connection's own business
        },
        std::move(static_cast<hub::MessageVariant&>(message)));
}

void apply_event(const PumpContext& ctx, hub::HubEvent event, ChatRun& run)
{
    std::visit(
        [&](auto&& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (!std::is_same_v<E, ev::Message>)
                flush(ctx, run);

            if constexpr (std::is_same_v<E, ev::PeerHello>)
                on_peer_hello(ctx, std::move(e.player));
            else if constexpr (std::is_same_v<E, ev::PeerArrived>)
                on_peer_arrived(ctx);
            else if constexpr (std::is_same_v<E, ev::PeerLeft>)
                on_peer_left(ctx, e.peer_id);
            else if constexpr (std::is_same_v<E, ev::PeerList>)
                on_peer_list(ctx, e.peers);
            else if constexpr (std::is_same_v<E, ev::Message>)
                apply_message(ctx, e.from, std::move(e.message), run);
            else if constexpr (std::is_same_v<E, ev::Disconnected>)
                ctx.events.emit(EventNetStatus, OrderedJson(false));
            else if constexpr (std::is_same_v<E, ev::Connected>)
                on_connected(ctx);
            else if constexpr (std::is_same_v<E, ev::HubError>)
                on_hub_error(ctx, e.code, e.message);
        },
        std::move(event));
}

}  // namespace

std::string rejection_text(const std::string& code, const std::string& message)
{
    if (!message.empty())
        return message;
    return "Сервер отклонил вход (" + code + ")";
}

void handle_hub_message(const PumpContext& ctx, const Uuid& sender, hub::LobbyMessage message)
{
    ChatRun run;
    apply_message(ctx, sender, std::move(message), run);
    flush(ctx, run);
}

void handle_event(const PumpContext& ctx, hub::HubEvent event)
{
    ChatRun run;
    apply_event(ctx, std::move(event), run);
    flush(ctx, run);
}

void handle_events(const PumpContext& ctx, std::deque<hub::HubEvent> events)
{
    ChatRun run;
    for (auto& event : events)
        apply_event(ctx, std::move(event), run);
    flush(ctx, run);
}

void run_event_pump(const PumpContext& ctx, hub::EventReceiver& events)
{
    for (auto batch = events.recv_all(); !batch.empty(); batch = events.recv_all())
        handle_events(ctx, std::move(batch));
}

}  // namespace vt::lobby
