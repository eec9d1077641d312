#pragma once
// Whole-file reads that report a failed read as a value (std::ifstream throws on EISDIR).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>

namespace vt::platform::detail {

// Reads `fd` to its end and closes it; none past `limit` bytes (err EFBIG) or on a failed read.
inline std::optional<std::string> read_to_end(int fd, std::size_t limit, int& err)
{
    std::string out;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            err = errno;
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
        if (out.size() > limit) {
            err = EFBIG;
            break;
        }
    }
    ::close(fd);
    if (err != 0)
        return std::nullopt;
    return out;
}

// On failure `err` holds the errno of the call that failed.
inline std::optional<std::string> read_whole_file(const char* path, int& err)
{
    err = 0;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return std::nullopt;
    }
    return read_to_end(fd, std::numeric_limits<std::size_t>::max(), err);
}

inline std::optional<std::string> read_whole_file(const char* path)
{
    int err = 0;
    return read_whole_file(path, err);
}

// A file of our own that something else may stand in place of: only a regular file of at
// most `limit` bytes is read. The open never waits (a FIFO there has no writer) and nothing
// endless is read (a link to /dev/zero). Else `err` is EINVAL (not a regular file) or EFBIG.
inline std::optional<std::string> read_small_regular_file(const char* path, std::size_t limit, int& err)
{
    err = 0;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        err = errno;
        return std::nullopt;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    else if (static_cast<std::size_t>(st.st_size) > limit)
        err = EFBIG;
    if (err != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return read_to_end(fd, limit, err);  // bounded still: it may grow while read
}

inline std::optional<std::string> read_small_regular_file(const char* path, std::size_t limit)
{
    int err = 0;
    return read_small_regular_file(path, limit, err);
}

}  // namespace vt::platform::detail
