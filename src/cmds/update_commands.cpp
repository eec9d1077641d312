/*
 * Gathers what an update run needs from the command's state and environment, leaving a callback
 * unset when its source is absent.
 */
#include "cmds/update_commands.h"

#include "cmds/args.h"
#include "platform/folders.h"

namespace vt::cmds {

Result<updater::UpdateContext> update_context(const Call& call, shell::AppControl* app)
{
    auto state = StateArg{}.read(call);
    if (!state)
        return state.error();
    updater::UpdateContext ctx;
    ctx.base_url = state.value()->settings.server_base;
    ctx.public_key = state.value()->settings.update_public_key;
    // The callback holds its own copy of launcher_dir, so it doesn't refer back to the call.
    ctx.install_root = [launcher_dir = call.env.launcher_dir] {
        return platform::install_root_in(launcher_dir ? launcher_dir() : platform::launcher_dir());
    };
    ctx.executable = call.env.executable ? call.env.executable() : std::filesystem::path();
    if (call.env.emit)
        ctx.progress = [emit = call.env.emit](const updater::UpdateProgress& p) {
            emit("update:progress", updater::progress_json(p));
        };
    // The pointer is captured as it is, so app must outlive the context.
    if (app)
        ctx.exit_app = [app] { app->exit(0); };
    return ctx;
}

}  // namespace vt::cmds
