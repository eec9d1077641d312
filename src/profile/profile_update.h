#pragma once
// ProfileUpdate: a partial patch of a profile, as the page sends it. An unset field leaves the
// stored value alone; email cannot be set back to NULL, id and the times cannot be patched.

#include "base/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt::profile {

struct ProfileUpdate {
    // Field order of the array form and of the update's assignments.
    std::optional<std::string> name = std::nullopt;
    std::optional<std::string> land_name = std::nullopt;
    std::optional<std::string> avatar_id = std::nullopt;
    std::optional<int32_t> flag_color1 = std::nullopt;
    std::optional<int32_t> flag_color2 = std::nullopt;
    std::optional<int32_t> flag_sign = std::nullopt;
    std::optional<int32_t> difficulty = std::nullopt;
    std::optional<std::string> email = std::nullopt;

    static constexpr std::size_t FieldCount = 8;

    bool empty() const;
    bool operator==(const ProfileUpdate&) const = default;

    // Either form: an object or an array; anything else is refused. The error is the bare fault
    // ("invalid type: floating point `1.5`, expected i32", "invalid type: null, expected struct
    // ProfileUpdate", ...), for the command layer to put behind its argument prefix.
    static Result<ProfileUpdate> read(const nlohmann::json& value);
    // Object form: keys "name", "landName", "avatarId", "flagColor1", "flagColor2", "flagSign",
    // "difficulty", "email"; null or missing = unset; other keys are skipped unread.
    static Result<ProfileUpdate> read_object(const nlohmann::json& object);
    // Array form: up to FieldCount values in field order, each under its key's rule.
    static Result<ProfileUpdate> read_array(const nlohmann::json& array);
    // Field index 0..7 of an object key (exact, case-sensitive); nullopt = ignore the key.
    static std::optional<std::size_t> match_key(std::string_view key);
};

// How a JSON value is named in a fault: "null", "integer `5`", "floating point `1.5`",
// "string \"x\"", "boolean `true`", "sequence", "map".
std::string describe_json(const nlohmann::json& value);

}  // namespace vt::profile
