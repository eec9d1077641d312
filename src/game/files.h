#pragma once
// The file operations of the game integration, with the errno kept next to the text, since
// callers treat a missing file apart from other failures. A write that moves no byte is
// "failed to write whole buffer". Any thread.

#include "base/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace vt::game {

struct FileError {
    int code = 0;      // the errno; 0 for a short write
    std::string text;  // the system's error text, or the short-write text
    bool missing() const;
};

template <class T = void>
using FileResult = Result<T, FileError>;

FileResult<std::string> read_whole(const std::filesystem::path& path);
// Creates or truncates.
FileResult<> write_whole(const std::filesystem::path& path, std::string_view bytes);
// Opens for appending (creating the file, not its folder), writes, closes.
FileResult<> append_whole(const std::filesystem::path& path, std::string_view bytes);
FileResult<> rename_over(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vt::game
