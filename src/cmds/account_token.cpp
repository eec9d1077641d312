#include "cmds/account_token.h"

#include "cmds/app_state.h"
#include "db/queries.h"

namespace vt::cmds {

std::string account_token(AppState& state)
{
    auto stored = state.db.with([](db::Connection& c) { return db::kv_get(c, "account_token"); });
    return stored && stored.value() ? *stored.value() : std::string();
}

}  // namespace vt::cmds
