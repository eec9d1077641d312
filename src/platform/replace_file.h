#pragma once
// Replacing a file whole without ever writing into it: the new content goes to a temporary
// file of a unique name in the target's folder, is flushed to disk, and is renamed over the
// target, so a reader (or a running program mapping the file) sees the old file or the new
// one, never a part. On any failure the temporary file is removed and the target is as it was.
// Errors are errno values. One thread at a time per object.

#include "base/result.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace vt::platform {

class FileReplacement {
public:
    // Creates the temporary file beside `target` (O_EXCL, mode new_mode under the umask).
    static Result<FileReplacement, int> begin(const std::filesystem::path& target, mode_t new_mode = 0666);

    FileReplacement(FileReplacement&& other) noexcept;
    FileReplacement& operator=(FileReplacement&&) = delete;
    ~FileReplacement();  // abandons an uncommitted file

    int write(std::string_view bytes);  // 0 or errno

    // Gives the file its mode (`mode` as given; else the mode of the file it replaces; else
    // the new file's mode under the umask), flushes and closes it, and renames it over the
    // target. 0 or errno; after a failure nothing of it is left.
    int commit(std::optional<mode_t> mode = std::nullopt);

    // Closes and removes the temporary file.
    void abandon();

    const std::filesystem::path& temp_path() const { return temp_; }

private:
    FileReplacement(std::filesystem::path target, std::filesystem::path temp, int fd, std::optional<mode_t> old_mode);

    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    std::optional<mode_t> old_mode_;
};

// The whole replacement for content in hand.
int replace_file(const std::filesystem::path& target, std::string_view content, mode_t new_mode = 0666);

}  // namespace vt::platform
