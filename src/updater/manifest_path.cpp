/*
 * Splits a manifest path into components, refuses the forms that are not plain relative paths, and
 * builds a local path or a URL path from what was kept. manifest_path_components has to run first,
 * because local_file and url_path check nothing themselves. Both take the same component list, so
 * the file on disk and the file requested always come from one reading of the path.
 */
#include "updater/manifest_path.h"

#include "base/text.h"

namespace vt::updater {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// RFC 3986 pchar without pct-encoded: unreserved, sub-delims, ":" and "@".
bool is_path_char(unsigned char c)
{
    if (is_ascii_letter(static_cast<char>(c)) || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-': case '.': case '_': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
    case ':': case '@':
        return true;
    default:
        return false;
    }
}

}  // namespace

std::string unsafe_path_text(std::string_view path)
{
    return "manifest: небезопасный путь " + std::string(path) + " — обновление отменено";
}

// A successful result has at least one component, since the first one can be neither empty, "."
// nor "..". For example, "data/./a\b" gives "data", "a", "b".
Result<std::vector<std::string>> manifest_path_components(std::string_view path)
{
    auto refused = [&] { return Error{unsafe_path_text(path)}; };
    if (path.empty() || is_separator(path.front()) || has_control_character(path))
        return refused();

    std::vector<std::string> kept;
    bool first = true;
    std::size_t from = 0;
    // The bound is inclusive so that the empty part after a trailing separator is visited too: for
    // "a/" the second round starts at 2, which substr accepts, and the part is dropped.
    while (from <= path.size()) {
        std::size_t to = from;
        while (to < path.size() && !is_separator(path[to]))
            ++to;
        std::string_view part = path.substr(from, to - from);
        if (first && (part == "." || (part.size() >= 2 && is_ascii_letter(part[0]) && part[1] == ':')))
            return refused();
        first = false;
        if (part == "..")
            return refused();
        if (!part.empty() && part != ".")
            kept.emplace_back(part);
        from = to + 1;
    }
    return kept;
}

std::filesystem::path local_file(const std::filesystem::path& root, const std::vector<std::string>& components)
{
    // Appending an absolute path would replace root, so the components must hold no "/"; splitting
    // at separators ensures that.
    std::filesystem::path out = root;
    for (const auto& c : components)
        out /= c;
    return out;
}

std::string url_path(const std::vector<std::string>& components)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (const auto& c : components) {
        out += '/';
        for (unsigned char b : c) {
            if (is_path_char(b)) {
                out += static_cast<char>(b);
            } else {
                // A space (0x20) becomes "%20", and a literal "%" becomes "%25", so the server
                // decodes back the same bytes.
                out += '%';
                out += Hex[b >> 4];
                out += Hex[b & 15];
            }
        }
    }
    return out;
}

}  // namespace vt::updater
