/*
 * Turns lobby records into ordered JSON trees and those trees into text. Each overload fills a
 * fresh value, and since ordered_json keeps keys as inserted, the order of the assignments is the
 * order in the output. The overloads nest: a list of rooms calls the room writer for each entry,
 * which calls the player list writer for its members, which calls the player writer. No state is
 * kept between calls.
 */
#include "net/lobby/payloads.h"

namespace vt::lobby {
namespace {

OrderedJson id_json(const Uuid& id) { return hub::uuid_text(id); }

// The settings travel in the same compact form as in hub messages; reading that text back as
// ordered JSON keeps its key order.
OrderedJson settings_json(const RoomSettings& settings)
{
    // With exceptions off, a parse failure comes back as a discarded value, which must not be put
    // into a payload: it is no valid JSON, so the check below swaps it for null.
    auto j = OrderedJson::parse(settings.to_json(), nullptr, /*allow_exceptions=*/false);
    // to_json always writes a valid object, so this only guards against a writer fault.
    if (j.is_discarded()) return nullptr;
    return j;
}

}  // namespace

OrderedJson payload_json(const ChatLine& line)
{
    OrderedJson j = OrderedJson::object();
    j["from_peer_id"] = id_json(line.from_peer_id);
    j["from_name"] = line.from_name;
    j["from_avatar_id"] = line.from_avatar_id;
    // Both branches need one type, hence the explicit OrderedJson around nullptr.
    j["room_id"] = line.room_id ? id_json(*line.room_id) : OrderedJson(nullptr);
    j["text"] = line.text;
    j["ts_ms"] = line.ts_ms;
    j["lang"] = std::string(hub::chat_lang_name(line.lang));
    if (line.relayed)
        j["relayed"] = true;
    if (line.own)
        j["own"] = true;
    return j;
}

OrderedJson payload_json(const LobbyPlayer& player)
{
    OrderedJson j = OrderedJson::object();
    j["peer_id"] = id_json(player.peer_id);
    j["name"] = player.name;
    j["avatar_id"] = player.avatar_id;
    j["ip"] = player.ip;
    j["flag_color1"] = player.flag_color1;
    j["flag_color2"] = player.flag_color2;
    j["flag_sign"] = player.flag_sign;
    j["land_name"] = player.land_name;
    j["avatar_index"] = player.avatar_index;
    j["difficulty"] = player.difficulty;
    return j;
}

OrderedJson payload_json(const RoomView& room)
{
    OrderedJson j = OrderedJson::object();
    j["room_id"] = id_json(room.room_id);
    j["host_id"] = id_json(room.host_id);
    j["host_name"] = room.host_name;
    j["title"] = room.title;
    // A std::uint8_t is stored as a JSON number, so 8 is written as 8 and not as a character.
    j["max_players"] = room.max_players;
    j["members"] = payload_json(room.members);
    j["settings"] = settings_json(room.settings);
    return j;
}

OrderedJson payload_json(const RoomStartedView& started)
{
    // Starts as an array because a default-constructed value is null: without members the page
    // would get null instead of [].
    OrderedJson members = OrderedJson::array();
    for (const auto& id : started.members) members.push_back(id_json(id));
    OrderedJson j = OrderedJson::object();
    j["room_id"] = id_json(started.room_id);
    j["seed"] = started.seed;
    j["host_ip"] = started.host_ip;
    j["members"] = std::move(members);
    return j;
}

OrderedJson payload_json(const NickChangeView& change)
{
    OrderedJson j = OrderedJson::object();
    j["old_name"] = change.old_name;
    j["new_name"] = change.new_name;
    return j;
}

OrderedJson payload_json(const SelfView& self)
{
    OrderedJson j = OrderedJson::object();
    j["peer_id"] = id_json(self.peer_id);
    j["name"] = self.name;
    return j;
}

OrderedJson payload_json(const PrivateMessageView& message)
{
    OrderedJson j = OrderedJson::object();
    j["peer"] = message.peer;
    j["peer_id"] = id_json(message.peer_id);
    j["from_self"] = message.from_self;
    j["text"] = message.text;
    j["ts_ms"] = message.ts_ms;
    j["peer_avatar_id"] = message.peer_avatar_id;
    // Already text in this record, unlike the Uuid fields, so it skips id_json and an empty string
    // stays "".
    j["room_id"] = message.room_id;
    j["room_title"] = message.room_title;
    return j;
}

OrderedJson payload_json(const std::vector<LobbyPlayer>& players)
{
    OrderedJson j = OrderedJson::array();
    for (const auto& p : players) j.push_back(payload_json(p));
    return j;
}

OrderedJson payload_json(const std::vector<RoomView>& rooms)
{
    OrderedJson j = OrderedJson::array();
    for (const auto& r : rooms) j.push_back(payload_json(r));
    return j;
}

std::string payload_text(const OrderedJson& payload)
{
    return payload.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace vt::lobby
