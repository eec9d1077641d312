/*
 * Turns the percent-encoded path of a media URL into a real file under the media root, and builds
 * such URLs. A request is decoded, checked to be absolute and resolved with realpath, and only
 * then compared with the resolved root, so the comparison sees the names the file system really
 * uses. The error texts matter to callers: serve_media answers 404 for "not found" and 403 for the
 * others.
 */
#include "shell/media_scope.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sys/stat.h>

#include "base/text.h"

namespace vt::shell {
namespace fs = std::filesystem;

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// media_url adds ! ' ( ) * to this set. A slash is in neither, so "/a b" becomes "%2Fa%20b".
bool unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

std::optional<std::string> real_path(const std::string& p)
{
    std::unique_ptr<char, decltype(&std::free)> r(realpath(p.c_str(), nullptr), std::free);
    if (!r)
        return std::nullopt;
    return std::string(r.get());
}

}  // namespace

std::string media_url(std::string_view absolute_path)
{
    // Same bytes as the page helper's encodeURIComponent for UTF-8 text.
    return std::string(MediaUrlPrefix) + percent_encode(absolute_path, [](unsigned char c) {
               return unreserved(c) || c == '!' || c == '\'' || c == '(' || c == ')' || c == '*';
           });
}

Result<std::string> percent_decode(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Two digits must follow: in "%4", i + 2 equals the size 2 and is refused, while "%41"
        // gives 4 * 16 + 1 = 65, the letter A.
        if (i + 2 >= s.size())
            return Error{"bad path"};
        int hi = hex_value(s[i + 1]);
        int lo = hex_value(s[i + 2]);
        if (hi < 0 || lo < 0)
            return Error{"bad path"};
        char c = static_cast<char>(hi * 16 + lo);
        // C calls such as realpath stop at a NUL and would see a shorter path than the one
        // decoded.
        if (c == '\0')
            return Error{"bad path"};
        out += c;
        i += 2;
    }
    return out;
}

Result<fs::path> resolve_media_request(std::string_view url_path, const fs::path& media_root)
{
    auto decoded = percent_decode(url_path);
    if (!decoded)
        return decoded.error();
    std::string path = std::move(decoded.value());
    // "vormu-media://localhost//abs" and "vormu-media://localhost/%2Fabs" both name "/abs".
    while (path.size() > 1 && path[0] == '/' && path[1] == '/')
        path.erase(0, 1);
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
        return Error{"bad path"};

    auto root = real_path(media_root.string());
    if (!root)
        return Error{"outside lobby_media"};
    const std::string& r = *root;
    // The byte after the root must be a slash: with root "/m", "/m/a" passes, but "/m2/a" and "/m"
    // itself do not. Root "/" already ends in its slash.
    auto inside = [&r](const std::string& t) {
        return t.size() > r.size() && t.compare(0, r.size(), r) == 0 && (r == "/" || t[r.size()] == '/');
    };
    auto target = real_path(path);
    if (!target) {
        // A missing file is "not found" only inside the folder, so the page learns nothing
        // about what exists elsewhere.
        auto lexical = fs::path(path).lexically_normal().string();
        auto lexical_root = fs::path(r).lexically_normal().string();
        bool maybe_inside = lexical.size() > lexical_root.size() &&
                            lexical.compare(0, lexical_root.size(), lexical_root) == 0 &&
                            lexical[lexical_root.size()] == '/';
        return Error{maybe_inside ? "not found" : "outside lobby_media"};
    }
    const std::string& t = *target;
    if (!inside(t))
        return Error{"outside lobby_media"};
    // A directory or device inside the root is reported as not found.
    struct stat st {};
    if (stat(t.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return Error{"not found"};
    return fs::path(t);
}

}  // namespace vt::shell
