#pragma once
// What /proc tells about each running process, for finding one program among them: the file
// it runs, the name the kernel keeps for it, and, for the processes the caller picks by those
// two, its arguments and its working folder. Of another user's processes only what they let us
// read is there. Any thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::platform {

struct RunningProgram {
    int pid = 0;
    // /proc/<pid>/exe. A file replaced or removed while it ran shows as its path with
    // " (deleted)"; that suffix is cut off. Empty when unreadable.
    std::filesystem::path executable;
    // /proc/<pid>/comm: the executed file's name, at most 15 bytes. Wine puts the Windows
    // program's name there, while the executable is Wine's loader.
    std::string name;
    // Only for the processes `read_details` picked, else empty.
    std::vector<std::string> arguments;  // argv; Wine shows the Windows program's path as argv[0]
    std::filesystem::path working_dir;   // /proc/<pid>/cwd; empty when unreadable
};

// Every process that still runs while /proc is read; false when /proc cannot be listed. Its
// arguments and working folder are read only where `read_details` says so, looking at pid,
// executable and name: reading another process's command line takes that process's memory
// lock, and one stuck in a page fault (a dead network mount) would hold the caller too.
bool list_running_programs(std::vector<RunningProgram>& out,
                           const std::function<bool(const RunningProgram&)>& read_details);

// /proc/<pid>/exe of `proc_dir`, " (deleted)" cut off; none when unreadable.
std::optional<std::filesystem::path> executable_of(const std::filesystem::path& proc_dir);

// Whether `text` is a Windows path with a drive, "X:\a\b" or "X:/a/b".
bool is_drive_path(std::string_view text);

// The Wine prefix a process runs in, from the environment it started with
// (/proc/<pid>/environ): its $WINEPREFIX, else ~/.wine of its $HOME. None when that cannot be
// read or names neither. Reading it takes the process's memory lock, as its command line does.
std::optional<std::filesystem::path> wine_prefix_of(int pid);

// The Unix path of a Windows path "X:\a\b" (or "X:/a/b") as Wine maps it in `prefix`: the
// drive's link there followed by the rest. None for any other text.
std::optional<std::filesystem::path> wine_unix_path(std::string_view windows_path,
                                                    const std::filesystem::path& prefix);

}  // namespace vt::platform
