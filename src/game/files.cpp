/*
 * Wraps POSIX file calls and returns their failures as FileError values. Both writers open a
 * descriptor with their own flags and hand it to write_fd, which loops over partial writes and
 * closes it.
 */
#include "game/files.h"

#include "base/system_error.h"
#include "platform/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vt::game {
namespace fs = std::filesystem;

namespace {

FileError errno_error(int err) { return FileError{err, system_error_text(err)}; }

// Owns fd and closes it on success and failure alike; callers must not touch it afterwards.
FileResult<> write_fd(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, because close may overwrite errno.
            const int err = errno;
            ::close(fd);
            return errno_error(err);
        }
        if (n == 0) {
            ::close(fd);
            return FileError{0, "failed to write whole buffer"};
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // Some file systems report a delayed write error only here, so success depends on it too.
    if (::close(fd) != 0)
        return errno_error(errno);
    return {};
}

}  // namespace

bool FileError::missing() const { return code == ENOENT; }

FileResult<std::string> read_whole(const fs::path& path)
{
    int err = 0;
    auto bytes = platform::detail::read_whole_file(path.c_str(), err);
    if (!bytes)
        return errno_error(err);
    return std::move(*bytes);
}

FileResult<> write_whole(const fs::path& path, std::string_view bytes)
{
    // O_TRUNC empties the file before any byte is written, so a later failure can leave it empty
    // or partial.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno_error(errno);
    return write_fd(fd, bytes);
}

FileResult<> append_whole(const fs::path& path, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno_error(errno);
    return write_fd(fd, bytes);
}

FileResult<> rename_over(const fs::path& from, const fs::path& to)
{
    // Replaces an existing target in one step; fails when the paths are on different file systems.
    if (::rename(from.c_str(), to.c_str()) != 0)
        return errno_error(errno);
    return {};
}

}  // namespace vt::game
