/*
 * Resolves the launcher's folder, the game's install root and the per-user data folder, and
 * creates private folders. The launcher folder derives from a path that capture_executable_path()
 * stores under a mutex; until that has run, launcher_dir() yields ".". The variants taking a
 * folder or variable values hold the rules, and the plain ones feed them the captured path or the
 * environment.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "platform/read_file.h"

namespace vt::platform {
namespace fs = std::filesystem;

namespace {

std::mutex exe_mutex;
fs::path exe_path;  // guarded by exe_mutex

// The view points into the environment's own storage, so it must not outlive a change to that
// variable. A variable set to nothing comes back as an empty view, not nullopt.
std::optional<std::string_view> env(const char* name)
{
    const char* v = std::getenv(name);
    if (!v)
        return std::nullopt;
    return std::string_view(v);
}

std::optional<std::string> passwd_home()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no size.
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    // A uid without an entry returns 0 and leaves `found` null, so both are checked.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !pw.pw_dir)
        return std::nullopt;
    // pw_dir points into `buf`, hence the copy.
    return std::string(pw.pw_dir);
}

// The trimmed text of install_path.txt; none when it cannot be read or is not UTF-8.
std::optional<std::string> stored_install_text(const fs::path& launcher_dir)
{
    auto content = detail::read_whole_file(install_path_file_in(launcher_dir).c_str());
    if (!content || !is_valid_utf8(*content))
        return std::nullopt;
    return trim_unicode(*content);
}

}  // namespace

void capture_executable_path()
{
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    std::lock_guard lock(exe_mutex);
    exe_path = ec ? fs::path() : p;
}

fs::path executable_path()
{
    std::lock_guard lock(exe_mutex);
    return exe_path;
}

fs::path launcher_dir_of(const fs::path& exe)
{
    fs::path parent = exe.parent_path();
    if (exe.empty() || parent.empty())
        return ".";
    return parent;
}

fs::path launcher_dir() { return launcher_dir_of(executable_path()); }

fs::path install_path_file_in(const fs::path& launcher_dir)
{
    return launcher_dir / InstallPathFileName;
}

fs::path install_path_file() { return install_path_file_in(launcher_dir()); }

fs::path install_root_in(const fs::path& launcher_dir)
{
    auto stored = stored_install_text(launcher_dir);
    // "/games/vormu\n" yields "/games/vormu", while a file holding only "\n" trims to nothing and
    // yields the launcher folder.
    if (!stored || stored->empty() || has_control_character(*stored))
        return launcher_dir;
    return fs::path(*stored);
}

bool install_path_file_present_in(const fs::path& launcher_dir)
{
    std::error_code ec;
    if (!fs::exists(install_path_file_in(launcher_dir), ec))
        return false;
    auto stored = stored_install_text(launcher_dir);
    // Unreadable or non-UTF-8 content still counts as present, although install_root_in() falls
    // back to the launcher folder for it.
    return !stored || !has_control_character(*stored);
}

fs::path install_root() { return install_root_in(launcher_dir()); }

fs::path game_executable_in(const fs::path& install_root)
{
    return install_root / "code" / "Wex" / "Vormu.exe";
}

Result<fs::path> resolve_data_home(std::optional<std::string_view> xdg_data_home,
                                   std::optional<std::string_view> home)
{
    // XDG: a relative value is invalid and ignored, like an unset one.
    if (xdg_data_home && !xdg_data_home->empty() && xdg_data_home->front() == '/')
        return fs::path(*xdg_data_home);
    if (home && !home->empty() && home->front() == '/')
        return fs::path(*home) / ".local" / "share";
    return Error{"unknown path: no absolute XDG_DATA_HOME or home folder"};
}

Result<fs::path> roaming_app_data_dir()
{
    auto home = env("HOME");
    // Declared out here because `home` may become a view into it and is still read by the final
    // call.
    std::optional<std::string> from_passwd;
    if (!home || home->empty() || home->front() != '/') {
        from_passwd = passwd_home();
        if (from_passwd)
            home = *from_passwd;
    }
    return resolve_data_home(env("XDG_DATA_HOME"), home);
}

Result<fs::path> app_data_dir(std::string_view identifier)
{
    auto root = roaming_app_data_dir();
    if (!root)
        return root.error();
    return *root / identifier;
}

Result<void> create_private_dir(const fs::path& dir)
{
    auto failure = [&](int err) {
        return Error{"create " + dir.string() + ": " + std::generic_category().message(err)};
    };
    fs::path prefix;
    for (const auto& part : dir) {
        prefix /= part;
        if (part == "/" || part.empty())
            continue;
        // Creating first and checking afterwards tolerates another process making the same folder
        // meanwhile.
        if (mkdir(prefix.c_str(), 0700) == 0)
            continue;
        // Saved before stat() can overwrite errno.
        int err = errno;
        // An existing folder may answer EROFS or EACCES rather than EEXIST.
        struct stat st {};
        if (stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        // EEXIST here means that something other than a folder holds the name, so ENOTDIR is
        // reported.
        return failure(err == EEXIST ? ENOTDIR : err);
    }
    return {};
}

std::string path_text(const fs::path& p) { return lossy_utf8(p.native()); }

}  // namespace vt::platform
