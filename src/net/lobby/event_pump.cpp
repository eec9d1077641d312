#include "net/lobby/event_pump.h"

#include "base/text.h"
#include "db/queries.h"
#include "net/lobby/net_service.h"
#include "profile/repo.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <string_view>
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

// A peer's time as this client keeps it: one further ahead of the own clock than the skew
// allowed is taken as now, so no line stays above everyone's later ones, and none is dated
// past what the page can show.
std::uint64_t peer_time(std::uint64_t ts_ms)
{
    const std::uint64_t now = unix_millis_now();
    return ts_ms > now + ClockSkewMs ? now : ts_ms;
}

db::ChatGlobalRow global_row(const ChatLine& line)
{
    return {hub::uuid_text(line.from_peer_id), line.from_name, line.from_avatar_id,
            line.text, static_cast<std::int64_t>(line.ts_ms), lang_text(line.lang), line.relayed};
}

// What one wake-up of the pump has still to show. Each chat line changes the state as it
// comes; the global ones are stored together, in one transaction, and all go to the page after
// that store, in their order, as one list. An event that the page sees at once (a
// rename, the link's state) stores and shows the pending lines first, so the page sees
// everything in arrival order. Letters are stored with the lines and shown with the lists. The
// two lists are only marked: they go out once, later, with the state as it is then (a flood of
// room or profile messages costs one push).
struct ChatRun {
    std::vector<db::ChatGlobalRow> rows;
    std::vector<ChatLine> shown;
    std::vector<db::StoredPrivateMessage> letter_rows;
    std::vector<PrivateMessageView> letters;  // stored, shown with the lists
    bool players = false;
    bool rooms = false;

    bool pending() const { return players || rooms || !letters.empty(); }
};

// What waits as one event with a list; nothing when nothing waits.
template <class T>
void emit_list(const PumpContext& ctx, std::string_view name, std::vector<T>& items)
{
    if (items.empty())
        return;
    OrderedJson list = OrderedJson::array();
    for (const auto& item : items)
        list.push_back(payload_json(item));
    ctx.events.emit(name, std::move(list));
    items.clear();
}

void flush(const PumpContext& ctx, ChatRun& run)
{
    if (!run.rows.empty())
        (void)ctx.db.with([&](db::Connection& c) {
            if (db::chat_global_insert_all(c, run.rows))
                (void)db::chat_global_prune(c, ChatStoreLimit);
        });
    if (!run.letter_rows.empty())
        (void)ctx.db.with([&](db::Connection& c) {
            return db::chat_private_insert_all(c, ctx.self_name, run.letter_rows, PrivateStoreLimit);
        });
    run.letter_rows.clear();
    emit_list(ctx, EventChat, run.shown);
    run.rows.clear();
}

// One log line for what the chat budget refused since the last one, at most once a minute.
void report_drops(const PumpContext& ctx)
{
    PumpMemory& m = *ctx.memory;
    const auto now = ctx.now();
    if (m.chat_budget.refused() == 0 || (m.drops_reported && now - *m.drops_reported < DropReportInterval))
        return;
    std::fprintf(stderr, "[net] chat: %zu lines from %zu senders dropped over their budget\n",
                 m.chat_budget.refused(), m.chat_budget.refused_senders());
    m.chat_budget.clear_refused();
    m.drops_reported = now;
}

// Of the letters waiting, each conversation's newest `per_peer`, in their order of arrival: what
// the store keeps of a burst is all the page is shown of it.
void keep_newest_letters(std::vector<PrivateMessageView>& letters, std::size_t per_peer)
{
    std::vector<bool> keep(letters.size());
    {
        std::map<std::string_view, std::size_t> seen;
        for (std::size_t i = letters.size(); i-- > 0;)
            keep[i] = seen[letters[i].peer]++ < per_peer;
    }
    std::size_t out = 0;
    for (std::size_t i = 0; i < letters.size(); ++i)
        if (keep[i] && out++ != i)
            letters[out - 1] = std::move(letters[i]);
    letters.resize(out);
}

void push_lists(const PumpContext& ctx, ChatRun& run)
{
    if (run.players)
        emit_players(ctx.events, *ctx.state);
    if (run.rooms)
        emit_rooms(ctx.events, *ctx.state);
    run.players = run.rooms = false;
    keep_newest_letters(run.letters, static_cast<std::size_t>(PrivateStoreLimit));
    emit_list(ctx, EventPrivate, run.letters);
}

