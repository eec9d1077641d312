#pragma once
// The command dispatcher: the page's 59 command names, each with its arguments read by key in
// a fixed order, its worker and whether it runs at once on the calling (GTK) thread or as a
// task on the TaskRuntime. Only this folder knows command names.
//
// dispatch() is the core that tests call with their own Env; invoke_dispatch() is the shell's
// handler over it.

#include "cmds/call.h"
#include "shell/application.h"
#include "shell/reply.h"

#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <string_view>

namespace vt::cmds {

enum class Runs { Sync, Task };

struct Command {
    std::string_view name;
    Runs runs;
    // Reads the arguments and runs the worker, returning its outcome...
    Outcome (*body)(const Call& call) = nullptr;
    // ...or, for a worker that completes later, hands the outcome to `answer` itself.
    void (*async_body)(const Call& call, Answer answer) = nullptr;
};

// The table, in no particular order.
std::span<const Command> command_table();
// The row of exactly this name (byte for byte), or nullptr.
const Command* find_command(std::string_view name);

// NotFound: the name is in no row, and `answer` is never called. Otherwise a Sync command has
// been answered when this returns; a Task command answers later from the runtime's thread
// (env.tasks, else TaskRuntime::shared()). An exception in a worker becomes its error text.
shell::Dispatch dispatch(const Env& env, const std::string& name, const nlohmann::json& args, Answer answer);

// The main window's style fix for frontend_ready; set once at start-up, before the loop runs.
void set_window_style_fix(WindowStyleFix fix);

// The Env of a live shell: its state store, the shared runtime, the real platform.
Env shell_env(shell::Application& app);

// The shell's InvokeHandler.
shell::Dispatch invoke_dispatch(shell::Application& app, const std::string& name, const nlohmann::json& args,
                                shell::Reply& reply);

}  // namespace vt::cmds
