#pragma once
// RoomSettings: the 29 settings of a room and of the game started from it. One record with one
// set of keys everywhere: page arguments, hub messages, page events, room_settings.json.
//
// Two sets of defaults: the member initializers below are what a reader gives a missing key or
// array position; defaults() is the record for a room without settings. They differ only in
// map_forest (2 against 3).

#include "net/hub/json_fields.h"
#include "net/hub/load_save.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vt::hub {

struct RoomSettings {
    std::uint8_t map_size_index = 2;
    std::uint8_t max_players = 2;
    std::uint8_t map_type = 2;
    std::uint8_t map_isles = 2;
    std::uint8_t map_dissolve = 2;
    std::uint8_t map_water = 2;
    std::uint8_t map_forest = 2;
    std::uint8_t map_hill = 2;
    std::uint8_t map_swamp = 2;
    std::uint8_t map_population = 2;
    std::uint8_t map_neutrals = 4;
    std::uint8_t map_resource = 2;
    std::uint8_t map_site = 2;
    std::uint8_t map_turn_timer = 0;
    std::uint32_t turn_clock_base_sec = 0;
    std::uint32_t turn_clock_turn_sec = 0;
    std::uint32_t turn_clock_battle_sec = 0;
    std::uint8_t map_borders = 0;
    bool diplomacy = false;
    bool fog = true;
    std::uint8_t difficulty = 2;
    bool test_mode = false;
    std::uint8_t world_template = 0;
    std::optional<LoadSaveSpec> load_save;
    bool solo = false;
    std::uint8_t ai_players = 1;
    std::uint8_t ally_race = 0;
    std::uint8_t solo_bot = 0;
    std::uint8_t ai_difficulty = 2;

    // The settings of a room or game for which none were given.
    static RoomSettings defaults();

    static const json::RecordDesc<RoomSettings>& fields();
    static std::optional<std::size_t> field_index(std::string_view key);  // 0..28

    std::string to_json() const;         // compact, for messages and page events
    std::string to_json_pretty() const;  // room_settings.json: two spaces per level, no final line end

    // room_settings.json: document order, a repeated key refused; errors end with the position.
    static Result<RoomSettings> from_json(std::string_view text);
    // A parsed page value: an object (keys ascending, a repeat already resolved) or an array.
    static Result<RoomSettings> from_value(const nlohmann::json& value);

    bool operator==(const RoomSettings&) const = default;
};

// The required argument "settings" of a page command; the error is the whole
// "invalid args `settings` for command `cmd`: ..." text.
Result<RoomSettings> read_settings_arg(const nlohmann::json& args, std::string_view command);
// The optional "settings" of lobby_create_room: absent or null gives none.
Result<std::optional<RoomSettings>> read_optional_settings_arg(const nlohmann::json& args,
                                                               std::string_view command);

}  // namespace vt::hub
