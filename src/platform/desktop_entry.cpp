#include "platform/desktop_entry.h"

#include <unistd.h>

#include <system_error>

#include "base/system_error.h"
#include "base/text.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"

namespace vt::platform {
namespace fs = std::filesystem;

namespace {

// One Exec argument: always quoted, with the characters that stay special inside double
// quotes escaped, then the backslashes doubled for the string value.
std::string exec_argument(std::string_view arg)
{
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

Result<void> keep_file(const fs::path& target, std::string_view content, std::vector<fs::path>& written)
{
    // What stands there is read only as far as it could still be the same.
    if (auto now = detail::read_small_regular_file(target.c_str(), content.size()); now && *now == content)
        return {};
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec)
        return Error{target.parent_path().string() + ": " + ec.message()};
    if (int e = replace_file(target, content); e != 0)
        return Error{target.string() + ": " + system_error_text(e)};
    written.push_back(target);
    return {};
}

// A path a desktop starts as it stands: UTF-8 with no control character and no "%" (GLib
// takes a quoted "%%" for the program's own name and finds no such program).
bool plain_path(const std::string& path)
{
    if (path.empty() || !is_valid_utf8(path))
        return false;
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f || c == '%')
            return false;
    return true;
}

std::string shown_path(const fs::path& path) { return lossy_utf8(escape_debug(path.string())); }

// The link through which the entry starts an executable whose own path it cannot name, in the
// launcher's data folder, named after the executable where that name is plain; made again
// (a new link renamed over it) where it is missing or points elsewhere.
Result<fs::path> keep_exec_link(const fs::path& data_home, const DesktopIdentity& identity,
                                std::vector<fs::path>& written)
{
    const std::string own_name = identity.exec.filename().string();
    const fs::path link = data_home / identity.id / (plain_path(own_name) ? own_name : identity.id);
    if (identity.exec.empty() || !plain_path(link.string()))
        return Error{"the executable's path cannot stand in a desktop entry: " + shown_path(identity.exec)};
    std::error_code ec;
    if (fs::read_symlink(link, ec) == identity.exec && !ec)
        return link;
    fs::create_directories(link.parent_path(), ec);
    if (ec)
        return Error{link.parent_path().string() + ": " + ec.message()};
    const fs::path made = link.string() + ".new-" + std::to_string(::getpid());
    fs::remove(made, ec);
    fs::create_symlink(identity.exec, made, ec);
    if (!ec)
        fs::rename(made, link, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(made, ignored);
        return Error{link.string() + ": " + ec.message()};
    }
    written.push_back(link);
    return link;
}

}  // namespace

fs::path icon_theme_dir(const fs::path& data_home) { return data_home / "icons"; }

Result<std::string> desktop_entry_text(const DesktopIdentity& identity)
{
    const std::string exec = identity.exec.string();
    if (!plain_path(exec))
        return Error{"the executable's path cannot stand in a desktop entry: " + shown_path(identity.exec)};
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + identity.name + "\n"
           "Icon=" + identity.id + "\n"
           "Exec=" + exec_argument(exec) + "\n"
           "StartupWMClass=" + identity.id + "\n"
           "Terminal=false\n"
           "NoDisplay=true\n";
}

Result<std::vector<fs::path>> keep_desktop_entry(const fs::path& data_home, const DesktopIdentity& identity)
{
    std::vector<fs::path> written;
    for (const auto& icon : identity.icons) {
        const std::string size = std::to_string(icon.size);
        const fs::path file = icon_theme_dir(data_home) / "hicolor" / (size + "x" + size) / "apps" / (identity.id + ".png");
        if (auto r = keep_file(file, icon.png, written); !r)
            return r.error();
    }
    // The entry last: once it is there, its icon (and its link) is too.
    DesktopIdentity named = identity;
    if (!plain_path(identity.exec.string())) {
        auto link = keep_exec_link(data_home, identity, written);
        if (!link)
            return link.error();
        named.exec = link.value();
    }
    auto text = desktop_entry_text(named);
    if (!text)
        return text.error();
    if (auto r = keep_file(data_home / "applications" / (identity.id + ".desktop"), text.value(), written); !r)
        return r.error();
    return written;
}

}  // namespace vt::platform
