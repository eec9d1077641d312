#pragma once
// Where a manifest entry's file lives: its path split into components at "/" and "\" (the
// manifest is written for Windows), refused when it could leave the install root. The kept
// components name the file under the install root and, percent-encoded, its URL under
// "/updates/files". Pure functions; any thread.

#include "base/result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vt::updater {

// Refused, with "manifest: небезопасный путь <path> — обновление отменено": the empty path, a
// NUL or other control character, a leading separator (a root, "\\server\share", "\\?\"), a
// first component that begins with a drive ("C:"), a first ".", any "..". Other "." and empty
// components are dropped.
Result<std::vector<std::string>> manifest_path_components(std::string_view path);

std::string unsafe_path_text(std::string_view path);

// root joined with the components.
std::filesystem::path local_file(const std::filesystem::path& root, const std::vector<std::string>& components);

// "/" + each component percent-encoded where it is no RFC 3986 path character ("%", "?", "#",
// space, non-ASCII bytes...), joined by "/".
std::string url_path(const std::vector<std::string>& components);

}  // namespace vt::updater
