/*
 * Builds default profiles, picks an avatar and turns a profile into JSON text. The text form goes
 * through the JSON object form, so the key order is set in one place, and the optional overload
 * adds only the "null" case. Nothing here touches the database or keeps state between calls.
 */
#include "profile/profile.h"

#include <unistd.h>

#include <chrono>

namespace vt::profile {

int64_t unix_now()
{
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    return s < 0 ? 0 : static_cast<int64_t>(s);
}

Profile default_profile()
{
    // Read once, so that a new profile has equal creation and update times.
    const int64_t now = unix_now();
    return Profile{
        .id = 1,
        .name = "Игрок",
        .land_name = "Лонзон",
        .avatar_id = DefaultAvatar,
        .flag_color1 = 0,
        .flag_color2 = 1,
        .flag_sign = 0,
        .difficulty = 6,
        .email = std::nullopt,
        .created_at = now,
        .updated_at = now,
    };
}

std::string pick_random_avatar(std::span<const std::string> avatars)
{
    if (avatars.empty())
        return DefaultAvatar;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // Mixing in the process id lets two processes that read the same time still differ. The
    // remainder keeps the index inside the list: seed 17 with 5 avatars picks index 2.
    uint64_t seed = ns < 0 ? 0 : static_cast<uint64_t>(ns);
    seed ^= static_cast<uint64_t>(static_cast<uint32_t>(::getpid()));
    return avatars[seed % avatars.size()];
}

nlohmann::ordered_json profile_json(const Profile& p)
{
    nlohmann::ordered_json j;
    j["id"] = p.id;
    j["name"] = p.name;
    j["landName"] = p.land_name;
    j["avatarId"] = p.avatar_id;
    j["flagColor1"] = p.flag_color1;
    j["flagColor2"] = p.flag_color2;
    j["flagSign"] = p.flag_sign;
    j["difficulty"] = p.difficulty;
    // Both branches are JSON values because the conditional needs one common type; the key is
    // written even without an email.
    j["email"] = p.email ? nlohmann::ordered_json(*p.email) : nlohmann::ordered_json(nullptr);
    j["createdAt"] = p.created_at;
    j["updatedAt"] = p.updated_at;
    return j;
}

std::string profile_to_json(const Profile& p)
{
    // Stored names may hold bytes that are not UTF-8; replace them rather than throw.
    return profile_json(p).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string profile_to_json(const std::optional<Profile>& p)
{
    return p ? profile_to_json(*p) : std::string("null");
}

}  // namespace vt::profile
