#pragma once
// The local-file protocol for the page's media: "vormu-media://localhost/" + the
// percent-encoded absolute path. Only files under <install root>/lobby_media are served;
// the request is percent-decoded, resolved with realpath and must stay inside the resolved
// media folder, so "..", symbolic links and encoded slashes cannot leave it.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vt::shell {

inline constexpr std::string_view MediaScheme = "vormu-media";
inline constexpr std::string_view MediaUrlPrefix = "vormu-media://localhost/";

// The URL the page loads for an absolute local path (what window.vormu.convertFileSrc does).
std::string media_url(std::string_view absolute_path);

// Percent-decoding; error on a malformed escape or an encoded NUL.
Result<std::string> percent_decode(std::string_view s);

// The real file a media URL names, when it lies inside realpath(media_root).
// `url_path` is the URL's path as received (still percent-encoded, beginning with "/").
// Errors: "bad path", "not found", "outside lobby_media".
Result<std::filesystem::path> resolve_media_request(std::string_view url_path,
                                                    const std::filesystem::path& media_root);

}  // namespace vt::shell