// The avatar of the local profile with this name; empty when none is found or the lookup fails.
std::string local_avatar(const db::Db& db, const std::string& name)
{
    auto found = db.with([&](db::Connection& c) { return profile::repo::find_by_name(c, name); });
    if (!found || !found.value())
        return {};
    return found.value()->avatar_id;
}

// The sender's own copy of a line that someone else relayed first: from now on the line is the
// sender's word, and with the sender's words, whatever the relayer put under its id and time.
// True when the text or the language changed, so the page has to hear of it again.
bool take_own_copy(ChatLine& known, std::string& text, ChatLang lang)
{
    const bool changed = known.text != text || known.lang != lang;
    known.relayed = false;
    known.text = std::move(text);
    known.lang = lang;
    return changed;
}

// ---- people ----

// A hello from a peer that is not listed yet is dropped once the lobby is full; one that
// repeats the listed profile changes nothing.
void on_peer_hello(const PumpContext& ctx, LobbyPlayer player, ChatRun& run)
{
    std::lock_guard lock(ctx.state->mutex);
    LobbyState& s = ctx.state->state;
    const Uuid id = player.peer_id;
    if (!s.player_fits(id))
        return;
    auto it = s.players.find(id);
    if (it != s.players.end() && it->second == player)
        return;  // the list stays as it was
    s.players.insert_or_assign(id, std::move(player));
    run.players = true;
}

// The history of a channel as served to others, one message a language (each within what
// one history may carry): only lines this client has from their own senders (or wrote
// itself), oldest first; none for a language without any.
void add_backlog_of(std::vector<hub::LobbyMessage>& out, const ChatBuffer& buffer, const std::optional<Uuid>& room_id)
{
    for (ChatLang lang : {ChatLang::Ru, ChatLang::En}) {
        msg::ChatHistory h;
        h.room_id = room_id;
        for (const auto& line : buffer)
            if (!line.relayed && line.lang == lang)
                h.msgs.push_back(to_wire(line));
        if (!h.msgs.empty())
            out.emplace_back(std::move(h));
    }
}

// Whether this peer is due the chat backlog now: once per peer in `backlog_interval`, to no
// more peers in that time than the lobby lists at once, and within the budget of all
// backlogs. The memory forgets what is older.
bool backlog_due(const PumpContext& ctx, const Uuid& peer)
{
    const auto now = ctx.now();
    PumpMemory& m = *ctx.memory;
    while (!m.backlog_order.empty() && now - m.backlog_order.front().first >= ctx.backlog_interval) {
        m.backlog_sent.erase(m.backlog_order.front().second);
        m.backlog_order.pop_front();
    }
    if (m.backlog_sent.size() >= PlayersLimit || m.backlog_sent.contains(peer) || !m.backlog_budget.take(0, now))
        return false;
    m.backlog_sent.insert(peer);
    m.backlog_order.emplace_back(now, peer);
    return true;
}

void on_peer_arrived(const PumpContext& ctx, const Uuid& peer)
{
    std::vector<hub::LobbyMessage> syncs;
    const bool due = ctx.memory->sync_budget.take(peer, ctx.now());
    {
        std::lock_guard lock(ctx.state->mutex);
        // A peer that the full lobby did not list gets nothing.
        if (!ctx.state->state.players.contains(peer))
            return;
        if (due)
            syncs = ctx.state->state.hosted_room_syncs(ctx.self_id);
    }
    send_all(ctx, std::move(syncs));
    if (!backlog_due(ctx, peer))
        return;

    std::vector<hub::LobbyMessage> backlog;
    {
        std::lock_guard lock(ctx.state->mutex);
        const LobbyState& s = ctx.state->state;
        add_backlog_of(backlog, s.global_chat, std::nullopt);
        if (s.current_room) {
            auto it = s.room_chat.find(*s.current_room);
            if (it != s.room_chat.end())
                add_backlog_of(backlog, it->second, s.current_room);
        }
    }
    send_all(ctx, std::move(backlog));
}

void on_peer_left(const PumpContext& ctx, const Uuid& peer, ChatRun& run)
{
    std::lock_guard lock(ctx.state->mutex);
    LobbyState& s = ctx.state->state;
    s.players.erase(peer);
    run.players = true;
    if (s.remove_rooms_of(peer))  // also clears current_room when it was one of them
        run.rooms = true;
    for (auto& [id, room] : s.rooms)
        if (room.members.erase(peer) > 0)
            run.rooms = true;
}

