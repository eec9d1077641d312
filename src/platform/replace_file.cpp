/*
 * Writes new content to a temporary file and renames it over the target once it is complete.
 * begin() creates the file and notes the target's mode, write() may be called repeatedly, and
 * commit() finishes. An fd_ of -1 means no more writing, and an empty temp_ means nothing to
 * remove, so abandon() can run after any step and the destructor relies on it.
 */
#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

namespace vt::platform {
namespace fs = std::filesystem;

namespace {

// Uses the low 48 bits, lowest digit first: 0x1a gives "a10000000000".
std::string random_suffix()
{
    std::uint64_t v = 0;
    // Without random bytes, pid and time still vary the name; begin() copes with a clash.
    if (::getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v))
        v ^= static_cast<std::uint64_t>(::getpid()) << 32 ^ static_cast<std::uint64_t>(::time(nullptr));
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 12; ++i, v >>= 4)
        out += Hex[v & 15];
    return out;
}

}  // namespace

FileReplacement::FileReplacement(fs::path target, fs::path temp, int fd, std::optional<mode_t> old_mode)
    : target_(std::move(target)), temp_(std::move(temp)), fd_(fd), old_mode_(old_mode)
{
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)), fd_(std::exchange(other.fd_, -1)),
      old_mode_(other.old_mode_)
{
    // A moved path may keep its text, and the source's destructor would then delete the file now
    // owned here.
    other.temp_.clear();
}

FileReplacement::~FileReplacement() { abandon(); }

Result<FileReplacement, int> FileReplacement::begin(const fs::path& target, mode_t new_mode)
{
    std::optional<mode_t> old_mode;
    struct stat st{};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        old_mode = st.st_mode & 07777;

    fs::path folder = target.parent_path();
    // Starting at EEXIST lets the loop run once. Only a name already taken is retried, up to 100
    // times; any other error ends it.
    int err = EEXIST;
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        // The same folder means the same file system, which rename() requires.
        fs::path temp = folder / ("." + target.filename().native() + "." + random_suffix() + ".tmp");
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_mode);
        if (fd >= 0)
            return FileReplacement(target, std::move(temp), fd, old_mode);
        err = errno;
    }
    return err;
}

int FileReplacement::write(std::string_view bytes)
{
    if (fd_ < 0)
        return EBADF;
    // A write may take only part of the bytes, so the rest is offered again.
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int FileReplacement::commit(std::optional<mode_t> mode)
{
    if (fd_ < 0)
        return EBADF;
    int err = 0;
    // fchmod ignores the umask, so the file gets exactly these bits. From here the first error is
    // kept and later steps are skipped, except the close.
    if (auto m = mode ? mode : old_mode_; m && ::fchmod(fd_, *m) != 0)
        err = errno;
    // Flushed before the rename, so that the target's name does not come to point at content not
    // yet on disk.
    if (err == 0 && ::fsync(fd_) != 0)
        err = errno;
    // Closed before the rename: a program file still open for writing cannot be started.
    if (::close(std::exchange(fd_, -1)) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0)
        err = errno;
    if (err != 0) {
        abandon();
        return err;
    }
    // The temporary name no longer exists; clearing it keeps the destructor from unlinking it.
    temp_.clear();
    return 0;
}

void FileReplacement::abandon()
{
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

int replace_file(const fs::path& target, std::string_view content, mode_t new_mode)
{
    auto file = FileReplacement::begin(target, new_mode);
    if (!file)
        return file.error();
    // Leaving early is enough, as the destructor removes the temporary file.
    if (int err = file->write(content); err != 0)
        return err;
    return file->commit();
}

}  // namespace vt::platform
