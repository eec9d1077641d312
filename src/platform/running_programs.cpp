/*
 * Lists running processes from /proc and translates Windows paths into those of a Wine prefix.
 * Processes can end or be unreadable at any moment, so a failed read becomes an empty value rather
 * than an error. The listing gathers the cheap facts first and asks the caller's callback whether
 * to read the rest. The Wine functions combine: wine_prefix_of finds the prefix for a pid, and
 * wine_unix_path places a drive path inside it.
 */
#include "platform/running_programs.h"

#include "platform/read_file.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>

namespace vt::platform {
namespace fs = std::filesystem;

namespace {

std::string read_small_file(const fs::path& p) { return detail::read_whole_file(p.c_str()).value_or(std::string()); }

fs::path link_target(const fs::path& link)
{
    std::error_code ec;
    fs::path target = fs::read_symlink(link, ec);
    return ec ? fs::path() : target;
}

}  // namespace

std::optional<fs::path> executable_of(const fs::path& proc_dir)
{
    std::string exe = link_target(proc_dir / "exe").native();
    if (exe.empty())
        return std::nullopt;
    // Linux adds this to the link once the program's file is unlinked or replaced while it runs.
    // Cutting it off gives the path it was started from.
    constexpr std::string_view Deleted = " (deleted)";
    if (exe.ends_with(Deleted))
        exe.resize(exe.size() - Deleted.size());
    return fs::path(std::move(exe));
}

// Appends to `out` without clearing it. The callback sees pid, name and executable only; arguments
// and working folder are still empty then. False means that /proc could not be opened.
bool list_running_programs(std::vector<RunningProgram>& out,
                           const std::function<bool(const RunningProgram&)>& read_details)
{
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return false;
    while (dirent* d = ::readdir(dir)) {
        int pid = 0;
        const std::string_view entry(d->d_name);
        // The whole name must be a number: "self" fails to parse, and "12a" would stop before its
        // end.
        auto [end, err] = std::from_chars(entry.data(), entry.data() + entry.size(), pid);
        if (err != std::errc() || end != entry.data() + entry.size() || pid <= 0)
            continue;
        const fs::path proc_dir = fs::path("/proc") / entry;
        RunningProgram p;
        p.pid = pid;
        p.name = read_small_file(proc_dir / "comm");
        if (p.name.empty())
            continue;  // ended meanwhile
        if (p.name.back() == '\n')
            p.name.pop_back();
        p.executable = executable_of(proc_dir).value_or(fs::path());
        if (read_details(p)) {
            const std::string cmdline = read_small_file(proc_dir / "cmdline");
            // Arguments are separated by NUL, and empty ones are kept: a, NUL, NUL, b, NUL gives
            // "a", "" and "b". The min() covers a last argument without its NUL.
            for (std::size_t at = 0; at < cmdline.size();) {
                const std::size_t end = std::min(cmdline.find('\0', at), cmdline.size());
                p.arguments.push_back(cmdline.substr(at, end - at));
                at = end + 1;
            }
            p.working_dir = link_target(proc_dir / "cwd");
        }
        // Added even when the callback declined the details.
        out.push_back(std::move(p));
    }
    ::closedir(dir);
    return true;
}

// The separator is required, so "C:" and "C:file" are refused. wine_unix_path relies on this when
// it skips three characters.
bool is_drive_path(std::string_view text)
{
    return text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
           (text[2] == '\\' || text[2] == '/');
}

std::optional<fs::path> wine_prefix_of(int pid)
{
    const std::string env = read_small_file(fs::path("/proc") / std::to_string(pid) / "environ");
    // The first of a name counts, as for getenv().
    std::optional<std::string_view> prefix;
    std::optional<std::string_view> home;
    for (std::size_t at = 0; at < env.size();) {
        const std::size_t end = std::min(env.find('\0', at), env.size());
        const std::string_view entry = std::string_view(env).substr(at, end - at);
        if (!prefix && entry.starts_with("WINEPREFIX="))
            prefix = entry.substr(11);
        else if (!home && entry.starts_with("HOME="))
            home = entry.substr(5);
        at = end + 1;
    }
    // An empty WINEPREFIX counts as unset and falls back to HOME, though it still hides later
    // entries of that name.
    if (prefix && !prefix->empty())
        return fs::path(*prefix);
    if (home && !home->empty())
        return fs::path(*home) / ".wine";
    return std::nullopt;
}

// Works on the text alone, without checking that the file exists. "C:\Games\a.exe" in the prefix
// /home/u/.wine becomes /home/u/.wine/dosdevices/c:/Games/a.exe: the drive letter is lowered, the
// other parts keep their case.
std::optional<fs::path> wine_unix_path(std::string_view windows_path, const fs::path& prefix)
{
    if (!is_drive_path(windows_path))
        return std::nullopt;
    const char drive[] = {static_cast<char>(std::tolower(static_cast<unsigned char>(windows_path[0]))), ':', '\0'};
    fs::path out = prefix / "dosdevices" / drive;
    std::string_view rest = windows_path.substr(3);
    while (!rest.empty()) {
        const std::size_t cut = rest.find_first_of("\\/");
        const std::string_view part = rest.substr(0, cut);
        // Doubled or trailing separators yield empty parts, which are skipped; appending one would
        // leave a trailing slash.
        if (!part.empty())
            out /= std::string(part);
        if (cut == std::string_view::npos)
            break;
        rest.remove_prefix(cut + 1);
    }
    return out;
}

}  // namespace vt::platform
