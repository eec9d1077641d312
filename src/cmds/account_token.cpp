#include "cmds/account_token.h"

#include "cmds/app_state.h"

#include <glib.h>

namespace vt::cmds {

std::string account_token(AppState& state)
{
    if (auto known = state.token.cached())
        return *known;
    // The first read may ask the Secret Service, which the GTK thread never waits for; the
    // set-up hook's read has normally filled the memory long before any page command.
    if (g_main_context_is_owner(g_main_context_default()))
        return {};
    auto loaded = state.token.load();
    return loaded ? loaded.value() : std::string();
}

}  // namespace vt::cmds
