#pragma once
// The launcher log: launcher.log beside the executable, rotated at start when over 1 MiB,
// fed by everything the process (and every child that inherits fds 1 and 2) writes to
// stdout and stderr, through one pipe and the copy thread "launcher-log".

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vt::platform {

inline constexpr std::string_view InstanceVariable = "VORMU_LOBBY_INSTANCE";

// VORMU_LOBBY_INSTANCE trimmed of Unicode white space; none when unset, blank or not UTF-8.
// Read from the environment on every call.
std::optional<std::string> instance();
std::optional<std::string> instance_from(const char* raw);

// "launcher" + "log" -> "launcher.log", or "launcher.2.log" with the instance 2.
std::string instance_file_name(std::string_view base, std::string_view ext);
std::string instance_file_name_with(std::string_view base, std::string_view ext,
                                    const std::optional<std::string>& instance);

// "webview" -> "webview", or "webview.2" with the instance 2: a folder of one instance.
std::string instance_folder_name(std::string_view base);
std::string instance_folder_name_with(std::string_view base, const std::optional<std::string>& instance);

// launcher_dir() / instance_file_name("launcher", "log").
std::filesystem::path launcher_log_path();

// The same path with its last extension replaced by "old.log".
std::filesystem::path predecessor_path(const std::filesystem::path& log_path);

// A log strictly larger than this is moved aside at start.
inline constexpr std::uintmax_t RotateAboveBytes = 1'048'576;
bool should_rotate(std::uintmax_t size);
// Moves an oversized log to its predecessor (replacing it); every error is ignored.
void rotate_launcher_log(const std::filesystem::path& log_path);

// "\n=== запуск лаунчера 2026-01-09 07:05:03 pid=42 ===\n"
std::string header_text(const std::tm& local, long pid);
// "07:05:03 "
std::string time_prefix(const std::tm& local);

// Local time of "now"; tests pass their own.
using LocalClock = std::function<std::tm()>;
std::tm local_now();

// Splits a byte stream into lines and appends each, stamped with the clock's time at the
// moment its line break arrives, to `out_fd`. Bytes are copied unchanged. Used by one thread.
class LogCopier {
public:
    LogCopier(int out_fd, LocalClock clock);

    // Writes every line completed by `bytes`; keeps an unfinished one for later.
    void feed(std::string_view bytes);
    // End of the stream: an unfinished last line is written as it is, without a line break.
    void finish();

private:
    void write_entry(std::string_view line);

    int out_fd_;
    LocalClock clock_;
    std::string pending_;
};

// Thread body: copies the pipe's read end into the log file until end of stream or a read
// error, then closes both descriptors.
void copy_into_launcher_log(int read_fd, int file_fd);

// Rotates, opens and heads the log, then points fds 1 and 2 at the pipe of the copy thread.
// Ignores SIGPIPE and line-buffers stdout. Never fails visibly: on any failure the process
// runs on without a log. Call once, first thing in main().
void init_launcher_log(const std::filesystem::path& log_path);

}  // namespace vt::platform
