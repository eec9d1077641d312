#pragma once
// The launcher's identity on the desktop: a desktop entry named after the application's
// identifier, which is also the windows' Wayland app id and X11 class (a Wayland desktop takes
// a window's name and icon from that entry), and the entry's icon in the user's hicolor
// theme. Each file is written whole (replace_file) where it is missing or differs, and never
// touched otherwise. Blocking file work: not for the GTK thread.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vt::platform {

struct DesktopIdentity {
    std::string id;              // the entry's file name, its Icon and StartupWMClass
    std::string name;            // Name
    std::filesystem::path exec;  // the executable the entry starts
    struct IconFile {
        int size;  // pixels, square
        std::string_view png;
    };
    std::vector<IconFile> icons;
};

// The theme folder under a data folder (XDG_DATA_HOME) that holds hicolor/NxN/apps/ID.png.
std::filesystem::path icon_theme_dir(const std::filesystem::path& data_home);

// The entry's text; an error when the executable's path cannot stand in one (not UTF-8, or
// with a control character or "%"). The error shows the path escaped.
Result<std::string> desktop_entry_text(const DesktopIdentity& identity);

// Keeps applications/ID.desktop and icons/hicolor/NxN/apps/ID.png under `data_home` as they
// should be. An executable whose path cannot stand in the entry is started through a link of
// a plain name in the launcher's data folder, ID/NAME (the executable's own name where it is
// plain, else ID). The files it wrote (none when all were as they should be), or the first
// error.
Result<std::vector<std::filesystem::path>> keep_desktop_entry(const std::filesystem::path& data_home,
                                                              const DesktopIdentity& identity);

}  // namespace vt::platform
