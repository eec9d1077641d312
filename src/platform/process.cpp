/*
 * Starts a child with posix_spawn and follows it to its end, so that its exit is collected.
 * start_process prepares the attributes, arguments and environment, then wraps the pid and a pidfd
 * in a StartedProcess. That object polls with ended(), which reaps the child and keeps its exit
 * status. If it is dropped or reassigned before then, release() hands pid and pidfd to the one
 * Reaper, whose thread waits on them. A pid_ of 0 means there is nothing left to reap, and the
 * steps below rely on it being cleared at the right moment.
 */
#include "platform/process.h"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#ifndef P_PIDFD
#define P_PIDFD 3  // linux/wait.h; glibc 2.36 does not name it yet
#endif

extern char** environ;

namespace vt::platform {
namespace fs = std::filesystem;

namespace {

// Reaps the children that nobody follows any more: one thread for the life of the process
// waits on their pidfds with epoll and collects each as it ends.
class Reaper {
public:
    // The thread starts with the first child handed over; initialisation of a local static is
    // thread-safe, so concurrent first calls still create one Reaper.
    static Reaper& instance()
    {
        // Deliberately leaked: the thread runs to the end of the process.
        static Reaper* reaper = new Reaper();
        return *reaper;
    }

    // Takes over both the pidfd and the duty to reap: the caller must use neither afterwards.
    void adopt(pid_t pid, int pidfd)
    {
        if (pidfd >= 0 && epfd_ >= 0) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            // Pid in the upper half, pidfd in the lower: pid 1000 with pidfd 7 is stored as
            // 0x000003E800000007, and run() masks the 7 back out.
            ev.data.u64 = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(pid)) << 32) |
                          static_cast<std::uint32_t>(pidfd);
            if (::epoll_ctl(epfd_, EPOLL_CTL_ADD, pidfd, &ev) == 0)
                return;
        }
        if (pidfd >= 0)
            ::close(pidfd);
        // No pidfd to wait on: a short-lived thread waits for this one child.
        try {
            std::thread([pid] {
                while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        } catch (const std::system_error&) {
            // Without a thread the child stays a zombie once it ends, until the launcher itself
            // exits.
            std::fprintf(stderr, "[spawn] процесс %d останется незабранным\n", static_cast<int>(pid));
        }
    }

private:
    Reaper() : epfd_(::epoll_create1(EPOLL_CLOEXEC))
    {
        if (epfd_ < 0)
            return;
        try {
            std::thread([this] { run(); }).detach();
        } catch (const std::system_error&) {
            ::close(epfd_);
            // A negative epfd_ sends adopt() to its fallback of one thread per child.
            epfd_ = -1;
        }
    }

    void run()
    {
        pthread_setname_np(pthread_self(), "process-reaper");
        epoll_event events[16];
        for (;;) {
            // Waits without a time limit. An interrupted wait returns -1, which skips the inner
            // loop and waits again.
            int n = ::epoll_wait(epfd_, events, 16, -1);
            for (int i = 0; i < n; ++i) {
                const auto pidfd = static_cast<int>(events[i].data.u64 & 0xffffffffu);
                siginfo_t info{};
                // WNOHANG keeps one child from holding up the others. When nothing has ended the
                // call still returns 0, and only the zeroed si_pid tells the difference.
                int r = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG);
                if (r == 0 && info.si_pid == 0)
                    continue;  // woken early; still running
                ::epoll_ctl(epfd_, EPOLL_CTL_DEL, pidfd, nullptr);
                ::close(pidfd);
            }
        }
    }

    int epfd_;
};

// Compares whole names up to the '=', so an override "LANG=C" drops an inherited "LANG=..." but
// leaves "LANGUAGE=..." alone.
std::vector<std::string> child_environment(const std::vector<std::string>& overrides)
{
    auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        bool replaced = false;
        for (const auto& o : overrides)
            replaced = replaced || name_of(o) == name_of(entry);
        if (!replaced)
            env.emplace_back(entry);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

// The pointers borrow from the strings: `texts` must outlive the result and must not change after
// this call. The closing null is the end mark that exec expects.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& t : texts)
        out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// Owns the two posix_spawn objects. The flags record which of them was initialised, as only those
// may be destroyed.
class SpawnSetup {
public:
    SpawnSetup()
    {
        attr_ok_ = posix_spawnattr_init(&attr_) == 0;
        actions_ok_ = posix_spawn_file_actions_init(&actions_) == 0;
    }
    ~SpawnSetup()
    {
        if (attr_ok_)
            posix_spawnattr_destroy(&attr_);
        if (actions_ok_)
            posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // The child performs the file actions in the order they are added here. The dup2 must
    // therefore precede the closing of everything from 3 up, which would otherwise close stdout_fd
    // before it was copied.
    int prepare(const fs::path& working_dir, int stdout_fd)
    {
        if (!attr_ok_ || !actions_ok_)
            return ENOMEM;
        // A child inherits the blocked signals of the thread that starts it; the empty mask undoes
        // that.
        sigset_t none;
        sigemptyset(&none);
        if (int err = posix_spawnattr_setsigmask(&attr_, &none))
            return err;
        if (int err = posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID))
            return err;
        if (!working_dir.empty())
            if (int err = posix_spawn_file_actions_addchdir_np(&actions_, working_dir.c_str()))
                return err;
        if (stdout_fd >= 0)
            if (int err = posix_spawn_file_actions_adddup2(&actions_, stdout_fd, 1))
                return err;
        return posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    }

    posix_spawnattr_t* attr() { return &attr_; }
    posix_spawn_file_actions_t* actions() { return &actions_; }

private:
    posix_spawnattr_t attr_;
    posix_spawn_file_actions_t actions_;
    bool attr_ok_ = false;
    bool actions_ok_ = false;
};

}  // namespace

