#pragma once
// LoadSaveSpec: the saved game a new game continues from. It travels inside RoomSettings
// ("load_save"): from the page, between the members of a room and in the autosave's
// room_settings.json.

#include "net/hub/json_fields.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vt::hub {

struct LoadSaveSpec {
    std::string game_id;  // the saved game's autosave folder name
    std::uint32_t turn = 0;
    bool continue_branch = false;  // true: the new game goes on under game_id

    static const json::RecordDesc<LoadSaveSpec>& fields();
    // Page form: an object or an array of up to three elements.
    static Result<LoadSaveSpec> from_value(const nlohmann::json& value);

    // game_id arrives from other players and later names a folder: the readers take any text,
    // so whoever builds a path from it asks this first.
    bool game_id_is_plain() const;

    bool operator==(const LoadSaveSpec&) const = default;
};

// One plain path component: not empty, not "." or "..", no "/" or "\", no NUL or other control
// character.
bool is_plain_path_component(std::string_view name);

}  // namespace vt::hub
