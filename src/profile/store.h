#pragma once
// The profile operations the commands and the lobby call, each with the Db lock already held
// (inside Db::with), so a patch and its re-read see no other writer in between.

#include "base/result.h"
#include "db/db.h"
#include "profile/profile.h"
#include "profile/profile_update.h"

#include <cstdint>
#include <span>
#include <string>

namespace vt::profile {

// The error of a re-read that finds no row after a patch.
inline constexpr const char* NoRowsText = "Query returned no rows";

// The own profile (id 1), created with the defaults when missing.
Result<Profile> profile_current_or_create(db::Connection& conn);
// Patches `id` and reads it back; a missing id fails with NoRowsText.
Result<Profile> profile_update_by_id(db::Connection& conn, int64_t id, const ProfileUpdate& patch);
// The profile whose name equals `name` ignoring case, else a new default profile with exactly
// this name and an avatar picked from `avatar_ids` (DefaultAvatar when empty).
Result<Profile> profile_by_name_or_create(db::Connection& conn, const std::string& name,
                                          std::span<const std::string> avatar_ids);
// Patches the own profile, creating it first when missing, and reads it back.
Result<Profile> profile_update_current(db::Connection& conn, const ProfileUpdate& patch);

}  // namespace vt::profile
