#pragma once
// What the lobby service pushes to the page: the event names and the payload records, each
// written as a JSON object with every key present, in a fixed order (a missing value is null).
// Ids are written as 36 lower-case characters with hyphens. Pure functions; any thread.

#include "net/hub/hub_event.h"
#include "net/hub/records.h"
#include "net/hub/room_settings.h"
#include "net/hub/uuid.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::lobby {

using hub::ChatLang;
using hub::RoomSettings;
using hub::Uuid;
using LobbyPlayer = hub::LobbyPlayer;
using OrderedJson = nlohmann::ordered_json;

// ---- event names ----

inline constexpr std::string_view EventSelf = "lobby:self";               // SelfView
inline constexpr std::string_view EventPlayers = "lobby:players";         // array of LobbyPlayer
inline constexpr std::string_view EventRooms = "lobby:rooms";             // array of RoomView
inline constexpr std::string_view EventChat = "lobby:chat";               // ChatLine
inline constexpr std::string_view EventPrivate = "lobby:private";         // PrivateMessageView
inline constexpr std::string_view EventNickChanged = "lobby:nick_changed";  // NickChangeView
inline constexpr std::string_view EventRoomStarted = "lobby:room_started";  // RoomStartedView
inline constexpr std::string_view EventNetStatus = "lobby:net_status";    // true: link up
inline constexpr std::string_view EventHubFatal = "lobby:hub_fatal";      // the rejection text

// ---- records ----

// One chat line, as buffered and as sent to the page.
struct ChatLine {
    Uuid from_peer_id{};
    std::string from_name;
    std::string from_avatar_id;  // may be empty
    std::optional<Uuid> room_id;  // none: the global channel
    std::string text;
    std::uint64_t ts_ms = 0;  // the sender's clock
    ChatLang lang = ChatLang::Ru;
    // Came in another peer's history rather than from its own sender: shown and stored as such,
    // never served to others, so a line made up by one peer does not spread. In the payload as
    // "relayed": true (absent otherwise), so that the page lets the sender's own copy replace it.
    bool relayed = false;
    // Sent by this launcher as the player now in the lobby: the page draws it under the own name
    // by this mark alone, never by a peer id that another player could have taken since. In the
    // payload as "own": true; absent otherwise.
    bool own = false;
    bool operator==(const ChatLine&) const = default;
};

struct RoomView {
    Uuid room_id{};
    Uuid host_id{};
    std::string host_name;  // "?" when the host is not among the players
    std::string title;
    std::uint8_t max_players = 0;
    std::vector<LobbyPlayer> members;  // only members known as players, by name
    RoomSettings settings;
    bool operator==(const RoomView&) const = default;
};

struct RoomStartedView {
    Uuid room_id{};
    std::uint32_t seed = 0;
    std::string host_ip;
    std::vector<Uuid> members;  // seat order as the host sent it, the host first
    bool operator==(const RoomStartedView&) const = default;
};

struct NickChangeView {
    std::string old_name;
    std::string new_name;
    bool operator==(const NickChangeView&) const = default;
};

struct SelfView {
    Uuid peer_id{};
    std::string name;
    bool operator==(const SelfView&) const = default;
};

// Also the reply of the command that sends a private message.
struct PrivateMessageView {
    std::string peer;  // the other party's name
    Uuid peer_id{};    // nil when no player online bears that name
    bool from_self = false;
    std::string text;
    std::uint64_t ts_ms = 0;
    std::string peer_avatar_id;
    std::string room_id;  // text as received, possibly empty; never null
    std::string room_title;
    bool operator==(const PrivateMessageView&) const = default;
};

// ---- writers ----

OrderedJson payload_json(const ChatLine& line);
OrderedJson payload_json(const LobbyPlayer& player);
OrderedJson payload_json(const RoomView& room);
OrderedJson payload_json(const RoomStartedView& started);
OrderedJson payload_json(const NickChangeView& change);
OrderedJson payload_json(const SelfView& self);
OrderedJson payload_json(const PrivateMessageView& message);
// "lobby:players" and "lobby:rooms": the lists in the order given ([] when empty).
OrderedJson payload_json(const std::vector<LobbyPlayer>& players);
OrderedJson payload_json(const std::vector<RoomView>& rooms);

// Compact text (no spaces, no line breaks); invalid UTF-8 in a text becomes U+FFFD.
std::string payload_text(const OrderedJson& payload);

template <class T>
std::string payload_text(const T& record)
{
    return payload_text(payload_json(record));
}

}  // namespace vt::lobby
