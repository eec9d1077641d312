#include "platform/desktop_entry.h"

#include <system_error>

#include "base/system_error.h"
#include "base/text.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"

namespace vt::platform {
namespace fs = std::filesystem;

namespace {

// One Exec argument: always quoted, with the characters that stay special inside double
// quotes escaped, then the backslashes doubled for the string value, and "%" (a field code)
// written "%%".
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
        else if (c == '%')
            out += "%%";
        else
            out += c;
    }
    return out;
}

Result<void> keep_file(const fs::path& target, std::string_view content, std::vector<fs::path>& written)
{
    int err = 0;
    if (auto now = detail::read_whole_file(target.c_str(), err); now && *now == content)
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

}  // namespace

fs::path icon_theme_dir(const fs::path& data_home) { return data_home / "icons"; }

Result<std::string> desktop_entry_text(const DesktopIdentity& identity)
{
    const std::string exec = identity.exec.string();
    if (exec.empty() || !is_valid_utf8(exec))
        return Error{"the executable's path cannot stand in a desktop entry: " + lossy_utf8(exec)};
    for (unsigned char c : exec)
        if (c < 0x20 || c == 0x7f)
            return Error{"the executable's path cannot stand in a desktop entry: " + lossy_utf8(exec)};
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
    // The entry last: once it is there, its icon is too.
    auto text = desktop_entry_text(identity);
    if (!text)
        return text.error();
    if (auto r = keep_file(data_home / "applications" / (identity.id + ".desktop"), text.value(), written); !r)
        return r.error();
    return written;
}

}  // namespace vt::platform
