#pragma once
// LobbyState: this client's picture of the lobby - players online (the own one included),
// open rooms, the chat buffers and the room the own player is in. It keeps no own peer id:
// the session passes it in where needed. Not locked itself: one per session behind the
// session's "state" mutex, and every call here runs with that lock held; nothing here
// blocks, touches the database or emits.
//
// Fields are public: the event pump and the room, chat and profile operations change
// players, members and current_room directly.

#include "net/hub/messages.h"
#include "net/hub/peer_limits.h"
#include "net/hub/records.h"
#include "net/lobby/chat_buffer.h"
#include "net/lobby/payloads.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vt::lobby {

// Stands for a player that is not in the players map: an unknown host or chat sender.
inline constexpr std::string_view UnknownName = "?";
inline std::string unknown_sender_name() { return std::string(UnknownName); }

// Players and rooms the lobby keeps at most: a new peer past the limit is not listed, nor a new
// room kept, so no sender grows the state without end (a host holds one room at a time).
inline constexpr std::size_t PlayersLimit = hub::PeerLimit;
inline constexpr std::size_t RoomsLimit = hub::PeerLimit;

struct LobbyRoom {
    Uuid host_id{};
    std::string title;
    std::uint8_t max_players = 0;
    std::set<Uuid> members;  // the host is one after add_room; a room_sync may leave it out
    RoomSettings settings;
    bool operator==(const LobbyRoom&) const = default;
};

struct LobbyState {
    ChatBuffer global_chat;
    std::map<Uuid, LobbyPlayer> players;  // key = peer id; views take peer_id from the key
    std::map<Uuid, LobbyRoom> rooms;
    std::map<Uuid, ChatBuffer> room_chat;  // created by the first line pushed for a room id
    std::optional<Uuid> current_room;

    // Into the global buffer, or the buffer of the line's room (created when missing, whether
    // or not the room is known). False when dropped as a duplicate (same sender and ts_ms).
    bool push_chat_line(ChatLine line);

    // Inserts a room whose only member is its host, replacing any room under that id;
    // current_room and the chat buffers stay as they are.
    void add_room(const Uuid& room_id, const Uuid& host_id, std::string title,
                  std::uint8_t max_players, RoomSettings settings);
    // Replaces an existing room's settings; false when there is no such room.
    bool update_room(const Uuid& room_id, RoomSettings settings);
    // Removes a known room with its chat buffer and leaves it as current room; an unknown id
    // changes nothing.
    void remove_room(const Uuid& room_id);
    // Removes every room the host holds but `kept` (as remove_room); true when one went.
    bool remove_rooms_of(const Uuid& host_id, const std::optional<Uuid>& kept = std::nullopt);
    // Whether a room under this id may be stored: it is there already, or there is space.
    bool room_fits(const Uuid& room_id) const;
    // Whether this peer may be listed: it is there already, or there is space.
    bool player_fits(const Uuid& peer_id) const;

    // One room_sync per room the peer hosts (members in the set's order).
    std::vector<hub::LobbyMessage> hosted_room_syncs(const Uuid& peer_id) const;

    // One view per room, in no particular order (sort_room_views gives the page's order);
    // each view's members are sorted by name.
    std::vector<RoomView> room_views() const;
    // One entry per player, in no particular order (sort_players gives the page's order).
    std::vector<LobbyPlayer> player_views() const;
    std::optional<LobbyPlayer> member_record(const Uuid& peer_id) const;
};

// The orders the page sees. Texts compare by their UTF-8 bytes (no case folding, no locale),
// ids by their 16 bytes; every sort is stable.
void sort_players(std::vector<LobbyPlayer>& players);   // name, then peer_id
void sort_room_views(std::vector<RoomView>& rooms);     // title, then room_id
void sort_members(std::vector<LobbyPlayer>& members);   // name only

// A player of the hub's peer list as the lobby keeps it (no address).
LobbyPlayer player_from_wire(const hub::WirePeer& peer);

}  // namespace vt::lobby
