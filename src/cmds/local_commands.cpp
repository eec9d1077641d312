/*
 * Answers the page's requests that concern the stored profile, the install folder and the
 * launcher's own process and window. Profile calls run their queries inside one database call and
 * return its Result; a successful update is also passed on to the hub through profile_put. The
 * folder calls share install_path.txt beside the launcher: set_install_root writes it, and
 * get_install_info takes its presence as a choice already made. Restarting goes through
 * spawn_detached, and the exit is requested only after that succeeds.
 */
#include "cmds/local_commands.h"

#include "base/text.h"
#include "cmds/profile_put.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/replace_file.h"
#include "profile/repo.h"
#include "profile/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vt::cmds {
namespace fs = std::filesystem;

nlohmann::ordered_json install_info_json(const InstallInfo& info)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["root"] = info.root;
    out["needs_choice"] = info.needs_choice;
    return out;
}

Result<profile::Profile> get_profile(AppState& state)
{
    return state.db.with([](db::Connection& conn) { return profile::profile_current_or_create(conn); });
}

// The name in the patch doubles as the selector of the row. Lookup and write share one database
// call, so both use the same connection under one lock.
Result<profile::Profile> update_profile(AppState& state, const profile::ProfileUpdate& patch)
{
    auto patched = state.db.with([&](db::Connection& conn) -> Result<profile::Profile> {
        // A lookup that fails (a row the readers refuse) leaves the patch to the own profile.
        if (patch.name) {
            auto found = profile::repo::find_by_name(conn, *patch.name);
            if (found && found.value())
                return profile::profile_update_by_id(conn, found.value()->id, patch);
        }
        return profile::profile_update_current(conn, patch);
    });
    // After the lock is released: the lobby service takes the same lock.
    if (patched)
        profile_put(state, patched.value());
    return patched;
}

Result<std::optional<profile::Profile>> get_profile_by_name(AppState& state, const std::string& name)
{
    return state.db.with([&](db::Connection& conn) { return profile::repo::find_by_name(conn, name); });
}

std::string install_dir(const fs::path& launcher_dir)
{
    return platform::path_text(platform::install_root_in(launcher_dir));
}

InstallInfo get_install_info(const fs::path& launcher_dir)
{
    // With an error code, fs::exists does not throw; a check that fails counts as no game, which
    // leads to asking for a folder unless install_path.txt is present.
    std::error_code ec;
    const bool has_file = platform::install_path_file_present_in(launcher_dir);
    const fs::path root = platform::install_root_in(launcher_dir);
    const bool has_game = fs::exists(platform::game_executable_in(root), ec);
    return InstallInfo{platform::path_text(root), !has_file && !has_game};
}

Result<std::string> set_install_root(const fs::path& launcher_dir, std::string_view path)
{
    const std::string trimmed = trim_unicode(path);
    // A blank choice still writes the file, with the launcher folder in it, so needs_choice is
    // false afterwards.
    fs::path target = trimmed.empty() ? launcher_dir : fs::path(trimmed);
    // A relative folder would name another place once the working folder changes.
    std::error_code ec;
    // With the working folder /home/u, "games" becomes /home/u/games. If the conversion fails, the
    // path stays as given.
    if (fs::path abs = fs::absolute(target, ec); !ec)
        target = abs;
    const std::string text = platform::path_text(target);

    // The system would take a NUL as the path's end and create a shorter one; the launcher
    // could then not read the stored text back as the folder it names.
    if (has_control_character(trimmed))
        return Error{"создать " + text + ": " + system_error_text(EINVAL)};
    // An existing folder is no error here. Creation comes before the write, so install_path.txt
    // never receives a folder that could not be created; if the write fails, the new folder stays.
    fs::create_directories(target, ec);
    if (ec)
        return Error{"создать " + text + ": " + system_error_text(ec.value())};
    if (int err = platform::replace_file(platform::install_path_file_in(launcher_dir), target.native()); err != 0)
        return Error{"записать install_path.txt: " + system_error_text(err)};
    return text;
}

void frontend_ready(shell::AppControl& app, const WindowStyleFix& fix_style)
{
    // Without a "main" window nothing happens, and the style fix is not called either.
    shell::WindowOps* window = app.window("main");
    if (!window)
        return;
    (void)window->show();
    (void)window->set_focus();
    if (fix_style)
        fix_style(*window);
}

Result<void> spawn_detached(const fs::path& executable)
{
    if (executable.empty())
        return Error{"путь к программе неизвестен"};
    auto started = platform::start_process(platform::ProcessStart(executable));
    if (!started)
        return Error{platform::path_text(executable) + ": " + system_error_text(started.error().code)};
    return {};
}

Result<void> relaunch_app(shell::AppControl& app, const fs::path& executable)
{
    auto started = spawn_detached(executable);
    if (!started) {
        std::fprintf(stderr, "[cmds] relaunch_app: новый процесс не запущен: %s\n", started.error().text.c_str());
        return Error{"не удалось перезапустить лаунчер: " + started.error().text};
    }
    // Reached only once the new process has started; exiting earlier could leave the user with no
    // launcher at all.
    app.exit(0);
    return {};
}

}  // namespace vt::cmds
