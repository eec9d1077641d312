/*
 * Keeps the lobby's rooms and chat buffers in step and turns rooms and players into room_sync
 * messages and page views. Rooms store only peer ids; names are looked up in the players map when
 * a view is built, so a changed player shows in the room views built afterwards. Views come out in
 * map order, and the sort functions put them into the page's order.
 */
#include "net/lobby/lobby_state.h"

#include <algorithm>

namespace vt::lobby {
namespace {

// Bytewise: the bytes as unsigned values, a proper prefix first. std::string's own order is
// that already (char_traits<char> compares as unsigned char); said here so nobody swaps in a
// collating compare.
bool bytes_less(std::string_view a, std::string_view b) { return a < b; }

// boost::uuids::uuid orders by memcmp over its 16 bytes, which is the order of the text form.
bool id_less(const Uuid& a, const Uuid& b) { return a < b; }

}  // namespace

bool LobbyState::push_chat_line(ChatLine line)
{
    if (!line.room_id) return global_chat.push(std::move(line));
    // The buffer is found before the line is moved, since the key is read out of the line itself.
    auto& buffer = room_chat[*line.room_id];
    return buffer.push(std::move(line));
}

void LobbyState::add_room(const Uuid& room_id, const Uuid& host_id, std::string title,
                          std::uint8_t max_players, RoomSettings settings)
{
    rooms.insert_or_assign(room_id, LobbyRoom{host_id, std::move(title), max_players,
                                              std::set<Uuid>{host_id}, std::move(settings)});
}

bool LobbyState::update_room(const Uuid& room_id, RoomSettings settings)
{
    auto it = rooms.find(room_id);
    if (it == rooms.end()) return false;
    it->second.settings = std::move(settings);
    return true;
}

void LobbyState::remove_room(const Uuid& room_id)
{
    if (rooms.erase(room_id) == 0) return;
    room_chat.erase(room_id);
    if (current_room == room_id) current_room.reset();
}

bool LobbyState::remove_rooms_of(const Uuid& host_id, const std::optional<Uuid>& kept)
{
    // The ids are copied out first. remove_room erases from the map this loop walks, and it still
    // reads its argument after the erase, so a reference to the map's own key would dangle.
    std::vector<Uuid> hosted;
    // An empty `kept` is unequal to every id, so without it all rooms of the host go.
    for (const auto& [id, room] : rooms)
        if (room.host_id == host_id && id != kept) hosted.push_back(id);
    for (const auto& id : hosted) remove_room(id);
    return !hosted.empty();
}

bool LobbyState::room_fits(const Uuid& room_id) const
{
    // A room already kept passes even at the limit, because replacing it adds no entry. The answer
    // holds only as long as the state lock is kept up to the insert.
    return rooms.contains(room_id) || rooms.size() < RoomsLimit;
}

bool LobbyState::player_fits(const Uuid& peer_id) const
{
    return players.contains(peer_id) || players.size() < PlayersLimit;
}

std::vector<hub::LobbyMessage> LobbyState::hosted_room_syncs(const Uuid& peer_id) const
{
    std::vector<hub::LobbyMessage> out;
    for (const auto& [id, room] : rooms) {
        if (room.host_id != peer_id) continue;
        out.emplace_back(hub::msg::RoomSync{
            id, room.title, room.max_players, room.settings,
            std::vector<Uuid>(room.members.begin(), room.members.end())});
    }
    return out;
}

std::vector<RoomView> LobbyState::room_views() const
{
    std::vector<RoomView> out;
    out.reserve(rooms.size());
    for (const auto& [id, room] : rooms) {
        RoomView v;
        v.room_id = id;
        v.host_id = room.host_id;
        auto host = players.find(room.host_id);
        v.host_name = host != players.end() ? host->second.name : unknown_sender_name();
        v.title = room.title;
        v.max_players = room.max_players;
        // Members without a player record are left out, so a view can show fewer members than the
        // room counts towards max_players.
        for (const auto& member : room.members)
            if (auto p = member_record(member)) v.members.push_back(std::move(*p));
        // The set yields members by id and the sort is stable, so two members of the same name
        // stay in id order.
        sort_members(v.members);
        v.settings = room.settings;
        out.push_back(std::move(v));
    }
    return out;
}

std::vector<LobbyPlayer> LobbyState::player_views() const
{
    std::vector<LobbyPlayer> out;
    out.reserve(players.size());
    for (const auto& [id, p] : players) {
        out.push_back(p);
        out.back().peer_id = id;
    }
    return out;
}

std::optional<LobbyPlayer> LobbyState::member_record(const Uuid& peer_id) const
{
    auto it = players.find(peer_id);
    if (it == players.end()) return std::nullopt;
    LobbyPlayer p = it->second;
    p.peer_id = peer_id;
    return p;
}

void sort_players(std::vector<LobbyPlayer>& players)
{
    // By bytes "B" (0x42) comes before "a" (0x61). Equal names fall back to the id, so the order
    // does not depend on how the list arrived.
    std::stable_sort(players.begin(), players.end(), [](const LobbyPlayer& a, const LobbyPlayer& b) {
        if (a.name != b.name) return bytes_less(a.name, b.name);
        return id_less(a.peer_id, b.peer_id);
    });
}

void sort_room_views(std::vector<RoomView>& rooms)
{
    std::stable_sort(rooms.begin(), rooms.end(), [](const RoomView& a, const RoomView& b) {
        if (a.title != b.title) return bytes_less(a.title, b.title);
        return id_less(a.room_id, b.room_id);
    });
}

void sort_members(std::vector<LobbyPlayer>& members)
{
    std::stable_sort(members.begin(), members.end(), [](const LobbyPlayer& a, const LobbyPlayer& b) {
        return bytes_less(a.name, b.name);
    });
}

LobbyPlayer player_from_wire(const hub::WirePeer& peer)
{
    LobbyPlayer p;
    p.peer_id = peer.peer_id;
    p.name = peer.name;
    p.avatar_id = peer.avatar_id;
    p.flag_color1 = peer.flag_color1;
    p.flag_color2 = peer.flag_color2;
    p.flag_sign = peer.flag_sign;
    p.land_name = peer.land_name;
    p.avatar_index = peer.avatar_index;
    p.difficulty = peer.difficulty;
    return p;
}

}  // namespace vt::lobby
