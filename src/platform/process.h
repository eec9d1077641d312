#pragma once
// Starting programs and following them: the launcher's one way of creating a process.
//
// posix_spawn of the absolute path (never a PATH search, never a shell): each argument is one
// argv entry as it stands; the child changes to its working folder itself, keeps only fds 0-2
// (the launcher log's pipe on 1 and 2), leaves the launcher's terminal session and starts
// with no signal blocked. Ignored signals (SIGPIPE) stay ignored, as exec inherits them.
//
// A StartedProcess is the one owner of its child until the child is reaped, so the pid can
// never name another process meanwhile. Nothing here calls waitpid(-1) or ignores SIGCHLD.
// Any thread.

#include "base/result.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vt::platform {

struct ProcessStart {
    explicit ProcessStart(std::filesystem::path exe, std::vector<std::string> argv_tail = {},
                          std::filesystem::path cwd = {})
        : executable(std::move(exe)), args(std::move(argv_tail)), working_dir(std::move(cwd)) {}

    std::filesystem::path executable;  // made absolute before the start: the child changes folder first
    std::vector<std::string> args;     // argv[1..]
    std::filesystem::path working_dir;  // empty: the launcher's own
    // "NAME=value" entries that replace the inherited entry of the same name (or are added).
    std::vector<std::string> env_overrides;
    // When set, the child's standard output (the caller keeps its own copy and closes it).
    int stdout_fd = -1;
};

// The errno of a start that failed; an exec failure in the child comes back here too.
struct StartFailure {
    int code = 0;
};

class StartedProcess {
public:
    StartedProcess(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
    StartedProcess(StartedProcess&& other) noexcept;
    StartedProcess& operator=(StartedProcess&& other) noexcept;
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;
    // A child still running goes to the reaper, which waits for it without a thread of its
    // own per child.
    ~StartedProcess();

    pid_t pid() const { return pid_; }
    // -1 once reaped, or when the kernel gave none.
    int pidfd() const { return pidfd_; }

    // Asks without waiting whether the child has ended, and reaps it when it has. A query that
    // fails counts as ended (the child then goes to the reaper).
    bool ended();
    // Ends a child that has not been reaped (SIGKILL); false when there is none to end.
    bool kill();
    // The exit status once ended() has reaped a child that exited normally.
    std::optional<int> exit_code() const { return exit_code_; }

private:
    void release();

    pid_t pid_ = 0;  // 0: moved from, or reaped
    int pidfd_ = -1;
    std::optional<int> exit_code_;
};

Result<StartedProcess, StartFailure> start_process(const ProcessStart& start);

// The Windows error code that the same failure has on Windows, so the player reads the texts
// keyed to it: ENOENT 2, ENOTDIR 3, EACCES and EPERM 5, ETXTBSY 32, ENOEXEC and ELIBBAD 193.
// Any other errno has none.
std::optional<int> windows_error_code(int err);

}  // namespace vt::platform
