/*
 * Lists the log files written since shortly before the launch. Launch time and file times are both
 * brought to 100 ns ticks since the Unix epoch, so that one integer comparison decides. The "logs"
 * folder is scanned first, then a fixed list of names is probed in the game folder.
 */
#include "logs_upload/collect_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <limits>
#include <memory>
#include <string_view>

namespace vt::logs_upload {
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t TicksPerSecond = 10'000'000;
constexpr std::string_view GameFolderLogs[] = {"synccore_integration.log", "vormu_crash.log", "gamelog.txt"};

std::int64_t mtime_ticks(const struct stat& st)
{
    // 1.5 s gives 10,000,000 + 500,000,000 / 100 = 15,000,000 ticks.
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * TicksPerSecond + st.st_mtim.tv_nsec / 100;
}

struct DirClose {
    void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

std::int64_t file_time_ticks(std::chrono::system_clock::time_point t)
{
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, TicksPerSecond>>;
    return std::chrono::duration_cast<Ticks>(t.time_since_epoch()).count();
}

std::vector<fs::path> collect_files(const fs::path& game_folder, std::chrono::system_clock::time_point launch_time)
{
    const std::int64_t launch = file_time_ticks(launch_time);
    // The two seconds come off only where the subtraction cannot overflow; a launch time at the
    // very bottom of the range is used as it is.
    const std::int64_t cutoff =
        launch >= std::numeric_limits<std::int64_t>::min() + 2 * TicksPerSecond ? launch - 2 * TicksPerSecond : launch;

    std::vector<fs::path> out;
    const fs::path logs = game_folder / "logs";
    if (std::unique_ptr<DIR, DirClose> dir(::opendir(logs.c_str())); dir) {
        while (dirent* e = ::readdir(dir.get())) {
            fs::path p = logs / e->d_name;
            // The match is case-sensitive, and a file named just ".log" has no extension, so it is
            // skipped.
            if (p.extension() != ".log")
                continue;
            struct stat st{};
            if (::stat(p.c_str(), &st) == 0 && mtime_ticks(st) >= cutoff)
                out.push_back(std::move(p));
        }
    }
    for (std::string_view name : GameFolderLogs) {
        fs::path p = game_folder / name;
        struct stat st{};
        if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && mtime_ticks(st) >= cutoff)
            out.push_back(std::move(p));
    }
    return out;
}

}  // namespace vt::logs_upload
