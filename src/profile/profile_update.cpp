/*
 * Turns a JSON object or array into a typed patch, or into a text that names the first bad value.
 * Both forms end in read_field, which takes a field index: the object form finds it by looking the
 * key up in Keys, the array form uses the element's position. The field readers leave their target
 * unset for null, so absent and null come out alike. Each read fills a fresh patch, and none is
 * returned when a field fails.
 */
#include "profile/profile_update.h"

#include <array>
#include <limits>

namespace vt::profile {

namespace {

// The position here is the field index that read_field switches on and that array elements are
// matched by. Reordering one without the other would put values into the wrong fields.
constexpr std::array<std::string_view, ProfileUpdate::FieldCount> Keys{
    "name", "landName", "avatarId", "flagColor1", "flagColor2", "flagSign", "difficulty", "email"};

std::string invalid_type(const nlohmann::json& v, std::string_view expected)
{
    return "invalid type: " + describe_json(v) + ", expected " + std::string(expected);
}

Result<void> read_text(const nlohmann::json& v, std::optional<std::string>& out)
{
    if (v.is_null())
        return {};
    if (!v.is_string())
        return Error{invalid_type(v, "a string")};
    out = v.get<std::string>();
    return {};
}

Result<void> read_i32(const nlohmann::json& v, std::optional<int32_t>& out)
{
    if (v.is_null())
        return {};
    // True for signed and unsigned integers, but not for floating point: 1.0 is refused just as
    // 1.5 is.
    if (!v.is_number_integer())
        return Error{invalid_type(v, "i32")};
    constexpr auto Min = std::numeric_limits<int32_t>::min();
    constexpr auto Max = std::numeric_limits<int32_t>::max();
    // Unsigned values are compared as unsigned, since one above the int64 range would turn
    // negative when read as int64: 18446744073709551615 would become -1 and pass the range check.
    const bool fits = v.is_number_unsigned() ? v.get<uint64_t>() <= static_cast<uint64_t>(Max)
                                             : v.get<int64_t>() >= Min && v.get<int64_t>() <= Max;
    if (!fits)
        return Error{"invalid value: " + describe_json(v) + ", expected i32"};
    out = static_cast<int32_t>(v.get<int64_t>());
    return {};
}

Result<void> read_field(ProfileUpdate& u, std::size_t index, const nlohmann::json& v)
{
    switch (index) {
    case 0: return read_text(v, u.name);
    case 1: return read_text(v, u.land_name);
    case 2: return read_text(v, u.avatar_id);
    case 3: return read_i32(v, u.flag_color1);
    case 4: return read_i32(v, u.flag_color2);
    case 5: return read_i32(v, u.flag_sign);
    case 6: return read_i32(v, u.difficulty);
    // Takes index 7. Both callers keep the index below FieldCount, by the key look-up or by the
    // length check.
    default: return read_text(v, u.email);
    }
}

}  // namespace

bool ProfileUpdate::empty() const
{
    return !name && !land_name && !avatar_id && !flag_color1 && !flag_color2 && !flag_sign
        && !difficulty && !email;
}

std::optional<std::size_t> ProfileUpdate::match_key(std::string_view key)
{
    for (std::size_t i = 0; i < Keys.size(); ++i)
        if (Keys[i] == key)
            return i;
    return std::nullopt;
}

Result<ProfileUpdate> ProfileUpdate::read(const nlohmann::json& value)
{
    if (value.is_object())
        return read_object(value);
    if (value.is_array())
        return read_array(value);
    return Error{invalid_type(value, "struct ProfileUpdate")};
}

Result<ProfileUpdate> ProfileUpdate::read_object(const nlohmann::json& object)
{
    if (!object.is_object())
        return Error{invalid_type(object, "struct ProfileUpdate")};
    ProfileUpdate u;
    for (const auto& [key, v] : object.items()) {
        const auto index = match_key(key);
        if (!index)
            continue;
        if (auto r = read_field(u, *index, v); !r)
            return r.error();
    }
    return u;
}

Result<ProfileUpdate> ProfileUpdate::read_array(const nlohmann::json& array)
{
    if (!array.is_array())
        return Error{invalid_type(array, "struct ProfileUpdate")};
    // Checked before any element is read, so nine elements fail whatever they hold. A shorter
    // array leaves the remaining fields unset: two elements patch only name and land_name.
    if (array.size() > FieldCount)
        return Error{"invalid length " + std::to_string(array.size())
                     + ", expected fewer elements in array"};
    ProfileUpdate u;
    for (std::size_t i = 0; i < array.size(); ++i)
        if (auto r = read_field(u, i, array[i]); !r)
            return r.error();
    return u;
}

std::string describe_json(const nlohmann::json& v)
{
    using Handler = nlohmann::json::error_handler_t;
    switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + v.dump() + "`";
    // Invalid UTF-8 is replaced, because dump() would otherwise throw while the error text is
    // being built.
    case nlohmann::json::value_t::string: return "string " + v.dump(-1, ' ', false, Handler::replace);
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "bytes";
    }
}

}  // namespace vt::profile