StartedProcess::StartedProcess(StartedProcess&& other) noexcept
    : pid_(other.pid_), pidfd_(other.pidfd_), exit_code_(other.exit_code_)
{
    // With pid 0 and pidfd -1 the source's destructor does nothing, so the child keeps a single
    // owner.
    other.pid_ = 0;
    other.pidfd_ = -1;
}

StartedProcess& StartedProcess::operator=(StartedProcess&& other) noexcept
{
    if (this != &other) {
        // The child held so far goes to the reaper before its pid is overwritten; otherwise nobody
        // would collect it.
        release();
        pid_ = other.pid_;
        pidfd_ = other.pidfd_;
        exit_code_ = other.exit_code_;
        other.pid_ = 0;
        other.pidfd_ = -1;
    }
    return *this;
}

StartedProcess::~StartedProcess() { release(); }

// An unreaped child passes to the reaper together with its pidfd; after reaping only the
// descriptor is left to close. Calling it again does nothing.
void StartedProcess::release()
{
    if (pid_ != 0)
        Reaper::instance().adopt(pid_, pidfd_);
    else if (pidfd_ >= 0)
        ::close(pidfd_);
    pid_ = 0;
    pidfd_ = -1;
}

bool StartedProcess::ended()
{
    if (pid_ == 0)
        return true;
    siginfo_t info{};
    int r;
    do {
        r = pidfd_ >= 0 ? ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG)
                        : ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        // Clearing the pid first makes release() just close the pidfd instead of handing over a
        // child that does not exist.
        if (errno == ECHILD)
            pid_ = 0;  // already collected: nothing left to reap
        release();     // a child that may still be there goes to the reaper
        return true;
    }
    if (info.si_pid == 0)
        return false;
    // A child ended by a signal reports another si_code, so exit_code() stays empty for it, as
    // after kill().
    if (info.si_code == CLD_EXITED)
        exit_code_ = info.si_status;
    // Must come before release(): the pid is free for reuse now, and the reaper must not be told
    // to wait for it.
    pid_ = 0;
    release();
    return true;
}

bool StartedProcess::kill()
{
    // Not reaped yet, so the pid (and the pidfd) still name this child.
    if (pid_ <= 0)
        return false;
    if (pidfd_ >= 0)
        return ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0) == 0;
    return ::kill(pid_, SIGKILL) == 0;
}

Result<StartedProcess, StartFailure> start_process(const ProcessStart& start)
{
    // A relative path is resolved against the launcher's folder here, since the child looks it up
    // only after changing to its own.
    std::error_code ec;
    fs::path exe = fs::absolute(start.executable, ec);
    if (ec)
        return StartFailure{ec.value()};

    SpawnSetup setup;
    if (int err = setup.prepare(start.working_dir, start.stdout_fd))
        return StartFailure{err};

    std::vector<std::string> argv_text;
    argv_text.reserve(start.args.size() + 1);
    argv_text.push_back(exe.native());
    argv_text.insert(argv_text.end(), start.args.begin(), start.args.end());
    std::vector<std::string> env_text = child_environment(start.env_overrides);
    // Taken only once both vectors are complete: growing them later could move the strings and
    // leave these pointers dangling.
    std::vector<char*> argv = pointers(argv_text);
    std::vector<char*> envp = pointers(env_text);

    pid_t pid = 0;
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (int err = posix_spawn(&pid, exe.c_str(), setup.actions(), setup.attr(), argv.data(), envp.data()))
        return StartFailure{err};
    // The child is not reaped before we say so, so this pid is still ours.
    // The syscall itself: glibc 2.36's pidfd.h declares pidfd_open without C linkage.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // A failed pidfd_open leaves -1, with which ended(), kill() and the reaper work by pid
    // instead.
    return StartedProcess(pid, pidfd);
}

std::optional<int> windows_error_code(int err)
{
    switch (err) {
    case ENOENT:
        return 2;
    case ENOTDIR:
        return 3;
    case EACCES:
    case EPERM:
        return 5;
    case ETXTBSY:
        return 32;
    case ENOEXEC:
    case ELIBBAD:
        return 193;
    default:
        return std::nullopt;
    }
}

}  // namespace vt::platform
