#pragma once
// Which of the game's log files one upload pass considers: the "*.log" files of the folder
// "logs" in the game folder (in listing order), then "synccore_integration.log",
// "vormu_crash.log" and "gamelog.txt" of the game folder itself, each only when it was last
// written at most 2 s before the game was started or later. Whatever cannot be read is left
// out. Runs on the caller's thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace vt::logs_upload {

// A wall-clock time in 100 ns units since the Unix epoch, the resolution file times are
// compared in.
std::int64_t file_time_ticks(std::chrono::system_clock::time_point t);

std::vector<std::filesystem::path> collect_files(const std::filesystem::path& game_folder,
                                                 std::chrono::system_clock::time_point launch_time);

}  // namespace vt::logs_upload
