/*
 * Turns a profile into "profile_put" parameters and hands them to the network service without
 * reporting the outcome.
 */
#include "cmds/profile_put.h"

namespace vt::cmds {

// Seconds become milliseconds: 1700000000 is sent as 1700000000000. The local id is left out.
nlohmann::json profile_put_params(const profile::Profile& p)
{
    return {
        {"name", p.name},
        {"land_name", p.land_name},
        {"avatar_id", p.avatar_id},
        {"flag_color1", p.flag_color1},
        {"flag_color2", p.flag_color2},
        {"flag_sign", p.flag_sign},
        {"difficulty", p.difficulty},
        {"updated_ms", p.updated_at * 1000},
    };
}

void profile_put(AppState& state, const profile::Profile& p)
{
    (void)state.net.rpc_send("profile_put", profile_put_params(p));
}

}  // namespace vt::cmds
