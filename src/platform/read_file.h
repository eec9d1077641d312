#pragma once
// Whole-file reads that report a failed read as a value (std::ifstream throws on EISDIR).

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

namespace vt::platform::detail {

// On failure `err` holds the errno of the call that failed.
inline std::optional<std::string> read_whole_file(const char* path, int& err)
{
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return std::nullopt;
    }
    std::string out;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

inline std::optional<std::string> read_whole_file(const char* path)
{
    int err = 0;
    return read_whole_file(path, err);
}

}  // namespace vt::platform::detail
