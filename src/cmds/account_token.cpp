#include "cmds/account_token.h"

#include "cmds/app_state.h"

namespace vt::cmds {

std::string account_token(AppState& state)
{
    if (auto known = state.token.cached())
        return *known;
    auto loaded = state.token.load();
    return loaded ? loaded.value() : std::string();
}

}  // namespace vt::cmds
