/*
 * Carries a command from the shell to its table row and the outcome back to the page.
 * invoke_dispatch builds an Env and wraps the reply as an Answer, dispatch picks the row and the
 * thread, and run calls whichever body the row has, turning its exceptions into error text. The
 * style fix is the only mutable state held here; it sits behind a mutex, and each Env from
 * shell_env takes its own copy.
 */
#include "cmds/dispatch.h"

#include "cmds/app_state.h"
#include "cmds/folder_picker.h"
#include "cmds/task_runtime.h"
#include "platform/folders.h"

#include <exception>
#include <memory>
#include <mutex>

namespace vt::cmds {
namespace {

std::mutex style_fix_mutex;
WindowStyleFix style_fix;  // guarded by style_fix_mutex

Outcome run_guarded(const Command& cmd, const Call& call)
{
    try {
        return cmd.body(call);
    } catch (const std::exception& e) {
        return Error{e.what()};
    } catch (...) {
        return Error{"command " + call.name + " failed"};
    }
}

void run(const Command& cmd, const Call& call, Answer answer)
{
    if (!cmd.async_body) {
        answer(run_guarded(cmd, call));
        return;
    }
    try {
        // The body gets a copy of the answer, so the original can still be called in the handlers
        // below if the body throws.
        cmd.async_body(call, answer);
    } catch (const std::exception& e) {
        answer(Error{e.what()});  // ignored when the body already answered
    } catch (...) {
        answer(Error{"command " + call.name + " failed"});
    }
}

void send_reply(shell::Reply& reply, Outcome outcome)
{
    if (!outcome) {
        reply.reject(outcome.error().text);
        return;
    }
    reply.resolve(std::move(outcome).value());
}

}  // namespace

const Command* find_command(std::string_view name)
{
    for (const Command& c : command_table())
        if (c.name.size() == name.size() && c.name == name)
            return &c;
    return nullptr;
}

shell::Dispatch dispatch(const Env& env, const std::string& name, const nlohmann::json& args, Answer answer)
{
    const Command* cmd = find_command(name);
    if (!cmd)
        return shell::Dispatch::NotFound;
    if (cmd->runs == Runs::Sync) {
        run(*cmd, Call{env, name, args}, std::move(answer));
        return shell::Dispatch::Handled;
    }
    TaskRuntime& runtime = env.tasks ? *env.tasks : TaskRuntime::shared();
    // The task can outlive the caller's env, name and args, so it owns copies and builds its Call
    // over them. The row pointer is enough for cmd, since the table is static.
    runtime.post([cmd, env, name, args, answer = std::move(answer)]() mutable {
        run(*cmd, Call{env, name, args}, std::move(answer));
    });
    return shell::Dispatch::Handled;
}

void set_window_style_fix(WindowStyleFix fix)
{
    std::lock_guard lock(style_fix_mutex);
    style_fix = std::move(fix);
}

Env shell_env(shell::Application& app)
{
    Env env;
    env.app = &app;
    env.state = app.state<AppState>();
    env.launcher_dir = [] { return platform::launcher_dir(); };
    env.executable = [] { return platform::executable_path(); };
    env.pick_folder = pick_folder_gtk;
    env.emit = [emitter = app.emitter()](const std::string& name, const nlohmann::ordered_json& payload) {
        (void)emitter.emit(name, payload);
    };
    {
        std::lock_guard lock(style_fix_mutex);
        env.fix_window_style = style_fix;
    }
    return env;
}

shell::Dispatch invoke_dispatch(shell::Application& app, const std::string& name, const nlohmann::json& args,
                                shell::Reply& reply)
{
    // Looked up before the reply is moved, so on NotFound the caller's reply is untouched.
    if (!find_command(name))
        return shell::Dispatch::NotFound;
    auto held = std::make_shared<shell::Reply>(std::move(reply));
    return dispatch(shell_env(app), name, args, [held](Outcome outcome) { send_reply(*held, std::move(outcome)); });
}

}  // namespace vt::cmds
