#pragma once
// The commands the launcher answers itself: the profile, the install folder and the window.
// Profile bodies take the Db lock for their database work only; the others touch files and
// the window. Any thread unless a comment says otherwise.

#include "base/result.h"
#include "base/system_error.h"
#include "cmds/app_state.h"
#include "cmds/call.h"
#include "profile/profile.h"
#include "profile/profile_update.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vt::cmds {

struct InstallInfo {
    std::string root;
    bool needs_choice = false;
};
// {"root", "needs_choice"}
nlohmann::ordered_json install_info_json(const InstallInfo& info);

// The own profile (id 1), created with the defaults when missing.
Result<profile::Profile> get_profile(AppState& state);
// A patch whose name matches a stored profile (ignoring case) goes to that profile, any other
// patch to the own one; the result is queued as the hub copy. A failed lookup is an error.
Result<profile::Profile> update_profile(AppState& state, const profile::ProfileUpdate& patch);
// The name exactly as given, compared lower-cased; none when nothing matches.
Result<std::optional<profile::Profile>> get_profile_by_name(AppState& state, const std::string& name);

std::string install_dir(const std::filesystem::path& launcher_dir);
// needs_choice: no install_path.txt beside the launcher and no game under the install root.
InstallInfo get_install_info(const std::filesystem::path& launcher_dir);
// Stores the trimmed folder (blank: the launcher folder) as an absolute path in
// install_path.txt, creating the folder first. Returns the stored text.
// Errors: "создать <folder>: <system error>", "записать install_path.txt: <system error>".
Result<std::string> set_install_root(const std::filesystem::path& launcher_dir, std::string_view path);

// Shows and focuses the window "main", then applies the style fix; failures are dropped.
void frontend_ready(shell::AppControl& app, const WindowStyleFix& fix_style);

// Starts `executable` anew (no arguments, same environment and working folder) and asks the
// shell to exit with 0. When the new process cannot be started, the launcher keeps running
// and the error is returned.
Result<void> relaunch_app(shell::AppControl& app, const std::filesystem::path& executable);

// Starts `executable` with no arguments and does not wait for it; the reaper collects it.
Result<void> spawn_detached(const std::filesystem::path& executable);

}  // namespace vt::cmds
