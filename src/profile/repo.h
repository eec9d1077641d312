#pragma once
// The profile table's repository. Every call takes the connection of a Db whose lock the
// caller holds (inside Db::with); none locks or opens a transaction, and failures carry the
// SQLite error text unchanged.

#include "base/result.h"
#include "db/db.h"
#include "profile/profile.h"
#include "profile/profile_update.h"

#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace vt::profile::repo {

// The column list of every profile read; from_row reads by these positions.
inline constexpr std::string_view PROFILE_COLUMNS =
    "id, name, land_name, avatar_id, email, flag_color1, flag_color2, flag_sign, difficulty, "
    "created_at, updated_at";

Result<std::optional<Profile>> get(db::Connection& conn, int64_t id);
Result<std::optional<Profile>> get_main(db::Connection& conn);  // id 1
// First profile, by ascending id, whose name equals `name` once both are lower-cased with the
// full Unicode mapping. No trimming.
Result<std::optional<Profile>> find_by_name(db::Connection& conn, std::string_view name);
// Stores every field but id; returns the copy with the id the store assigned.
Result<Profile> insert(db::Connection& conn, const Profile& p);
// One UPDATE of the set fields plus updated_at; an empty patch touches nothing. A missing id
// is not an error here.
Result<void> update(db::Connection& conn, int64_t id, const ProfileUpdate& patch);
// Reads a row selected with PROFILE_COLUMNS; a column of the wrong type or a flag value outside
// i32 is an error.
Result<Profile> from_row(const SQLite::Statement& row);

}  // namespace vt::profile::repo