void on_peer_list(const PumpContext& ctx, const std::vector<hub::WirePeer>& peers, ChatRun& run)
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
    run.players = run.rooms = true;
}

// The link is back: keep what this client is sure of (itself and its own rooms) and let the
// peer list and the other hosts' room_sync rebuild the rest.
void on_connected(const PumpContext& ctx, ChatRun& run)
{
    {
        std::lock_guard lock(ctx.state->mutex);
        LobbyState& s = ctx.state->state;
        std::erase_if(s.players, [&](const auto& entry) { return entry.first != ctx.self_id; });
        std::erase_if(s.rooms, [&](const auto& entry) { return entry.second.host_id != ctx.self_id; });
        if (s.current_room && !s.rooms.contains(*s.current_room))
            s.current_room.reset();
    }
    run.players = run.rooms = true;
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

// The players list changes only when the profile does; the rooms list only when the player
// hosts a room or sits in one, whose view names the host and carries its members' profiles.
void on_profile_updated(const PumpContext& ctx, const Uuid& sender, msg::PeerProfileUpdated m, ChatRun& run)
{
    std::lock_guard lock(ctx.state->mutex);
    LobbyState& s = ctx.state->state;
    auto it = s.players.find(sender);
    if (it == s.players.end())
        return;
    LobbyPlayer p = it->second;
    p.name = std::move(m.profile_name);
    p.avatar_id = std::move(m.avatar_id);
    p.flag_color1 = m.flag_color1;
    p.flag_color2 = m.flag_color2;
    p.flag_sign = m.flag_sign;
    p.land_name = std::move(m.land_name);
    p.avatar_index = m.avatar_index;
    p.difficulty = m.difficulty;
    if (p == it->second)
        return;
    it->second = std::move(p);
    run.players = true;
    for (const auto& [id, room] : s.rooms)
        if (room.host_id == sender || room.members.contains(sender))
            run.rooms = true;
}

void on_chat(const PumpContext& ctx, const Uuid& sender, msg::Chat m, ChatRun& run)
{
    if (!ctx.memory->chat_budget.take(sender, ctx.now()))
        return;
    ChatLine line;
    {
        std::lock_guard lock(ctx.state->mutex);
        LobbyState& s = ctx.state->state;
        // The name a line shows is the sender's as the lobby lists it; the frame's own
        // from_name is the sender's word and could be anyone's.
        const auto who = s.players.find(sender);
        line.from_peer_id = sender;
        line.from_name = who != s.players.end() ? who->second.name : unknown_sender_name();
        if (who != s.players.end())
            line.from_avatar_id = who->second.avatar_id;
        line.room_id = m.room_id;
        line.text = std::move(m.text);
        line.ts_ms = peer_time(m.ts_ms);
        line.lang = m.lang;
        if ((!line.room_id || line.room_id == s.current_room) && !s.push_chat_line(line)) {
            ChatBuffer& buffer = line.room_id ? s.room_chat[*line.room_id] : s.global_chat;
            if (ChatLine* known = buffer.find(sender, line.ts_ms); known && known->relayed) {
                std::string text = line.text;
                (void)take_own_copy(*known, text, line.lang);
            }
        }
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

// A letter is stored with the others of the wake-up and shown with the lists, so a burst of
// them costs one write and one page event.
void on_dm_push(const PumpContext& ctx, msg::DmPush m, ChatRun& run)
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
    if (m.ts_ms > 0)
        m.ts_ms = static_cast<std::int64_t>(peer_time(static_cast<std::uint64_t>(m.ts_ms)));
    run.letter_rows.push_back({m.from_name, false, m.text, m.ts_ms});
    view.peer = std::move(m.from_name);
    view.from_self = false;
    view.text = std::move(m.text);
    // The page's time is unsigned; a time before the epoch reads as the epoch.
    view.ts_ms = m.ts_ms < 0 ? 0 : static_cast<std::uint64_t>(m.ts_ms);
    view.room_id = std::move(m.room_id);
    view.room_title = std::move(m.room_title);
    run.letters.push_back(std::move(view));
}

// A sender's history of a channel is taken once in the backlog interval for each language
// (it answers this client's hello: one history a language, named by its first line), and
// costs a line of the sender's chat budget. The memory forgets what is older.
bool history_due(const PumpContext& ctx, const Uuid& sender, const msg::ChatHistory& m)
{
    if (m.msgs.empty())
        return false;
    const auto now = ctx.now();
    auto& taken = ctx.memory->history_taken;
    std::erase_if(taken, [&](const auto& e) { return now - e.second >= ctx.backlog_interval; });
    auto key = std::make_tuple(sender, m.room_id, m.msgs.front().lang);
    if (taken.contains(key) || !ctx.memory->chat_budget.take(sender, now))
        return false;
    taken.emplace(std::move(key), now);
    return true;
}

// Whether a line under an id the lobby does not list names the player or someone listed: it
// would be drawn under a name that is not its sender's. Names that differ only in case or
// blanks are one name, as the players panel takes them.
bool names_someone_known(const LobbyState& s, const std::string& own_name, const std::string& name)
{
    if (name.empty())
        return false;
    auto key = [](const std::string& n) {
        std::string k = lower_unicode(n);
        std::erase_if(k, [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
        return k;
    };
    const std::string wanted = key(name);
    if (wanted == key(own_name))
        return true;
    return std::any_of(s.players.begin(), s.players.end(), [&](const auto& p) { return key(p.second.name) == wanted; });
}

// A history names any sender for each line, so a line is taken at its word only where that
// cannot fool anyone: none claims the own id, a line of a listed player shows its listed name
// (one under another name is dropped, as is one of an unlisted id under the player's or a listed
// player's name), and only the sender's own lines count as its word; the others are kept as
// relayed (shown and stored so, never served on). A room's history counts only for a room the
// lobby lists.
void on_chat_history(const PumpContext& ctx, const Uuid& sender, msg::ChatHistory m, ChatRun& run)
{
    if (!history_due(ctx, sender, m))
        return;
    std::vector<ChatLine> fresh;
    std::vector<ChatLine> vouched;  // lines held as relayed until their own sender sent them
    std::vector<ChatLine> corrected;  // ... whose relayer had put other words under them
    {
        std::lock_guard lock(ctx.state->mutex);
        LobbyState& s = ctx.state->state;
        if (m.room_id && !s.rooms.contains(*m.room_id))
            return;
        ChatBuffer& buffer = m.room_id ? s.room_chat[*m.room_id] : s.global_chat;
        for (auto& wire : m.msgs) {
            if (wire.from_peer_id == ctx.self_id)
                continue;
            wire.ts_ms = peer_time(wire.ts_ms);
            if (auto floor = buffer.full_from(wire.lang); floor && wire.ts_ms <= *floor)
                continue;  // it would only push out a newer line
            const auto who = s.players.find(wire.from_peer_id);
            const bool listed = who != s.players.end();
            if (listed && !wire.from_name.empty() && wire.from_name != who->second.name)
                continue;
            if (!listed && names_someone_known(s, ctx.self_name, wire.from_name))
                continue;
            const bool relayed = wire.from_peer_id != sender;
            if (ChatLine* known = buffer.find(wire.from_peer_id, wire.ts_ms)) {
                if (known->relayed && !relayed) {
                    if (take_own_copy(*known, wire.text, wire.lang))
                        corrected.push_back(*known);
                    vouched.push_back(*known);
                }
                continue;
            }
            ChatLine line;
            line.from_peer_id = wire.from_peer_id;
            if (listed)
                line.from_name = who->second.name;
            else if (!wire.from_name.empty())
                line.from_name = std::move(wire.from_name);
            else
                line.from_name = unknown_sender_name();
            if (listed && !who->second.avatar_id.empty())
                line.from_avatar_id = who->second.avatar_id;
            else if (!wire.from_avatar_id.empty())
                line.from_avatar_id = std::move(wire.from_avatar_id);
            else if (!line.from_name.empty())
                line.from_avatar_id = local_avatar(ctx.db, line.from_name);  // "db" under "state"
            line.room_id = m.room_id;
            line.text = std::move(wire.text);
            line.ts_ms = wire.ts_ms;
            line.lang = wire.lang;
            line.relayed = relayed;
            if (buffer.push(line))
                fresh.push_back(std::move(line));
        }
    }
    if (!m.room_id)
        for (const auto& line : vouched)
            run.rows.push_back(global_row(line));
    for (auto& line : corrected)
        run.shown.push_back(std::move(line));
    for (auto& line : fresh) {
        if (!m.room_id)
            run.rows.push_back(global_row(line));
        run.shown.push_back(std::move(line));
    }
}

// ---- rooms: the sender of room_created/room_sync becomes the host; settings, closing and
// starting count only from the host; joining and leaving change only the sender's own seat.

// Whether the sender may put a room under this id: a room of another host is not taken over,
// and a new room needs space. A host holds one room, so its others go when it may.
bool take_room_for(LobbyState& s, const Uuid& sender, const Uuid& room_id)
{
    auto it = s.rooms.find(room_id);
    if (it != s.rooms.end() && it->second.host_id != sender)
        return false;
    s.remove_rooms_of(sender, room_id);
    return s.room_fits(room_id);
}

void on_room_created(const PumpContext& ctx, const Uuid& sender, msg::RoomCreated m, ChatRun& run)
{
    std::lock_guard lock(ctx.state->mutex);
    LobbyState& s = ctx.state->state;
    if (take_room_for(s, sender, m.room_id))
        s.add_room(m.room_id, sender, std::move(m.title), m.max_players, RoomSettings::defaults());
    run.rooms = true;
}

void on_room_sync(const PumpContext& ctx, const Uuid& sender, msg::RoomSync m, ChatRun& run)
{
    std::lock_guard lock(ctx.state->mutex);
    LobbyState& s = ctx.state->state;
    if (!take_room_for(s, sender, m.room_id))
        return;
    const auto before = s.rooms.find(m.room_id);
    const bool seated = before != s.rooms.end() && before->second.members.contains(ctx.self_id);
    s.rooms.insert_or_assign(m.room_id, LobbyRoom{sender, std::move(m.title), m.max_players,
                                                  std::set<Uuid>(m.members.begin(), m.members.end()),
                                                  std::move(m.settings)});
    // The host has put the player out: the place ends as a leave would end it.
    if (seated && s.current_room == m.room_id && !s.rooms.at(m.room_id).members.contains(ctx.self_id))
        s.current_room.reset();
    run.rooms = true;
}

void on_room_joined(const PumpContext& ctx, const Uuid& sender, const Uuid& room_id, ChatRun& run)
{
    std::lock_guard lock(ctx.state->mutex);
    auto& rooms = ctx.state->state.rooms;
    auto it = rooms.find(room_id);
    if (it != rooms.end() && !it->second.members.contains(sender) &&
        it->second.members.size() < it->second.max_players && it->second.members.insert(sender).second)
        run.rooms = true;
}

void on_room_left(const PumpContext& ctx, const Uuid& sender, const Uuid& room_id, ChatRun& run)
{
    std::lock_guard lock(ctx.state->mutex);
    auto& rooms = ctx.state->state.rooms;
    auto it = rooms.find(room_id);
    if (it != rooms.end() && it->second.members.erase(sender) > 0)
        run.rooms = true;
}

void on_room_closed(const PumpContext& ctx, const Uuid& sender, const Uuid& room_id, ChatRun& run)
{
    std::lock_guard lock(ctx.state->mutex);
    LobbyState& s = ctx.state->state;
    auto it = s.rooms.find(room_id);
    if (it != s.rooms.end() && it->second.host_id == sender)
        s.remove_room(room_id);
    run.rooms = true;
}

void on_room_settings(const PumpContext& ctx, const Uuid& sender, msg::RoomSettingsUpdated m, ChatRun& run)
{
    std::lock_guard lock(ctx.state->mutex);
    LobbyState& s = ctx.state->state;
    auto it = s.rooms.find(m.room_id);
    if (it != s.rooms.end() && it->second.host_id == sender && s.update_room(m.room_id, std::move(m.settings)))
        run.rooms = true;
}

void on_room_started(const PumpContext& ctx, const Uuid& sender, msg::RoomStarted m)
{
    std::optional<RoomStartedView> view;
    {
        std::lock_guard lock(ctx.state->mutex);
        const LobbyState& s = ctx.state->state;
        auto room = s.rooms.find(m.room_id);
        auto host = s.players.find(sender);
        const bool seated = std::find(m.members.begin(), m.members.end(), ctx.self_id) != m.members.end();
        if (room != s.rooms.end() && room->second.host_id == sender && s.current_room == m.room_id &&
            host != s.players.end() && seated)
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
                on_chat_history(ctx, sender, std::move(m), run);
            else if constexpr (std::is_same_v<M, msg::NickChanged> || std::is_same_v<M, msg::RoomStarted>)
                flush(ctx, run);  // these reach the page at once

            if constexpr (std::is_same_v<M, msg::Hello>)
                run.players = true;
            else if constexpr (std::is_same_v<M, msg::PeerProfileUpdated>)
                on_profile_updated(ctx, sender, std::move(m), run);
            else if constexpr (std::is_same_v<M, msg::NickChanged>)
                on_nick_changed(ctx, m);
            else if constexpr (std::is_same_v<M, msg::DmPush>)
                on_dm_push(ctx, std::move(m), run);
            else if constexpr (std::is_same_v<M, msg::RoomCreated>)
                on_room_created(ctx, sender, std::move(m), run);
            else if constexpr (std::is_same_v<M, msg::RoomSync>)
                on_room_sync(ctx, sender, std::move(m), run);
            else if constexpr (std::is_same_v<M, msg::RoomJoined>)
                on_room_joined(ctx, sender, m.room_id, run);
            else if constexpr (std::is_same_v<M, msg::RoomLeft>)
                on_room_left(ctx, sender, m.room_id, run);
            else if constexpr (std::is_same_v<M, msg::RoomClosed>)
                on_room_closed(ctx, sender, m.room_id, run);
            else if constexpr (std::is_same_v<M, msg::RoomSettingsUpdated>)
                on_room_settings(ctx, sender, std::move(m), run);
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
            if constexpr (std::is_same_v<E, ev::Disconnected> || std::is_same_v<E, ev::Connected> ||
                          std::is_same_v<E, ev::HubError>)
                flush(ctx, run);  // these reach the page at once

            if constexpr (std::is_same_v<E, ev::PeerHello>)
                on_peer_hello(ctx, std::move(e.player), run);
            else if constexpr (std::is_same_v<E, ev::PeerArrived>)
                on_peer_arrived(ctx, e.peer_id);
            else if constexpr (std::is_same_v<E, ev::PeerLeft>)
                on_peer_left(ctx, e.peer_id, run);
            else if constexpr (std::is_same_v<E, ev::PeerList>)
                on_peer_list(ctx, e.peers, run);
            else if constexpr (std::is_same_v<E, ev::Message>)
                apply_message(ctx, e.from, std::move(e.message), run);
            else if constexpr (std::is_same_v<E, ev::Disconnected>)
                ctx.events.emit(EventNetStatus, OrderedJson(false));
            else if constexpr (std::is_same_v<E, ev::Connected>)
                on_connected(ctx, run);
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
    push_lists(ctx, run);
}

void handle_event(const PumpContext& ctx, hub::HubEvent event)
{
    ChatRun run;
    apply_event(ctx, std::move(event), run);
    flush(ctx, run);
    push_lists(ctx, run);
}

void handle_events(const PumpContext& ctx, std::deque<hub::HubEvent> events)
{
    ChatRun run;
    for (auto& event : events)
        apply_event(ctx, std::move(event), run);
    flush(ctx, run);
    report_drops(ctx);
    push_lists(ctx, run);
}

// Every wake-up applies what waits and shows its chat lines at once. The lists it changed go
// out `list_push_interval` after the first change that waits, and no sooner than
// `busy_list_push_interval` after the last push: meanwhile the pump takes in what arrives, and
// they go out with the state as it is then. The channel's end pushes what is still waiting.
void run_event_pump(const PumpContext& ctx, hub::EventReceiver& events)
{
    using Clock = std::chrono::steady_clock;
    ChatRun run;
    std::optional<Clock::time_point> last_push;
    std::optional<Clock::time_point> changed;
    for (;;) {
        std::deque<hub::HubEvent> batch;
        if (run.pending()) {
            if (!changed)
                changed = Clock::now();
            auto due = *changed + ctx.list_push_interval;
            if (last_push)
                due = std::max(due, *last_push + ctx.busy_list_push_interval);
            if (Clock::now() >= due) {
                push_lists(ctx, run);
                last_push = Clock::now();
                changed.reset();
                continue;
            }
            auto first = events.recv_until(due);
            if (!first) {
                if (events.is_closed())
                    break;
                continue;  // due now
            }
            batch.push_back(std::move(*first));
            while (auto more = events.try_recv())
                batch.push_back(std::move(*more));
        } else {
            batch = events.recv_all();
            if (batch.empty())
                break;
        }
        for (auto& event : batch)
            apply_event(ctx, std::move(event), run);
        flush(ctx, run);
        report_drops(ctx);
    }
    push_lists(ctx, run);
}

}  // namespace vt::lobby
