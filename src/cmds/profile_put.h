#pragma once
// The hub copy of the own profile after a local change. Sent without waiting for the reply;
// with no lobby session running nothing is sent, and no failure is reported to anyone.

#include "cmds/app_state.h"
#include "profile/profile.h"

#include <nlohmann/json.hpp>

namespace vt::cmds {

// {"name", "land_name", "avatar_id", "flag_color1", "flag_color2", "flag_sign", "difficulty",
//  "updated_ms"}: updated_ms is updated_at in milliseconds.
nlohmann::json profile_put_params(const profile::Profile& p);

void profile_put(AppState& state, const profile::Profile& p);

}  // namespace vt::cmds
