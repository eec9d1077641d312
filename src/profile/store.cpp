/*
 * Combines single repository calls into find-or-create and patch-then-read operations. Results of
 * a look-up have two layers: the outer one says whether the database call worked, the inner one
 * whether a row was found. A database error ends the operation at once and is passed on.
 */
#include "profile/store.h"

#include "profile/repo.h"

namespace vt::profile {

namespace {

// Turns "no row" into an error for callers that must end up with a profile, and passes a database
// error on unchanged.
Result<Profile> found_or_no_rows(Result<std::optional<Profile>> r)
{
    if (!r)
        return r.error();
    if (!*r)
        return Error{NoRowsText};
    return std::move(**r);
}

}  // namespace

Result<Profile> profile_current_or_create(db::Connection& conn)
{
    auto main = repo::get_main(conn);
    if (!main)
        return main.error();
    if (*main)
        return std::move(**main);
    return repo::insert(conn, default_profile());
}

Result<Profile> profile_update_by_id(db::Connection& conn, int64_t id, const ProfileUpdate& patch)
{
    if (auto r = repo::update(conn, id, patch); !r)
        return r.error();
    // Updating a missing id succeeds without changing a row, so it is this read that reports it.
    // It also returns the new updated_at.
    return found_or_no_rows(repo::get(conn, id));
}

Result<Profile> profile_by_name_or_create(db::Connection& conn, const std::string& name,
                                          std::span<const std::string> avatar_ids)
{
    auto found = repo::find_by_name(conn, name);
    if (!found)
        return found.error();
    if (*found)
        return std::move(**found);
    // Name and avatar are replaced; land, flag and difficulty keep their default values.
    Profile p = default_profile();
    p.name = name;
    p.avatar_id = pick_random_avatar(avatar_ids);
    return repo::insert(conn, p);
}

Result<Profile> profile_update_current(db::Connection& conn, const ProfileUpdate& patch)
{
    auto main = repo::get_main(conn);
    if (!main)
        return main.error();
    if (!*main) {
        if (auto inserted = repo::insert(conn, default_profile()); !inserted)
            return inserted.error();
    }
    if (auto r = repo::update(conn, 1, patch); !r)
        return r.error();
    return found_or_no_rows(repo::get_main(conn));
}

}  // namespace vt::profile
