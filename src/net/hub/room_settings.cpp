/*
 * Ties each listed member of RoomSettings to its JSON key in one constant table, from which
 * reading, writing and index lookup work. fields() wraps the table in a record description, which
 * field_index and the pretty writer pass on directly, while the other conversions name only the
 * type and leave the rest to the generic JSON code. The two free functions at the end read the
 * same record out of a page command's arguments.
 */
#include "net/hub/room_settings.h"

namespace vt::hub {

using json::field;
using json::Missing;

namespace {
using S = RoomSettings;
// Shared by the whole table, so a page or file that omits keys is still read. A missing map_forest
// becomes 2, the member initializer, not the 3 of defaults().
constexpr auto D = Missing::Default;

// Row order is part of the format: it gives the position in the array form and the result of
// field_index, from 0 for map_size_index to 28 for ai_difficulty. A row inserted in the middle
// shifts those after it.
constexpr json::FieldDesc<S> Table[] = {
    field<&S::map_size_index>("map_size_index", D),
    field<&S::max_players>("max_players", D),
    field<&S::map_type>("map_type", D),
    field<&S::map_isles>("map_isles", D),
    field<&S::map_dissolve>("map_dissolve", D),
    field<&S::map_water>("map_water", D),
    field<&S::map_forest>("map_forest", D),
    field<&S::map_hill>("map_hill", D),
    field<&S::map_swamp>("map_swamp", D),
    field<&S::map_population>("map_population", D),
    field<&S::map_neutrals>("map_neutrals", D),
    field<&S::map_resource>("map_resource", D),
    field<&S::map_site>("map_site", D),
    field<&S::map_turn_timer>("map_turn_timer", D),
    field<&S::turn_clock_base_sec>("turn_clock_base_sec", D),
    field<&S::turn_clock_turn_sec>("turn_clock_turn_sec", D),
    field<&S::turn_clock_battle_sec>("turn_clock_battle_sec", D),
    field<&S::map_borders>("map_borders", D),
    field<&S::diplomacy>("diplomacy", D),
    field<&S::fog>("fog", D),
    field<&S::difficulty>("difficulty", D),
    field<&S::test_mode>("test_mode", D),
    field<&S::world_template>("world_template", D),
    field<&S::load_save>("load_save", D),
    field<&S::solo>("solo", D),
    field<&S::ai_players>("ai_players", D),
    field<&S::ally_race>("ally_race", D),
    field<&S::solo_bot>("solo_bot", D),
    field<&S::ai_difficulty>("ai_difficulty", D),
};
// Counts rows, not members: a new member needs its own row above as well as a new number here.
static_assert(std::size(Table) == 29);
}  // namespace

RoomSettings RoomSettings::defaults()
{
    // Starts from the member initializers, so a change to one of those changes this record too,
    // map_forest excepted.
    RoomSettings s;
    s.map_forest = 3;
    return s;
}

const json::RecordDesc<RoomSettings>& RoomSettings::fields()
{
    // Built on the first call, which the language makes safe across threads; the reference stays
    // valid afterwards.
    static const json::RecordDesc<RoomSettings> desc{"struct RoomSettings", Table};
    return desc;
}

std::optional<std::size_t> RoomSettings::field_index(std::string_view key)
{
    return fields().field_index(key);
}

std::string RoomSettings::to_json() const { return json::write_compact(*this); }

std::string RoomSettings::to_json_pretty() const
{
    std::string out;
    json::write_object(out, fields(), *this, 0);
    return out;
}

Result<RoomSettings> RoomSettings::from_json(std::string_view text)
{
    return json::read_text<RoomSettings>(text);
}

Result<RoomSettings> RoomSettings::from_value(const nlohmann::json& value)
{
    return json::read_value<RoomSettings>(value);
}

Result<RoomSettings> read_settings_arg(const nlohmann::json& args, std::string_view command)
{
    return json::read_arg<RoomSettings>(args, command, "settings");
}

Result<std::optional<RoomSettings>> read_optional_settings_arg(const nlohmann::json& args,
                                                               std::string_view command)
{
    return json::read_optional_arg<RoomSettings>(args, command, "settings");
}

}  // namespace vt::hub
