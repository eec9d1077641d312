#pragma once
// What the two updater commands hand the updater: the server and key from the state's
// settings, the install root read anew at each call, the executable's path as started, the
// page's event sink and the application's exit.

#include "base/result.h"
#include "cmds/call.h"
#include "updater/update_run.h"

namespace vt::cmds {

// Error: the state is not placed yet (the command's text for a missing "state").
Result<updater::UpdateContext> update_context(const Call& call, shell::AppControl* app);

}  // namespace vt::cmds
