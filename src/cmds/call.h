#pragma once
// What one command invocation carries into its body: the environment the dispatcher was given
// (shell handle, application state, task runtime, and the few platform reaches that tests
// replace) and the page's name and arguments.

#include "base/result.h"
#include "shell/window.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vt::cmds {

struct AppState;
class TaskRuntime;

// A command's outcome: the result in its record key order, or the one error text.
using Outcome = Result<nlohmann::ordered_json>;
// Receives the outcome exactly once, on any thread.
using Answer = std::function<void(Outcome)>;

// Opens the folder chooser and hands the chosen folder (none: cancelled or failed) to `done`,
// once, from any thread. Called on a task thread; it must not wait for the player.
using FolderPicker = std::function<void(std::function<void(std::optional<std::string>)> done)>;
// The main window's style fix, which the window listener also applies.
using WindowStyleFix = std::function<void(shell::WindowOps&)>;

struct Env {
    shell::AppControl* app = nullptr;  // the "app" value; outlives every command
    std::shared_ptr<AppState> state;   // the "state" value; none before the set-up hook placed it
    TaskRuntime* tasks = nullptr;      // where task commands run
    std::function<std::filesystem::path()> launcher_dir;
    std::function<std::filesystem::path()> executable;  // the path captured at start-up
    FolderPicker pick_folder;
    WindowStyleFix fix_window_style;
    // Every body that reads values ends once they are read, with ArgumentsOnlyText, before
    // its worker runs: the argument fuzzer reads every command's arguments this way.
    bool arguments_only = false;
    // Pushes an event to the page, from any thread; a failure to deliver is dropped.
    std::function<void(const std::string& name, const nlohmann::ordered_json& payload)> emit;
};

inline constexpr std::string_view ArgumentsOnlyText = "arguments read";

struct Call {
    const Env& env;
    const std::string& name;
    const nlohmann::json& args;
};

}  // namespace vt::cmds
