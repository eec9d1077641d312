#include "platform/launcher_log.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/text.h"
#include "platform/folders.h"

namespace vt::platform {
namespace fs = std::filesystem;

namespace {

constexpr size_t ReadBufferBytes = 8192;
constexpr auto ExitDrainLimit = std::chrono::seconds(2);

// Whole buffer or nothing more: EINTR is retried, any other failure (or a write that
// takes nothing) drops the rest.
void write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data.remove_prefix(static_cast<size_t>(n));
    }
}

// What the exit handler needs to see of the copy thread: whether bytes are still on
// their way from the pipe to the file.
struct CopyState {
    int read_fd = -1;
    std::mutex mutex;
    std::condition_variable changed;
    bool busy = false;   // between taking bytes out of the pipe and writing them
    bool ended = false;  // the thread left its loop
};

// Lives until static destruction, which runs after the exit handler registered later.
std::shared_ptr<CopyState> copy_state;

void copy_loop(int read_fd, int file_fd, CopyState* state)
{
    LogCopier copier(file_fd, local_now);
    char buf[ReadBufferBytes];
    for (;;) {
        if (state) {
            pollfd pfd{read_fd, POLLIN, 0};
            if (::poll(&pfd, 1, -1) < 0 && errno != EINTR)
                break;
            std::lock_guard lock(state->mutex);
            state->busy = true;
        }
        ssize_t n = ::read(read_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            if (state) {
                std::lock_guard lock(state->mutex);
                state->busy = false;
            }
            continue;
        }
        if (n <= 0)
            break;
        copier.feed(std::string_view(buf, static_cast<size_t>(n)));
        if (state) {
            std::lock_guard lock(state->mutex);
            state->busy = false;
            state->changed.notify_all();
        }
    }
    // End of stream, or a read error: a started line is still worth keeping.
    copier.finish();
    if (state) {
        std::lock_guard lock(state->mutex);
        state->busy = false;
        state->ended = true;
        state->changed.notify_all();
    }
    ::close(read_fd);
    ::close(file_fd);
}

// At exit the detached copy thread would die with bytes still in the pipe, the last words
// of the process among them; give it a moment to write them.
void drain_at_exit()
{
    std::fflush(stdout);
    std::fflush(stderr);
    auto state = copy_state;
    if (!state)
        return;
    auto deadline = std::chrono::steady_clock::now() + ExitDrainLimit;
    std::unique_lock lock(state->mutex);
    for (;;) {
        int pending = 0;
        if (state->ended ||
            (!state->busy && ::ioctl(state->read_fd, FIONREAD, &pending) == 0 && pending == 0))
            return;
        if (std::chrono::steady_clock::now() >= deadline)
            return;
        // Bytes arriving in the pipe signal nothing, so look again now and then.
        state->changed.wait_for(lock, std::chrono::milliseconds(10));
    }
}

// A process started without fds 0-2 would hand them out to the log or the pipe, and the
// dup2 below would then close one of ours.
void ensure_standard_fds()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            int null_fd = ::open("/dev/null", O_RDWR);
            if (null_fd >= 0 && null_fd != fd) {
                ::dup2(null_fd, fd);
                ::close(null_fd);
            }
        }
    }
}

}  // namespace

std::optional<std::string> instance_from(const char* raw)
{
    if (!raw)
        return std::nullopt;
    std::string_view value(raw);
    if (!is_valid_utf8(value))
        return std::nullopt;
    std::string trimmed = trim_unicode(value);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

std::optional<std::string> instance()
{
    return instance_from(std::getenv(std::string(InstanceVariable).c_str()));
}

std::string instance_file_name_with(std::string_view base, std::string_view ext,
                                    const std::optional<std::string>& instance)
{
    std::string name(base);
    name += '.';
    if (instance) {
        name += *instance;
        name += '.';
    }
    name += ext;
    return name;
}

std::string instance_file_name(std::string_view base, std::string_view ext)
{
    return instance_file_name_with(base, ext, instance());
}

std::string instance_folder_name_with(std::string_view base, const std::optional<std::string>& instance)
{
    std::string name(base);
    if (instance) {
        name += '.';
        name += *instance;
    }
    return name;
}

std::string instance_folder_name(std::string_view base) { return instance_folder_name_with(base, instance()); }

fs::path launcher_log_path() { return launcher_dir() / instance_file_name("launcher", "log"); }

fs::path predecessor_path(const fs::path& log_path)
{
    fs::path p = log_path;
    p.replace_extension("old.log");
    return p;
}

bool should_rotate(std::uintmax_t size) { return size > RotateAboveBytes; }

void rotate_launcher_log(const fs::path& log_path)
{
    std::error_code ec;
    auto size = fs::file_size(log_path, ec);
    if (ec || !should_rotate(size))
        return;
    fs::rename(log_path, predecessor_path(log_path), ec);
}

std::string header_text(const std::tm& t, long pid)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d pid=%ld", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, pid);
    return "\n=== запуск лаунчера " + std::string(buf) + " ===\n";
}

std::string time_prefix(const std::tm& t)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d ", t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

std::tm local_now()
{
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

LogCopier::LogCopier(int out_fd, LocalClock clock) : out_fd_(out_fd), clock_(std::move(clock)) {}

void LogCopier::feed(std::string_view bytes)
{
    while (!bytes.empty()) {
        auto nl = bytes.find('\n');
        if (nl == std::string_view::npos) {
            pending_.append(bytes);
            return;
        }
        auto piece = bytes.substr(0, nl + 1);
        bytes.remove_prefix(nl + 1);
        if (pending_.empty()) {
            write_entry(piece);
        } else {
            pending_.append(piece);
            write_entry(pending_);
            pending_.clear();
        }
    }
}

void LogCopier::finish()
{
    if (pending_.empty())
        return;
    write_entry(pending_);
    pending_.clear();
}

void LogCopier::write_entry(std::string_view line)
{
    write_all(out_fd_, time_prefix(clock_()));
    write_all(out_fd_, line);
}

void copy_into_launcher_log(int read_fd, int file_fd) { copy_loop(read_fd, file_fd, nullptr); }

void init_launcher_log(const fs::path& log_path)
{
    // With the copy thread gone, a write to fds 1 and 2 must fail, not kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ensure_standard_fds();

    rotate_launcher_log(log_path);

    int file_fd = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (file_fd < 0)
        return;
    write_all(file_fd, header_text(local_now(), static_cast<long>(::getpid())));

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ::close(file_fd);
        return;
    }
    const int read_fd = fds[0];
    const int write_fd = fds[1];

    auto state = std::make_shared<CopyState>();
    state->read_fd = read_fd;
    try {
        // Runs for the life of the process; the one reader of the pipe and writer of the file.
        std::thread([read_fd, file_fd, state] {
            pthread_setname_np(pthread_self(), "launcher-log");
            copy_loop(read_fd, file_fd, state.get());
        }).detach();
    } catch (const std::system_error&) {
        ::close(write_fd);
        ::close(read_fd);
        ::close(file_fd);
        return;
    }

    ::dup2(write_fd, STDERR_FILENO);
    ::dup2(write_fd, STDOUT_FILENO);
    // fds 1 and 2 (inherited by children, unlike the CLOEXEC original) keep the pipe open.
    ::close(write_fd);

    copy_state = state;
    std::atexit(drain_at_exit);
}

}  // namespace vt::platform
