#pragma once
// Profile: one stored player profile, and its JSON form for the page (camelCase keys in the
// order of the fields below).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vt::profile {

struct Profile {
    int64_t id = 0;  // 1 is the own profile
    std::string name;
    std::string land_name;
    std::string avatar_id;
    int32_t flag_color1 = 0;
    int32_t flag_color2 = 0;
    int32_t flag_sign = 0;
    int32_t difficulty = 0;
    std::optional<std::string> email;
    int64_t created_at = 0;  // Unix seconds
    int64_t updated_at = 0;  // Unix seconds of the last patch that changed something
    bool operator==(const Profile&) const = default;
};

inline constexpr const char* DefaultAvatar = "lords/00";

// Current Unix seconds; 0 for a clock before 1970.
int64_t unix_now();

// A new profile: id 1 (not stored; the store assigns ids), "Игрок" of "Лонзон", created now.
Profile default_profile();

// One of `avatars`, chosen from the clock and the process id; DefaultAvatar for an empty list.
std::string pick_random_avatar(std::span<const std::string> avatars);

// The page form. Keys: id, name, landName, avatarId, flagColor1, flagColor2, flagSign,
// difficulty, email (string or null), createdAt, updatedAt.
nlohmann::ordered_json profile_json(const Profile& p);
// Compact text of profile_json; "null" for no profile.
std::string profile_to_json(const Profile& p);
std::string profile_to_json(const std::optional<Profile>& p);

}  // namespace vt::profile
